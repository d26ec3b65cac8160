// Hostile inputs on the built program: concurrent registrations of one id,
// sources without end, a named pipe in the registry, resource limits of the
// shell (file size, memory), schemas whose evaluation would explode; and the
// test plugin, which a plugin author may copy, replacing its files whole.
#include <sys/stat.h>

#include <thread>

#include "tests/e2e/harness.h"

namespace qm::e2e {
namespace {

const std::vector<std::string> kNoRegistryEnv = {"QUILLMERE_REGISTRY"};

class Hardening : public E2eTest {
 protected:
  Outcome run_clean(std::vector<std::string> args, std::string stdin_text = {}) const {
    return run(Invocation{std::move(args), std::move(stdin_text), {}, kNoRegistryEnv});
  }
  // Runs a shell script in the test directory, with the program's path in $Q.
  Outcome shell(const std::string& script) const {
    Invocation invocation{{"-c", script}, {}, {{"Q", program_}}, kNoRegistryEnv, dir()};
    return run_program("/bin/sh", invocation);
  }
};

TEST_F(Hardening, ConcurrentRegistrationsOfOneIdWithDifferentDocumentsHaveOneWinner) {
  write_file("a.json", R"({"type": "string"})");
  write_file("b.json", R"({"type": "integer"})");
  const std::string conflict =
      "quillmere: race.doc@1 is already registered with a different document; register a new version instead\n";
  for (int trial = 0; trial < 12; ++trial) {
    const std::string reg = "reg" + std::to_string(trial);
    Outcome first, second;
    std::thread a([&] { first = run_clean({"schema", "register", "race.doc@1", "--file", "a.json", "--registry", reg}); });
    std::thread b(
        [&] { second = run_clean({"schema", "register", "race.doc@1", "--file", "b.json", "--registry", reg}); });
    a.join();
    b.join();
    ASSERT_EQ((first.status == 0) + (second.status == 0), 1)
        << "trial " << trial << ": " << first.err << " / " << second.err;
    const Outcome& loser = first.status == 0 ? second : first;
    EXPECT_EQ(loser.status, 2);
    EXPECT_EQ(loser.err, conflict);
    // The file holds the winner's document, and checking agrees with it.
    const bool a_won = first.status == 0;
    Outcome check = run_clean({"schema", "check", "race.doc@1", "--registry", reg}, a_won ? "\"x\"" : "5");
    EXPECT_EQ(check.status, 0) << check.err;
  }
}

TEST_F(Hardening, ConcurrentRegistrationsOfTheSameDocumentBothSucceed) {
  write_file("a.json", R"({"type": "string"})");
  for (int trial = 0; trial < 6; ++trial) {
    const std::string reg = "reg" + std::to_string(trial);
    Outcome first, second;
    std::thread a([&] { first = run_clean({"schema", "register", "same.doc@1", "--file", "a.json", "--registry", reg}); });
    std::thread b([&] { second = run_clean({"schema", "register", "same.doc@1", "--file", "a.json", "--registry", reg}); });
    a.join();
    b.join();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
  }
}

// A named pipe under a document's name would block every verb on its open.
TEST_F(Hardening, ANamedPipeInTheRegistryIsRefusedByName) {
  std::filesystem::create_directories(dir() / "reg");
  const std::string fifo = (dir() / "reg" / "x.y@1.json").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Outcome listed = run_clean({"schema", "list", "--registry", "reg"});
  EXPECT_EQ(listed.status, 2);
  EXPECT_FALSE(listed.timed_out);
  EXPECT_EQ(listed.err, "quillmere: reg/x.y@1.json is not a registry document: not a regular file\n");
}

TEST_F(Hardening, APayloadWithoutEndIsRefusedAndAPipeBelowTheLimitWorks) {
  const std::string too_large = "the input is larger than 67108864 bytes\n";
  Outcome device = run_clean({"schema", "check", "agent.event-filter@1", "--file", "/dev/zero"});
  EXPECT_EQ(device.status, 2);
  EXPECT_EQ(device.err, "quillmere: cannot read /dev/zero: " + too_large);

  Outcome on_stdin = shell("exec \"$Q\" schema check agent.event-filter@1 < /dev/zero");
  EXPECT_EQ(on_stdin.status, 2);
  EXPECT_EQ(on_stdin.err, "quillmere: cannot read the payload on stdin: " + too_large);

  // A named pipe (what a process substitution gives) still reads.
  Outcome piped = shell("mkfifo p && { echo '{\"include\": []}' > p & } && exec \"$Q\" schema check "
                        "agent.event-filter@1 --file p");
  EXPECT_EQ(piped.status, 0) << piped.err;
}

TEST_F(Hardening, AWritePastTheFileSizeLimitIsAReportedFailure) {
  Outcome limited = shell("ulimit -f 1 && exec \"$Q\" schema gen --lang json agent.event-envelope@2 > out.json");
  EXPECT_EQ(limited.signal, 0);
  EXPECT_EQ(limited.status, 1);
  EXPECT_EQ(limited.err, "quillmere: cannot write to stdout: File too large\n");
}

// A pattern whose search cannot finish gives no verdict: its own failure,
// located at the string, also under `not` (where a guess would flip).
TEST_F(Hardening, APatternThatCannotBeDecidedIsItsOwnFailure) {
  write_file("reg/x.p@1.json",
             R"j({"id": "x.p@1", "schema": {"properties": {"k": {"properties": {"z": {"not": {"pattern": "(x+x+)+(?=y)"}}}}}}})j");
  write_file("reg/x.q@1.json",
             R"({"id": "x.q@1", "schema": {"properties": {"k": {"properties": {"z": {"pattern": "(x+x+)+y"}}}}}})");
  const std::string failing = std::string(39, 'x') + "z";
  const std::string undecidable = "y" + failing;  // holds the `y` the lookahead needs
  Outcome undecided =
      run_clean({"schema", "check", "x.p@1", "--registry", "reg"}, R"({"k": {"z": ")" + undecidable + "\"}}");
  EXPECT_EQ(undecided.status, 2);
  EXPECT_EQ(undecided.err, "quillmere: x.p@1: cannot decide whether the document conforms: at /k/z: \"" + undecidable +
                               "\" could not be matched against \"(x+x+)+(?=y)\": the search needs too many steps\n");

  // Without lookaround the linear-time matcher decides, either way.
  const std::string matching = std::string(36, 'x') + "zxxy";
  Outcome valid = run_clean({"schema", "check", "x.q@1", "--registry", "reg"}, R"({"k": {"z": ")" + matching + "\"}}");
  EXPECT_EQ(valid.status, 0) << valid.err;
  Outcome invalid = run_clean({"schema", "check", "x.q@1", "--registry", "reg"}, R"({"k": {"z": ")" + failing + "\"}}");
  EXPECT_EQ(invalid.status, 1);
  EXPECT_EQ(invalid.err, "quillmere: x.q@1: at /k/z: \"" + failing + "\" does not match \"(x+x+)+y\"\n");
}

// Forty definitions, each an `allOf` of two references to the next: 2^40
// paths, checked in polynomial time.
TEST_F(Hardening, ASchemaOfDoublingReferencesIsCheckedPromptly) {
  std::string schema = R"({"$ref": "#/$defs/d0", "$defs": {)";
  for (int i = 0; i < 40; ++i) {
    const std::string next = "#/$defs/d" + std::to_string(i + 1);
    schema += "\"d" + std::to_string(i) + R"(": {"allOf": [{"$ref": ")" + next + R"("}, {"$ref": ")" + next + R"("}]}, )";
  }
  schema += R"("d40": {"type": "integer"}}})";
  write_file("s.json", schema);
  Outcome registered = run_clean({"schema", "register", "x.exp@1", "--file", "s.json", "--registry", "reg"});
  ASSERT_EQ(registered.status, 0) << registered.err;
  Outcome valid = run_clean({"schema", "check", "x.exp@1", "--registry", "reg"}, "1");
  EXPECT_EQ(valid.status, 0) << valid.err;
  Outcome invalid = run_clean({"schema", "check", "x.exp@1", "--registry", "reg"}, "\"1\"");
  EXPECT_EQ(invalid.status, 1);
  EXPECT_EQ(invalid.err, "quillmere: x.exp@1: at : \"1\" is not of type \"integer\"\n");
}

// A file cut in place and then written leaves it empty in between: a
// plugin killed there would read its cursor as position 0 and hand its
// records out again. The test plugin writes a staging file and renames it
// over the old one instead, which links made beforehand show: they keep the
// content that was replaced.
TEST_F(Hardening, TheTestPluginReplacesItsFilesWholeRatherThanRewritingThemInPlace) {
  const std::filesystem::path store = dir() / "store";
  std::filesystem::create_directories(store);
  Running plugin = start_program(QM_FAKE_PLUGIN, Invocation{});
  ASSERT_EQ(plugin.failure(), "");
  const auto exchange = [&](const std::string& line) {
    EXPECT_TRUE(plugin.feed(line + "\n"));
    return plugin.next_line().value_or("<no answer>");
  };
  ASSERT_EQ(exchange(R"({"protocol":"quillmere-transport","version":1,"config":{"kind":"fake","dir":")" + store.string() +
                     "\"}}"),
            R"({"ok":{"hello":{"version":1,"protocol":"quillmere-transport"}}})");
  const std::string done = R"({"ok":"done"})";
  ASSERT_EQ(exchange(R"({"op":"append","queue":"jobs","record":"{}"})"), R"({"ok":{"position":1}})");
  ASSERT_EQ(exchange(R"({"op":"append","queue":"jobs","record":"{}"})"), R"({"ok":{"position":2}})");
  ASSERT_EQ(exchange(R"({"op":"commit","queue":"jobs","consumer":"default","at":1})"), done);
  ASSERT_EQ(exchange(R"({"op":"replace_document","name":"state","bytes":"one"})"), done);
  const char* files[] = {"jobs.cursor.default", "jobs.moves", "document.state"};
  for (const char* name : files) std::filesystem::create_hard_link(store / name, store / (std::string(name) + ".before"));

  ASSERT_EQ(exchange(R"({"op":"commit","queue":"jobs","consumer":"default","at":2})"), done);
  ASSERT_EQ(exchange(R"({"op":"replace_document","name":"state","bytes":"two"})"), done);
  ASSERT_EQ(exchange(R"({"op":"cursor","queue":"jobs","consumer":"default"})"), R"({"ok":{"cursor":2}})");
  const std::pair<std::string, std::string> contents[] = {{"2", "1"}, {"2", "1"}, {"two", "one"}};
  for (std::size_t i = 0; i < std::size(files); ++i) {
    EXPECT_EQ(file_text(store / files[i]), contents[i].first) << files[i];
    EXPECT_EQ(file_text(store / (std::string(files[i]) + ".before")), contents[i].second) << files[i];
  }
  // No staging file is left behind.
  expect_names("store", {"document.state", "document.state.before", "jobs.cursor.default", "jobs.cursor.default.before",
                         "jobs.lock", "jobs.log", "jobs.moves", "jobs.moves.before"});
  plugin.close_input();
  EXPECT_EQ(plugin.finish().status, 0);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST_F(Hardening, RunningOutOfMemoryIsOneLineAndAFailureStatus) {
  // The sanitizer's shadow memory does not fit under an address-space limit.
  if (kSanitized) GTEST_SKIP() << "an address-space limit cannot be set under the address sanitizer";
  // 30 MB of JSON numbers: far more memory as values than 256 MB of address space allows.
  Outcome starved = shell(
      "{ printf '['; yes '0,' 2>/dev/null | head -c 30000000 | tr -d '\\n'; printf '0]'; } > big.json && "
      "ulimit -v 262144 && exec \"$Q\" schema check agent.event-filter@1 --file big.json");
  EXPECT_EQ(starved.signal, 0);
  EXPECT_EQ(starved.status, 1);
  EXPECT_EQ(starved.err, "quillmere: out of memory\n");
}

}  // namespace
}  // namespace qm::e2e
