// The pipeline's messages (pipeline.proto) with their text form for logs and descriptions.
//
// Each message prints as the protocol-buffer library's debug string. The hooks below are what
// absl::StrFormat("%v") and absl::StrCat use in Abseil versions that support them; the Abseil
// this project builds with does not, so callers that need the text today use DebugString():
//
//   LOG(INFO) << "Building with\n" << params.DebugString();
#ifndef NLP_PLENK_PIPELINE_PIPELINE_MESSAGES_H_
#define NLP_PLENK_PIPELINE_PIPELINE_MESSAGES_H_

#include "nlp/plenk/pipeline/pipeline.pb.h"

namespace nlp_plenk {
namespace pipeline {

template <typename Sink>
void AbslStringify(Sink& sink, const FunctionDef& message) {
  sink.Append(message.DebugString());
}

template <typename Sink>
void AbslStringify(Sink& sink, const ExecGraphDef& message) {
  sink.Append(message.DebugString());
}

template <typename Sink>
void AbslStringify(Sink& sink, const FunctionInitParams& message) {
  sink.Append(message.DebugString());
}

template <typename Sink>
void AbslStringify(Sink& sink, const IOMessage& message) {
  sink.Append(message.DebugString());
}

template <typename Sink>
void AbslStringify(Sink& sink, const IOMessage_Item& message) {
  sink.Append(message.DebugString());
}

}  // namespace pipeline
}  // namespace nlp_plenk

#endif  // NLP_PLENK_PIPELINE_PIPELINE_MESSAGES_H_
