/*
 * Defines the standard event types as function-local statics, each built on first use so that it
 * registers its definition in the event registry once, and writes records through them. The first
 * two types have fixed wire ids 1 and 2. The other four take `EventDefinition::NextWireId()` when
 * first constructed, and `DefineAll` touches all six in order. The objects are heap-allocated and
 * never deleted.
 */
#include "tracing/standard_events.h"

namespace tavel {
namespace {

// Flags of the runtime's own events and of the timing events.
constexpr uint32_t kInternalFlags = 40;
constexpr uint32_t kTimingFlags = 8;

// The name spec is the event name, a colon, then comma-separated argument names matching the
// template arguments.
const EventIf<uint16_t, uint32_t, uint32_t, const char*, const char*>& DefineEventIf() {
  static const auto* event = new EventIf<uint16_t, uint32_t, uint32_t, const char*, const char*>(
      kDefineEventWireId, kInternalFlags, "tavel.event#define:wireId,eventClass,flags,name,args");
  return *event;
}

const EventIf<>& ScopeLeaveIf() {
  static const auto* event = new EventIf<>(kScopeLeaveWireId, kInternalFlags, "tavel.scope#leave");
  return *event;
}

const EventIf<uint16_t, const char*, const char*, const char*>& CreateZoneIf() {
  static const auto* event = new EventIf<uint16_t, const char*, const char*, const char*>(
      EventDefinition::NextWireId(), kInternalFlags, "tavel.zone#create:zoneId,name,type,location");
  return *event;
}

const EventIf<uint16_t>& SetZoneIf() {
  static const auto* event =
      new EventIf<uint16_t>(EventDefinition::NextWireId(), kInternalFlags, "tavel.zone#set:zoneId");
  return *event;
}

const EventIf<uint32_t>& FrameStartIf() {
  static const auto* event = new EventIf<uint32_t>(EventDefinition::NextWireId(), kTimingFlags,
                                                   "tavel.timing#frameStart:number");
  return *event;
}

const EventIf<uint32_t>& FrameEndIf() {
  static const auto* event = new EventIf<uint32_t>(EventDefinition::NextWireId(), kTimingFlags,
                                                   "tavel.timing#frameEnd:number");
  return *event;
}

}  // namespace

// The call order fixes the order in which the last four types draw their wire ids.
void StandardEvents::DefineAll() {
  DefineEventIf();
  ScopeLeaveIf();
  CreateZoneIf();
  SetZoneIf();
  FrameStartIf();
  FrameEndIf();
}

void StandardEvents::DefineEvent(EventBuffer* buffer, uint32_t wire_id, uint32_t event_class,
                                 uint32_t flags, const char* name, const char* args) {
  // The wire id is written as uint16, so only its low 16 bits survive.
  DefineEventIf().InvokeSpecific(buffer, static_cast<uint16_t>(wire_id), event_class, flags, name,
                                 args);
}

void StandardEvents::ScopeLeave(EventBuffer* buffer) { ScopeLeaveIf().InvokeSpecific(buffer); }

void StandardEvents::CreateZone(EventBuffer* buffer, uint32_t zone_id, const char* name,
                                const char* type, const char* location) {
  // The zone id is cut to 16 bits: 0x12345 is written as 0x2345.
  CreateZoneIf().InvokeSpecific(buffer, static_cast<uint16_t>(zone_id), name, type, location);
}

void StandardEvents::SetZone(EventBuffer* buffer, uint32_t zone_id) {
  SetZoneIf().InvokeSpecific(buffer, static_cast<uint16_t>(zone_id));
}

void StandardEvents::FrameStart(EventBuffer* buffer, uint32_t number) {
  FrameStartIf().InvokeSpecific(buffer, number);
}

void StandardEvents::FrameEnd(EventBuffer* buffer, uint32_t number) {
  FrameEndIf().InvokeSpecific(buffer, number);
}

// Each of these getters also defines its event type if it has not been used yet.
uint32_t StandardEvents::CreateZoneWireId() { return CreateZoneIf().wire_id(); }
uint32_t StandardEvents::SetZoneWireId() { return SetZoneIf().wire_id(); }
uint32_t StandardEvents::FrameStartWireId() { return FrameStartIf().wire_id(); }
uint32_t StandardEvents::FrameEndWireId() { return FrameEndIf().wire_id(); }

}  // namespace tavel
