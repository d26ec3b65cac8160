/*
 * Fetches a linked document over HTTP and reads files under a size limit. fetch_remote follows
 * redirects itself, so that each hop gets its own proxy choice and each target passes
 * check_remote_url and redirect_refusal before it is requested. It returns the first answer that
 * is not a redirect, whatever its status; read_fetched_document then accepts only 200 to 299 and
 * picks out the validators for a later conditional request. Failures on this path become an
 * Unreachable error carrying the link as the caller gave it, not the hop that failed. The
 * read_limited pair is separate and reports plain text.
 */
#include "core/link/fetch.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "core/link/remote_url.h"
#include "platform/fs/file.h"
#include "platform/text/ascii.h"
#include "platform/text/quote.h"
#include "platform/text/utf8.h"

namespace qm::link {

namespace {

// The first of `names` set to UTF-8 text that is not blank.
std::optional<std::string> first_counting(Env& env, std::initializer_list<std::string_view> names) {
  // Order decides: a blank or non-UTF-8 value falls through to the next name. The value is
  // returned untrimmed, so callers trim it.
  for (auto name : names) {
    auto value = env.get(name);
    if (value && text::is_valid_utf8(*value) && !text::trim_ascii_white_space(*value).empty()) return value;
  }
  return std::nullopt;
}

// The host of a URL, lower-cased, brackets of an IPv6 address removed.
std::string request_host(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  std::string_view rest = scheme_end == std::string_view::npos ? url : url.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  // An IPv6 address has colons of its own, so it ends at its bracket and not at the first colon:
  // "[::1]:8080" gives "::1", "Host.Example:8443" gives "host.example".
  if (rest.starts_with('[')) {
    if (auto close = rest.find(']'); close != std::string_view::npos) rest = rest.substr(0, close + 1);
  } else {
    rest = rest.substr(0, rest.find(':'));
  }
  while (rest.starts_with('[')) rest.remove_prefix(1);
  while (rest.ends_with(']')) rest.remove_suffix(1);
  return text::to_ascii_lower(rest);
}

// Compares text and resolves nothing. It needs the form request_host gives: lower case, no
// brackets, no port.
bool is_loopback_host(const std::string& host) {
  return host == "localhost" || host == "::1" || host.starts_with("127.");
}

// Matches a host against a comma-separated NO_PROXY list. The host must be in request_host's form;
// entries are brought to that form here.
bool exempted(std::string_view list, const std::string& host) {
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    // Stepping past the end of the list is what ends the loop; npos + 1 would wrap to 0 and start
    // over.
    if (comma == std::string_view::npos) comma = list.size();
    std::string entry = text::to_ascii_lower(text::trim_ascii_white_space(list.substr(start, comma - start)));
    start = comma + 1;
    if (entry.empty()) continue;
    // Strips brackets and port: "[::1]:80" gives "::1" and "a.com:8080" gives "a.com". A bare
    // "::1" has more than one colon, so it is not taken for a host with a port.
    std::size_t lead = entry.find_first_not_of('[');
    entry.erase(0, lead == std::string::npos ? entry.size() : lead);
    if (auto close = entry.find(']'); close != std::string::npos)
      entry.resize(close);
    else if (std::count(entry.begin(), entry.end(), ':') == 1)
      entry.resize(entry.find(':'));
    if (entry == "*") return true;
    // "*.example.com", ".example.com" and "example.com" all mean the same: the host and everything
    // below it.
    std::string_view name = entry;
    while (name.starts_with('*')) name.remove_prefix(1);
    while (name.starts_with('.')) name.remove_prefix(1);
    if (name.empty()) continue;
    // A longer host must have a dot just before the match. For "example.com" (11 characters),
    // "a.example.com" has one at 13 - 11 - 1 = 1, while "badexample.com" has 'd' at 2 and does not
    // match. The length test comes first so that the index cannot wrap.
    if (host == name || (host.size() > name.size() && host.ends_with(name) &&
                         host[host.size() - name.size() - 1] == '.'))
      return true;
  }
  return false;
}

// 304 is left out, so the reply to a conditional request reaches the caller as an answer.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Tab and printable ASCII only. This is narrower than header_value_text, which lets bytes from 128
// up through.
bool header_bytes_ok(std::string_view value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 32 || c > 126)) return false;
  return true;
}

// The URL up to the end of its authority: scheme, "://" and authority.
std::string_view scheme_and_authority(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return url;
  const std::size_t end = url.find_first_of("/?#", scheme_end + 3);
  return url.substr(0, end);
}

LinkError fetch_failure(const std::string& link, std::string why) {
  return LinkError{Unreachable{link, Doing::Fetch, std::move(why)}};
}

}  // namespace

// Gives the reason for refusing, or nothing if the hop is allowed. `from` is the hop just
// answered, not the first URL, so a chain that starts on a loopback host comes under these rules
// once it has left it.
std::optional<std::string> redirect_refusal(std::string_view from, std::string_view to) {
  if (is_loopback_host(request_host(from))) return std::nullopt;
  // A remote origin must not steer us at our own machine's services, nor
  // down to plain HTTP.
  if (is_loopback_host(request_host(to))) return std::string("a remote origin may not send a link to a loopback host");
  if (text::to_ascii_lower(to.substr(0, 8)) != "https://") return std::string("a remote origin may not send a link to plain http");
  return std::nullopt;
}

std::optional<std::string> proxy_for(Env& env, std::string_view url) {
  const bool https = text::to_ascii_lower(url.substr(0, 8)) == "https://";
  // The scheme of the URL being requested picks the pair of variables, so a redirect from http to
  // https can change the proxy.
  auto proxy = https ? first_counting(env, {"HTTPS_PROXY", "https_proxy"})
                     : first_counting(env, {"HTTP_PROXY", "http_proxy"});
  if (!proxy) return std::nullopt;
  const std::string host = request_host(url);
  // A loopback host is never sent through a proxy: the proxy would reach
  // its own loopback, not ours.
  if (is_loopback_host(host)) return std::nullopt;
  if (auto exemptions = first_counting(env, {"NO_PROXY", "no_proxy"}); exemptions && exempted(*exemptions, host))
    return std::nullopt;
  return std::string(text::trim_ascii_white_space(*proxy));
}

// The seconds are written into these texts, not taken from the error, so they must be kept in step
// with the timeouts in force.
std::string describe_http_error(const http::HttpError& error) {
  switch (error.kind) {
    case http::HttpError::Kind::ConnectTimeout:
      return "the connection was not established within the 5-second connect timeout";
    case http::HttpError::Kind::ReadTimeout:
      return "nothing was received within the 15-second read timeout";
    default:
      return error.message();
  }
}

std::expected<http::Response, LinkError> fetch_remote(Env& env, const std::string& link, const std::string& url,
                                                      const std::optional<Validators>& validators) {
  std::string current = url;
  // The bound is inclusive: the first request plus kMaxRedirects more. A redirect in answer to the
  // last one ends the loop without its Location being read.
  for (int request_index = 0; request_index <= kMaxRedirects; ++request_index) {
    http::Request request;
    request.url = current;
    request.body_limit = kMaxDocumentBytes;
    request.proxy = proxy_for(env, current);
    if (text::to_ascii_lower(current.substr(0, 8)) == "https://") {
      // The platform's store, or the file OpenSSL's own variable names.
      if (auto file = env.get("SSL_CERT_FILE"); file && !file->empty()) {
        // Opened only to find out early whether it can be read, so the failure names the file and
        // the system's reason.
        auto readable = fs::File::open(*file, fs::OpenOptions::reading());
        if (!readable)
          return std::unexpected(fetch_failure(link, fmt::format("no root certificates could be loaded from the platform: {}: {}",
                                                                 *file, readable.error().system_text())));
        request.ca_file = *file;
      }
    }
    // Sent again on every hop, since the answer that counts comes from the last one.
    if (validators) {
      if (validators->etag) request.headers.emplace_back("If-None-Match", *validators->etag);
      if (validators->last_modified) request.headers.emplace_back("If-Modified-Since", *validators->last_modified);
    }
    auto response = http::get(request);
    if (!response) {
      // Reads request.proxy, so it relies on this kind arising only when a proxy was set. User
      // info is redacted before the address is shown.
      if (response.error().kind == http::HttpError::Kind::ProxyRefused)
        return std::unexpected(fetch_failure(
            link, fmt::format("the proxy {} is not usable: {}", text::quoted_form(redact_user_info(*request.proxy)),
                              response.error().message())));
      return std::unexpected(fetch_failure(link, describe_http_error(response.error())));
    }
    if (!is_redirect(response->status)) return std::move(*response);
    if (request_index == kMaxRedirects) break;

    auto location = response->header("location");
    // A Location with control or non-ASCII bytes is treated as if there were none.
    if (!location || !header_bytes_ok(*location))
      return std::unexpected(
          fetch_failure(link, fmt::format("the origin answered HTTP {} with no Location", response->status)));
    std::string target = location->starts_with('/') && !location->starts_with("//")
                             ? fmt::format("{}{}", scheme_and_authority(current), *location)
                             : *location;
    auto checked = check_remote_url(target);
    // Both checks end in the same error, so a refusal here reads as "a link may not follow" too.
    if (checked) {
      if (auto refused = redirect_refusal(current, target)) checked = std::unexpected(*refused);
    }
    if (!checked)
      return std::unexpected(fetch_failure(
          link, fmt::format("the origin redirected to {}, which {}", text::quoted_form(redact_user_info(*location)),
                            fmt::format("a link may not follow: {}", checked.error()))));
    current = std::move(target);
  }
  return std::unexpected(fetch_failure(link, fmt::format("the origin redirected more than {} times", kMaxRedirects)));
}

std::optional<std::string> header_value_text(std::string_view bytes) {
  // Too long or holding control characters means no value, not a failure.
  if (bytes.size() > kMaxValidatorBytes) return std::nullopt;
  for (unsigned char c : bytes)
    if ((c < 32 && c != '\t') || c == 127) return std::nullopt;
  return std::string(bytes);
}

std::expected<FetchedDocument, LinkError> read_fetched_document(const std::string& link,
                                                                const http::Response& response) {
  if (response.status < 200 || response.status > 299)
    return std::unexpected(fetch_failure(link, fmt::format("the origin answered HTTP {}", response.status)));
  // An unusable validator is dropped and the document is still accepted.
  auto validator = [&](std::string_view name) -> std::optional<std::string> {
    auto value = response.header(name);
    if (!value || !header_bytes_ok(*value)) return std::nullopt;
    return header_value_text(*value);
  };
  FetchedDocument document;
  document.etag = validator("etag");
  document.last_modified = validator("last-modified");
  if (response.body_too_large)
    return std::unexpected(fetch_failure(link, "reading the response: the document is larger than the 16 MiB a bundle may be"));
  document.body = response.body;
  return document;
}

std::expected<std::string, std::string> read_limited(const std::string& path, std::uint64_t limit) {
  auto file = fs::File::open(path, fs::OpenOptions::reading());
  if (!file) return std::unexpected(file.error().system_text());
  return read_limited(*file, limit);
}

std::expected<std::string, std::string> read_limited(const fs::File& file, std::uint64_t limit) {
  std::string text;
  std::vector<char> buffer(1 << 16);
  while (text.size() <= limit) {
    // Asks for up to one byte beyond the limit, which tells a full file from an oversized one
    // without trusting a reported size. With a limit of 65536 the first read wants 65536 bytes and
    // the next wants 1: nothing back means it fits, a byte means it is too large. A short read
    // simply continues from text.size().
    const std::uint64_t wanted = std::min<std::uint64_t>(buffer.size(), limit + 1 - text.size());
    auto got = file.read_at(text.size(), buffer.data(), wanted);
    if (!got) return std::unexpected(got.error().system_text());
    if (*got == 0) break;
    text.append(buffer.data(), *got);
  }
  if (text.size() > limit) {
    if (limit == kMaxDocumentBytes) return std::unexpected(std::string("the document is larger than the 16 MiB a bundle may be"));
    return std::unexpected(fmt::format("the document is larger than the {} bytes it may be", limit));
  }
  // Checked on the whole text, since a character may be split between two reads.
  if (!text::is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

}  // namespace qm::link
