// FST model files for the tests and fuzz seeds of the FST model reader and decoder, written byte
// by byte so that any header field, count or arc can be damaged: valid vector and const files,
// and the hostile shapes a downloaded package may hold (huge or negative counts, arcs and start
// states outside the FST, labels and weights out of range, lying header properties, a cycle of
// negative cost that reads no input once inverted).
//
//   const std::string file = fst_model_files::VectorFile({}, fst_model_files::StatesOf(fst));
//   for (const auto& [name, bytes] : fst_model_files::HostileFiles()) ...
//
// Used by tests and the seed writer only; never linked into the library.
#ifndef NLP_PLENK_TRANSLIT_API_FST_MODEL_TEST_FILES_H_
#define NLP_PLENK_TRANSLIT_API_FST_MODEL_TEST_FILES_H_

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "compat/nlp_fst/openfst.h"
#include "testing/fst/translit_fsts.h"

namespace fst_model_files {

struct Arc {
  int32_t ilabel;
  int32_t olabel;
  float weight;
  int32_t nextstate;
};

struct State {
  float final_weight = std::numeric_limits<float>::infinity();
  std::vector<Arc> arcs;
  // Written instead of the true arc count (vector files) or first arc (const files).
  std::optional<int64_t> claimed_arcs;
  std::optional<uint32_t> claimed_first_arc;
};

// Header fields; counts left empty are those of the states written.
struct Header {
  std::string fst_type = "vector";
  std::string arc_type = "standard";
  int32_t version = 2;
  int32_t flags = 0;
  uint64_t properties = fst::kExpanded;
  int64_t start = 0;
  std::optional<int64_t> num_states;
  std::optional<int64_t> num_arcs;
};

inline constexpr int32_t kIsAligned = 0x4;

template <typename T>
void Append(std::string* out, T value) {
  out->append(reinterpret_cast<const char*>(&value), sizeof(value));
}

inline int64_t CountArcs(const std::vector<State>& states) {
  int64_t count = 0;
  for (const State& state : states) count += static_cast<int64_t>(state.arcs.size());
  return count;
}

inline std::string HeaderBytes(const Header& header, const std::vector<State>& states) {
  nlp_fst::FstHeader fst_header;
  fst_header.SetFstType(header.fst_type);
  fst_header.SetArcType(header.arc_type);
  fst_header.SetVersion(header.version);
  fst_header.SetFlags(header.flags);
  fst_header.SetProperties(header.properties);
  fst_header.SetStart(header.start);
  fst_header.SetNumStates(header.num_states.value_or(static_cast<int64_t>(states.size())));
  fst_header.SetNumArcs(header.num_arcs.value_or(CountArcs(states)));
  std::ostringstream out;
  fst_header.Write(out, "test");
  return out.str();
}

inline void AppendArc(std::string* out, const Arc& arc) {
  Append(out, arc.ilabel);
  Append(out, arc.olabel);
  Append(out, arc.weight);
  Append(out, arc.nextstate);
}

// A vector FST file (or one of the header's type with a vector body): the header, then per state
// its final weight, arc count and arcs.
inline std::string VectorFile(Header header, const std::vector<State>& states) {
  header.properties |= fst::kMutable;
  std::string out = HeaderBytes(header, states);
  for (const State& state : states) {
    Append(&out, state.final_weight);
    Append(&out, state.claimed_arcs.value_or(static_cast<int64_t>(state.arcs.size())));
    for (const Arc& arc : state.arcs) AppendArc(&out, arc);
  }
  return out;
}

// Pads `out` to a multiple of 16 bytes, counting from stream position `origin`.
inline void Align(std::string* out, int64_t origin) {
  while ((origin + static_cast<int64_t>(out->size())) % 16 != 0) out->push_back('\0');
}

// A const FST file: the header, the state array (final weight, first arc, arc count, input and
// output epsilon counts), then the arc array; aligned to stream positions counted from `origin`
// when the header's flags say so.
inline std::string ConstFile(Header header, const std::vector<State>& states,
                             int64_t origin = 0) {
  header.fst_type = "const";
  const bool aligned = (header.flags & kIsAligned) != 0;
  std::string out = HeaderBytes(header, states);
  if (aligned) Align(&out, origin);
  uint32_t first_arc = 0;
  for (const State& state : states) {
    uint32_t input_epsilons = 0;
    uint32_t output_epsilons = 0;
    for (const Arc& arc : state.arcs) {
      input_epsilons += arc.ilabel == 0;
      output_epsilons += arc.olabel == 0;
    }
    Append(&out, state.final_weight);
    Append(&out, state.claimed_first_arc.value_or(first_arc));
    Append(&out, static_cast<uint32_t>(state.arcs.size()));
    Append(&out, input_epsilons);
    Append(&out, output_epsilons);
    first_arc += static_cast<uint32_t>(state.arcs.size());
  }
  if (aligned) Align(&out, origin);
  for (const State& state : states) {
    for (const Arc& arc : state.arcs) AppendArc(&out, arc);
  }
  return out;
}

inline std::vector<State> StatesOf(const nlp_fst::VectorFst<nlp_fst::StdArc>& fst) {
  std::vector<State> states(fst.NumStates());
  for (int s = 0; s < fst.NumStates(); ++s) {
    states[s].final_weight = fst.Final(s).Value();
    for (nlp_fst::ArcIterator<nlp_fst::VectorFst<nlp_fst::StdArc>> arcs(fst, s); !arcs.Done();
         arcs.Next()) {
      const nlp_fst::StdArc& arc = arcs.Value();
      states[s].arcs.push_back({arc.ilabel, arc.olabel, arc.weight.Value(), arc.nextstate});
    }
  }
  return states;
}

// A small model in the file direction (target to source): Devanagari, Latin and kana rules with
// alternatives, an empty output and a two-letter rule.
inline nlp_fst::VectorFst<nlp_fst::StdArc> SmallModelFst() {
  return fst_testing::ModelFileFst({{"क", "ka", 0},
                                    {"क", "k", 1},
                                    {"्", "", 0},
                                    {"ab", "x", 0.5f},
                                    {"a", "a", 0},
                                    {"b", "bb", 0},
                                    {"か", "ka", 0},
                                    {"ー", "-", 0}});
}

// A text that meets the small model's alphabet in both directions.
inline constexpr char kSmallModelText[] = "कक्ab か- x ka";

// The small model as OpenFst writes it.
inline std::string SmallModelVectorFile() {
  std::ostringstream out;
  SmallModelFst().Write(out, nlp_fst::FstWriteOptions("small"));
  return out.str();
}

// Twelve states; arc 17 of state 3 goes to state `next_state`.
inline std::string TwelveStatesWithArc(int32_t next_state) {
  std::vector<State> states(12);
  states[0].final_weight = 0;
  for (int a = 0; a < 18; ++a) {
    states[3].arcs.push_back({'a' + a, 'a', 0, a == 17 ? next_state : 4});
  }
  states[0].arcs.push_back({'a', 'a', 0, 3});
  return VectorFile({}, states);
}

// One final start state with one arc looping on it; the arc is `arc` with next state 0.
inline std::string OneLoop(Arc arc, float final_weight = 0) {
  std::vector<State> states(1);
  states[0].final_weight = final_weight;
  arc.nextstate = 0;
  states[0].arcs.push_back(arc);
  return VectorFile({}, states);
}

// In the file direction: the arcs x:eps (cost -2) and y:eps (cost 1) form a cycle that, once
// inverted, reads no input and costs -1; a:a reads the letter a.
inline std::vector<State> NegativeEpsilonCycleStates() {
  std::vector<State> states(2);
  states[0].final_weight = 0;
  states[0].arcs = {{'a', 'a', 0, 0}, {'x', 0, -2, 1}};
  states[1].arcs = {{'y', 0, 1, 0}};
  return states;
}

// A hostile file, the substring its load error must hold, and whether only the inverted load is
// refused (the uninverted one loads, and its calls must end).
struct HostileFile {
  std::string name;
  std::string bytes;
  std::string error;
  bool only_inverted = false;
};

inline std::vector<HostileFile> HostileFiles() {
  const std::vector<State> small = StatesOf(SmallModelFst());
  const std::string valid = SmallModelVectorFile();
  auto with_header = [&](auto edit) {
    Header header;
    edit(&header);
    return header;
  };
  std::vector<HostileFile> files;
  for (int64_t count : {int64_t{-2}, int64_t{1} << 40, int64_t{1} << 62}) {
    files.push_back({"vector_states_" + std::to_string(count),
                     VectorFile(with_header([&](Header* h) { h->num_states = count; }), small),
                     "header claims " + std::to_string(count) + " states"});
  }
  for (int64_t count : {int64_t{-1}, int64_t{1} << 40}) {
    std::vector<State> states = small;
    states[1].claimed_arcs = count;
    files.push_back({"vector_arcs_" + std::to_string(count), VectorFile({}, states),
                     "state 1 claims " + std::to_string(count) + " arcs"});
  }
  files.push_back({"const_arcs_2p40",
                   ConstFile(with_header([](Header* h) { h->num_arcs = int64_t{1} << 40; }), small),
                   "header claims 1099511627776 arcs"});
  files.push_back({"const_states_2p40",
                   ConstFile(with_header([](Header* h) { h->num_states = int64_t{1} << 40; }),
                             small),
                   "header claims 1099511627776 states"});
  {
    std::vector<State> states = small;
    states[2].claimed_first_arc = 1000;
    files.push_back({"const_first_arc_outside", ConstFile({}, states), "of state 2 lie outside"});
  }
  files.push_back({"next_state_past_end", TwelveStatesWithArc(900),
                   "arc 17 of state 3 goes to state 900 of 12"});
  files.push_back({"next_state_negative", TwelveStatesWithArc(-5),
                   "arc 17 of state 3 goes to state -5 of 12"});
  files.push_back({"start_past_end",
                   VectorFile(with_header([&](Header* h) { h->start = 12; }),
                              std::vector<State>(12)),
                   "start state 12 of 12"});
  files.push_back({"no_start_state",
                   VectorFile(with_header([&](Header* h) { h->start = -1; }), small),
                   "no start state in its"});
  files.push_back({"start_negative",
                   VectorFile(with_header([&](Header* h) { h->start = -7; }), small),
                   "start state -7"});
  files.push_back({"negative_epsilon_cycle", VectorFile({}, NegativeEpsilonCycleStates()),
                   "has a negative cost", /*only_inverted=*/true});
  files.push_back({"negative_epsilon_loop", OneLoop({'h', 0, -0.5f, 0}),
                   "input-epsilon loop of negative cost", /*only_inverted=*/true});
  files.push_back({"label_negative", OneLoop({-3, 'a', 0, 0}), "has labels -3:97"});
  files.push_back({"label_past_unicode", OneLoop({'a', 0x110000, 0, 0}), "not epsilon or code"});
  files.push_back({"weight_nan", OneLoop({'a', 'a', std::numeric_limits<float>::quiet_NaN(), 0}),
                   "has weight nan"});
  files.push_back({"final_weight_minus_infinity",
                   OneLoop({'a', 'a', 0, 0}, -std::numeric_limits<float>::infinity()),
                   "final weight -inf"});
  {
    // A loop, claimed acyclic: OpenFst would order it topologically and fail.
    Header header;
    header.properties |= fst::kAcyclic | fst::kTopSorted;
    std::vector<State> states(1);
    states[0].final_weight = 0;
    states[0].arcs = {{'a', 'a', 0, 0}};
    files.push_back({"properties_lie", VectorFile(header, states), "disagree with its arcs"});
  }
  files.push_back({"type_from_a_library",
                   VectorFile(with_header([](Header* h) { h->fst_type = "../../tmp/evil"; }),
                              small),
                   "FST type '../../tmp/evil' is not one of the model types"});
  files.push_back({"arc_type_log",
                   VectorFile(with_header([](Header* h) { h->arc_type = "log"; }), small),
                   "arc type 'log'"});
  {
    std::string bytes;
    Append(&bytes, int32_t{2125659606});
    Append(&bytes, int32_t{0x7fffffff});
    bytes += "vector";
    files.push_back({"type_string_huge", bytes, "header truncated"});
  }
  {
    // An input symbol table claiming 2^40 symbols.
    std::string file = VectorFile(with_header([](Header* h) { h->flags = 1; }), {});
    std::string table;
    Append(&table, int32_t{2125658996});
    Append(&table, int32_t{1});
    table += "s";
    Append(&table, int64_t{1});
    Append(&table, int64_t{1} << 40);
    files.push_back({"symbol_table_huge", file + table, "symbol table claims"});
  }
  files.push_back({"bad_magic", "not an fst at all", "bad magic number"});
  for (size_t length : {size_t{3}, size_t{20}, size_t{60}, valid.size() / 2, valid.size() - 1}) {
    files.push_back({"truncated_" + std::to_string(length), valid.substr(0, length), "FST file"});
  }
  return files;
}

}  // namespace fst_model_files

#endif  // NLP_PLENK_TRANSLIT_API_FST_MODEL_TEST_FILES_H_
