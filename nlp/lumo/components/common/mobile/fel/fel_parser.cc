/*
 * Turns FEL text into feature descriptors with a hand-written scanner and recursive descent. Next
 * skips whitespace and # comments, then reads one item into the item_* fields. ParseFeature and
 * ParseParameter act only on that current item and call Next to move on, leaving the item after
 * their own text current. Advance keeps the line counters that Error uses for its report. Parse
 * resets all of this state, so one parser can parse several texts in turn.
 */
#include "nlp/lumo/components/common/mobile/fel/fel_parser.h"

#include <cstdint>

#include "nlp/lumo/components/common/mobile/lite_logging.h"
#include "nlp/lumo/components/common/mobile/lite_strings.h"

namespace nlp_lumo {
namespace mobile {
namespace {

// "C" locale classes on unsigned bytes: nothing from 0x80 up is a letter or digit.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSpace(char c) { return isspace(static_cast<unsigned char>(c)); }

// Since '-' and '+' start a number before a name is tried, no name can begin with them, though
// InName allows '-' inside one, as in char-bigram; a number may hold several dots, and a lone sign
// is itself a NUMBER.
bool StartsNumber(char c) { return IsDigit(c) || c == '-' || c == '+'; }
bool InNumber(char c) { return IsDigit(c) || c == '.'; }
bool StartsName(char c) { return IsLetter(c) || c == '_' || c == '/'; }
bool InName(char c) { return IsLetter(c) || IsDigit(c) || c == '-' || c == '/' || c == '_'; }

}  // namespace

bool FELParser::Parse(absl::string_view text, FeatureExtractorDescriptor* result) {
  text_.assign(text.data(), text.size());
  position_ = 0;
  line_number_ = 1;
  line_start_ = 0;
  item_type_ = END;
  item_text_.clear();
  item_start_ = 0;
  item_line_number_ = 1;

  if (!Next()) return false;
  while (item_type_ != END) {
    // Each ParseFeature call leaves the item after its feature current, so the loop resumes on it;
    // a stray item such as the '.' after the closed block in a { b }.c fails here.
    if (item_type_ != NAME) return Error("Feature type name expected");
    if (!ParseFeature(result->add_feature(), 0, true)) return false;
  }
  return true;
}

char FELParser::CurrentChar() {
  if (AtEnd()) {
    LUMO_LITE_LOG(ERROR) << "Unsafe char read";
    return '\0';
  }
  return text_[position_];
}

void FELParser::Advance() {
  if (AtEnd()) return;
  if (text_[position_] == '\n') {
    ++line_number_;
    line_start_ = position_ + 1;
  }
  ++position_;
}

bool FELParser::Next() {
  // Whitespace and comments, as often as they occur.
  while (!AtEnd()) {
    const char c = text_[position_];
    if (IsSpace(c)) {
      Advance();
    } else if (c == '#') {
      while (!AtEnd() && text_[position_] != '\n') Advance();
    } else {
      break;
    }
  }

  // The item's start and line are saved before it is read, so Error points at where it began even
  // if it runs across a newline.
  item_start_ = position_;
  item_line_number_ = line_number_;
  item_text_.clear();
  if (AtEnd()) {
    item_type_ = END;
    return true;
  }

  const char c = text_[position_];
  if (StartsNumber(c)) {
    Advance();
    while (!AtEnd() && InNumber(text_[position_])) Advance();
    item_type_ = NUMBER;
    item_text_ = text_.substr(item_start_, position_ - item_start_);
  } else if (c == '"') {
    Advance();
    const size_t start = position_;
    // Looking at the end of the text before noticing it logs "Unsafe char read" once.
    while (CurrentChar() != '"') {
      if (AtEnd()) return Error("Unterminated string");
      Advance();
    }
    item_type_ = STRING;
    item_text_ = text_.substr(start, position_ - start);
    Advance();
  } else if (StartsName(c)) {
    Advance();
    while (!AtEnd() && InName(text_[position_])) Advance();
    item_type_ = NAME;
    item_text_ = text_.substr(item_start_, position_ - item_start_);
  } else {
    // Any other byte, including those from 0x80 up, is an item of its own typed by its unsigned
    // value, 0 to 255, so it cannot clash with the negative ItemType kinds.
    item_type_ = static_cast<unsigned char>(c);
    item_text_.assign(1, c);
    Advance();
  }
  return true;
}

bool FELParser::ParseFeature(FeatureFunctionDescriptor* result, int depth, bool top_level) {
  // Depth is 0 at the top and rises by one per block or dot, so 257 levels pass and the 258th
  // fails.
  if (depth > kMaxNestingDepth) return Error("Feature nesting too deep");
  result->set_type(item_text_);
  if (!Next()) return false;
  // Only at the top level is '=' right after a type name its own error, as in f=1.
  if (top_level && item_type_ == '=') return Error("Invalid syntax: feature expected");

  if (item_type_ == '(') {
    if (!Next()) return false;
    while (true) {
      if (!ParseParameter(result)) return false;
      if (item_type_ == ',') {
        if (!Next()) return false;
      } else if (item_type_ == ')') {
        if (!Next()) return false;
        break;
      } else {
        return Error(") expected");
      }
    }
  }

  if (item_type_ == ':') {
    if (!Next()) return false;
    if (item_type_ != NAME && item_type_ != STRING) return Error("Feature name expected");
    result->set_name(item_text_);
    if (!Next()) return false;
  }

  if (item_type_ == '{') {
    if (!Next()) return false;
    while (item_type_ != '}') {
      if (item_type_ != NAME) return Error("Feature type name expected");
      if (!ParseFeature(result->add_feature(), depth + 1, false)) return false;
    }
    if (!Next()) return false;
  } else if (item_type_ == '.') {
    if (!Next()) return false;
    if (item_type_ != NAME) return Error("Feature type name expected");
    if (!ParseFeature(result->add_feature(), depth + 1, false)) return false;
  }
  return true;
}

bool FELParser::ParseParameter(FeatureFunctionDescriptor* result) {
  if (item_type_ == NAME) {
    // Copied because Next overwrites item_text_.
    const std::string name = item_text_;
    if (!Next()) return false;
    if (item_type_ != '=') return Error("= expected");
    if (!Next()) return false;
    if (item_type_ != NAME && item_type_ != NUMBER && item_type_ != STRING) {
      return Error("Parameter value expected");
    }
    Parameter* parameter = result->add_parameter();
    parameter->set_name(name);
    parameter->set_value(item_text_);
    return Next();
  }
  // A bare number is the positional argument; a second one overwrites the first.
  if (item_type_ == NUMBER) {
    int argument = 0;
    if (!LiteAtoi(item_text_.c_str(), &argument)) return Error("Unable to parse number");
    result->set_argument(argument);
    return Next();
  }
  return Error("Syntax error in parameter list");
}

bool FELParser::Error(absl::string_view error) {
  // For =x the item starts at 0 on a line starting at 0, giving position 1. The excerpt runs from
  // the line's start to the read position, so it ends just after the current item.
  const int32_t column = static_cast<int32_t>(item_start_ - line_start_ + 1);
  std::string excerpt = text_.substr(line_start_, position_ - line_start_);
  LUMO_LITE_LOG(ERROR) << "Error in feature model, line " << item_line_number_ << ", position "
                       << column << ": " << error << "\n    " << excerpt << " <--HERE";
  return false;
}

}  // namespace mobile
}  // namespace nlp_lumo
