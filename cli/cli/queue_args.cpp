// Arguments of `send`, `validate` and `status`.
#include "cli/cli/definitions.h"

namespace qm::cli {
namespace {

// Declares and extracts the arguments of `send`, `validate` and `status`. The first two share one
// definition helper and one extraction template, differing in the queue's help text and the record
// type; `status` has its own pair because its queue is optional and it takes a format instead of a
// file. All three add the bus arguments through define_bus_args and read them back through
// extract_bus_args.
void define_queue_and_file(Command& command, std::string queue_help) {
  command.args.push_back(
      Arg::positional_arg("queue", "QUEUE", ValueKind::Text, std::move(queue_help)).make_required());
  command.args.push_back(Arg::option("file", "PATH", ValueKind::Path, "The record file; stdin when absent"));
  define_bus_args(command);
}

// `send` and `validate` take the same fields.
template <typename Record>
Extracted<Record> extract_queue_and_file(Matches& m) {
  RequiredValues required(m);
  Record out;
  // Record needs `queue`, `file` and `bus` members; the ids must match those in
  // define_queue_and_file.
  out.queue = required.text("queue");
  out.file = m.take_path("file");
  out.bus = extract_bus_args(m);
  return required.finish(std::move(out));
}

}  // namespace

void define_send(Command& command) { define_queue_and_file(command, "The queue to append to"); }
Extracted<SendArgs> extract_send(Matches& m) { return extract_queue_and_file<SendArgs>(m); }

void define_validate(Command& command) {
  define_queue_and_file(command, "The queue whose validators judge the record");
}
Extracted<ValidateArgs> extract_validate(Matches& m) { return extract_queue_and_file<ValidateArgs>(m); }

void define_status(Command& command) {
  command.args.push_back(Arg::positional_arg("queue", "QUEUE", ValueKind::Text,
                                             "The queue to report; every declared queue when absent"));
  command.args.push_back(format_option("How to render the report"));
  define_bus_args(command);
}

Extracted<StatusArgs> extract_status(Matches& m) {
  RequiredValues required(m);
  StatusArgs out;
  // Read as optional, unlike in the template above: an absent queue stays nullopt, which stands
  // for every declared queue.
  out.queue = m.take_text("queue");
  out.format = required.format("format");
  out.bus = extract_bus_args(m);
  return required.finish(std::move(out));
}

}  // namespace qm::cli
