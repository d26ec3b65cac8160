#include "platform/yaml/reader.h"

#include <fmt/format.h>

#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "platform/text/utf8.h"
#include "platform/yaml/events.h"
#include "platform/yaml/location.h"
#include "platform/yaml/scalar.h"

namespace qm::yaml {
namespace {

using detail::AliasTarget;
using detail::Event;
using detail::EventDocument;
using detail::EventType;

constexpr std::size_t kFailed = std::numeric_limits<std::size_t>::max();

// Builds the value of the first document from its events, following aliases
// by reading their anchored events again. With `locate`, it also lists the
// span of every node and key in pre-order (as LocatedDocument::attach_spans
// takes them) and keeps repeated keys; without, a repeated key keeps its
// first place and takes its last value.
class Composer {
 public:
  Composer(const EventDocument& doc, std::string_view text, bool locate)
      : doc_(doc), text_(text), locate_(locate) {}

  std::expected<json::Value, YamlError> run() {
    json::Value root;
    if (node(0, root, nullptr) == kFailed) return std::unexpected(YamlError{std::move(error_)});
    return root;
  }

  std::vector<json::Span>& nodes() { return nodes_; }
  std::vector<json::Span>& keys() { return keys_; }

 private:
  std::size_t fail(std::string_view message, std::uint32_t offset) {
    error_ = located(message, text_, offset);
    return kFailed;
  }

  // Reads the node whose first event is `i` into `out`; returns the index of
  // the event after it. `alias` is the alias this node is read for, if any:
  // the node then stands where the alias is written.
  std::size_t node(std::size_t i, json::Value& out, const Event* alias) {
    const Event& e = doc_.events[i];
    if (e.type == EventType::Alias) {
      return follow(e, [&](std::size_t target) { return node(target, out, &e); }) ? i + 1 : kFailed;
    }
    if (!within_alias_budget()) return kFailed;
    json::Span span{alias ? alias->begin : e.begin, alias ? alias->end : e.end};
    std::size_t at = nodes_.size();
    if (locate_) nodes_.push_back(span);
    switch (e.type) {
      case EventType::Scalar: {
        auto v = detail::resolve_scalar(doc_.text(e), doc_.tag(e), e.plain);
        if (!v) return fail(v.error(), span.begin);
        out = std::move(*v);
        if (locate_ && e.plain && e.text_size == 0 && e.tag_size == 0) nodes_[at].left_empty = true;
        return i + 1;
      }
      case EventType::SequenceStart:
      case EventType::MappingStart: {
        bool sequence = e.type == EventType::SequenceStart;
        if (auto r = detail::check_collection_tag(doc_.tag(e), sequence); !r)
          return fail(r.error(), span.begin);
        // Too deep only through an alias: say so where the alias is written.
        if (++depth_ > kMaxDepth) {
          return fail("recursion limit exceeded", replaying_ > 0 ? written_alias_ : span.begin);
        }
        std::size_t next = sequence ? sequence_items(i + 1, out) : mapping_members(i + 1, out);
        --depth_;
        if (next == kFailed) return kFailed;
        if (locate_ && !alias) nodes_[at].end = doc_.events[next].end;
        return next + 1;
      }
      default:  // an end event where a node should start cannot come from the parser
        return fail("unexpected end of a collection", e.begin);
    }
  }

  // Counts a node read through an alias; past the budget, fails.
  bool within_alias_budget() {
    if (replaying_ == 0 || ++alias_nodes_ <= kMaxAliasNodes) return true;
    fail(fmt::format("the aliases of this document expand to more than {} nodes", kMaxAliasNodes),
         written_alias_);
    return false;
  }

  // Calls `read(target)` for the anchored node of alias `e`, counting what
  // it adds against the alias budget.
  template <typename Read>
  bool follow(const Event& e, Read read) {
    std::string_view name = doc_.text(e);
    if (e.alias == AliasTarget::Unknown) {
      fail(fmt::format("the alias `*{}` names no anchor written before it", name), e.begin);
      return false;
    }
    if (e.alias == AliasTarget::Enclosing) {
      fail(fmt::format("the alias `*{}` stands inside the node it names", name), e.begin);
      return false;
    }
    if (replaying_ == 0) written_alias_ = e.begin;
    ++replaying_;
    bool ok = read(e.target) != kFailed;
    --replaying_;
    return ok;
  }

  std::size_t sequence_items(std::size_t i, json::Value& out) {
    json::Array items;
    while (doc_.events[i].type != EventType::SequenceEnd) {
      items.emplace_back();
      i = node(i, items.back(), nullptr);
      if (i == kFailed) return kFailed;
    }
    out = json::Value(std::move(items));
    return i;
  }

  std::size_t mapping_members(std::size_t i, json::Value& out) {
    json::Object members;
    while (doc_.events[i].type != EventType::MappingEnd) {
      std::string key;
      i = key_text(i, key);
      if (i == kFailed) return kFailed;
      json::Value value;
      i = node(i, value, nullptr);
      if (i == kFailed) return kFailed;
      if (locate_) {
        members.push_back(std::move(key), std::move(value));
      } else {
        members.set(std::move(key), std::move(value));
      }
    }
    out = json::Value(std::move(members));
    return i;
  }

  // A key is a scalar taken as text as written (an alias to a scalar too).
  std::size_t key_text(std::size_t i, std::string& key) {
    const Event& e = doc_.events[i];
    if (locate_) keys_.push_back({e.begin, e.end});
    const Event* scalar = &e;
    if (e.type == EventType::Alias) {
      bool ok = follow(e, [&](std::size_t target) {
        scalar = &doc_.events[target];
        return within_alias_budget() ? target : kFailed;
      });
      if (!ok) return kFailed;
    }
    if (scalar->type != EventType::Scalar) {
      const char* what = scalar->type == EventType::SequenceStart ? "sequence" : "mapping";
      return fail(fmt::format("a mapping key must be a scalar, and this one is a {}", what), e.begin);
    }
    // Only a tag can refuse a key: its text is taken whatever it would read as.
    if (!doc_.tag(*scalar).empty()) {
      if (auto v = detail::resolve_scalar(doc_.text(*scalar), doc_.tag(*scalar), scalar->plain); !v) {
        return fail(v.error(), e.begin);
      }
    }
    key.assign(doc_.text(*scalar));
    return i + 1;
  }

  const EventDocument& doc_;
  std::string_view text_;
  bool locate_;
  std::vector<json::Span> nodes_;
  std::vector<json::Span> keys_;
  int depth_ = 0;
  int replaying_ = 0;            // aliases being followed, nested
  std::size_t alias_nodes_ = 0;  // nodes added by aliases so far
  // Where the alias being followed is written in the document's own flow
  // (not inside an anchored node read again).
  std::uint32_t written_alias_ = 0;
  std::string error_;
};

// The events of the one document of `text`, or why there is none to read.
// A text without a document gives one empty node when the options allow it.
std::expected<EventDocument, YamlError> document_events(std::string_view text, const ReadOptions& options) {
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(YamlError{"a YAML text is limited to 4 GiB"});
  }
  if (!text::is_valid_utf8(text)) return std::unexpected(YamlError{"stream did not contain valid UTF-8"});
  auto doc = detail::read_events(text, kMaxDepth);
  if (!doc) return std::unexpected(YamlError{std::move(doc.error())});
  if (doc->documents > 1) {
    return std::unexpected(
        YamlError{"deserializing from YAML containing more than one document is not supported"});
  }
  if (doc->documents == 0 || doc->events.empty()) {
    if (!options.empty_text_is_empty_node) return std::unexpected(YamlError{"EOF while parsing a value"});
    Event empty;
    empty.plain = true;
    doc->events.push_back(empty);
  }
  return std::move(*doc);
}

}  // namespace

std::expected<json::LocatedDocument, YamlError> parse_located(std::string_view text, ReadOptions options) {
  auto events = document_events(text, options);
  if (!events) return std::unexpected(std::move(events.error()));
  Composer composer(*events, text, true);
  auto root = composer.run();
  if (!root) return std::unexpected(std::move(root.error()));
  json::LocatedDocument doc;
  doc.syntax = json::LocatedDocument::Syntax::Yaml;
  doc.text = std::string(text);
  doc.root = std::move(*root);
  doc.attach_spans(composer.nodes(), composer.keys());
  return doc;
}

std::expected<json::Value, YamlError> parse(std::string_view text, ReadOptions options) {
  auto events = document_events(text, options);
  if (!events) return std::unexpected(std::move(events.error()));
  return Composer(*events, text, false).run();
}

std::optional<std::string_view> plain_scalar_source(const json::LocatedDocument& doc,
                                                    const json::Value* node) {
  if (node == nullptr || node->is_string() || node->is_array() || node->is_object()) return std::nullopt;
  const json::Span* span = doc.span_of(node);
  if (span == nullptr || span->left_empty || span->end > doc.text.size() || span->begin >= span->end) {
    return std::nullopt;
  }
  std::string_view written(doc.text.data() + span->begin, span->end - span->begin);
  // A plain number, boolean or null holds no white space: what stands after
  // the last of it (behind an anchor or a tag) is the scalar.
  if (std::size_t space = written.find_last_of(" \t\r\n"); space != std::string_view::npos) {
    written.remove_prefix(space + 1);
  }
  if (written.empty() || written[0] == '*' || written[0] == '"' || written[0] == '\'') return std::nullopt;
  return written;
}

}  // namespace qm::yaml
