// One envelope of the `events` output, rendered as `--format` asks.
#pragma once

#include <string>

#include "cli/command_line/args.h"
#include "cli/verb/output.h"
#include "core/envelope/envelope.h"
#include "core/envelope/text_line.h"

namespace qm::events {

// Appends the envelope as compact JSON (`json`) or its text line (`text`),
// then a line feed.
template <class V>
void append_envelope_line(std::string& out, cli::OutputFormat format, const envelope::Envelope<V>& e) {
  if (format == cli::OutputFormat::Text) {
    envelope::render_envelope_text(out, e);
  } else {
    envelope::write_envelope_json(out, e);
  }
  cli::push_newline(out);
}

}  // namespace qm::events
