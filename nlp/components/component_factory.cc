/*
 * Gives the preprocessing factory its two process-wide access points, a singleton that is never
 * freed and a shared instance that lives only while held, and collects component counters by
 * calling each component's ClearCounters through Apply.
 */
#include "nlp/components/component_factory.h"

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"

namespace nlp {

namespace component_factory_internal {

std::string ShortNamesForLog(const std::set<std::string>& short_names) {
  return absl::StrCat("GetShortNames()", " = [", absl::StrJoin(short_names, ", "), "]");
}

}  // namespace component_factory_internal

PreprocComponentFactory* PreprocComponentFactory::GetSingletonFactory() {
  // Created once and never deleted, so the pointer stays valid through static destruction.
  static PreprocComponentFactory* const factory = new PreprocComponentFactory;
  return factory;
}

std::shared_ptr<PreprocComponentFactory> PreprocComponentFactory::GetSharedFactory() {
  // The weak slot keeps one instance alive only while a caller holds it.
  return component_factory_internal::GetOrCreateShared<PreprocComponentFactory>();
}

void PreprocComponentFactory::ExtractAndClearCounters(PreprocComponent::CounterMap* counters) {
  // Apply holds the reader lock across the whole pass.
  Apply(&PreprocComponent::ClearCounters, counters);
}

}  // namespace nlp
