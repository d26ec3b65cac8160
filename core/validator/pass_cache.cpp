#include "core/validator/pass_cache.h"

#include <fmt/format.h>

#include "platform/fs/directory.h"
#include "platform/fs/file.h"
#include "platform/fs/metadata.h"
#include "platform/fs/replace.h"
#include "platform/fs/staging.h"
#include "platform/json/writer.h"
#include "platform/record/record.h"

namespace qm::validator {

std::expected<PassKey, digest::DigestError> make_pass_key(const std::vector<std::string>& command,
                                                          std::string_view text, std::string fingerprint) {
  auto content = digest::sha256(text);
  if (!content) return std::unexpected(content.error());
  digest::Sha256Hasher bar;
  for (const auto& item : command) {
    bar.update(item);
    bar.update(std::string_view("\0", 1));
  }
  bar.update("\xff");
  bar.update(fingerprint);
  auto bar_digest = bar.finish();
  if (!bar_digest) return std::unexpected(bar_digest.error());
  PassKey key;
  key.content = digest::hex_digest(*content);
  key.bar = digest::hex_digest(*bar_digest);
  key.fingerprint = std::move(fingerprint);
  key.command = command;
  return key;
}

std::string pass_file_name(const PassKey& key) { return fmt::format("{}.{}.pass.json", key.content, key.bar); }

std::string pass_file_text(const PassKey& key) { return json::to_pretty(record::to_value(key)); }

bool stored_pass_holds(const std::string& dir, const PassKey& key) {
  // Only a plain file of the directory: a named pipe in its place would hold
  // the judgement for ever, a link could stand in for a pass never made.
  auto text = fs::read_plain_file(fs::join(dir, pass_file_name(key)));
  if (!text) return false;
  auto stored = record::read_json_text<PassRecord>(*text);
  // Equal in every field: the version, both digests, the fingerprint and
  // the argument vector item for item.
  return stored && *stored == key;
}

std::expected<void, fs::FsError> store_pass(const std::string& dir, const PassKey& key) {
  // Private: the file names say which messages passed.
  if (auto made = fs::create_private_directory(dir, fs::Parents::Usual); !made) return made;
  std::string target = fs::join(dir, pass_file_name(key));
  std::string staging = fs::staging_name(fs::join(dir, fmt::format("{}.{}.pass", key.content, key.bar)), ".tmp");
  return fs::replace_file(target, staging, pass_file_text(key));
}

}  // namespace qm::validator
