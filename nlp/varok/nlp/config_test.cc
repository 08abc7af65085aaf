/*
 * Checks how Config parses, orders, hashes and names language-pair keys, and that Create agrees
 * with the constructors on valid input. It also checks that both reject the same bad settings,
 * Create with a status and the constructors by stopping the process.
 */
#include "nlp/varok/nlp/config.h"

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace varok_nlp {
namespace {

using i18n::languages::ENGLISH;
using i18n::languages::GERMAN;

TEST(ConfigTest, ParsesSettingsAndKeepsTheText) {
  Config config("mttrain_srclang=en,mttrain_trglang=de");
  EXPECT_EQ(config.text(), "mttrain_srclang=en,mttrain_trglang=de");
  EXPECT_EQ(config.source(), ENGLISH);
  EXPECT_EQ(config.target(), GERMAN);
  EXPECT_TRUE(config.extra_map().empty());
  EXPECT_EQ(config.config_map().size(), 2u);
  // The id is masked to 16 bits.
  EXPECT_LT(config.id(), 65536u);
}

TEST(ConfigTest, ExtraSettingsLeaveTheIdAlone) {
  Config plain("mttrain_srclang=en,mttrain_trglang=de");
  Config news("mttrain_srclang=en,mttrain_trglang=de/domain=news");
  ASSERT_EQ(news.extra_map().size(), 1u);
  EXPECT_EQ(news.extra_map().at("domain"), "news");
  // Settings after the slash go into extra_map only, so they leave the id unchanged.
  EXPECT_EQ(news.id(), plain.id());
  // The plain text is a prefix of the news text, so it orders first.
  EXPECT_TRUE(plain < news);
}

TEST(ConfigTest, OrderAndEqualityGoByText) {
  Config a("mttrain_srclang=en,mttrain_trglang=de");
  Config b("mttrain_trglang=de,mttrain_srclang=en");
  // The same settings in another order give a different text, so the keys are unequal, but the
  // order-independent id is the same.
  EXPECT_NE(a, b);
  EXPECT_EQ(a.id(), b.id());
  // The empty piece between the commas is skipped.
  Config doubled_comma("mttrain_srclang=en,,mttrain_trglang=de");
  EXPECT_EQ(doubled_comma.target(), GERMAN);
  std::map<Config, int> by_key{{a, 1}, {b, 2}};
  // Both keys stay apart in a map because ordering goes by text.
  EXPECT_EQ(by_key.size(), 2u);
}

TEST(ConfigTest, FromLanguagesUsesTheirNames) {
  Config config(ENGLISH, GERMAN);
  // The languages enter the text by name, not code, and parsing accepts either.
  EXPECT_EQ(config.text(), "mttrain_srclang=ENGLISH,mttrain_trglang=GERMAN");
  EXPECT_EQ(config.source(), ENGLISH);
  EXPECT_EQ(config.target(), GERMAN);
  Config copy = config;
  EXPECT_EQ(copy.id(), config.id());
  std::ostringstream out;
  out << copy;
  EXPECT_EQ(out.str(), config.text());
}

TEST(ConfigTest, ShortNameJoinsCodesAndExtraValues) {
  EXPECT_EQ(Config("mttrain_srclang=en,mttrain_trglang=de").ShortName(), "ende");
  // Language names are accepted in either case, and ShortName uses the codes.
  EXPECT_EQ(Config("mttrain_srclang=ENGLISH,mttrain_trglang=German/domain=news").ShortName(),
            "ende_news");
  // Extra values come in key order, a before z.
  EXPECT_EQ(Config("mttrain_srclang=en,mttrain_trglang=de/z=2,a=1").ShortName(), "ende_1_2");
  EXPECT_EQ(Config("mttrain_srclang=zh-TW,mttrain_trglang=un").ShortName(), "zh-TWun");
}

TEST(ConfigTest, FromMapsBuildsTheTextInKeyOrder) {
  // The map constructor writes its text in sorted key order, whatever order the entries were given
  // in.
  Config plain({{"mttrain_trglang", "de"}, {"mttrain_srclang", "en"}}, {});
  EXPECT_EQ(plain.text(), "mttrain_srclang=en,mttrain_trglang=de");
  EXPECT_EQ(plain.id(), Config("mttrain_trglang=de,mttrain_srclang=en").id());
  EXPECT_EQ(plain.source(), ENGLISH);
  Config news({{"mttrain_srclang", "en"}, {"mttrain_trglang", "de"}},
              {{"style", "formal"}, {"domain", "news"}});
  EXPECT_EQ(news.text(), "mttrain_srclang=en,mttrain_trglang=de/domain=news,style=formal");
  EXPECT_EQ(news.ShortName(), "ende_news_formal");
  // The built text parses back into an equal key.
  EXPECT_EQ(news, Config(news.text()));
}

TEST(ConfigTest, CreateBuildsWhatTheConstructorBuilds) {
  for (const std::string text : {"mttrain_srclang=en,mttrain_trglang=de/domain=news",
                                 "mttrain_trglang=GERMAN,,mttrain_srclang=zh-TW,x"}) {
    const absl::StatusOr<Config> created = Config::Create(text);
    ASSERT_TRUE(created.ok()) << text << ": " << created.status();
    const Config built(text);
    EXPECT_EQ(*created, built);
    EXPECT_EQ(created->source(), built.source());
    EXPECT_EQ(created->target(), built.target());
    EXPECT_EQ(created->id(), built.id());
    EXPECT_EQ(created->extra_map(), built.extra_map());
  }
  // Every value inside the language table has a name that parses back, so Create succeeds for each
  // one.
  for (int value = 0; value < i18n::languages::NUM_LANGUAGES; ++value) {
    const auto language = static_cast<i18n::languages::Language>(value);
    const absl::StatusOr<Config> created = Config::Create(language, ENGLISH);
    ASSERT_TRUE(created.ok()) << value << ": " << created.status();
    EXPECT_EQ(*created, Config(language, ENGLISH));
  }
}

TEST(ConfigTest, CreateAnswersBadSettingsWithAnError) {
  struct Case {
    std::string text, message;
  };
  for (const Case& c : std::vector<Case>{
           {"", "Map key not found: mttrain_srclang"},
           {"mttrain_srclang=en", "Map key not found: mttrain_trglang"},
           {"mttrain_srclang=en/mttrain_trglang=de", "Map key not found: mttrain_trglang"},
           {"mttrain_srclang=en,mttrain_trglang=xx",
            "Setting mttrain_trglang names no language: \"xx\""},
           {"mttrain_srclang,mttrain_trglang=en",
            "Setting mttrain_srclang names no language: \"\""},
           {"mttrain_srclang=en,mttrain_srclang=de,mttrain_trglang=de",
            "duplicate value: (mttrain_srclang, de)"},
           {"mttrain_srclang=en,mttrain_trglang=de/a=1,a=2", "duplicate value: (a, 2)"},
       }) {
    const absl::StatusOr<Config> created = Config::Create(c.text);
    EXPECT_EQ(created.status().code(), absl::StatusCode::kInvalidArgument) << c.text;
    EXPECT_EQ(created.status().message(), c.message) << c.text;
  }
  // These values lie outside the table, and the test expects their text to carry
  // "invalid_language".
  for (const auto& [source, target] : std::vector<std::pair<int, int>>{{183, 0}, {0, -1}}) {
    const absl::StatusOr<Config> created =
        Config::Create(static_cast<i18n::languages::Language>(source),
                       static_cast<i18n::languages::Language>(target));
    EXPECT_EQ(created.status().code(), absl::StatusCode::kInvalidArgument) << source;
    EXPECT_THAT(std::string(created.status().message()),
                ::testing::HasSubstr("names no language: \"invalid_language\""));
  }
}

TEST(ConfigDeathTest, BadSettingsDie) {
  EXPECT_DEATH(Config("mttrain_srclang=en"), "Map key not found: mttrain_trglang");
  EXPECT_DEATH(Config({{"mttrain_srclang", "en"}}, {}), "Map key not found: mttrain_trglang");
  EXPECT_DEATH(Config("mttrain_srclang=en,mttrain_trglang=xx"),
               "LanguageFromCodeOrName\\(vtl::FindOrDie\\(config_map, key\\), &lang\\)");
  EXPECT_DEATH(Config("mttrain_srclang=en,mttrain_srclang=de,mttrain_trglang=de"),
               "duplicate value: \\(mttrain_srclang, de\\)");
}

}  // namespace
}  // namespace varok_nlp
