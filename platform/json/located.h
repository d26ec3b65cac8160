// A document read together with where each of its nodes came from, so that a
// record reader can say where a refused value stands. Both the JSON reader and
// the YAML reader produce it; objects keep repeated keys in document order.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/json/reader.h"
#include "platform/json/value.h"

namespace qm::json {

// Byte offsets into the source text: [begin, end).
struct Span {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  // YAML only: the node is a null written as nothing at all (a key with no
  // value), as opposed to `~`, `null` or a quoted "". Some blocks accept an
  // empty value and refuse an explicit null.
  bool left_empty = false;
};

struct LocatedDocument {
  enum class Syntax : std::uint8_t { Json, Yaml };

  Syntax syntax = Syntax::Json;
  std::string text;  // the source, for turning offsets into lines and columns
  Value root;        // objects keep repeated keys
  Span root_span;
  // Every node below `root`, by address (the tree is not changed after
  // reading; the root itself moves with the document, so its span is apart).
  std::unordered_map<const Value*, Span> spans;
  // The span of the key that introduces a member, by the address of its value.
  std::unordered_map<const Value*, Span> key_spans;

  LocatedDocument() = default;
  LocatedDocument(const LocatedDocument&) = delete;  // spans point into root
  LocatedDocument& operator=(const LocatedDocument&) = delete;
  LocatedDocument(LocatedDocument&&) = default;
  LocatedDocument& operator=(LocatedDocument&&) = default;

  const Span* span_of(const Value* node) const;
  const Span* key_span_of(const Value* member_value) const;
  // 1-based line and the byte column as JSON errors count it (bytes read on
  // the line before `offset`). YAML locations count columns from 1 in
  // characters; the YAML reader's helpers give those.
  std::pair<std::uint32_t, std::uint32_t> line_column(std::size_t offset) const;

  // Records the spans of `root` from pre-order lists made while reading:
  // `nodes` holds every node's span, `keys` every member's key span.
  void attach_spans(const std::vector<Span>& nodes, const std::vector<Span>& keys);
};

// Reads exactly one JSON document, keeping repeated keys and every span.
std::expected<LocatedDocument, ParseError> parse_located(std::string_view text);

// Reads one value at the start of `text` (after white space) the same way,
// without looking at what follows: the document's text ends where the value
// does, at `root_span.end` (see check_end for what may follow).
std::expected<LocatedDocument, ParseError> parse_located_prefix(std::string_view text);

}  // namespace qm::json
