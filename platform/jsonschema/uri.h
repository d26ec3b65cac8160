// Just enough of RFC 3986 for schema identifiers: resolving a reference
// against a base, and splitting off and decoding the fragment.
#pragma once

#include <string>
#include <string_view>

namespace qm::jsonschema {

// The target URI of `reference` taken relative to the absolute `base`
// (RFC 3986 section 5.2, dot segments removed). An empty fragment is dropped.
std::string resolve_uri(std::string_view base, std::string_view reference);

struct SplitUri {
  std::string_view resource;  // everything before '#'
  std::string_view fragment;  // after '#', still percent-encoded; empty when absent
};
SplitUri split_fragment(std::string_view uri);

// `%XX` sequences replaced by their bytes; false when one is malformed.
bool percent_decode(std::string_view text, std::string& out);

}  // namespace qm::jsonschema
