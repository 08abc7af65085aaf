/*
 * Derives an event's display name and typed argument list from its name specification. Both scan
 * for the lone ':' that separates the name from the argument names.
 */
#include "tracing/event_definition.h"

#include <cstring>

#include "absl/strings/str_cat.h"

namespace tavel {
namespace {

// The position of the first ':' that is not part of "::", or null.
const char* FindArgumentSeparator(const char* spec) {
  for (const char* p = spec; *p != '\0'; ++p) {
    if (*p != ':') continue;
    // A "::" pair belongs to the name, so both characters are passed over: in "a::b:x,y" the
    // separator is the ':' before x.
    if (p[1] == ':') {
      ++p;  // skip the pair
      continue;
    }
    return p;
  }
  return nullptr;
}

bool IsSeparator(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  // Control characters, DEL, spaces and commas all separate argument names.
  return u < 0x20 || u == 0x7F || c == ' ' || c == ',';
}

}  // namespace

// Constant-initialized, so wire ids taken during other static initialization still start at 3.
std::atomic<uint32_t> EventDefinition::next_event_id_{3};

void EventDefinition::AppendName(std::string* out) const {
  const char* end = FindArgumentSeparator(name_spec);
  if (end == nullptr) end = name_spec + std::strlen(name_spec);
  for (const char* p = name_spec; p < end; ++p) {
    if (p[0] == ':' && p + 1 < end && p[1] == ':') {
      out->push_back('#');
      ++p;
    } else {
      out->push_back(*p);
    }
  }
}

void EventDefinition::AppendArguments(std::string* out) const {
  if (append_arguments == nullptr) return;
  const char* separator = FindArgumentSeparator(name_spec);
  // Without a separator there are no names, and every argument is named by its index: a0, a1, and
  // so on.
  append_arguments(out, separator == nullptr ? "" : separator + 1);
}

void EventDefinition::ZipArgument(std::string* out, int index, const char* type_name,
                                  const char** cursor) {
  if (!out->empty()) out->append(", ");
  absl::StrAppend(out, type_name, " ");
  const char* p = *cursor;
  while (*p != '\0' && IsSeparator(*p)) ++p;
  const char* name_end = p;
  while (*name_end != '\0' && !IsSeparator(*name_end)) ++name_end;
  // With names "x" and two uint32 arguments, the second call finds no name left and appends ",
  // uint32 a1".
  if (name_end == p) {
    absl::StrAppend(out, "a", index);
    return;
  }
  out->append(p, name_end);
  *cursor = name_end;
}

}  // namespace tavel
