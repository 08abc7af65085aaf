/*
 * Implements `Trie` as a wrapper around one owned `LoudsTrie` that stays null until a build or
 * load succeeds. Every build and load path, including `TrieIO::fread` and `TrieIO::read`, fills a
 * fresh `LoudsTrie` held in a temporary and swaps it in only afterwards. Searches and size queries
 * first throw MARISA_STATE_ERROR while `trie_` is null. Searches then call `prepare` so the agent
 * has state before the call is forwarded. The free functions and stream operators go through
 * `TrieIO`, the friend that can reach `trie_`.
 */
#include "i18n/input/engine/marisa/trie.h"

#include <new>

#include "i18n/input/engine/marisa/exception.h"
#include "i18n/input/engine/marisa/grimoire/io/mapper.h"
#include "i18n/input/engine/marisa/grimoire/io/reader.h"
#include "i18n/input/engine/marisa/grimoire/io/writer.h"
#include "i18n/input/engine/marisa/grimoire/trie/louds_trie.h"

namespace marisa {

using grimoire::trie::LoudsTrie;

Trie::Trie() = default;

Trie::~Trie() = default;

void Trie::build(Keyset& keyset, int config_flags) {
  // The nothrow `new` turns a failed allocation into MARISA_MEMORY_ERROR rather than
  // `std::bad_alloc`.
  scoped_ptr<LoudsTrie> temp(new (std::nothrow) LoudsTrie);
  MARISA_THROW_IF(temp.get() == NULL, MARISA_MEMORY_ERROR);
  temp->build(keyset, config_flags);
  // The swap comes only after `build` has returned. If `build` throws, `temp` deletes the partial
  // trie and the old one stays. After the swap, `temp` holds the old trie and deletes it on
  // return.
  trie_.swap(temp);
}

void Trie::mmap(const char* filename) {
  MARISA_THROW_IF(filename == NULL, MARISA_NULL_ERROR);
  scoped_ptr<LoudsTrie> temp(new (std::nothrow) LoudsTrie);
  MARISA_THROW_IF(temp.get() == NULL, MARISA_MEMORY_ERROR);
  grimoire::io::Mapper mapper;
  mapper.open(filename);
  temp->map(mapper);
  trie_.swap(temp);
}

void Trie::map(const void* ptr, std::size_t size) {
  // A null pointer passes only when `size` is 0.
  MARISA_THROW_IF((ptr == NULL) && (size != 0), MARISA_NULL_ERROR);
  scoped_ptr<LoudsTrie> temp(new (std::nothrow) LoudsTrie);
  MARISA_THROW_IF(temp.get() == NULL, MARISA_MEMORY_ERROR);
  grimoire::io::Mapper mapper;
  mapper.open(ptr, size);
  temp->map(mapper);
  trie_.swap(temp);
}

void Trie::load(const char* filename) {
  MARISA_THROW_IF(filename == NULL, MARISA_NULL_ERROR);
  scoped_ptr<LoudsTrie> temp(new (std::nothrow) LoudsTrie);
  MARISA_THROW_IF(temp.get() == NULL, MARISA_MEMORY_ERROR);
  grimoire::io::Reader reader;
  reader.open(filename);
  temp->read(reader);
  trie_.swap(temp);
}

void Trie::read(int fd) {
  // -1 is the failure result of POSIX `open`, so it is refused as MARISA_CODE_ERROR.
  MARISA_THROW_IF(fd == -1, MARISA_CODE_ERROR);
  scoped_ptr<LoudsTrie> temp(new (std::nothrow) LoudsTrie);
  MARISA_THROW_IF(temp.get() == NULL, MARISA_MEMORY_ERROR);
  grimoire::io::Reader reader;
  reader.open(fd);
  temp->read(reader);
  trie_.swap(temp);
}

void Trie::save(const char* filename) const {
  // The state check comes first, so an unbuilt trie reports MARISA_STATE_ERROR even when
  // `filename` is null.
  MARISA_THROW_IF(trie_.get() == NULL, MARISA_STATE_ERROR);
  MARISA_THROW_IF(filename == NULL, MARISA_NULL_ERROR);
  grimoire::io::Writer writer;
  writer.open(filename);
  trie_->write(writer);
}

void Trie::write(int fd) const {
  MARISA_THROW_IF(trie_.get() == NULL, MARISA_STATE_ERROR);
  MARISA_THROW_IF(fd == -1, MARISA_CODE_ERROR);
  grimoire::io::Writer writer;
  writer.open(fd);
  trie_->write(writer);
}

bool Trie::lookup(Agent& agent) const {
  MARISA_THROW_IF(trie_.get() == NULL, MARISA_STATE_ERROR);
  // `prepare` must come before the forward because the search works in the agent's state. It
  // creates that state only once, so later searches with the same agent reuse it.
  prepare(agent);
  return trie_->lookup(agent);
}

void Trie::reverse_lookup(Agent& agent) const {
  MARISA_THROW_IF(trie_.get() == NULL, MARISA_STATE_ERROR);
  prepare(agent);
  trie_->reverse_lookup(agent);
}

bool Trie::common_prefix_search(Agent& agent) const {
  MARISA_THROW_IF(trie_.get() == NULL, MARISA_STATE_ERROR);
  prepare(agent);
  return trie_->common_prefix_search(agent);
}

bool Trie::predictive_search(Agent& agent) const {
  MARISA_THROW_IF(trie_.get() == NULL, MARISA_STATE_ERROR);
  prepare(agent);
  return trie_->predictive_search(agent);
}

int Trie::incremental_lookup(Agent& agent) const {
  MARISA_THROW_IF(trie_.get() == NULL, MARISA_STATE_ERROR);
  prepare(agent);
  return trie_->incremental_lookup(agent);
}

int Trie::incremental_lookup_with_wildcard(Agent& agent) const {
  MARISA_THROW_IF(trie_.get() == NULL, MARISA_STATE_ERROR);
  prepare(agent);
  return trie_->incremental_lookup_with_wildcard(agent);
}

bool Trie::traverse_by_node_id(Agent& agent) const {
  MARISA_THROW_IF(trie_.get() == NULL, MARISA_STATE_ERROR);
  prepare(agent);
  return trie_->traverse_by_node_id(agent);
}

bool Trie::reverse_lookup_by_node_id(Agent& agent) const {
  MARISA_THROW_IF(trie_.get() == NULL, MARISA_STATE_ERROR);
  prepare(agent);
  return trie_->reverse_lookup_by_node_id(agent);
}

bool Trie::lookup_key_id_by_node_id(Agent& agent) const {
  MARISA_THROW_IF(trie_.get() == NULL, MARISA_STATE_ERROR);
  prepare(agent);
  return trie_->lookup_key_id_by_node_id(agent);
}

// Without a trie these throw rather than answer 0.
std::size_t Trie::num_tries() const {
  MARISA_THROW_IF(trie_.get() == NULL, MARISA_STATE_ERROR);
  return trie_->num_tries();
}

std::size_t Trie::num_keys() const {
  MARISA_THROW_IF(trie_.get() == NULL, MARISA_STATE_ERROR);
  return trie_->num_keys();
}

std::size_t Trie::num_nodes() const {
  MARISA_THROW_IF(trie_.get() == NULL, MARISA_STATE_ERROR);
  return trie_->num_nodes();
}

TailMode Trie::tail_mode() const {
  MARISA_THROW_IF(trie_.get() == NULL, MARISA_STATE_ERROR);
  return trie_->tail_mode();
}

NodeOrder Trie::node_order() const {
  MARISA_THROW_IF(trie_.get() == NULL, MARISA_STATE_ERROR);
  return trie_->node_order();
}

bool Trie::empty() const {
  MARISA_THROW_IF(trie_.get() == NULL, MARISA_STATE_ERROR);
  return trie_->empty();
}

std::size_t Trie::size() const {
  MARISA_THROW_IF(trie_.get() == NULL, MARISA_STATE_ERROR);
  return trie_->size();
}

std::size_t Trie::total_size() const {
  MARISA_THROW_IF(trie_.get() == NULL, MARISA_STATE_ERROR);
  return trie_->total_size();
}

std::size_t Trie::io_size() const {
  MARISA_THROW_IF(trie_.get() == NULL, MARISA_STATE_ERROR);
  return trie_->io_size();
}

// The temporary's destructor deletes the old `LoudsTrie`, so afterwards every search throws
// MARISA_STATE_ERROR until the trie is built or loaded again.
void Trie::clear() {
  Trie().swap(*this);
}

void Trie::swap(Trie& rhs) {
  // Only the owned pointers are exchanged; no array is copied.
  trie_.swap(rhs.trie_);
}

// The check keeps a second call from replacing state that an ongoing search still uses.
void Trie::prepare(Agent& agent) {
  if (!agent.has_state()) {
    agent.init_state();
  }
}

// Same path as `load`, except that the destination is reached through `trie` and both pointers are
// checked first.
void TrieIO::fread(std::FILE* file, Trie* trie) {
  MARISA_THROW_IF(file == NULL, MARISA_NULL_ERROR);
  MARISA_THROW_IF(trie == NULL, MARISA_NULL_ERROR);
  scoped_ptr<LoudsTrie> temp(new (std::nothrow) LoudsTrie);
  MARISA_THROW_IF(temp.get() == NULL, MARISA_MEMORY_ERROR);
  grimoire::io::Reader reader;
  reader.open(file);
  temp->read(reader);
  trie->trie_.swap(temp);
}

void TrieIO::fwrite(std::FILE* file, const Trie& trie) {
  MARISA_THROW_IF(file == NULL, MARISA_NULL_ERROR);
  // The null-file check comes before the state check, the reverse of `save`.
  MARISA_THROW_IF(trie.trie_.get() == NULL, MARISA_STATE_ERROR);
  grimoire::io::Writer writer;
  writer.open(file);
  trie.trie_->write(writer);
}

std::istream& TrieIO::read(std::istream& stream, Trie* trie) {
  MARISA_THROW_IF(trie == NULL, MARISA_NULL_ERROR);
  scoped_ptr<LoudsTrie> temp(new (std::nothrow) LoudsTrie);
  MARISA_THROW_IF(temp.get() == NULL, MARISA_MEMORY_ERROR);
  grimoire::io::Reader reader;
  reader.open(stream);
  temp->read(reader);
  trie->trie_.swap(temp);
  // Returning the stream lets `operator>>` hand it back for chaining.
  return stream;
}

std::ostream& TrieIO::write(std::ostream& stream, const Trie& trie) {
  MARISA_THROW_IF(trie.trie_.get() == NULL, MARISA_STATE_ERROR);
  grimoire::io::Writer writer;
  writer.open(stream);
  trie.trie_->write(writer);
  return stream;
}

void fread(std::FILE* file, Trie* trie) {
  TrieIO::fread(file, trie);
}

void fwrite(std::FILE* file, const Trie& trie) {
  TrieIO::fwrite(file, trie);
}

std::istream& read(std::istream& stream, Trie* trie) {
  return TrieIO::read(stream, trie);
}

std::ostream& write(std::ostream& stream, const Trie& trie) {
  return TrieIO::write(stream, trie);
}

// `trie` is a reference here, so the null check in `TrieIO::read` never fires through this
// operator.
std::istream& operator>>(std::istream& stream, Trie& trie) {
  return read(stream, &trie);
}

std::ostream& operator<<(std::ostream& stream, const Trie& trie) {
  return write(stream, trie);
}

}  // namespace marisa
