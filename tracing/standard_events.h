// The tracing runtime's own event types and how one record is written.
//
// `EventIf<Args...>` is one event type: constructing it registers its definition in the event
// registry; `InvokeSpecific` writes one record (wire id, time, one slot per argument) into a
// buffer and publishes it. uint16, uint32 and int32 arguments take one slot each (uint16
// zero-extended); a text argument takes its id in the buffer's string table, `kNoStringId` for
// a null or empty text.
//
// `StandardEvents` holds the runtime's event types, each defined on first use: event
// definitions (wire id 1), scope leave (2), then zone creation, zone selection, frame start and
// frame end with the next wire ids.
//
//   tavel::StandardEvents::FrameStart(buffer, 12);
//
// Thread-safe to define; a buffer is written only by its owning thread.
#ifndef TRACING_STANDARD_EVENTS_H_
#define TRACING_STANDARD_EVENTS_H_

#include <cstdint>

#include "tracing/event_buffer.h"
#include "tracing/event_definition.h"
#include "tracing/event_registry.h"
#include "tracing/platform.h"

namespace tavel {

namespace internal {
inline uint32_t EmitArgument(EventBuffer*, uint16_t value) { return value; }
inline uint32_t EmitArgument(EventBuffer*, uint32_t value) { return value; }
inline uint32_t EmitArgument(EventBuffer*, int32_t value) { return static_cast<uint32_t>(value); }
inline uint32_t EmitArgument(EventBuffer* buffer, const char* text) {
  return buffer->string_table().GetStringId(text);
}
}  // namespace internal

template <typename... Args>
class EventIf {
 public:
  // Registers the definition (event class 0).
  EventIf(uint32_t wire_id, uint32_t flags, const char* name_spec) : wire_id_(wire_id) {
    EventRegistry::GetInstance()->AddEventDefinition(
        EventDefinition::Make<Args...>(wire_id, /*event_class=*/0, flags, name_spec));
  }
  EventIf(const EventIf&) = delete;
  EventIf& operator=(const EventIf&) = delete;

  uint32_t wire_id() const { return wire_id_; }

  // Writes and publishes one record (owning thread only).
  void InvokeSpecific(EventBuffer* buffer, Args... args) const {
    uint32_t* slots = buffer->ReserveSlots(2 + sizeof...(Args));
    slots[0] = wire_id_;
    slots[1] = TimestampMicros();
    [[maybe_unused]] uint32_t* next = slots + 2;
    ((*next++ = internal::EmitArgument(buffer, args)), ...);
    buffer->Publish();
  }

 private:
  const uint32_t wire_id_;
};

inline constexpr uint32_t kDefineEventWireId = 1;
inline constexpr uint32_t kScopeLeaveWireId = 2;

class StandardEvents {
 public:
  // Defines every standard event type, in the order above.
  static void DefineAll();

  static void DefineEvent(EventBuffer* buffer, uint32_t wire_id, uint32_t event_class,
                          uint32_t flags, const char* name, const char* args);
  static void ScopeLeave(EventBuffer* buffer);
  // The zone id travels as its low 16 bits.
  static void CreateZone(EventBuffer* buffer, uint32_t zone_id, const char* name, const char* type,
                         const char* location);
  static void SetZone(EventBuffer* buffer, uint32_t zone_id);
  static void FrameStart(EventBuffer* buffer, uint32_t number);
  static void FrameEnd(EventBuffer* buffer, uint32_t number);

  // Wire ids of the event types (defining them when needed).
  static uint32_t CreateZoneWireId();
  static uint32_t SetZoneWireId();
  static uint32_t FrameStartWireId();
  static uint32_t FrameEndWireId();
};

}  // namespace tavel

#endif  // TRACING_STANDARD_EVENTS_H_
