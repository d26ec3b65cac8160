// JSON writing: compact (one line, no white space) and pretty (two-space
// indent). Stored files and seals are computed from these bytes, so every
// rule here is exact: strings escape only `"`, `\` and control characters;
// floats print in the shortest form that reads back to the same value and
// always show that they are floats.
#pragma once

#include <string>
#include <string_view>

#include "platform/json/value.h"

namespace qm::json {

// Appends the compact form of `v` to `out`.
void write_compact(std::string& out, const Value& v);
std::string to_compact(const Value& v);

// Appends the pretty form of `v` (no final line feed) to `out`. For `v`
// standing `level` levels deep in a pretty document, its inner lines are
// indented by as many levels more.
void write_pretty(std::string& out, const Value& v, int level = 0);
std::string to_pretty(const Value& v);

// Appends `text` as a JSON string, quotes included.
void write_string(std::string& out, std::string_view text);
std::string quote(std::string_view text);

// Appends a float: `1.0`, `0.5`, `1e20`, `1.5e-7`; a non-finite value as `null`.
void write_float(std::string& out, double d);

}  // namespace qm::json
