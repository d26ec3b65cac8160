// Telling from a log line's bytes, without parsing it, that the line cannot
// hold a value, so that a read looking for one value parses only the few
// lines that may. Every test here is conservative: it says "may hold" for
// every line that holds the value in any JSON spelling, and "cannot" only
// when no spelling of it is among the line's bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/transport/transport.h"

namespace qm::queue {

// A JSON string equal to one text. Written out, the string is the text
// between quotes. Any other spelling escapes at least one byte; a short
// escape (\" \\ \/ \b \f \n \r \t) stands for a quote, a backslash, a slash
// or a control character, so for a text without those bytes (a correlation,
// a key, an event word) every other spelling holds a \u escape.
class StringSieve {
 public:
  explicit StringSieve(std::string_view text);
  // False only when the line holds neither the quoted text nor a \u escape
  // (always true for an empty text or one with a byte a short escape
  // stands for).
  bool may_hold(std::string_view line) const;

  // Where the first place at or after `from` in `bytes` lies that may start
  // a spelling of the text (a backslash followed by `u`, or the quote before
  // the text between quotes), or npos: every spelling within any part of
  // `bytes` starts at such a place, so a part before the first one holds
  // none. Only for a text with two spellings (see `may_hold`).
  std::size_t next_spelling(std::string_view bytes, std::size_t from) const;
  // Every such place in `bytes`, in order, appended to `places`.
  void all_spellings(std::string_view bytes, std::vector<std::size_t>& places) const;
  bool has_two_spellings() const { return two_spellings_; }

 private:
  std::string text_;
  bool two_spellings_ = true;
};

// A StringSieve asked about the records of a visit in order: one search of
// what was read with a record (`RecordView::ahead`) tells about the records
// after it in the same piece too, so a run of records that cannot hold the
// text costs one search, not one per record. Answers exactly as
// `StringSieve::may_hold` on the record's bytes.
class AheadSieve {
 public:
  explicit AheadSieve(std::string_view text) : sieve_(text) {}
  bool may_hold(const transport::RecordView& record) {
    // Most records lie wholly before the place found last: inline.
    if (piece_ == record.piece && next_ >= record.ahead.data() + record.bytes.size()) return false;
    return search(record);
  }

 private:
  bool search(const transport::RecordView& record);

  StringSieve sieve_;
  std::optional<std::uint64_t> piece_;
  // Within the piece's bytes: the first place a spelling may start at or
  // after the start of the last record asked about (the end of `ahead`
  // when there is none).
  const char* next_ = nullptr;
};

// A JSON number that reads as the unsigned integer `n`. JSON writes a
// non-negative integer without fraction or exponent only as its decimal
// digits, without leading zeros and without a sign, so they stand in the
// line with no digit on either side.
class UnsignedSieve {
 public:
  explicit UnsignedSieve(std::uint64_t n);
  bool may_hold(std::string_view line) const;

 private:
  std::string digits_;
};

// Over the lines shown to it, an upper bound of the `id` of every line that
// reads as a JSON object, taken from lines in the compact form this program
// writes records in (see `leading_id`). A line that may be an object but is
// not in that form leaves the bound unknown; a line that cannot be an object
// (its first byte other than JSON white space is not `{`) leaves it as it
// was.
class IdCeiling {
 public:
  void see(std::string_view line);
  // The same for a record of a visit, its records shown in order: the
  // places where a repeated `id` key may be are found once for each piece.
  void see(const transport::RecordView& record);
  // Whether no line seen that reads as an object has an `id` of `id` or
  // more: false once the bound is unknown.
  bool all_below(std::uint64_t id) const { return known_ && (!any_ || highest_ < id); }
  // Takes in the lines `other` has seen, as if they had been shown here.
  void merge(const IdCeiling& other);

 private:
  void note(std::optional<std::uint64_t> id);
  // Whether the record may spell the key `id` from `rest` on.
  bool key_after(const transport::RecordView& record, std::size_t rest);

  std::uint64_t highest_ = 0;
  bool any_ = false;
  bool known_ = true;
  std::optional<std::uint64_t> piece_;
  const char* base_ = nullptr;        // where the piece's places are counted from
  std::vector<std::size_t> places_;   // offsets from `base_`, ascending
  std::size_t next_place_ = 0;
};

// The `id` of a line in the compact form this program writes records in,
// or none when the line is not in it: the line starts `{"id":` or
// `{"event":"<word>","id":`, then the digits of the id and a `,` or `}`, and
// nothing after them may hold the key `id` again (the reader keeps the
// value of a repeated key's last occurrence). Should the line read as a
// JSON object, its `id` is that number.
std::optional<std::uint64_t> leading_id(std::string_view line);

// The same without looking after the digits: the id, and the offset of the
// rest of the line, where `leading_id` looks for the key again.
struct LeadingId {
  std::uint64_t id = 0;
  std::size_t rest = 0;
};
std::optional<LeadingId> read_leading_id(std::string_view line);

}  // namespace qm::queue
