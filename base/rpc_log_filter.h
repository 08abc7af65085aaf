// Log filters of RPC logging, by message type: a process-wide table from a protocol-buffer
// message's concrete type to the callback that RPC logging applies to messages of that type.
//
//   static rpc::FilterCallbackCallerInternal filter = {&state, &FilterFn};
//   rpc::SetLogFilterInternal(typeid(MyRequest), &filter);
//   const void* result = rpc::ApplyLogFilterInternal(typeid(MyRequest), &request);
//
// Lookups take no lock and never wait: the table is an immutable map reached through one atomic
// pointer and replaced whole on every change (copy on write). A replaced map is never freed, since
// a reader may still hold it, so a reader that loaded the map before a removal may still call the
// removed filter. Registering a type twice, or removing a type without a filter, stops the process.
#ifndef BASE_RPC_LOG_FILTER_H_
#define BASE_RPC_LOG_FILTER_H_

#include <typeindex>

#include "google/protobuf/message.h"

namespace rpc {

// A registered filter, owned by the registrant, which keeps it alive while it is registered (and,
// for readers already holding the table, a little longer).
struct FilterCallbackCallerInternal {
  void* state;
  const void* (*function)(void* state, const google::protobuf::Message* message);
};

void SetLogFilterInternal(std::type_index type, FilterCallbackCallerInternal* caller);
void EraseFilterOrDieInternal(std::type_index type);
bool HasLogFilterInternal(std::type_index type);
// The filter's result for `message`; null when `type` has no filter.
const void* ApplyLogFilterInternal(std::type_index type, const google::protobuf::Message* message);

}  // namespace rpc

#endif  // BASE_RPC_LOG_FILTER_H_
