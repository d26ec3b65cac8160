// Checking remote link URLs (absolute URI with an authority, https or
// loopback http, a port that is a number) and redacting user information.
#include "core/link/remote_url.h"

#include <algorithm>
#include <cstdint>

#include "platform/text/ascii.h"
#include "platform/text/decimal.h"

namespace qm::link {
namespace {

constexpr std::string_view kNotWellFormed = "it is not a well-formed URL: a scheme, an authority and a path";
constexpr std::string_view kNotHttp = "it is not an https:// or http:// URL";
constexpr std::string_view kNoHost = "its URL names no host";
constexpr std::string_view kBadPort = "it is not a well-formed URL: its port is not a number from 0 to 65535";
constexpr std::string_view kNotLoopback =
    "http:// is taken only for a loopback host (localhost, 127.0.0.1 or [::1]); use https://";

using text::is_ascii_alphanumeric;
using text::is_ascii_hex_digit;
using text::is_ascii_letter;
using text::to_ascii_lower;

bool is_unreserved(char c) { return is_ascii_alphanumeric(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool is_sub_delim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// Every byte is allowed by `allowed`, and each "%" starts a two-digit escape.
template <typename Allowed>
bool all_chars(std::string_view s, Allowed allowed) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      if (i + 2 >= s.size() || !is_ascii_hex_digit(s[i + 1]) || !is_ascii_hex_digit(s[i + 2])) return false;
      i += 2;
      continue;
    }
    if (!allowed(s[i])) return false;
  }
  return true;
}

bool is_pchar(char c) { return is_unreserved(c) || is_sub_delim(c) || c == ':' || c == '@'; }

struct Authority {
  std::string_view host;
  std::string_view port;  // after the port colon; meaningful when has_port
  bool has_port = false;
};

// Splits an authority as the port rule reads it: user information ends at
// the last "@", a bracketed host at the last "]", and a ":" after both starts
// the port (the text after the last ":").
Authority split_authority(std::string_view authority) {
  const std::size_t at = authority.rfind('@');
  std::string_view rest = at == std::string_view::npos ? authority : authority.substr(at + 1);
  const std::size_t bracket = rest.rfind(']');
  const std::size_t scan_from = bracket == std::string_view::npos ? 0 : bracket + 1;
  const std::size_t colon = rest.rfind(':');
  Authority out;
  if (colon != std::string_view::npos && colon >= scan_from) {
    out.host = rest.substr(0, colon);
    out.port = rest.substr(colon + 1);
    out.has_port = true;
  } else {
    out.host = rest;
  }
  return out;
}

bool authority_well_formed(std::string_view authority) {
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view user = authority.substr(0, at);
    if (!all_chars(user, [](char c) { return is_unreserved(c) || is_sub_delim(c) || c == ':'; })) return false;
  }
  std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (!host_port.empty() && host_port.front() == '[') {
    const std::size_t close = host_port.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view inside = host_port.substr(1, close - 1);
    if (inside.empty() || !std::all_of(inside.begin(), inside.end(),
                                       [](char c) { return is_ascii_hex_digit(c) || c == ':' || c == '.'; }))
      return false;
    host_port.remove_prefix(close + 1);
    // After the bracketed host only a port may follow; the port rule judges it.
    return host_port.empty() || (host_port.front() == ':' && host_port.find_first_of("[]") == std::string_view::npos);
  }
  // An unbracketed host holds no colon; one more colon starts the port.
  const std::size_t colon = host_port.find(':');
  const std::string_view host = host_port.substr(0, colon);
  if (colon != std::string_view::npos && host_port.find(':', colon + 1) != std::string_view::npos) return false;
  if (colon != std::string_view::npos &&
      host_port.substr(colon + 1).find_first_of("[]@") != std::string_view::npos)
    return false;
  return all_chars(host, [](char c) { return is_unreserved(c) || is_sub_delim(c); });
}

bool port_ok(std::string_view port) {
  auto value = text::parse_plus_decimal(port);
  return value && *value <= 65535;
}

}  // namespace

std::expected<std::string, std::string> check_remote_url(std::string_view url) {
  const auto refuse = [](std::string_view why) { return std::unexpected(std::string(why)); };

  // 1. An absolute URI with a scheme, an authority and a path (query and
  // fragment allowed), in the characters a request target may hold.
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_letter(url[0])) return refuse(kNotWellFormed);
  const std::string_view scheme = url.substr(0, colon);
  if (!std::all_of(scheme.begin(), scheme.end(),
                   [](char c) { return is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.'; }))
    return refuse(kNotWellFormed);
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return refuse(kNotWellFormed);
  rest.remove_prefix(2);
  const std::size_t authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  std::string_view tail = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  const std::size_t hash = tail.find('#');
  const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : tail.substr(hash + 1);
  tail = tail.substr(0, hash);
  const std::size_t question = tail.find('?');
  const std::string_view path = tail.substr(0, question);
  const std::string_view query = question == std::string_view::npos ? std::string_view() : tail.substr(question + 1);
  const auto query_char = [](char c) { return is_pchar(c) || c == '/' || c == '?'; };
  if (!authority_well_formed(authority) || !all_chars(path, [](char c) { return is_pchar(c) || c == '/'; }) ||
      !all_chars(query, query_char) || !all_chars(fragment, query_char))
    return refuse(kNotWellFormed);

  // 2. The scheme.
  const std::string lower_scheme = to_ascii_lower(scheme);
  if (lower_scheme != "https" && lower_scheme != "http") return refuse(kNotHttp);

  // 3. The host.
  const Authority parts = split_authority(authority);
  if (parts.host.empty()) return refuse(kNoHost);

  // 4. The port.
  if (parts.has_port && !port_ok(parts.port)) return refuse(kBadPort);

  // 5. Plain http only on the loopback host.
  if (lower_scheme == "http") {
    const std::string host = to_ascii_lower(parts.host);
    if (host != "localhost" && host != "127.0.0.1" && host != "[::1]" && host != "::1") return refuse(kNotLoopback);
  }
  return std::string(url);
}

std::string redact_user_info(std::string_view text) {
  const std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return std::string(text);
  const std::size_t start = scheme_end + 3;
  const std::size_t end = text.find_first_of("/?#", start);
  const std::string_view authority = text.substr(start, end == std::string_view::npos ? end : end - start);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, start));
  out += "[redacted]";
  out += text.substr(start + at);
  return out;
}

}  // namespace qm::link
