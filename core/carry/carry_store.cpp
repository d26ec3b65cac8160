/*
 * Reads a carry store in two layers: `open_carry_store` deals with the path, the lock and the
 * encoding, and `read_carry_store` works on the text alone. The text is checked in order: header
 * line, kind, version, final line feed, then each entry. The first failure ends the reading, so a
 * caller gets either the whole list or one error, never a partial list.
 */
#include "core/carry/carry_store.h"

#include <fmt/format.h>

#include "core/schema/schema_id_traits.h"
#include "platform/fs/file.h"
#include "platform/fs/metadata.h"
#include "platform/record/record.h"
#include "platform/text/ascii.h"
#include "platform/text/quote.h"
#include "platform/text/utf8.h"

namespace qm::carry {

struct Header {
  std::uint32_t schema_version = 0;
  std::string kind;
};

inline auto describe(record::Tag<Header>) {
  using namespace record;
  return record_type<Header>("Header", "", field("schema_version", &Header::schema_version),
                             field("kind", &Header::kind))
      .read_positional();
}

inline auto describe(record::Tag<CarriedEntry>) {
  using namespace record;
  // An entry line may be an array in this field order or an object with these keys, so reordering
  // the fields would change how array lines are read.
  return record_type<CarriedEntry>("CarriedEntry", "", field("ts", &CarriedEntry::ts),
                                   field("schema", &CarriedEntry::schema), field("message", &CarriedEntry::message))
      .read_positional();
}

namespace {

constexpr std::string_view kStore = "a carry store";
constexpr std::string_view kKind = "quillmere-carry-store";

spool::SpoolError not_a_store(const std::string& path, std::string reason) {
  return spool::SpoolError::not_a(path, std::string(kStore), std::move(reason));
}

// `entry` counts from 1 and leaves out the header, so the file's second line is reported as record
// 1.
spool::SpoolError carry_entry_error(const std::string& path, std::size_t entry, std::string_view reason) {
  return spool::SpoolError::not_a_document(path, path, fmt::format("record {}: {}", entry, reason));
}

// The record reader accepts any string as `ts`, so its form is checked here, after the fields have
// been read.
std::expected<CarriedEntry, spool::SpoolError> read_carried_entry(std::string_view line, std::size_t entry,
                                                                  const std::string& path) {
  auto read = record::read_json_text<CarriedEntry>(line);
  if (!read) return std::unexpected(carry_entry_error(path, entry, read.error().message()));
  if (!is_carry_timestamp(read->ts))
    return std::unexpected(carry_entry_error(
        path, entry,
        fmt::format("its ts {} is not RFC 3339 with millisecond precision in UTC", text::quoted_form(read->ts))));
  return std::move(*read);
}

// The caller must make sure that `from + count` lies within `s`, as there is no bounds check.
// "2024" builds up as 2, 20, 202, 2024; on false, `value` holds only the digits before the bad
// character.
bool digits(std::string_view s, std::size_t from, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (!text::is_ascii_digit(s[i])) return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

// `month` must be 1 to 12 because it indexes the table. 1900 divides by 100 but not by 400, so its
// February has 28 days; 2000 divides by 400, so its February has 29.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool is_carry_timestamp(std::string_view ts) {
  // Every fixed index below depends on this exact length.
  if (ts.size() != 24) return false;
  if (ts[4] != '-' || ts[7] != '-' || ts[10] != 'T' || ts[13] != ':' || ts[16] != ':' || ts[19] != '.' ||
      ts[23] != 'Z')
    return false;
  int year, month, day, hour, minute, second, millis;
  if (!digits(ts, 0, 4, year) || !digits(ts, 5, 2, month) || !digits(ts, 8, 2, day) || !digits(ts, 11, 2, hour) ||
      !digits(ts, 14, 2, minute) || !digits(ts, 17, 2, second) || !digits(ts, 20, 3, millis))
    return false;
  if (month < 1 || month > 12) return false;
  // The month check has to come first, since `days_in_month` would otherwise index outside its
  // table.
  if (day < 1 || day > days_in_month(year, month)) return false;
  // Digits alone cannot give a negative number, so upper limits are enough. Second 60 is refused,
  // which rules out leap seconds.
  return hour <= 23 && minute <= 59 && second <= 59;
}

std::expected<std::vector<CarriedEntry>, spool::SpoolError> read_carry_store(const std::string& path,
                                                                             std::string_view text) {
  const std::size_t first = text.find('\n');
  if (first == std::string_view::npos)
    return std::unexpected(not_a_store(
        path, text.empty() ? "it is empty, and a carry store starts with its header line" : "it has no header line"));
  auto header = record::read_json_text<Header>(text.substr(0, first));
  // The kind is judged before the version, so a file of another kind is called not a carry store
  // instead of a store with an unreadable version.
  if (!header || header->kind != kKind) return std::unexpected(not_a_store(path, "its first line is not a carry store's header"));
  if (header->schema_version != spool::kSchemaVersion)
    return std::unexpected(spool::SpoolError::not_a_document(
        path, path, spool::version_refusal(std::to_string(header->schema_version))));

  std::string_view rest = text.substr(first + 1);
  // Besides refusing a half-written last entry, this guarantees that each `find` in the loop below
  // meets a line feed; otherwise `end` would be npos and `end + 1` would wrap to 0, removing
  // nothing.
  if (!rest.empty() && rest.back() != '\n')
    return std::unexpected(spool::SpoolError::not_a_document(path, path, "it ends in a torn record"));

  std::vector<CarriedEntry> entries;
  std::size_t number = 0;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto entry = read_carried_entry(line, ++number, path);
    if (!entry) return std::unexpected(std::move(entry.error()));
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::expected<std::vector<CarriedEntry>, spool::SpoolError> open_carry_store(const std::string& path) {
  // A failure to get metadata is passed over here and left for the open below to report.
  if (auto meta = fs::metadata(path); meta && meta->is_directory)
    return std::unexpected(not_a_store(path, "it is a directory"));
  // Only a regular file is read: a named pipe or a device would block or never end.
  auto file = fs::File::open(path, fs::OpenOptions::reading_regular());
  if (!file) {
    if (file.error().not_found()) return std::unexpected(not_a_store(path, "nothing is there"));
    return std::unexpected(spool::SpoolError::io(file.error()));
  }
  // The lock is taken before the first byte is read and kept until the entries are parsed, so a
  // writer that takes an exclusive lock cannot change the file partway through.
  if (auto locked = file->lock(fs::LockMode::Shared); !locked)
    return std::unexpected(spool::SpoolError::io(locked.error()));
  std::string text;
  if (auto read = file->read_to_end(text); !read) return std::unexpected(spool::SpoolError::io(read.error()));
  // Bad encoding is reported as a read error, not as a malformed record, because no line has been
  // looked at yet.
  if (!text::is_valid_utf8(text))
    return std::unexpected(spool::SpoolError::io("read", path, "stream did not contain valid UTF-8"));
  auto entries = read_carry_store(path, text);
  file->close();
  return entries;
}

}  // namespace qm::carry
