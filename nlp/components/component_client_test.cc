/*
 * Drives clients end to end through the factory. EchoClient records its options and answers with
 * the key and its service ids. IdleClient keeps the base BatchLookup. The tests cover the seeded
 * "NONE" entry, conflicting ids, resolution of "|"-separated alternatives, clearing, the singleton
 * and the two fatal programming errors.
 */
#include "nlp/components/component_client.h"

#include <map>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/components/component_client_factory.h"
#include "testing/scoped_log_collector.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// Answers a look-up with the key and its service ids; records its options.
class EchoClient : public ComponentClient {
 public:
  // Stores the options so tests can see what the factory passed after the short name.
  absl::Status Initialize(absl::string_view options) override {
    options_ = std::string(options);
    return absl::OkStatus();
  }
  void BatchLookup(const std::string& key, std::vector<std::string>* results,
                   bool* flag) const override {
    results->push_back(key);
    for (const std::string& id : GetServiceIds()) results->push_back(id);
    *flag = true;
  }
  // Counts Wait calls, so a test can check that Lookup calls Wait once after BatchLookup.
  void Wait() const override { ++waits_; }

  std::string options_;
  mutable int waits_ = 0;
};
// The test clients register inside namespace nlp, so their creator functions are defined in that
// namespace.
REGISTER_NLP_COMPONENT(nlp::ComponentClient, EchoClient);

// Leaves BatchLookup to the base.
class IdleClient : public ComponentClient {};
REGISTER_NLP_COMPONENT(nlp::ComponentClient, IdleClient);

TEST(ComponentClientFactoryTest, FreshFactoryKnowsOnlyNone) {
  ComponentClientFactory factory;
  EXPECT_THAT(factory.GetServices(), ElementsAre(Pair("NONE", "NONE")));
  ComponentClient* client = factory.CreateComponent("EchoClient/echo:colour=red");
  // A spec with no service_name resolves to the seeded "NONE" id.
  EXPECT_THAT(client->GetServiceIds(), ElementsAre("NONE"));
  EXPECT_EQ(client->GetName(), "EchoClient");
  EXPECT_EQ(client->GetShortName(), "echo");
  // Everything after the short name, here "colour=red", reaches Initialize.
  EXPECT_EQ(static_cast<EchoClient*>(client)->options_, "colour=red");
  EXPECT_FALSE(client->IsSequentialClient());
  EXPECT_EQ(factory.GetComponent("echo"), client);
}

TEST(ComponentClientFactoryTest, ConflictingIdsKeepTheFirst) {
  ComponentClientFactory factory;
  EXPECT_TRUE(factory.AddServices({{"dict", "id-1"}}));
  EXPECT_TRUE(factory.AddServices({{"dict", "id-1"}})) << "same id again";
  // "dict" keeps id-1 and the call returns false, but "lex" in the same batch is still added.
  EXPECT_FALSE(factory.AddServices({{"dict", "id-2"}, {"lex", "id-3"}}));
  EXPECT_THAT(factory.GetServices(), ElementsAre(Pair("NONE", "NONE"), Pair("dict", "id-1"),
                                                 Pair("lex", "id-3")));
}

TEST(ComponentClientFactoryTest, AlternativesResolveThroughTheFirstKnown) {
  ComponentClientFactory factory;
  factory.AddServices({{"b", "id-b"}, {"c", "id-c"}});
  testing_util::ScopedLogCollector log;
  ComponentClient* client =
      factory.CreateComponent("EchoClient/e:service_name=a|b:service_name2=||c|b");
  std::vector<std::string> lookups;
  for (const auto& line : log.lines()) {
    if (absl::StartsWith(line.text, "Lookup service_name")) lookups.push_back(line.text);
  }
  EXPECT_THAT(lookups, ElementsAre("Lookup service_name: 'a'", "Lookup service_name: 'b'",
                                   "Lookup service_name: 'c'"));
  EXPECT_THAT(client->GetServiceIds(), UnorderedElementsAre("id-b", "id-c"));
  std::vector<std::string> results;
  client->Lookup("key", &results);
  // Ids come out in set order after the key, and Lookup's single Wait call shows up as waits_ ==
  // 1.
  EXPECT_THAT(results, ElementsAre("key", "id-b", "id-c"));
  EXPECT_EQ(static_cast<EchoClient*>(client)->waits_, 1);
}

TEST(ComponentClientFactoryTest, ClearLeavesOnlyNone) {
  ComponentClientFactory factory;
  factory.AddServices({{"dict", "id-1"}});
  factory.CreateComponent("EchoClient/e:service_name=dict");
  factory.Clear();
  EXPECT_EQ(factory.GetComponent("e"), nullptr);
  EXPECT_THAT(factory.GetServices(), ElementsAre(Pair("NONE", "NONE")));
  factory.AddServices({{"dict", "id-2"}});
  // ClearServiceMap resets only the map; even with no clients, the map must return to the lone
  // "NONE" entry.
  factory.ClearServiceMap();
  EXPECT_THAT(factory.GetServices(), ElementsAre(Pair("NONE", "NONE")));
}

TEST(ComponentClientFactoryTest, SingletonIsOneFactory) {
  EXPECT_EQ(ComponentClientFactory::GetSingletonFactory(),
            ComponentClientFactory::GetSingletonFactory());
}

TEST(ComponentClientFactoryDeathTest, MissingServiceStopsTheProcess) {
  ComponentClientFactory factory;
  factory.AddServices({{"dict", "id-1"}});
  // The pattern requires the missing name, the logged service map, and the final CHECK message,
  // spanning several lines.
  EXPECT_DEATH(factory.CreateComponent("EchoClient/e:service_name=lexicon"),
               "Could not find service for 'lexicon'.*services = \\[\\(NONE, NONE\\), \\(dict, "
               "id-1\\)\\](.|\n)*Missing services. See list above for available ones.");
}

TEST(ComponentClientDeathTest, ProgrammingErrorsStopTheProcess) {
  EchoClient unattached;
  // A client created outside the factory has no spec, so any name accessor fails the CHECK.
  EXPECT_DEATH(unattached.GetName(), "spec_ != nullptr");
  ComponentClientFactory factory;
  ComponentClient* idle = factory.CreateComponent("IdleClient/idle");
  std::vector<std::string> results;
  // IdleClient's spec name appears in the message because the factory installed a spec.
  EXPECT_DEATH(idle->Lookup("key", &results), "MUST BE IMPLEMENTED:IdleClient");
}

}  // namespace
}  // namespace nlp
