// Build-time generator of the Unicode property tables of platform/text:
// reads UnicodeData.txt, PropList.txt, DerivedCoreProperties.txt and
// PropertyValueAliases.txt from a Unicode Character Database directory and
// writes sorted code point ranges (White_Space, Grapheme_Extend, ID_Start,
// ID_Continue, and the characters that are not printable) and the sorted names of the scripts as
// a C++ fragment.
//
// Usage: qm_unicode_tables_gen <ucd-dir> <output-file>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kCodeSpace = 0x110000;

using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool read_lines(const std::string& path, std::vector<std::string>& lines) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return true;
}

// The "# Name-15.0.0.txt" header line tells the version of the data.
std::string version_of(const std::vector<std::string>& lines) {
  if (lines.empty()) return "unknown";
  const std::string& first = lines.front();
  auto dash = first.find('-');
  auto dot = first.rfind(".txt");
  if (dash == std::string::npos || dot == std::string::npos || dot <= dash) return "unknown";
  return first.substr(dash + 1, dot - dash - 1);
}

Ranges to_ranges(const std::vector<bool>& set) {
  Ranges out;
  for (std::uint32_t c = 0; c < kCodeSpace; ++c) {
    if (!set[c]) continue;
    if (!out.empty() && out.back().second + 1 == c) out.back().second = c;
    else out.emplace_back(c, c);
  }
  return out;
}

// Code points holding `property` in a property file ("0009..000D ; White_Space # ...").
bool property_set(const std::vector<std::string>& lines, const std::string& property, std::vector<bool>& set) {
  bool any = false;
  for (const auto& raw : lines) {
    std::string line = raw.substr(0, raw.find('#'));
    auto semi = line.find(';');
    if (semi == std::string::npos) continue;
    if (trim(line.substr(semi + 1)) != property) continue;
    std::string range = trim(line.substr(0, semi));
    auto dots = range.find("..");
    std::uint32_t lo = std::stoul(range.substr(0, dots), nullptr, 16);
    std::uint32_t hi = dots == std::string::npos ? lo : std::stoul(range.substr(dots + 2), nullptr, 16);
    for (std::uint32_t c = lo; c <= hi && c < kCodeSpace; ++c) set[c] = true;
    any = true;
  }
  return any;
}

// Not printable: control, format, surrogate, private use and unassigned code
// points, and the separators other than the space.
bool not_printable_set(const std::vector<std::string>& lines, std::vector<bool>& set) {
  std::vector<std::string> category(kCodeSpace, "Cn");
  std::uint32_t range_first = 0;
  bool in_range = false;
  for (const auto& line : lines) {
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, ';')) fields.push_back(field);
    if (fields.size() < 3) continue;
    std::uint32_t code = std::stoul(fields[0], nullptr, 16);
    const std::string& name = fields[1];
    if (name.ends_with(", First>")) {
      range_first = code;
      in_range = true;
      continue;
    }
    std::uint32_t lo = code;
    if (in_range && name.ends_with(", Last>")) lo = range_first;
    in_range = false;
    for (std::uint32_t c = lo; c <= code && c < kCodeSpace; ++c) category[c] = fields[2];
  }
  for (std::uint32_t c = 0; c < kCodeSpace; ++c) {
    const std::string& g = category[c];
    bool hidden = g == "Cc" || g == "Cf" || g == "Cs" || g == "Co" || g == "Cn" || g == "Zl" || g == "Zp" ||
                  (g == "Zs" && c != 0x20);
    set[c] = hidden;
  }
  return true;
}

// Every name of every script, sorted: its short name, long name and any
// other alias ("sc ; Copt ; Coptic ; Qaac").
std::vector<std::string> script_names(const std::vector<std::string>& lines) {
  std::vector<std::string> names;
  for (const auto& raw : lines) {
    std::stringstream fields(raw.substr(0, raw.find('#')));
    std::string field;
    if (!std::getline(fields, field, ';') || trim(field) != "sc") continue;
    while (std::getline(fields, field, ';'))
      if (!trim(field).empty()) names.push_back(trim(field));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

void write_names(std::ostream& out, const char* name, const std::vector<std::string>& names) {
  out << "inline constexpr std::string_view " << name << "[] = {\n";
  for (const std::string& n : names) out << "    \"" << n << "\",\n";
  out << "};\n";
}

void write_table(std::ostream& out, const char* name, const Ranges& ranges) {
  out << "inline constexpr CodeRange " << name << "[] = {\n";
  int column = 0;
  for (const auto& [lo, hi] : ranges) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{0x%X, 0x%X},", lo, hi);
    out << (column == 0 ? "    " : " ") << buf;
    if (++column == 6) {
      out << '\n';
      column = 0;
    }
  }
  if (column != 0) out << '\n';
  out << "};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: qm_unicode_tables_gen <ucd-dir> <output-file>\n";
    return 2;
  }
  std::string dir = argv[1];
  std::vector<std::string> data, props, derived, aliases;
  if (!read_lines(dir + "/UnicodeData.txt", data) || !read_lines(dir + "/PropList.txt", props) ||
      !read_lines(dir + "/DerivedCoreProperties.txt", derived) ||
      !read_lines(dir + "/PropertyValueAliases.txt", aliases)) {
    std::cerr << "qm_unicode_tables_gen: cannot read the Unicode data files in " << dir << "\n";
    return 1;
  }
  std::vector<bool> white(kCodeSpace), extend(kCodeSpace), hidden(kCodeSpace), id_start(kCodeSpace),
      id_continue(kCodeSpace);
  if (!property_set(props, "White_Space", white) || !property_set(derived, "Grapheme_Extend", extend) ||
      !property_set(derived, "ID_Start", id_start) || !property_set(derived, "ID_Continue", id_continue)) {
    std::cerr << "qm_unicode_tables_gen: a property is missing from the Unicode data files in " << dir << "\n";
    return 1;
  }
  not_printable_set(data, hidden);
  const std::vector<std::string> scripts = script_names(aliases);
  if (scripts.empty()) {
    std::cerr << "qm_unicode_tables_gen: no script names in " << dir << "/PropertyValueAliases.txt\n";
    return 1;
  }

  std::ostringstream out;
  out << "// Generated by qm_unicode_tables_gen from the Unicode Character Database "
      << version_of(derived) << "; do not edit.\n";
  write_table(out, "kWhiteSpace", to_ranges(white));
  write_table(out, "kGraphemeExtend", to_ranges(extend));
  write_table(out, "kIdStart", to_ranges(id_start));
  write_table(out, "kIdContinue", to_ranges(id_continue));
  write_table(out, "kNotPrintable", to_ranges(hidden));
  write_names(out, "kScriptNames", scripts);

  std::ofstream file(argv[2], std::ios::trunc);
  file << out.str();
  if (!file.flush()) {
    std::cerr << "qm_unicode_tables_gen: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
