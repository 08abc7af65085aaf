/*
 * Implements the census members that need a tracker's element type at run time. Each Item holds a
 * type code and an untyped Obj pointer. DispatchType turns the code back into a typed pointer so a
 * generic lambda can name T, and TrackerOf then casts the Obj to Tracker<T>; both depend on the
 * type Get stored. Printing, merging and serialising all go through this pair. Censuses forwards
 * to each named Census, and the free Add and Set feed a timer cycle into three double trackers.
 */
#include "nlp/varok/nlp/census.h"

#include <cmath>
#include <sstream>
#include <type_traits>
#include <utility>

#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "platform/string_helpers.h"
#include "strings/strip.h"

namespace varok_nlp {
namespace {

std::string DoubleText(double value) {
  char buffer[kRoundTripDoubleBufferSize];
  // Only the length RoundTripDoubleToBuffer returns is copied out of the buffer.
  return std::string(buffer, RoundTripDoubleToBuffer(value, buffer));
}

// Integer trackers print plain decimals; float and double ones their round-trip text.
template <typename T>
std::string NumberText(T value) {
  // StrCat prints integers as plain decimals, so an untouched unsigned tracker's min prints as the
  // type's full maximum.
  return absl::StrCat(value);
}
template <>
std::string NumberText<float>(float value) {
  char buffer[kRoundTripFloatBufferSize];
  return std::string(buffer, RoundTripFloatToBuffer(value, buffer));
}
template <>
std::string NumberText<double>(double value) {
  return DoubleText(value);
}

template <typename T>
const Tracker<T>& TrackerOf(const Census::Item& item) {
  // The cast is unchecked and correct only when item.type is the code of T, which is why callers
  // take T from DispatchType on the same item.
  return static_cast<const Census::ObjT<Tracker<T>>*>(item.obj)->value();
}

template <typename T>
void PrintTracker(const std::string& key, const Tracker<T>& tracker, std::ostringstream* out) {
  // A count of at least 1 keeps an empty tracker from dividing by zero. Its mean and std then
  // print 0, while min and max print the type's starting limits.
  const double count = std::max(static_cast<double>(tracker.num), 1.0);
  const double mean = static_cast<double>(tracker.sum) / count;
  // Variance is the mean of squares minus the squared mean, and fabs keeps a slightly negative
  // result out of sqrt. Example: values 2 and 4 give sum 6 and sum_sq 20, so the mean is 3, 20/2 -
  // 9 = 1, and std is 1.
  const double std_dev = std::sqrt(std::fabs(static_cast<double>(tracker.sum_sq) / count - mean * mean));
  *out << key << "/num=" << NumberText(tracker.num) << "\t" << key
       << "/sum=" << NumberText(tracker.sum) << "\t" << key << "/mean=" << DoubleText(mean)
       << "\t" << key << "/std=" << DoubleText(std_dev) << "\t" << key
       << "/min=" << NumberText(tracker.min) << "\t" << key << "/max=" << NumberText(tracker.max);
}

// Calls `f` with a null pointer of the element type of `type`.
template <typename F>
void DispatchType(int32_t type, F&& f) {
  // The pointer type of each case fixes T in the callee. The six cases match the six CensusTypeOf
  // codes, so a code written by Get always finds its case.
  switch (type) {
    case kCensusInt32:
      return f(static_cast<int*>(nullptr));
    case kCensusInt64:
      return f(static_cast<long long*>(nullptr));  // NOLINT(runtime/int)
    case kCensusUint32:
      return f(static_cast<unsigned int*>(nullptr));
    case kCensusUint64:
      return f(static_cast<unsigned long long*>(nullptr));  // NOLINT(runtime/int)
    case kCensusFloat:
      return f(static_cast<float*>(nullptr));
    case kCensusDouble:
      return f(static_cast<double*>(nullptr));
    default:
      // Any other code, kCensusUnknown included, stops the process.
      LOG(FATAL) << "census entry of unknown type " << type;
  }
}

struct TimerValues {
  double cpu;
  double wall;
  double idle;
};

TimerValues ValuesOf(const varok_base::Timer::Cycle& cycle) {
  // Idle is wall minus CPU, clamped to 0 when CPU exceeds wall: CPU 3e9 ns and wall 1e9 ns give
  // idle 0. Multiplying by 1e-9 turns nanoseconds into seconds.
  const int64_t idle = cycle.wall_nsec - cycle.cpu_nsec;
  return {static_cast<double>(cycle.cpu_nsec) * 1e-9, static_cast<double>(cycle.wall_nsec) * 1e-9,
          idle > 0 ? static_cast<double>(idle) * 1e-9 : 0.0};
}

}  // namespace

void Census::Clear() {
  // Each Obj is owned by its item and deleted here, so every reference returned by Get dangles
  // afterwards; the destructor relies on this loop.
  for (auto& entry : items_) delete entry.second.obj;
  items_.clear();
}

void Census::Merge(const Census& other) {
  for (const auto& [key, item] : other.items_) {
    DispatchType(item.type, [&, &key = key, &item = item](auto* type) {
      using T = std::remove_pointer_t<decltype(type)>;
      // Get creates missing keys in this census and CHECK-fails when a key here has a different
      // element type than in other.
      Get<T>(key).Merge(TrackerOf<T>(item));
    });
  }
}

std::string Census::Print() const {
  std::ostringstream out;
  for (const auto& [key, item] : items_) {
    // A tab goes only between keys, so the line neither starts nor ends with one.
    if (out.tellp() > 0) out << "\t";
    DispatchType(item.type, [&, &key = key, &item = item](auto* type) {
      using T = std::remove_pointer_t<decltype(type)>;
      PrintTracker(key, TrackerOf<T>(item), &out);
    });
  }
  return out.str();
}

template <typename T>
void Census::SetItem(const Tracker<T>& /*tracker*/, CensusPB::Item* /*item*/) const {
  // Every instantiation only logs, so the item keeps just the key that Serialize set.
  LOG(ERROR) << "NOT SUPPORTED ON MOBILE PLATFORMS";
}

// Explicit instantiations for the six element types DispatchType can select, so that Serialize
// links for every one of them.
template void Census::SetItem(const Tracker<int>&, CensusPB::Item*) const;
template void Census::SetItem(const Tracker<long long>&,  // NOLINT(runtime/int)
                              CensusPB::Item*) const;
template void Census::SetItem(const Tracker<unsigned int>&, CensusPB::Item*) const;
template void Census::SetItem(const Tracker<unsigned long long>&,  // NOLINT(runtime/int)
                              CensusPB::Item*) const;
template void Census::SetItem(const Tracker<float>&, CensusPB::Item*) const;
template void Census::SetItem(const Tracker<double>&, CensusPB::Item*) const;

void Census::Serialize(CensusPB* pb) const {
  // Clearing first drops items already in pb, leaving exactly one item per key.
  pb->Clear();
  for (const auto& [key, item] : items_) {
    CensusPB::Item* item_pb = pb->add_item();
    item_pb->set_key(key);
    DispatchType(item.type, [&, &item = item](auto* type) {
      using T = std::remove_pointer_t<decltype(type)>;
      SetItem<T>(TrackerOf<T>(item), item_pb);
    });
  }
}

void Census::Deserialize(const CensusPB& pb) {
  // Existing trackers are dropped whatever the message holds; its items are reported, never read.
  Clear();
  if (pb.item_size() > 0) LOG(ERROR) << "NOT IMPLEMENTED FOR MOBILE PLATFORMS";
}

std::string Censuses::Print() const {
  std::string out;
  for (const auto& [name, census] : censuses_) absl::StrAppend(&out, name, census.Print(), "\n");
  // Each name is followed directly by its census line, so an empty census leaves the name alone on
  // its line. Only the newline after the last line is stripped.
  NUVIOx_strings::StripTrailingNewline(&out);
  return out;
}

void Censuses::Merge(const Censuses& other) {
  // operator[] creates a missing name as an empty census before merging into it.
  for (const auto& [name, census] : other.censuses_) censuses_[name].Merge(census);
}

void Censuses::Serialize(CensusesPB* pb) const {
  pb->Clear();
  for (const auto& [name, census] : censuses_) {
    CensusesPB::Survey* survey = pb->add_survey();
    survey->set_name(name);
    // mutable_census marks the census present even when it has no items.
    census.Serialize(survey->mutable_census());
  }
}

void Censuses::Deserialize(const CensusesPB& pb) {
  censuses_.clear();
  for (const CensusesPB::Survey& survey : pb.survey()) {
    // The message's names replace all existing ones, and each census comes back empty. A name
    // given twice maps to one census.
    censuses_[survey.name()].Deserialize(survey.census());
  }
}

Tracker<double>& Add(absl::string_view key, const varok_base::Timer::Cycle& cycle, Census* census) {
  const TimerValues values = ValuesOf(cycle);
  census->Get<double>(absl::StrCat(key, "/CPU")).Add(values.cpu);
  census->Get<double>(absl::StrCat(key, "/Wall")).Add(values.wall);
  Tracker<double>& idle = census->Get<double>(absl::StrCat(key, "/Idle"));
  idle.Add(values.idle);
  // The reference stays valid because map nodes do not move while their key exists.
  return idle;
}

void Set(absl::string_view key, const varok_base::Timer::Cycle& cycle, Census* census) {
  const TimerValues values = ValuesOf(cycle);
  const std::pair<const char*, double> observations[] = {
      {"/CPU", values.cpu}, {"/Wall", values.wall}, {"/Idle", values.idle}};
  for (const auto& [suffix, v] : observations) {
    Tracker<double>& tracker = census->Get<double>(absl::StrCat(key, suffix));
    // Overwrites every statistic, so earlier Add or Set calls on these keys leave no trace.
    tracker.num = 1.0;
    tracker.sum = v;
    tracker.sum_sq = v * v;
    tracker.min = v;
    tracker.max = v;
  }
}

}  // namespace varok_nlp
