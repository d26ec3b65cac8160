// Records kept as their text until they are looked at.
#include "core/projection_text/waiting.h"

#include <charconv>
#include <cstring>

#include "core/queue_format/log_line.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::queue {

namespace {

// A record's text in a document starts at two levels of indentation; its own
// keys stand at three.
constexpr std::string_view kOwnId = "\n      \"id\": ";
constexpr std::string_view kBetweenRecords = ",\n    ";

}  // namespace

json::Value WaitingList::read_text(std::string_view text) {
  // A record is as deep as a log line may be. The text was checked to read
  // as exactly one value when the list was made, so this does not fail.
  auto record = json::parse(text);
  return record ? std::move(*record) : json::Value();
}

const json::Value& WaitingList::operator[](std::size_t i) const {
  const Slot& slot = slots_[i];
  if (!slot.read) {
    slot.record = read_text(text_of(i));
    slot.read = true;
  }
  return slot.record;
}

std::optional<std::uint64_t> WaitingList::id_of(std::size_t i) const {
  const Slot& slot = slots_[i];
  if (slot.read) return record_id(slot.record);
  // As written, an object's own `id` is a line of its own at three levels of
  // indentation (strings hold no line feed, deeper values are indented
  // further), and an integer without fraction or exponent is its digits.
  const std::string_view text = text_of(i);
  if (!text.starts_with('{')) return std::nullopt;
  const std::size_t at = text.find(kOwnId);
  if (at == std::string_view::npos) return std::nullopt;
  const char* first = text.data() + at + kOwnId.size();
  const char* last = text.data() + text.size();
  std::uint64_t id = 0;
  auto [end, error] = std::from_chars(first, last, id);
  if (error != std::errc() || end == last || (*end != ',' && *end != '\n')) return std::nullopt;
  return id;
}

void WaitingList::changed_from(std::size_t i) {
  if (i >= sealed_) return;
  sealed_ = i;
  every_.resize(std::min(every_.size(), i / kSealEvery));
  last_holds_ = false;
  rest_holds_ = false;
  rest_every_.clear();
}

void WaitingList::push_back(json::Value record) { slots_.push_back(Slot{std::move(record)}); }

json::Value WaitingList::take(std::size_t i) {
  (*this)[i];
  json::Value record = std::move(slots_[i].record);
  slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(i));
  if (i == 0 && rest_holds_ && last_holds_ && last_count_ == sealed_ && sealed_ > 0) {
    // The hashes of the list without its first record are now the list's.
    --sealed_;
    every_ = std::move(rest_every_);
    last_ = rest_last_;
    last_count_ = sealed_;
    rest_every_.clear();
    rest_holds_ = false;
  } else {
    changed_from(i);
  }
  return record;
}

void WaitingList::replace(std::size_t i, json::Value record) {
  slots_[i] = Slot{std::move(record)};
  changed_from(i);
}

std::vector<json::Value> WaitingList::values() && {
  std::vector<json::Value> records;
  records.reserve(slots_.size());
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    (*this)[i];
    records.push_back(std::move(slots_[i].record));
  }
  *this = WaitingList();
  return records;
}

bool operator==(const WaitingList& a, const WaitingList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

std::string_view WaitingList::text_of(std::size_t i) const {
  const Slot& slot = slots_[i];
  if (slot.size == 0 || !document_) return {};
  return std::string_view(*document_).substr(slot.begin, slot.size);
}

SealHash WaitingList::hash_through(std::size_t count) const {
  if (last_holds_ && last_count_ == count) return last_;
  SealHash hash;
  hash.add("[[");
  std::size_t from = 0;
  if (const std::size_t kept = std::min(every_.size(), count / kSealEvery); kept > 0) {
    hash = every_[kept - 1];
    from = kept * kSealEvery;
  }
  // The few records after the last hash kept, as they were sealed: they have
  // not changed, so their text (or value) is what was hashed.
  std::string compact;
  for (std::size_t i = from; i < count; ++i) {
    if (i > 0) hash.add(',');
    if (std::string_view text = text_of(i); !text.empty()) {
      hash.add_pretty(text);
    } else {
      compact.clear();
      json::write_compact(compact, (*this)[i]);
      hash.add(compact);
    }
  }
  return hash;
}

SealHash WaitingList::seal() {
  SealHash hash = hash_through(sealed_);
  // The hash without the first record goes along when it holds for the
  // records sealed, or when none are.
  bool rest = rest_holds_ && last_holds_ && last_count_ == sealed_;
  SealHash rest_hash = rest_last_;
  if (!rest && sealed_ == 0) {
    rest = true;
    rest_hash = SealHash();
    rest_hash.add("[[");
    rest_every_.clear();
  }
  std::string compact;
  for (std::size_t i = sealed_; i < slots_.size(); ++i) {
    compact.clear();
    std::string_view text = text_of(i);
    if (text.empty()) {
      json::write_compact(compact, (*this)[i]);
      text = compact;
    }
    auto add = [&](SealHash& to) {
      if (compact.empty()) {
        to.add_pretty(text);
      } else {
        to.add(compact);
      }
    };
    if (i > 0) hash.add(',');
    add(hash);
    if ((i + 1) % kSealEvery == 0 && every_.size() == i / kSealEvery) every_.push_back(hash);
    if (rest && i > 0) {
      if (i > 1) rest_hash.add(',');
      add(rest_hash);
      keep_rest(i, rest_hash);
    }
  }
  sealed_ = slots_.size();
  last_ = hash;
  last_count_ = sealed_;
  last_holds_ = true;
  if (rest) {
    rest_last_ = rest_hash;
    rest_holds_ = true;
  }
  return hash;
}

void WaitingList::keep_rest(std::size_t count, const SealHash& after) {
  if (count % kSealEvery == 0 && rest_every_.size() == count / kSealEvery - 1) rest_every_.push_back(after);
}

void WaitingList::add_text(std::size_t begin, std::size_t size) {
  Slot slot;
  slot.begin = begin;
  slot.size = static_cast<std::uint32_t>(size);
  slot.read = false;
  slots_.push_back(std::move(slot));
}

void WaitingList::take_hashes(Hashes hashes) {
  sealed_ = slots_.size();
  if (sealed_ == 0) return;
  every_ = std::move(hashes.every);
  last_ = hashes.last;
  last_count_ = sealed_;
  last_holds_ = true;
  rest_every_ = std::move(hashes.rest_every);
  rest_last_ = hashes.rest_last;
  rest_holds_ = true;
}

std::optional<std::string> WaitingList::take_document() {
  if (!document_ || document_.use_count() != 1) return std::nullopt;
  bool fresh = false;
  for (const Slot& slot : slots_) {
    if (slot.size == 0) {
      fresh = true;
    } else if (fresh) {
      return std::nullopt;
    }
  }
  // Every document is made as a mutable string; this one is ours alone.
  return std::move(*std::const_pointer_cast<std::string>(document_));
}

std::size_t WaitingList::last_beside(std::size_t i) const {
  std::size_t last = i;
  while (last + 1 < slots_.size() && slots_[last + 1].size > 0 &&
         slots_[last + 1].begin == slots_[last].begin + slots_[last].size + kBetweenRecords.size()) {
    ++last;
  }
  return last;
}

std::size_t WaitingList::write(std::string& out, std::string_view head, bool over_document) {
  std::size_t i = 0;
  const std::size_t count = slots_.size();
  std::size_t start = out.size();
  if (!over_document) {
    out += head;
  } else {
    // Over the document: the records with text come first, in the order of
    // their text, each after the head and the text between records that
    // stood before it, so what is kept only moves toward the start, never
    // onto text still to be moved. The text keeps its length meanwhile; it
    // is cut to what was written after.
    char* data = out.data();
    start = 0;
    if (count > 0 && slots_[0].size > 0) {
      // The document starts where the first record kept stays in place, as
      // after a claim of the first record, unless that leaves more bytes
      // unused before it than it keeps after it: changes without end in one
      // process would grow the text without end.
      const std::size_t lead = head.size() + std::string_view("[\n    ").size();
      const std::size_t first = slots_[0].begin;
      if (first >= lead && first - lead <= out.size() - first) start = first - lead;
    }
    std::size_t at = start;
    auto put = [&](std::string_view bytes) {
      std::memcpy(data + at, bytes.data(), bytes.size());
      at += bytes.size();
    };
    put(head);
    if (count > 0 && slots_[0].size > 0) put("[");
    for (; i < count && slots_[i].size > 0; ++i) {
      put(i > 0 ? kBetweenRecords : std::string_view("\n    "));
      const std::size_t from = slots_[i].begin;
      const std::size_t last = last_beside(i);
      const std::size_t length = slots_[last].begin + slots_[last].size - from;
      if (at != from) std::memmove(data + at, data + from, length);
      for (std::size_t k = i; k <= last; ++k) slots_[k].begin = slots_[k].begin - from + at;
      at += length;
      i = last;
    }
    out.resize(at);
  }
  if (count == 0) {
    out += "[]";
    return start;
  }
  if (i == 0) out.push_back('[');
  while (i < count) {
    if (i > 0) out += kBetweenRecords;
    else out += "\n    ";
    if (slots_[i].size == 0) {
      Slot& slot = slots_[i];
      slot.begin = out.size();
      json::write_pretty(out, (*this)[i], 2);
      slot.size = static_cast<std::uint32_t>(out.size() - slot.begin);
      ++i;
      continue;
    }
    // The records that stand side by side in the old document go over in
    // one piece, the text between them included.
    const std::size_t last = last_beside(i);
    const std::size_t from = slots_[i].begin;
    const std::size_t length = slots_[last].begin + slots_[last].size - from;
    const std::size_t to = out.size();
    out.append(*document_, from, length);
    for (std::size_t k = i; k <= last; ++k) slots_[k].begin = slots_[k].begin - from + to;
    i = last + 1;
  }
  out += "\n  ]";
  return start;
}

}  // namespace qm::queue
