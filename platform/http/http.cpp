// libcurl through dlopen: the handful of entry points a GET needs.
#include "platform/http/http.h"

#include <curl/curl.h>

#include "platform/shared_library/shared_library.h"
#include "platform/text/ascii.h"

namespace qm::http {

namespace {

// A GET runs on one libcurl easy handle that lives only for the call. get loads the shared
// function table, sets every option, then blocks in easy_perform, during which on_header and
// on_body write into a Transfer on get's own stack, reached through the user pointer. Afterwards
// the codes and timings are read from the handle, the header list and handle are released, and the
// result code becomes either a Response or an HttpError. The function table is the only state that
// calls share.
struct Curl {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

void bind_curl(shared_library::Library& library, Curl& curl) {
  library.bind(curl.global_init, "curl_global_init");
  library.bind(curl.easy_init, "curl_easy_init");
  library.bind(curl.easy_setopt, "curl_easy_setopt");
  library.bind(curl.easy_perform, "curl_easy_perform");
  library.bind(curl.easy_getinfo, "curl_easy_getinfo");
  library.bind(curl.easy_cleanup, "curl_easy_cleanup");
  library.bind(curl.easy_strerror, "curl_easy_strerror");
  library.bind(curl.slist_append, "curl_slist_append");
  library.bind(curl.slist_free_all, "curl_slist_free_all");
  // ok() is tested first because global_init may be called only once its symbol is bound. A failed
  // initialisation is recorded on the library, so it surfaces the same way as a failed load.
  if (library.ok() && curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) library.fail("libcurl would not initialise");
}

// Loaded once; the error text when it could not be.
const Curl* load_curl(std::string& error) {
  // A function-local static, so concurrent first calls still construct a single object.
  static shared_library::LoadOnce<Curl> curl("libcurl.so.4", bind_curl);
  auto loaded = curl.get();
  if (!loaded) {
    error = loaded.error();
    return nullptr;
  }
  error.clear();
  return *loaded;
}

// A callback receives just one user pointer, so the limit travels beside the response it bounds.
struct Transfer {
  Response response;
  std::uint64_t limit = 0;
};

// Called by libcurl once per header line, with text that is not null-terminated. Returning any
// count other than size * count aborts the transfer, so ignored lines report their full length
// too.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // A status line starts the headers of a new answer (an interim 100, a
  // proxy's CONNECT answer): only the last answer's headers are kept.
  if (line.starts_with("HTTP/")) {
    transfer.response.headers.clear();
    return size * count;
  }
  auto colon = line.find(':');
  // The blank line that ends the headers has no colon and is dropped here.
  if (colon == std::string_view::npos) return size * count;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // "ETag:  x \r\n" is stored as "ETag" and "x". Repeated names stay separate entries.
  transfer.response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  auto& body = transfer.response.body;
  // body never exceeds the limit, so the subtraction below cannot wrap. With a limit of 10 and 8
  // bytes held, a chunk of 5 adds 2 and sets the flag; a body of exactly 10 passes uncut.
  if (body.size() + bytes > transfer.limit) {
    body.append(data, transfer.limit - body.size());
    transfer.response.body_too_large = true;
    return 0;  // stops the transfer: the rest is never read
  }
  body.append(data, bytes);
  return bytes;
}

}  // namespace

// An empty value is returned as an empty string, distinct from nullopt for an absent header.
std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (text::equal_ignoring_ascii_case(key, name)) return value;
  return std::nullopt;
}

std::expected<Response, HttpError> get(const Request& request) {
  std::string load_error;
  const Curl* curl = load_curl(load_error);
  if (!curl) return std::unexpected(HttpError{HttpError::Kind::Unavailable, load_error});
  CURL* handle = curl->easy_init();
  if (!handle) return std::unexpected(HttpError{HttpError::Kind::Unavailable, "libcurl could not make a handle"});

  Transfer transfer;
  transfer.limit = request.body_limit;
  // A null list is how libcurl starts one, and slist_append copies its text, so the temporary
  // string may die at once.
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers)
    headers = curl->slist_append(headers, (name + ": " + value).c_str());

  // easy_setopt is variadic and converts nothing: each value must already have the type its option
  // reads, hence the long literals and the casts.
  auto set = [&](CURLoption option, auto value) { return curl->easy_setopt(handle, option, value) == CURLE_OK; };
  // The chain stops at the first refused option. The two low-speed options together make a
  // transfer under 1 byte per second for read_timeout seconds time out; no limit is set on the
  // total duration.
  bool ok = set(CURLOPT_URL, request.url.c_str()) && set(CURLOPT_HTTPGET, 1L) && set(CURLOPT_NOSIGNAL, 1L) &&
            set(CURLOPT_FOLLOWLOCATION, 0L) && set(CURLOPT_FAILONERROR, 0L) &&
            set(CURLOPT_PROTOCOLS_STR, "http,https") && set(CURLOPT_SSL_VERIFYPEER, 1L) &&
            set(CURLOPT_SSL_VERIFYHOST, 2L) && set(CURLOPT_FORBID_REUSE, 1L) &&
            set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connect_timeout.count())) &&
            set(CURLOPT_LOW_SPEED_LIMIT, 1L) &&
            set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.read_timeout.count())) &&
            set(CURLOPT_USERAGENT, "quillmere") && set(CURLOPT_HTTPHEADER, headers) &&
            set(CURLOPT_HEADERFUNCTION, &on_header) && set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer)) &&
            set(CURLOPT_WRITEFUNCTION, &on_body) && set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  if (ok && request.ca_file) ok = set(CURLOPT_CAINFO, request.ca_file->c_str());
  if (!ok) {
    curl->slist_free_all(headers);
    curl->easy_cleanup(handle);
    return std::unexpected(HttpError{HttpError::Kind::Other, "libcurl refused the request's settings"});
  }
  // Always explicit: the empty text means direct, so the library never
  // consults the proxy variables on its own.
  const std::string proxy = request.proxy.value_or("");
  // Kept out of the chain above so that a refusal gets its own error kind.
  if (!set(CURLOPT_PROXY, proxy.c_str())) {
    curl->slist_free_all(headers);
    curl->easy_cleanup(handle);
    return std::unexpected(HttpError{HttpError::Kind::ProxyRefused, "libcurl refused the proxy"});
  }

  const CURLcode code = curl->easy_perform(handle);
  long status = 0;
  // The handle must be queried before easy_cleanup destroys it.
  curl->easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  long connect_code = 0;
  curl->easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &connect_code);
  // Stays 0 when no connection was made, which later tells a connect timeout from a read timeout.
  double connected_at = 0;
  curl->easy_getinfo(handle, CURLINFO_CONNECT_TIME, &connected_at);
  const char* words = curl->easy_strerror(code);
  // libcurl does not copy the header list, so it has to outlive easy_perform.
  curl->slist_free_all(headers);
  curl->easy_cleanup(handle);

  // Returning 0 from on_body surfaces as a write error; the flag confirms that the limit was the
  // cause.
  const bool cut = code == CURLE_WRITE_ERROR && transfer.response.body_too_large;
  if (cut) {
    // The body went past its limit: the answer stands, marked as cut.
  } else if (code == CURLE_OPERATION_TIMEDOUT)
    return std::unexpected(HttpError{connected_at > 0 ? HttpError::Kind::ReadTimeout : HttpError::Kind::ConnectTimeout,
                                     words ? words : "timed out"});
  else if (code != CURLE_OK)
    return std::unexpected(HttpError{HttpError::Kind::Other, words ? words : "the transfer failed"});
  transfer.response.status = status;
  return std::move(transfer.response);
}

}  // namespace qm::http
