// The program's entry as a user meets it: help, version, the parser's own
// refusals, the one-line report of `ask`, `reply` and `validate`, and the
// exit statuses.
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace qm::e2e {
namespace {

class CliEntry : public E2eTest {
 protected:
  // Appends `--help` to its own copy of the arguments and returns stdout, which other tests use as
  // their expected text instead of repeating the help wording. The status check is non-fatal
  // because gtest's ASSERT macros cannot be used in a function that returns a value.
  std::string help_of(std::vector<std::string> args) const {
    args.push_back("--help");
    const Outcome o = run(args);
    EXPECT_EQ(o.status, 0);
    return o.out;
  }
};

// Counts newline characters, so a last line that lacks one is not counted: "a\nb" gives 1.
int count_lines(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

TEST_F(CliEntry, BareProgramShowsTheRootHelpAsARefusal) {
  const Outcome bare = run(std::vector<std::string>{});
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.out, "");
  // The refusal prints exactly what `--help` prints, but on stderr and with status 2 instead of on
  // stdout with 0.
  EXPECT_EQ(bare.err, help_of({}));
  EXPECT_TRUE(bare.err.starts_with("The quillmere command line: schema registry verbs and NDJSON stream verbs over "
                                   "the agent profile.\n\nUsage: quillmere <COMMAND>\n"));
}

TEST_F(CliEntry, RootHelpListsTheVerbsInOrderThenHelp) {
  const std::string help = help_of({});
  // Starting at the heading keeps text above it from matching a verb; the heading's own newline
  // serves as the one searched for before the first verb.
  std::size_t at = help.find("Commands:\n");
  ASSERT_NE(at, std::string::npos);
  for (const char* verb : {"schema", "schemas", "events", "deliver", "inbox", "send", "next", "ask", "reply",
                           "subscribe", "status", "transports", "validate", "serve", "help"}) {
    // The trailing space keeps `schema` from matching the `schemas` line.
    const std::size_t found = help.find(std::string("\n  ") + verb + " ", at);
    ASSERT_NE(found, std::string::npos) << verb;
    // Moving past the match is what checks the order: a verb listed ahead of its predecessor is no
    // longer found. A verb missing from the array could stand between two others unnoticed.
    at = found + 1;
  }
}

TEST_F(CliEntry, HelpVersionAndTheirExitStatus) {
  expect_cases({
      {.args = {"-V"}, .stdin_text = {}, .out = "quillmere 0.7.0\n", .err = "", .status = 0},
      {.args = {"--version"}, .stdin_text = {}, .out = "quillmere 0.7.0\n", .err = "", .status = 0},
  });
  // `help ask` and `ask --help` must print the same text, and the next line asks the same of
  // `help` one level down, under `schema`.
  EXPECT_EQ(run({"help", "ask"}).out, help_of({"ask"}));
  EXPECT_EQ(run({"schema", "help", "gen"}).out, help_of({"schema", "gen"}));
  // The help of the three short-report verbs is still the parser's own, on stdout.
  for (const char* verb : {"ask", "reply", "validate"}) {
    const Outcome o = run({verb, "--help"});
    EXPECT_EQ(o.status, 0) << verb;
    EXPECT_EQ(o.err, "") << verb;
    EXPECT_TRUE(o.out.find("Usage: quillmere " + std::string(verb) + " [OPTIONS] <QUEUE>") != std::string::npos)
        << o.out;
  }
  // A verb needing a sub-verb, given nothing, shows its help as a refusal.
  for (const char* verb : {"schema", "events", "inbox"}) {
    const Outcome o = run({verb});
    EXPECT_EQ(o.status, 2) << verb;
    EXPECT_EQ(o.out, "") << verb;
    EXPECT_EQ(o.err, help_of({verb})) << verb;
  }
}

TEST_F(CliEntry, ShortReportForAskReplyAndValidate) {
  // In the conflict rows the argument given first is named first, and one that takes a value is
  // shown with its placeholder: `--correlation c-1 --blocking` reports '--correlation
  // <CORRELATION>' against '--blocking'. The `-3` row shows that a leading dash makes an option of
  // what could have been a POSITION, so the tip offers `-- -3`.
  const std::vector<Case> cases = {
      {.args = {"ask"},
       .stdin_text = {},
       .out = "",
       .err = "quillmere: ask: the following required arguments were not provided: <QUEUE>; see `quillmere ask "
              "--help`\n",
       .status = 2},
      {.args = {"reply", "q", "--bogus"},
       .stdin_text = {},
       .out = "",
       .err = "quillmere: reply: unexpected argument '--bogus' found; tip: to pass '--bogus' as a value, use '-- "
              "--bogus'; see `quillmere reply --help`\n",
       .status = 2},
      {.args = {"validate"},
       .stdin_text = {},
       .out = "",
       .err = "quillmere: validate: the following required arguments were not provided: <QUEUE>; see `quillmere "
              "validate --help`\n",
       .status = 2},
      {.args = {"ask", "q", "--correlation", "c-1", "--blocking"},
       .stdin_text = {},
       .out = "",
       .err = "quillmere: ask: the argument '--correlation <CORRELATION>' cannot be used with '--blocking'; see "
              "`quillmere ask --help`\n",
       .status = 2},
      {.args = {"ask", "q", "--file", "f", "--correlation", "c-1"},
       .stdin_text = {},
       .out = "",
       .err = "quillmere: ask: the argument '--file <PATH>' cannot be used with '--correlation <CORRELATION>'; see "
              "`quillmere ask --help`\n",
       .status = 2},
      {.args = {"reply", "q", "3", "--correlation", "c-1"},
       .stdin_text = {},
       .out = "",
       .err = "quillmere: reply: the argument '[POSITION]' cannot be used with '--correlation <CORRELATION>'; see "
              "`quillmere reply --help`\n",
       .status = 2},
      {.args = {"reply", "q", "-3"},
       .stdin_text = {},
       .out = "",
       .err = "quillmere: reply: unexpected argument '-3' found; tip: to pass '-3' as a value, use '-- -3'; see "
              "`quillmere reply --help`\n",
       .status = 2},
      {.args = {"ask", "q", "--timeout", "1.5"},
       .stdin_text = {},
       .out = "",
       .err = "quillmere: ask: invalid value '1.5' for '--timeout <SECONDS>': it is not a whole number: ASCII "
              "digits, after one optional '+'; see `quillmere ask --help`\n",
       .status = 2},
  };
  expect_cases(cases);
}

TEST_F(CliEntry, OtherVerbsGetTheParsersRendering) {
  // A bus option before `ask` hides the verb: the full rendering.
  const Outcome before = run({"--config", "c.yaml", "ask"});
  EXPECT_EQ(before.status, 2);
  EXPECT_EQ(before.out, "");
  EXPECT_TRUE(before.err.starts_with("error: unexpected argument '--config' found\n\nUsage: quillmere <COMMAND>\n"))
      << before.err;

  // The same missing argument that `ask` reports in one line gets the parser's layout of several
  // lines here.
  const Outcome send = run({"send"});
  EXPECT_EQ(send.status, 2);
  EXPECT_EQ(send.err,
            "error: the following required arguments were not provided:\n  <QUEUE>\n\n"
            "Usage: quillmere send [OPTIONS] <QUEUE>\n\nFor more information, try '--help'.\n");

  // `-V` prints the version at the root but is an unknown argument after `send`.
  const Outcome version_on_verb = run({"send", "q", "-V"});
  EXPECT_EQ(version_on_verb.status, 2);
  EXPECT_EQ(version_on_verb.out, "");
  EXPECT_TRUE(version_on_verb.err.starts_with("error: unexpected argument '-V' found\n")) << version_on_verb.err;
  // More than one newline tells the full rendering from the one-line report.
  EXPECT_GT(count_lines(version_on_verb.err), 1);
}

TEST_F(CliEntry, RefusedCombinationsAndWords) {
  struct Refusal {
    std::vector<std::string> args;
    // A part of stderr that must appear somewhere in it; the loop below checks the common ending
    // separately.
    std::string in_error;
  };
  // The first four rows look for the indented list of what is missing: `serve` alone lacks both
  // the queue and the codec, adding `q` leaves only the codec, and `--resident` and `--socket`
  // each require the other. `Text` is refused because format names are case-sensitive. The last
  // number is 2^64, one more than an unsigned 64-bit integer can hold.
  const Refusal refusals[] = {
      {{"serve"}, "  [QUEUE]\n  --codec <NAME>\n"},
      {{"serve", "q"}, "  --codec <NAME>\n"},
      {{"serve", "--resident"}, "  --socket <PATH>\n"},
      {{"serve", "q", "--codec", "c", "--socket", "s"}, "  --resident\n"},
      {{"serve", "--resident", "--socket", "s", "--file", "f"}, "cannot be used with '--file <PATH>'"},
      {{"schemas", "--format", "text", "clear"}, "the subcommand 'clear' cannot be used with '--format <FORMAT>'"},
      {{"schemas", "fetch", "@2"}, "\"@2\" is not a schema link: it names a pin and no location"},
      {{"transports", "--format", "xml"}, "\n  [possible values: json, text]\n"},
      {{"status", "--format", "Text"}, "\n  [possible values: json, text]\n"},
      {{"schema", "gen", "--lang", "ts", "a.b@1"}, "\n  [possible values: json, rust, python, typescript]\n"},
      {{"sen", "q"}, "unrecognized subcommand 'sen'"},
      {{"deliver", "s", "--wait", "18446744073709551616"}, "it is larger than 18446744073709551615"},
  };
  for (const auto& r : refusals) {
    const Outcome o = run(r.args);
    // The first argument labels a failure, so a row needs at least one.
    EXPECT_EQ(o.status, 2) << r.args[0];
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find(r.in_error), std::string::npos) << o.err;
    // The closing hint belongs to the full rendering; the one-line reports end by pointing to the
    // verb's own `--help` instead.
    EXPECT_TRUE(o.err.ends_with("\n\nFor more information, try '--help'.\n")) << o.err;
  }
}

}  // namespace
}  // namespace qm::e2e
