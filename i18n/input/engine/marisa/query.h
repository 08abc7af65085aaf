// The query of a search of the succinct trie store: the bytes to look for, or a key id.
//
// A query does not own its bytes: the caller keeps them alive and unchanged while it searches with
// them. Byte i of the query is read as an unsigned byte.
#ifndef I18N_INPUT_ENGINE_MARISA_QUERY_H_
#define I18N_INPUT_ENGINE_MARISA_QUERY_H_

#include <cstddef>
#include <cstring>
#include <utility>

namespace marisa {

class Query {
 public:
  char operator[](std::size_t i) const { return ptr_[i]; }

  void set_str(const char* str) { set_str(str, std::strlen(str)); }
  void set_str(const char* ptr, std::size_t length) {
    ptr_ = ptr;
    length_ = length;
  }
  void set_id(std::size_t id) { id_ = id; }

  const char* ptr() const { return ptr_; }
  std::size_t length() const { return length_; }
  std::size_t id() const { return id_; }

  void swap(Query& rhs) {
    std::swap(ptr_, rhs.ptr_);
    std::swap(length_, rhs.length_);
    std::swap(id_, rhs.id_);
  }

 private:
  const char* ptr_ = "";
  std::size_t length_ = 0;
  std::size_t id_ = 0;
};

}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_QUERY_H_
