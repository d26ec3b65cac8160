/*
 * Cuts URI references into views of their parts, resolves one against a base, and writes the
 * result back as text. `resolve_uri` parses both inputs, picks each part from the reference or the
 * base, and cleans the path before `compose` joins everything. The views point into the caller's
 * text, so only the new path and the composed result own memory.
 */
#include "platform/jsonschema/uri.h"

#include <optional>

#include "platform/text/ascii.h"

namespace qm::jsonschema {

namespace {

struct Parts {
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

bool is_scheme_char(char c, bool first) {
  if (first) return text::is_ascii_letter(c);
  return text::is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.';
}

Parts parse(std::string_view s) {
  Parts p;
  // The fragment goes first because it may contain `?`: in `a?b#c?d` the query is `b` and the
  // fragment `c?d`.
  if (auto hash = s.find('#'); hash != std::string_view::npos) {
    p.fragment = s.substr(hash + 1);
    s = s.substr(0, hash);
  }
  if (auto q = s.find('?'); q != std::string_view::npos) {
    p.query = s.substr(q + 1);
    s = s.substr(0, q);
  }
  std::size_t colon = s.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    bool ok = true;
    for (std::size_t i = 0; i < colon && ok; ++i) ok = is_scheme_char(s[i], i == 0);
    if (ok && s.substr(0, colon).find('/') == std::string_view::npos) {
      p.scheme = s.substr(0, colon);
      s = s.substr(colon + 1);
    }
  }
  if (s.starts_with("//")) {
    s = s.substr(2);
    std::size_t slash = s.find('/');
    p.authority = s.substr(0, slash);
    s = slash == std::string_view::npos ? std::string_view{} : s.substr(slash);
  }
  p.path = s;
  return p;
}

// RFC 3986 section 5.2.4.
std::string remove_dot_segments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) in.remove_prefix(3);
    else if (in.starts_with("./")) in.remove_prefix(2);
    else if (in.starts_with("/./")) in.remove_prefix(2);
    else if (in == "/.") in = "/";
    else if (in.starts_with("/../") || in == "/..") {
      // The slash after the dots stays in `in`, and the last segment leaves `out`: `/a/b/../c` has
      // `/a/b` in `out` here, drops to `/a` and ends as `/a/c`. With `out` empty nothing is
      // erased, so `/../x` gives `/x`.
      if (in == "/..") in = "/"; else in.remove_prefix(3);
      auto last = out.rfind('/');
      out.erase(last == std::string::npos ? 0 : last);
    } else if (in == "." || in == "..") in = {};
    else {
      // The search skips a leading slash, which belongs to the segment. Starting at 0 would find
      // that same slash, take an empty segment and loop forever.
      std::size_t start = in.front() == '/' ? 1 : 0;
      std::size_t next = in.find('/', start);
      std::string_view seg = in.substr(0, next);
      out.append(seg);
      in.remove_prefix(seg.size());
    }
  }
  return out;
}

// The reference replaces what follows the base's last slash: `/schemas/item.json` with `defs.json`
// gives `/schemas/defs.json`. A base path without a slash is replaced whole.
std::string merge(const Parts& base, std::string_view ref_path) {
  if (base.authority && base.path.empty()) return "/" + std::string(ref_path);
  auto slash = base.path.rfind('/');
  if (slash == std::string_view::npos) return std::string(ref_path);
  return std::string(base.path.substr(0, slash + 1)) + std::string(ref_path);
}

std::string compose(const Parts& p, const std::string& path) {
  std::string out;
  if (p.scheme) { out.append(*p.scheme); out.push_back(':'); }
  if (p.authority) { out.append("//"); out.append(*p.authority); }
  out.append(path);
  if (p.query) { out.push_back('?'); out.append(*p.query); }
  if (p.fragment && !p.fragment->empty()) { out.push_back('#'); out.append(*p.fragment); }
  return out;
}

}  // namespace

std::string resolve_uri(std::string_view base_text, std::string_view ref_text) {
  Parts base = parse(base_text);
  Parts ref = parse(ref_text);
  Parts t;
  std::string path;
  if (ref.scheme) {
    t = ref;
    path = remove_dot_segments(ref.path);
  } else {
    t.scheme = base.scheme;
    if (ref.authority) {
      t.authority = ref.authority;
      path = remove_dot_segments(ref.path);
      t.query = ref.query;
    } else {
      t.authority = base.authority;
      // A reference such as `#/$defs/x` stays in the base document, so it keeps the base's path
      // and query; only a query of its own replaces the latter.
      if (ref.path.empty()) {
        path = std::string(base.path);
        t.query = ref.query ? ref.query : base.query;
      } else {
        path = remove_dot_segments(ref.path.front() == '/' ? std::string(ref.path) : merge(base, ref.path));
        t.query = ref.query;
      }
    }
    t.fragment = ref.fragment;
  }
  return compose(t, path);
}

SplitUri split_fragment(std::string_view uri) {
  auto hash = uri.find('#');
  if (hash == std::string_view::npos) return {uri, {}};
  return {uri.substr(0, hash), uri.substr(hash + 1)};
}

// `text` must not view `out`, which is cleared first. On failure `out` keeps what was decoded so
// far. `%41` gives `A`, while `%4` is malformed.
bool percent_decode(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') { out.push_back(text[i]); continue; }
    if (i + 2 >= text.size()) return false;
    int hi = text::ascii_hex_value(text[i + 1]), lo = text::ascii_hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

}  // namespace qm::jsonschema
