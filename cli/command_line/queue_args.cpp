// Arguments of `send`, `validate` and `status`.
#include "cli/command_line/definitions.h"

namespace qm::cli {
namespace {

// `send` and `validate` take the same fields.
template <typename Record>
Extractor<Record> define_queue_and_file(Command& command, std::string queue_help) {
  // The help text is the one thing that differs between the two verbs. It arrives by value and is
  // used once, so it is moved.
  auto queue = command.add(positional<std::string>("queue", "QUEUE", std::move(queue_help)).required());
  auto file = command.add(option<std::filesystem::path>("file", "PATH", "The record file; stdin when absent"));
  auto bus = define_bus_args(command);
  return [=](Matches& m) -> Extracted<Record> {
    RequiredValues required(m);
    // Any `Record` used here must be default constructible and have `queue`, `file` and `bus`
    // fields; one lacking them fails to compile.
    Record out;
    out.queue = required.take(queue);
    out.file = m.take(file);
    out.bus = bus.take(m);
    return required.finish(std::move(out));
  };
}

}  // namespace

Extractor<SendArgs> define_send(Command& command) {
  // The record type has to be spelled out, because it appears only in the template's return type
  // and cannot be deduced from the arguments.
  return define_queue_and_file<SendArgs>(command, "The queue to append to");
}

Extractor<ValidateArgs> define_validate(Command& command) {
  return define_queue_and_file<ValidateArgs>(command, "The queue whose validators judge the record");
}

// Unlike `send` and `validate`, the queue may be left out here, which asks for every declared
// queue. That is why it is taken from the matches and not through `RequiredValues`.
Extractor<StatusArgs> define_status(Command& command) {
  auto queue = command.add(
      positional<std::string>("queue", "QUEUE", "The queue to report; every declared queue when absent"));
  auto format = add_format(command, "How to render the report");
  auto bus = define_bus_args(command);
  return [=](Matches& m) -> Extracted<StatusArgs> {
    RequiredValues required(m);
    StatusArgs out;
    out.queue = m.take(queue);
    out.format = required.take(format);
    out.bus = bus.take(m);
    return required.finish(std::move(out));
  };
}

}  // namespace qm::cli
