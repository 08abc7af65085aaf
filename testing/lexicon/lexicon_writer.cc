/*
 * Writes bidirectional dictionary flatbuffers for tests. MakeLexiconParts gathers each language's
 * phrases into a marisa trie, then turns each direction's entries into an index (offset and count
 * per source key id) and content (target key id and part of speech per entry). WriteLexiconParts
 * serialises those parts, and its has_ flags let a test drop single fields. StringFileHandle holds
 * a copy of an image in 8-byte-aligned storage.
 */
#include "testing/lexicon/lexicon_writer.h"

#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "flatbuffers/flatbuffers.h"
#include "i18n/input/engine/marisa/agent.h"
#include "i18n/input/engine/marisa/keyset.h"
#include "i18n/input/engine/marisa/trie.h"
#include "translating/offline/dictionary/bi_direction_dictionary_generated.h"

namespace lexicon_testing {
namespace {

namespace fb = translating::offline::dictionary;

// The set hands marisa the phrases sorted and without duplicates; the trie is written to a string
// so it can be mapped later and embedded as bytes.
std::string BuildTrie(const std::set<std::string>& phrases) {
  marisa::Keyset keyset;
  for (const std::string& phrase : phrases) keyset.push_back(phrase.data(), phrase.size());
  marisa::Trie trie;
  trie.build(keyset);
  std::ostringstream stream;
  marisa::write(stream, trie);
  return stream.str();
}

LexiconMapping BuildMapping(const std::vector<LexiconEntry>& entries,
                            const std::string& source_trie, const std::string& target_trie) {
  marisa::Trie source;
  // map reads the image in place, so source_trie must outlive source, as it does within this call.
  source.map(source_trie.data(), source_trie.size());
  // Source key id -> its entries in the given order.
  std::map<int, std::vector<const LexiconEntry*>> by_source;
  // Entries keep their input order within each source id; an entry whose source is not in the trie
  // gets id -1 and is never written, since the ids below run from 0.
  for (const LexiconEntry& entry : entries) {
    by_source[KeyId(source_trie, entry.source)].push_back(&entry);
  }
  LexiconMapping mapping;
  // Every source key gets an offset and a count, even with no entries. Example: ids 0, 1 and 2
  // with 2, 0 and 1 entries give offsets 0, 2, 2 and counts 2, 0, 1.
  for (int id = 0; id < static_cast<int>(source.size()); ++id) {
    mapping.offsets.push_back(static_cast<int32_t>(mapping.phrase_encodings.size()));
    const auto it = by_source.find(id);
    const size_t n = it == by_source.end() ? 0 : it->second.size();
    mapping.counts.push_back(static_cast<uint8_t>(n));
    for (size_t i = 0; i < n; ++i) {
      // Targets are stored as key ids of the other language's trie, paired one to one with
      // parts_of_speech.
      mapping.phrase_encodings.push_back(KeyId(target_trie, it->second[i]->target));
      mapping.parts_of_speech.push_back(static_cast<uint8_t>(it->second[i]->part_of_speech));
    }
  }
  return mapping;
}

flatbuffers::Offset<fb::IndexAndContentVectorFb> WriteMapping(
    const LexiconMapping& mapping, flatbuffers::FlatBufferBuilder* builder) {
  flatbuffers::Offset<fb::IndexVectorFb> index;
  flatbuffers::Offset<fb::ContentVectorFb> content;
  // The vectors are created before their table, as FlatBufferBuilder requires; a false has_index
  // or has_content leaves a null offset, so that field is absent.
  if (mapping.has_index) {
    index = fb::CreateIndexVectorFb(*builder, builder->CreateVector(mapping.offsets),
                                    builder->CreateVector(mapping.counts));
  }
  if (mapping.has_content) {
    content = fb::CreateContentVectorFb(*builder, builder->CreateVector(mapping.phrase_encodings),
                                        builder->CreateVector(mapping.parts_of_speech));
  }
  return fb::CreateIndexAndContentVectorFb(*builder, index, content);
}

}  // namespace

int KeyId(const std::string& trie_image, const std::string& phrase) {
  marisa::Trie trie;
  trie.map(trie_image.data(), trie_image.size());
  marisa::Agent agent;
  agent.set_query(phrase.data(), phrase.size());
  // -1 when the phrase is not a key of the trie.
  return trie.lookup(agent) ? static_cast<int>(agent.key().id()) : -1;
}

LexiconParts MakeLexiconParts(const std::string& x_lang_code, const std::string& y_lang_code,
                              const std::string& build_date,
                              const std::vector<LexiconEntry>& x_to_y,
                              const std::vector<LexiconEntry>& y_to_x) {
  // Each language's phrases come from both directions, sources of one and targets of the other, so
  // every target lookup in BuildMapping finds its key.
  std::set<std::string> x_phrases, y_phrases;
  for (const LexiconEntry& entry : x_to_y) {
    x_phrases.insert(entry.source);
    y_phrases.insert(entry.target);
  }
  for (const LexiconEntry& entry : y_to_x) {
    y_phrases.insert(entry.source);
    x_phrases.insert(entry.target);
  }
  LexiconParts parts;
  parts.x_lang_code = x_lang_code;
  parts.y_lang_code = y_lang_code;
  parts.build_date = build_date;
  parts.x_trie = BuildTrie(x_phrases);
  parts.y_trie = BuildTrie(y_phrases);
  // The mappings need both finished tries, so they are built last.
  parts.x_to_y = BuildMapping(x_to_y, parts.x_trie, parts.y_trie);
  parts.y_to_x = BuildMapping(y_to_x, parts.y_trie, parts.x_trie);
  return parts;
}

std::string WriteLexiconParts(const LexiconParts& parts) {
  flatbuffers::FlatBufferBuilder builder;
  // Every string, vector and table is made before CreateBiDirectionDictionaryFb, because a
  // flatbuffer table cannot be started while another object is being built. The two reserved
  // fields are always empty strings.
  const auto reserved_a = builder.CreateString("");
  // A false has_ flag leaves a null offset, which drops that field and lets tests write images
  // with missing parts.
  const auto x_code = parts.has_x_lang_code ? builder.CreateString(parts.x_lang_code)
                                            : flatbuffers::Offset<flatbuffers::String>();
  const auto y_code = parts.has_y_lang_code ? builder.CreateString(parts.y_lang_code)
                                            : flatbuffers::Offset<flatbuffers::String>();
  const auto bytes = [&builder](const std::string& image) {
    return builder.CreateVector(reinterpret_cast<const uint8_t*>(image.data()), image.size());
  };
  const auto x_trie = parts.has_x_trie ? bytes(parts.x_trie)
                                       : flatbuffers::Offset<flatbuffers::Vector<uint8_t>>();
  const auto y_trie = parts.has_y_trie ? bytes(parts.y_trie)
                                       : flatbuffers::Offset<flatbuffers::Vector<uint8_t>>();
  const auto x_to_y = parts.has_x_to_y ? WriteMapping(parts.x_to_y, &builder)
                                       : flatbuffers::Offset<fb::IndexAndContentVectorFb>();
  const auto y_to_x = parts.has_y_to_x ? WriteMapping(parts.y_to_x, &builder)
                                       : flatbuffers::Offset<fb::IndexAndContentVectorFb>();
  const auto date = parts.has_build_date ? builder.CreateString(parts.build_date)
                                         : flatbuffers::Offset<flatbuffers::String>();
  const auto reserved_b = builder.CreateString("");
  const auto root = fb::CreateBiDirectionDictionaryFb(builder, reserved_a, x_code, y_code, x_trie,
                                                      y_trie, x_to_y, y_to_x, date, reserved_b);
  // The identifier becomes the buffer's file identifier.
  builder.Finish(root, parts.identifier.c_str());
  return std::string(reinterpret_cast<const char*>(builder.GetBufferPointer()),
                     builder.GetSize());
}

std::string WriteLexicon(const std::string& x_lang_code, const std::string& y_lang_code,
                         const std::string& build_date, const std::vector<LexiconEntry>& x_to_y,
                         const std::vector<LexiconEntry>& y_to_x) {
  return WriteLexiconParts(MakeLexiconParts(x_lang_code, y_lang_code, build_date, x_to_y, y_to_x));
}

StringFileHandle::StringFileHandle(const std::string& bytes)
    : storage_(new uint64_t[bytes.size() / 8 + 1]), size_(bytes.size()) {
  if (!bytes.empty()) std::memcpy(storage_.get(), bytes.data(), bytes.size());
}

}  // namespace lexicon_testing
