/*
 * Tells where a node or key stood in the source by looking up its address. The reader hands over
 * flat span lists in pre-order, and SpanWalker visits the finished tree in the same order to pair
 * each span with its node. The maps hold only while the nodes below the root stay at the addresses
 * they had then.
 */
#include "platform/json/located.h"

namespace qm::json {

const Span* LocatedDocument::span_of(const Value* node) const {
  if (node == &root) return &root_span;
  auto it = spans.find(node);
  return it == spans.end() ? nullptr : &it->second;
}

const Span* LocatedDocument::key_span_of(const Value* member_value) const {
  auto it = key_spans.find(member_value);
  return it == key_spans.end() ? nullptr : &it->second;
}

std::pair<std::uint32_t, std::uint32_t> LocatedDocument::line_column(std::size_t offset) const {
  ParseError e = error_at({}, text, offset);
  return {e.line, e.column};
}

namespace {

struct SpanWalker {
  const std::vector<Span>& nodes;
  const std::vector<Span>& keys;
  LocatedDocument& doc;
  std::size_t next_node = 0;
  std::size_t next_key = 0;

  void walk(const Value& v, bool is_root) {
    if (next_node < nodes.size()) {
      if (is_root) doc.root_span = nodes[next_node];
      else doc.spans.emplace(&v, nodes[next_node]);
    }
    ++next_node;
    if (const Array* a = v.if_array()) {
      for (const Value& item : *a) walk(item, false);
    } else if (const Object* o = v.if_object()) {
      for (const Member& m : *o) {
        // The key's span is taken before the value is walked, because keys nested in that value
        // come later in the list.
        if (next_key < keys.size()) doc.key_spans.emplace(&m.value, keys[next_key]);
        ++next_key;
        walk(m.value, false);
      }
    }
  }
};

}  // namespace

void LocatedDocument::attach_spans(const std::vector<Span>& nodes, const std::vector<Span>& keys) {
  spans.clear();
  key_spans.clear();
  spans.reserve(nodes.size());
  key_spans.reserve(keys.size());
  SpanWalker{nodes, keys, *this}.walk(root, true);
}

}  // namespace qm::json
