#include "nlp/plenk/translit/api/fst_model_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "speech/portable/fst/compact/split_compactor.h"

namespace translit {
namespace api {
namespace {

using StdArc = nlp_fst::StdArc;
using StateId = StdArc::StateId;
using Weight = StdArc::Weight;

// OpenFst's file constants (fst.h, symbol-table.h, util.h of OpenFst 1.7.9).
constexpr int32_t kFstMagicNumber = 2125659606;
constexpr int32_t kSymbolTableMagicNumber = 2125658996;
constexpr int32_t kHasInputSymbols = 0x1;
constexpr int32_t kHasOutputSymbols = 0x2;
constexpr int32_t kIsAligned = 0x4;
constexpr int64_t kAlignment = 16;
// A const FST file of this version is aligned whatever its flags say.
constexpr int32_t kConstAlignedVersion = 1;

// Sizes in a file: a vector FST state is a final weight and an arc count, an arc is two
// labels, a weight and a next state; a const FST state is a final weight and four 32-bit counts.
constexpr int64_t kVectorStateBytes = 4 + 8;
constexpr int64_t kArcBytes = 4 + 4 + 4 + 4;
constexpr int64_t kConstStateBytes = 4 + 4 * 4;

// Steps the negative cycle search may take before the file is refused as too costly to check.
constexpr int64_t kMaxCycleCheckSteps = int64_t{100} * 1000 * 1000;
// Relative rounding allowance of the negative cycle search.
constexpr double kCycleTolerance = 1e-6;

absl::Status FileError(absl::string_view source, absl::string_view reason) {
  return absl::InternalError(absl::StrCat("FST file ", source, ": ", reason));
}

// A read-only stream buffer over bytes whose first byte is at stream position `origin`, so that
// OpenFst's alignment to stream positions lands where it would on the original stream.
class ByteSpanBuffer : public std::streambuf {
 public:
  ByteSpanBuffer(absl::string_view bytes, int64_t origin) : origin_(origin) {
    char* begin = const_cast<char*>(bytes.data());
    setg(begin, begin, begin + bytes.size());
  }

 protected:
  pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                   std::ios_base::openmode which) override {
    if ((which & std::ios_base::in) == 0) return pos_type(off_type(-1));
    const off_type size = egptr() - eback();
    off_type base = 0;
    if (direction == std::ios_base::cur) base = gptr() - eback();
    if (direction == std::ios_base::end) base = size;
    const off_type target = base + offset;
    if (target < 0 || target > size) return pos_type(off_type(-1));
    setg(eback(), eback() + target, egptr());
    return pos_type(origin_ + target);
  }

  pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
    return seekoff(off_type(position) - origin_, std::ios_base::beg, which);
  }

 private:
  const int64_t origin_;
};

// Reads the fixed-size values and strings of OpenFst's file formats (host byte order, as
// OpenFst writes them) from bytes, never past their end.
class ByteCursor {
 public:
  ByteCursor(absl::string_view bytes, int64_t origin) : bytes_(bytes), origin_(origin) {}

  int64_t remaining() const { return static_cast<int64_t>(bytes_.size()) - position_; }

  template <typename T>
  bool Read(T* value) {
    if (remaining() < static_cast<int64_t>(sizeof(T))) return false;
    std::memcpy(value, bytes_.data() + position_, sizeof(T));
    position_ += sizeof(T);
    return true;
  }

  bool Skip(int64_t count) {
    if (count < 0 || count > remaining()) return false;
    position_ += count;
    return true;
  }

  // An OpenFst string: a 32-bit length, then the bytes.
  bool ReadString(std::string* value) {
    int32_t length = 0;
    if (!Read(&length) || length < 0 || length > remaining()) return false;
    value->assign(bytes_.data() + position_, length);
    position_ += length;
    return true;
  }

  // Skips to the next stream position that is a multiple of 16, as OpenFst's AlignInput does.
  bool Align() {
    const int64_t misalignment = (origin_ + position_) % kAlignment;
    return misalignment == 0 || Skip(kAlignment - misalignment);
  }

 private:
  absl::string_view bytes_;
  int64_t origin_;
  int64_t position_ = 0;
};

struct FileHeader {
  std::string fst_type;
  std::string arc_type;
  int32_t version = 0;
  int32_t flags = 0;
  uint64_t properties = 0;
  int64_t start = 0;
  int64_t num_states = 0;
  int64_t num_arcs = 0;
};

absl::Status ReadHeader(ByteCursor* cursor, absl::string_view source, FileHeader* header) {
  int32_t magic = 0;
  if (!cursor->Read(&magic) || magic != kFstMagicNumber) {
    return FileError(source, "no FST header (bad magic number)");
  }
  if (!cursor->ReadString(&header->fst_type) || !cursor->ReadString(&header->arc_type) ||
      !cursor->Read(&header->version) || !cursor->Read(&header->flags) ||
      !cursor->Read(&header->properties) || !cursor->Read(&header->start) ||
      !cursor->Read(&header->num_states) || !cursor->Read(&header->num_arcs)) {
    return FileError(source, "header truncated or a header string longer than the file");
  }
  return absl::OkStatus();
}

// Skips one symbol table: magic number, name, available key, size, then (symbol, key) pairs.
absl::Status SkipSymbolTable(ByteCursor* cursor, absl::string_view source) {
  int32_t magic = 0;
  std::string name;
  int64_t available_key = 0;
  int64_t size = 0;
  if (!cursor->Read(&magic) || magic != kSymbolTableMagicNumber || !cursor->ReadString(&name) ||
      !cursor->Read(&available_key) || !cursor->Read(&size)) {
    return FileError(source, "symbol table header damaged");
  }
  // Each entry takes at least a 4-byte length and an 8-byte key.
  if (size < 0 || size > cursor->remaining() / 12) {
    return FileError(source, absl::StrCat("symbol table claims ", size, " symbols"));
  }
  std::string symbol;
  for (int64_t i = 0; i < size; ++i) {
    int64_t key = 0;
    if (!cursor->ReadString(&symbol) || !cursor->Read(&key)) {
      return FileError(source, "symbol table truncated");
    }
  }
  return absl::OkStatus();
}

// The start state in the header: none (-1) or a state below `num_states` (when known).
absl::Status CheckHeaderStart(const FileHeader& header, absl::string_view source) {
  const int64_t limit = header.num_states >= 0 ? header.num_states
                                               : std::numeric_limits<StateId>::max();
  if (header.start == nlp_fst::kNoStateId || (header.start >= 0 && header.start < limit)) {
    return absl::OkStatus();
  }
  return FileError(source, absl::StrCat("start state ", header.start, " of ", header.num_states));
}

// A vector FST body: states until the count in the header (or the end when the count is -1),
// each a final weight, an arc count and the arcs.
absl::Status CheckVectorBody(const FileHeader& header, ByteCursor* cursor,
                             absl::string_view source) {
  const int64_t num_states = header.num_states;
  if (num_states < -1 || num_states > cursor->remaining() / kVectorStateBytes) {
    return FileError(source, absl::StrCat("header claims ", num_states, " states, but only ",
                                          cursor->remaining(), " bytes follow"));
  }
  int64_t state = 0;
  for (; num_states == -1 ? cursor->remaining() > 0 : state < num_states; ++state) {
    float final_weight = 0;
    int64_t num_arcs = 0;
    if (!cursor->Read(&final_weight) || !cursor->Read(&num_arcs)) {
      return FileError(source, absl::StrCat("state ", state, " truncated"));
    }
    if (num_arcs < 0 || num_arcs > cursor->remaining() / kArcBytes) {
      return FileError(source, absl::StrCat("state ", state, " claims ", num_arcs,
                                            " arcs, but only ", cursor->remaining(),
                                            " bytes follow"));
    }
    cursor->Skip(num_arcs * kArcBytes);
  }
  if (state > std::numeric_limits<StateId>::max()) {
    return FileError(source, absl::StrCat(state, " states"));
  }
  return absl::OkStatus();
}

// A const FST body: an array of states, then an array of arcs, each aligned when the file is.
// Each state's arcs must lie inside the arc array, and its epsilon counts within its arcs.
absl::Status CheckConstBody(const FileHeader& header, ByteCursor* cursor,
                            absl::string_view source) {
  const bool aligned = header.version == kConstAlignedVersion || (header.flags & kIsAligned) != 0;
  const int64_t num_states = header.num_states;
  const int64_t num_arcs = header.num_arcs;
  if (aligned && !cursor->Align()) return FileError(source, "truncated before its states");
  if (num_states < 0 || num_states > cursor->remaining() / kConstStateBytes ||
      num_states > std::numeric_limits<StateId>::max()) {
    return FileError(source, absl::StrCat("header claims ", num_states, " states, but only ",
                                          cursor->remaining(), " bytes follow"));
  }
  std::vector<uint32_t> first_arcs(num_states);
  std::vector<uint32_t> arc_counts(num_states);
  for (int64_t state = 0; state < num_states; ++state) {
    float final_weight = 0;
    uint32_t epsilon_counts[2] = {0, 0};
    cursor->Read(&final_weight);
    cursor->Read(&first_arcs[state]);
    cursor->Read(&arc_counts[state]);
    cursor->Read(&epsilon_counts[0]);
    cursor->Read(&epsilon_counts[1]);
    if (epsilon_counts[0] > arc_counts[state] || epsilon_counts[1] > arc_counts[state]) {
      return FileError(source,
                       absl::StrCat("state ", state, " counts more epsilon arcs than arcs"));
    }
  }
  if (aligned && !cursor->Align()) return FileError(source, "truncated before its arcs");
  if (num_arcs < 0 || num_arcs > cursor->remaining() / kArcBytes) {
    return FileError(source, absl::StrCat("header claims ", num_arcs, " arcs, but only ",
                                          cursor->remaining(), " bytes follow"));
  }
  for (int64_t state = 0; state < num_states; ++state) {
    if (uint64_t{first_arcs[state]} + arc_counts[state] > static_cast<uint64_t>(num_arcs)) {
      return FileError(source, absl::StrCat("arcs ", first_arcs[state], " to ",
                                            uint64_t{first_arcs[state]} + arc_counts[state],
                                            " of state ", state, " lie outside the ", num_arcs,
                                            " arcs"));
    }
  }
  return absl::OkStatus();
}

const std::string& Float16SplitCompactType() {
  return speech::Float16SplitCompactFst<StdArc>::Compactor::Type();
}

const std::string& UnweightedSplitCompactType() {
  return speech::UnweightedSplitCompactFst<StdArc>::Compactor::Type();
}

// The header and the layout of the body, as far as OpenFst's reader of the type relies on them.
absl::Status CheckFileLayout(absl::string_view bytes, int64_t origin, absl::string_view source) {
  ByteCursor cursor(bytes, origin);
  FileHeader header;
  absl::Status status = ReadHeader(&cursor, source, &header);
  if (!status.ok()) return status;
  if (header.arc_type != StdArc::Type()) {
    return FileError(source, absl::StrCat("arc type '", header.arc_type, "' is not '",
                                          StdArc::Type(), "'"));
  }
  if ((header.flags & kHasInputSymbols) != 0) status = SkipSymbolTable(&cursor, source);
  if (status.ok() && (header.flags & kHasOutputSymbols) != 0) {
    status = SkipSymbolTable(&cursor, source);
  }
  if (status.ok()) status = CheckHeaderStart(header, source);
  if (!status.ok()) return status;
  if (header.fst_type == "vector") return CheckVectorBody(header, &cursor, source);
  if (header.fst_type == "const") return CheckConstBody(header, &cursor, source);
  if (header.fst_type == Float16SplitCompactType() ||
      header.fst_type == UnweightedSplitCompactType()) {
    // The split-compact reader checks its own sections and reads no count from the header;
    // the counts may still not claim more than a bit per state or arc.
    const int64_t max_count = cursor.remaining() > std::numeric_limits<int64_t>::max() / 8
                                  ? std::numeric_limits<int64_t>::max()
                                  : cursor.remaining() * 8;
    if (header.num_states < -1 || header.num_states > max_count || header.num_arcs < -1 ||
        header.num_arcs > max_count) {
      return FileError(source, absl::StrCat("header claims ", header.num_states, " states and ",
                                            header.num_arcs, " arcs in ", cursor.remaining(),
                                            " bytes"));
    }
    return absl::OkStatus();
  }
  return FileError(source, absl::StrCat("FST type '", header.fst_type,
                                        "' is not one of the model types"));
}

bool IsModelLabel(int label) { return label >= 0 && label <= kMaxModelFstLabel; }

absl::Status CheckArc(const StdArc& arc, StateId state, size_t index, StateId num_states,
                      absl::string_view source) {
  if (arc.nextstate < 0 || arc.nextstate >= num_states) {
    return FileError(source, absl::StrCat("arc ", index, " of state ", state, " goes to state ",
                                          arc.nextstate, " of ", num_states));
  }
  if (!IsModelLabel(arc.ilabel) || !IsModelLabel(arc.olabel)) {
    return FileError(source, absl::StrCat("arc ", index, " of state ", state, " has labels ",
                                          arc.ilabel, ":", arc.olabel,
                                          ", not epsilon or code points"));
  }
  if (!arc.weight.Member()) {
    return FileError(source, absl::StrCat("arc ", index, " of state ", state, " has weight ",
                                          arc.weight.Value()));
  }
  return absl::OkStatus();
}

// What OpenFst's Verify checks (a start state, next states, labels, weights), with labels
// limited to code points, and the header's properties against the computed ones.
absl::Status CheckFstContents(const nlp_fst::ExpandedFst<StdArc>& fst, absl::string_view source) {
  const StateId num_states = fst.NumStates();
  const StateId start = fst.Start();
  if (start != nlp_fst::kNoStateId && (start < 0 || start >= num_states)) {
    return FileError(source, absl::StrCat("start state ", start, " of ", num_states));
  }
  // OpenFst's property computation, among others, assumes a start state in an FST with states.
  if (start == nlp_fst::kNoStateId && num_states > 0) {
    return FileError(source, absl::StrCat("no start state in its ", num_states, " states"));
  }
  for (StateId state = 0; state < num_states; ++state) {
    if (!fst.Final(state).Member()) {
      return FileError(source, absl::StrCat("state ", state, " has final weight ",
                                            fst.Final(state).Value()));
    }
    size_t index = 0;
    for (nlp_fst::ArcIterator<nlp_fst::Fst<StdArc>> arcs(fst, state); !arcs.Done();
         arcs.Next(), ++index) {
      absl::Status status = CheckArc(arcs.Value(), state, index, num_states, source);
      if (!status.ok()) return status;
    }
  }
  const uint64_t stored = fst.Properties(fst::kFstProperties, /*test=*/false);
  if ((stored & fst::kError) != 0) return FileError(source, "marked as erroneous");
  uint64_t known = 0;
  const uint64_t computed = fst::internal::ComputeProperties(fst, fst::kFstProperties, &known);
  const uint64_t comparable = fst::internal::KnownProperties(stored) & known &
                              fst::kTrinaryProperties;
  if (((stored ^ computed) & comparable) != 0) {
    return FileError(source, absl::StrCat("the properties in its header (0x", absl::Hex(stored),
                                          ") disagree with its arcs (0x", absl::Hex(computed),
                                          ")"));
  }
  return absl::OkStatus();
}

}  // namespace

absl::StatusOr<std::unique_ptr<nlp_fst::Fst<StdArc>>> ReadModelFstBytes(absl::string_view bytes,
                                                                        int64_t origin,
                                                                        absl::string_view source) {
  absl::Status status = CheckFileLayout(bytes, origin, source);
  if (!status.ok()) return status;
  ByteSpanBuffer buffer(bytes, origin);
  std::istream stream(&buffer);
  nlp_fst::FstReadOptions options{std::string(source)};
  options.mode = nlp_fst::FstReadOptions::READ;
  options.read_isymbols = false;
  options.read_osymbols = false;
  std::unique_ptr<nlp_fst::Fst<StdArc>> fst;
  try {
    fst.reset(nlp_fst::Fst<StdArc>::Read(stream, options));
  } catch (const std::exception& e) {
    return FileError(source, absl::StrCat("the reader failed: ", e.what()));
  }
  if (fst == nullptr) return FileError(source, "not readable as an FST of its type");
  // Every model type is expanded; the layout check admitted no other.
  const auto* expanded = dynamic_cast<const nlp_fst::ExpandedFst<StdArc>*>(fst.get());
  if (expanded == nullptr) return FileError(source, "not an expanded FST");
  try {
    status = CheckFstContents(*expanded, source);
  } catch (const std::exception& e) {
    return FileError(source, absl::StrCat("checking failed: ", e.what()));
  }
  if (!status.ok()) return status;
  return fst;
}

absl::StatusOr<std::unique_ptr<nlp_fst::Fst<StdArc>>> ReadModelFstStream(
    std::istream& stream, absl::string_view source) {
  const std::streamoff origin = stream.tellg();
  std::string bytes;
  try {
    bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  } catch (const std::exception& e) {
    return FileError(source, absl::StrCat("cannot be read: ", e.what()));
  }
  if (stream.bad()) return FileError(source, "cannot be read");
  return ReadModelFstBytes(bytes, origin < 0 ? 0 : static_cast<int64_t>(origin), source);
}

absl::StatusOr<std::unique_ptr<nlp_fst::Fst<StdArc>>> ReadModelFstFile(absl::string_view path) {
  std::ifstream file(std::string(path), std::ios_base::in | std::ios_base::binary);
  if (!file) return FileError(path, absl::StrCat("cannot be opened: ", std::strerror(errno)));
  return ReadModelFstStream(file, path);
}

namespace {

// The input-epsilon arcs of an FST, grouped by source state.
struct EpsilonGraph {
  std::vector<size_t> first_arc;  // per state, then the number of arcs
  std::vector<StateId> next_state;
  std::vector<float> weight;
};

EpsilonGraph InputEpsilonGraph(const nlp_fst::ExpandedFst<StdArc>& fst) {
  EpsilonGraph graph;
  const StateId num_states = fst.NumStates();
  graph.first_arc.reserve(num_states + 1);
  for (StateId state = 0; state < num_states; ++state) {
    graph.first_arc.push_back(graph.next_state.size());
    for (nlp_fst::ArcIterator<nlp_fst::Fst<StdArc>> arcs(fst, state); !arcs.Done(); arcs.Next()) {
      const StdArc& arc = arcs.Value();
      if (arc.ilabel != 0) continue;
      graph.next_state.push_back(arc.nextstate);
      graph.weight.push_back(arc.weight.Value());
    }
  }
  graph.first_arc.push_back(graph.next_state.size());
  return graph;
}

// The strongly connected components of the FST's input-epsilon arcs: component[s] numbers the
// component of state s.
std::vector<StateId> InputEpsilonComponents(const nlp_fst::ExpandedFst<StdArc>& fst) {
  std::vector<StateId> component;
  uint64_t properties = 0;
  fst::SccVisitor<StdArc> visitor(&component, /*access=*/nullptr, /*coaccess=*/nullptr,
                                  &properties);
  fst::DfsVisit(fst, &visitor, fst::InputEpsilonArcFilter<StdArc>());
  return component;
}

// Bellman-Ford with a queue over the arcs inside components that hold a negative arc, from a
// virtual source at distance 0 to every such state. A shortest path with as many arcs as the
// states searched must repeat a state, so its cycle has a negative cost. Sums are in double
// precision, where single-precision weights cannot overflow.
absl::Status FindNegativeCycle(const EpsilonGraph& graph, const std::vector<StateId>& component,
                               absl::string_view source) {
  const StateId num_states = static_cast<StateId>(component.size());
  std::vector<bool> searched(num_states, false);
  StateId num_searched = 0;
  for (StateId state = 0; state < num_states; ++state) {
    for (size_t a = graph.first_arc[state]; a < graph.first_arc[state + 1]; ++a) {
      const StateId next = graph.next_state[a];
      if (component[next] != component[state] || graph.weight[a] >= 0) continue;
      if (next == state) {
        return FileError(source, absl::StrCat("state ", state, " has an input-epsilon loop of "
                                              "negative cost ", graph.weight[a]));
      }
      searched[state] = true;
    }
  }
  // Every state of a component with a negative arc joins the search.
  std::vector<bool> component_searched(num_states, false);
  for (StateId state = 0; state < num_states; ++state) {
    if (searched[state]) component_searched[component[state]] = true;
  }
  std::deque<StateId> queue;
  for (StateId state = 0; state < num_states; ++state) {
    searched[state] = component_searched[component[state]];
    if (searched[state]) {
      queue.push_back(state);
      ++num_searched;
    }
  }
  if (queue.empty()) return absl::OkStatus();
  std::vector<double> distance(num_states, 0.0);
  std::vector<StateId> path_arcs(num_states, 0);
  std::vector<bool> queued = searched;
  int64_t steps = 0;
  while (!queue.empty()) {
    const StateId state = queue.front();
    queue.pop_front();
    queued[state] = false;
    for (size_t a = graph.first_arc[state]; a < graph.first_arc[state + 1]; ++a) {
      const StateId next = graph.next_state[a];
      if (++steps > kMaxCycleCheckSteps) {
        return FileError(source, "its input-epsilon arcs are too many to check for cycles");
      }
      if (component[next] != component[state]) continue;
      // Improvements within rounding are no relaxation: a cycle of weights that cancel out in
      // single precision is no negative cycle.
      const double candidate = distance[state] + graph.weight[a];
      if (!(candidate < distance[next] - kCycleTolerance * (1.0 + std::abs(distance[next])))) {
        continue;
      }
      distance[next] = candidate;
      path_arcs[next] = path_arcs[state] + 1;
      if (path_arcs[next] >= num_searched) {
        return FileError(source, absl::StrCat("a cycle of input-epsilon arcs through state ",
                                              next, " has a negative cost"));
      }
      if (!queued[next]) {
        queued[next] = true;
        queue.push_back(next);
      }
    }
  }
  return absl::OkStatus();
}

}  // namespace

absl::Status CheckInputEpsilonCycles(const nlp_fst::ExpandedFst<StdArc>& fst,
                                     absl::string_view source) {
  try {
    const EpsilonGraph graph = InputEpsilonGraph(fst);
    if (graph.next_state.empty()) return absl::OkStatus();
    return FindNegativeCycle(graph, InputEpsilonComponents(fst), source);
  } catch (const std::bad_alloc&) {
    return FileError(source, "too large to check for input-epsilon cycles");
  }
}

}  // namespace api
}  // namespace translit
