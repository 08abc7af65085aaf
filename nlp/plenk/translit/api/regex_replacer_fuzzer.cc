// Fuzz target: a rules file and a text. The input is the rules bytes, a zero byte, then the text
// (no zero byte: rules only, with the rules as the text too). Loading never crashes; a loaded
// replacer rewrites the text exactly as a plain scan over the same rules does: at each position
// the first rule in file order whose key starts there, else the byte itself.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "nlp/plenk/translit/api/regex_replacer.h"

namespace {

// The rules as the replacer's reader sees them: lines without carriage returns, cut at "#" and
// at 500000 bytes, empty ones skipped; key and replacement from the first two tab-separated
// fields. Returns false when a line has an empty key.
bool ReferenceRules(absl::string_view bytes,
                    std::vector<std::pair<std::string, std::string>>* rules) {
  for (absl::string_view raw : absl::StrSplit(bytes, '\n')) {
    std::string line;
    for (char c : raw) {
      if (c != '\r') line.push_back(c);
    }
    if (line.size() > 500000) line.resize(500000);
    line = line.substr(0, line.find('#'));
    if (line.empty()) continue;
    std::vector<std::string> parts = absl::StrSplit(line, '\t');
    if (parts[0].empty()) return false;
    rules->emplace_back(parts[0], parts.size() > 1 ? parts[1] : "");
  }
  return true;
}

std::string ReferenceReplace(const std::vector<std::pair<std::string, std::string>>& rules,
                             absl::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const std::pair<std::string, std::string>* hit = nullptr;
    for (const auto& rule : rules) {
      if (text.substr(i, rule.first.size()) == rule.first) {
        hit = &rule;
        break;
      }
    }
    if (hit == nullptr) {
      out.push_back(text[i++]);
    } else {
      out.append(hit->second);
      i += hit->first.size();
    }
  }
  return out;
}

const std::string& RulesPath() {
  static const std::string* const path = [] {
    char name[] = "/tmp/regex_replacer_fuzzer_XXXXXX";
    const int fd = mkstemp(name);
    CHECK_GE(fd, 0);
    close(fd);
    return new std::string(name);
  }();
  return *path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t zero = input.find('\0');
  const absl::string_view rules_bytes = input.substr(0, zero);
  const absl::string_view text =
      zero == absl::string_view::npos ? input : input.substr(zero + 1);
  {
    std::ofstream out(RulesPath(), std::ios::binary | std::ios::trunc);
    out.write(rules_bytes.data(), static_cast<std::streamsize>(rules_bytes.size()));
  }

  translit::api::RegexReplacer replacer;
  const bool loaded = replacer.Load(RulesPath()).ok();
  std::vector<std::pair<std::string, std::string>> rules;
  const bool valid = ReferenceRules(rules_bytes, &rules);
  if (!valid) CHECK(!loaded) << "a rule with an empty key was accepted";
  if (!loaded) return 0;

  absl::StatusOr<std::string> replaced = replacer.RegexReplace(text);
  CHECK(replaced.ok()) << replaced.status();
  CHECK_EQ(*replaced, ReferenceReplace(rules, text));
  return 0;
}
