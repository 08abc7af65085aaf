#include "nlp/preproc/internal/preproc_sub_sentence_splitter.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/preproc/solvane_light/solvane.pb.h"
#include "nlp/preproc/solvane_light/solvane_light.h"
#include "strings/base32.h"
#include "util/task/status_builder.h"

namespace nlp {
namespace {

// Budget used when max_length is not given or is negative, so that any count fits.
constexpr int32_t kNoLimit = std::numeric_limits<int32_t>::max();

// The number of non-empty parts of `text` split at spaces.
int GetNumTokens(absl::string_view text) {
  int n = 0;
  for (absl::string_view part : absl::StrSplit(text, ' ', absl::SkipEmpty())) {
    static_cast<void>(part);
    ++n;
  }
  return n;
}

// Also true for an empty text; only ASCII whitespace counts, so a text of non-ASCII spaces is not
// blank.
bool IsBlank(absl::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return absl::ascii_isspace(static_cast<unsigned char>(c)); });
}

// Runs the light pass over one text as a single segment: no sanitising, no cutting at segment
// delimiters.
absl::Status ApplySolvane(const SolvaneLight& light, const ExtendedPreprocOptions& options,
                          absl::string_view text, absl::string_view todo,
                          std::vector<Segment>* segments) {
  // A copy, so the caller's options stay as they are; turning off segment splitting keeps the pass
  // to one segment per text, which CountPieces checks.
  ExtendedPreprocOptions copy = options;
  copy.sanitize_input = false;
  copy.split_into_segments = false;
  VLOG(5) << "Raw text: '" << text << "'";
  VLOG(5) << "Apply operations: '" << todo << "'";
  return light.Preprocess(copy, todo, text, segments);
}

// The piece count of the one segment the light pass made of `text` (0 when it made none).
absl::StatusOr<int> CountPieces(const SolvaneLight& light, const ExtendedPreprocOptions& options,
                                absl::string_view text, absl::string_view todo,
                                std::vector<Segment>* segments) {
  // Callers reuse the vector, so segments from an earlier text are dropped first; the new output
  // stays in it for the caller.
  segments->clear();
  const absl::Status status = ApplySolvane(light, options, text, todo, segments);
  if (!status.ok()) return util::StatusBuilder(status);
  if (segments->size() > 1) {
    return absl::InvalidArgumentError(absl::StrCat("Produced more than one segment: text = '",
                                                   text, "' todo = '", todo, "'."));
  }
  if (segments->empty()) return 0;
  // Counts the space-separated pieces of all tokens of the segment together.
  return GetNumTokens(PreprocUtilities::GetSurfaceText(segments->front()));
}

absl::Status ParseInt(absl::string_view value, absl::string_view message, int32_t* out) {
  if (absl::SimpleAtoi(value, out)) return absl::OkStatus();
  return absl::InvalidArgumentError(absl::StrCat(message, " '", value, "'"));
}

absl::Status ParseBool(absl::string_view value, absl::string_view message, bool* out) {
  if (absl::SimpleAtob(value, out)) return absl::OkStatus();
  return absl::InvalidArgumentError(absl::StrCat(message, " '", value, "'"));
}

}  // namespace

PreprocSubSentenceSplitter::PreprocSubSentenceSplitter() = default;
PreprocSubSentenceSplitter::~PreprocSubSentenceSplitter() = default;

absl::Status PreprocSubSentenceSplitter::Initialize(absl::string_view options) {
  SetMode(PREPROC_SPLIT);
  todo_from_options_ = true;
  skip_in_training_ = false;
  strict_ = false;
  max_length_ = kNoLimit;
  max_length_offset_ = 0;
  predecessor_cost_offset_ = 0;
  successor_cost_offset_ = 0;
  todo_.clear();
  light_.reset();

  varok_nn::SolvanePB message;
  std::map<std::string, std::string> todo_map;
  std::string spm_model;
  std::string wpm_model;
  bool has_serialized_spm_model = false;
  bool has_spm_model = false;
  bool has_wpm_model = false;
  bool todo_given = false;

  absl::StatusOr<ComponentUtilities::OptionList> parsed =
      ComponentUtilities::ParseOptionsWithStatus(options, ':');
  if (!parsed.ok()) return parsed.status();
  for (const auto& [key, value] : *parsed) {
    absl::Status status;
    if (key == "todo") {
      todo_ = value;
      todo_given = true;
      todo_from_options_ = false;
    } else if (key == "epp_components") {
      absl::StatusOr<std::set<std::string>> specs =
          ComponentUtilities::GetComponentSpecsWithStatus(value);
      if (!specs.ok()) return specs.status();
      // A later epp_components option replaces an earlier one's list; model components are added
      // after the loop, so they are kept.
      message.clear_extended_preproc_components();
      for (const std::string& spec : *specs) message.add_extended_preproc_components(spec);
    } else if (key == "serialized_spm_model") {
      if (!NUVIOx_strings::Base32Unescape(value, &spm_model)) {
        return absl::InvalidArgumentError(
            absl::StrCat("Could not decode serialized_model from base32: ", value));
      }
      has_serialized_spm_model = !value.empty();
      todo_from_options_ = false;
    } else if (key == "spm_model") {
      spm_model = value;
      has_spm_model = !value.empty();
      todo_from_options_ = false;
    } else if (key == "wpm_model") {
      wpm_model = value;
      has_wpm_model = !value.empty();
      todo_from_options_ = false;
    } else if (key == "solvane_map") {
      for (absl::string_view item : absl::StrSplit(value, ',', absl::SkipEmpty())) {
        // Splits at the first '=' only, so a value may contain '='; an item without one maps to an
        // empty value, and a repeated key keeps its last value.
        std::pair<std::string, std::string> entry = absl::StrSplit(item, absl::MaxSplits('=', 1));
        todo_map[entry.first] = entry.second;
      }
    } else if (key == "max_length") {
      status = ParseInt(value, "Could not parse integer", &max_length_);
      // A negative max_length means no limit; 0 is kept and then fails the offset check below.
      if (status.ok() && max_length_ < 0) max_length_ = kNoLimit;
    } else if (key == "max_length_offset") {
      status = ParseInt(value, "Could not parse integer", &max_length_offset_);
    } else if (key == "predecessor_cost_offset") {
      status = ParseInt(value, "Could not parse integer value", &predecessor_cost_offset_);
    } else if (key == "successor_cost_offset") {
      status = ParseInt(value, "Could not parse integer value", &successor_cost_offset_);
    } else if (key == "strict") {
      status = ParseBool(value, "Could not parse boolean", &strict_);
    } else if (key == "skip_in_training") {
      status = ParseBool(value, "Could not parse boolean value", &skip_in_training_);
    } else if (key == "get_todo_from_options") {
      LOG(WARNING) << "Option '" << key
                   << "' is ignored. It will be true by default unless `todo`, `wpm_model`, "
                      "`spm_model`, or `serialized_spm_model` is explicitly provided.";
    } else if (key == "split_hierarchically") {
      LOG(WARNING) << "Option '" << key << "' is ignored.";
    } else {
      return absl::InvalidArgumentError(absl::StrCat("Unknown option '", key, "'"));
    }
    if (!status.ok()) return status;
  }

  if (!todo_from_options_) {
    const bool has_any_spm = has_serialized_spm_model || has_spm_model;
    if (has_any_spm && has_wpm_model) {
      return absl::InvalidArgumentError(
          "Define spm model or wpm model at most once and exclusively.");
    }
    if (has_serialized_spm_model && has_spm_model) {
      return absl::InvalidArgumentError(
          "Do not used both an spm model path and a serialized spm model.");
    }
    // The XOR of three flags is true for exactly one or all three; all three were rejected above,
    // so strict mode needs exactly one model.
    if (strict_ && !(has_serialized_spm_model ^ has_spm_model ^ has_wpm_model)) {
      return absl::InvalidArgumentError(
          "You must define a sentence piece model or word piece model exclusively.");
    }
    const int strict = strict_ ? 1 : 0;
    const auto append_todo = [this](absl::string_view item) {
      if (!todo_.empty()) todo_.push_back(':');
      todo_.append(item.data(), item.size());
    };
    // Each model becomes an annotate-mode component spec carrying the strict flag as 1 or 0.
    if (has_spm_model) {
      message.add_extended_preproc_components(absl::StrCat(
          "PreprocSentencePieceModel/spm:strict=", strict, ":mode=annotate:model=", spm_model));
      append_todo("spm");
    } else if (has_serialized_spm_model) {
      std::string base32;
      // The bytes go back into Base32 behind the binary-data prefix and the Base32 text length,
      // the same form as the serialized_model option.
      NUVIOx_strings::Base32Escape(spm_model, &base32);
      message.add_extended_preproc_components(
          absl::StrCat("PreprocSentencePieceModel/spm:strict=", strict,
                       ":mode=annotate:serialized_model=", ComponentUtilities::kBinDataPrefix,
                       base32.size(), ":", base32));
      append_todo("spm");
    } else if (has_wpm_model) {
      message.add_extended_preproc_components(absl::StrCat(
          "PreprocWordPieceModel/wpm:strict=", strict, ":mode=annotate:model=", wpm_model));
      message.add_extended_preproc_components("PreprocUpp2Light/upp");
      if (!todo_given && todo_.empty()) todo_ = "upp:wpm";
    } else if (!todo_given) {
      message.add_extended_preproc_components("PreprocUpp2Light/upp");
      todo_ = "upp";
    }
  }

  // For calls that set no budget or hollin offset, these checks keep every budget GetBudget
  // returns at least 1; e.g. max_length=10 with predecessor and successor offsets 6 and 4 fails,
  // since 10 is not below 10.
  if (!(max_length_offset_ < max_length_)) {
    return absl::InvalidArgumentError(absl::StrCat(
        "The requested `max_length=", max_length_, "` budget is less than or equal to ",
        "`max_length_offset=", max_length_offset_,
        "`. This can lead to wrong sub-sentence splits. Please adjust your parameters."));
  }
  if (!(int64_t{predecessor_cost_offset_} + successor_cost_offset_ < max_length_)) {
    return absl::InvalidArgumentError(absl::StrCat(
        "The requested `max_length=", max_length_, "` budget is lower than the sum of the ",
        "`predecessor_cost_offset=", predecessor_cost_offset_, "` and the ",
        "`successor_cost_offset=", successor_cost_offset_,
        "`. This can lead to wrong sub-sentence splits. Please adjust your parameters."));
  }

  if (!todo_from_options_) {
    auto light = std::make_unique<SolvaneLight>(message, todo_map, /*use_shared_factory=*/false,
                                                nullptr, std::weak_ptr<PreprocComponentFactory>());
    if (!light->status().ok()) return util::StatusBuilder(light->status());
    light_ = std::move(light);
  }
  LOG(INFO) << "Final todo: " << todo_;
  return absl::OkStatus();
}

absl::StatusOr<std::string> PreprocSubSentenceSplitter::GetToDo(
    const ExtendedPreprocOptions& options) const {
  if (!todo_from_options_) return todo_;
  const absl::optional<std::string> caller_todo =
      options.GetOption(ExtendedPreprocOptions::kPreprocTodo);
  if (!caller_todo.has_value()) {
    if (strict_) {
      return absl::InvalidArgumentError(
          absl::StrCat("Could not find '", ExtendedPreprocOptions::kPreprocTodo, "' in options."));
    }
    return std::string();
  }
  const std::vector<absl::string_view> items = absl::StrSplit(*caller_todo, ':');
  const std::string short_name = GetShortName();
  const auto self = std::find(items.begin(), items.end(), short_name);
  if (self == items.end()) return *caller_todo;
  return absl::StrJoin(std::next(self), items.end(), ":");
}

absl::StatusOr<int> PreprocSubSentenceSplitter::GetBudget(const ExtendedPreprocOptions& options,
                                                          int cost_offset) const {
  // The call's budget option replaces max_length when set and non-empty, and the hollin offset is
  // taken off on top of cost_offset.
  int budget = max_length_;
  const absl::optional<std::string> budget_option =
      options.GetOption(ExtendedPreprocOptions::kBudget);
  if (budget_option.has_value() && !budget_option->empty() &&
      !absl::SimpleAtoi(*budget_option, &budget)) {
    return absl::InvalidArgumentError(absl::StrCat("Could not parse '", *budget_option, "'"));
  }
  int hollin_offset = 0;
  const absl::optional<std::string> hollin_option =
      options.GetOption(ExtendedPreprocOptions::kHollinOffset);
  if (hollin_option.has_value() && !hollin_option->empty() &&
      !absl::SimpleAtoi(*hollin_option, &hollin_offset)) {
    return absl::InvalidArgumentError(absl::StrCat("Could not parse '", *hollin_option, "'"));
  }
  // Per-call values come from callers: compute wide so that no sum overflows.
  const int64_t taken = int64_t{cost_offset} + hollin_offset;
  // Keeps the result at least 1, e.g. budget 100, cost_offset 2 and hollin offset 3 give 95;
  // SplitSegment and SplitLongToken rely on a positive budget.
  if (!(taken < budget)) {
    return absl::InvalidArgumentError(
        absl::StrCat("budget > cost_offset + hollin_offset does not hold: budget=", budget,
                     " cost_offset=", cost_offset, " hollin_offset=", hollin_offset));
  }
  return static_cast<int>(budget - taken);
}

absl::Status PreprocSubSentenceSplitter::Split(const ExtendedPreprocOptions& options,
                                               SplittableSegment* segment) const {
  // apply_operation counts as inference here, so skip_in_training skips only plain training calls.
  const bool inference = options.inference_mode || options.apply_operation;
  if (skip_in_training_ && !inference) return absl::OkStatus();
  IncrementCounterBy("num-in-segments", segment->NumSegments());
  IncrementCounterBy("text-size", segment->GetText().size());

  std::unique_ptr<SolvaneLight> per_call;
  const SolvaneLight* light = light_.get();
  if (todo_from_options_) {
    // The caller's own components run the caller's todo. The light pass only reads the factory;
    // the preprocessor's interface wants a mutable one.
    std::shared_ptr<PreprocComponentFactory> factory =
        std::const_pointer_cast<PreprocComponentFactory>(options.component_factory.lock());
    // A fresh pass per call with no specs of its own, running the components the caller's factory
    // provides; lock() yields null once the factory is gone.
    per_call = std::make_unique<SolvaneLight>(varok_nn::SolvanePB(),
                                              std::map<std::string, std::string>(),
                                              /*use_shared_factory=*/false, nullptr, factory);
    if (!per_call->status().ok()) return util::StatusBuilder(per_call->status());
    light = per_call.get();
  }
  CHECK(light != nullptr) << "solvane != nullptr";

  // Advanced by SplitSegment's result rather than ++it, since it returns the iterator to continue
  // from, past any sub-segments it made.
  for (SplittableSegment::Iterator it = segment->begin(); it != segment->end();) {
    absl::StatusOr<SplittableSegment::Iterator> next = SplitSegment(*light, options, segment, it);
    if (!next.ok()) return util::StatusBuilder(next.status());
    it = *next;
  }
  if (VLOG_IS_ON(5)) {
    for (auto it = segment->begin(); it != segment->end(); ++it) {
      VLOG(5) << "Subsegment: '" << segment->GetText(it) << "'";
    }
  }
  IncrementCounterBy("num-out-segments", segment->NumSegments());
  return absl::OkStatus();
}

absl::StatusOr<SplittableSegment::Iterator> PreprocSubSentenceSplitter::SplitSegment(
    const SolvaneLight& light, const ExtendedPreprocOptions& options, SplittableSegment* segment,
    SplittableSegment::Iterator it) const {
  const std::string text = segment->GetText(it);
  if (text.empty() || IsBlank(text)) return std::next(it);

  // The whole sub-segment pays only max_length_offset; the chunk budgets below depend on where a
  // chunk starts.
  absl::StatusOr<int> whole_budget = GetBudget(options, max_length_offset_);
  if (!whole_budget.ok()) return whole_budget.status();
  absl::StatusOr<std::string> todo = GetToDo(options);
  if (!todo.ok()) return todo.status();
  std::vector<Segment> segments;
  absl::StatusOr<int> n = CountPieces(light, options, text, *todo, &segments);
  if (!n.ok()) return n.status();
  if (!segments.empty()) VLOG(5) << "Surface text: " << PreprocUtilities::GetSurfaceText(segments[0]);
  // The budget is at least 1, so a text for which the pass made no segment (0 pieces) returns
  // here, and segments.front() below always exists.
  if (*n <= *whole_budget) {
    VLOG(5) << "Within budget: " << *whole_budget;
    return std::next(it);
  }

  IncrementCounter("num-segments-to-subsegments-splits");
  VLOG(1) << "The segment must be chunked since it exceeds a budget of " << *whole_budget;
  const Segment& light_segment = segments.front();
  const std::string raw = PreprocUtilities::GetRawText(light_segment);
  const int num_tokens = light_segment.token_size();
  // Byte offsets into the sub-segment's text at which it is cut, each the end of a chunk.
  std::list<int> offsets;
  for (int i = 0; i < num_tokens;) {
    int cost_offset;
    // A positive max_length_offset overrides the position costs; otherwise a chunk starting at the
    // first token pays the successor offset, one starting at the last token the predecessor
    // offset, and any other, including a lone token, pays both.
    if (max_length_offset_ > 0) {
      cost_offset = max_length_offset_;
    } else if (i == 0 && num_tokens >= 2) {
      cost_offset = successor_cost_offset_;
    } else if (i == num_tokens - 1 && num_tokens >= 2) {
      cost_offset = predecessor_cost_offset_;
    } else {
      cost_offset = predecessor_cost_offset_ + successor_cost_offset_;
    }
    absl::StatusOr<int> budget = GetBudget(options, cost_offset);
    if (!budget.ok()) return budget.status();
    VLOG(5) << "Budget with offset at idx(" << i << "): " << *budget;
    const Token& token = light_segment.token(i);
    // A token whose own pieces exceed the budget cannot join a chunk, so it is cut alone and
    // counts as one step; otherwise a greedy chunk starts at it, which always takes at least this
    // token.
    if (GetNumTokens(PreprocUtilities::GetRearrangedSurface(token)) > *budget) {
      VLOG(5) << "Found long token";
      const absl::Status status =
          SplitLongToken(light, options, raw, token, *budget, &offsets);
      if (!status.ok()) return status;
      ++i;
    } else {
      i = CombineTokensToSegment(light_segment, *budget, i, &offsets);
    }
  }

  if (offsets.empty()) return std::next(it);
  const int length = static_cast<int>(text.size());
  // The last cut moves to the end of the text so trailing bytes join the final chunk; repeated
  // cuts are dropped, and a cut at 0 is removed since it would make an empty sub-segment.
  if (offsets.back() < length) offsets.back() = length;
  offsets.unique();
  if (offsets.front() == 0) offsets.pop_front();
  VLOG(5) << "Text: " << text;
  VLOG(5) << "Offsets: " << absl::StrJoin(offsets, ", ");
  return segment->Split(it, offsets);
}

int PreprocSubSentenceSplitter::CombineTokensToSegment(const Segment& segment, int budget,
                                                       int first_token,
                                                       std::list<int>* offsets) const {
  int next = first_token;
  int offset = -1;
  int total = 0;
  // Adds tokens while the summed piece count stays within budget, e.g. budget 5 and counts 2, 3, 1
  // starting at token 0: totals 2 and 5 are kept, the loop stops at 5, so the chunk ends after
  // token 1 and 2 is returned.
  for (int i = first_token; i < segment.token_size() && total < budget; ++i) {
    const std::string surface = PreprocUtilities::GetRearrangedSurface(segment.token(i));
    const int count = GetNumTokens(surface);
    total += count;
    VLOG(5) << "Idx: " << i << "\tnum_tokens: " << count << "\ttotal: " << total
            << "\tsurface: '" << surface << "'";
    if (total > budget) break;
    next = i + 1;
    offset = PreprocUtilities::GetByteOffsets(segment.token(i)).second;
  }
  // Holds when the first token fits the budget, which SplitSegment checks before calling.
  CHECK_GE(offset, 0) << "Could not combine tokens in segment. Raw text: '"
                      << PreprocUtilities::GetRawText(segment) << "'\tSurface text: '"
                      << PreprocUtilities::GetSurfaceText(segment) << "'";
  offsets->push_back(offset);
  return next;
}

absl::Status PreprocSubSentenceSplitter::SplitLongToken(const SolvaneLight& light,
                                                        const ExtendedPreprocOptions& options,
                                                        absl::string_view raw_text,
                                                        const Token& token, int budget,
                                                        std::list<int>* offsets) const {
  // Holds for budgets from GetBudget, which are at least 1.
  CHECK_GT(budget, 0);
  const std::string piece0 = PreprocUtilities::GetRawText(raw_text, token);
  IncrementCounterBy("long-token-size", piece0.size());
  VLOG(5) << "Split long token hierarchically: " << piece0;
  absl::StatusOr<std::string> todo = GetToDo(options);
  if (!todo.ok()) return todo.status();
  // Queue starts are relative to the token's raw text; adding the token's byte start gives offsets
  // into the segment's text.
  const int begin = PreprocUtilities::GetByteOffsets(token).first;

  std::deque<std::pair<int, std::string>> queue;
  queue.emplace_back(0, piece0);
  std::vector<Segment> segments;
  // Breadth-first halving: each piece is recounted by the light pass and cut at its middle
  // character until it fits or is a single character.
  while (!queue.empty()) {
    const auto [start, piece] = std::move(queue.front());
    queue.pop_front();
    absl::StatusOr<int> count = CountPieces(light, options, piece, *todo, &segments);
    if (!count.ok()) return util::StatusBuilder(count.status());
    VLOG(5) << "Pieces: " << *count;
    // Character starts: every byte that is not a UTF-8 continuation byte.
    std::vector<size_t> starts;
    for (size_t i = 0; i < piece.size(); ++i) {
      // i == 0 makes the first byte a start even when it is a continuation byte, so every
      // non-empty piece has at least one start.
      if ((static_cast<unsigned char>(piece[i]) & 0xC0) != 0x80 || i == 0) starts.push_back(i);
    }
    // A single character is kept as it is even when still over budget: halving ends there.
    if (*count > budget && starts.size() >= 2) {
      // The middle character start, e.g. four single-byte characters give starts 0 to 3 and a cut
      // at 2, so "abcd" splits into "ab" and "cd"; a multi-byte character is never cut apart.
      const size_t cut = starts[starts.size() / 2];
      std::string prefix = piece.substr(0, cut);
      std::string suffix = piece.substr(cut);
      CHECK(piece == prefix + suffix) << "Raw: '" << piece << "'\tprefix: '" << prefix
                                      << "'\tsuffix: '" << suffix << "'";
      VLOG(5) << "Enqueue: '" << prefix << "'";
      VLOG(5) << "Enqueue: '" << suffix << "'";
      const int suffix_start = start + static_cast<int>(prefix.size());
      queue.emplace_back(start, std::move(prefix));
      queue.emplace_back(suffix_start, std::move(suffix));
    } else {
      const int offset = begin + start + static_cast<int>(piece.size());
      VLOG(5) << "Found split '" << piece << "': " << offset;
      offsets->push_back(offset);
    }
  }
  // Breadth-first order can append ends out of order: when "ab" is over budget but "cd" fits,
  // "abcd" gives 4, then 1 and 2, which sorting turns into 1, 2, 4.
  offsets->sort();
  VLOG(5) << "After SplitLongToken offsets:  " << absl::StrJoin(*offsets, ", ");
  return absl::OkStatus();
}

REGISTER_NLP_COMPONENT(nlp::PreprocComponent, PreprocSubSentenceSplitter);

}  // namespace nlp
