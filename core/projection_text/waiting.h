// The records waiting in a queue's state, in the order they entered, each
// with the text it has in the projection document the list was read from or
// last written as, and the seal's running hash after it. A record read from
// a document the program wrote stays text until it is looked at, so that an
// operation that looks at the first records or adds one at the end neither
// reads nor writes out the others, and the seal is taken again only from the
// first record that changed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/queue_format/seal.h"
#include "platform/json/value.h"
#include "platform/memory/large_pages.h"

namespace qm::queue {

class WaitingList {
 public:
  class const_iterator;
  using value_type = json::Value;

  WaitingList() = default;

  std::size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }
  // The record, read from its text the first time it is looked at.
  const json::Value& operator[](std::size_t i) const;
  const json::Value& front() const { return (*this)[0]; }
  const json::Value& back() const { return (*this)[size() - 1]; }
  const_iterator begin() const;
  const_iterator end() const;
  // The record's `id` as `record_id` gives it, without reading the record.
  std::optional<std::uint64_t> id_of(std::size_t i) const;

  // Changes; a record put in has no text until the list is written.
  void push_back(json::Value record);
  void reserve(std::size_t n) { slots_.reserve(n); }
  json::Value take(std::size_t i);
  void replace(std::size_t i, json::Value record);
  // Removes every record `drop(record)` picks, the others keeping their order.
  template <class Drop>
  void erase_if(Drop drop) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (drop((*this)[i])) {
        changed_from(kept);
        continue;
      }
      if (kept != i) slots_[kept] = std::move(slots_[i]);
      ++kept;
    }
    slots_.resize(kept);
  }
  // Every record, read.
  std::vector<json::Value> values() &&;

  // Equal when the records are: their texts play no part.
  friend bool operator==(const WaitingList& a, const WaitingList& b);

  // The document the texts are in, and each record's text there (empty when
  // it has none). The document's bytes are those of `document()` from
  // `start` on: a write that drops records at the front leaves the bytes
  // before the ones it keeps unused rather than move all the others.
  const std::shared_ptr<const std::string>& document() const { return document_; }
  std::string_view text() const {
    return document_ ? std::string_view(*document_).substr(start_) : std::string_view();
  }
  std::string_view text_of(std::size_t i) const;

  // The seal's hash after "[[" and the compact text of every record, taken
  // on from the records that did not change since the list last gave it.
  SealHash seal();

  // The seal's hash is kept after every kSealEvery-th record and after the
  // last one sealed, so that taking it on from a change hashes a few records
  // only.
  static constexpr std::size_t kSealEvery = 64;

  // The hashes a list keeps of its records as sealed: of the list, and of
  // the list without its first record, each after every kSealEvery-th record
  // and after the last.
  struct Hashes {
    std::vector<SealHash> every;       // after records kSealEvery * (k + 1)
    std::vector<SealHash> rest_every;  // without the first: after its records kSealEvery * (k + 1)
    SealHash last;
    SealHash rest_last;
  };

  // Building a list of records that are texts in a document, each exactly as
  // the writer writes the record it reads as: `add_text` for each, then
  // `take_hashes` with the hashes of all of them, then `adopt` the document.
  void add_text(std::size_t begin, std::size_t size);
  void take_hashes(Hashes hashes);
  // Writes `head` and the document's `waiting` value for these records into
  // `out`: appended to it, or, when `out` is the text `take_document` gave,
  // over that text, moving what it keeps into place. Gives where in `out` the
  // document starts; `adopt` the finished document from there next.
  std::size_t write(std::string& out, std::string_view head, bool over_document);
  void adopt(std::shared_ptr<const std::string> document, std::size_t start = 0) {
    document_ = std::move(document);
    start_ = start;
  }
  // The text of `document()`, when this list alone holds it and a document
  // can be written over it: no record without text comes before one with.
  std::optional<std::string> take_document();

 private:
  struct Slot {
    mutable json::Value record;
    std::size_t begin = 0;
    std::uint32_t size = 0;     // 0: no text
    mutable bool read = true;   // false: `record` is still the text
  };
  static json::Value read_text(std::string_view text);
  // The records from `i` on are no longer the ones last sealed.
  void changed_from(std::size_t i);
  // The last of the records from `i` on (one with text) whose texts follow
  // each other in the document, with the text between records between them,
  // so that they are written as one piece.
  std::size_t last_beside(std::size_t i) const;
  // The seal's hash after the first `count` records, as last sealed.
  SealHash hash_through(std::size_t count) const;
  // Keeps the hash after `after` of the list without its first record, when
  // a hash is kept after that many of its records.
  void keep_rest(std::size_t count, const SealHash& after);

  // A long list's slots take large pages: touching it page by page would
  // cost more than filling it.
  std::vector<Slot, memory::LargePageAllocator<Slot>> slots_;
  std::shared_ptr<const std::string> document_;
  std::size_t start_ = 0;            // where the document starts in it
  std::size_t sealed_ = 0;           // the leading records unchanged since sealed
  std::vector<SealHash> every_;      // after records kSealEvery * (k + 1), below sealed_
  SealHash last_;                    // after the first `last_count_` records
  std::size_t last_count_ = 0;       // == sealed_ while `last_` holds
  bool last_holds_ = false;
  // The same for the list without its first record, through its first
  // `last_count_ - 1` records, so that taking the first record, as claiming
  // mostly does, needs no hash taken again: the seal's hash is a chain, and
  // one that leaves out the first record shares nothing with it.
  std::vector<SealHash> rest_every_;
  SealHash rest_last_;
  bool rest_holds_ = false;          // rest_last_ holds, for last_count_
};

class WaitingList::const_iterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = json::Value;
  using difference_type = std::ptrdiff_t;
  using pointer = const json::Value*;
  using reference = const json::Value&;

  const_iterator() = default;
  const_iterator(const WaitingList* list, std::size_t i) : list_(list), i_(i) {}

  reference operator*() const { return (*list_)[i_]; }
  pointer operator->() const { return &(*list_)[i_]; }
  reference operator[](difference_type n) const { return (*list_)[i_ + static_cast<std::size_t>(n)]; }
  const_iterator& operator++() {
    ++i_;
    return *this;
  }
  const_iterator operator++(int) {
    const_iterator before = *this;
    ++i_;
    return before;
  }
  const_iterator& operator--() {
    --i_;
    return *this;
  }
  const_iterator operator--(int) {
    const_iterator before = *this;
    --i_;
    return before;
  }
  const_iterator& operator+=(difference_type n) {
    i_ += static_cast<std::size_t>(n);
    return *this;
  }
  const_iterator& operator-=(difference_type n) {
    i_ -= static_cast<std::size_t>(n);
    return *this;
  }
  friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
  friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
  friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
  friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
    return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
  }
  friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }
  friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.i_ <=> b.i_; }

  std::size_t index() const { return i_; }

 private:
  const WaitingList* list_ = nullptr;
  std::size_t i_ = 0;
};

inline WaitingList::const_iterator WaitingList::begin() const { return const_iterator(this, 0); }
inline WaitingList::const_iterator WaitingList::end() const { return const_iterator(this, size()); }

}  // namespace qm::queue
