/*
 * Tests the TranslitModel layer built by ModelBuilder: the embedded config table, per-service
 * config merging, how language, scripts, service, method and version resolve to a method and a
 * model path, the refusal messages of GetEngineName, and the TranslitModelFactory entry points.
 * Settings and Model let each table row name only the fields it sets, and kRoot prefixes every
 * expected path. The logging test pins the exact line written for each build.
 */
#include "nlp/plenk/translit/api/translit_model.h"

#include <memory>
#include <string>
#include <utility>

#include "absl/log/scoped_mock_log.h"
#include "absl/strings/str_cat.h"
#include "file/memfile/file_toc.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/plenk/translit/api/config_memfiles_embed_internal.h"
#include "nlp/plenk/translit/api/model_builder.h"
#include "nlp/plenk/translit/api/translit_model_factory.h"
#include "nlp/plenk/translit/api/translit_model_interface.h"

namespace translit {
namespace api {
namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Pair;

// Every expected model path below is this root plus a store directory ("full" or "compact") and a
// language part.
const std::string kRoot(kModelRoot);

// The four embedded config files and their byte sizes are pinned, so any edit to them shows up
// here.
TEST(EmbeddedConfigTest, TableHoldsTheFourFiles) {
  ASSERT_EQ(config_memfiles_embed_internal_size(), 4u);
  const FileToc* toc = config_memfiles_embed_internal_create();
  std::map<std::string, size_t> sizes;
  // The table ends with an entry whose name is null; sizes is a std::map, so ElementsAre sees the
  // names in sorted order.
  for (; toc->name != nullptr; ++toc) sizes[toc->name] = toc->size;
  const std::string dir = "nlp/plenk/translit/api/config/";
  EXPECT_THAT(sizes, ElementsAre(Pair(dir + "default.binarypb", 1075),
                                 Pair(dir + "exec_graph.binarypb", 82),
                                 Pair(dir + "translate_ondevice.binarypb", 9),
                                 Pair(dir + "translate_server.binarypb", 190)));
}

// Builds a "hi" model for `service` only to read the merged config it resolves.
absl::StatusOr<Config> ServiceConfig(absl::string_view service) {
  ModelBuilder builder;
  builder.SetLanguage("hi").SetService(service);
  return builder.Instance()->GetConfig();
}

// "" and "default" give the same config with no default store; translate_ondevice keeps 59
// language entries but sets the "compact" store and METHOD_KESTRIN for "ja"; translate_server has
// 60 entries and, for "bn", drops the und_x_xsampa target and uses ICU by default.
TEST(GetConfigTest, ServicesMergeOverTheDefault) {
  for (absl::string_view service : {"", "default"}) {
    auto config = ServiceConfig(service);
    ASSERT_TRUE(config.ok()) << config.status();
    EXPECT_EQ(config->src_lang_to_tgt_map_size(), 59);
    EXPECT_EQ(config->default_store(), "");
  }
  auto ondevice = ServiceConfig("translate_ondevice");
  ASSERT_TRUE(ondevice.ok()) << ondevice.status();
  EXPECT_EQ(ondevice->src_lang_to_tgt_map_size(), 59);
  EXPECT_EQ(ondevice->default_store(), "compact");
  EXPECT_EQ(ondevice->src_lang_to_tgt_map().at("ja").default_config().method(), METHOD_KESTRIN);

  auto server = ServiceConfig("translate_server");
  ASSERT_TRUE(server.ok()) << server.status();
  EXPECT_EQ(server->src_lang_to_tgt_map_size(), 60);
  const TgtScriptToMethodMap& bn = server->src_lang_to_tgt_map().at("bn");
  EXPECT_FALSE(bn.tgt_script_to_method_map().contains("und_x_xsampa"));
  EXPECT_EQ(bn.default_config().method(), METHOD_ICU);
}

// An unknown service fails, with the message ending in the memfile path built from the service
// name.
TEST(GetConfigTest, UnknownServiceNamesItsFile) {
  auto config = ServiceConfig("foo");
  ASSERT_FALSE(config.ok());
  EXPECT_THAT(std::string(config.status().message()),
              EndsWith("Failed to read config binary proto from "
                       "/memfile/translit/nlp/plenk/translit/api/config/foo.binarypb"));
}

// A value outside the enum has an empty name and is not valid, which the refusal test for method 9
// relies on.
TEST(MethodTypeTest, Names) {
  EXPECT_EQ(MethodType_Name(METHOD_KESTRIN), "METHOD_KESTRIN");
  EXPECT_EQ(MethodType_Name(static_cast<MethodType>(7)), "");
  EXPECT_FALSE(MethodType_IsValid(7));
}

// Every field except language defaults to empty or METHOD_UNSPECIFIED, so table rows list only
// their leading fields.
struct Settings {
  Settings(std::string language, std::string src_script = "", std::string tgt_script = "",
           std::string service = "", MethodType method = METHOD_UNSPECIFIED,
           std::string version = "")
      : language(std::move(language)),
        src_script(std::move(src_script)),
        tgt_script(std::move(tgt_script)),
        service(std::move(service)),
        method(method),
        version(std::move(version)) {}

  std::string language;
  std::string src_script;
  std::string tgt_script;
  std::string service;
  MethodType method;
  std::string version;
};

// Every field is set, even empty ones, so a row's defaults match an untouched builder.
std::unique_ptr<TranslitModel> Model(const Settings& s) {
  ModelBuilder builder;
  builder.SetLanguage(s.language)
      .SetSrcScript(s.src_script)
      .SetTgtScript(s.tgt_script)
      .SetService(s.service)
      .SetMethodType(s.method)
      .SetVersion(s.version);
  return builder.Instance();
}

// For example "hi" from Latn to Deva resolves to FST at full/hi_latn, "hi" to Latn under
// translate_ondevice moves to compact/hi, and version "3" appends version_3 to full/hi.
TEST(ResolutionTest, MethodsAndPaths) {
  struct Case {
    Settings settings;
    MethodType method;
    std::string path;
  };
  const Case cases[] = {
      {{"ru"}, METHOD_ICU, kRoot + "full/ru"},
      {{"ru", "", "", "translate_server"}, METHOD_ICU, kRoot + "full/ru"},
      {{"hi", "Latn", "Deva"}, METHOD_FST, kRoot + "full/hi_latn"},
      {{"bn", "", "und_x_xsampa"}, METHOD_FST, kRoot + "compact/bn/und_x_xsampa"},
      {{"hi", "", "Latn"}, METHOD_FST, kRoot + "full/hi"},
      {{"hi", "", "Latn", "translate_ondevice"}, METHOD_FST, kRoot + "compact/hi"},
      {{"hi", "", "", "", METHOD_UNSPECIFIED, "3"}, METHOD_FST, kRoot + "full/hi/version_3"},
      {{"ja"}, METHOD_KESTRIN, kRoot + "compact/ja"},
      {{"or"}, METHOD_ICU, kRoot + "full/or"},
      {{"zh"}, METHOD_HMM, kRoot + "compact/zh"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TranslitModel> model = Model(c.settings);
    // Info in the trace identifies which row failed.
    SCOPED_TRACE(model->Info());
    auto method = model->GetMethodType();
    ASSERT_TRUE(method.ok()) << method.status();
    EXPECT_EQ(*method, c.method);
    auto path = model->GetModelPath();
    ASSERT_TRUE(path.ok()) << path.status();
    EXPECT_EQ(*path, c.path);
  }
}

// Each refusal is INVALID_ARGUMENT with an exact message; "sd_in" with a Latn source is reported
// under the combined name 'sd_in_latn', and a method value of 9 gives "Engine name not found for:
// 9".
TEST(ResolutionTest, Refusals) {
  struct Case {
    Settings settings;
    std::string message;
  };
  const Case cases[] = {
      {{"en"}, "Language(-script) 'en' is not supported."},
      {{"km"},
       "Transliteration model: 'DelegateTranslitModel' is not supported. Check if the library is "
       "linked in."},
      {{"bn", "", "Cyrl"}, "For language(-script): 'bn' target script Cyrl is not supported."},
      {{"sd_in", "Latn", "Deva"}, "Language(-script) 'sd_in_latn' is not supported."},
      {{"ru", "", "", "", METHOD_CACHE},
       "Transliteration model: 'CacheTranslitModel' is not supported. Check if the library is "
       "linked in."},
      {{"ru", "", "", "", static_cast<MethodType>(9)}, "Engine name not found for: 9"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TranslitModel> model = Model(c.settings);
    SCOPED_TRACE(model->Info());
    auto engine = model->GetEngineName();
    EXPECT_EQ(engine.status().code(), absl::StatusCode::kInvalidArgument);
    EXPECT_EQ(engine.status().message(), c.message);
  }
}

TEST(ResolutionTest, SdInPathBaseName) {
  // The same "sd_in" Latn-to-Deva settings that are refused above still resolve a path, whose base
  // name is sd_latn_in rather than sd_in_latn.
  auto path = Model({"sd_in", "Latn", "Deva"})->GetModelPath();
  ASSERT_TRUE(path.ok()) << path.status();
  EXPECT_EQ(*path, kRoot + "full/sd_latn_in");
}

// An explicit ICU method leaves the path empty; so does a non-empty handle map, where only the key
// matters and the handle itself may be null.
TEST(ResolutionTest, HandlesOrExplicitIcuLeaveThePathEmpty) {
  EXPECT_EQ(*Model({"hi", "", "", "", METHOD_ICU})->GetModelPath(), "");
  ResourceToFileHandleMap handles;
  handles["model.fst"] = nullptr;
  ModelBuilder builder;
  builder.SetLanguage("hi").SetModelStore("compact").SetResourceToFileHandle(handles);
  EXPECT_EQ(*builder.Instance()->GetModelPath(), "");
}

// The Russian model transliterates without any model files, and GetTopKTransliterations returns
// one candidate scored 0.
TEST(TranslitModelTest, LoadsAndForwardsToTheEngine) {
  auto model = TranslitModelFactory::CompactRomanizer("ru", 1, "translate_ondevice",
                                                      ResourceToFileHandleMap(), "", "");
  ASSERT_TRUE(model.ok()) << model.status();
  EXPECT_EQ((*model)->GetTransliteration("мир да"), "mir da");
  EXPECT_THAT((*model)->GetTopKTransliterations("мир"), ElementsAre(Pair("mir", 0.0f)));
  // Info prints the settings as given, so method stays METHOD_UNSPECIFIED and model_path stays
  // empty even though the model transliterates.
  EXPECT_EQ((*model)->Info(),
            "method='METHOD_UNSPECIFIED' lang='ru' src_script='' tgt_script='' "
            "service='translate_ondevice' model_path=''");
}

// Bad rule bytes fail at the engine's Load; the INTERNAL code and parse message are kept, and the
// message ends with the language and both scripts in angle brackets.
TEST(TranslitModelTest, EngineLoadFailureNamesTheModel) {
  auto model = TranslitModelFactory::CompactRomanizer("ru", 1, "translate_ondevice",
                                                      ResourceToFileHandleMap(), "\xff\xff", "");
  ASSERT_FALSE(model.ok());
  EXPECT_EQ(model.status().code(), absl::StatusCode::kInternal);
  EXPECT_THAT(model.status().message(), HasSubstr("Failed to parse rapid response rules proto"));
  EXPECT_THAT(std::string(model.status().message()), EndsWith("Load() failed for <ru, , >."));
}

// Unsupported languages ("en", "km") still report that model files are needed; only "ru" and "si"
// report none.
TEST(TranslitModelFactoryTest, SupportAndFiles) {
  EXPECT_TRUE(TranslitModelFactory::IsLanguageSupported("ru"));
  EXPECT_FALSE(TranslitModelFactory::IsLanguageSupported("en"));
  EXPECT_FALSE(TranslitModelFactory::IsLanguageSupported("km"));
  EXPECT_FALSE(TranslitModelFactory::IsModelFilesNeeded("ru", "", ""));
  EXPECT_FALSE(TranslitModelFactory::IsModelFilesNeeded("si", "", ""));
  EXPECT_TRUE(TranslitModelFactory::IsModelFilesNeeded("hi", "", ""));
  EXPECT_TRUE(TranslitModelFactory::IsModelFilesNeeded("km", "", ""));
  EXPECT_TRUE(TranslitModelFactory::IsModelFilesNeeded("en", "", ""));
}

// The cached variants fail for any arguments, with an error naming the cache engine.
TEST(TranslitModelFactoryTest, CachedVariantsAlwaysFail) {
  auto model = TranslitModelFactory::CachedRomanizer("hi", "/tmp", 1, "");
  ASSERT_FALSE(model.ok());
  EXPECT_THAT(model.status().message(), HasSubstr("'CacheTranslitModel'"));
}

// With Deva as the language's script: a Latn target from an empty or Deva source clears both
// scripts, a Latn-to-Deva request keeps only the source, and a Latn-to-Latn or und_x_xsampa target
// is kept.
TEST(ModelBuilderTest, NormalisesScripts) {
  struct Case {
    const char* src;
    const char* tgt;
    const char* want_src;
    const char* want_tgt;
  };
  for (const Case& c : {Case{"", "Latn", "", ""}, Case{"Deva", "Latn", "", ""},
                        Case{"Latn", "Deva", "Latn", ""}, Case{"Latn", "Latn", "Latn", "Latn"},
                        Case{"", "und_x_xsampa", "", "und_x_xsampa"}}) {
    ModelBuilder builder;
    builder.SetSrcScript(c.src).SetTgtScript(c.tgt);
    EXPECT_EQ(builder.GetSrcScript("Deva"), c.want_src) << c.src << "->" << c.tgt;
    EXPECT_EQ(builder.GetTgtScript("Deva"), c.want_tgt) << c.src << "->" << c.tgt;
  }
}

TEST(ModelBuilderTest, LogsWhatItBuildsWithEscapedRules) {
  // Unexpected log lines are ignored, so only the three expected lines must appear.
  absl::ScopedMockLog log(absl::MockLogDefault::kIgnoreUnexpected);
  EXPECT_CALL(log, Log(absl::LogSeverity::kInfo, _,
                       "Instantiating TranslitModel for language=ru src_script= tgt_script= "
                       "top_k=1 model_store= version=, method_type=METHOD_UNSPECIFIED "
                       "service=translate_ondevice model_path= "
                       "resource_to_file_handle_map.size=0 rapid_response="));
  EXPECT_CALL(log, Log(absl::LogSeverity::kInfo, _, HasSubstr("rapid_response=\\n\\001")));
  EXPECT_CALL(log, Log(absl::LogSeverity::kWarning, _, "Language 'xx' is not fully supported."));
  log.StartCapturingLogs();
  ASSERT_TRUE(TranslitModelFactory::CompactRomanizer("ru", 1, "translate_ondevice",
                                                     ResourceToFileHandleMap(), "", "")
                  .ok());
  ModelBuilder builder;
  // The second build must log these rule bytes escaped as \n\001 rather than raw.
  builder.SetLanguage("ru").SetRapidResponse(std::string("\n\001", 2));
  builder.Instance();
  // Language "xx" must produce the warning that it is not fully supported; the rule bytes are
  // cleared so only the language changes.
  builder.SetLanguage("xx").SetRapidResponse("");
  builder.Instance();
  log.StopCapturingLogs();
}

}  // namespace
}  // namespace api
}  // namespace translit
