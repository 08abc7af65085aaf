// Behaviour of the generated service messages that callers rely on: enum names and parsing,
// closed enums on the wire, the package-location oneof.
#include <string>

#include "gtest/gtest.h"
#include "translating/offline/service/offline_service.pb.h"

namespace translating {
namespace offline {
namespace service {
namespace {

// `_Name` returns an empty string for a number outside the enum. `_IsValid` shows the last valid
// values: 9 for `Result` and 6 for `Source`.
TEST(OfflineServiceEnumsTest, NamesAndParsing) {
  EXPECT_EQ(Result_Name(RESULT_ERROR_UNSUPPORTED_DECODER_PROCESS_MODE),
            "RESULT_ERROR_UNSUPPORTED_DECODER_PROCESS_MODE");
  EXPECT_EQ(Result_Name(static_cast<Result>(10)), "");
  EXPECT_EQ(Source_Name(SOURCE_MORVETH), "SOURCE_MORVETH");
  EXPECT_EQ(Source_Name(static_cast<Source>(7)), "");

  Source source = SOURCE_DEFAULT;
  ASSERT_TRUE(Source_Parse("SOURCE_OSK", &source));
  EXPECT_EQ(source, 4);
  // Parsing accepts only declared value names.
  EXPECT_FALSE(Source_Parse("SOURCE_NONE", &source));

  EXPECT_TRUE(Result_IsValid(9));
  EXPECT_FALSE(Result_IsValid(10));
  EXPECT_TRUE(Source_IsValid(6));
  EXPECT_FALSE(Source_IsValid(7));
}

TEST(OfflineServiceEnumsTest, OutOfRangeWireValueIsKeptAsUnknownField) {
  // Field 4 (result), varint 12: outside Result's range.
  const std::string wire("\x20\x0c", 2);
  TranslateResponse response;
  // The enum is closed, so the out-of-range value parses but is kept among the unknown fields
  // instead of the field. `has_result()` is then false, `result()` reads the default, and
  // serializing writes the original bytes back.
  ASSERT_TRUE(response.ParseFromString(wire));
  EXPECT_FALSE(response.has_result());
  EXPECT_EQ(response.result(), RESULT_DEFAULT);
  EXPECT_EQ(response.SerializeAsString(), wire) << "the unknown value must survive a round trip";

  ExecutionInfo info;
  // The same holds for `ExecutionInfo`: parsing succeeds but `source` stays unset.
  ASSERT_TRUE(info.ParseFromString(std::string("\x08\x07", 2)));
  EXPECT_FALSE(info.has_source());
}

TEST(OfflineServiceMessagesTest, RequestDefaultsAndPresence) {
  TranslateRequest request;
  // Setting a field to false still marks it present, because presence is tracked apart from the
  // value.
  request.set_include_lexicon(false);
  EXPECT_TRUE(request.has_include_lexicon());
  EXPECT_FALSE(request.has_include_transliteration());
  EXPECT_FALSE(request.split_sentences());
  // Full names show the proto package and the nesting of `LexiconItems` inside
  // `TranslateResponse`.
  EXPECT_EQ(TranslateRequest::descriptor()->full_name(),
            "translating.offline.service.TranslateRequest");
  EXPECT_EQ(TranslateResponse::LexiconItems::descriptor()->full_name(),
            "translating.offline.service.TranslateResponse.LexiconItems");
}

TEST(OfflineServiceMessagesTest, PackageInfoMembersExcludeEachOther) {
  DictSpec::PackageInfo info;
  info.set_package_dir("/packages/dict");
  (*info.mutable_podvault_file_uri_map()->mutable_file_uris())["a.bin"] = "fd:3";
  // `package_dir` and the file URI map share the `file_info` oneof, so writing the map cleared the
  // directory.
  EXPECT_FALSE(info.has_package_dir());
  EXPECT_EQ(info.file_info_case(), DictSpec::PackageInfo::kPodvaultFileUriMap);

  info.set_package_dir("/packages/dict");
  EXPECT_FALSE(info.has_podvault_file_uri_map());

  auto* map = new PodVaultFileURIMap;
  (*map->mutable_file_uris())["b.bin"] = "file:/b.bin";
  // `set_allocated_` takes ownership of `map`, so the test does not delete it.
  info.set_allocated_podvault_file_uri_map(map);
  EXPECT_EQ(info.podvault_file_uri_map().file_uris().at("b.bin"), "file:/b.bin");
  // Clearing the oneof resets its case to `FILE_INFO_NOT_SET`.
  info.clear_file_info();
  EXPECT_EQ(info.file_info_case(), DictSpec::PackageInfo::FILE_INFO_NOT_SET);
}

// Pins the field count, the unused numbers 7 and 12, and the numbers of later fields, so that
// serialized specs keep their wire meaning.
TEST(OfflineServiceMessagesTest, DictSpecFieldNumbersKeepTheirGaps) {
  const auto* descriptor = DictSpec::descriptor();
  EXPECT_EQ(descriptor->field_count(), 13);
  EXPECT_EQ(descriptor->FindFieldByNumber(7), nullptr);
  EXPECT_EQ(descriptor->FindFieldByNumber(12), nullptr);
  EXPECT_EQ(descriptor->FindFieldByName("packages")->number(), 15);
  EXPECT_EQ(descriptor->FindFieldByName("src_translit_rapid_response_file")->number(), 13);
}

}  // namespace
}  // namespace service
}  // namespace offline
}  // namespace translating
