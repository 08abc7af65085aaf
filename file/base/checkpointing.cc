/*
 * Writes and reads checkpoint records appended to a text file, each a header line "*** CHECKPOINT
 * <body length> <hex fingerprint> ***" followed by a body of "key value" lines. A CheckpointWriter
 * gathers pairs between StartRecord and EndRecord or TryEndRecord. Pairs may sit inside nested
 * blocks that prefix their keys, and large values may be streamed to a separate bulk data file
 * whose name and size become pairs of the record. Reading scans lines for headers and checks
 * length, fingerprint, syntax and the bulk file. It yields CheckpointRecord objects that look
 * values up by key, and ReadN widens a suffix scan from the file's end.
 */
#include "file/base/checkpointing.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/internal/cycleclock.h"
#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/escaping.h"
#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "file/base/file.h"
#include "file/base/filesystem.h"
#include "file/base/helpers.h"
#include "file/base/inputbuffer.h"
#include "file/base/open.h"
#include "file/base/outputbuffer.h"
#include "file/base/path.h"
#include "file/base/subrangefile.h"
#include "platform/fingerprint_interleaved.h"
#include "re2/re2.h"
#include "util/task/status.h"

ABSL_RETIRED_FLAG(bool, sync_all_for_checkpoints, false, "Retired.");
ABSL_RETIRED_FLAG(bool, keep_checksum_for_checkpoints, false, "Retired.");
// ReadN starts reading this many bytes before the end of the file and doubles the amount on each
// retry.
ABSL_FLAG(int64_t, checkpointing_hack_initial_suffix_bytes, 2048576,
          "Size of the file suffix first scanned for the last checkpoint records");

namespace {

// A line that starts with this text but fails ParseHeader is logged as malformed; other non-header
// lines are skipped silently.
constexpr absl::string_view kHeaderStart = "*** CHECKPOINT ";
// Used as the key holding the record's bulk data file name. With an entry key appended, it is also
// the key of that entry's "offset+length" range.
constexpr absl::string_view kBulkDataKey = "internal.bulk_data_file";
constexpr absl::string_view kBulkDataSizeKey = "internal.bulk_data_file.size";
constexpr absl::string_view kRecordTimeKey = "internal.timestamp_secs";
// Header lines are read into a buffer of this size.
constexpr int kLineBufferSize = 500;
// Bodies are read in pieces of at most this size, so a length that runs past the end of the file
// allocates no more than the file holds.
constexpr int64_t kBodyChunk = 1 << 20;
// Base64 is applied to pieces of this many bytes (a multiple of 3, so pieces join seamlessly).
constexpr size_t kBase64Piece = 3072;

bool legal_key_char(char c) {
  // The nul check is needed because strchr also matches the string's terminating nul.
  return absl::ascii_isalnum(static_cast<unsigned char>(c)) ||
         (c != '\0' && std::strchr("%+,-./:=[]_~", c) != nullptr);
}

// Printable ASCII without space, so a value can never contain the space that ends a key or the
// newline that ends a pair.
bool legal_value_char(char c) { return c >= 0x21 && c <= 0x7E; }

std::string FetchHostname() {
  char name[200] = {};
  // The buffer is zeroed and one byte is held back, so the name stays nul-terminated even if
  // gethostname fills the rest.
  if (gethostname(name, sizeof(name) - 1) != 0) return "";
  return name;
}

// Appends to `*scope` the block `name` (checked like a key).
void EnterScope(absl::string_view level, std::string* scope) {
  for (size_t i = 0; i < level.size(); ++i) {
    CHECK(legal_key_char(level[i]))
        << " Scope name contains invalid char" << level[i] << " in name " << level;
  }
  // Example: entering "a" and then "b" makes the scope "a-b-", so a key "k" is stored or looked up
  // as "a-b-k".
  absl::StrAppend(scope, level, "-");
}

// Removes the innermost block `name` from `*scope`.
void ExitScope(absl::string_view name, std::string* scope) {
  const std::string id = absl::StrCat(name, "-");
  CHECK(id.size() <= scope->size());
  // Blocks must be left innermost first. From "a-b-", exiting "a" dies because the scope does not
  // end in "a-".
  CHECK(scope->compare(scope->size() - id.size(), id.size(), id) == 0)
      << " Name: " << name << " Scope: " << *scope;
  scope->resize(scope->size() - id.size());
}

// Reads up to `length` bytes; fewer at the end of the input.
std::string ReadBody(InputBuffer* input, int64_t length) {
  std::string body;
  while (static_cast<int64_t>(body.size()) < length) {
    const int64_t want = std::min(kBodyChunk, length - static_cast<int64_t>(body.size()));
    const size_t old_size = body.size();
    body.resize(old_size + want);
    const int64_t got = input->Read(&body[old_size], want);
    // A negative read count is treated as zero bytes, and a short read ends the loop, leaving the
    // body shorter than asked.
    body.resize(old_size + std::max<int64_t>(got, 0));
    if (got < want) break;
  }
  return body;
}

// Parses a header line; false when it is not a well-formed header.
bool ParseHeader(absl::string_view line, int32_t* length, uint64_t* fingerprint) {
  // The pattern is anchored only at the start, so trailing text after the closing stars is
  // allowed.
  static const RE2* const kHeader = new RE2(R"(^\*\*\* CHECKPOINT (-?\d+) ([0-9a-fA-F]+) \*\*\*)");
  std::string length_text, fingerprint_text;
  if (!RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), *kHeader, &length_text,
                         &fingerprint_text)) {
    return false;
  }
  // A zero or negative length, a length beyond int32_t, or an unparsable fingerprint rejects the
  // header.
  return absl::SimpleAtoi(length_text, length) && *length > 0 &&
         absl::numbers_internal::safe_strtou64_base(fingerprint_text, fingerprint, 16);
}

// Checks the record's bulk data file: present and of the recorded size. Sets `*path` to where it
// was found (possibly beside the checkpoint file) or to "" when the record has none.
bool CheckBulkData(const CheckpointRecord::Pairs& pairs, absl::string_view checkpoint_filename,
                   std::string* path) {
  path->clear();
  const std::string* size_text = nullptr;
  bool has_path = false;
  // If a key repeats, its last value wins.
  for (const auto& [key, value] : pairs) {
    if (key == kBulkDataKey) {
      *path = value;
      has_path = true;
    } else if (key == kBulkDataSizeKey) {
      size_text = &value;
    }
  }
  int64_t expected = 0;
  // A size that is not an integer fails the record even when the record names no bulk file.
  if (size_text != nullptr && !absl::SimpleAtoi(*size_text, &expected)) {
    LOG(INFO) << " Bulk data Size Value " << kBulkDataSizeKey << " is not an int64_t"
              << ": " << *size_text;
    return false;
  }
  if (!has_path) return true;
  VLOG(2) << "Checking size of " << *path;
  if (size_text == nullptr) {
    LOG(ERROR) << "No size found for bulk data file " << *path;
    return false;
  }
  int64_t size = -1;
  file::GetSize(*path, &size, file::Defaults()).IgnoreError();
  // A bare file name that is not found is retried in the checkpoint file's directory. For example,
  // "data_bulk" next to "/ckpt/log" becomes "/ckpt/data_bulk".
  if (size == -1 && file::Dirname(*path) == ".") {
    *path = file::JoinPath(file::Dirname(checkpoint_filename), file::Basename(*path));
    file::GetSize(*path, &size, file::Defaults()).IgnoreError();
  }
  if (size == -1) {
    VLOG(2) << "Bulk data file " << *path << " was not found.";
    return false;
  }
  if (size != expected) {
    LOG(ERROR) << "Bulk data file has " << size << " bytes. Expected " << expected << " bytes.";
    return false;
  }
  return true;
}

}  // namespace

// ----- CheckpointWriter -----

CheckpointWriter::CheckpointWriter(absl::string_view filename)
    : filename_(filename), hostname_(FetchHostname()) {
  OutputBufferOptions options;
  options.set_memory_budget(65536);
  // Opening in append mode and closing at once creates the file if needed and dies early when it
  // cannot be opened.
  std::unique_ptr<OutputBuffer> logfile(OutputBuffer::OpenWithOptions(filename_, "a", options));
  CHECK(logfile != nullptr);
  CHECK(logfile->CloseFile());
}

CheckpointWriter::~CheckpointWriter() {
  // Destroying a writer mid-record frees the pending pairs. It also flushes and closes any bulk
  // data file that TryEndRecord never closed.
  delete record_;
  delete keys_;
  if (bulkdata_file_ != nullptr) {
    CHECK_OK(bulkdata_file_->Flush(::file::FromMachine()));
    CHECK_OK(bulkdata_file_->Close(file::Defaults()));
  }
}

void CheckpointWriter::StartRecord() {
  CHECK(record_ == nullptr) << " Did not end previous record";
  record_ = new Record();
  keys_ = new std::set<std::string>();
  const absl::Time now = absl::Now();
  const absl::TimeZone local = absl::LocalTimeZone();
  // The name is built from the local time, the Unix seconds and the cycle counter; the counter
  // sets apart records started within the same second.
  bulkdata_filename_ = absl::StrCat(
      filename_, "_bulk_", absl::FormatTime("%Y%m%d_%H%M%S_", now, local), absl::ToUnixSeconds(now),
      "_", absl::Hex(absl::base_internal::CycleClock::Now()));
  AddEntry("internal.hostname", hostname_);
  AddEntry("internal.timestamp", absl::FormatTime("%Y/%m/%d_%H:%M:%S%z", now, local));
  AddInt(kRecordTimeKey, static_cast<int32_t>(absl::ToUnixSeconds(now)));
}

void CheckpointWriter::AddEntry(absl::string_view key, absl::string_view value) {
  AddEntry(key, absl::Cord(value));
}

void CheckpointWriter::AddEntry(absl::string_view key, const absl::Cord& value) {
  CHECK(record_ != nullptr) << " Called AddEntry without calling StartRecord";
  for (size_t i = 0; i < key.size(); ++i) {
    CHECK(legal_key_char(key[i])) << " Key contains invalid char" << key[i] << " in key " << key
                                  << ",  value " << value;
  }
  for (absl::string_view piece : value.Chunks()) {
    for (size_t i = 0; i < piece.size(); ++i) {
      CHECK(legal_value_char(piece[i]))
          << " Value contains invalid char in key " << key << ", value " << value;
    }
  }
  std::string scoped_key = absl::StrCat(scope_prefix_, key);
  // Duplicates are checked after the scope prefix is added, so the same key may appear in
  // different blocks.
  CHECK(keys_->insert(scoped_key).second) << ": Key " << scoped_key << " is duplicated";
  record_->emplace_back(std::move(scoped_key), value);
}

void CheckpointWriter::AddInt(absl::string_view key, int value) {
  AddEntry(key, absl::StrCat(value));
}

void CheckpointWriter::AddInt64(absl::string_view key, int64_t value) {
  AddEntry(key, absl::StrCat(value));
}

void CheckpointWriter::AddUint64(absl::string_view key, uint64_t value) {
  AddEntry(key, absl::StrCat(value));
}

void CheckpointWriter::AddDouble(absl::string_view key, double value) {
  // Seventeen significant digits let GetDouble parse back exactly the same double.
  AddEntry(key, absl::StrFormat("%.17g", value));
}

void CheckpointWriter::AddBinaryEntry(absl::string_view key, const absl::Cord& value) {
  std::string encoded;
  std::string piece;
  absl::Cord rest = value;
  // Encoding in pieces avoids flattening the whole cord at once. Every piece but the last is a
  // multiple of 3 bytes, so no padding appears midway and the joined text equals the encoding of
  // the whole value.
  while (!rest.empty()) {
    const size_t n = std::min(kBase64Piece, rest.size());
    absl::CopyCordToString(rest.Subcord(0, n), &piece);
    rest.RemovePrefix(n);
    encoded += absl::Base64Escape(piece);
  }
  AddEntry(key, encoded);
}

void CheckpointWriter::AddBinaryEntry(absl::string_view key, absl::string_view value) {
  AddEntry(key, absl::Base64Escape(value));
}

void CheckpointWriter::AddFilepos(absl::string_view filename, int64_t position) {
  // /dev/null gets no pair; GetTruncatedFile handles that name without looking one up.
  if (filename == "/dev/null") return;
  AddInt64(filename, position);
}

void CheckpointWriter::StartNestedBlock(absl::string_view name) {
  EnterScope(name, &scope_prefix_);
}

void CheckpointWriter::EndNestedBlock(absl::string_view name) { ExitScope(name, &scope_prefix_); }

File* CheckpointWriter::StartAddingBulkDataEntry(absl::string_view key) {
  CHECK(bulkdata_key_.empty()) << " Is adding bulk data for key " << bulkdata_key_
                               << "; New key: " << key;
  bulkdata_key_ = std::string(key);
  // The bulk data file is opened once per record, on the first bulk entry, and later entries of
  // the same record append to it.
  if (bulkdata_file_ == nullptr) {
    bulkdata_file_ = file::OpenOrDie(bulkdata_filename_, "a", file::Defaults());
  }
  bulk_start_ = 0;
  bulkdata_file_->Tell(&bulk_start_, file::Defaults()).IgnoreError();
  return bulkdata_file_;
}

bool CheckpointWriter::FinishAddingBulkDataEntry(absl::string_view key) {
  CHECK(bulkdata_key_ == key);
  bulkdata_key_.clear();
  int64_t position = 0;
  if (!bulkdata_file_->Tell(&position, file::Defaults()).ok()) return false;
  // Stored as "start+length" under kBulkDataKey with the key appended. For example, an entry
  // written from offset 100 to offset 250 is "100+150", which GetBulkDataFile parses back.
  AddEntry(absl::StrCat(kBulkDataKey, key),
           absl::StrFormat("%d+%d", bulk_start_, position - bulk_start_));
  return true;
}

bool CheckpointWriter::TryEndRecord() {
  CHECK(record_ != nullptr) << " Called EndRecord without calling StartRecord";
  CHECK(bulkdata_key_.empty()) << " Need to call FinishAddingBulkDataEntry for " << bulkdata_key_;
  CHECK(scope_prefix_.empty()) << " Need to call EndNestedBlock for " << scope_prefix_;

  bool bulk_size_known = true;
  // Closing the bulk file here and clearing the pointer lets the next record open its own file
  // under a new name.
  if (bulkdata_file_ != nullptr) {
    CHECK_OK(bulkdata_file_->Flush(::file::FromMachine()));
    CHECK_OK(bulkdata_file_->Close(file::Defaults()));
    bulkdata_file_ = nullptr;
    int64_t size = -1;
    if (!file::GetSize(bulkdata_filename_, &size, file::Defaults()).ok()) size = -1;
    // An unknown size is still recorded, as -1, but the result becomes false.
    if (size == -1) {
      LOG(ERROR) << "No size found for bulk data file " << bulkdata_filename_;
      bulk_size_known = false;
    }
    AddInt64(kBulkDataSizeKey, size);
    AddEntry(kBulkDataKey, bulkdata_filename_);
  }

  absl::Cord body;
  for (const auto& [key, value] : *record_) {
    body.Append(key);
    body.Append(" ");
    body.Append(value);
    body.Append("\n");
  }
  // The body is flattened once to compute the fingerprint that the reader checks against the bytes
  // following the header.
  const std::string flat_body(body);
  char header[100];
  // The header ends in a newline, so the reader's line scan sees it as a line of its own; the
  // length counts body bytes only.
  std::snprintf(header, sizeof(header), "*** CHECKPOINT %zu %016" PRIx64 " ***\n", flat_body.size(),
                FingerprintInterleavedImplementation(flat_body));

  const bool written = AppendToFile(header, body);
  if (written) {
    VLOG(1) << header;
    for (const auto& [key, value] : *record_) VLOG(1) << key << " " << value;
  }
  // The pending record is dropped whether or not the write worked, so StartRecord may follow even
  // after a false result.
  delete record_;
  record_ = nullptr;
  delete keys_;
  keys_ = nullptr;
  return written && bulk_size_known;
}

bool CheckpointWriter::AppendToFile(absl::string_view header, const absl::Cord& body) {
  File* file = nullptr;
  const absl::Status opened = file::Open(filename_, "a", &file, file::Defaults());
  if (!opened.ok()) {
    LOG(WARNING) << "could not Open() file " << filename_ << ": " << util::StatusToString(opened);
    return false;
  }
  bool result = true;
  {
    // The buffer gives up ownership so the file can be synced and closed below. The inner scope
    // destroys the buffer, after its Flush, before that happens.
    std::unique_ptr<OutputBuffer> out(OutputBuffer::OpenWithFile(file, OutputBufferOptions()));
    out->RelinquishFileOwnership();
    absl::Cord record(header);
    record.Append(body);
    for (absl::string_view chunk : record.Chunks()) {
      // A short write stops the loop; the file is then closed but not synced.
      if (out->Write(chunk.data(), chunk.size()) != static_cast<int64_t>(chunk.size())) {
        result = false;
        break;
      }
    }
    out->Flush();
  }
  if (result && !file->Flush(::file::FromMachine()).ok()) {
    LOG(WARNING) << " Checkpoint write couldn't be Sync()ed " << filename_;
    result = false;
  }
  // Close runs even after a failure, so the handle is always released.
  if (!file->Close(file::Defaults()).ok()) {
    LOG(WARNING) << " Checkpoint file couldn't be Close()ed " << filename_;
    result = false;
  }
  return result;
}

bool CheckpointWriter::EndRecord() {
  // Dies if the record or its bulk data size could not be written.
  CHECK(TryEndRecord());
  return true;
}

// ----- CheckpointRecord: reading -----

bool CheckpointRecord::parse_record(absl::string_view body, Pairs* pairs) {
  pairs->clear();
  size_t pos = 0;
  while (pos < body.size()) {
    // A last line without a newline still counts. After a final newline, pos reaches the body size
    // and the loop stops.
    const size_t line_end = std::min(body.find('\n', pos), body.size());
    const absl::string_view line = body.substr(pos, line_end - pos);
    const size_t space = line.find(' ');
    const absl::string_view key = line.substr(0, space);
    // A line with no space has an empty value. A second space fails the value check, since space
    // is not a legal value char.
    const absl::string_view value =
        space == absl::string_view::npos ? absl::string_view() : line.substr(space + 1);
    // An empty key, which also covers an empty line, rejects the whole body.
    if (key.empty()) return false;
    for (char c : key) {
      if (!legal_key_char(c)) return false;
    }
    for (char c : value) {
      if (!legal_value_char(c)) return false;
    }
    pairs->emplace_back(std::string(key), std::string(value));
    pos = line_end + 1;
  }
  return true;
}

CheckpointRecord* CheckpointRecord::ReadNextN(InputBuffer* input, int max_records,
                                              std::vector<CheckpointRecord*>* records,
                                              Filter* filter) {
  LOG(INFO) << "Trying to read checkpoint starting at position " << input->Tell()
            << " in file of size " << input->Size();
  CheckpointRecord* last = nullptr;
  int added = 0;
  char buffer[kLineBufferSize];
  // With no vector, max_records is ignored and the whole input is scanned, keeping only the newest
  // valid record.
  while (records == nullptr || added < max_records) {
    if (input->ReadLine(buffer, sizeof(buffer)) == nullptr) break;
    absl::string_view line(buffer);
    line = line.substr(0, line.find('\n'));
    VLOG(2) << "Header " << line;

    int32_t length = 0;
    uint64_t fingerprint = 0;
    if (!ParseHeader(line, &length, &fingerprint)) {
      if (absl::StartsWith(line, kHeaderStart)) {
        LOG(INFO) << "Malformed checkpoint header " << line;
      }
      // Non-header lines are skipped, which lets the scan start anywhere in the file and resume
      // after damaged data.
      continue;
    }
    const std::string body = ReadBody(input, length);
    if (static_cast<int64_t>(body.size()) < length) {
      LOG(INFO) << "Truncated checkpoint: " << line;
      // The body bytes that were present have been consumed, so scanning goes on after them.
      continue;
    }
    // A fingerprint of 0 turns the check off.
    if (fingerprint != 0 && fingerprint != FingerprintInterleavedImplementation(body)) {
      LOG(INFO) << "Checkpoint data corrupted: " << line;
      continue;
    }
    Pairs pairs;
    if (!parse_record(body, &pairs)) {
      LOG(INFO) << "Could not parse checkpoint data: " << line;
      continue;
    }
    std::string bulkdata_filename;
    // A record whose bulk data file is missing or has the wrong size is skipped like a corrupt
    // one.
    if (!CheckBulkData(pairs, input->filename(), &bulkdata_filename)) continue;

    VLOG(2) << "Valid checkpoint: " << line;
    auto* record = new CheckpointRecord(std::move(pairs), std::move(bulkdata_filename));
    if (filter != nullptr) {
      if (!filter->Run(record)) {
        VLOG(2) << "Checkpoint skipped by filter";
        delete record;
        continue;
      }
      VLOG(2) << "Checkpoint passed filter";
    }
    // With a vector, the caller owns every record in it and the return value is its last element.
    // Without one, each earlier record is freed and only the returned one survives, owned by the
    // caller.
    if (records != nullptr) {
      records->push_back(record);
    } else {
      delete last;
    }
    last = record;
    ++added;
  }
  return last;
}

CheckpointRecord* CheckpointRecord::Read(absl::string_view filename, int64_t start_pos,
                                         std::vector<CheckpointRecord*>* records, Filter* filter) {
  // Records already in the vector are dropped from it without being deleted.
  if (records != nullptr) records->clear();
  File* file = nullptr;
  if (!file::Open(filename, "r", &file, file::Defaults()).ok()) {
    LOG(INFO) << "Could not open checkpoint file [" << filename << "]";
    return nullptr;
  }
  auto inbuf = std::make_unique<InputBuffer>(file);
  if (start_pos != 0) {
    CHECK(inbuf->Seek(start_pos)) << "Failed seek to " << start_pos << " in " << filename;
    // The position may fall inside a line.
    char rest_of_line[kLineBufferSize];
    // Discarding up to the next newline realigns the scan on the start of a line.
    inbuf->ReadLine(rest_of_line, sizeof(rest_of_line));
  }
  CheckpointRecord* result =
      ReadNextN(inbuf.get(), std::numeric_limits<int32_t>::max(), records, filter);
  CHECK(inbuf->CloseFile()) << " filename: " << filename;
  return result;
}

CheckpointRecord* CheckpointRecord::ReadAll(absl::string_view filename,
                                            std::vector<CheckpointRecord*>* records) {
  return Read(filename, 0, records, nullptr);
}

CheckpointRecord* CheckpointRecord::Read(absl::string_view filename,
                                         std::vector<CheckpointRecord*>* records) {
  ReadAll(filename, records);
  // Returns the newest record, which is the vector's last element.
  return records->empty() ? nullptr : records->back();
}

CheckpointRecord* CheckpointRecord::ReadN(absl::string_view filename,
                                          std::vector<CheckpointRecord*>* records,
                                          size_t max_records, Filter* filter) {
  File* file = nullptr;
  if (!file::Open(filename, "r", &file, file::Defaults()).ok()) {
    LOG(INFO) << "Could not open checkpoint file " << filename;
    return nullptr;
  }
  // The file is opened only to learn its size; Read reopens it on each pass.
  const int64_t size = file->Size();
  file->Close(file::Defaults()).IgnoreError();
  if (records != nullptr) CHECK(max_records > 0u);
  CHECK(absl::GetFlag(FLAGS_checkpointing_hack_initial_suffix_bytes) > 0);

  CheckpointRecord* last = nullptr;
  // Each pass rereads a suffix twice as large. Example: with the default 2048576 and a
  // 5000000-byte file, passes start at 2951424, then 902848, then 0, where the loop ends whatever
  // was found.
  for (int64_t suffix = absl::GetFlag(FLAGS_checkpointing_hack_initial_suffix_bytes);;
       suffix = suffix > std::numeric_limits<int64_t>::max() / 2 ? suffix : suffix * 2) {
    if (records != nullptr) {
      // Records from the previous pass are deleted because the next, wider pass reads them again.
      for (CheckpointRecord* record : *records) delete record;
      records->clear();
    }
    const int64_t start = size - suffix;
    last = Read(filename, std::max<int64_t>(start, 0), records, filter);
    if (start <= 0) break;
    if (records != nullptr) {
      if (records->size() >= max_records) break;
    } else if (last != nullptr) {
      return last;
    }
  }
  // The last pass may yield more records than asked. The oldest surplus records, at the front, are
  // deleted so the newest max_records remain.
  if (records != nullptr && records->size() > max_records) {
    const size_t surplus = records->size() - max_records;
    for (size_t i = 0; i < surplus; ++i) delete (*records)[i];
    records->erase(records->begin(), records->begin() + surplus);
  }
  return last;
}

CheckpointRecord* CheckpointRecord::Read(absl::string_view filename) {
  return ReadN(filename, nullptr, 0, nullptr);
}

// ----- CheckpointRecord: access -----

CheckpointRecord::CheckpointRecord(Pairs pairs, std::string bulkdata_filename)
    : length_(static_cast<int>(pairs.size())),
      list_(std::move(pairs)),
      bulkdata_filename_(std::move(bulkdata_filename)) {
  // If a key occurs twice, the index keeps the later position, while both pairs stay in list_ for
  // access by position.
  for (int i = 0; i < length_; ++i) {
    VLOG(1) << "Checkpoint pair:" << list_[i].first << " " << list_[i].second;
    index_[list_[i].first] = i;
  }
}

CheckpointRecord::~CheckpointRecord() {
  if (bulkdata_file_ != nullptr) bulkdata_file_->Close(file::Defaults()).IgnoreError();
}

int CheckpointRecord::Find(absl::string_view key) const {
  // Lookups prepend the current nested block scope, matching how the writer stored keys.
  const auto it = index_.find(absl::StrCat(scope_, key));
  return it == index_.end() ? -1 : it->second;
}

int CheckpointRecord::FindOrDie(absl::string_view key) const {
  const int i = Find(key);
  CHECK(i >= 0) << " Could not find key: " << scope_ << key;
  return i;
}

bool CheckpointRecord::Contains(absl::string_view key) const { return Find(key) >= 0; }

void CheckpointRecord::GetEntry(absl::string_view key, std::string* value) const {
  *value = list_[FindOrDie(key)].second;
}

int CheckpointRecord::GetEntry(absl::string_view key, char* buffer, int n) const {
  const int i = FindOrDie(key);
  // The value must be strictly shorter than n to leave room for the terminating nul. The return
  // value is the length without it.
  CHECK(list_[i].second.size() < static_cast<size_t>(n))
      << " Value is too large.  size()=" << list_[i].second.size() << " n=" << n;
  std::memcpy(buffer, list_[i].second.data(), list_[i].second.size());
  buffer[list_[i].second.size()] = '\0';
  return static_cast<int>(list_[i].second.size());
}

int CheckpointRecord::GetInt(absl::string_view key) const {
  int value = 0;
  CHECK(absl::SimpleAtoi(list_[FindOrDie(key)].second, &value)) << " Value is not an int";
  return value;
}

int64_t CheckpointRecord::GetInt64(absl::string_view key) const {
  int64_t value = 0;
  CHECK(absl::SimpleAtoi(list_[FindOrDie(key)].second, &value)) << " Value is not an int64_t";
  return value;
}

uint64_t CheckpointRecord::GetUint64(absl::string_view key) const {
  uint64_t value = 0;
  CHECK(absl::SimpleAtoi(list_[FindOrDie(key)].second, &value)) << " Value is not a uint64_t";
  return value;
}

double CheckpointRecord::GetDouble(absl::string_view key) const {
  double value = 0;
  CHECK(absl::SimpleAtod(list_[FindOrDie(key)].second, &value)) << " Value is not a double";
  return value;
}

// Unlike the Get methods above, a missing or non-integer value logs and returns false instead of
// dying.
bool CheckpointRecord::GetInt64IfExists(absl::string_view key, int64_t* value) const {
  const int i = Find(key);
  if (i < 0) {
    LOG(ERROR) << "Failed to find key " << key << ". no value assigned";
    return false;
  }
  if (!absl::SimpleAtoi(list_[i].second, value)) {
    LOG(ERROR) << "Value of key " << key << " is not an int64_t: " << list_[i].second;
    return false;
  }
  return true;
}

bool CheckpointRecord::GetBinaryEntry(absl::string_view key, std::string* value) const {
  // Returns false when the stored text is not valid Base64.
  return absl::Base64Unescape(list_[FindOrDie(key)].second, value);
}

int CheckpointRecord::GetRecordTime() const {
  return Contains(kRecordTimeKey) ? GetInt(kRecordTimeKey) : 0;
}

void CheckpointRecord::GetEntryPair(int idx, std::string* key, std::string* value) const {
  CHECK(idx >= 0);
  CHECK(idx < length_);
  *key = list_[idx].first;
  *value = list_[idx].second;
}

std::string CheckpointRecord::GetEntryValue(int idx) const {
  CHECK(idx >= 0);
  CHECK(idx < length_);
  return list_[idx].second;
}

void CheckpointRecord::EnterNestedBlock(absl::string_view name) { EnterScope(name, &scope_); }

void CheckpointRecord::ExitNestedBlock(absl::string_view name) { ExitScope(name, &scope_); }

void CheckpointRecord::GetBulkDataFileName(std::string* name) const {
  CHECK(!bulkdata_filename_.empty()) << "No bulk data in record";
  *name = bulkdata_filename_;
}

int CheckpointRecord::GetBulkDataFileName(char* buffer, int n) const {
  CHECK(!bulkdata_filename_.empty()) << "No bulk data in record";
  CHECK(bulkdata_filename_.length() < static_cast<size_t>(n)) << "Value is too large";
  std::memcpy(buffer, bulkdata_filename_.data(), bulkdata_filename_.size());
  buffer[bulkdata_filename_.size()] = '\0';
  return static_cast<int>(bulkdata_filename_.size());
}

File* CheckpointRecord::GetBulkDataFile(absl::string_view key) {
  CHECK(!bulkdata_filename_.empty()) << "No bulk data in record";
  // The bulk data file is opened read-only once and shared by every range this record hands out;
  // the destructor closes it.
  if (bulkdata_file_ == nullptr) {
    bulkdata_file_ = file::OpenOrDie(bulkdata_filename_, "r", file::Defaults());
  }
  std::string meta;
  GetEntry(absl::StrCat(kBulkDataKey, key), &meta);
  static const RE2* const pattern = new RE2(R"((-?\d+)\+(-?\d+))");
  int64_t offset = 0;
  int64_t size = 0;
  CHECK(RE2::FullMatch(meta, *pattern, &offset, &size))
      << "Bad entry " << meta << " for key " << key;
  // The returned File is made from the shared handle with the parsed offset and size and
  // NOT_OWNED. GetBulkDataEntry closes such a file after reading it.
  return SubRangeFile(absl::StrCat("bulk_data_", key), bulkdata_file_, offset, size, NOT_OWNED);
}

void CheckpointRecord::GetBulkDataEntry(absl::string_view key, std::string* value) {
  File* f = GetBulkDataFile(key);
  CHECK(f);
  CHECK_OK(file::ReadFileToString(f, value, file::Defaults()));
  CHECK_OK(f->Close(file::Defaults()));
}

// Reopens a file recorded with AddFilepos and cuts it back to the checkpointed position. It
// returns the file open for writing at that position, or nullptr on any failure.
File* CheckpointRecord::GetTruncatedFile(absl::string_view filename, const file::Options& options) {
  File* file = nullptr;
  // /dev/null was never recorded, so it is simply opened for writing.
  if (filename == "/dev/null") {
    if (!file::Open(filename, "w", &file, options).ok()) {
      LOG(ERROR) << "Failed to open " << filename;
      return nullptr;
    }
    return file;
  }
  int64_t position = 0;
  if (!GetInt64IfExists(filename, &position)) return nullptr;
  int64_t size = -1;
  // A file shorter than its checkpoint position cannot be restored. For example, position 500 with
  // a 400-byte file fails here.
  if (!file::GetSize(filename, &size, options).ok() || size < position) {
    LOG(ERROR) << "Failed to truncate '" << filename << "' to " << position
               << " (based on checkpoint): file-size is only " << size;
    return nullptr;
  }
  LOG(INFO) << "Checkpoint recovery.  Truncating file " << filename << " from " << size << " to "
            << position;
  if (!file::Open(filename, "r+", &file, options).ok()) {
    LOG(ERROR) << "Failed to open " << filename;
    return nullptr;
  }
  const auto fail = [&](absl::string_view what) -> File* {
    LOG(ERROR) << "Filename: " << filename << what;
    file->Close(options).IgnoreError();
    return nullptr;
  };
  if (!file->Seek(position, options).ok()) return fail(absl::StrCat(" failed Seek ", position));
  // A file already at the position is left untouched. Otherwise it is truncated, its size is
  // checked, and the position is sought again after the truncate.
  if (size != position) {
    const absl::Status truncated = file->Truncate(position, options);
    if (!truncated.ok()) {
      return fail(
          absl::StrCat(" failed Truncate ", position, ": ", util::StatusToString(truncated)));
    }
    if (file->Size() != position) return fail(absl::StrCat(" failed Size ", position));
    if (!file->Seek(position, options).ok()) {
      return fail(absl::StrCat(" failed Seek ", position));
    }
  }
  int64_t tell = -1;
  // The final Tell confirms that the file is positioned exactly at the checkpoint offset for
  // appending.
  if (!file->Tell(&tell, options).ok() || tell != position) {
    return fail(absl::StrCat(" failed Tell ", position));
  }
  return file;
}
