/*
 * The constructor only checks the name and keeps no state, so MapWord, which lower-cases, is the
 * whole behaviour.
 */
#include "nlp/morphology/compound_splitting/internal/word_mapper.h"

#include "absl/log/check.h"
#include "util/utf8/internal/unilib.h"

namespace nlp {

WordMapper::WordMapper(absl::string_view name) {
  CHECK(name == kDefaultWordMapper) << "Unknown word mapper: " << name;
}

std::string WordMapper::MapWord(i18n::languages::Language /*language*/,
                                absl::string_view word) const {
  return UniLib::ToLower(word);
}

}  // namespace nlp
