// Tests of the command line: argument words to typed records (environment
// fallbacks and defaults included), refusals with their kinds and texts, and
// the help, usage and version texts.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli/command_line/command_line.h"

namespace qm::cli {
namespace {

using Env = std::map<std::string, std::string>;

// Runs the whole path from words to `Cli` with `env` as the only environment, so variables set on
// the machine running the tests have no effect. The words leave out the program's name, as
// `parse_arguments` expects.
std::expected<Cli, ParseError> parse(std::vector<std::string> words, Env env = {}) {
  // Captures a copy of the map, so the lookup does not depend on the parameter's lifetime.
  EnvLookup lookup = [env](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    // An absent variable gives nullopt, while one set to nothing gives an empty string. The row
    // with an empty QUILLMERE_CONFIG needs that difference to show that the parser, not this
    // lookup, drops the empty value.
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  return parse_arguments(words, lookup);
}

// Names a row in a failure message: {"send", "q"} becomes `send q`. Words are not quoted, so an
// empty word or one with spaces is hard to make out there.
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  // The separator goes in front of a word, and only once `out` holds something, so there is no
  // space at either end.
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Builds the links the `schemas fetch` row expects. `value()` is taken without a check, so the
// text given must be a valid link.
link::SchemaLink link_of(std::string_view text) { return link::SchemaLink::parse(text).value(); }

// Compares whole records, so a row also pins the fields its words leave out. A value on the
// command line wins over the variable, and the variable over an empty field.
TEST(ParseArguments, WordsToRecords) {
  // `expected` is the full variant, so a row fails if the right values arrive in the wrong verb's
  // record.
  struct Case {
    std::vector<std::string> words;
    Env env;
    Verb expected;
  };
  // Sets the three bus variables at once. Under it `schema list` still takes only the registry and
  // leaves its other field empty, which shows that a verb reads just the variables of options it
  // has.
  const Env bus_env = {{"QUILLMERE_CONFIG", "/env/q.yaml"},
                       {"QUILLMERE_TRANSPORT_DIR", "/env/t"},
                       {"QUILLMERE_REGISTRY", "/env/reg"}};
  // What `bus_env` yields when no bus option is on the command line. The options fall back one by
  // one: with `--config c.yaml` the record is {"c.yaml", "/env/t", "/env/reg"}.
  const BusArgs from_env{"/env/q.yaml", "/env/t", "/env/reg"};
  // Some rows pin fine points. `schemas clear --format text` sets the format of `CacheClear`,
  // while the outer record keeps json. `--wait` defaults to 30, reads `010` as decimal 10 and
  // takes values up to UINT64_MAX. A timeout of 0 is a value, not an absent one. An empty
  // `--consumer` word is kept, unlike an empty variable. `--asker` accepts bytes that are not
  // UTF-8. Message, filter and label texts pass through unjudged, as `not json` and `nolabel`
  // show.
  const Case cases[] = {
      // transports and the shared --format
      {{"transports"}, {}, Transports{OutputFormat::Json}},
      {{"transports", "--format", "text"}, {}, Transports{OutputFormat::Text}},
      {{"transports", "--format=text"}, {}, Transports{OutputFormat::Text}},
      // schema
      {{"schema", "list"}, {}, Schema{SchemaList{{}, OutputFormat::Json}}},
      {{"schema", "list"}, bus_env, Schema{SchemaList{{"/env/reg", std::nullopt}, OutputFormat::Json}}},
      {{"schema", "list", "--registry", "r", "--format", "text"},
       bus_env,
       Schema{SchemaList{{"r", std::nullopt}, OutputFormat::Text}}},
      {{"schema", "check", "billing.invoice"}, {}, Schema{SchemaCheck{"billing.invoice", std::nullopt, {}}}},
      {{"schema", "check", "a.b@1", "--file", "p.json", "--config", "c.yaml"},
       {},
       Schema{SchemaCheck{"a.b@1", "p.json", {std::nullopt, "c.yaml"}}}},
      {{"schema", "gen", "--lang", "python", "a.b@1"}, {}, Schema{SchemaGen{SchemaLang::Python, "a.b@1", {}}}},
      {{"schema", "gen", "a.b@1", "--lang=typescript"}, {}, Schema{SchemaGen{SchemaLang::Typescript, "a.b@1", {}}}},
      {{"schema", "register", "a.b@1", "--file", "s.json"}, {}, Schema{SchemaRegister{"a.b@1", "s.json", {}}}},
      // schemas
      {{"schemas"}, {}, SchemasArgs{std::nullopt, OutputFormat::Json}},
      {{"schemas", "--format", "text"}, {}, SchemasArgs{std::nullopt, OutputFormat::Text}},
      {{"schemas", "clear", "--format", "text"}, {}, SchemasArgs{CacheClear{OutputFormat::Text}, OutputFormat::Json}},
      {{"schemas", "fetch"}, {}, SchemasArgs{CacheFetch{{}, std::nullopt, OutputFormat::Json}, OutputFormat::Json}},
      {{"schemas", "fetch"},
       bus_env,
       SchemasArgs{CacheFetch{{}, "/env/q.yaml", OutputFormat::Json}, OutputFormat::Json}},
      {{"schemas", "fetch", "b.json@2", "https://example.com/c.json", "--config", "C"},
       bus_env,
       SchemasArgs{CacheFetch{{link_of("b.json@2"), link_of("https://example.com/c.json")}, "C", OutputFormat::Json},
                   OutputFormat::Json}},
      // events
      {{"events", "merge", "a", "b", "a"}, {}, Events{EventsMerge{{"a", "b", "a"}, {}, {}, OutputFormat::Json}}},
      {{"events", "merge", "a", "--filter", "{\"include\":[]}", "--profile", "open", "--format", "text"},
       {},
       Events{EventsMerge{{"a"}, "{\"include\":[]}", "open", OutputFormat::Text}}},
      {{"events", "emit", "s.jsonl", "--kind", "change-merged", "--stream", "w1"},
       {},
       Events{EventsEmit{"s.jsonl", "change-merged", "w1", {}, {}, {}, {}, OutputFormat::Json}}},
      {{"events", "emit", "s.jsonl", "--kind", "k", "--stream", "w", "--label", "a=1", "--label", "b=2", "--label",
        "nolabel", "--source", "vane", "--profile", "agent", "--file", "p.json", "--format", "text"},
       {},
       Events{EventsEmit{"s.jsonl", "k", "w", "vane", "agent", {"a=1", "b=2", "nolabel"}, "p.json",
                         OutputFormat::Text}}},
      // deliver and inbox
      {{"deliver", "spool"}, {}, DeliverArgs{"spool", {}, {}, 30}},
      {{"deliver", "spool", "--message", "not json", "--file", "m.json", "--wait", "+15"},
       {},
       DeliverArgs{"spool", "not json", "m.json", 15}},
      {{"deliver", "spool", "--wait", "0"}, {}, DeliverArgs{"spool", {}, {}, 0}},
      {{"deliver", "spool", "--wait", "010"}, {}, DeliverArgs{"spool", {}, {}, 10}},
      {{"deliver", "spool", "--wait", "18446744073709551615"}, {}, DeliverArgs{"spool", {}, {}, UINT64_MAX}},
      {{"inbox", "carried", "store"}, {}, Inbox{Carried{"store", OutputFormat::Json}}},
      {{"inbox", "carried", "store", "--format", "text"}, {}, Inbox{Carried{"store", OutputFormat::Text}}},
      // send, validate, status with the bus options and their fallbacks
      {{"send", "q"}, {}, SendArgs{"q", {}, {}}},
      {{"send", "q"}, bus_env, SendArgs{"q", {}, from_env}},
      {{"send", "--config", "c.yaml", "q", "--file", "r.json"},
       bus_env,
       SendArgs{"q", "r.json", {"c.yaml", "/env/t", "/env/reg"}}},
      {{"send", "q", "--config", "c", "--transport-dir", "t", "--registry", "r"},
       bus_env,
       SendArgs{"q", {}, {"c", "t", "r"}}},
      {{"send", "q"}, {{"QUILLMERE_CONFIG", ""}}, SendArgs{"q", {}, {}}},  // an empty variable gives nothing
      {{"validate", "q", "--file", "r.json"}, {}, ValidateArgs{"q", "r.json", {}}},
      {{"status"}, {}, StatusArgs{{}, OutputFormat::Json, {}}},
      {{"status", "q", "--format", "text"}, bus_env, StatusArgs{"q", OutputFormat::Text, from_env}},
      // next and subscribe
      {{"next", "q"}, {}, NextArgs{"q", {}, {}, OutputFormat::Json, {}}},
      {{"next", "q", "--consumer", "", "--asker", "a\xff", "--format", "text"},
       {},
       NextArgs{"q", "", "a\xff", OutputFormat::Text, {}}},
      {{"subscribe", "q", "--until", "{\"present\":{\"field\":\"x\"}}"},
       {},
       SubscribeArgs{"q", "{\"present\":{\"field\":\"x\"}}", {}, OutputFormat::Json, {}}},
      {{"subscribe", "q", "--until", "p.yaml", "--timeout", "0"},
       {},
       SubscribeArgs{"q", "p.yaml", 0, OutputFormat::Json, {}}},
      // ask and reply
      {{"ask", "q"}, {}, AskArgs{"q", false, {}, {}, {}, {}, {}, {}}},
      {{"ask", "q", "--blocking", "--about", "repo/a.rs", "--file", "f.json", "--timeout", "0"},
       {},
       AskArgs{"q", true, {}, "repo/a.rs", 0, {}, "f.json", {}}},
      {{"ask", "q", "--correlation", "c-1", "--asker", "me", "--timeout", "+5"},
       {},
       AskArgs{"q", false, "me", {}, 5, "c-1", {}, {}}},
      {{"reply", "q"}, {}, ReplyArgs{"q", {}, {}, {}, {}}},
      {{"reply", "q", "+42"}, {}, ReplyArgs{"q", 42, {}, {}, {}}},
      {{"reply", "q", "--correlation", "c-1", "--file", "r.json"}, bus_env, ReplyArgs{"q", {}, "c-1", "r.json", from_env}},
      // serve: the two shapes
      {{"serve", "q", "--codec", "jobs"}, {}, ServeArgs{"q", "jobs", false, {}, {}, {}, {}, {}}},
      {{"serve", "q", "--codec", "jobs", "--session-seconds", "+5", "--asker", "", "--file", "frames"},
       {},
       ServeArgs{"q", "jobs", false, {}, 5, "", "frames", {}}},
      {{"serve", "--resident", "--socket", "s.sock", "--config", "c"},
       {},
       ServeArgs{{}, {}, true, "s.sock", {}, {}, {}, {"c", {}, {}}}},
      // `--` ends the options
      {{"events", "merge", "--", "-odd.jsonl"}, {}, Events{EventsMerge{{"-odd.jsonl"}, {}, {}, OutputFormat::Json}}},
  };
  for (const auto& c : cases) {
    // Every row gets a fresh definition and environment through `parse`, so rows can be added or
    // moved freely.
    auto cli = parse(c.words, c.env);
    // Has to come before `cli->verb` is read, as a failed parse holds no `Cli`. It ends the test
    // at the first refused row. The streamed `cli.error()` is evaluated only on failure, when
    // there is an error to read.
    ASSERT_TRUE(cli) << joined(c.words) << "\n" << cli.error().text;
    // Uses `==` inside EXPECT_TRUE, so a mismatch prints no field values; the joined words are
    // what identifies the row.
    EXPECT_TRUE(cli->verb == c.expected) << joined(c.words);
  }
}

// Checks the kind, the first line and the exit status of each refusal. The paragraphs after the
// first line are covered by the next test.
TEST(ParseArguments, Refusals) {
  // Has no environment, so `parse` falls back to its empty default and a required value cannot
  // come from a variable.
  struct Case {
    std::vector<std::string> words;
    ErrorKind kind;
    std::string first_line;  // the "error: " line
  };
  using K = ErrorKind;
  // Between two arguments that conflict, the message names first the one given first:
  // `--correlation c --blocking` and `--blocking --correlation c` give mirrored texts. `--wait -1`
  // reads `-1` as another option and so finds no value, while `--wait=-1` hands it to the number
  // check. 18446744073709551616 is one more than UINT64_MAX. A byte that is not UTF-8 appears in
  // the message as U+FFFD, written here as its three bytes. Verbs and format values are
  // case-sensitive, as `Send` and `TEXT` show.
  const Case cases[] = {
      {{"sen", "q"}, K::InvalidSubcommand, "error: unrecognized subcommand 'sen'"},
      {{"Send", "q"}, K::InvalidSubcommand, "error: unrecognized subcommand 'Send'"},
      {{"--registry", "d", "send", "q"}, K::UnknownArgument, "error: unexpected argument '--registry' found"},
      {{"send", "q", "-V"}, K::UnknownArgument, "error: unexpected argument '-V' found"},
      {{"send", "q", "-x"}, K::UnknownArgument, "error: unexpected argument '-x' found"},
      {{"send"}, K::MissingRequiredArgument, "error: the following required arguments were not provided:"},
      {{"send", "q", "r"}, K::UnknownArgument, "error: unexpected argument 'r' found"},
      {{"send", "q", "--transport-dir", "a", "--transport-dir", "b"},
       K::ArgumentConflict,
       "error: the argument '--transport-dir <DIR>' cannot be used multiple times"},
      {{"send", "q", "--config"}, K::InvalidValue, "error: a value is required for '--config <PATH>' but none was supplied"},
      {{"transports", "--format", "TEXT"}, K::InvalidValue, "error: invalid value 'TEXT' for '--format <FORMAT>'"},
      {{"transports", "--format", "xml"}, K::InvalidValue, "error: invalid value 'xml' for '--format <FORMAT>'"},
      {{"transports", "--format", "json", "--format", "json"},
       K::ArgumentConflict,
       "error: the argument '--format <FORMAT>' cannot be used multiple times"},
      {{"schema", "gen", "--lang", "ts", "a.b@1"}, K::InvalidValue, "error: invalid value 'ts' for '--lang <LANG>'"},
      {{"schema", "gen", "a.b@1"}, K::MissingRequiredArgument, "error: the following required arguments were not provided:"},
      {{"schema", "check"}, K::MissingRequiredArgument, "error: the following required arguments were not provided:"},
      {{"schema", "register", "a.b@1"}, K::MissingRequiredArgument, "error: the following required arguments were not provided:"},
      {{"schema", "--registry", "d", "list"}, K::UnknownArgument, "error: unexpected argument '--registry' found"},
      {{"schemas", "--format", "text", "clear"},
       K::ArgumentConflict,
       "error: the subcommand 'clear' cannot be used with '--format <FORMAT>'"},
      {{"schemas", "fetch", " b.json"},
       K::InvalidValue,
       R"(error: invalid value ' b.json' for '[LINK]...': " b.json" is not a schema link: it has leading or trailing whitespace)"},
      {{"schemas", "fetch", "@2"},
       K::InvalidValue,
       R"(error: invalid value '@2' for '[LINK]...': "@2" is not a schema link: it names a pin and no location)"},
      {{"events", "merge"}, K::MissingRequiredArgument, "error: the following required arguments were not provided:"},
      {{"events", "emit", "f", "g", "--kind", "k", "--stream", "s"}, K::UnknownArgument, "error: unexpected argument 'g' found"},
      {{"events", "emit", "f", "--kind", "k"}, K::MissingRequiredArgument, "error: the following required arguments were not provided:"},
      {{"deliver", "s", "--wait", "-1"}, K::InvalidValue, "error: a value is required for '--wait <SECONDS>' but none was supplied"},
      {{"deliver", "s", "--wait=-1"},
       K::InvalidValue,
       "error: invalid value '-1' for '--wait <SECONDS>': it is not a whole number: ASCII digits, after one optional '+'"},
      {{"deliver", "s", "--wait", "2.5"},
       K::InvalidValue,
       "error: invalid value '2.5' for '--wait <SECONDS>': it is not a whole number: ASCII digits, after one optional '+'"},
      {{"deliver", "s", "--wait", "18446744073709551616"},
       K::InvalidValue,
       "error: invalid value '18446744073709551616' for '--wait <SECONDS>': it is larger than 18446744073709551615"},
      {{"deliver", "s", "--wait", "0x10"}, K::InvalidValue, "error: invalid value '0x10' for '--wait <SECONDS>': it is not a whole number: ASCII digits, after one optional '+'"},
      {{"deliver", "s", "--wait", " 7"}, K::InvalidValue, "error: invalid value ' 7' for '--wait <SECONDS>': it is not a whole number: ASCII digits, after one optional '+'"},
      {{"deliver", "s", "--wait="}, K::InvalidValue, "error: invalid value '' for '--wait <SECONDS>': it is empty"},
      {{"deliver", "s", "--wait", "+"}, K::InvalidValue, "error: invalid value '+' for '--wait <SECONDS>': it is not a whole number: ASCII digits, after one optional '+'"},
      {{"inbox", "carried"}, K::MissingRequiredArgument, "error: the following required arguments were not provided:"},
      {{"next", "q", "--consumer", "c\xff"},
       K::InvalidValue,
       "error: invalid value 'c\xef\xbf\xbd' for '--consumer <NAME>': it is not valid UTF-8"},
      {{"subscribe", "q"}, K::MissingRequiredArgument, "error: the following required arguments were not provided:"},
      {{"subscribe", "q", "--until", "p", "--timeout", "5s"},
       K::InvalidValue,
       "error: invalid value '5s' for '--timeout <SECONDS>': it is not a whole number: ASCII digits, after one optional '+'"},
      {{"ask", "q", "--correlation", "c", "--blocking"},
       K::ArgumentConflict,
       "error: the argument '--correlation <CORRELATION>' cannot be used with '--blocking'"},
      {{"ask", "q", "--blocking", "--correlation", "c"},
       K::ArgumentConflict,
       "error: the argument '--blocking' cannot be used with '--correlation <CORRELATION>'"},
      {{"ask", "q", "--about", "a", "--correlation", "c"},
       K::ArgumentConflict,
       "error: the argument '--about <ADDRESS>' cannot be used with '--correlation <CORRELATION>'"},
      {{"ask", "q", "--correlation", "c", "--file", "f"},
       K::ArgumentConflict,
       "error: the argument '--correlation <CORRELATION>' cannot be used with '--file <PATH>'"},
      {{"ask", "q", "--blocking=yes"}, K::UnknownArgument, "error: unexpected value 'yes' for '--blocking' found; no more were expected"},
      {{"ask", "q", "--blocking", "--blocking"}, K::ArgumentConflict, "error: the argument '--blocking' cannot be used multiple times"},
      {{"ask", "q", "--about", "a\xc3"}, K::InvalidValue, "error: invalid value 'a\xef\xbf\xbd' for '--about <ADDRESS>': it is not valid UTF-8"},
      {{"ask", "q", "r"}, K::UnknownArgument, "error: unexpected argument 'r' found"},
      {{"reply", "q", "7", "--correlation", "c"},
       K::ArgumentConflict,
       "error: the argument '[POSITION]' cannot be used with '--correlation <CORRELATION>'"},
      {{"reply", "q", "1", "2"}, K::UnknownArgument, "error: unexpected argument '2' found"},
      {{"reply", "q", "x"}, K::InvalidValue, "error: invalid value 'x' for '[POSITION]': it is not a whole number: ASCII digits, after one optional '+'"},
      {{"serve"}, K::MissingRequiredArgument, "error: the following required arguments were not provided:"},
      {{"serve", "q"}, K::MissingRequiredArgument, "error: the following required arguments were not provided:"},
      {{"serve", "--codec", "c"}, K::MissingRequiredArgument, "error: the following required arguments were not provided:"},
      {{"serve", "--resident"}, K::MissingRequiredArgument, "error: the following required arguments were not provided:"},
      {{"serve", "q", "--codec", "c", "--socket", "s"}, K::MissingRequiredArgument, "error: the following required arguments were not provided:"},
      {{"serve", "q", "--codec", "c", "--resident", "--socket", "s"},
       K::ArgumentConflict,
       "error: the argument '[QUEUE]' cannot be used with '--resident'"},
      {{"serve", "--resident", "--socket", "s", "--asker", "a"},
       K::ArgumentConflict,
       "error: the argument '--resident' cannot be used with '--asker <WORD>'"},
      {{"serve", "q", "--codec", "c", "--session-seconds", "1.5"},
       K::InvalidValue,
       "error: invalid value '1.5' for '--session-seconds <SECONDS>': it is not a whole number: ASCII digits, after one optional '+'"},
      {{"help", "nothing"}, K::InvalidSubcommand, "error: unrecognized subcommand 'nothing'"},
  };
  // The rows are independent, but a row that parses by mistake ends the loop at the ASSERT below.
  for (const auto& c : cases) {
    auto cli = parse(c.words);
    // Guards the `error()` calls that follow, which are valid only when the parse was refused.
    ASSERT_FALSE(cli) << joined(c.words);
    // Prints the whole refusal on a mismatch, since the kind alone rarely tells which rule fired.
    EXPECT_EQ(cli.error().kind, c.kind) << joined(c.words) << "\n" << cli.error().text;
    // Cuts both texts at their first newline. The expected texts have none, so `find` gives npos
    // and `substr` keeps them whole.
    EXPECT_EQ(cli.error().text.substr(0, cli.error().text.find('\n')),
              c.first_line.substr(0, c.first_line.find('\n')))
        << joined(c.words);
    // Holds for every kind in the table. Displayed help is different: the root's `--help` exits
    // with 0, as `HelpAndVersion` checks.
    EXPECT_EQ(cli.error().exit_status(), 2);
  }
}

// Compares complete texts, so blank lines, indentation and the closing hint count too. A change to
// a verb's arguments shows up here through its usage line.
TEST(ParseArguments, RefusalTextsHaveTheirParagraphs) {
  // The simplest shape: the missing argument, the usage of the verb rather than of the root, then
  // the hint.
  EXPECT_EQ(parse({"ask"}).error().text,
            "error: the following required arguments were not provided:\n"
            "  <QUEUE>\n"
            "\n"
            "Usage: quillmere ask [OPTIONS] <QUEUE>\n"
            "\n"
            "For more information, try '--help'.\n");
  // The queue and the codec are needed only when `--resident` is absent. They are therefore listed
  // as missing, yet the usage keeps `[QUEUE]` in brackets and does not spell out `--codec`.
  EXPECT_EQ(parse({"serve"}).error().text,
            "error: the following required arguments were not provided:\n"
            "  [QUEUE]\n"
            "  --codec <NAME>\n"
            "\n"
            "Usage: quillmere serve [OPTIONS] [QUEUE]\n"
            "\n"
            "For more information, try '--help'.\n");
  // A value outside a fixed set adds the line of possible values directly under the error, with no
  // blank line between them.
  EXPECT_EQ(parse({"status", "--format", "xml"}).error().text,
            "error: invalid value 'xml' for '--format <FORMAT>'\n"
            "  [possible values: json, text]\n"
            "\n"
            "Usage: quillmere status [OPTIONS] [QUEUE]\n"
            "\n"
            "For more information, try '--help'.\n");
  // Looks for this one line only. The newlines at both ends of the pattern make it match a
  // complete line, so an extra or missing language fails the check.
  EXPECT_NE(parse({"schema", "gen", "--lang", "ts", "a.b@1"})
                .error()
                .text.find("\n  [possible values: json, rust, python, typescript]\n"),
            std::string::npos);
  // The tip is a paragraph of its own between the error and the usage, and repeats the word as it
  // was typed.
  EXPECT_EQ(parse({"reply", "q", "--bogus"}).error().text,
            "error: unexpected argument '--bogus' found\n"
            "\n"
            "tip: to pass '--bogus' as a value, use '-- --bogus'\n"
            "\n"
            "Usage: quillmere reply [OPTIONS] <QUEUE> [POSITION]\n"
            "\n"
            "For more information, try '--help'.\n");
  // Only what is absent is listed: `f` filled `<FILE>`, so the two options remain. Being required
  // in every case, they are spelled out in the usage, unlike the codec of `serve`.
  EXPECT_EQ(parse({"events", "emit", "f"}).error().text,
            "error: the following required arguments were not provided:\n"
            "  --kind <KIND>\n"
            "  --stream <ID>\n"
            "\n"
            "Usage: quillmere events emit [OPTIONS] --kind <KIND> --stream <ID> <FILE>\n"
            "\n"
            "For more information, try '--help'.\n");
}

// Help and version texts arrive on the error side of the result, as a `ParseError` whose kind and
// exit status set them apart from refusals.
TEST(ParseArguments, HelpAndVersion) {
  // Returns the error by value, so it outlives the local `cli`. It uses EXPECT_FALSE because a
  // fatal ASSERT needs a function returning void, and this lambda returns a `ParseError`.
  const auto display = [](std::vector<std::string> words) {
    auto cli = parse(words);
    EXPECT_FALSE(cli) << joined(words);
    // If the words parse after all, `error()` must not be read. An empty text with an unrelated
    // kind is returned instead, and the caller's own checks go on to fail.
    return cli ? ParseError{ErrorKind::UnknownArgument, ""} : cli.error();
  };

  const ParseError version = display({"--version"});
  EXPECT_EQ(version.kind, ErrorKind::DisplayVersion);
  // The number comes from QM_VERSION, so a change of the project's version needs this line and the
  // next one changed with it.
  EXPECT_EQ(version.text, "quillmere 0.7.0\n");
  EXPECT_EQ(display({"-V"}).text, "quillmere 0.7.0\n");

  // The root help: the verbs in table order, then `help`.
  const ParseError root = display({"--help"});
  EXPECT_EQ(root.kind, ErrorKind::DisplayHelp);
  EXPECT_EQ(root.exit_status(), 0);
  // The gap after `schema` is the column padding: `transports`, the longest name with ten letters,
  // plus two spaces sets the width to twelve.
  EXPECT_TRUE(root.text.starts_with(
      "The quillmere command line: schema registry verbs and NDJSON stream verbs over the agent profile.\n\n"
      "Usage: quillmere <COMMAND>\n\nCommands:\n  schema      The schema registry: "))
      << root.text;
  // Where the next search starts. Moving it forward after each hit is what turns a check for
  // presence into a check of the order.
  std::size_t at = 0;
  // Has to follow the rows of `kVerbs`. The fifteenth name, `help`, has no row there.
  for (const char* verb : {"schema", "schemas", "events", "deliver", "inbox", "send", "next", "ask", "reply",
                           "subscribe", "status", "transports", "validate", "serve", "help"}) {
    // The newline and indentation keep a verb's name inside a description from matching, and the
    // trailing space keeps `schema` from matching the line of `schemas`.
    const std::size_t found = root.text.find(std::string("\n  ") + verb + " ", at);
    ASSERT_NE(found, std::string::npos) << verb;
    // One past the newline just matched is enough, as the next verb's line begins with a later
    // newline.
    at = found + 1;
  }
  EXPECT_NE(root.text.find("  help        Print this message or the help of the given subcommand(s)\n"), std::string::npos);
  // The last lines of the root's help. Its help line mentions no second form, which fits the next
  // check: `-h` and `--help` give the same text here.
  EXPECT_TRUE(root.text.ends_with("Options:\n  -h, --help     Print help\n  -V, --version  Print version\n")) << root.text;
  EXPECT_EQ(display({"-h"}).text, root.text);
  EXPECT_EQ(display({"help"}).text, root.text);

  // Nothing at all, or a verb that needs a sub-verb given nothing: the help as a refusal.
  const ParseError bare = display({});
  // Same text as `--help`, but the kind and the exit status of 2 mark it as a failure, so a script
  // calling the program with no verb notices.
  EXPECT_EQ(bare.kind, ErrorKind::DisplayHelpOnMissing);
  EXPECT_EQ(bare.exit_status(), 2);
  EXPECT_EQ(bare.text, root.text);
  // The rows of `kVerbs` with `needs_subverb` set. A new verb with that flag belongs in this list
  // too.
  for (const char* verb : {"schema", "events", "inbox"}) {
    const ParseError e = display({verb});
    EXPECT_EQ(e.kind, ErrorKind::DisplayHelpOnMissing) << verb;
    // Compares against the verb's own `--help`, so the test holds when a description changes.
    EXPECT_EQ(e.text, display({verb, "--help"}).text) << verb;
  }

  // `help` names commands; its help is the full one.
  EXPECT_EQ(display({"help", "ask"}).text, display({"ask", "--help"}).text);
  // `help` works below the root as well: after `schema` it names a sub-verb, and from the root it
  // follows a path of two names. Both end at the same text.
  EXPECT_EQ(display({"schema", "help", "gen"}).text, display({"schema", "gen", "--help"}).text);
  EXPECT_EQ(display({"help", "schema", "gen"}).text, display({"schema", "gen", "--help"}).text);
  // The comparisons above look at texts only; this pins that a verb's help is also a display, not
  // a help-on-missing refusal.
  EXPECT_EQ(display({"ask", "--help"}).kind, ErrorKind::DisplayHelp);
}

// `status` fits this test because its `--format` values carry help texts of their own, which makes
// `-h` and `--help` differ.
TEST(ParseArguments, SummaryAndFullHelp) {
  // Reads `error()` without checking first, which relies on `-h` and `--help` ending on the error
  // side, as the test before this one shows.
  const std::string summary = parse({"status", "-h"}).error().text;
  const std::string full = parse({"status", "--help"}).error().text;
  // The exact text includes the descriptions from `define_bus_args`, so rewording one there means
  // changing it here. The widest entry sets the column for both sections: six spaces, the 21
  // characters of `--transport-dir <DIR>` and two more put every description at column 29, counted
  // from zero. Variables appear by name, not with a value.
  EXPECT_EQ(summary,
            "What each queue holds: waiting, pending and abandoned records, the unread count, and each consumer's "
            "cursor\n"
            "\n"
            "Usage: quillmere status [OPTIONS] [QUEUE]\n"
            "\n"
            "Arguments:\n"
            "  [QUEUE]                    The queue to report; every declared queue when absent\n"
            "\n"
            "Options:\n"
            "      --format <FORMAT>      How to render the report [default: json] [possible values: json, text]\n"
            "      --config <PATH>        The configuration file, `quillmere.yaml` [env: QUILLMERE_CONFIG]\n"
            "      --transport-dir <DIR>  The directory the transport keeps its queues in, overriding the "
            "configuration's; with no configuration, the planner-channel layout's [env: QUILLMERE_TRANSPORT_DIR]\n"
            "      --registry <DIR>       A directory of registered documents, one `<id>.json` per schema, added to "
            "the profile's own: the schemas a queue's `schema` may name, and every record pushed onto it is "
            "validated against [env: QUILLMERE_REGISTRY]\n"
            "  -h, --help                 Print help (see more with '--help')\n")
      << summary;
  // The full help lists each possible value with its help text.
  EXPECT_NE(full.find("      --format <FORMAT>      How to render the report [default: json]\n"
                      "                             - json: JSON, one document (or one per line): the "
                      "machine-readable contract\n"
                      "                             - text: A deterministic rendering of the same content for a "
                      "person\n"),
            std::string::npos)
      << full;
  // Each form's help line points to the other: the summary says `see more with '--help'`, the full
  // help `see a summary with '-h'`.
  EXPECT_TRUE(full.ends_with("  -h, --help                 Print help (see a summary with '-h')\n")) << full;
  // A command whose values carry no help texts shows one help line.
  EXPECT_TRUE(parse({"send", "-h"}).error().text.ends_with("  -h, --help                 Print help\n"));
}

// Builds `Matches` by hand and calls `parse_command_line` directly, since a parse enforces
// required arguments and fills in defaults before extraction runs. The messages are therefore
// bare, with no `error: ` in front and no usage after.
TEST(ParseCommandLine, ExtractionFailuresOfResultsTheParserNeverMakes) {
  // Kept in a local for the whole test, because `root` and the pointers from `find_subcommand`
  // refer into it.
  const Definition definition = cli_definition();
  const Command& root = definition.root;
  // With `verb` empty, no sub-command is recorded, which is the state the root's own extraction
  // refuses.
  struct Case {
    std::optional<std::string> verb;  // the sub-command put into the root's result
    ErrorKind kind;
    std::string message;
  };
  // `transports` fails on `format` although its words alone would parse: the json default is
  // filled in by the parser, and a hand-made result has none. `inbox` gets past the root and fails
  // one level down, for lack of its sub-verb.
  const Case cases[] = {
      {std::nullopt, ErrorKind::MissingSubcommand, "a subcommand is required but one was not provided"},
      {"send", ErrorKind::MissingRequiredArgument, "the following required argument was not provided: queue"},
      {"transports", ErrorKind::MissingRequiredArgument, "the following required argument was not provided: format"},
      {"deliver", ErrorKind::MissingRequiredArgument, "the following required argument was not provided: address"},
      {"inbox", ErrorKind::MissingSubcommand, "a subcommand is required but one was not provided"},
      {"sendx", ErrorKind::InvalidSubcommand, "the subcommand 'sendx' wasn't recognized"},
  };
  for (const auto& c : cases) {
    // Made anew for each row, as the result is moved into the extraction below.
    Matches matches(root);
    if (c.verb) {
      // Gives null for `sendx`, which no command bears. The root then serves as the definition for
      // the inner result, and the unknown name recorded beside it is what the extraction refuses.
      const Command* verb = root.find_subcommand(*c.verb);
      matches.set_subcommand(*c.verb, Matches(verb ? *verb : root));
    }
    auto cli = parse_command_line(definition, std::move(matches));
    // Ends the test before `error()` would be read from a successful result.
    ASSERT_FALSE(cli);
    EXPECT_EQ(cli.error().kind, c.kind);
    // Reads `message`, the unrendered field, where the tests above read the `text` of a
    // `ParseError`.
    EXPECT_EQ(cli.error().message, c.message);
  }
}

}  // namespace
}  // namespace qm::cli
