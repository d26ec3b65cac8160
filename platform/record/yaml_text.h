// Reading a typed record straight from YAML text (JSON text too): the YAML
// reader locates the document, the record reader maps it onto T.
#pragma once

#include <expected>
#include <string_view>
#include <utility>

#include "platform/record/record.h"
#include "platform/yaml/reader.h"

namespace qm::record {

// T from the one document of `text`; a refusal of the YAML reader comes as
// a RecordError whose message and display are the reader's located text.
template <class T>
std::expected<T, RecordError> read_yaml_text(std::string_view text, yaml::ReadOptions options = {}) {
  auto doc = yaml::parse_located(text, options);
  if (!doc) return std::unexpected(plain_error(std::move(doc.error().message)));
  return read_record<T>(*doc);
}

}  // namespace qm::record
