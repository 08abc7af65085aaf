// `tavel::EventDefinition`: one type of trace event, and how its texts are named.
//
// Every event type has a wire id (the number written at the start of each of its records), an
// event class, flags, and a static `name_spec`: the event name, then, when the event has
// arguments, a colon and the comma-separated argument names. Wire ids 1 and 2 are the runtime's
// own (event definition and scope leave); every other type takes the next value of the
// process-wide counter `next_event_id_`, which starts at 3.
//
//   tavel::EventDefinition def = tavel::EventDefinition::Make<uint32_t, uint32_t>(
//       tavel::EventDefinition::NextWireId(), 0, 0, "a::b:x,y");
//   def.AppendName(&name);       // "a#b"
//   def.AppendArguments(&args);  // "uint32 x, uint32 y"
//
// Definitions are plain values; `name_spec` is not owned and must outlive every copy.
#ifndef TRACING_EVENT_DEFINITION_H_
#define TRACING_EVENT_DEFINITION_H_

#include <atomic>
#include <cstdint>
#include <string>

namespace tavel {

namespace types {

// The type name each argument type has in definitions.
template <typename T>
struct ArgTypeDef;
template <>
struct ArgTypeDef<uint16_t> {
  static constexpr const char* kName = "uint16";
};
template <>
struct ArgTypeDef<uint32_t> {
  static constexpr const char* kName = "uint32";
};
template <>
struct ArgTypeDef<int32_t> {
  static constexpr const char* kName = "int32";
};
template <>
struct ArgTypeDef<const char*> {
  static constexpr const char* kName = "ascii";
};

}  // namespace types

struct EventDefinition {
  // Writes the typed argument list for the argument names that start at `names`.
  using AppendArgumentsFn = void (*)(std::string* out, const char* names);

  // The next wire id of the process (3 first); thread-safe.
  static uint32_t NextWireId() { return next_event_id_.fetch_add(1, std::memory_order_relaxed); }

  // A definition whose arguments have the types `Args`, in order.
  template <typename... Args>
  static EventDefinition Make(uint32_t wire_id, uint32_t event_class, uint32_t flags,
                              const char* name_spec);

  // Appends the event name: `name_spec` up to its first lone ':', each "::" written as "#".
  void AppendName(std::string* out) const;
  // Appends the typed argument list ("uint32 x, uint32 y"); nothing without arguments.
  void AppendArguments(std::string* out) const;

  // Appends one argument: ", " unless `out` is empty, the type name, a space and the argument's
  // name, the next run of characters that are neither control characters, spaces nor commas at
  // `*cursor` (after skipping such separators); `*cursor` moves past it. Without a name left the
  // name is "a<index>" and the cursor stays.
  static void ZipArgument(std::string* out, int index, const char* type_name,
                          const char** cursor);

  uint32_t wire_id = 0;
  uint32_t event_class = 0;
  uint32_t flags = 0;
  const char* name_spec = "";
  AppendArgumentsFn append_arguments = nullptr;

  static std::atomic<uint32_t> next_event_id_;
};

// Calls `ZipArgument` once per type of `Args`, in order.
template <typename... Args>
struct ArgumentZipper {
  static void Append([[maybe_unused]] std::string* out, const char* names) {
    [[maybe_unused]] const char* cursor = names;
    [[maybe_unused]] int index = 0;
    (EventDefinition::ZipArgument(out, index++, types::ArgTypeDef<Args>::kName, &cursor), ...);
  }
};

template <typename... Args>
EventDefinition EventDefinition::Make(uint32_t wire_id, uint32_t event_class, uint32_t flags,
                                      const char* name_spec) {
  EventDefinition definition;
  definition.wire_id = wire_id;
  definition.event_class = event_class;
  definition.flags = flags;
  definition.name_spec = name_spec;
  definition.append_arguments = &ArgumentZipper<Args...>::Append;
  return definition;
}

}  // namespace tavel

#endif  // TRACING_EVENT_DEFINITION_H_
