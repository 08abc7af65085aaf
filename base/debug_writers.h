// Writer callbacks through which every diagnostic dump writes.
//
// A dump (stack traces, address maps, register contexts) hands its text, one line or fragment at
// a time, to a writer together with an opaque argument, so that the same dump serves a signal
// handler writing to standard error and ordinary code collecting into a string.
//
// `DebugWriteToStderr` and `DebugWriteToFD` are async-signal-safe; the others allocate or lock
// and belong to ordinary code.

#ifndef BASE_DEBUG_WRITERS_H_
#define BASE_DEBUG_WRITERS_H_

namespace base {

// The writer callback type: receives a NUL-terminated text and the caller's argument.
using DebugWriter = void(const char* text, void* arg);

// Writes to standard error with the raw log's async-signal-safe write; `arg` is ignored.
void DebugWriteToStderr(const char* text, void* arg);
// Writes to the `std::ostream` that `arg` points to.
void DebugWriteToStream(const char* text, void* arg);
// Writes to the C `FILE` that `arg` points to, with one `fwrite`.
void DebugWriteToFile(const char* text, void* arg);
// Appends to the `std::string` that `arg` points to.
void DebugWriteToString(const char* text, void* arg);
// Writes to the file descriptor whose number `arg` carries (cast to a pointer), with one
// `write`; a failure writes a raw ERROR line. errno is preserved.
void DebugWriteToFD(const char* text, void* arg);

}  // namespace base

#endif  // BASE_DEBUG_WRITERS_H_
