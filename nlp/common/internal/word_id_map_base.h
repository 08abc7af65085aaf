// `WordIdMapBase`: turns words into the 32-bit ids of a language model's vocabulary. A map is
// set up once from a serialized description and then answers `WordToId`; maps that keep their
// words may also answer `IdToWord`.
#ifndef NLP_COMMON_INTERNAL_WORD_ID_MAP_BASE_H_
#define NLP_COMMON_INTERNAL_WORD_ID_MAP_BASE_H_

#include <cstdint>
#include <string>

namespace nlp {

class WordIdMapBase {
 public:
  WordIdMapBase() = default;
  WordIdMapBase(const WordIdMapBase&) = delete;
  WordIdMapBase& operator=(const WordIdMapBase&) = delete;
  virtual ~WordIdMapBase() = default;

  // Sets the map up from its description; false (with the fault logged) when it is unusable.
  virtual bool Initialize(const std::string& spec) = 0;
  virtual uint32_t WordToId(const std::string& word) = 0;
  // The word of an id; false for maps that cannot give words back.
  virtual bool IdToWord(uint32_t /*id*/, std::string* /*word*/) { return false; }
  virtual bool HasIdToWord() const { return false; }
};

}  // namespace nlp

#endif  // NLP_COMMON_INTERNAL_WORD_ID_MAP_BASE_H_
