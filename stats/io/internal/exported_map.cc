/*
 * ExportedMap keeps doubles under string keys, built either as a plain string or as a vector of
 * elements joined by dots, and prints them sorted as "map:<key name> key:value ...", which Decode
 * parses back. ExportedAvgMap pairs two ExportedMaps, one counting calls and one summing values
 * under the same key. ExportedVariableMap maps each key to a callback that writes its value and
 * can run query callbacks that add entries at print time. Its print may release the mutex while a
 * callback runs; in_flight_ and idle_ track those runs, and every erase or replace waits until
 * none is running before deleting a callback.
 */
#include "stats/io/internal/exported_map.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_split.h"
#include "strings/split.h"

namespace {

// Key name used when a constructor is given an empty one.
constexpr absl::string_view kDefaultKeyName = "class";

// The cast keeps bytes above 127 from reaching ascii_isspace as negative char values.
bool IsWhitespace(char c) { return absl::ascii_isspace(static_cast<unsigned char>(c)); }

// Lets absl::Format write straight into a ByteSink.
struct FormatSink {
  NUVIOx_strings::ByteSink* sink;

  // absl::Format calls this for each piece it produces, so formatted text goes straight into the
  // sink with no intermediate string.
  friend void AbslFormatFlush(FormatSink* out, absl::string_view piece) {
    out->sink->Append(piece.data(), piece.size());
  }
};

void Write(NUVIOx_strings::ByteSink* out, absl::string_view text) {
  out->Append(text.data(), text.size());
}

std::string KeyNameOrDefault(absl::string_view key_name) {
  return key_name.empty() ? std::string(kDefaultKeyName) : std::string(key_name);
}

// The key name of a key-vector map; fatal for element names with "." or whitespace, or none.
std::string KeyVectorName(absl::string_view map_class, absl::string_view name,
                          const std::vector<std::string>& key_vector) {
  // With "_" as the separator, a dot inside an element would become "_", but any dot or whitespace
  // makes JoinAndEscape return true, which is fatal here; e.g. {"host","port"} gives the key name
  // "host.port".
  std::string key_name;
  if (ExportedMap::JoinAndEscape(key_vector, "_", &key_name)) {
    LOG(FATAL) << "Found illegal characters ('.' or whitespace) in key vector "
               << "for " << map_class << " '" << name << "'.";
  }
  // Both an empty vector and a vector holding only empty strings join to "", so both fail here.
  CHECK(!key_name.empty()) << "Empty key vector provided to " << map_class << " '" << name
                           << "'.";
  return key_name;
}

// True when `key` splits at unescaped dots into one piece per pattern, each equal to its
// pattern or matched by a null one.
bool KeyMatches(const std::string& key, const std::vector<const char*>& patterns) {
  // E.g. key "us.web" matches {"us", nullptr} but not {"us"}, since the piece count must equal the
  // pattern count.
  std::vector<std::string> pieces;
  NUVIOx_strings::SplitStringWithEscaping(key, '.', &pieces);
  if (pieces.size() != patterns.size()) return false;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (patterns[i] != nullptr && pieces[i] != patterns[i]) return false;
  }
  return true;
}

// Locks an optional mutex.
class MaybeLock {
 public:
  // With a null mutex nothing is locked, so a map built without a mutex does no synchronization of
  // its own.
  explicit MaybeLock(absl::Mutex* mu) : mu_(mu) {
    if (mu_ != nullptr) mu_->Lock();
  }
  ~MaybeLock() {
    if (mu_ != nullptr) mu_->Unlock();
  }
  MaybeLock(const MaybeLock&) = delete;
  MaybeLock& operator=(const MaybeLock&) = delete;

 private:
  absl::Mutex* mu_;
};

}  // namespace

// ---- ExportedMap

ExportedMap::ExportedMap(absl::string_view name, absl::string_view key_name, absl::Mutex* mutex,
                         const char* docstring, int expected_key_count)
    : ExportedVariableList(name, mutex, docstring),
      key_name_(KeyNameOrDefault(key_name)),
      expected_key_count_(expected_key_count) {
  Initialize();
}

ExportedMap::ExportedMap(absl::string_view name, absl::string_view key_name)
    : ExportedMap(name, key_name, nullptr, nullptr, -1) {}

ExportedMap::ExportedMap(absl::string_view name, absl::string_view key_name, absl::Mutex* mutex)
    : ExportedMap(name, key_name, mutex, nullptr, -1) {}

ExportedMap::ExportedMap(absl::string_view name, absl::string_view key_name, absl::Mutex* mutex,
                         const char* docstring)
    : ExportedMap(name, key_name, mutex, docstring, -1) {}

ExportedMap::ExportedMap(absl::string_view name, absl::string_view key_name,
                         const char* docstring)
    : ExportedMap(name, key_name, nullptr, docstring, -1) {}

// The element count becomes the expected key count, so every vector key passed later must have
// exactly that many elements.
ExportedMap::ExportedMap(absl::string_view name, const std::vector<std::string>& key_vector,
                         absl::Mutex* mutex, const char* docstring)
    : ExportedMap(name, KeyVectorName("ExportedMap", name, key_vector), mutex, docstring,
                  static_cast<int>(key_vector.size())) {}

ExportedMap::ExportedMap(absl::string_view name, const std::vector<std::string>& key_vector,
                         const char* docstring)
    : ExportedMap(name, key_vector, nullptr, docstring) {}

ExportedMap::~ExportedMap() { Destroy(); }

// Elements are joined by '.', and a dot inside an element becomes "\.": {"us","web.1"} gives
// "us.web\.1".
std::string ExportedMap::Key(const std::vector<std::string>& key) const {
  return ConstructKey(key, expected_key_count_);
}

void ExportedMap::set(absl::string_view key, double value) {
  MaybeLock lock(mutex());
  values_[std::string(key)] = value;
}

void ExportedMap::set(const std::vector<std::string>& key, double value) { set(Key(key), value); }

// A missing key reads as 0 and is not inserted.
double ExportedMap::get(absl::string_view key) const {
  MaybeLock lock(mutex());
  const auto it = values_.find(std::string(key));
  return it == values_.end() ? 0 : it->second;
}

double ExportedMap::get(const std::vector<std::string>& key) const { return get(Key(key)); }

double ExportedMap::get(std::initializer_list<std::string> key) const {
  return get(std::vector<std::string>(key));
}

void ExportedMap::Increment(absl::string_view key, double delta) {
  MaybeLock lock(mutex());
  values_[std::string(key)] += delta;
}

void ExportedMap::Increment(const std::vector<std::string>& key, double delta) {
  Increment(Key(key), delta);
}

void ExportedMap::Increment(std::initializer_list<std::string> key, double delta) {
  Increment(std::vector<std::string>(key), delta);
}

// Takes no lock, so the caller must synchronize; a new key is inserted with value 0.
double& ExportedMap::operator[](absl::string_view key) { return values_[std::string(key)]; }

double& ExportedMap::operator[](const std::vector<std::string>& key) {
  return (*this)[absl::string_view(Key(key))];
}

// HasKey, Erase, Clear, EraseMatchingKeys and GetAsMap take no lock, unlike set, get, Increment,
// IsEmpty and Size.
bool ExportedMap::HasKey(absl::string_view key) const {
  return values_.find(std::string(key)) != values_.end();
}

bool ExportedMap::HasKey(const std::vector<std::string>& key) const { return HasKey(Key(key)); }

void ExportedMap::Erase(absl::string_view key) { values_.erase(std::string(key)); }

void ExportedMap::Erase(const std::vector<std::string>& key) { Erase(Key(key)); }

void ExportedMap::Clear() { values_.clear(); }

bool ExportedMap::IsEmpty() const {
  MaybeLock lock(mutex());
  return values_.empty();
}

size_t ExportedMap::Size() const {
  MaybeLock lock(mutex());
  return values_.size();
}

// Matches are collected first and erased afterwards, so erasing never disturbs the loop over
// values_.
void ExportedMap::EraseMatchingKeys(const std::vector<const char*>& patterns) {
  std::vector<std::string> matching;
  for (const auto& [key, value] : values_) {
    if (KeyMatches(key, patterns)) matching.push_back(key);
  }
  for (const std::string& key : matching) values_.erase(key);
}

// Any previous contents of `out` are dropped.
void ExportedMap::GetAsMap(std::map<std::string, double>* out) const {
  out->clear();
  out->insert(values_.begin(), values_.end());
}

// Out-of-range values are clamped, e.g. 0 becomes 1 and 150 becomes 99, and the map switches back
// from integer to %g formatting.
void ExportedMap::SetPrecision(int precision) {
  absl::MutexLock lock(&format_mu_);
  precision_ = std::clamp(precision, 1, 99);
  integer_format_ = false;
}

void ExportedMap::SetIntegerFormat() {
  absl::MutexLock lock(&format_mu_);
  integer_format_ = true;
}

// Values are copied under the value mutex and format settings under format_mu_, so the formatting
// itself holds neither lock.
void ExportedMap::PrintMe(NUVIOx_strings::ByteSink* out) {
  std::vector<std::pair<std::string, double>> entries;
  {
    MaybeLock lock(mutex());
    entries.assign(values_.begin(), values_.end());
  }
  bool integer_format;
  int precision;
  {
    absl::MutexLock lock(&format_mu_);
    integer_format = integer_format_;
    precision = precision_;
  }
  // Sorting by key gives a stable output order whatever order values_ iterates in.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  FormatSink sink{out};
  absl::Format(&sink, "map:%s ", Escape(key_name_));
  for (const auto& [key, value] : entries) {
    // E.g. key name "class", entries {b:3.7, a:1} in integer format print as "map:class a:1 b:4 ".
    if (integer_format) {
      absl::Format(&sink, "%s:%.0f ", Escape(key), value);
    } else {
      absl::Format(&sink, "%s:%.*g ", Escape(key), precision, value);
    }
  }
}

// Joins elements with '.', writes `separator` for each dot inside an element, and turns all
// whitespace in the result into '_'; returns true if any dot or whitespace was found, e.g.
// {"a.b","c d"} with "_" gives "a_b.c_d" and true.
bool ExportedMap::JoinAndEscape(absl::Span<const std::string> elements,
                                absl::string_view separator, std::string* out) {
  out->clear();
  bool had_dot = false;
  bool had_whitespace = false;
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out->push_back('.');
    for (char c : elements[i]) {
      if (c == '.') {
        had_dot = true;
        out->append(separator.data(), separator.size());
      } else {
        had_whitespace |= IsWhitespace(c);
        out->push_back(c);
      }
    }
  }
  // Whitespace in the separator only matters when a dot caused the separator to be written.
  const bool separator_has_whitespace =
      std::any_of(separator.begin(), separator.end(), IsWhitespace);
  if (had_whitespace || (had_dot && separator_has_whitespace)) {
    std::replace_if(out->begin(), out->end(), IsWhitespace, '_');
    // The exchange lets only the first caller, across all maps and threads, log the warning.
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true)) {
      LOG(WARNING) << "Whitespace found in ExportedMap key. Converting to '_'. New key value: "
                   << *out;
    }
  }
  return had_dot || had_whitespace;
}

std::string ExportedMap::ConstructKey(const std::vector<std::string>& elements,
                                      int expected_size) {
  std::string key;
  JoinAndEscape(elements, "\\.", &key);
  // The check runs after joining so its message can show the resulting key.
  CHECK(elements.size() == static_cast<size_t>(expected_size))
      << "Incorrect key size provided to ExportedMap.  Expected " << expected_size << " but got "
      << elements.size() << ". (Key = " << key << ")";
  return key;
}

// Only whitespace becomes '_'; dots and backslashes stay as they are.
std::string ExportedMap::Escape(const std::string& text) {
  std::string escaped = text;
  std::replace_if(escaped.begin(), escaped.end(), IsWhitespace, '_');
  return escaped;
}

std::string ExportedMap::Unescape(absl::string_view text) { return std::string(text); }

// Strips one pair of surrounding quotes, splits on spaces and newlines, and requires the first
// piece to start with "map:"; any malformed piece makes the whole result null.
std::unique_ptr<std::map<std::string, double>> ExportedMap::Decode(absl::string_view text,
                                                                   std::string* key_name) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  const std::vector<absl::string_view> pieces =
      absl::StrSplit(text, absl::ByAnyChar(" \n"), absl::SkipEmpty());
  if (pieces.empty()) return nullptr;
  const absl::string_view head = pieces[0];
  if (head.size() < 4 || head.substr(0, 4) != "map:") return nullptr;
  auto entries = std::make_unique<std::map<std::string, double>>();
  for (size_t i = 1; i < pieces.size(); ++i) {
    // Splitting at the last colon lets keys contain colons: "a:b:2" gives key "a:b" with value 2;
    // a repeated key keeps its last value.
    const size_t colon = pieces[i].rfind(':');
    if (colon == absl::string_view::npos) return nullptr;
    double value;
    if (!absl::SimpleAtod(pieces[i].substr(colon + 1), &value)) return nullptr;
    (*entries)[Unescape(pieces[i].substr(0, colon))] = value;
  }
  // The key name is written only on success, e.g. "class" from "map:class".
  if (key_name != nullptr) *key_name = std::string(head.substr(4));
  return entries;
}

// E.g. ("rpc", "method", "Get") gives "rpc{method=Get}", and base "rpc{a=1}" gives
// "rpc{a=1,method=Get}".
std::string ExportedMap::MapVariableName(absl::string_view base_name, absl::string_view key_name,
                                         absl::string_view key_value) {
  CHECK(!base_name.empty()) << "Cannot add " << key_name << "=" << key_value
                            << "to an empty base_name.";
  if (base_name.back() == '}') {
    return absl::StrCat(base_name.substr(0, base_name.size() - 1), ",", key_name, "=", key_value,
                        "}");
  }
  return absl::StrCat(base_name, "{", key_name, "=", key_value, "}");
}

// ---- ExportedAvgMap

ExportedAvgMap::ExportedAvgMap(absl::string_view name, absl::string_view key_name,
                               const char* docstring)
    : count_map_(absl::StrCat(name, "-total-count"), key_name, docstring),
      sum_map_(absl::StrCat(name, "-overall-sum"), key_name, docstring) {
  Initialize();
}

ExportedAvgMap::ExportedAvgMap(absl::string_view name, absl::string_view key_name,
                               absl::Mutex* mutex, const char* docstring)
    : count_map_(absl::StrCat(name, "-total-count"), key_name, mutex, docstring),
      sum_map_(absl::StrCat(name, "-overall-sum"), key_name, mutex, docstring) {
  Initialize();
}

ExportedAvgMap::ExportedAvgMap(absl::string_view name, const std::vector<std::string>& key_vector,
                               const char* docstring)
    : count_map_(absl::StrCat(name, "-total-count"), key_vector, docstring),
      sum_map_(absl::StrCat(name, "-overall-sum"), key_vector, docstring) {
  Initialize();
}

ExportedAvgMap::ExportedAvgMap(absl::string_view name, const std::vector<std::string>& key_vector,
                               absl::Mutex* mutex, const char* docstring)
    : count_map_(absl::StrCat(name, "-total-count"), key_vector, mutex, docstring),
      sum_map_(absl::StrCat(name, "-overall-sum"), key_vector, mutex, docstring) {
  Initialize();
}

// Counts are whole numbers, so the count map prints them with %.0f.
void ExportedAvgMap::Initialize() { count_map_.SetIntegerFormat(); }

// The count and sum updates are two separate calls, each taking the lock on its own, so a reader
// can see the count updated before the sum.
void ExportedAvgMap::Increment(absl::string_view key, double x) {
  count_map_.Increment(key, 1.0);
  sum_map_.Increment(key, x);
}

void ExportedAvgMap::Increment(const std::vector<std::string>& key, double x) {
  count_map_.Increment(key, 1.0);
  sum_map_.Increment(key, x);
}

void ExportedAvgMap::SetSumIntegerFormat() { sum_map_.SetIntegerFormat(); }

void ExportedAvgMap::GetTotalCountMap(std::map<std::string, double>* out) const {
  count_map_.GetAsMap(out);
}

void ExportedAvgMap::GetOverallSumMap(std::map<std::string, double>* out) const {
  sum_map_.GetAsMap(out);
}

void ExportedAvgMap::Clear() {
  count_map_.Clear();
  sum_map_.Clear();
}

// ---- ExportedVariableMap

void ExportedVariableMap::ValueHandler<int>::WriteSimpleValueToIOBuffer(
    const int& value, NUVIOx_strings::ByteSink* out) {
  Write(out, absl::StrCat(value));
}

void ExportedVariableMap::ValueHandler<std::string>::WriteSimpleValueToIOBuffer(
    const std::string& value, NUVIOx_strings::ByteSink* out) {
  // A string is cut at its first NUL before quoting; with none, find returns npos and the whole
  // string is kept.
  ExportedVariableList::PrintQuotedString(absl::string_view(value).substr(0, value.find('\0')),
                                          out);
}

// Each variable map creates its own mutex; mu_ caches it and the destructor deletes it, so mu_ is
// never null here.
ExportedVariableMap::ExportedVariableMap(absl::string_view name, absl::string_view key_name,
                                         const char* docstring, int expected_key_count)
    : ExportedVariableList(name, new absl::Mutex, docstring),
      mu_(mutex()),
      values_(std::make_unique<Entries>()),
      key_name_(KeyNameOrDefault(key_name)),
      expected_key_count_(expected_key_count) {
  Initialize();
}

ExportedVariableMap::ExportedVariableMap(absl::string_view name, absl::string_view key_name)
    : ExportedVariableMap(name, key_name, nullptr, -1) {}

ExportedVariableMap::ExportedVariableMap(absl::string_view name, absl::string_view key_name,
                                         const char* docstring)
    : ExportedVariableMap(name, key_name, docstring, -1) {}

ExportedVariableMap::ExportedVariableMap(absl::string_view name,
                                         const std::vector<std::string>& key_vector,
                                         const char* docstring)
    : ExportedVariableMap(name, KeyVectorName("ExportedVariableMap", name, key_vector),
                          docstring, static_cast<int>(key_vector.size())) {}

// Callbacks are deleted under the lock, and the mutex is deleted only after the MutexLock scope
// ends, since it must be unlocked first.
ExportedVariableMap::~ExportedVariableMap() {
  Destroy();
  // No print can reach the map any more: nothing runs, nothing needs the lock.
  {
    absl::MutexLock lock(mu_);
    for (auto& [key, node] : *values_) delete node.callback;
    values_->clear();
    if (query_callbacks_ != nullptr) {
      for (QueryCallback* callback : *query_callbacks_) delete callback;
    }
  }
  delete mu_;
}

// The caller must hold mu_; Wait releases it while blocked and reacquires it before returning.
void ExportedVariableMap::WaitUntilIdle() {
  while (in_flight_ > 0) idle_.Wait(mu_);
}

template <typename Run>
void ExportedVariableMap::RunUnlocked(Run run) {
  ++in_flight_;
  mu_->Unlock();
  run();
  mu_->Lock();
  if (--in_flight_ == 0) idle_.SignalAll();
}

// Called after the mutex is released, so a callback's destructor runs without mu_ held.
void ExportedVariableMap::DeleteCallbacks(const std::vector<ValueCallback*>& erased) {
  for (ValueCallback* callback : erased) delete callback;
}

// The map takes ownership of `callback`, which print runs with the mutex released.
void ExportedVariableMap::IOBufferCallback(absl::string_view key, ValueCallback* callback) {
  ValueNode node;
  node.run_unlocked = true;
  node.callback = callback;
  InternalSet(key, node);
}

// A new key is simply inserted; for an existing key the new node is stored first, then the old
// callback is deleted outside the lock.
void ExportedVariableMap::InternalSet(absl::string_view key, const ValueNode& node) {
  ValueCallback* replaced = nullptr;
  {
    absl::MutexLock lock(mu_);
    auto [it, inserted] = values_->emplace(std::string(key), node);
    if (inserted) return;
    const ValueNode old = it->second;
    it->second = node;
    replaced = old.callback;
    // The old callback may be running with the mutex released.
    if (old.run_unlocked) WaitUntilIdle();
  }
  delete replaced;
}

bool ExportedVariableMap::HasKey(absl::string_view key) {
  absl::MutexLock lock(mu_);
  return values_->count(std::string(key)) > 0;
}

bool ExportedVariableMap::HasKey(const std::vector<std::string>& key) {
  return HasKey(ExportedMap::ConstructKey(key, expected_key_count_));
}

size_t ExportedVariableMap::Size() {
  absl::MutexLock lock(mu_);
  return values_->size();
}

// `keys` is cleared before locking, so its old contents are lost even though the lock is taken
// afterwards.
void ExportedVariableMap::GetKeys(std::set<std::string>* keys) {
  keys->clear();
  absl::MutexLock lock(mu_);
  for (const auto& [key, node] : *values_) keys->insert(key);
}

// Waiting for idle before the lookup ensures no unlocked callback is running when its entry is
// removed; a missing key is a no-op.
void ExportedVariableMap::Erase(absl::string_view key) {
  std::vector<ValueCallback*> erased;
  {
    absl::MutexLock lock(mu_);
    WaitUntilIdle();
    const auto it = values_->find(std::string(key));
    if (it == values_->end()) return;
    erased.push_back(it->second.callback);
    values_->erase(it);
  }
  DeleteCallbacks(erased);
}

void ExportedVariableMap::Erase(const std::vector<std::string>& key) {
  Erase(ExportedMap::ConstructKey(key, expected_key_count_));
}

void ExportedVariableMap::EraseMatchingKeys(const std::vector<const char*>& patterns) {
  std::vector<ValueCallback*> erased;
  {
    absl::MutexLock lock(mu_);
    WaitUntilIdle();
    std::vector<std::string> matching;
    for (const auto& [key, node] : *values_) {
      if (KeyMatches(key, patterns)) matching.push_back(key);
    }
    for (const std::string& key : matching) {
      const auto j = values_->find(key);
      // Cannot fail: mu_ is held from collecting the keys to erasing them.
      CHECK(j != values_->end());
      erased.push_back(j->second.callback);
      values_->erase(j);
    }
  }
  DeleteCallbacks(erased);
}

void ExportedVariableMap::Clear() {
  std::vector<ValueCallback*> erased;
  {
    absl::MutexLock lock(mu_);
    WaitUntilIdle();
    for (const auto& [key, node] : *values_) erased.push_back(node.callback);
    values_->clear();
  }
  DeleteCallbacks(erased);
}

// The vector is created on first use, a pointer already present is ignored, and the map owns the
// callbacks it holds.
void ExportedVariableMap::RegisterQueryCallback(QueryCallback* callback) {
  absl::MutexLock lock(mu_);
  if (query_callbacks_ == nullptr) {
    query_callbacks_ = std::make_unique<std::vector<QueryCallback*>>();
  }
  if (std::find(query_callbacks_->begin(), query_callbacks_->end(), callback) ==
      query_callbacks_->end()) {
    query_callbacks_->push_back(callback);
  }
}

// A callback that is not registered is left alone and not deleted.
void ExportedVariableMap::RemoveQueryCallback(QueryCallback* callback) {
  {
    absl::MutexLock lock(mu_);
    if (query_callbacks_ == nullptr) return;
    WaitUntilIdle();
    const auto it = std::find(query_callbacks_->begin(), query_callbacks_->end(), callback);
    if (it == query_callbacks_->end()) return;
    query_callbacks_->erase(it);
  }
  delete callback;
}

// mu_ is held throughout except while query callbacks and run_unlocked value callbacks run.
void ExportedVariableMap::PrintMe(NUVIOx_strings::ByteSink* out) {
  absl::MutexLock lock(mu_);
  FormatSink sink{out};
  absl::Format(&sink, "map:%s ", ExportedMap::Escape(key_name_));
  if (query_callbacks_ != nullptr && !query_callbacks_->empty()) {
    // Query callbacks run from a copy of the list, so changes to it during the run cannot disturb
    // the loop.
    const std::vector<QueryCallback*> callbacks = *query_callbacks_;
    RunUnlocked([&] {
      for (QueryCallback* callback : callbacks) {
        ExportedVariableMapExportInterface query(this, out);
        callback->Run(&query);
      }
    });
  }
  // values_ must be ordered by key for the upper_bound resume below to work.
  auto it = values_->begin();
  while (it != values_->end()) {
    absl::Format(&sink, "%s:", ExportedMap::Escape(it->first));
    if (it->second.run_unlocked) {
      ValueCallback* callback = it->second.callback;
      const std::string key = it->first;
      RunUnlocked([&] { callback->Run(out); });
      // Entries may have come and gone meanwhile: go on after this key.
      it = values_->upper_bound(key);
    } else {
      // Runs with mu_ held, so this callback must not call back into this map.
      it->second.callback->Run(out);
      ++it;
    }
    // Each entry ends in a space, matching ExportedMap's output.
    Write(out, " ");
  }
}
