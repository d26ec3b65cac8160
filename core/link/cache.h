// The schema cache on disk: one key directory per remote URL (the first 32
// hexadecimal digits of the SHA-256 of the URL text), holding for each
// version the document as served ("{version}.json") and its metadata
// ("{version}.meta.json"). Files are written by atomic replacement from a
// uniquely named temporary file; directories are created private (0700).
// Anything that does not read back exactly as written is skipped as if
// absent, never trusted: so is a file that is not a plain file of its key
// directory (a symbolic link, a named pipe, a device), and a key directory
// that is a symbolic link, which is neither read, written nor cleared
// through. Reading is bounded by the limits below.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/link/fetch.h"
#include "core/link/link_error.h"
#include "core/link/settings.h"
#include "core/schema/bundle.h"

namespace qm::link {

inline constexpr std::uint64_t kMaxMetaBytes = 65536;

struct EntryMeta {
  std::string url;
  schema::BundleVersion version;
  std::int64_t confirmed_at = 0;  // seconds since 1970, UTC
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
};

struct CacheEntry {
  EntryMeta meta;
  schema::Bundle bundle;
  std::filesystem::path meta_path;
  std::filesystem::path document_path;
};

struct CacheRow {
  std::string url;
  schema::BundleVersion version;
  std::int64_t confirmed_at = 0;
};

struct EntryPaths {
  std::filesystem::path document;
  std::filesystem::path meta;
};

// 2026-09-16T13:42:23Z, and back (nothing for any other form).
std::string format_utc_second(std::int64_t epoch_seconds);
std::optional<std::int64_t> parse_utc_second(std::string_view text);

std::filesystem::path cache_key_path(const std::filesystem::path& cache_dir, std::string_view url);
EntryPaths entry_paths(const std::filesystem::path& key_dir, const schema::BundleVersion& version);

// The metadata file's written form, and its strict reading.
std::string render_entry_meta(const EntryMeta& meta);
std::expected<EntryMeta, std::string> parse_entry_meta(std::string_view text);

std::expected<std::vector<CacheEntry>, std::string> read_cache_entries(const std::filesystem::path& dir,
                                                                      const std::optional<std::string>& url);
// Never fails: anything unreadable gives no entries.
std::vector<CacheEntry> cache_entries_for_url(const std::filesystem::path& key_dir, const std::string& url);

// Writes through ".{name}.{pid}.{counter}.tmp" beside the target.
std::expected<void, std::string> write_cache_file(const std::filesystem::path& target, std::string_view bytes);

std::expected<void, LinkError> store_cache_entry(const std::filesystem::path& key_dir, const std::string& url,
                                                 const schema::BundleVersion& version, const FetchedDocument& document,
                                                 std::int64_t confirmed_at);
std::expected<void, LinkError> write_entry_meta(const std::filesystem::path& meta_path, const EntryMeta& meta);

// Every row, ordered by URL then version.
std::expected<std::vector<CacheRow>, LinkError> list_cache(const CacheSettings& settings);
// Removes every key directory's files; the number of usable entries they held.
std::expected<std::uint64_t, LinkError> clear_cache(const CacheSettings& settings);

}  // namespace qm::link
