// Unicode character properties the program needs (White_Space,
// Grapheme_Extend, ID_Start, ID_Continue, printable) and the names of the scripts, from tables
// generated at build time out of the Unicode Character Database, and
// trimming of Unicode white space.
#pragma once

#include <string_view>

namespace qm::text {

// The White_Space property (tab to carriage return, space, NEL, no-break
// space, the Zs spaces, line and paragraph separators).
bool is_white_space(char32_t c);

// The Grapheme_Extend property (combining marks and the like).
bool is_grapheme_extend(char32_t c);

// The ID_Start and ID_Continue properties: the characters that may begin
// an identifier, and those that may go on one (letters, digits, `_`, marks).
bool is_id_start(char32_t c);
bool is_id_continue(char32_t c);

// False for control, format, surrogate, private-use and unassigned code
// points and for the separators other than the space; true otherwise.
bool is_printable(char32_t c);

// Whether `name` is, exactly as written there, a name the Unicode Character
// Database gives a script: its long name, its short name or an alias
// (`Latin`, `Latn`; `Inherited`, `Zinh`, `Qaai`).
bool is_script_name(std::string_view name);

// `text` without the Unicode white space at either end. Bytes that are not
// valid UTF-8 are not white space.
std::string_view trim_white_space(std::string_view text);

// Whether `text` is empty or holds only Unicode white space.
bool is_blank(std::string_view text);

}  // namespace qm::text
