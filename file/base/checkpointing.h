// Checkpoint files: a long-running job records its progress as a sequence of records, each a set
// of named text values with an optional side file of bulk binary data, and after a restart finds
// its last complete record and resumes from it.
//
// File format (append-only text, no file header). One record is a header line
//   "*** CHECKPOINT <body length> <fingerprint, 16 lowercase hex digits> ***\n"
// followed by exactly that many body bytes: one "key value\n" line per entry, in the order the
// entries were added. The fingerprint is FingerprintInterleavedImplementation of the body; a
// reader skips the comparison when the header's fingerprint is 0. Keys are made of letters,
// digits and "%+,-./:=[]_~"; values of the printable characters 0x21 to 0x7E (binary values are
// stored base64-encoded). Inside nested blocks a key carries the block names, each followed by
// "-". Every record starts with "internal.hostname", "internal.timestamp" and
// "internal.timestamp_secs"; a record with bulk data ends with the entries' places
// ("internal.bulk_data_file<key>" = "<offset>+<length>"), the bulk file's size
// ("internal.bulk_data_file.size") and its path ("internal.bulk_data_file").
//
//   CheckpointWriter writer("/data/job.ckpt");
//   writer.StartRecord();
//   writer.AddInt64("rows", rows);
//   writer.AddFilepos(output_path, output_position);
//   CHECK(writer.EndRecord());
//   ...
//   std::unique_ptr<CheckpointRecord> last(CheckpointRecord::Read("/data/job.ckpt"));
//   if (last != nullptr) rows = last->GetInt64("rows");
//
// Errors: misuse (entries outside a record, illegal characters, duplicate keys, unbalanced
// blocks, missing keys or values of the wrong type when reading) is fatal. A checkpoint file
// that cannot be written makes `TryEndRecord` return false. Damaged data never stops a reader:
// torn, corrupted, malformed or unparsable records and records whose bulk data file is missing
// or of the wrong size are logged and skipped.
//
// Thread-safety: a writer or record is used by one thread at a time.
#ifndef FILE_BASE_CHECKPOINTING_H_
#define FILE_BASE_CHECKPOINTING_H_

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/flags/declare.h"
#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "file/base/options.h"
#include "util/functional/callback.h"

class File;
class InputBuffer;

// The size of the first file suffix that CheckpointRecord::ReadN scans; > 0.
ABSL_DECLARE_FLAG(int64_t, checkpointing_hack_initial_suffix_bytes);

// Appends records to a checkpoint file. The file is opened and closed once per record.
class CheckpointWriter {
 public:
  // Makes sure `filename` exists and can be appended to (fatal otherwise).
  explicit CheckpointWriter(absl::string_view filename);
  CheckpointWriter(const CheckpointWriter&) = delete;
  CheckpointWriter& operator=(const CheckpointWriter&) = delete;
  // Drops an unfinished record and closes an open bulk data file.
  ~CheckpointWriter();

  void StartRecord();

  void AddEntry(absl::string_view key, absl::string_view value);
  void AddEntry(absl::string_view key, const absl::Cord& value);
  void AddInt(absl::string_view key, int value);
  void AddInt64(absl::string_view key, int64_t value);
  void AddUint64(absl::string_view key, uint64_t value);
  // A decimal form that reads back to the same double.
  void AddDouble(absl::string_view key, double value);
  // Standard base64 with padding.
  void AddBinaryEntry(absl::string_view key, const absl::Cord& value);
  void AddBinaryEntry(absl::string_view key, absl::string_view value);
  // Records how far `filename` has been written (its path is the key); nothing for "/dev/null".
  // CheckpointRecord::GetTruncatedFile cuts the file back to it.
  void AddFilepos(absl::string_view filename, int64_t position);

  // Open and close a key scope; blocks close innermost first.
  void StartNestedBlock(absl::string_view name);
  void EndNestedBlock(absl::string_view name);

  // The record's bulk data file, for the caller to append one entry's bytes to (and not close).
  File* StartAddingBulkDataEntry(absl::string_view key);
  // Records where the entry lies; false (nothing recorded) when the file's position is unknown.
  bool FinishAddingBulkDataEntry(absl::string_view key);

  // Appends the record to the file. True when it was written, flushed and closed, and its bulk
  // data file's size was found (a record without that size cannot be read back).
  bool TryEndRecord();
  // TryEndRecord, fatal on false.
  bool EndRecord();

 private:
  using Record = std::vector<std::pair<std::string, absl::Cord>>;

  // Writes `header` and `body` to the end of the checkpoint file.
  bool AppendToFile(absl::string_view header, const absl::Cord& body);

  const std::string filename_;
  std::string hostname_;
  Record* record_ = nullptr;
  std::set<std::string>* keys_ = nullptr;
  std::string scope_prefix_;
  std::string bulkdata_key_;
  std::string bulkdata_filename_;
  File* bulkdata_file_ = nullptr;
  int64_t bulk_start_ = 0;
};

// One record read back from a checkpoint file, and the readers that find them.
class CheckpointRecord {
 public:
  // Returns false to drop a record. Owned by the caller; run any number of times.
  using Filter = ResultCallback1<bool, const CheckpointRecord*>;
  using Pairs = std::vector<std::pair<std::string, std::string>>;

  // ----- Reading. Records returned are owned by the caller. -----

  // Every valid record from `start_pos` (which may fall inside a line) to the end. With
  // `records` (cleared first, without deleting what it held) every one is appended and the last
  // returned; without, the last one is returned. Null when there is none or the file cannot be
  // opened.
  static CheckpointRecord* Read(absl::string_view filename, int64_t start_pos,
                                std::vector<CheckpointRecord*>* records, Filter* filter);
  static CheckpointRecord* ReadAll(absl::string_view filename,
                                   std::vector<CheckpointRecord*>* records);
  // ReadAll, then the last record read, or null.
  static CheckpointRecord* Read(absl::string_view filename,
                                std::vector<CheckpointRecord*>* records);
  // The last `max_records` valid records (> 0 when `records` is given), oldest first, reading
  // only as much of the file's tail as that needs. Returns the last record.
  static CheckpointRecord* ReadN(absl::string_view filename,
                                 std::vector<CheckpointRecord*>* records, size_t max_records,
                                 Filter* filter);
  // The last valid record, or null.
  static CheckpointRecord* Read(absl::string_view filename);
  // The scanner behind the readers: up to `max_records` valid records from `input`, positioned at
  // a line start.
  static CheckpointRecord* ReadNextN(InputBuffer* input, int max_records,
                                     std::vector<CheckpointRecord*>* records, Filter* filter);
  // Splits a body into (key, value) pairs; false, with `pairs` unspecified, when any line is not
  // a legal entry.
  static bool parse_record(absl::string_view body, Pairs* pairs);

  CheckpointRecord(Pairs pairs, std::string bulkdata_filename);
  CheckpointRecord(const CheckpointRecord&) = delete;
  CheckpointRecord& operator=(const CheckpointRecord&) = delete;
  // Closes the bulk data file when it was opened.
  ~CheckpointRecord();

  // ----- Access. Keys are looked up inside the current nested block. -----

  bool Contains(absl::string_view key) const;
  // The value; fatal when the key is missing (as for every getter below except *IfExists).
  void GetEntry(absl::string_view key, std::string* value) const;
  // Copies the value and a NUL into `buffer` (the value must be shorter than `n`); its length.
  int GetEntry(absl::string_view key, char* buffer, int n) const;
  // The value as a decimal number; fatal when it is not one.
  int GetInt(absl::string_view key) const;
  int64_t GetInt64(absl::string_view key) const;
  uint64_t GetUint64(absl::string_view key) const;
  double GetDouble(absl::string_view key) const;
  // False (logged at ERROR) when the key is missing or its value is not an int64.
  bool GetInt64IfExists(absl::string_view key, int64_t* value) const;
  // The value base64-decoded; false when it is not base64.
  bool GetBinaryEntry(absl::string_view key, std::string* value) const;
  // "internal.timestamp_secs", or 0 when there is none (as inside a nested block).
  int GetRecordTime() const;
  // By position, 0 <= index < the number of entries (fatal otherwise).
  void GetEntryPair(int index, std::string* key, std::string* value) const;
  std::string GetEntryValue(int index) const;
  int length() const { return length_; }

  void EnterNestedBlock(absl::string_view name);
  void ExitNestedBlock(absl::string_view name);

  // The bulk data file's path (fatal when the record has none).
  void GetBulkDataFileName(std::string* name) const;
  int GetBulkDataFileName(char* buffer, int n) const;
  // A read-only view of one bulk data entry, owned by the caller, who closes it; the record
  // keeps the bulk data file open until it is destroyed.
  File* GetBulkDataFile(absl::string_view key);
  void GetBulkDataEntry(absl::string_view key, std::string* value);

  // `filename` cut back to the position this record holds for it, open ("r+") and positioned
  // there, for the job to go on writing; "/dev/null" opened for writing. Null (logged at ERROR)
  // when there is no position, the file is shorter than it, or a file call fails.
  File* GetTruncatedFile(absl::string_view filename,
                         const file::Options& options = file::Defaults());

 private:
  // The index of scope + key, or -1.
  int Find(absl::string_view key) const;
  // The index of scope + key; fatal when missing.
  int FindOrDie(absl::string_view key) const;

  int length_;
  Pairs list_;
  absl::flat_hash_map<std::string, int> index_;
  std::string scope_;
  std::string bulkdata_filename_;
  File* bulkdata_file_ = nullptr;
};

#endif  // FILE_BASE_CHECKPOINTING_H_
