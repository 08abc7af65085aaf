// Walks a process's address map (/proc/<pid>/maps), one mapping at a time, and formats entries
// as maps lines.
//
//   ProcMapsIterator it(0);  // this process
//   uint64_t start, end;
//   char* flags;
//   char* filename;
//   while (it.Next(&start, &end, &flags, nullptr, nullptr, &filename)) { ... }
//
// The map is read through a 2,048-byte text buffer, which the caller may supply (it must outlive
// the iterator) or the iterator allocates. The map is outside data: a line longer than the buffer
// or one that does not parse is skipped, and the walk ends at the end of the file. Once Next has
// returned false it keeps returning false. The strings it hands out live in the buffer until the
// next call.
//
// An iterator belongs to one thread.
#ifndef BASE_PROC_MAPS_ITERATOR_H_
#define BASE_PROC_MAPS_ITERATOR_H_

#include <cstdint>

class ProcMapsIterator {
 public:
  static constexpr int kBufferSize = 2048;
  struct Buffer {
    char buf[kBufferSize];
  };

  explicit ProcMapsIterator(int pid);
  ProcMapsIterator(int pid, Buffer* buffer);
  ~ProcMapsIterator();
  ProcMapsIterator(const ProcMapsIterator&) = delete;
  ProcMapsIterator& operator=(const ProcMapsIterator&) = delete;

  // (Re)starts the walk of `pid` (0: this process); a null buffer means the iterator's own.
  void Init(int pid, Buffer* buffer);

  // Whether the map could be opened.
  bool Valid() const;

  // The next mapping; false at the end. Every output pointer may be null.
  bool Next(uint64_t* start, uint64_t* end, char** flags, uint64_t* offset, int64_t* inode,
            char** filename);
  bool NextExt(uint64_t* start, uint64_t* end, char** flags, uint64_t* offset, int64_t* inode,
               char** filename, int* dev);

  // Writes one maps line (newline included) into `buffer`. Returns its length, or 0 when it does
  // not fit in `size` bytes.
  static int FormatLine(char* buffer, int size, uint64_t start, uint64_t end, const char* flags,
                        uint64_t offset, int64_t inode, const char* filename, int dev);

  // Parses one maps line, NUL-terminated and without its newline, in place: `flags` and
  // `filename` point into `line` (the filename is "" for an anonymous mapping). False when the
  // line does not have the maps shape.
  static bool ParseLine(char* line, uint64_t* start, uint64_t* end, char** flags,
                        uint64_t* offset, int64_t* inode, char** filename, int* dev);

 private:
  // Moves the next complete line to the front of the buffer's text; false at the end.
  bool NextLine(char** line);
  bool Refill();

  int pid_ = 0;
  int fd_ = -1;
  Buffer* buffer_ = nullptr;
  bool owns_buffer_ = false;
  int begin_ = 0;  // unread text is buf[begin_, end_)
  int end_ = 0;
  bool at_eof_ = false;
};

#endif  // BASE_PROC_MAPS_ITERATOR_H_
