// Configuration texts that loading refuses, with their exact messages and
// locations.
#include <gtest/gtest.h>

#include <string>

#include "core/config/config.h"

namespace qm::config {
namespace {

// The message a refused text gets (a Document fault without its empty path).
std::string fault(const std::string& text) {
  // Only text goes in, with no file behind it, so a line number in a message counts from the start
  // of this string, the shared first lines included.
  auto config = Config::parse(text);
  // An accepted text gets this fixed word, so accepted and refused texts can sit in one table.
  if (config) return "(accepted)";
  // message() would put the empty path and `: ` before the text, giving `: missing field ...`;
  // reading the member directly leaves that prefix out.
  if (auto* document = config.error().get_if<ConfigError::Document>()) return document->message;
  // Config::parse returns a Document or a Version fault, so what gets here is a version fault,
  // with its own `version: ` prefix.
  return config.error().message();
}

// Three lines that make a valid start of a document.
const std::string kBase = "version: 1\ntransport:\n  kind: memory\n";

// One row of a table. Both texts are owned strings because many rows are joined from `kBase` and
// other pieces at run time. The message is compared whole, so a change of wording, path or column
// fails the row.
struct Case {
  std::string text;
  std::string message;
};

void expect_all(std::initializer_list<Case> cases) {
  // EXPECT_EQ carries on after a mismatch, so one run shows every row that differs, and the
  // printed text tells which row it was.
  for (const Case& c : cases) EXPECT_EQ(fault(c.text), c.message) << c.text;
}

TEST(ConfigRefusals, TopLevelAndTransport) {
  expect_all({
      {"version: 1\n", "missing field `transport`"},
      {"transport: {kind: memory}\n", "missing field `version`"},
      {"transport:\n  kind: memory\nversion: 1\nversion: 1\n", "duplicate field `version`"},
      {"version: 1\ntransport:\n", "transport: missing field `kind` at line 2 column 11"},
      {"version: 1\ntransport: 7\n", "transport: invalid type: integer `7`, expected struct TransportConfig at line 2 column 12"},
      {kBase + "queue:\n  inbox:\n",
       "unknown field `queue`, expected one of `version`, `transport`, `profile`, `queues`, `authors`, `validators`, "
       "`codecs`, `schemas` at line 4 column 1"},
      {"version: 1\ntransport:\n  kind: Local\n",
       "transport: \"Local\" is not a transport kind name: a kind is lowercase ASCII letters, digits and `-`, "
       "starting with a letter at line 3 column 3"},
      {"version: 1\ntransport:\n  kind: local\n  dir: a\n  dir: b\n", "transport: duplicate field `dir` at line 3 column 3"},
      {"version: x\ntransport: {kind: memory}\n", "version: invalid type: string \"x\", expected u32 at line 1 column 10"},
      {"", "EOF while parsing a value"},
      {"# nothing here\n", "EOF while parsing a value"},
      {"---\n", "missing field `version` at line 2 column 1"},
      {kBase + "---\n" + kBase,
       "deserializing from YAML containing more than one document is not supported"},
      {"version: 2\ntransport: {kind: memory}\n",
       "version: 2 is not a configuration version this build reads; it reads 1"},
      // The version is checked after the typed read.
      {"version: 2\ntransport: {kind: memory}\nqueue: {}\n",
       "unknown field `queue`, expected one of `version`, `transport`, `profile`, `queues`, `authors`, `validators`, "
       "`codecs`, `schemas` at line 3 column 1"},
      {kBase + "schemas:\n  - bundles/a.json\n  - '@2'\n",
       "schemas: \"@2\" is not a schema link: it names a pin and no location at line 5 column 3"},
      {kBase + "  deep: " + std::string(200, '[') + std::string(200, ']') + "\n",
       "recursion limit exceeded at line 4 column 135"},
      {kBase + "profile: [a]\n", "profile: invalid type: sequence, expected a string at line 4 column 10"},
  });
}

// Names are matched against the pattern on the generic value, before the located read, so those
// messages end without line and column. Faults inside an author's entry come from the typed read
// and have them. An empty `authors:` reads as no authors.
TEST(ConfigRefusals, Authors) {
  // The quotes belong to the messages, which show the pattern as a quoted string. It repeats the
  // pattern in the ConfiguredAuthor definition, so the two change together.
  const std::string pattern = "\"^[a-z][a-z0-9-]{0,63}$\"";
  // The lengths test both sides of the limit: one letter and at most 63 more characters allow 64
  // and refuse 65. The good `planner` before `1st` shows that the check goes on to later names.
  // The blank reason for `drop` is reported at `authors.planner.refusals`, without the op word.
  expect_all({
      // The name check runs before the typed read: `version` is missing here.
      {"transport: {kind: memory}\nauthors:\n  Planner:\n    capabilities: []\n",
       "authors.Planner: invalid author name: \"Planner\" does not match " + pattern},
      {kBase + "authors:\n  planner: {capabilities: []}\n  1st: {capabilities: []}\n",
       "authors.1st: invalid author name: \"1st\" does not match " + pattern},
      {kBase + "authors:\n  " + std::string(65, 'a') + ": {capabilities: []}\n",
       "authors." + std::string(65, 'a') + ": invalid author name: \"" + std::string(65, 'a') + "\" does not match " +
           pattern},
      {kBase + "authors:\n  " + std::string(64, 'a') + ": {capabilities: []}\n", "(accepted)"},
      {kBase + "authors:\n", "(accepted)"},
      {kBase + "authors:\n  planner: {}\n", "authors.planner: missing field `capabilities` at line 5 column 12"},
      {kBase + "authors:\n  planner:\n    capabilities: [add]\n    refusals:\n      drop: '  '\n",
       "authors.planner.refusals: a refusal reason must be non-empty text at line 8 column 7"},
      {kBase + "authors:\n  planner:\n    capabilities: [add]\n    grants: []\n",
       "authors.planner: unknown field `grants`, expected `capabilities` or `refusals` at line 7 column 5"},
  });
}

// An empty value and an explicit null differ. `inbox:` and `policy:` with nothing after them read
// as records without keys, while `~` is refused where one of these records is expected.
// `supersede_on` takes both forms, but `{}` gives it a value, which then lacks `key`.
TEST(ConfigRefusals, QueuesAndPolicies) {
  const std::string q = kBase + "queues:\n  inbox:\n";
  expect_all({
      {kBase + "queues:\n  inbox:\n", "(accepted)"},
      {kBase + "queues:\n  inbox: ~\n",
       "queues.inbox: invalid type: null, expected struct QueueConfig at line 5 column 10"},
      {kBase + "queues:\n  inbox: null\n",
       "queues.inbox: invalid type: null, expected struct QueueConfig at line 5 column 10"},
      {kBase + "queues:\n  in box: {}\n",
       "queues: \"in box\" is not a queue name: ' ' is not one of ASCII letters, digits, `-` and `_` at line 5 column 3"},
      {q + "    policy:\n", "(accepted)"},
      {q + "    policy: ~\n",
       "queues.inbox.policy: invalid type: null, expected struct PolicyConfig at line 6 column 13"},
      {q + "    retries: 3\n",
       "queues.inbox: unknown field `retries`, expected one of `policy`, `schema`, `answers`, `claims`, "
       "`consumers`, `numbered` at line 6 column 5"},
      {q + "    answers: \"a/b\"\n",
       "queues.inbox: \"a/b\" is not a queue name: '/' is not one of ASCII letters, digits, `-` and `_` at line 6 "
       "column 5"},
      {q + "    answers: ''\n", "queues.inbox: \"\" is not a queue name: it is empty at line 6 column 5"},
      {q + "    schema: billing\n",
       "queues.inbox: \"billing\" is not a schema id: it names no version; a schema id is "
       "<namespace>.<name>@<version>, e.g. billing.invoice@1 at line 6 column 5"},
      {q + "    consumers: [a, 'b c']\n",
       "queues.inbox.consumers: \"b c\" is not a consumer name: ' ' is not one of ASCII letters, digits, `-` and `_` "
       "at line 6 column 16"},
      {q + "    numbered: yes\n",
       "queues.inbox.numbered: invalid type: string \"yes\", expected a boolean at line 6 column 15"},
      {q + "    claims: {field: kind}\n",
       "queues.inbox: a predicate names one of equals, present, non_empty, all, any and not, and this names "
       "none at line 6 column 5"},
      {q + "    policy:\n      ordering: total\n",
       "queues.inbox.policy.ordering: unknown variant `total`, expected `per-queue` at line 7 column 17"},
      {q + "    policy:\n      delivery: {at-least-once: ~}\n",
       "queues.inbox.policy.delivery: invalid type: map, expected enum Delivery at line 7 column 17"},
      {q + "    policy:\n      retention: [keep]\n",
       "queues.inbox.policy.retention: invalid type: sequence, expected enum Retention at line 7 column 18"},
      {q + "    policy:\n      delivery: at-least-once\n      ordering: per-queue\n      retention: keep\n",
       "(accepted)"},
      {q + "    policy:\n      mode: fifo\n",
       "queues.inbox.policy: unknown field `mode`, expected one of `delivery`, `ordering`, `supersede_on`, "
       "`hold_pending`, `blocking_first`, `retention`, `projection` at line 7 column 7"},
      {q + "    policy:\n      projection: state.jsonl\n",
       "queues.inbox.policy: \"state.jsonl\" is not a document name: it ends in `.jsonl`, which a queue's own files "
       "are kept under at line 7 column 7"},
      {q + "    policy:\n      supersede_on:\n", "(accepted)"},
      {q + "    policy:\n      supersede_on: ~\n", "(accepted)"},
      {q + "    policy:\n      supersede_on: {}\n",
       "queues.inbox.policy.supersede_on: missing field `key` at line 7 column 21"},
      {q + "    policy:\n      supersede_on:\n        key: ''\n",
       "queues.inbox.policy.supersede_on: \"\" is not a field path: it is empty; a field path is object keys joined "
       "by `.`, e.g. reply.completion at line 8 column 9"},
      {q + "    policy:\n      supersede_on:\n        key: a..b\n",
       "queues.inbox.policy.supersede_on: \"a..b\" is not a field path: one of its keys is empty; a field path is "
       "object keys joined by `.`, e.g. reply.completion at line 8 column 9"},
      {q + "    policy:\n      supersede_on:\n        key: a\n        when: {field: x, present: true}\n        "
           "when: ~\n",
       "queues.inbox.policy.supersede_on: duplicate field `when` at line 8 column 9"},
      {q + "    policy:\n      supersede_on:\n        key: a\n        on: b\n",
       "queues.inbox.policy.supersede_on: unknown field `on`, expected `key` or `when` at line 9 column 9"},
      // Two queues keeping their state in one document would overwrite each other's.
      {kBase + "queues:\n  b:\n    policy: {projection: state}\n  a:\n    policy: {projection: state}\n",
       "queues.b.policy: queues `a` and `b` both name `state` as their projection; each queue keeps its state in a "
       "document of its own at line 6 column 13"},
  });
}

// Two stages refuse validators. The typed read reports keys and types with a position; only after
// it does check_validator_config look at commands and caches, and its messages have a path but no
// position. A text with both kinds of fault therefore shows the typed one.
TEST(ConfigRefusals, Validators) {
  const std::string v = kBase + "validators:\n";
  expect_all({
      {v + "  - on: inbox\n    kind: command\n    command: [check]\n", "(accepted)"},
      {v + "  -\n", "validators[0]: missing field `on` at line 5 column 4"},
      {v + "  - on: inbox\n    command: [check]\n", "validators[0]: missing field `kind` at line 5 column 5"},
      {v + "  - on: inbox\n", "validators[0]: missing field `kind` at line 5 column 5"},
      {v + "  - on: inbox\n    kind: script\n    command: [check]\n",
       "validators[0].kind: unknown variant `script`, expected `command` at line 6 column 11"},
      {v + "  - on: inbox\n    kind: command\n    command: [check]\n    timeout: 5\n",
       "validators[0]: unknown field `timeout`, expected one of `on`, `when`, `kind`, `command`, `cache` at line 8 "
       "column 5"},
      {v + "  - on: inbox\n    kind: command\n    command: [check]\n    cache: {dir: c, command: x}\n",
       "validators[0].cache: unknown field `command`, expected `dir` or `bar_fingerprint` at line 8 column 21"},
      {v + "  - on: inbox\n    kind: command\n    command: [check]\n    cache: {bar_fingerprint: [git]}\n",
       "validators[0].cache: missing field `dir` at line 8 column 12"},
      {v + "  - on: inbox\n    kind: command\n    command: [check]\n    when: {carries: a, field: b, equals: 1}\n",
       "validators[0]: `carries` stands alone in a `when`, and this also names field and equals at line 5 column 5"},
      {v + "  - on: inbox\n    kind: command\n    command: [check]\n    when: {carries: [a]}\n",
       "validators[0]: `carries` names a field path at line 5 column 5"},
      {v + "  - on: inbox\n    kind: command\n    command: [check]\n    when: {carries: 5}\n",
       "validators[0]: `carries` names a field path at line 5 column 5"},
      {v + "  - on: inbox\n    kind: command\n    command: [check]\n    when: {carries: a..b}\n",
       "validators[0]: \"a..b\" is not a field path: one of its keys is empty; a field path is object keys joined by "
       "`.`, e.g. reply.completion at line 5 column 5"},
      {v + "  - on: inbox\n    kind: command\n    command: [check]\n    when: {field: a}\n",
       "validators[0]: a predicate names one of equals, present, non_empty, all, any and not, and this "
       "names none at line 5 column 5"},
      {v + "  - on: inbox\n    kind: command\n    command: [check]\n    when: ~\n", "(accepted)"},
      {v + "  - on: inbox\n    kind: command\n    command: []\n",
       "validators[0].command: a command validator names no command; give its argv, the program first"},
      {v + "  - on: inbox\n    kind: command\n    command: ['', x]\n    cache: {dir: c, bar_fingerprint: []}\n",
       "validators[0].command: a command validator names no command; give its argv, the program first"},
      {v + "  - on: inbox\n    kind: command\n    command: [check, '']\n    cache: {dir: c, bar_fingerprint: []}\n",
       "validators[0].cache.bar_fingerprint: a pass cache names no bar fingerprint command; give the argv whose "
       "output fingerprints the bar, so a moved bar invalidates what was passed under the old one"},
      {v + "  - {on: a, kind: command, command: [ok]}\n  - {on: b, kind: command, command: []}\n",
       "validators[1].command: a command validator names no command; give its argv, the program first"},
  });
}

// A codec `shop` whose entry `order` holds the given binding lines.
std::string shop(const std::string& bindings, const std::string& head = "    select: kind\n") {
  return kBase + "codecs:\n  shop:\n" + head + "    frames:\n      order:\n        schema: shop.order@1\n" +
         "        bindings:\n" + bindings;
}

// Codec faults come from three stages. check_codec_keys runs first on the generic value, so an
// unknown key wins over a bad author name and a missing `version`. The typed read follows, with
// positions. codec::check_codec_config comes last, again without positions. With two faulty codecs
// the stages choose differently: the key check names `b`, which is written first, while the last
// stage goes in name order and names `a`.
TEST(ConfigRefusals, CodecsAndBindings) {
  // Starts the messages that carry no position.
  const std::string pre = "codecs.shop.frames.order.bindings[0]: ";
  // Starts the messages of the typed read, where a deeper path such as `.do` or `.when` can follow
  // before the colon.
  const std::string at = "codecs.shop.frames.order.bindings[0]";
  // The keys a binding may have depend on `do`: `message` fits `refuse` but not `answer`, and
  // without a string in `do` even `response` is unknown. The key check passes over an item that is
  // no mapping, like `plain`, and so reports the next item's `extra`. `do: dance` with only `when`
  // beside it gets through to the typed read. `blocking: ~` is refused, since null is no boolean.
  // Quoting matters: `5` is no message, `'5'` is one. For `reply_window_seconds`, 0 is refused and
  // 1 is the smallest value accepted.
  expect_all({
      {shop("          - do: answer\n            response: ok\n"), "(accepted)"},
      // Key pre-checks come before the author names and the typed read.
      {"transport: {kind: memory}\nauthors: {Bad: {capabilities: []}}\ncodecs:\n  b: {select: k, retries: 1}\n  a: "
       "{select: k, timeout: 1}\n",
       "codecs.b: unknown field `retries`"},
      {shop("          - do: answer\n            message: no\n"), pre + "unknown field `message`"},
      {shop("          - do: refuse\n            message: no\n"), "(accepted)"},
      {shop("          - when: {field: a, equals: 1}\n            response: ok\n"), pre + "unknown field `response`"},
      {shop("          - do: 5\n            response: ok\n"), pre + "unknown field `response`"},
      {shop("          - plain\n          - do: answer\n            extra: 1\n"),
       "codecs.shop.frames.order.bindings[1]: unknown field `extra`"},
      {shop("          - when: {field: a, equals: 1}\n            do: dance\n"),
       at + ".do: unknown variant `dance`, expected one of `answer`, `refuse`, `raise`, `ask` at line 12 column 17"},
      {shop("          - do: answer\n            do: answer\n            response: ok\n"),
       at + ": duplicate field `do` at line 11 column 13"},
      {shop("          - response: ok\n            do: answer\n            when: ~\n            when: ~\n"),
       at + ": duplicate field `when` at line 11 column 13"},
      {shop("          -\n"), at + ": missing field `do` at line 11 column 12"},
      {shop("          - when: {}\n            do: answer\n            response: ok\n"),
       at + ".when: missing field `field` at line 11 column 19"},
      {shop("          - when: {field: a, equals: 1, also: 2}\n            do: answer\n            response: ok\n"),
       at + ".when: unknown field `also`, expected `field` or `equals` at line 11 column 41"},
      {shop("          - do: ask\n            record: {}\n            response: ok\n"),
       at + ": missing field `unanswered` at line 11 column 13"},
      {shop("          - do: ask\n            response: ok\n"), at + ": missing field `record` at line 11 column 13"},
      {shop("          - do: ask\n            record: {}\n            response: ok\n            unanswered: no\n"
            "            blocking: ~\n"),
       at + ".blocking: invalid type: null, expected a boolean at line 15 column 23"},
      {shop("          - do: refuse\n            message: 5\n"),
       at + ".message: invalid type: integer `5`, expected a string at line 12 column 22"},
      {shop("          - do: refuse\n            message: '5'\n"), "(accepted)"},
      {shop("          - do: raise\n            record: {a: 1}\n            fail: true\n"),
       at + ".fail: invalid type: boolean `true`, expected a string at line 13 column 19"},
      {shop("          - do: raise\n            record: {a: 1}\n"),
       pre + "raise takes exactly one of `response` and `fail`"},
      {shop("          - do: answer\n            response: '{frame.a'\n"), pre + "an opening `{` has no closing `}`"},
      {shop("          - do: answer\n            response: ok\n", "    select: kind\n    bogus: 1\n"),
       "codecs.shop: unknown field `bogus`"},
      {shop("          - do: answer\n            response: ok\n", "    select: kind\n    reply_window_seconds: 0\n"),
       "codecs.shop.reply_window_seconds: invalid value: integer `0`, expected a nonzero u64 at line 7 column 27"},
      {shop("          - do: answer\n            response: ok\n", "    select: kind\n    reply_window_seconds: -3\n"),
       "codecs.shop.reply_window_seconds: invalid value: integer `-3`, expected a nonzero u64 at line 7 column 27"},
      {shop("          - do: answer\n            response: ok\n", "    select: kind\n    reply_window_seconds: 1.5\n"),
       "codecs.shop.reply_window_seconds: invalid type: floating point `1.5`, expected a nonzero u64 at line 7 column "
       "27"},
      {shop("          - do: answer\n            response: ok\n", "    select: kind\n    reply_window_seconds: 1\n"),
       "(accepted)"},
      {shop("          - do: answer\n            response: ok\n", "    select: kind\n    session_env: ''\n"),
       "codecs.shop: \"\" is not an environment variable name: it is empty at line 6 column 5"},
      {shop("          - do: answer\n            response: ok\n", "    select: kind\n    session_env:\n"),
       "(accepted)"},
      {shop("          - do: answer\n            response: ok\n", "    select: kind\n    asker_env: 9LIVES\n"),
       "codecs.shop: \"9LIVES\" is not an environment variable name: it starts with a digit at line 6 column 5"},
      {shop("          - do: answer\n            response: ok\n", "    select: kind\n    about_env: MY-VAR\n"),
       "codecs.shop: \"MY-VAR\" is not an environment variable name: it carries something other than ASCII "
       "letters, digits and `_` at line 6 column 5"},
      {shop("          - do: answer\n            response: ok\n", "    queue: 'x y'\n    select: kind\n"),
       "codecs.shop: \"x y\" is not a queue name: ' ' is not one of ASCII letters, digits, `-` and `_` at line 6 "
       "column 5"},
      {kBase + "codecs:\n  Billing: {select: k, frames: {}}\n",
       "codecs: \"Billing\" is not a codec name: it does not start with a lowercase letter at line 5 column 3"},
      {kBase + "codecs:\n  shop:\n", "codecs.shop: missing field `select` at line 5 column 8"},
      {kBase + "codecs:\n  shop:\n    frames: {}\n", "codecs.shop: missing field `select` at line 6 column 5"},
      {kBase + "codecs:\n  shop: [a]\n",
       "codecs.shop: invalid type: sequence, expected struct CodecConfig at line 5 column 9"},
      {kBase + "codecs:\n  shop:\n    select: k\n    frames:\n", "codecs.shop.frames is empty"},
      {kBase + "codecs:\n  shop:\n    select: k\n    frames:\n      order:\n        schema: a.b@1\n        bindings:\n",
       "codecs.shop.frames.order.bindings is empty"},
      {kBase + "codecs:\n  shop:\n    select: k\n    frames:\n      order:\n",
       "codecs.shop.frames.order: missing field `schema` at line 8 column 13"},
      {kBase + "codecs:\n  shop:\n    select: k\n    frames:\n      order: {schema: a.b@1, bindings: [], x: 1}\n",
       "codecs.shop.frames.order: unknown field `x`, expected `schema` or `bindings` at line 8 column 44"},
      {kBase + "codecs:\n  shop:\n    select: k\n    frames:\n      order: {schema: 'a.b', bindings: []}\n",
       "codecs.shop.frames.order: \"a.b\" is not a schema id: it names no version; a schema id is "
       "<namespace>.<name>@<version>, e.g. billing.invoice@1 at line 8 column 14"},
      // Codecs are checked in name order after the typed read.
      {kBase + "codecs:\n  b: {select: k, frames: {}}\n  a: {select: '', frames: {}}\n",
       "codecs.a.select is not a dot-separated object path"},
  });
}

}  // namespace
}  // namespace qm::config
