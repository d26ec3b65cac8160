// Arguments of `events merge` and `events emit`.
#include "cli/command_line/definitions.h"

namespace qm::cli {
namespace {

using std::filesystem::path;

// Only the files have to be typed: `filter` and `profile` may be absent, and the format falls back
// to `json`.
Extractor<EventsMerge> define_merge(Command& command) {
  auto files = command.add(positionals<path>("files", "FILE", "The stream files to merge").required());
  auto filter = command.add(option<std::string>(
      "filter", "SPEC", "Keep only the envelopes a filter admits: inline JSON, or a path to a YAML document"));
  auto profile = command.add(
      option<std::string>("profile", "NAME", "The profile whose vocabulary the streams are read through"));
  auto format = add_format(command, "How to render the merged stream");
  return [=](Matches& m) -> Extracted<EventsMerge> {
    RequiredValues required(m);
    EventsMerge out;
    // A list is taken from the matches directly; the `required` mark on its definition is what
    // asks for at least one file.
    out.files = m.take(files);
    out.filter = m.take(filter);
    out.profile = m.take(profile);
    out.format = required.take(format);
    return required.finish(std::move(out));
  };
}

Extractor<EventsEmit> define_emit(Command& command) {
  // The handle cannot be called `path`: that would hide the type alias of the same name, which
  // `option<path>` further down still needs. `file` is likewise taken by the payload option.
  auto file_path = command.add(positional<path>("path", "FILE", "The stream file to append to").required());
  auto kind = command.add(option<std::string>("kind", "KIND", "The event kind, kebab-case").required());
  auto stream = command.add(option<std::string>("stream", "ID", "The stream id to stamp").required());
  // The fallback depends on the profile, so no default is declared here and absence is passed on
  // in the record.
  auto source =
      command.add(option<std::string>("source", "WORD", "The source word; the profile's default when absent"));
  auto profile = command.add(
      option<std::string>("profile", "NAME", "The profile whose vocabulary the envelope is written over"));
  // Each pair stays one string such as `team=core`; splitting it at the equals sign, and refusing
  // a word without one, is not done here.
  auto label = command.add(
      repeated_option<std::string>("label", "KEY=VALUE", "A label to stamp, as `key=value`. Repeatable"));
  auto file = command.add(option<path>("file", "PATH", "The payload file; stdin when absent"));
  auto format = add_format(command, "How to render the envelope written");
  // As an example, `events emit out.jsonl --kind task-done --stream s1` fills the path, kind and
  // stream, takes `json` as the format, and leaves the source, profile and file absent, so the
  // payload is to come from stdin.
  return [=](Matches& m) -> Extracted<EventsEmit> {
    RequiredValues required(m);
    EventsEmit out;
    out.path = required.take(file_path);
    out.kind = required.take(kind);
    out.stream = required.take(stream);
    out.source = m.take(source);
    out.profile = m.take(profile);
    out.label = m.take(label);
    out.file = m.take(file);
    out.format = required.take(format);
    return required.finish(std::move(out));
  };
}

}  // namespace

// Each sub-verb is registered with the function that defines its arguments, and the extractor
// returned at the end builds `Events` from the one chosen. A new sub-verb needs its record to fit
// in `EventsVerb` as well as an `add` here.
Extractor<Events> define_events(Command& command) {
  Subcommands<EventsVerb> verbs;
  verbs.add(command, "merge", "Merge stream files into one stream in `(ts, stream, seq)` order", define_merge);
  verbs.add(command, "emit",
            "Append one envelope to a stream file, numbered from the file under its lock, and print the envelope "
            "written",
            define_emit);
  return verbs.extractor<Events>();
}

}  // namespace qm::cli
