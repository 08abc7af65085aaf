/*
 * Connects flags declared in the legacy style, given as raw storage pointers plus a type name, to
 * the Abseil flag registry. FlagRegisterer picks a table of type operations, builds a
 * CommandLineV1Flag, registers it with Abseil and indexes it by storage address. Validators find
 * their flag through that address index. Sets coming from Abseil or from
 * SetCommandLineOptionWithMode go through ParseFrom, which parses into a scratch copy, validates
 * it, and only then copies it into the variable. SaveState and V1FlagState::Restore keep a flag's
 * value across a FlagSaver scope. The query functions look flags up by name in the registry.
 */
#include "base/commandlineflags.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "absl/base/internal/fast_type_id.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/flags/internal/parse.h"
#include "absl/flags/internal/private_handle_accessor.h"
#include "absl/flags/internal/registry.h"
#include "absl/flags/marshalling.h"
#include "absl/flags/reflection.h"
#include "absl/flags/usage_config.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "absl/synchronization/mutex.h"

namespace {

using absl::flags_internal::FlagFastTypeId;
using absl::flags_internal::FlagStateInterface;
using absl::flags_internal::ValueSource;

// What the layer needs to handle values of one C++ type through untyped storage pointers.
struct FlagTypeOps {
  const char* type_name;  // empty for the no-type table
  // This id picks the validator signature in InvokeValidator. RegisterValidator also checks it
  // against the storage type.
  FlagFastTypeId type_id;
  void* (*clone)(const void* source);                   // a heap copy of *source
  void (*destroy)(void* value);                         // deletes a clone
  void (*copy)(const void* source, void* destination);  // assignment
  void (*copy_construct)(const void* source, void* destination);
  // On failure, the reason may be left in *error, and the destination may be partly written. That
  // is why callers parse into a scratch copy.
  bool (*parse)(absl::string_view text, void* destination, std::string* error);
  std::string (*unparse)(const void* value);
  bool (*equal)(const void* a, const void* b);
};

// There is one static table per T, so every flag of a type shares one address and one type_id. The
// lambdas capture nothing, so they convert to plain function pointers.
template <typename T>
const FlagTypeOps* OpsFor() {
  static const FlagTypeOps ops = {
      base_commandlineflags_internal::LegacyFlagTypeName<T>::kName,
      absl::base_internal::FastTypeId<T>(),
      [](const void* source) -> void* { return new T(*static_cast<const T*>(source)); },
      [](void* value) { delete static_cast<T*>(value); },
      [](const void* source, void* destination) {
        *static_cast<T*>(destination) = *static_cast<const T*>(source);
      },
      [](const void* source, void* destination) {
        // The destination must be raw storage with no live T in it; Read passes storage of that
        // kind.
        new (destination) T(*static_cast<const T*>(source));
      },
      [](absl::string_view text, void* destination, std::string* error) {
        return absl::ParseFlag(text, static_cast<T*>(destination), error);
      },
      [](const void* value) { return absl::UnparseFlag(*static_cast<const T*>(value)); },
      [](const void* a, const void* b) {
        return *static_cast<const T*>(a) == *static_cast<const T*>(b);
      },
  };
  return &ops;
}

// A flag of a type the layer does not know: no value ever parses and every value prints empty.
struct NoFlagType {};
// clone yields null and parse always fails, so every attempt to set such a flag returns an error.
// equal always returns true, so the flag never counts as modified.
const FlagTypeOps* NoTypeOps() {
  static const FlagTypeOps ops = {
      "",
      absl::base_internal::FastTypeId<NoFlagType>(),
      [](const void*) -> void* { return nullptr; },
      [](void*) {},
      [](const void*, void*) {},
      [](const void*, void*) {},
      [](absl::string_view, void*, std::string*) { return false; },
      [](const void*) { return std::string(); },
      [](const void*, const void*) { return true; },
  };
  return &ops;
}

// Only these exact names match. The caller removes any namespace first, so "std::string" arrives
// as "string". A name such as "int" gets nullptr.
const FlagTypeOps* OpsForTypeName(absl::string_view type) {
  if (type == "bool") return OpsFor<bool>();
  if (type == "int32") return OpsFor<int32_t>();
  if (type == "int64") return OpsFor<int64_t>();
  if (type == "uint64") return OpsFor<uint64_t>();
  if (type == "double") return OpsFor<double>();
  if (type == "string") return OpsFor<std::string>();
  return nullptr;
}

// Validators of every type are stored as this and cast back by type when called.
using AnyValidator = void (*)();

}  // namespace

// A legacy flag as the flag library sees it. Created by FlagRegisterer and never freed.
class CommandLineV1Flag final : public absl::CommandLineFlag {
 public:
  // The flag points at the program's variables for the current and default values and does not own
  // them. A null help text becomes "".
  CommandLineV1Flag(const char* name, const char* filename, const FlagTypeOps* type_ops,
                    const char* help, void* current_value, void* default_value)
      : name_(name),
        filename_(filename),
        type_ops_(type_ops),
        help_(help != nullptr ? help : ""),
        default_value_(default_value),
        current_value_(current_value) {}

  absl::string_view Name() const override {
    return name_ != nullptr ? absl::string_view(name_) : absl::string_view();
  }
  std::string Filename() const override {
    return absl::flags_internal::GetUsageConfig().normalize_filename(filename_);
  }
  std::string Help() const override { return help_; }
  std::string DefaultValue() const override {
    absl::ReaderMutexLock lock(&data_guard_);
    return type_ops_->unparse(default_value_);
  }
  std::string CurrentValue() const override {
    absl::ReaderMutexLock lock(&data_guard_);
    return type_ops_->unparse(current_value_);
  }

  // The members the flag library's interface in this Abseil release does not have.
  bool IsAbseilFlag() const { return false; }
  // This reads the stored bit without calling UpdateModifiedLocked. A direct assignment shows up
  // only after Describe or a ParseFrom call has run.
  bool IsModified() const {
    absl::MutexLock lock(&data_guard_);
    return modified_;
  }
  // Once the flag is modified, the default is no longer checked and the result is true.
  bool ValidateDefaultValue() const {
    absl::MutexLock lock(&data_guard_);
    if (modified_) return true;
    return InvokeValidator(default_value_);
  }
  bool HasValidator() const {
    absl::MutexLock lock(&data_guard_);
    return validator_ != nullptr;
  }

  const FlagTypeOps* type_ops() const { return type_ops_; }
  const void* current_storage() const { return current_value_; }

  bool SetValidator(AnyValidator validator) {
    absl::MutexLock lock(&data_guard_);
    return SetValidatorLocked(validator);
  }

  // Sets modified_ when the program assigned the variable itself.
  void UpdateModifiedLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(data_guard_) {
    // The bit is only ever set here, never cleared. A variable assigned back to its default still
    // counts as modified.
    if (!modified_ && !type_ops_->equal(current_value_, default_value_)) modified_ = true;
  }

  // The fields FillCommandLineFlagInfo reads, taken together under the mutex.
  void Describe(CommandLineFlagInfo* info) {
    // The flag is refreshed first, so is_default also reflects assignments the program made to the
    // variable directly.
    absl::MutexLock lock(&data_guard_);
    UpdateModifiedLocked();
    info->type = type_ops_->type_name;
    info->has_validator_fn = validator_ != nullptr;
    info->current_value = type_ops_->unparse(current_value_);
    info->default_value = type_ops_->unparse(default_value_);
    info->is_default = !modified_;
    // flag_ptr points at the program's variable. That is the same address the validator map is
    // keyed on.
    info->flag_ptr = current_value_;
  }

 private:
  friend class V1FlagState;

  // All three modes share one rule: a rejected text leaves both values as they were.
  bool ParseFrom(absl::string_view value, absl::flags_internal::FlagSettingMode mode,
                 ValueSource source, std::string& error) override {
    absl::MutexLock lock(&data_guard_);
    UpdateModifiedLocked();
    switch (mode) {
      // The default is replaced. The current value follows it only while the flag is unmodified,
      // and modified_ is left unchanged.
      case SET_FLAGS_DEFAULT: {
        if (!TryParseLocked(value, default_value_, &error)) return false;
        if (!modified_) type_ops_->copy(default_value_, current_value_);
        return true;
      }
      case SET_FLAG_IF_DEFAULT: {
        // Once the flag is modified, this returns true without parsing, so even an invalid text is
        // accepted silently.
        if (modified_) return true;
        if (!TryParseLocked(value, current_value_, &error)) return false;
        modified_ = true;
        return true;
      }
      case SET_FLAGS_VALUE:
      default: {
        if (!TryParseLocked(value, current_value_, &error)) return false;
        modified_ = true;
        // Only a set that comes from the command line marks the flag as present there.
        if (source == ValueSource::kCommandLine) on_command_line_ = true;
        return true;
      }
    }
  }

  FlagFastTypeId TypeId() const override { return type_ops_->type_id; }
  std::unique_ptr<FlagStateInterface> SaveState() override;
  void Read(void* destination) const override {
    absl::ReaderMutexLock lock(&data_guard_);
    // The destination must be uninitialized storage for the flag's type, because the value is
    // placement-constructed into it.
    type_ops_->copy_construct(current_value_, destination);
  }
  bool IsSpecifiedOnCommandLine() const override {
    absl::MutexLock lock(&data_guard_);
    return on_command_line_;
  }
  // This parses into a clone of the default and runs the validator on it. The flag itself never
  // changes.
  bool ValidateInputValue(absl::string_view value) const override {
    absl::MutexLock lock(&data_guard_);
    std::unique_ptr<void, void (*)(void*)> scratch(type_ops_->clone(default_value_),
                                                   type_ops_->destroy);
    std::string error;
    if (!type_ops_->parse(value, scratch.get(), &error)) return false;
    return InvokeValidator(scratch.get());
  }
  void CheckDefaultValueParsingRoundtrip() const override {}

  // Parses `text` into `target` through a scratch copy of the default, so that a rejected text
  // changes nothing.
  bool TryParseLocked(absl::string_view text, void* target, std::string* error)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(data_guard_) {
    // Parsing starts from a copy of the default value, not of the current one. For a flag with no
    // type, the clone is null and parse fails.
    std::unique_ptr<void, void (*)(void*)> scratch(type_ops_->clone(default_value_),
                                                   type_ops_->destroy);
    std::string reason;
    if (!type_ops_->parse(text, scratch.get(), &reason)) {
      const absl::string_view type_name = type_ops_->type_name;
      *error = absl::StrCat("Illegal value '", text, "' specified for", type_name.empty() ? "" : " ",
                            type_name, " flag '", Name(), "'");
      if (!reason.empty()) absl::StrAppend(error, "; ", reason);
      return false;
    }
    if (!InvokeValidator(scratch.get())) {
      *error = absl::StrCat("Failed validation of new value '", type_ops_->unparse(scratch.get()),
                            "' for flag '", Name(), "'");
      return false;
    }
    // The counter goes up for each accepted change and each validator change. Restore compares it
    // with the count saved in SaveState.
    ++counter_;
    type_ops_->copy(scratch.get(), target);
    return true;
  }

  bool InvokeValidator(const void* value) const ABSL_EXCLUSIVE_LOCKS_REQUIRED(data_guard_) {
    if (validator_ == nullptr) return true;
    const FlagFastTypeId type = type_ops_->type_id;
    // The validator is cast back to the signature that matches the flag's type id. This mirrors
    // the overload that registered it.
    if (type == OpsFor<bool>()->type_id) {
      return reinterpret_cast<bool (*)(const char*, bool)>(validator_)(
          name_, *static_cast<const bool*>(value));
    }
    if (type == OpsFor<int32_t>()->type_id) {
      return reinterpret_cast<bool (*)(const char*, int32_t)>(validator_)(
          name_, *static_cast<const int32_t*>(value));
    }
    if (type == OpsFor<int64_t>()->type_id) {
      return reinterpret_cast<bool (*)(const char*, int64_t)>(validator_)(
          name_, *static_cast<const int64_t*>(value));
    }
    if (type == OpsFor<uint64_t>()->type_id) {
      return reinterpret_cast<bool (*)(const char*, uint64_t)>(validator_)(
          name_, *static_cast<const uint64_t*>(value));
    }
    if (type == OpsFor<double>()->type_id) {
      return reinterpret_cast<bool (*)(const char*, double)>(validator_)(
          name_, *static_cast<const double*>(value));
    }
    if (type == OpsFor<std::string>()->type_id) {
      return reinterpret_cast<bool (*)(const char*, const std::string&)>(validator_)(
          name_, *static_cast<const std::string*>(value));
    }
    // Only a flag with no type can get here, and only if a validator was set on it.
    ABSL_RAW_LOG(FATAL, "Flag '%s' of encapsulated type should not have a validator", name_);
    return false;
  }

  bool SetValidatorLocked(AnyValidator validator) ABSL_EXCLUSIVE_LOCKS_REQUIRED(data_guard_) {
    // Setting the same validator again, setting one where none exists, or clearing one all
    // succeed. Replacing one non-null validator with a different one is refused with a warning.
    if (validator == validator_) return true;
    if (validator == nullptr || validator_ == nullptr) {
      validator_ = validator;
      ++counter_;
      return true;
    }
    LOG(WARNING) << "Ignoring SetValidator() for flag '" << Name()
                 << "': validate-fn already registered";
    return false;
  }

  const char* const name_;
  const char* const filename_;
  const FlagTypeOps* const type_ops_;
  const std::string help_;
  mutable absl::Mutex data_guard_;
  bool modified_ ABSL_GUARDED_BY(data_guard_) = false;
  bool on_command_line_ ABSL_GUARDED_BY(data_guard_) = false;
  // The flag does not own either value pointer. Each one points at the program's own variable.
  void* const default_value_;
  void* const current_value_;
  int64_t counter_ ABSL_GUARDED_BY(data_guard_) = 0;
  AnyValidator validator_ ABSL_GUARDED_BY(data_guard_) = nullptr;
};

// A legacy flag's state as FlagSaver keeps it.
class V1FlagState final : public FlagStateInterface {
 public:
  // The state object takes ownership of value, which is a clone made by SaveState, and destroys it
  // in its destructor.
  V1FlagState(CommandLineV1Flag* flag, int64_t counter, AnyValidator validator, bool modified,
              bool on_command_line, void* value)
      : flag_(flag),
        counter_(counter),
        validator_(validator),
        modified_(modified),
        on_command_line_(on_command_line),
        value_(value),
        type_ops_(flag->type_ops_) {}
  ~V1FlagState() override { type_ops_->destroy(value_); }

  // The modified and command-line bits are always put back as saved.
  void Restore() const override {
    {
      absl::MutexLock lock(&flag_->data_guard_);
      flag_->modified_ = modified_;
      flag_->on_command_line_ = on_command_line_;
      // If nothing was set since the save and the value is still equal, the restore stops here and
      // the validator is left as it is.
      if (flag_->counter_ == counter_ && type_ops_->equal(flag_->current_value_, value_)) return;
      type_ops_->copy(value_, flag_->current_value_);
      ++flag_->counter_;
      // The saved validator is put back under the rules of SetValidatorLocked.
      flag_->SetValidatorLocked(validator_);
    }
    // Validation runs after the lock is released, because ValidateInputValue locks the same mutex
    // and absl::Mutex is not reentrant.
    const std::string restored = type_ops_->unparse(value_);
    if (!flag_->ValidateInputValue(restored)) {
      LOG(WARNING) << "Saved value " << restored << " did not pass validation for flag "
                   << flag_->Name();
    }
    LOG(INFO) << "Restore saved value of " << flag_->Name() << " to: " << restored;
  }

 private:
  CommandLineV1Flag* const flag_;
  const int64_t counter_;
  const AnyValidator validator_;
  const bool modified_;
  const bool on_command_line_;
  void* const value_;
  const FlagTypeOps* const type_ops_;
};

// The clone is taken under the flag's lock, together with the counter and the bits. A concurrent
// set therefore cannot split the snapshot.
std::unique_ptr<FlagStateInterface> CommandLineV1Flag::SaveState() {
  absl::MutexLock lock(&data_guard_);
  return std::make_unique<V1FlagState>(this, counter_, validator_, modified_, on_command_line_,
                                       type_ops_->clone(current_value_));
}

namespace {

// Legacy flags by the address of their variable: 163 buckets selected by address modulo 163.
class FlagAddressMap {
 public:
  static constexpr size_t kBuckets = 163;

  // A full bucket grows by about a quarter. Size 4 reserves 5 and size 8 reserves 10. For sizes 0
  // and 1 the rounded size is not larger, so push_back grows the bucket on its own terms.
  void Add(CommandLineV1Flag* flag) {
    absl::MutexLock lock(&mutex_);
    std::vector<CommandLineV1Flag*>& bucket = buckets_[BucketOf(flag->current_storage())];
    if (bucket.size() == bucket.capacity()) {
      const size_t grown = static_cast<size_t>(static_cast<double>(bucket.size()) * 1.25 + 0.5);
      if (grown > bucket.size()) bucket.reserve(grown);
    }
    bucket.push_back(flag);
  }

  // This scans one bucket for an exact storage address and returns null when no flag uses that
  // address.
  CommandLineV1Flag* Find(const void* storage) {
    absl::MutexLock lock(&mutex_);
    for (CommandLineV1Flag* flag : buckets_[BucketOf(storage)]) {
      if (flag->current_storage() == storage) return flag;
    }
    return nullptr;
  }

 private:
  static size_t BucketOf(const void* storage) {
    // For example, address 4096 falls into bucket 4096 mod 163 = 21.
    return reinterpret_cast<uintptr_t>(storage) % kBuckets;
  }

  absl::Mutex mutex_;
  std::vector<CommandLineV1Flag*> buckets_[kBuckets] ABSL_GUARDED_BY(mutex_);
};

FlagAddressMap& GlobalFlagAddressToFlagMap() {
  // The map is never deleted, so lookups stay valid while the process exits.
  static FlagAddressMap* map = new FlagAddressMap();
  return *map;
}

template <typename T, typename Validator>
bool RegisterValidator(const T* flag_storage, Validator validator,
                       absl::SourceLocation location) {
  // A flag is found only by the exact address of its current-value variable. A pointer to the
  // default storage finds nothing.
  CommandLineV1Flag* flag = GlobalFlagAddressToFlagMap().Find(flag_storage);
  // A validator of another type than the flag's would be called with the wrong value type.
  if (flag == nullptr || flag->type_ops()->type_id != absl::base_internal::FastTypeId<T>()) {
    LOG(WARNING) << location.file_name() << ":" << location.line()
                 << " Ignoring RegisterValidateFunction() for flag address "
                 << static_cast<const void*>(flag_storage) << ": no flag found at that address";
    return false;
  }
  // InvokeValidator casts the pointer back to this same signature, using the type id checked
  // above.
  return flag->SetValidator(reinterpret_cast<AnyValidator>(validator));
}

absl::CommandLineFlag* FindLiveFlag(const char* name) {
  // A null name, an empty name, an unknown name or a retired flag all count as no flag.
  if (name == nullptr || *name == '\0') return nullptr;
  absl::CommandLineFlag* flag = absl::FindCommandLineFlag(name);
  if (flag == nullptr || flag->IsRetired()) return nullptr;
  return flag;
}

// Sorts by filename first, then by flag name within the same file.
bool FilenameFlagnameLess(const CommandLineFlagInfo& a, const CommandLineFlagInfo& b) {
  if (a.filename != b.filename) return a.filename < b.filename;
  return a.name < b.name;
}

// Set once the command line has been parsed. Until then, WasPresentOnCommandLine answers false.
std::atomic<bool> command_line_parsed{false};

}  // namespace

namespace base_commandlineflags_internal {

// This release store pairs with the acquire load in WasPresentOnCommandLine. A reader that sees
// true also sees everything written before the mark.
void MarkCommandLineParsed() { command_line_parsed.store(true, std::memory_order_release); }

}  // namespace base_commandlineflags_internal

FlagRegisterer::FlagRegisterer(const char* name, const char* type, const char* help,
                               const char* filename, void* current_storage,
                               void* default_storage) {
  // Only the text after the last ':' counts, so a namespace qualifier does not change which table
  // is chosen.
  const char* last_colon = std::strrchr(type, ':');
  const char* type_name = last_colon != nullptr ? last_colon + 1 : type;
  const FlagTypeOps* ops = OpsForTypeName(type_name);
  if (ops == nullptr) {
    LOG(ERROR) << "Unknown flag type '" << type_name << "'";
    // The flag is still registered under its name, but every attempt to set it fails.
    ops = NoTypeOps();
  }
  auto* flag = new CommandLineV1Flag(name, filename, ops, help, current_storage, default_storage);
  // The flag object is never freed. Both the registry and the address map keep pointers to it.
  absl::flags_internal::RegisterCommandLineFlag(*flag, filename);
  GlobalFlagAddressToFlagMap().Add(flag);
}

// Each overload ties the validator's value type to the storage's type at compile time.
// RegisterValidator repeats that check against the flag's own type.
bool RegisterFlagValidator(const bool* flag_storage, bool (*validator)(const char*, bool),
                           absl::SourceLocation location) {
  return RegisterValidator(flag_storage, validator, location);
}
bool RegisterFlagValidator(const int32_t* flag_storage, bool (*validator)(const char*, int32_t),
                           absl::SourceLocation location) {
  return RegisterValidator(flag_storage, validator, location);
}
bool RegisterFlagValidator(const int64_t* flag_storage, bool (*validator)(const char*, int64_t),
                           absl::SourceLocation location) {
  return RegisterValidator(flag_storage, validator, location);
}
bool RegisterFlagValidator(const uint64_t* flag_storage,
                           bool (*validator)(const char*, uint64_t),
                           absl::SourceLocation location) {
  return RegisterValidator(flag_storage, validator, location);
}
bool RegisterFlagValidator(const double* flag_storage, bool (*validator)(const char*, double),
                           absl::SourceLocation location) {
  return RegisterValidator(flag_storage, validator, location);
}
bool RegisterFlagValidator(const std::string* flag_storage,
                           bool (*validator)(const char*, const std::string&),
                           absl::SourceLocation location) {
  return RegisterValidator(flag_storage, validator, location);
}

// On failure, *value is left unchanged.
bool GetCommandLineOption(const char* name, std::string* value) {
  absl::CommandLineFlag* flag = FindLiveFlag(name);
  if (flag == nullptr) return false;
  *value = flag->CurrentValue();
  return true;
}

// Returns "" for an unknown flag and for a failed set, and reports the failure as a usage error.
// On success it returns text such as "port set to 80\n".
std::string SetCommandLineOptionWithMode(const char* name, const char* value,
                                         FlagSettingMode mode) {
  absl::CommandLineFlag* flag = FindLiveFlag(name);
  if (flag == nullptr) return "";
  std::string error;
  if (!absl::flags_internal::PrivateHandleAccessor::ParseFrom(
          *flag, value, mode, ValueSource::kProgrammaticChange, error)) {
    absl::flags_internal::ReportUsageError(error, false);
    return "";
  }
  return absl::StrCat(name, " set to ", flag->CurrentValue(), "\n");
}

std::string SetCommandLineOption(const char* name, const char* value) {
  return SetCommandLineOptionWithMode(name, value, SET_FLAGS_VALUE);
}

// Name, help and filename come from the common interface. A legacy flag fills the rest under its
// own lock.
void FillCommandLineFlagInfo(absl::CommandLineFlag& flag, CommandLineFlagInfo* info) {
  info->name = std::string(flag.Name());
  info->description = flag.Help();
  info->filename = flag.Filename();
  if (auto* legacy = dynamic_cast<CommandLineV1Flag*>(&flag)) {
    legacy->Describe(info);
    return;
  }
  info->has_validator_fn = false;
  info->current_value = flag.CurrentValue();
  info->default_value = flag.DefaultValue();
  // Native flags do not expose whether they were set; a value equal to the default counts as
  // the default.
  info->is_default = info->current_value == info->default_value;
  // Native flags give no storage address.
  info->flag_ptr = nullptr;
}

bool GetCommandLineFlagInfo(const char* name, CommandLineFlagInfo* info) {
  absl::CommandLineFlag* flag = FindLiveFlag(name);
  if (flag == nullptr) return false;
  FillCommandLineFlagInfo(*flag, info);
  return true;
}

// Any name that GetCommandLineFlagInfo cannot find is fatal here.
CommandLineFlagInfo GetCommandLineFlagInfoOrDie(const char* name) {
  CommandLineFlagInfo info;
  if (!GetCommandLineFlagInfo(name, &info)) {
    LOG(FATAL) << "VORPEX_COMMANDLINEFLAGS_FULL_API=0 in this build; "
                  "GetCommandLineFlagInfoOrDie() should not be called.";
  }
  return info;
}

// Results are appended to *output, and the whole vector is sorted, including any entries that were
// already in it.
void GetAllFlags(std::vector<CommandLineFlagInfo>* output) {
  std::vector<absl::CommandLineFlag*> flags;
  absl::flags_internal::ForEachFlag([&flags](absl::CommandLineFlag& flag) {
    if (!flag.IsRetired()) flags.push_back(&flag);
  });
  // Described outside the registry's lock: describing takes each flag's own lock.
  for (absl::CommandLineFlag* flag : flags) {
    CommandLineFlagInfo info;
    FillCommandLineFlagInfo(*flag, &info);
    output->push_back(std::move(info));
  }
  std::sort(output->begin(), output->end(), FilenameFlagnameLess);
}

// Writes one "--name=value" line per live flag, in the same file-then-name order as GetAllFlags.
std::string CommandlineFlagsIntoString() {
  std::vector<CommandLineFlagInfo> flags;
  GetAllFlags(&flags);
  std::string result;
  for (const CommandLineFlagInfo& info : flags) {
    absl::StrAppend(&result, "--", info.name, "=", info.current_value, "\n");
  }
  return result;
}

namespace base {

bool WasPresentOnCommandLine(absl::string_view name) {
  // The flag library's record exists only after a parse; asking earlier is fatal there.
  return command_line_parsed.load(std::memory_order_acquire) &&
         absl::flags_internal::WasPresentOnCommandLine(name);
}

// Any flag that is not a legacy flag counts, retired flags included.
bool IsAbseilFlag(const absl::CommandLineFlag& flag) {
  return dynamic_cast<const CommandLineV1Flag*>(&flag) == nullptr;
}

bool FlagHasValidatorFn(const absl::CommandLineFlag& flag) {
  const auto* legacy = dynamic_cast<const CommandLineV1Flag*>(&flag);
  return legacy != nullptr && legacy->HasValidator();
}

// An unknown name gives false and a retired flag gives true. Otherwise the flag checks the value
// without changing anything.
bool IsValidFlagValue(absl::string_view name, absl::string_view value) {
  absl::CommandLineFlag* flag = absl::FindCommandLineFlag(name);
  if (flag == nullptr) return false;
  if (flag->IsRetired()) return true;
  return absl::flags_internal::PrivateHandleAccessor::ValidateInputValue(*flag, value);
}

}  // namespace base
