/*
 * Takes a predicate from text or a file through four stages: fetch the document, parse its YAML,
 * read the wire form, parse the predicate. The first failure ends it.
 */
#include "core/predicate/read_predicate.h"

#include "platform/record/node.h"
#include "platform/text/quote.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/named_document.h"

namespace qm::predicate {

std::expected<Predicate, std::string> read_predicate(std::string_view text) {
  auto document = yaml::read_named_document(text);
  // Only this failure quotes the text given; later ones say `not a predicate` and pass on the
  // stage's own message.
  if (!document)
    return std::unexpected(text::quoted_form(text) + " is neither inline JSON nor a readable predicate file: " +
                           document.error().system_text);
  auto located = yaml::parse_located(*document);
  if (!located) return std::unexpected("not a predicate: " + located.error().message);
  auto wire = predicate_wire_from_yaml(record::Node::root(*located));
  if (!wire) return std::unexpected("not a predicate: " + wire.error().display);
  auto predicate = parse_predicate(std::move(*wire));
  if (!predicate) return std::unexpected("not a predicate: " + predicate.error());
  return std::move(*predicate);
}

}  // namespace qm::predicate
