/*
 * Keeps fetched bundle documents on disk, one directory per link and two files per version: the
 * document and a meta file with the link, version, confirmation time and validators.
 * store_cache_entry writes the document and then the meta file; read_cache_entries starts from the
 * meta files and yields an entry when link, version, file names and document agree.
 * cache_entries_for_url, list_cache and clear_cache are built on that reader. Disagreeing or
 * unreadable files are skipped, while a directory that cannot be listed is an error for list_cache
 * and clear_cache.
 */
#include "core/link/cache.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "core/link/remote_url.h"
#include "platform/digest/digest.h"
#include "platform/fs/directory.h"
#include "platform/fs/file.h"
#include "platform/fs/metadata.h"
#include "platform/fs/replace.h"
#include "platform/fs/staging.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace qm::link {

using Path = std::filesystem::path;

namespace {

fs::StagingCounter cache_file_counter;

// The shape of the names cache_key_path makes. clear_cache leaves directories of other names
// alone, upper-case hex included.
bool is_lower_hex_key(std::string_view name) {
  return name.size() == 32 && std::all_of(name.begin(), name.end(), text::is_lower_hex_digit);
}

// A key directory is judged as it stands, without following a link: a link
// there is something else at the key's path, so nothing is read or written
// through it, as the listing never goes into it either.
bool is_key_directory(const Path& path) {
  auto found = fs::link_metadata(path.string());
  return found && found->is_directory;
}

// A file of a key directory, read only when it is a plain file there: a
// named pipe would hold the open for ever, and a link could lead anywhere.
std::expected<std::string, std::string> read_cache_file(const Path& path, std::uint64_t limit) {
  auto file = fs::open_plain(path.string(), fs::OpenOptions::reading());
  if (!file) return std::unexpected(file.error().system_text());
  return read_limited(*file, limit);
}

// Creates `dir` and its missing parents, each private to the user.
std::expected<void, std::string> create_private_dirs(const Path& dir) {
  auto created = fs::create_private_directory(dir.string(), fs::Parents::Private);
  if (created) return {};
  if (created.error().code == ENOTDIR) return std::unexpected(std::string("it is not a directory"));
  return std::unexpected(created.error().system_text());
}

// Compares component by component without touching the disk: doubled separators make no
// difference, links are not resolved, and a path is not equal to its own prefix.
bool same_path(const Path& a, const Path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// A listed entry: its path and whether the listing calls it a directory (a
// symbolic link is not one).
struct Listed {
  Path path;
  bool is_directory = false;
};

// Passes the FsError on unworded, because list_key_dirs has to tell a missing directory from other
// failures.
std::expected<std::vector<Listed>, fs::FsError> list_dir(const Path& dir) {
  auto entries = fs::list_directory(dir.string());
  if (!entries) return std::unexpected(std::move(entries.error()));
  std::vector<Listed> listed;
  listed.reserve(entries->size());
  for (auto& entry : *entries) listed.push_back(Listed{dir / entry.name, entry.is_directory});
  return listed;
}

// Byte order with a proper prefix first, then the version order.
bool row_before(const CacheRow& a, const CacheRow& b) {
  if (a.url != b.url) return a.url < b.url;
  return a.version < b.version;
}

}  // namespace

std::string format_utc_second(std::int64_t epoch_seconds) {
  using namespace std::chrono;
  const sys_seconds at{seconds{epoch_seconds}};
  // Rounding down, not towards zero, keeps the time of day non-negative before 1970: -1 is day -1
  // plus 86399 seconds, 1969-12-31T23:59:59Z.
  const auto day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss time{at - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

std::optional<std::int64_t> parse_utc_second(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SSZ exactly.
  if (text.size() != 20) return std::nullopt;
  // A d stands for a digit and anything else for itself. number below relies on this pass, as it
  // subtracts '0' without checking.
  static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd' ? !text::is_ascii_digit(text[i]) : text[i] != shape[i]) return std::nullopt;
  }
  auto number = [&](std::size_t at, std::size_t length) {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  using namespace std::chrono;
  const year_month_day date{year{number(0, 4)}, month{static_cast<unsigned>(number(5, 2))},
                            day{static_cast<unsigned>(number(8, 2))}};
  const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  // The shape lets through dates such as 2023-02-29, which ok() refuses. Second 60 is refused too,
  // so a leap second does not parse.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // For 1970-01-02T00:00:01Z this is 1 * 86400 + 1 = 86401.
  return sys_days{date}.time_since_epoch().count() * 86400LL + hour * 3600 + minute * 60 + second;
}

Path cache_key_path(const Path& cache_dir, std::string_view url) {
  auto digest = digest::sha256(url);
  // Half of the 64 hex digits are kept. The length has to agree with is_lower_hex_key, or
  // clear_cache would pass over the directories; any change to the key also hides existing
  // entries, since read_cache_entries recomputes it.
  std::string hex = digest ? digest::hex_digest(*digest).substr(0, 32) : std::string(32, '0');
  return cache_dir / hex;
}

EntryPaths entry_paths(const Path& key_dir, const schema::BundleVersion& version) {
  return {key_dir / fmt::format("{}.json", version.text()), key_dir / fmt::format("{}.meta.json", version.text())};
}

std::string render_entry_meta(const EntryMeta& meta) {
  json::Object object;
  object.push_back("url", meta.url);
  object.push_back("version", meta.version.text());
  object.push_back("confirmed_at", format_utc_second(meta.confirmed_at));
  // An absent validator is left out; parse_entry_meta also takes null as absent.
  if (meta.etag) object.push_back("etag", *meta.etag);
  if (meta.last_modified) object.push_back("last_modified", *meta.last_modified);
  return json::to_pretty(json::Value(std::move(object))) + "\n";
}

std::expected<EntryMeta, std::string> parse_entry_meta(std::string_view text) {
  // Repeated keys are kept so that the loop below can see and refuse them.
  auto value = json::parse(text, {.keep_duplicate_keys = true});
  if (!value) return std::unexpected(value.error().message());
  const json::Object* object = value->if_object();
  if (!object) return std::unexpected(std::string("it is not an object"));
  const json::String* url = nullptr;
  const json::String* version = nullptr;
  const json::String* confirmed = nullptr;
  std::optional<std::string> etag, last_modified;
  bool seen_etag = false, seen_last_modified = false;
  for (const json::Member& member : *object) {
    // A set slot doubles as the mark that the key was seen. The pointers lead into value, which
    // lives until the return copies the texts out.
    auto text_field = [&](const json::String*& slot) -> bool {
      if (slot || !member.value.is_string()) return false;
      slot = &member.value.as_string();
      return true;
    };
    // Needs its own seen flag because null leaves the slot empty: an etag of null followed by a
    // second etag must still be refused.
    auto validator_field = [&](bool& seen, std::optional<std::string>& slot) -> bool {
      if (seen) return false;
      seen = true;
      if (member.value.is_null()) return true;
      if (!member.value.is_string()) return false;
      slot = header_value_text(member.value.as_string());
      // Text that header_value_text gives nothing for makes the whole meta file unusable, instead
      // of an entry without that validator.
      return slot.has_value();
    };
    bool ok = false;
    if (member.key == "url") ok = text_field(url);
    else if (member.key == "version") ok = text_field(version);
    else if (member.key == "confirmed_at") ok = text_field(confirmed);
    else if (member.key == "etag") ok = validator_field(seen_etag, etag);
    else if (member.key == "last_modified") ok = validator_field(seen_last_modified, last_modified);
    if (!ok) return std::unexpected(fmt::format("the key {} is unknown, repeated or unusable", member.key));
  }
  if (!url || !version || !confirmed) return std::unexpected(std::string("a required key is missing"));
  if (!check_remote_url(*url)) return std::unexpected(std::string("the url is not a remote link"));
  auto parsed_version = schema::BundleVersion::parse(*version);
  if (!parsed_version) return std::unexpected(std::string("the version is not a bundle version"));
  auto at = parse_utc_second(*confirmed);
  if (!at) return std::unexpected(std::string("confirmed_at is not a UTC time to the second"));
  return EntryMeta{*url, std::move(*parsed_version), *at, std::move(etag), std::move(last_modified)};
}

std::expected<std::vector<CacheEntry>, std::string> read_cache_entries(const Path& dir,
                                                                      const std::optional<std::string>& url) {
  auto listed = list_dir(dir);
  if (!listed) return std::unexpected(listed.error().system_text());
  const Path parent = dir.has_parent_path() ? dir.parent_path() : dir;
  std::vector<CacheEntry> entries;
  for (const auto& item : *listed) {
    const std::string name = item.path.filename().string();
    // The search goes by meta files, so a document without one is never an entry.
    if (!text::is_valid_utf8(name) || name.size() < 10 || !name.ends_with(".meta.json")) continue;
    auto text = read_cache_file(item.path, kMaxMetaBytes);
    if (!text) continue;
    auto meta = parse_entry_meta(*text);
    if (!meta) continue;
    if (url && meta->url != *url) continue;
    // The recorded link must hash back to this directory, so an entry copied under another link's
    // key is dropped.
    if (!same_path(cache_key_path(parent, meta->url), dir)) continue;
    const EntryPaths paths = entry_paths(dir, meta->version);
    // Likewise the file must bear its own version's name; a copy renamed to another version is
    // dropped.
    if (!same_path(paths.meta, item.path)) continue;
    auto document = read_cache_file(paths.document, kMaxDocumentBytes);
    if (!document) continue;
    auto bundle = schema::Bundle::parse(*document);
    // The document has to state the version of its meta file, equal in spelling as well as by ==.
    if (!bundle || bundle->version().text() != meta->version.text() || !(bundle->version() == meta->version)) continue;
    entries.push_back(CacheEntry{std::move(*meta), std::move(*bundle), item.path, paths.document});
  }
  return entries;
}

// A link at the key's path, a missing directory and a failed listing all come out as no entries,
// so the caller sees a miss and not an error.
std::vector<CacheEntry> cache_entries_for_url(const Path& key_dir, const std::string& url) {
  if (!is_key_directory(key_dir)) return {};
  auto entries = read_cache_entries(key_dir, url);
  return entries ? std::move(*entries) : std::vector<CacheEntry>{};
}

std::expected<void, std::string> write_cache_file(const Path& target, std::string_view bytes) {
  std::string name = target.filename().string();
  if (!text::is_valid_utf8(name)) name = "entry";
  // The leading dot and the .tmp ending are the marks by which clear_cache finds temporaries left
  // behind. They also keep a temporary from ending in .meta.json, so it is not read as an entry.
  const Path temporary = target.parent_path() / fs::staging_name("." + name, ".tmp", cache_file_counter);
  auto written = fs::replace_file(target.string(), temporary.string(), bytes);
  // The temporary is removed as far as possible; the caller gets the write's error, not the
  // removal's.
  if (!written) {
    (void)fs::remove_entry(temporary.string());
    return std::unexpected(written.error().system_text());
  }
  return {};
}

std::expected<void, LinkError> write_entry_meta(const Path& meta_path, const EntryMeta& meta) {
  if (auto written = write_cache_file(meta_path, render_entry_meta(meta)); !written)
    return std::unexpected(LinkError{Cache{meta_path, fmt::format("cannot write it: {}", written.error())}});
  return {};
}

std::expected<void, LinkError> store_cache_entry(const Path& key_dir, const std::string& url,
                                                 const schema::BundleVersion& version, const FetchedDocument& document,
                                                 std::int64_t confirmed_at) {
  // Anything at the key's path that is not a directory itself, a symbolic
  // link to one included.
  if (auto found = fs::link_metadata(key_dir.string()); found && !found->is_directory)
    return std::unexpected(LinkError{Cache{key_dir, "cannot write it: it is not a directory of the cache"}});
  if (auto created = create_private_dirs(key_dir); !created)
    return std::unexpected(LinkError{Cache{key_dir, fmt::format("cannot write it: {}", created.error())}});
  const EntryPaths paths = entry_paths(key_dir, version);
  // Document before meta: if the second write fails for a version not cached before, what remains
  // is a document without a meta file, which readers ignore.
  if (auto written = write_cache_file(paths.document, document.body); !written)
    return std::unexpected(LinkError{Cache{paths.document, fmt::format("cannot write it: {}", written.error())}});
  return write_entry_meta(paths.meta, EntryMeta{url, version, confirmed_at, document.etag, document.last_modified});
}

namespace {

std::expected<std::vector<Path>, LinkError> list_key_dirs(const Path& cache_dir) {
  auto listed = list_dir(cache_dir);
  // A cache directory that does not exist yet is an empty cache.
  if (!listed && listed.error().not_found()) return std::vector<Path>{};
  if (!listed)
    return std::unexpected(LinkError{Cache{cache_dir, fmt::format("cannot read it: {}", listed.error().system_text())}});
  // Names are not tested here. list_cache can read foreign directories because their contents fail
  // the key check in read_cache_entries; clear_cache tests the name itself.
  std::vector<Path> dirs;
  for (auto& item : *listed)
    if (item.is_directory) dirs.push_back(std::move(item.path));
  return dirs;
}

std::expected<std::vector<CacheEntry>, LinkError> read_key_dir(const Path& key_dir) {
  auto entries = read_cache_entries(key_dir, std::nullopt);
  if (!entries) return std::unexpected(LinkError{Cache{key_dir, fmt::format("cannot read it: {}", entries.error())}});
  return std::move(*entries);
}

}  // namespace

std::expected<std::vector<CacheRow>, LinkError> list_cache(const CacheSettings& settings) {
  if (!settings.dir) return std::unexpected(LinkError{NoCacheDir{}});
  auto dirs = list_key_dirs(*settings.dir);
  if (!dirs) return std::unexpected(std::move(dirs.error()));
  std::vector<CacheRow> rows;
  for (const auto& dir : *dirs) {
    auto entries = read_key_dir(dir);
    if (!entries) return std::unexpected(std::move(entries.error()));
    for (auto& entry : *entries)
      rows.push_back(CacheRow{std::move(entry.meta.url), std::move(entry.meta.version), entry.meta.confirmed_at});
  }
  std::stable_sort(rows.begin(), rows.end(), row_before);
  return rows;
}

std::expected<std::uint64_t, LinkError> clear_cache(const CacheSettings& settings) {
  if (!settings.dir) return std::unexpected(LinkError{NoCacheDir{}});
  auto dirs = list_key_dirs(*settings.dir);
  if (!dirs) return std::unexpected(std::move(dirs.error()));
  std::uint64_t count = 0;
  for (const auto& dir : *dirs) {
    const std::string name = dir.filename().string();
    if (!is_lower_hex_key(name)) continue;
    auto entries = read_key_dir(dir);
    if (!entries) return std::unexpected(std::move(entries.error()));
    // Counts usable entries, not files: a directory with one entry and one leftover temporary adds
    // 1 while three files go.
    count += entries->size();
    // Listed afresh because files that form no usable entry are to be removed too.
    auto listed = list_dir(dir);
    if (!listed)
      return std::unexpected(LinkError{Cache{dir, fmt::format("cannot read it: {}", listed.error().system_text())}});
    for (const auto& item : *listed) {
      const std::string file = item.path.filename().string();
      if (!text::is_valid_utf8(file)) continue;
      // Covers the meta files as well, since .meta.json ends in .json.
      const bool document = file.size() >= 5 && file.ends_with(".json");
      const bool temporary = file.size() >= 4 && file.starts_with('.') && file.ends_with(".tmp");
      if (!document && !temporary) continue;
      if (item.is_directory) continue;
      // A failure ends the run; files removed before it stay removed and the count is lost.
      if (auto removed = fs::remove_file(item.path.string()); !removed)
        return std::unexpected(
            LinkError{Cache{item.path, fmt::format("cannot remove it: {}", removed.error().system_text())}});
    }
    (void)fs::remove_entry(dir.string());  // stays when something else is still in it
  }
  return count;
}

}  // namespace qm::link
