// Reading YAML text into JSON values. Exactly one document is read; every
// read in the program goes through these two entries, so their rules hold
// everywhere:
// - plain scalars resolve by the YAML 1.2 core schema: `~`, `null`, `Null`,
//   `NULL` and nothing at all are null; `true`/`True`/`TRUE` and the three
//   spellings of false are booleans (`yes`, `no`, `on`, `off` are text);
//   integers (decimal, `0o` octal, `0x` hex, with an optional sign) are
//   unsigned when not negative, negative integers otherwise, and floating
//   point beyond 64 bits; `1.0`, `.5`, `1e3` are floating point. Quoted and
//   block scalars are always text;
// - a JSON value holds no infinity and no NaN: `.inf`, `.nan` and numbers too
//   large for a double are refused, located;
// - tags: `!` and `!!str` make a scalar text; `!!null`, `!!bool`, `!!int` and
//   `!!float` take a scalar, quoted or not, that reads as such (`!!float`
//   also an integer, as floating point); `!!seq`, `!!map` and `!` go on their
//   own kind of collection; any other tag, or one on the wrong kind of node,
//   is refused, located;
// - mapping keys are scalars, taken as text as written (`1: a` has the key
//   "1", `.inf: a` the key ".inf"); a sequence or mapping as a key is refused;
// - aliases are read as if their anchored node were written in place, with
//   a bound on how many nodes aliases may add in all (kMaxAliasNodes);
// - mappings and sequences nest at most kMaxDepth levels deep; the next level
//   is refused with "recursion limit exceeded", located;
// - a text that is not UTF-8 is refused with "stream did not contain valid
//   UTF-8"; a text holding no document with "EOF while parsing a value"; a
//   text holding a second document with "deserializing from YAML containing
//   more than one document is not supported"; a syntax error with the
//   parser's problem text and location, then ", " and its context text.
// Locations read " at line L column C", both from 1, the column counted in
// characters (see location.h).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/located.h"
#include "platform/json/value.h"

namespace qm::yaml {

// Mappings and sequences may nest this many levels; one more is refused.
inline constexpr int kMaxDepth = 128;

// Nodes that aliases may add to a document in all, counting every node of
// each expansion (nested expansions included), so that a small text cannot
// unfold into a huge tree.
inline constexpr std::size_t kMaxAliasNodes = 100'000;

struct YamlError {
  std::string message;  // the whole text, location included
};

struct ReadOptions {
  // A text holding no document (nothing, or only white space and comments)
  // reads as one empty node (a null left empty) instead of failing with
  // "EOF while parsing a value".
  bool empty_text_is_empty_node = false;
};

// Reads the one document of `text` keeping everything a record reader needs:
// repeated keys (in document order), the span of every node and key (a
// node's span begins at its first character: its anchor or tag when it has
// one; a node reached through an alias begins at the alias, its inner nodes
// keep the spans where they are written), and `left_empty` on nulls written
// as nothing at all.
std::expected<json::LocatedDocument, YamlError> parse_located(std::string_view text,
                                                              ReadOptions options = {});

// Reads the one document of `text` into a value. A key repeated in one
// mapping keeps the place of its first occurrence and the value of its last.
std::expected<json::Value, YamlError> parse(std::string_view text, ReadOptions options = {});

// The text of a scalar as written when it is plain and read as something
// other than text (a number, a boolean or a null written `~`/`null`), e.g.
// "5" for `5` and "0x1F" for `0x1F`; nothing for any other node, and for a
// scalar reached through an alias. Readers that take any plain scalar as
// text use it.
std::optional<std::string_view> plain_scalar_source(const json::LocatedDocument& doc,
                                                    const json::Value* node);

}  // namespace qm::yaml
