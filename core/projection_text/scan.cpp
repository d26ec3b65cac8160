// Reading a document the program wrote without reading its records.
#include "core/projection_text/scan.h"

#include <algorithm>
#include <cstring>
#include <stop_token>

#include "core/projection_text/waiting_seal.h"
#include "platform/json/exact_form.h"
#include "platform/json/reader.h"
#include "platform/process/background.h"

namespace qm::queue {

namespace {

// The seal's hashes of a document's waiting records: taken on a second
// thread from the start, or here when asked for. The document stays as it is
// until this is gone.
class HashedRecords {
 public:
  HashedRecords(std::string_view document, std::size_t from, bool apart) : document_(document), from_(from) {
    if (!apart) return;
    // The hashes kept for records of 16 bytes and more, made room for here:
    // a thread's first allocation sets up an arena of its own, which costs
    // more than the hashing waits for.
    const std::size_t kept = document.size() / (16 * WaitingList::kSealEvery) + 1;
    room_.hashes.every.reserve(kept);
    room_.hashes.rest_every.reserve(kept);
    apart_.emplace([this] { hashes_ = hash_waiting_text(document_, from_, stop_.get_token(), std::move(room_)); });
  }
  HashedRecords(const HashedRecords&) = delete;
  HashedRecords& operator=(const HashedRecords&) = delete;
  // The text is not as the writer writes it when the hashes were not asked
  // for: the thread is told to stop, and waited for as `apart_` goes.
  ~HashedRecords() { stop_.request_stop(); }

  // The hashes (none when the text is not as written), once.
  std::optional<WaitingTextHashes> operator()() {
    if (apart_) {
      bool hashed = true;
      try {
        apart_->wait();
      } catch (...) {
        hashed = false;  // out of memory there: hashed here instead
      }
      apart_.reset();
      if (hashed) return std::move(hashes_);
    }
    return hash_waiting_text(document_, from_);
  }

 private:
  std::string_view document_;
  std::size_t from_;
  std::stop_source stop_;
  WaitingTextHashes room_;
  std::optional<WaitingTextHashes> hashes_;
  std::optional<process::Background> apart_;  // last: it goes first, waiting for the thread
};

// Walks a document that must be exactly what the writer writes: every byte
// is checked against the one form the writer gives the value it reads as.
// Any other spelling of the same values ends the walk (the caller then reads
// and seals the values themselves).
class CanonicalScan {
 public:
  explicit CanonicalScan(std::string_view text) : s_(text) {}

  // A document of `hash_apart_from` bytes and more has its records hashed
  // on a second thread while this one checks them.
  std::optional<ScannedDocument> document(std::size_t hash_apart_from) {
    ScannedDocument scanned;
    if (!literal("{\n  \"waiting\": [")) return std::nullopt;
    HashedRecords hashed(s_, p_, s_.size() >= hash_apart_from);
    // Room for records of 64 bytes and more, which most are.
    scanned.waiting.reserve(s_.size() / 64 + 16);
    if (peek() == ']') {
      ++p_;
    } else {
      for (;;) {
        if (!line_break(2)) return std::nullopt;
        const std::size_t begin = p_;
        if (!value(2)) return std::nullopt;
        scanned.waiting.add_text(begin, p_ - begin);
        if (peek() == ',') {
          ++p_;
          continue;
        }
        if (!line_break(1) || !literal("]")) return std::nullopt;
        break;
      }
    }
    // The records are as the writer writes them, so the hashes of their
    // text are those of their values.
    std::optional<WaitingTextHashes> hashes = hashed();
    if (!hashes || hashes->count != scanned.waiting.size() || hashes->end != p_ - 1) return std::nullopt;
    scanned.waiting.take_hashes(std::move(hashes->hashes));
    // The rest is only checked: the seal's input past the waiting records is
    // written out again from the values, which are few.
    if (!literal(",\n  \"pending\": ")) return std::nullopt;
    const std::size_t pending = p_;
    if (!value(1)) return std::nullopt;
    scanned.pending = s_.substr(pending, p_ - pending);
    if (!literal(",\n  \"next_id\": ") || !whole_number(scanned.next_id)) return std::nullopt;
    if (literal(",\n  \"accounted\": ")) {
      std::uint64_t accounted = 0;
      if (!whole_number(accounted) || !literal(",\n  \"seal\": \"")) return std::nullopt;
      scanned.accounted = accounted;
      scanned.seal = parse_seal_hex(s_.substr(p_, 32));
      if (!scanned.seal) return std::nullopt;
      p_ += 32;
      if (!literal("\"")) return std::nullopt;
    }
    if (!literal("\n}") || p_ != s_.size()) return std::nullopt;
    return scanned;
  }

 private:
  // A container this many levels into the document is as deep as the reader
  // reads the document (see `kDocumentDepth` in projection_document.h).
  static constexpr int kTooDeep = json::kMaxDepth + 1;

  char peek() const { return p_ < s_.size() ? s_[p_] : '\0'; }

  // Inlined, so that comparing with a word of known length takes no call.
  [[gnu::always_inline]] bool literal(std::string_view word) {
    if (s_.size() - p_ < word.size() || std::memcmp(s_.data() + p_, word.data(), word.size()) != 0) return false;
    p_ += word.size();
    return true;
  }

  // A line feed and the indentation of `level`, which the compact text
  // leaves out.
  [[gnu::always_inline]] bool line_break(int level) {
    const std::size_t n = 2 * static_cast<std::size_t>(level);
    if (s_.size() - p_ < n + 1 || s_[p_] != '\n') return false;
    if (!blanks(s_.data() + p_ + 1, n)) return false;
    p_ += n + 1;
    return true;
  }

  // Whether the `n` bytes at `at` are all blanks, compared a word at a time;
  // the last word of each size overlaps the one before, so no byte is
  // compared alone (indentation is mostly 4 or 6 blanks).
  [[gnu::always_inline]] static bool blanks(const char* at, std::size_t n) {
    if (n >= 8) {
      std::uint64_t word;
      for (std::size_t k = 0; k + 8 <= n; k += 8) {
        std::memcpy(&word, at + k, 8);
        if (word != 0x2020202020202020ULL) return false;
      }
      std::memcpy(&word, at + n - 8, 8);
      return word == 0x2020202020202020ULL;
    }
    if (n >= 4) return ends_blank<std::uint32_t>(at, n);
    if (n >= 2) return ends_blank<std::uint16_t>(at, n);
    return n == 0 || at[0] == ' ';
  }

  // Whether the first and the last word of the `n` bytes at `at` (n at
  // least a word, at most two) are blanks.
  template <class Word>
  [[gnu::always_inline]] static bool ends_blank(const char* at, std::size_t n) {
    constexpr Word kBlanks = static_cast<Word>(0x2020202020202020ULL);
    Word first;
    Word last;
    std::memcpy(&first, at, sizeof(Word));
    std::memcpy(&last, at + n - sizeof(Word), sizeof(Word));
    return first == kBlanks && last == kBlanks;
  }

  bool value(int level) {
    switch (peek()) {
      case '{': return level < kTooDeep && object(level);
      case '[': return level < kTooDeep && array(level);
      case '"': return string();
      case 't':
        if (!literal("true")) return false;
        break;
      case 'f':
        if (!literal("false")) return false;
        break;
      case 'n':
        if (!literal("null")) return false;
        break;
      default:
        if (!number()) return false;
    }
    return true;
  }

  bool array(int level) {
    ++p_;
    if (peek() == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      if (!line_break(level + 1) || !value(level + 1)) return false;
      if (peek() == ',') {
        ++p_;
        continue;
      }
      if (!line_break(level) || !literal("]")) return false;
      return true;
    }
  }

  bool object(int level) {
    ++p_;
    if (peek() == '}') {
      ++p_;
      return true;
    }
    // The keys as written: the writer spells each text one way only, so
    // two keys are the same exactly when their bytes are.
    const std::size_t base = keys_.size();
    for (;;) {
      if (!line_break(level + 1)) return false;
      const std::size_t begin = p_;
      if (peek() != '"' || !string()) return false;
      keys_.push_back(s_.substr(begin, p_ - begin));
      if (!literal(": ") || !value(level + 1)) return false;
      if (peek() == ',') {
        ++p_;
        continue;
      }
      if (!line_break(level) || !literal("}")) return false;
      break;
    }
    const bool unique = distinct(base);
    keys_.resize(base);
    return unique;
  }

  // Keys are short: compared a word at a time here, where a call to compare
  // them would cost more than the comparing.
  static bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    std::size_t k = 0;
    for (; k + 8 <= a.size(); k += 8) {
      std::uint64_t x;
      std::uint64_t y;
      std::memcpy(&x, a.data() + k, 8);
      std::memcpy(&y, b.data() + k, 8);
      if (x != y) return false;
    }
    for (; k < a.size(); ++k) {
      if (a[k] != b[k]) return false;
    }
    return true;
  }

  bool distinct(std::size_t base) {
    const auto first = keys_.begin() + static_cast<std::ptrdiff_t>(base);
    if (keys_.size() - base <= 16) {
      for (auto a = first; a != keys_.end(); ++a) {
        for (auto b = first; b != a; ++b) {
          if (same_key(*a, *b)) return false;
        }
      }
      return true;
    }
    std::vector<std::string_view> sorted(first, keys_.end());
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
  }

  // Strings and numbers as the writer spells them (platform/json's exact
  // form); the layout around them is this document's own.
  bool string() { return json::scan_exact_string(s_, p_); }
  bool whole_number(std::uint64_t& value) { return json::scan_exact_whole_number(s_, p_, value); }
  bool number() { return json::scan_exact_number(s_, p_, written_); }

  std::string_view s_;
  std::size_t p_ = 0;
  std::vector<std::string_view> keys_;  // of the objects being walked
  std::string written_;
};

}  // namespace

std::optional<ScannedDocument> scan_document(std::string_view document, std::size_t hash_apart_from) {
  return CanonicalScan(document).document(hash_apart_from);
}

bool same_value(const json::Value& a, const json::Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case json::Kind::Null: return true;
    case json::Kind::Bool: return a.as_bool() == b.as_bool();
    case json::Kind::Unsigned: return a.as_unsigned() == b.as_unsigned();
    case json::Kind::Negative: return a.as_negative() == b.as_negative();
    case json::Kind::Float: {
      const double x = a.as_float();
      const double y = b.as_float();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case json::Kind::String: return a.as_string().view() == b.as_string().view();
    case json::Kind::Array:
      return std::equal(a.as_array().begin(), a.as_array().end(), b.as_array().begin(), b.as_array().end(),
                        same_value);
    case json::Kind::Object:
      return std::equal(a.as_object().begin(), a.as_object().end(), b.as_object().begin(), b.as_object().end(),
                        [](const json::Member& x, const json::Member& y) {
                          return x.key.view() == y.key.view() && same_value(x.value, y.value);
                        });
  }
  return false;
}

}  // namespace qm::queue
