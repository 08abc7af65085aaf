// Exported map variables: many values published under one variable name, each under a key. The
// keys are the members of one dimension, "class" unless named otherwise, so a map "requests"
// with keys get and put stands for requests{class=get} and requests{class=put}.
//
//   ExportedMap requests("requests", "method", &mu, EV_DOC("Requests by method."));
//   requests.Increment("get", 1);   // prints "map:method get:1 "
//
// A map may key its entries by several elements (a key vector, such as {method, code}); the
// composite key joins the element values with "." and writes a "." inside an element as "\.".
// Every map prints in the one text form "map:<key name> <key>:<value> ..." (each item followed
// by a blank, keys sorted, whitespace in names and keys written as "_"), which `Decode` reads
// back.
//
// `ExportedMap` holds doubles; `ExportedAvgMap` publishes averages as a pair of maps (sample
// counts and sums); `ExportedVariableMap` produces each key's value text from a callback.
//
// Programming errors stop the process: a key vector of the wrong length, illegal characters or
// an empty key vector at construction, an empty base name in MapVariableName. Text read by
// `Decode` is outside data: malformed text gives null.
#ifndef STATS_IO_INTERNAL_EXPORTED_MAP_H_
#define STATS_IO_INTERNAL_EXPORTED_MAP_H_

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "absl/types/span.h"
#include "stats/io/internal/exported_variable_list.h"
#include "strings/bytestream.h"
#include "util/functional/callback.h"
#include "util/functional/to_callback.h"

// A map of doubles. With a map mutex, set, get, Increment, IsEmpty, Size and printing lock it;
// operator[], HasKey, Erase, Clear, GetAsMap and EraseMatchingKeys do not, so callers sharing the
// map between threads hold the mutex around them (and while they use operator[]'s reference).
// Without a mutex nothing is locked. References from operator[] stay valid while other keys are
// added.
class ExportedMap : public ExportedVariableList {
 public:
  // `key_name` names the key dimension ("class" when empty); `mutex` (may be null) guards the
  // entries; `docstring` is null or in the EV_DOC form. Both must outlive the map.
  ExportedMap(absl::string_view name, absl::string_view key_name);
  ExportedMap(absl::string_view name, absl::string_view key_name, absl::Mutex* mutex);
  ExportedMap(absl::string_view name, absl::string_view key_name, absl::Mutex* mutex,
              const char* docstring);
  ExportedMap(absl::string_view name, absl::string_view key_name, const char* docstring);
  // Keys are vectors of `key_vector.size()` elements; the key name joins the element names with
  // ".". Element names holding "." or whitespace, and an empty vector, are fatal.
  ExportedMap(absl::string_view name, const std::vector<std::string>& key_vector,
              absl::Mutex* mutex, const char* docstring);
  ExportedMap(absl::string_view name, const std::vector<std::string>& key_vector,
              const char* docstring);
  ~ExportedMap() override;

  void set(absl::string_view key, double value);
  void set(const std::vector<std::string>& key, double value);
  // The stored value; 0 for an absent key (which is not added).
  double get(absl::string_view key) const;
  double get(const std::vector<std::string>& key) const;
  double get(std::initializer_list<std::string> key) const;
  // Adds `delta`, an absent key counting as 0.
  void Increment(absl::string_view key, double delta);
  void Increment(const std::vector<std::string>& key, double delta);
  void Increment(std::initializer_list<std::string> key, double delta);
  double& operator[](absl::string_view key);
  double& operator[](const std::vector<std::string>& key);
  bool HasKey(absl::string_view key) const;
  bool HasKey(const std::vector<std::string>& key) const;
  void Erase(absl::string_view key);
  void Erase(const std::vector<std::string>& key);
  void Clear();
  bool IsEmpty() const;
  size_t Size() const;
  // Erases the entries whose key has one element per pattern, each equal to its pattern or
  // matched by a null pattern.
  void EraseMatchingKeys(const std::vector<const char*>& patterns);
  // Replaces `*out` with a copy of the entries.
  void GetAsMap(std::map<std::string, double>* out) const;

  // Significant digits, clamped to 1..99 (17 at first); switches the integer format off.
  void SetPrecision(int precision);
  // Prints values rounded to integers.
  void SetIntegerFormat();

  void PrintMe(NUVIOx_strings::ByteSink* out) override;

  // Joins `elements` with "." writing each "." inside an element as `separator`; whitespace
  // becomes "_" (with a warning, once per process). True when an element held "." or whitespace.
  static bool JoinAndEscape(absl::Span<const std::string> elements, absl::string_view separator,
                            std::string* out);
  // The composite key of `elements`; fatal when there are not `expected_size` of them.
  static std::string ConstructKey(const std::vector<std::string>& elements, int expected_size);
  // `text` with every whitespace byte replaced by "_".
  static std::string Escape(const std::string& text);
  static std::string Unescape(absl::string_view text);
  // Reads the text form back (optionally enclosed in double quotes): the entries, with the key
  // name in `*key_name` when that is not null. Null when the text is malformed.
  static std::unique_ptr<std::map<std::string, double>> Decode(absl::string_view text,
                                                               std::string* key_name);
  // The labelled name of one entry: requests, class, get give requests{class=get}; a base that
  // already has labels gets one more. An empty base is fatal.
  static std::string MapVariableName(absl::string_view base_name, absl::string_view key_name,
                                     absl::string_view key_value);

 private:
  ExportedMap(absl::string_view name, absl::string_view key_name, absl::Mutex* mutex,
              const char* docstring, int expected_key_count);
  std::string Key(const std::vector<std::string>& key) const;

  std::unordered_map<std::string, double> values_;  // nodes stay put
  std::string key_name_;
  mutable absl::Mutex format_mu_;
  bool integer_format_ ABSL_GUARDED_BY(format_mu_) = false;
  int precision_ ABSL_GUARDED_BY(format_mu_) = 17;
  const int expected_key_count_;
};

// Averages per key, published as two maps: "<name>-total-count" (samples, integer format) and
// "<name>-overall-sum". A reader divides the sum by the count. Locking as for ExportedMap.
class ExportedAvgMap {
 public:
  ExportedAvgMap(absl::string_view name, absl::string_view key_name, const char* docstring);
  ExportedAvgMap(absl::string_view name, absl::string_view key_name, absl::Mutex* mutex,
                 const char* docstring);
  ExportedAvgMap(absl::string_view name, const std::vector<std::string>& key_vector,
                 const char* docstring);
  ExportedAvgMap(absl::string_view name, const std::vector<std::string>& key_vector,
                 absl::Mutex* mutex, const char* docstring);

  // Counts one sample `x` under `key`.
  void Increment(absl::string_view key, double x);
  void Increment(const std::vector<std::string>& key, double x);
  void SetSumIntegerFormat();
  void GetTotalCountMap(std::map<std::string, double>* out) const;
  void GetOverallSumMap(std::map<std::string, double>* out) const;
  void Clear();

 private:
  void Initialize();

  ExportedMap count_map_;
  ExportedMap sum_map_;
};

class ExportedVariableMap;

// What a query callback of an ExportedVariableMap receives: the map and the output of the print
// that runs it.
class ExportedVariableMapExportInterface {
 public:
  ExportedVariableMapExportInterface(ExportedVariableMap* map, NUVIOx_strings::ByteSink* out)
      : map_(map), out_(out) {}

  ExportedVariableMap* map() const { return map_; }
  NUVIOx_strings::ByteSink* out() const { return out_; }

 private:
  ExportedVariableMap* map_;
  NUVIOx_strings::ByteSink* out_;
};

// A map whose values are written by callbacks, one per key, when the map is printed; entries
// print in ascending key order. Query callbacks run before the entries of every print.
//
// Thread-safety: every operation locks the map's own mutex. Callbacks installed with
// IOBufferCallback, and query callbacks, run with the mutex released; Clear, Erase,
// EraseMatchingKeys, RemoveQueryCallback and replacing such an entry wait until none of them is
// running, so those must not be called from one. Such a callback may call RegisterQueryCallback,
// HasKey, Size, GetKeys and set new keys or replace entries set with SetValue. Callbacks
// installed by SetValue run under the mutex and never call into the map.
class ExportedVariableMap : public ExportedVariableList {
 public:
  // Writes the value text of one key.
  using ValueCallback = Callback1<NUVIOx_strings::ByteSink*>;
  using QueryCallback = Callback1<ExportedVariableMapExportInterface*>;

  struct ValueNode {
    // The callback runs with the map's mutex released.
    bool run_unlocked = false;
    ValueCallback* callback = nullptr;  // owned by the map
  };

  // Writes the value text of a SetValue entry: int in decimal, string as PrintQuotedString of
  // its bytes up to the first NUL.
  template <typename T>
  struct ValueHandler;

  ExportedVariableMap(absl::string_view name, absl::string_view key_name);
  ExportedVariableMap(absl::string_view name, absl::string_view key_name,
                      const char* docstring);
  ExportedVariableMap(absl::string_view name, const std::vector<std::string>& key_vector,
                      const char* docstring);
  ~ExportedVariableMap() override;

  // Publishes a copy of `value` under `key` (T: int or std::string).
  template <typename T>
  void SetValue(absl::string_view key, const T& value);
  // Publishes what `callback` (repeatable, now owned by the map) writes, run unlocked.
  void IOBufferCallback(absl::string_view key, ValueCallback* callback);
  // Installs `node` under `key`, deleting the callback it replaces.
  void InternalSet(absl::string_view key, const ValueNode& node);

  bool HasKey(absl::string_view key);
  bool HasKey(const std::vector<std::string>& key);
  size_t Size();
  void GetKeys(std::set<std::string>* keys);
  void Erase(absl::string_view key);
  void Erase(const std::vector<std::string>& key);
  void EraseMatchingKeys(const std::vector<const char*>& patterns);
  void Clear();

  // Takes ownership; a callback already registered is not added twice.
  void RegisterQueryCallback(QueryCallback* callback);
  // Removes and deletes `callback` when registered.
  void RemoveQueryCallback(QueryCallback* callback);

  void PrintMe(NUVIOx_strings::ByteSink* out) override;

 private:
  using Entries = std::map<std::string, ValueNode>;

  ExportedVariableMap(absl::string_view name, absl::string_view key_name, const char* docstring,
                      int expected_key_count);
  void WaitUntilIdle() ABSL_EXCLUSIVE_LOCKS_REQUIRED(*mu_);
  // Runs `run` with the mutex released, counted as in flight.
  template <typename Run>
  void RunUnlocked(Run run) ABSL_EXCLUSIVE_LOCKS_REQUIRED(*mu_);
  // Deletes the callbacks of `erased` (entries already taken out of the map).
  static void DeleteCallbacks(const std::vector<ValueCallback*>& erased);

  absl::Mutex* const mu_;  // owned; also the base's mutex until Destroy
  std::unique_ptr<Entries> values_ ABSL_GUARDED_BY(*mu_);
  std::string key_name_;
  std::unique_ptr<std::vector<QueryCallback*>> query_callbacks_ ABSL_GUARDED_BY(*mu_);
  int32_t in_flight_ ABSL_GUARDED_BY(*mu_) = 0;
  absl::CondVar idle_;
  const int expected_key_count_;
};

template <>
struct ExportedVariableMap::ValueHandler<int> {
  static void WriteSimpleValueToIOBuffer(const int& value, NUVIOx_strings::ByteSink* out);
};

template <>
struct ExportedVariableMap::ValueHandler<std::string> {
  static void WriteSimpleValueToIOBuffer(const std::string& value, NUVIOx_strings::ByteSink* out);
};

template <typename T>
void ExportedVariableMap::SetValue(absl::string_view key, const T& value) {
  ValueNode node;
  node.callback = ToPermanentCallback(&ValueHandler<T>::WriteSimpleValueToIOBuffer, value);
  InternalSet(key, node);
}

#endif  // STATS_IO_INTERNAL_EXPORTED_MAP_H_
