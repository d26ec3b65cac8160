/*
 * Writes keys as pointer tokens and follows a pointer down a tree. Lookup splits at the slashes
 * first and unescapes each token afterwards, so an escaped slash never splits a key; the node
 * reached decides whether the token is a key or an index. The result points into the given root
 * and is valid only as long as that node is.
 */
#include "platform/json/pointer.h"

#include <charconv>

namespace qm::json {

std::string escape_pointer_token(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  for (char c : token) {
    if (c == '~') out.append("~0");
    else if (c == '/') out.append("~1");
    else out.push_back(c);
  }
  return out;
}

void append_pointer_token(std::string& pointer, std::string_view token) {
  pointer.push_back('/');
  pointer.append(escape_pointer_token(token));
}

namespace {

bool unescape(std::string_view raw, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '~') {
      out.push_back(raw[i]);
      continue;
    }
    if (i + 1 >= raw.size()) return false;
    // Both characters are consumed together, so `~01` gives `~1` and is not unescaped again into a
    // slash.
    char next = raw[++i];
    if (next == '0') out.push_back('~');
    else if (next == '1') out.push_back('/');
    else return false;
  }
  return true;
}

}  // namespace

const Value* resolve_pointer(const Value& root, std::string_view pointer) {
  const Value* at = &root;
  if (pointer.empty()) return at;
  if (pointer.front() != '/') return nullptr;
  std::string token;
  std::size_t pos = 1;
  for (;;) {
    std::size_t slash = pointer.find('/', pos);
    std::string_view raw = pointer.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (!unescape(raw, token)) return nullptr;
    if (const Object* o = at->if_object()) {
      at = o->find(token);
    } else if (const Array* a = at->if_array()) {
      if (token.empty() || (token.size() > 1 && token[0] == '0')) return nullptr;
      std::size_t index = 0;
      auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
      // The number must use up the whole token: for `1x` the conversion stops at the `x` and the
      // pointer names nothing.
      if (ec != std::errc() || p != token.data() + token.size() || index >= a->size()) return nullptr;
      at = &(*a)[index];
    } else {
      return nullptr;
    }
    if (!at) return nullptr;
    if (slash == std::string_view::npos) return at;
    // After a trailing slash this equals the pointer's size, which substr accepts, giving an empty
    // last token.
    pos = slash + 1;
  }
}

}  // namespace qm::json
