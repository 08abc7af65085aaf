// Parses arbitrary bytes as a Segment message, as stored in phrase data, and runs the views'
// read paths and edits over whatever parsed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "nlp/preproc/internal/annotatable_segment.h"
#include "nlp/preproc/internal/segment.pb.h"
#include "nlp/preproc/internal/tokenizable_segment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nlp::Segment segment;
  if (!segment.ParsePartialFromArray(data, static_cast<int>(size))) return 0;
  static_cast<void>(segment.IsInitialized());
  static_cast<void>(segment.ShortDebugString());
  nlp::TokenizableSegment view(&segment);
  std::string user_input;
  static_cast<void>(view.HasUserInputAnnotation(&user_input));
  static_cast<void>(view.SetUserInputAnnotation(user_input));
  static_cast<void>(view.SplitToken(0, std::vector<std::string>{"a", "b"}));
  nlp::AnnotatableSegment annotatable(&segment);
  annotatable.ClearTokenAnnotationsForSurface(0);
  annotatable.RemoveSegmentAnnotation(nlp::SegmentAnnotation::PIECE_IDS);
  view.RemoveEmptyTokens();
  static_cast<void>(segment.SerializePartialAsString());
  return 0;
}
