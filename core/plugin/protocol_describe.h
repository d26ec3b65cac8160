// The record descriptions of the protocol's lines: one per record, giving the
// reader, the writer and the schema with the documentation texts.
#pragma once

#include "core/config/transport_block.h"
#include "core/plugin/protocol.h"
#include "core/transport/schema.h"
#include "platform/record/describe.h"

namespace qm::plugin {

// Tag<PluginHello> brings the record's own namespace into argument-dependent lookup, so an
// overload beside the record is found without qualification. The return type is deduced, so code
// that uses it needs this definition and not just a declaration. Fields keep the struct's order
// because the written line shows it: protocol, version, config.
inline auto describe(record::Tag<PluginHello>) {
  using namespace record;
  return record_type<PluginHello>(
      "PluginHello", "The client's first line: which protocol, at which version, opening which\ntransport.",
      field("protocol", &PluginHello::protocol, "Always [`PROTOCOL`]."),
      field("version", &PluginHello::version, "The version the client speaks: [`PROTOCOL_VERSION`]."),
      field("config", &PluginHello::config, "The `transport` block of the configuration, with `dir` resolved."));
}

// The record travels as a JSON string and the position as a number: {"record":"abc","after":42}.
// JSON inside a record is therefore escaped text, not a nested object.
inline auto describe(record::Tag<PluginStored>) {
  using namespace record;
  return record_type<PluginStored>("PluginStored", "One record of a [`PluginAnswer::Batch`].",
                                   field("record", &PluginStored::record, "The record."),
                                   field("after", &PluginStored::after, "The position after it."));
}

// Carries the place and size of the torn bytes, not the bytes themselves, as in 17 bytes at 42. A
// further member, such as `more`, is refused with these two names listed in this order.
inline auto describe(record::Tag<PluginTorn>) {
  using namespace record;
  return record_type<PluginTorn>("PluginTorn", "The torn record of a [`PluginAnswer::Batch`].",
                                 field("at", &PluginTorn::at, "Where it starts."),
                                 field("bytes", &PluginTorn::bytes, "How many bytes of it there are."));
}

namespace request {

// Shared so that the schema words a member the same in each request that has it.
inline constexpr std::string_view kQueueDoc = "The queue.";
inline constexpr std::string_view kConsumerDoc = "The consumer.";
inline constexpr std::string_view kNameDoc = "The document.";

// `op` is not a field here, since the alternative held by PluginRequest::value decides it. The
// line still opens with it: "op":"append", then queue and record.
inline auto describe(record::Tag<Append>) {
  using namespace record;
  return record_type<Append>("Append", "[`Transport::append`].", field("queue", &Append::queue, kQueueDoc),
                             field("record", &Append::record, "The record."));
}
// An empty `from` is left out of the line, giving queue and then limit; with 42 the line has
// "from":42 between them. The schema also accepts null there.
inline auto describe(record::Tag<Read>) {
  using namespace record;
  return record_type<Read>("Read", "[`Transport::read`].", field("queue", &Read::queue, kQueueDoc),
                           field("from", &Read::from, "Read after this position; from the start when absent."),
                           field("limit", &Read::limit, "At most this many records."));
}
// Inside this namespace Cursor means the request, not answer::Cursor, so the member pointers
// belong to the request's struct.
inline auto describe(record::Tag<Cursor>) {
  using namespace record;
  return record_type<Cursor>("Cursor", "[`Transport::cursor`].", field("queue", &Cursor::queue, kQueueDoc),
                             field("consumer", &Cursor::consumer, kConsumerDoc));
}
inline auto describe(record::Tag<Commit>) {
  using namespace record;
  return record_type<Commit>("Commit", "[`Transport::commit`].", field("queue", &Commit::queue, kQueueDoc),
                             field("consumer", &Commit::consumer, kConsumerDoc),
                             field("at", &Commit::at, "Where it has read up to."));
}
inline auto describe(record::Tag<BeginExclusive>) {
  using namespace record;
  return record_type<BeginExclusive>("BeginExclusive", "Open [`Transport::exclusive`]'s section over a queue.",
                                     field("queue", &BeginExclusive::queue, kQueueDoc));
}
// The section is named by its queue alone; no other identifier ties this line to the
// begin_exclusive before it.
inline auto describe(record::Tag<EndExclusive>) {
  using namespace record;
  return record_type<EndExclusive>("EndExclusive", "End the section the matching `begin_exclusive` opened.",
                                   field("queue", &EndExclusive::queue, kQueueDoc),
                                   field("failed", &EndExclusive::failed,
                                         "Whether the body failed, so the section ends with its failure."));
}
inline auto describe(record::Tag<Fingerprint>) {
  using namespace record;
  return record_type<Fingerprint>("Fingerprint", "[`Transport::fingerprint`].",
                                  field("queue", &Fingerprint::queue, kQueueDoc));
}
// `since` is written as an array of three numbers: Fingerprint{1, 42, 7} with 50 ms gives
// "since":[1,42,7],"timeout_ms":50.
inline auto describe(record::Tag<WaitForChange>) {
  using namespace record;
  return record_type<WaitForChange>(
      "WaitForChange", "[`Transport::wait_for_change`].", field("queue", &WaitForChange::queue, kQueueDoc),
      field("since", &WaitForChange::since, "The fingerprint to wait for it to move from."),
      field("timeout_ms", &WaitForChange::timeout_ms, "How long to wait, in milliseconds."));
}
inline auto describe(record::Tag<Document>) {
  using namespace record;
  return record_type<Document>("Document", "[`Transport::document`].", field("queue", &Document::queue, kQueueDoc),
                               field("name", &Document::name, kNameDoc));
}
// The contents go as a JSON string: a document holding {} is written "bytes":"{}", not as an
// object.
inline auto describe(record::Tag<ReplaceDocument>) {
  using namespace record;
  return record_type<ReplaceDocument>("ReplaceDocument", "[`Transport::replace_document`].",
                                      field("queue", &ReplaceDocument::queue, kQueueDoc),
                                      field("name", &ReplaceDocument::name, kNameDoc),
                                      field("bytes", &ReplaceDocument::bytes, "Its new contents."));
}

}  // namespace request

namespace answer {

// Hello and Batch are written as objects with named members, while a position stands directly
// under its word, as in {"ok":{"position":42}}. The `= 0` on version gives no default when
// reading: a hello without it is refused for the missing field.
inline auto describe(record::Tag<Hello>) {
  using namespace record;
  return record_type<Hello>("Hello", "", field("protocol", &Hello::protocol, "Always [`PROTOCOL`]."),
                            field("version", &Hello::version, "The version the plugin speaks."));
}
// `torn` may be null or missing, and both read as no torn record.
inline auto describe(record::Tag<Batch>) {
  using namespace record;
  return record_type<Batch>("Batch", "", field("records", &Batch::records, "The whole records, oldest first."),
                            field("torn", &Batch::torn, "A torn record after them."));
}

}  // namespace answer

namespace refusal {

inline constexpr std::string_view kMessageDoc = "What the plugin said.";

// `kind` stands beside these members in the same object but is not one of them, because it selects
// the alternative. `end` is required: a past_end without it is refused.
inline auto describe(record::Tag<PastEnd>) {
  using namespace record;
  return record_type<PastEnd>("PastEnd", "[`TransportError::PastEnd`].",
                              field("message", &PastEnd::message, kMessageDoc),
                              field("queue", &PastEnd::queue, "The queue."),
                              field("position", &PastEnd::position, "The position asked for."),
                              field("end", &PastEnd::end, "Where the queue ends."));
}
inline auto describe(record::Tag<NotABoundary>) {
  using namespace record;
  return record_type<NotABoundary>("NotABoundary", "[`TransportError::NotABoundary`].",
                                   field("message", &NotABoundary::message, kMessageDoc),
                                   field("queue", &NotABoundary::queue, "The queue."),
                                   field("position", &NotABoundary::position, "The position asked for."));
}
// With `message` as the only field, a reply of this kind that also carries `queue` is turned down
// for an unknown field.
inline auto describe(record::Tag<Refused>) {
  using namespace record;
  return record_type<Refused>("Refused", "Anything else the transport refused.",
                              field("message", &Refused::message, kMessageDoc));
}
inline auto describe(record::Tag<Protocol>) {
  using namespace record;
  return record_type<Protocol>("Protocol", "A request the plugin could not read, or one out of its place.",
                               field("message", &Protocol::message, kMessageDoc));
}

}  // namespace refusal

}  // namespace qm::plugin
