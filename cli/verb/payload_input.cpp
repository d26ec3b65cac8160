/*
 * Reads text and JSON payloads from a file or standard input for the verbs. The readers return the
 * whole text or a plain reason, and check that it is UTF-8 before anyone parses it.
 * `read_payload_input` builds on them, adds the source to the reason and parses the text. Each of
 * its failures is an invocation error, so it gives exit status 2.
 */
#include "cli/verb/payload_input.h"

#include <cerrno>

#include <fmt/format.h>

#include "platform/fs/file.h"
#include "platform/json/reader.h"
#include "platform/text/utf8.h"

namespace qm::cli {
namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

}  // namespace

std::expected<std::string, std::string> read_payload_file(const std::filesystem::path& path) {
  auto bytes = fs::read_file_limited(path.string(), kMaxPayloadBytes);
  // EFBIG marks a file over the limit and is reworded as the input-size message; other errors keep
  // the system's text.
  if (!bytes)
    return std::unexpected(bytes.error().code == EFBIG ? input_too_large(kMaxPayloadBytes).message()
                                                       : bytes.error().system_text());
  if (!text::is_valid_utf8(*bytes)) return std::unexpected(std::string(kNotUtf8));
  return std::move(*bytes);
}

std::expected<std::string, std::string> read_stdin_text(Env& env) {
  auto text = env.read_stdin(kMaxPayloadBytes);
  if (!text) return std::unexpected(text.error().message());
  if (!text::is_valid_utf8(*text)) return std::unexpected(std::string(kNotUtf8));
  return std::move(*text);
}

// Has no size limit, unlike the two payload readers above.
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path) {
  auto bytes = fs::read_file(path.string());
  if (!bytes) return std::unexpected(bytes.error().system_text());
  if (!text::is_valid_utf8(*bytes)) return std::unexpected(std::string(kNotUtf8));
  return std::move(*bytes);
}

// For messages only: bytes that are not UTF-8 are replaced, so the result may no longer name the
// file.
std::string display_path(const std::filesystem::path& path) { return text::to_lossy_utf8(path.string()); }

// Without a path the payload comes from standard input.
std::expected<json::Value, CliError> read_payload_input(Env& env, const std::optional<std::filesystem::path>& path) {
  std::expected<std::string, std::string> text;
  if (path) {
    text = read_payload_file(*path);
    if (!text)
      return std::unexpected(CliError::invocation(fmt::format("cannot read {}: {}", display_path(*path), text.error())));
  } else {
    text = read_stdin_text(env);
    if (!text) return std::unexpected(CliError::invocation("cannot read the payload on stdin: " + text.error()));
  }
  auto value = json::parse(*text);
  if (!value)
    return std::unexpected(CliError::invocation(fmt::format(
        "the payload is not JSON: {}; pass it on stdin or with --file <path>", value.error().message())));
  return std::move(*value);
}

}  // namespace qm::cli
