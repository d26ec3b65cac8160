/*
 * Turns a value tree into JSON text by appending to a string the caller owns, so nested calls
 * build one buffer and whatever it already held stays in front. The compact and pretty writers
 * each walk arrays and objects recursively and share the same code for scalars, so the two forms
 * differ only in white space. Members come out in the order the object holds them, with no
 * sorting. Strings and floats have their own writers, which can also be called alone.
 */
#include "platform/json/writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/json/scan.h"

namespace qm::json {

void write_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  // Start of the bytes not yet copied. For `a"b` the quote at index 1 flushes `a` and moves this
  // to 2, and `b` goes out after the loop.
  std::size_t run = 0;
  for (std::size_t i = 0;; ++i) {
    // Bytes that need no escape go by several at a time.
    i += detail::plain_run<false>(text.data() + i, text.size() - i);
    // Tested after the skip, since a plain run may reach the end of the text; it also ends an
    // empty text before `text[i]` is read.
    if (i >= text.size()) break;
    unsigned char c = static_cast<unsigned char>(text[i]);
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default:
        out.append("\\u00");
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

std::string quote(std::string_view text) {
  std::string out;
  write_string(out, text);
  return out;
}

void write_float(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out.append("null");
    return;
  }
  // Shortest round-trip digits in scientific form, then laid out as plain
  // decimals where that is short (the exponent of the point within 16 places).
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  (void)ec;
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits.push_back(c);
  int exp10 = 0;
  // `from_chars` accepts a minus sign but not a plus, so the `+` of `1e+20` is stepped over.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
  int length = static_cast<int>(digits.size());
  // 1234.5 arrives as `1.2345e+03`: digits `12345`, exponent 3, so the point stands after 4
  // digits.
  int point = exp10 + 1;  // digits before the decimal point
  if (negative) out.push_back('-');
  // Whole numbers: 100 has digits `1` and point 3, giving `100.0`. Zero gives `0.0`, and negative
  // zero keeps its sign.
  if (point >= length && point <= 16) {
    out.append(digits);
    out.append(static_cast<std::size_t>(point - length), '0');
    out.append(".0");
  } else if (point > 0 && point <= 16) {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    // The point falls inside the digits here, so at least one digit follows it.
    out.append(digits, static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits);
  } else {
    // The exponent alone marks the number as a float, so 1e16 is written `1e16` without `.0`, and
    // with no plus sign or padding zeros.
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.append(std::to_string(point - 1));
  }
}

namespace {

void write_number(std::string& out, const Value& v) {
  char buf[32];
  if (v.is_unsigned()) {
    auto r = std::to_chars(buf, buf + sizeof buf, v.as_unsigned());
    out.append(buf, r.ptr);
  } else if (v.is_negative()) {
    auto r = std::to_chars(buf, buf + sizeof buf, v.as_negative());
    out.append(buf, r.ptr);
  } else {
    write_float(out, v.as_float());
  }
}

// Callers must rule out arrays and objects first, because every kind not named here is written as
// a number.
void write_scalar(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::Null: out.append("null"); break;
    case Kind::Bool: out.append(v.as_bool() ? "true" : "false"); break;
    case Kind::String: write_string(out, v.as_string()); break;
    default: write_number(out, v); break;
  }
}

// `indent` is the level of the line the value starts on. The opening bracket goes wherever the
// output stands, so only inner lines and the closing bracket are indented.
void pretty(std::string& out, const Value& v, int indent) {
  auto newline = [&](int level) {
    out.push_back('\n');
    out.append(static_cast<std::size_t>(level) * 2, ' ');
  };
  if (const Array* a = v.if_array()) {
    // Without this early return an empty array would be split over two lines by the closing
    // newline.
    if (a->empty()) {
      out.append("[]");
      return;
    }
    out.push_back('[');
    bool first = true;
    for (const Value& item : *a) {
      if (!first) out.push_back(',');
      first = false;
      newline(indent + 1);
      pretty(out, item, indent + 1);
    }
    newline(indent);
    out.push_back(']');
  } else if (const Object* o = v.if_object()) {
    if (o->empty()) {
      out.append("{}");
      return;
    }
    out.push_back('{');
    bool first = true;
    for (const Member& m : *o) {
      if (!first) out.push_back(',');
      first = false;
      newline(indent + 1);
      write_string(out, m.key);
      out.append(": ");
      pretty(out, m.value, indent + 1);
    }
    newline(indent);
    out.push_back('}');
  } else {
    write_scalar(out, v);
  }
}

}  // namespace

// Empty containers need no special case: the loop adds nothing and the brackets meet as `[]` or
// `{}`.
void write_compact(std::string& out, const Value& v) {
  if (const Array* a = v.if_array()) {
    out.push_back('[');
    bool first = true;
    for (const Value& item : *a) {
      if (!first) out.push_back(',');
      first = false;
      write_compact(out, item);
    }
    out.push_back(']');
  } else if (const Object* o = v.if_object()) {
    out.push_back('{');
    bool first = true;
    for (const Member& m : *o) {
      if (!first) out.push_back(',');
      first = false;
      write_string(out, m.key);
      out.push_back(':');
      write_compact(out, m.value);
    }
    out.push_back('}');
  } else {
    write_scalar(out, v);
  }
}

std::string to_compact(const Value& v) {
  std::string out;
  write_compact(out, v);
  return out;
}

void write_pretty(std::string& out, const Value& v, int level) { pretty(out, v, level); }

std::string to_pretty(const Value& v) {
  std::string out;
  write_pretty(out, v);
  return out;
}

}  // namespace qm::json
