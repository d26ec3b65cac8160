// One HTTP GET over plain TCP or TLS, through the system's libcurl, which is
// loaded with dlopen at the first request so that a program that never
// fetches does not pay for loading it. Redirects are never followed and no
// status is a failure: every answer comes back with its status and headers.
// The proxy is always set explicitly (none means direct; the library never
// reads the proxy variables itself), peer and host verification stay on, and
// the body is cut one byte past its limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::http {

struct HttpError {
  enum class Kind {
    Unavailable,     // libcurl could not be loaded or set up
    ProxyRefused,    // the client would not take the proxy text
    ConnectTimeout,  // name resolution or connecting took too long
    ReadTimeout,     // sending or receiving stalled too long
    Other,
  };
  Kind kind = Kind::Other;
  std::string detail;  // the client's own words

  std::string message() const { return detail; }
};

struct Request {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> proxy;      // absent: direct
  std::optional<std::string> ca_file;    // absent: the library's system store
  std::chrono::seconds connect_timeout{5};
  std::chrono::seconds read_timeout{15};  // no progress for this long fails
  std::uint64_t body_limit = 16u << 20;
};

struct Response {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // of the final answer, in order
  std::string body;          // at most body_limit bytes
  bool body_too_large = false;  // the body went past the limit and was cut

  // The first value of the header `name`, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

std::expected<Response, HttpError> get(const Request& request);

}  // namespace qm::http
