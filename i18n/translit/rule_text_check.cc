/*
 * Scans rule text once, byte by byte, keeping quote and set state across the whole text and
 * per-statement counts that reset at each ';' and at the end. On a statement's input side each '('
 * adds a group until an operator is seen. On the output side each "$n" raises the highest segment
 * referenced. Every '(' raises the nesting depth on either side. Quoted, escaped, set and comment
 * text is skipped before any of these tests.
 */
#include "i18n/translit/rule_text_check.h"

#include <algorithm>
#include <cstddef>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"

namespace i18n_translit {
namespace {

// One rule (a statement up to ';') as far as segments are concerned.
struct Statement {
  // Set once the first operator of the statement is seen, and never cleared until ';'.
  bool output_side = false;
  // Every input-side '(' counts, nested or not, so "(a)(b)" captures 2.
  int groups = 0;
  int highest_reference = 0;
  // Current depth of open '(' in this statement, not a running total, so closed groups do not add
  // up.
  int nesting = 0;
};

// Compares UTF-8 prefixes of the rest of the text, so the multi-byte arrows match as well as the
// ASCII operators.
bool StartsOperator(absl::string_view rest) {
  for (absl::string_view op : {">", "<", "=", "\u2192", "\u2190", "\u2194"}) {
    if (absl::StartsWith(rest, op)) return true;
  }
  return false;
}

}  // namespace

absl::Status CheckRuleText(absl::string_view rules) {
  Statement statement;
  bool in_quote = false;
  int set_depth = 0;
  // Returns the finished statement's verdict and resets the counts, so nothing carries past ';'.
  auto finish_statement = [&statement]() -> absl::Status {
    const Statement done = statement;
    statement = Statement();
    if (done.highest_reference > done.groups) {
      return absl::InvalidArgumentError(
          absl::StrCat("Rule refers to segment $", done.highest_reference, " but captures ",
                       done.groups));
    }
    return absl::OkStatus();
  };
  for (size_t i = 0; i < rules.size(); ++i) {
    const char c = rules[i];
    if (in_quote) {
      if (c == '\'') {
        // A doubled quote inside a quote is a literal quote. Both bytes are consumed and the quote
        // stays open.
        if (i + 1 < rules.size() && rules[i + 1] == '\'') {
          ++i;
        } else {
          in_quote = false;
        }
      }
      continue;
    }
    // Skips the escaped byte, so "\(" opens no group. A trailing backslash simply ends the loop.
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == '\'') {
      in_quote = true;
      continue;
    }
    // Inside a set only brackets matter, counted so that nested sets close at the right ']'.
    if (set_depth > 0) {
      if (c == '[') ++set_depth;
      if (c == ']') --set_depth;
      continue;
    }
    if (c == '[') {
      set_depth = 1;
      continue;
    }
    // The comment runs to the end of the line. The newline itself is handled by the next pass of
    // the loop.
    if (c == '#') {
      while (i + 1 < rules.size() && rules[i + 1] != '\n' && rules[i + 1] != '\r') ++i;
      continue;
    }
    if (c == ';') {
      const absl::Status status = finish_statement();
      if (!status.ok()) return status;
      continue;
    }
    // Segments and function calls alike: the re-parsing after an error follows every "(".
    if (c == '(' && ++statement.nesting > kMaxRuleNesting) {
      return absl::InvalidArgumentError(
          absl::StrCat("Rule nests \"(\" deeper than ", kMaxRuleNesting, " levels"));
    }
    if (c == ')' && statement.nesting > 0) --statement.nesting;
    if (!statement.output_side) {
      if (c == '(') ++statement.groups;
      // After the operator, '(' adds no groups but still counts toward nesting.
      if (StartsOperator(rules.substr(i))) statement.output_side = true;
    } else if (c == '$' && i + 1 < rules.size() && absl::ascii_isdigit(rules[i + 1])) {
      int reference = 0;
      // Parsing stops once the value reaches 1000, so a long run of digits cannot overflow the
      // int. Any digits left over are then read as ordinary output-side bytes.
      while (i + 1 < rules.size() && absl::ascii_isdigit(rules[i + 1]) && reference < 1000) {
        reference = reference * 10 + (rules[++i] - '0');
      }
      statement.highest_reference = std::max(statement.highest_reference, reference);
    }
  }
  // A last statement without ';' is checked too.
  return finish_statement();
}

}  // namespace i18n_translit
