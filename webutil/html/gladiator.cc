#include "webutil/html/gladiator.h"

#include <cstddef>
#include <new>

#include "base/arena.h"

namespace {

// Plain `new` records the storage it handed out; the constructor that runs in it claims it.
// The destructor hands the claim on to `operator delete`. Both hand-overs happen on one thread
// between two adjacent steps of one new- or delete-expression.
thread_local void* heap_storage_being_constructed = nullptr;
thread_local void* heap_storage_being_deleted = nullptr;

}  // namespace

Gladiator::Gladiator() : owned_by_heap_(heap_storage_being_constructed == this) {
  if (owned_by_heap_) heap_storage_being_constructed = nullptr;
}

Gladiator::Gladiator(const Gladiator&) : Gladiator() {}

Gladiator::~Gladiator() {
  heap_storage_being_deleted = owned_by_heap_ ? this : nullptr;
}

void Gladiator::UnusedKeyMethod() {}

void* Gladiator::operator new(size_t size) {
  void* memory = ::operator new(size);
  heap_storage_being_constructed = memory;
  return memory;
}

void* Gladiator::operator new(size_t size, UnsafeArena* arena) {
  return arena->AllocAligned(size, alignof(std::max_align_t));
}

void Gladiator::operator delete(void* memory) {
  if (memory != nullptr && memory == heap_storage_being_deleted) {
    heap_storage_being_deleted = nullptr;
    ::operator delete(memory);
  }
}

void Gladiator::operator delete(void*, UnsafeArena*) {}
