// Arguments of `events merge` and `events emit`.
#include "cli/cli/definitions.h"

namespace qm::cli {

// Declares the arguments of `events merge` and `events emit`, and turns the parsed values of the
// chosen one into a single typed `Events` record. define_events builds the two sub-commands;
// extract_events later takes the values out of the chosen one's Matches. The two halves are tied
// by id strings and value kinds, so a renamed argument or a changed kind must change on both
// sides, or the read aborts the program.
void define_events(Command& command) {
  Command merge = make_command("merge", "Merge stream files into one stream in `(ts, stream, seq)` order");
  merge.args.push_back(
      Arg::positional_arg("files", "FILE", ValueKind::Path, "The stream files to merge").make_required().make_multiple());
  merge.args.push_back(Arg::option("filter", "SPEC", ValueKind::Text,
                                   "Keep only the envelopes a filter admits: inline JSON, or a path to a YAML document"));
  merge.args.push_back(
      Arg::option("profile", "NAME", ValueKind::Text, "The profile whose vocabulary the streams are read through"));
  merge.args.push_back(format_option("How to render the merged stream"));

  Command emit = make_command("emit",
                              "Append one envelope to a stream file, numbered from the file under its lock, and print "
                              "the envelope written");
  emit.args.push_back(
      Arg::positional_arg("path", "FILE", ValueKind::Path, "The stream file to append to").make_required());
  emit.args.push_back(Arg::option("kind", "KIND", ValueKind::Text, "The event kind, kebab-case").make_required());
  emit.args.push_back(Arg::option("stream", "ID", ValueKind::Text, "The stream id to stamp").make_required());
  emit.args.push_back(
      Arg::option("source", "WORD", ValueKind::Text, "The source word; the profile's default when absent"));
  emit.args.push_back(Arg::option("profile", "NAME", ValueKind::Text,
                                  "The profile whose vocabulary the envelope is written over"));
  emit.args.push_back(
      Arg::option("label", "KEY=VALUE", ValueKind::Text, "A label to stamp, as `key=value`. Repeatable").make_multiple());
  emit.args.push_back(Arg::option("file", "PATH", ValueKind::Path, "The payload file; stdin when absent"));
  emit.args.push_back(format_option("How to render the envelope written"));

  // Both commands must be complete by now, since the locals are moved from here.
  command.subcommands = {std::move(merge), std::move(emit)};
}

Extracted<Events> extract_events(Matches& m) {
  auto chosen = m.take_subcommand();
  if (!chosen) return std::unexpected(missing_subcommand());
  auto& [name, s] = *chosen;
  // define_events puts the arguments on the sub-commands, so they are read from `s`, not `m`.
  // `name` and `s` refer into `chosen`, which must outlive the reads.
  RequiredValues required(s);
  if (name == "merge") {
    EventsMerge merge;
    // A list read reports nothing missing: with no files it would yield an empty vector. That at
    // least one is given rests on make_required in the definition.
    merge.files = s.take_paths("files");
    merge.filter = s.take_text("filter");
    merge.profile = s.take_text("profile");
    merge.format = required.format("format");
    return required.finish(Events{std::move(merge)});
  }
  if (name == "emit") {
    EventsEmit emit;
    emit.path = required.path("path");
    emit.kind = required.text("kind");
    emit.stream = required.text("stream");
    emit.source = s.take_text("source");
    emit.profile = s.take_text("profile");
    // The texts stay unsplit and in stored order: labels `a=1` and `b=2` arrive as those two
    // strings.
    emit.label = s.take_texts("label");
    emit.file = s.take_path("file");
    emit.format = required.format("format");
    return required.finish(Events{std::move(emit)});
  }
  return std::unexpected(unrecognized_subcommand(name));
}

}  // namespace qm::cli
