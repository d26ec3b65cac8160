// The pass cache of a command validator: one small JSON file per message the
// validator passed under one bar (its argument vector and the output of its
// bar fingerprint command). The key is computed from exactly the bytes sent
// to the validator, the argument vector and the fingerprint, so one pass
// serves every queue and caller sharing the validator and directory.
//
// A stored pass counts only when its file is a plain file (no symbolic link,
// named pipe or device: see fs::open_plain), parses strictly as a
// `PassRecord` and agrees with the key in every field; anything else is a
// miss, and the next passing run writes the file anew. The directory is
// created private (0700) and passes are written to a per-process staging
// file and renamed into place, so readers see no file or a whole one.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/digest/digest.h"
#include "platform/fs/error.h"
#include "platform/record/describe.h"

namespace qm::validator {

inline constexpr std::uint32_t kPassRecordVersion = 1;

// The stored form of a pass, keys in this order.
struct PassRecord {
  std::uint32_t schema_version = kPassRecordVersion;
  std::string content;
  std::string bar;
  std::string fingerprint;
  std::vector<std::string> command;
  bool operator==(const PassRecord&) const = default;
};

inline auto describe(record::Tag<PassRecord>) {
  using namespace record;
  return record_type<PassRecord>(
      "PassRecord", "A message a command validator passed under one bar.",
      field("schema_version", &PassRecord::schema_version, "The pass file format: 1."),
      field("content", &PassRecord::content, "SHA-256 of the message's compact JSON text, in hex."),
      field("bar", &PassRecord::bar, "SHA-256 of the argument vector and the fingerprint, in hex."),
      field("fingerprint", &PassRecord::fingerprint, "The bar fingerprint command's trimmed output."),
      field("command", &PassRecord::command, "The validator's argument vector."));
}

// The key of one judgement: the `PassRecord` it would store.
using PassKey = PassRecord;

// content: SHA-256 of `text`; bar: SHA-256 of every item of `command`
// followed by a 0x00 byte, then one 0xFF byte, then `fingerprint`.
std::expected<PassKey, digest::DigestError> make_pass_key(const std::vector<std::string>& command,
                                                          std::string_view text, std::string fingerprint);

// "{content}.{bar}.pass.json"
std::string pass_file_name(const PassKey& key);

// The file as a pretty-printed `PassRecord`, no line end after it.
std::string pass_file_text(const PassKey& key);

// Whether `dir` holds a pass for `key` that can be trusted.
bool stored_pass_holds(const std::string& dir, const PassKey& key);

// Writes the pass for `key` into `dir` (created, with missing parents, the
// last one private) through "{content}.{bar}.pass.{pid}.tmp".
std::expected<void, fs::FsError> store_pass(const std::string& dir, const PassKey& key);

}  // namespace qm::validator
