/*
 * Makes phrase tables from their stored type name; "FixedPhraseTable" is the only name known, and
 * any other gives null.
 */
#include "i18n/input/engine/lib/internal/phrase_table.h"

#include "i18n/input/engine/lib/internal/fixed_phrase_table.h"

namespace i18n_input {
namespace engine {

PhraseTableInterface* PhraseTableFactory::CreateByTypeName(const std::string& type_name) {
  if (type_name == "FixedPhraseTable") return new FixedPhraseTable();
  return nullptr;
}

}  // namespace engine
}  // namespace i18n_input
