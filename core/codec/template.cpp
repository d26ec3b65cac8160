// Template text syntax, the load-time checks, and rendering and mapping.
#include "core/codec/template.h"

#include "platform/json/writer.h"

namespace qm::codec {

namespace {

// Splits at every `.`; false when some key is empty.
template <class Fn>
bool for_each_key(std::string_view path, Fn&& fn) {
  // An empty path yields one empty key and so fails. Keys are handed to `fn` as they are found:
  // for `a..b`, `fn` has already seen `a` when the walk returns false, so callers must discard
  // what they gathered.
  std::size_t start = 0;
  while (true) {
    std::size_t dot = path.find('.', start);
    std::string_view key = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (key.empty()) return false;
    fn(key);
    if (dot == std::string_view::npos) return true;
    // After a trailing `.` this equals the path's size, which `find` and `substr` both accept; the
    // next key is then empty and the path is refused.
    start = dot + 1;
  }
}

// Takes the text between the braces. The first `.` ends the root and the rest is the path:
// `frame.a.b` gives root `frame` and path `a.b`, while `frame.` is refused for its empty path.
std::expected<Placeholder, std::string> parse_body(std::string_view body) {
  std::size_t dot = body.find('.');
  if (dot == std::string_view::npos)
    return std::unexpected("placeholder `{" + std::string(body) + "}` has no root and path");
  std::string_view root = body.substr(0, dot);
  std::string_view path = body.substr(dot + 1);
  if ((root != "frame" && root != "reply") || !is_object_path(path))
    return std::unexpected("placeholder `{" + std::string(body) + "}` is not a frame or reply path");
  return Placeholder{root == "frame" ? Placeholder::Root::Frame : Placeholder::Root::Reply, std::string(path)};
}

// Walks a text template: literal text (with `{{` and `}}` already single) to
// `on_text`, each placeholder to `on_placeholder`. The first fault ends it.
template <class OnText, class OnPlaceholder>
std::optional<std::string> scan(std::string_view text, OnText&& on_text, OnPlaceholder&& on_placeholder) {
  // Invariant: the bytes from `run` up to `i` are plain literal text that `on_text` has not seen.
  std::size_t run = 0;  // start of the literal run not yet handed over
  std::size_t i = 0;
  auto flush = [&](std::size_t end) {
    if (end > run) on_text(text.substr(run, end - run));
  };
  while (i < text.size()) {
    char c = text[i];
    if (c != '{' && c != '}') {
      ++i;
      continue;
    }
    // The literal before a brace goes out first, so the callbacks run in text order.
    // `a{{b{frame.x}` hands over `a`, `{`, `b`, then the placeholder.
    flush(i);
    // A doubled brace is tested before the single one, or `}}` would be refused as unopened and
    // `{{` taken for a placeholder.
    if (i + 1 < text.size() && text[i + 1] == c) {
      on_text(text.substr(i, 1));
      i += 2;
    } else if (c == '}') {
      return "an unescaped `}` has no opening `{`";
    } else {
      // The first `}` closes the placeholder, so a path can't contain one and doubling has no
      // effect inside.
      std::size_t close = text.find('}', i + 1);
      if (close == std::string_view::npos) return "an opening `{` has no closing `}`";
      auto placeholder = parse_body(text.substr(i + 1, close - i - 1));
      if (!placeholder) return std::move(placeholder.error());
      on_placeholder(std::move(*placeholder));
      i = close + 1;
    }
    run = i;
  }
  // Hands over the literal after the last brace, or the whole text when it has none.
  flush(text.size());
  return std::nullopt;
}

// A null `reply` gives the same result as a path that leads nowhere.
const json::Value* lookup(const Placeholder& p, const json::Value& frame, const json::Value* reply) {
  if (p.root == Placeholder::Root::Frame) return frame_path_lookup(frame, p.path);
  return reply ? frame_path_lookup(*reply, p.path) : nullptr;
}

// A text that is one placeholder and nothing else renders as the value it
// names, keeping its type; any other text renders as a string. One pass over
// the text: rendering runs for every frame.
std::expected<json::Value, std::string> render_text(std::string_view text, const json::Value& frame,
                                                    const json::Value* reply) {
  // The only `}` must be the last byte: `{frame.a}{frame.b}` has an earlier one and is rendered as
  // a string below. Texts starting with `{{` are escapes and also go to the scan, as does `{}`,
  // which is refused there.
  if (text.size() > 2 && text.front() == '{' && text[1] != '{' && text.find('}') == text.size() - 1) {
    auto placeholder = parse_body(text.substr(1, text.size() - 2));
    if (!placeholder) return std::unexpected(std::move(placeholder.error()));
    const json::Value* found = lookup(*placeholder, frame, reply);
    // A path that finds nothing gives an empty string, not an error or a null.
    return found ? *found : json::Value(std::string());
  }
  std::string out;
  out.reserve(text.size());
  std::optional<std::string> fault = scan(
      text, [&](std::string_view literal) { out.append(literal); },
      [&](const Placeholder& p) {
        const json::Value* found = lookup(p, frame, reply);
        // Inside longer text, a missing value adds nothing.
        if (!found) return;
        // Strings go in without JSON quotes, other values as compact JSON: with `n` equal to 3,
        // `n={frame.n}` renders as `n=3`.
        if (const json::String* s = found->if_string()) out.append(*s);
        else json::write_compact(out, *found);
      });
  if (fault) return std::unexpected(std::move(*fault));
  return json::Value(std::move(out));
}

}  // namespace

bool is_object_path(std::string_view path) {
  return for_each_key(path, [](std::string_view) {});
}

std::expected<std::vector<Placeholder>, std::string> parse_template(std::string_view text) {
  std::vector<Placeholder> out;
  std::optional<std::string> fault =
      scan(text, [](std::string_view) {}, [&](Placeholder p) { out.push_back(std::move(p)); });
  // Placeholders collected before the fault are dropped with it.
  if (fault) return std::unexpected(std::move(*fault));
  return out;
}

// Descends into lists and object values and stops at the first fault. Object keys are not scanned,
// matching rendering, which copies them unchanged.
std::optional<std::string> check_template(const json::Value& value, bool allow_reply) {
  if (const json::String* text = value.if_string()) {
    auto placeholders = parse_template(*text);
    if (!placeholders) return std::move(placeholders.error());
    if (!allow_reply)
      for (const Placeholder& p : *placeholders)
        if (p.root == Placeholder::Root::Reply) return "a `reply` placeholder is only allowed in an ask response";
    return std::nullopt;
  }
  if (const json::Array* items = value.if_array()) {
    for (const json::Value& item : *items)
      if (auto fault = check_template(item, allow_reply)) return fault;
  } else if (const json::Object* members = value.if_object()) {
    for (const json::Member& m : *members)
      if (auto fault = check_template(m.value, allow_reply)) return fault;
  }
  return std::nullopt;
}

// Checks the shape of mappings at any depth. Texts outside a mapping are passed over, so their
// placeholders need `check_template`.
std::optional<std::string> check_mapping(const json::Value& value) {
  if (const json::Array* items = value.if_array()) {
    for (const json::Value& item : *items)
      if (auto fault = check_mapping(item)) return fault;
    return std::nullopt;
  }
  const json::Object* object = value.if_object();
  if (!object) return std::nullopt;
  // The presence of a `from` key alone makes an object a mapping, whatever else it holds; without
  // it, the members are searched for nested ones.
  const json::Value* from = object->find("from");
  if (!from) {
    for (const json::Member& m : *object)
      if (auto fault = check_mapping(m.value)) return fault;
    return std::nullopt;
  }
  for (const json::Member& m : *object)
    if (m.key != "from" && m.key != "default") return "a mapping has a key other than `from` and `default`";
  std::vector<const json::String*> paths;
  if (const json::String* one = from->if_string()) {
    // An empty list falls through to the error below.
    paths.push_back(one);
  } else if (const json::Array* list = from->if_array(); list && !list->empty()) {
    for (const json::Value& item : *list) {
      const json::String* path = item.if_string();
      if (!path) return "a `from` list contains a non-string path";
      paths.push_back(path);
    }
  } else {
    return "`from` is not a path or non-empty list of paths";
  }
  for (const json::String* path : paths) {
    std::string_view p = *path;
    // The prefix `reply.` is 6 bytes long, so at least one byte must follow it, and that rest must
    // be a valid path.
    if (p.size() <= 6 || !p.starts_with("reply.") || !is_object_path(p.substr(6)))
      return "a `from` path is not under `reply`";
  }
  // The default is an ordinary template: a `from` inside it is a plain key, just as
  // `apply_mapping` renders it.
  if (const json::Value* fallback = object->find("default")) return check_template(*fallback, true);
  return std::nullopt;
}

const json::Value* frame_path_lookup(const json::Value& value, std::string_view path) {
  const json::Value* current = &value;
  bool whole = for_each_key(path, [&](std::string_view key) {
    // Once a key is missing, `current` stays null for the rest of the walk.
    if (current) current = current->find(key);
  });
  // A malformed path finds nothing, even if its leading keys matched.
  return whole ? current : nullptr;
}

// Uses the `reply` member when the answer is an object that has one, else the answer itself. The
// result refers into `answer`, which must outlive it.
const json::Value& reply_root(const json::Value& answer) {
  const json::Value* reply = answer.is_object() ? answer.find("reply") : nullptr;
  return reply ? *reply : answer;
}

std::expected<json::Value, std::string> render_template(const json::Value& value, const json::Value& frame,
                                                         const json::Value* reply_root) {
  if (const json::String* text = value.if_string()) return render_text(*text, frame, reply_root);
  if (const json::Array* items = value.if_array()) {
    json::Array out;
    out.reserve(items->size());
    for (const json::Value& item : *items) {
      auto rendered = render_template(item, frame, reply_root);
      // The first fault abandons the partly built list.
      if (!rendered) return rendered;
      out.push_back(std::move(*rendered));
    }
    return json::Value(std::move(out));
  }
  if (const json::Object* members = value.if_object()) {
    json::Object out;
    out.reserve(members->size());
    for (const json::Member& m : *members) {
      auto rendered = render_template(m.value, frame, reply_root);
      if (!rendered) return rendered;
      out.push_back(m.key, std::move(*rendered));
    }
    return json::Value(std::move(out));
  }
  // Numbers, booleans and null carry no placeholders and are copied as they are.
  return value;
}

// Three outcomes: a value, an error, or an empty optional, meaning that a mapping found nothing
// and had no default.
std::expected<std::optional<json::Value>, std::string> apply_mapping(const json::Value& value,
                                                                     const json::Value& frame,
                                                                     const json::Value& reply_root) {
  using Outcome = std::expected<std::optional<json::Value>, std::string>;
  if (const json::Array* items = value.if_array()) {
    json::Array out;
    out.reserve(items->size());
    bool missing = false;
    for (const json::Value& item : *items) {
      Outcome evaluated = apply_mapping(item, frame, reply_root);
      if (!evaluated) return evaluated;
      // The loop goes on after a missing item, so an error in a later one is still reported.
      if (!*evaluated) missing = true;
      else out.push_back(std::move(**evaluated));
    }
    // One missing item makes the whole list missing rather than shorter, and this passes up
    // through the enclosing lists and objects.
    if (missing) return std::optional<json::Value>();
    return json::Value(std::move(out));
  }
  const json::Object* object = value.if_object();
  if (!object) {
    // Plain text never counts as missing: a placeholder without a value renders as empty text.
    auto rendered = render_template(value, frame, &reply_root);
    if (!rendered) return std::unexpected(std::move(rendered.error()));
    return std::move(*rendered);
  }
  const json::Value* from = object->find("from");
  if (!from) {
    json::Object out;
    out.reserve(object->size());
    bool missing = false;
    for (const json::Member& m : *object) {
      Outcome evaluated = apply_mapping(m.value, frame, reply_root);
      if (!evaluated) return evaluated;
      if (!*evaluated) missing = true;
      else out.push_back(m.key, std::move(**evaluated));
    }
    if (missing) return std::optional<json::Value>();
    return json::Value(std::move(out));
  }

  std::vector<const json::String*> paths;
  if (const json::String* one = from->if_string()) {
    paths.push_back(one);
  } else if (const json::Array* list = from->if_array()) {
    for (const json::Value& item : *list) {
      const json::String* path = item.if_string();
      if (!path) return std::unexpected("an ask response `from` list contains a non-string path");
      paths.push_back(path);
    }
  } else {
    return std::unexpected("an ask response `from` is not a path or list of paths");
  }
  for (const json::String* path : paths) {
    std::string_view p = *path;
    // The lookup starts at the reply itself, so `reply.a` is searched as `a`.
    if (p.starts_with("reply.")) p.remove_prefix(6);
    const json::Value* found = frame_path_lookup(reply_root, p);
    const json::String* text = found ? found->if_string() : nullptr;
    // The first path with a value wins, and an empty string counts as none. With `from: [reply.a,
    // reply.b]` and a reply of `a` empty and `b` 0, the result is 0; false and null are accepted
    // likewise.
    if (found && !(text && text->empty())) return *found;
  }
  // Reached only when no path gave a value.
  if (const json::Value* fallback = object->find("default")) {
    auto rendered = render_template(*fallback, frame, &reply_root);
    if (!rendered) return std::unexpected(std::move(rendered.error()));
    return std::move(*rendered);
  }
  return std::optional<json::Value>();
}

}  // namespace qm::codec
