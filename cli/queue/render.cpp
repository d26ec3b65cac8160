/*
 * Builds the JSON answers by appending straight to a string, with no JSON tree for the answer
 * itself. Commas depend on each caller telling `write_key` whether its key is the first of the
 * object. The `write_` functions add no newline, so their objects can be nested in another answer,
 * while the `render_` functions return a whole line that ends in one.
 */
#include "cli/queue/render.h"

#include <fmt/core.h>

#include "platform/json/writer.h"

namespace qm::cli {
namespace {

// With the key `id` and `first` false this appends `,"id":`, and the value must follow at once.
void write_key(std::string& out, std::string_view key, bool first) {
  if (!first) out.push_back(',');
  json::write_string(out, key);
  out.push_back(':');
}

void write_correlation_field(std::string& out, const ask::Correlation& correlation, bool first) {
  write_key(out, "correlation", first);
  json::write_string(out, correlation.text());
}

// "{" and the entries queue, position and (when there is one) id.
void open_place(std::string& out, const transport::QueueName& queue, transport::Position position,
                std::optional<std::uint64_t> id) {
  // The object is left open on purpose: the caller adds its further entries, if any, and must
  // append the closing brace.
  out.push_back('{');
  write_key(out, "queue", true);
  json::write_string(out, queue.text());
  write_key(out, "position", false);
  fmt::format_to(std::back_inserter(out), "{}", position.token());
  // Presence is tested, not the value, so an id of 0 is still written.
  if (id) {
    write_key(out, "id", false);
    fmt::format_to(std::back_inserter(out), "{}", *id);
  }
}

}  // namespace

void write_landing(std::string& out, const exchange::Landing& landing) {
  open_place(out, landing.queue, landing.position, landing.id);
  out.push_back('}');
}

void write_claimed_record(std::string& out, const ClaimedView& claimed) {
  open_place(out, claimed.queue, claimed.position, claimed.id);
  write_key(out, "record", false);
  json::write_compact(out, claimed.record);
  out.push_back('}');
}

std::string render_verdict(const transport::QueueName& queue, const validator::Verdict& verdict) {
  std::string out;
  out.reserve(128);
  out.push_back('{');
  write_key(out, "queue", true);
  json::write_string(out, queue.text());
  write_key(out, "verdict", false);
  json::write_string(out, verdict.word());
  if (!verdict.passed()) {
    write_key(out, "reason", false);
    json::write_string(out, verdict.text());
  }
  out += "}\n";
  return out;
}

std::string render_ask_outcome(const AskOutcomeView& outcome) {
  // Indexed by the numeric value of `Kind`, so the words must stay in the order of the
  // enumerators: Timeout is 1 and gives `timeout`. A new kind needs its word at the same place.
  static constexpr std::string_view words[] = {"reply", "timeout", "abandoned", "refused"};
  std::string out;
  out.reserve(128);
  out.push_back('{');
  write_key(out, "answer", true);
  json::write_string(out, words[static_cast<int>(outcome.kind)]);
  if (outcome.correlation != nullptr) write_correlation_field(out, *outcome.correlation, false);
  // A Reply outcome without a record is rendered without the `reply` key instead of following a
  // null pointer.
  if (outcome.kind == AskOutcomeView::Kind::Reply && outcome.reply != nullptr) {
    write_key(out, "reply", false);
    json::write_compact(out, *outcome.reply);
  }
  if (outcome.kind == AskOutcomeView::Kind::Refused) {
    write_key(out, "reason", false);
    json::write_string(out, outcome.reason);
  }
  out += "}\n";
  return out;
}

std::string render_reply_outcome(const std::optional<ClaimedView>& answered, const ask::Correlation* correlation,
                                 std::span<const exchange::Landing> sent) {
  std::string out;
  out.reserve(128);
  out.push_back('{');
  write_key(out, "answered", true);
  // `answered` is written even when nothing was claimed, as `null`, unlike the correlation, whose
  // key is dropped.
  if (answered) write_claimed_record(out, *answered);
  else out += "null";
  if (correlation != nullptr) write_correlation_field(out, *correlation, false);
  write_key(out, "sent", false);
  out.push_back('[');
  // With no landings the loop adds nothing and the answer ends in `"sent":[]`.
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (i > 0) out.push_back(',');
    write_landing(out, sent[i]);
  }
  out += "]}\n";
  return out;
}

}  // namespace qm::cli
