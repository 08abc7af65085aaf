// Gladiator: a base for objects that may live on the heap or inside memory someone else owns
// (an arena, a buffer). `delete` always runs the destructor, but returns the storage to the heap
// only for an object that plain `new` created; for any other object the owner of the memory
// reclaims it.
//
//   HtmlTag* tag = new HtmlTag;             // heap: `delete tag` frees it
//   HtmlTag* other = new (&arena) HtmlTag;  // arena: `delete other` only destroys it
//
// Gladiator must be the first base of the class that derives from it (single inheritance), so
// that the object and its storage start at the same address.
//
// Thread-safety: construction and deletion of different objects may run on different threads.
#ifndef WEBUTIL_HTML_GLADIATOR_H_
#define WEBUTIL_HTML_GLADIATOR_H_

#include <cstddef>

class UnsafeArena;

class Gladiator {
 public:
  Gladiator();
  Gladiator(const Gladiator&);
  Gladiator& operator=(const Gladiator&) { return *this; }
  virtual ~Gladiator();
  virtual void UnusedKeyMethod();

  // Plain `new`: the object records that its storage belongs to the heap.
  static void* operator new(size_t size);
  // `new (arena)`: the storage belongs to the arena.
  static void* operator new(size_t size, UnsafeArena* arena);
  // Frees the storage only when the object being deleted was made by plain `new`.
  static void operator delete(void* memory);
  static void operator delete(void* memory, UnsafeArena* arena);

 private:
  bool owned_by_heap_;
};

#endif  // WEBUTIL_HTML_GLADIATOR_H_
