// The check every remote schema link and every redirect target passes, and
// the form in which a URL's user information is kept out of messages.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qm::link {

// Returns `url` unchanged when it is a well-formed absolute https:// URL, or
// an http:// URL on a loopback host; otherwise the reason it is refused.
std::expected<std::string, std::string> check_remote_url(std::string_view url);

// `text` with the user information of a URL's authority (what precedes the
// last "@" in it) replaced by "[redacted]", so that a token written into a
// link never reaches a message. Texts without "://" come back unchanged.
std::string redact_user_info(std::string_view text);

}  // namespace qm::link
