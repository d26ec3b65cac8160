// The quoted form of a text, in which messages show a value the user
// supplied: between double quotes, with `"` and `\` escaped by a backslash;
// NUL, tab, carriage return and line feed as \0, \t, \r and \n; every other
// character that is not printable (control, format, private use, unassigned,
// separators other than the space), every Grapheme_Extend character, and each
// byte that is not part of valid UTF-8 as \u{hex} (lowercase, no leading
// zeros); everything else, the apostrophe among it, as it is.
#pragma once

#include <string>
#include <string_view>

namespace qm::text {

void append_quoted_form(std::string& out, std::string_view text);
std::string quoted_form(std::string_view text);

}  // namespace qm::text
