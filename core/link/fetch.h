// Getting a bundle document's bytes: one GET to the origin of a remote link
// (conditional when validators are given), redirects followed here (at most
// five, each target checked like a link, so a remote origin can never send
// us to a loopback host or to plain HTTP), through the proxy the environment
// names (never for a loopback host), under fixed time-outs and a 16 MiB
// limit; or a local file read with a limit. Failures are worded for
// `Unreachable`.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/link/link_error.h"
#include "platform/env/env.h"
#include "platform/fs/file.h"
#include "platform/http/http.h"

namespace qm::link {

inline constexpr int kMaxRedirects = 5;
inline constexpr std::uint64_t kMaxDocumentBytes = 16u << 20;
inline constexpr std::size_t kMaxValidatorBytes = 512;

struct FetchedDocument {
  std::string body;
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
};

struct Validators {
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
};

// The origin's final answer (never a redirect that was followed), any status,
// or `Unreachable` {link, Fetch, why}.
std::expected<http::Response, LinkError> fetch_remote(Env& env, const std::string& link, const std::string& url,
                                                      const std::optional<Validators>& validators);

// The document of a 2xx answer, its validators kept when they are header
// values a request could carry.
std::expected<FetchedDocument, LinkError> read_fetched_document(const std::string& link,
                                                                const http::Response& response);

std::string describe_http_error(const http::HttpError& error);

// The file's content as UTF-8 text, or the reason it cannot be had; reading
// stops one byte past `limit`. The path is opened as its link names it,
// a symbolic link followed.
std::expected<std::string, std::string> read_limited(const std::string& path, std::uint64_t limit);
// The same of a file opened already.
std::expected<std::string, std::string> read_limited(const fs::File& file, std::uint64_t limit);

// `bytes` as a text when it passes the validator rule (at most 512 bytes, no
// control byte but tab, no 127), nothing otherwise.
std::optional<std::string> header_value_text(std::string_view bytes);

// Why a redirect from `from` to `to` (a target that passed the link check)
// is refused: a remote origin may redirect neither to a loopback host nor
// to plain http. Nothing when it may be followed.
std::optional<std::string> redirect_refusal(std::string_view from, std::string_view to);

// The proxy for a request to `url`, by the proxy and exemption variables;
// nothing for direct. A loopback host always goes direct.
std::optional<std::string> proxy_for(Env& env, std::string_view url);

}  // namespace qm::link
