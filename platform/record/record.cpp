// Reading a JSON text onto a record: the value first, what follows it after.
#include "platform/record/record.h"

#include "platform/json/reader.h"

namespace qm::record {

namespace {

RecordError from_parse_error(const json::ParseError& e) {
  RecordError out;
  out.reason = e.reason;
  out.line = e.line;
  out.column = e.column;
  out.display = e.message();
  return out;
}

}  // namespace

std::expected<JsonText, RecordError> locate_json_text(std::string_view text) {
  std::expected<json::LocatedDocument, json::ParseError> doc = json::parse_located_prefix(text);
  if (!doc) return std::unexpected(from_parse_error(doc.error()));
  std::size_t end = doc->root_span.end;
  JsonText out{std::move(*doc), std::nullopt};
  if (std::optional<json::ParseError> trailing = json::check_end(text, end)) out.trailing = from_parse_error(*trailing);
  return out;
}

}  // namespace qm::record
