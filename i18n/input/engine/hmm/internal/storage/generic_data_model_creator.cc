/*
 * Builds a loaded model for one data item by settling two things: which model class to use and
 * where its bytes come from. Create picks the byte source: a file path (mapped, with a fallback to
 * a load by file name), the item's own memory chunk when fd is -1, or a mapped descriptor range.
 * It wraps that source in a provider that CreateFromProvider calls only once a class is known, so
 * unknown types never touch their bytes. Header types read their class from the image; all others
 * use SPECIFIED_TYPE_NAME's type_name or a process-wide table that is built once and read from
 * both the constructor and TypeNameOfDataType.
 */
#include "i18n/input/engine/hmm/internal/storage/generic_data_model_creator.h"

#include <functional>
#include <optional>

#include "absl/base/call_once.h"
#include "absl/container/flat_hash_map.h"
#include "i18n/input/engine/hmm/internal/storage/data_model_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using TypeNameTable = absl::flat_hash_map<int, std::string>;

// Shared by the constructor and TypeNameOfDataType, so the table is built exactly once even under
// concurrent first calls.
absl::once_flag type_table_once;
// Stays null until BuildTypeTable runs; it is allocated once and never deleted here, so pointers
// into it stay valid for the process's life.
const TypeNameTable* type_id_name_map = nullptr;

// Model type names of the data types that neither carry a type-name header nor name their type.
// Several names have no registered class; such items yield no model.
void BuildTypeTable() {
  // Keys may share a name: user and optional dictionaries, for example, both map to
  // DoubleTrieUserDictionary. The map is never changed after this point.
  type_id_name_map = new TypeNameTable({
      {proto::STATIC_DICTIONARY_DATA, "StaticDictionary"},
      {proto::USER_DICTIONARY_DATA, "DoubleTrieUserDictionary"},
      {proto::OPTIONAL_DICTIONARY_DATA, "DoubleTrieUserDictionary"},
      {proto::FIXTABLE_TRIGRAM_MODEL_DATA, "TrigramModel"},
      {proto::FIXTABLE_NGRAM_MODEL_DATA, "FixtableNgramModel"},
      {proto::COMPOSED_NGRAM_MODEL_DATA, "ComposedNGramModelReader"},
      {proto::RAIL_TWIDDLER_DATA, "rail"},
      {proto::LSA_MODEL_DATA, "LSAModel"},
      {proto::LDA_MODEL_DATA, "LDAModel"},
      {proto::TNG_MODEL_DATA, "TNGModel"},
      {proto::CONTEXT_DATA, "Context"},
      {proto::CONTEXT_ID_DICTIONARY_DATA, "StaticDictionary"},
      {proto::LETTER_NGRAM_MODEL_DATA, "LetterNgramModel"},
      {proto::PHONETIC_MAPPINGS_DATA, "PhoneticMappings"},
      {proto::DOUBLE_LEVEL_LANGUAGE_MODEL, "DoubleLevelLanguageModel"},
      {proto::CONST_FST_NGRAM_MODEL, "ConstFstNgramModel"},
      {proto::CONST_FST_32_NGRAM_MODEL, "ConstFst32NgramModel"},
      {proto::VECTOR_FST_NGRAM_MODEL, "VectorFstNgramModel"},
      {proto::SINGLE_TRIE_STATIC_DICTIONARY_DATA, "SingleTrieStaticDictionary"},
      {proto::SINGLE_TRIE_USER_DICTIONARY_DATA, "SingleTrieUserDictionary"},
      {proto::SINGLE_TRIE_OPTIONAL_DICTIONARY_DATA, "SingleTrieUserDictionary"},
      {proto::ENCODED_SINGLE_TRIE_STATIC_DICTIONARY_DATA, "EncodedSingleTrieStaticDictionary"},
      {proto::ARRAY_BIGRAM_MODEL_DATA, "ArrayBigramModel"},
      {proto::CLASS_NGRAM_MODEL, "ClassNGramModel"},
      {proto::WORD_ID_TABLE_DATA, "WordIDTable"},
      {proto::SIMPLE_BINARY_SEARCH_BIGRAM_MODEL_DATA, "SimpleBigramModel"},
      {proto::LOUDS_8_NGRAM_MODEL_DATA, "Louds8NgramModel"},
      {proto::LOUDS_16_NGRAM_MODEL_DATA, "Louds16NgramModel"},
      {proto::COMPACT_LOUDS_NGRAM_MODEL_DATA, "CompactLoudsNgramModel"},
      {proto::LSTM_MODEL_DATA, "TensorFlowLstmModel"},
      {proto::LSTM_LANGUAGE_MODEL_DATA, "TensorFlowLstmLM"},
      {proto::LSTM_LANGUAGE_MODEL_DATA_PIE, "TFPieLstmLM"},
      {proto::LOUDS_REVERSE_8_NGRAM_MODEL_DATA, "LoudsReverse8NgramModel"},
      {proto::LOUDS_REVERSE_16_NGRAM_MODEL_DATA, "LoudsReverse16NgramModel"},
      {proto::COMPACT_LOUDS_REVERSE_NGRAM_MODEL_DATA, "CompactLoudsReverseNgramModel"},
      {proto::LSTM_LANGUAGE_MODEL_DATA_TFLITE, "TFLiteLstmLM"},
      {proto::CHAR_ID_TABLE_DATA, "CharIDTable"},
  });
}

// Data types whose image starts with a type-name header naming the model class.
bool HasNameHeader(int data_type) {
  return data_type == proto::TOKEN_DICTIONARY_DATA ||
         data_type == proto::TOKEN_EXPANDER_DICTIONARY_DATA ||
         data_type == proto::AUTOMATIC_DATA_TYPE || data_type == proto::POLYPHONE_DICTIONARY_DATA;
}

// The model type name of an item without a type-name header, if it has one.
std::optional<std::string> ModelTypeName(const DataInfo& info) {
  // A specified name is returned as given, with no table lookup.
  if (info.data_type == proto::SPECIFIED_TYPE_NAME) return info.type_name;
  // Types with no row give null here, and the caller then returns null without running the
  // provider.
  const std::string* name = GenericDataModelCreator::TypeNameOfDataType(info.data_type);
  if (name == nullptr) return std::nullopt;
  return *name;
}

// Creates the item's model from the chunk `provider` makes; the provider runs only when a model
// class could be named.
DataModelInterface* CreateFromProvider(const DataInfo& info,
                                       const std::function<MemoryChunk()>& provider) {
  // The header check comes first, so a header type is never looked up in the table.
  if (HasNameHeader(info.data_type)) {
    return storage_utils::CreateModelWithNameHeader(provider(), info.serialized_load_option,
                                                    nullptr);
  }
  const std::optional<std::string> name = ModelTypeName(info);
  // Returning here, before provider() runs, is what keeps unknown types from mapping anything or
  // logging a mapping warning.
  if (!name.has_value()) return nullptr;
  return storage_utils::CreateModelFromMemoryChunkByName(provider(), *name,
                                                         info.serialized_load_option, nullptr);
}

}  // namespace

GenericDataModelCreator::GenericDataModelCreator(Delegate* delegate) : delegate_(delegate) {
  // Building here means every later Create finds the table ready; TypeNameOfDataType does the same
  // for static callers that never construct a creator.
  absl::call_once(type_table_once, BuildTypeTable);
}

const std::string* GenericDataModelCreator::TypeNameOfDataType(int data_type) {
  absl::call_once(type_table_once, BuildTypeTable);
  auto it = type_id_name_map->find(data_type);
  // The pointer refers into the shared map, which is never modified after it is built, so callers
  // may keep it.
  return it == type_id_name_map->end() ? nullptr : &it->second;
}

DataModelInterface* GenericDataModelCreator::Create(const std::string& /*data_id*/,
                                                    const DataInfo* info) {
  // A null item yields a null model, not a crash.
  if (info == nullptr) return nullptr;
  if (!info->data_path.empty()) {
    // The lambda captures the info pointer and runs inside CreateFromProvider, so the item
    // outlives every use of it.
    if (info->file_type == DataInfo::MMAP_FILE) {
      DataModelInterface* model = CreateFromProvider(*info, [info] {
        return engine::storage_utils::CreateMemoryChunkFromFileNameByMMap(info->data_path);
      });
      // A null model here, whether from an unknown class or from a failed load such as the empty
      // map of a missing file, falls through to the load by file name below.
      if (model != nullptr) return model;
    } else if (info->file_type != DataInfo::NON_MMAP_FILE) {
      return nullptr;
    }
    // Loading through the file itself. Reading the file into memory here is not offered, so
    // items named by a type-name header cannot be loaded this way.
    if (HasNameHeader(info->data_type)) return nullptr;
    // For the mapped fallback this repeats the lookup, so an unknown type ends here with null a
    // second time.
    const std::optional<std::string> name = ModelTypeName(*info);
    if (!name.has_value()) return nullptr;
    return storage_utils::CreateModelFromFileByName(*name, info->data_path,
                                                    info->serialized_load_option);
  }
  // Without a path, fd -1 selects the chunk the item already holds.
  if (info->fd == -1) {
    return CreateFromProvider(*info, [info] { return info->memory_chunk; });
  }
  // Any other descriptor is mapped over exactly [offset, offset + length).
  return CreateFromProvider(*info, [info] {
    return engine::storage_utils::CreateMemoryChunkFromFileFdByMMap(info->fd, info->offset,
                                                                    info->length);
  });
}

namespace {

// The registry name is the one CreateByNameOrDie looks up; the registered factory passes the
// Delegate* through to the constructor.
const auto kGenericDataModelCreatorRegistration =
    util_registration::internal::RegisterStatically<DataModelCreatorInterfaceRegisterer>(
        "GenericDataModelCreator", __FILE__,
        util_registration::ClassRegisterer<DataModelCreatorInterface,
                                           DataModelCreatorInterface::Delegate*>::
            Create<GenericDataModelCreator>);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
