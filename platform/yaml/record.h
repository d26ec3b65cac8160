// Reading a typed record straight from YAML text (JSON text too): the YAML
// reader locates the document, the record reader maps it onto T. The YAML
// module does not link the record module: a user of this header does.
#pragma once

#include <expected>
#include <string_view>
#include <utility>

#include "platform/record/record.h"
#include "platform/yaml/reader.h"

namespace qm::yaml {

// T from the one document of `text`; a refusal of the YAML reader comes as
// a RecordError whose message and display are the reader's located text.
template <class T>
std::expected<T, record::RecordError> read_record(std::string_view text, ReadOptions options = {}) {
  auto doc = parse_located(text, options);
  if (!doc) return std::unexpected(record::plain_error(std::move(doc.error().message)));
  return record::read_record<T>(*doc);
}

}  // namespace qm::yaml
