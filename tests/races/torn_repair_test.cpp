// A verb that reads a log or a stream file without its lock (a listening
// `ask`, the refresh of `status`, the first pass of `next`, `events merge`)
// while another process repairs the file's torn tail: the writer cuts the torn
// bytes and appends its own record where they stood. The verb runs here, in
// the test's process; the writer is the program, run as a child at a moment
// made certain by the file read hook: when the verb's walk goes on reading the
// torn line past its first bytes, or in the middle of one read that returns
// torn bytes (the first bytes as they were, the rest as the writer left them).
// Every record the verb prints, folds into its saved state or claims must be
// one the file holds.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "cli/command_line/command_line.h"
#include "cli/main/dispatch.h"
#include "cli/verb/output.h"
#include "platform/env/fake_env.h"
#include "platform/fs/file.h"
#include "platform/fs/read_hook_test_support.h"
#include "platform/fs/test_support.h"
#include "platform/fs/temp_dir.h"
#include "platform/process/process.h"

namespace qm {
namespace {


struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// Torn lines shorter than a read (the read that meets the end of the file,
// then one more there) and longer than one.
struct Torn {
  const char* name;
  std::size_t torn;
  std::size_t fresh;  // of the writer's record's padding
};
constexpr Torn kTorn[] = {{"short torn tail", 40, 90}, {"torn line longer than a read", 600 * 1024, 700 * 1024}};

// When the writer acts on a torn line: before a read that goes on with it, or
// within the `skip`-th read that returns its bytes.
struct Moment {
  bool within_a_read;
  std::size_t skip = 0;
};

class TornRepairRace : public ::testing::Test {
 protected:
  void SetUp() override { write_config(); }
  void write_config() {
    ASSERT_TRUE(fs::write_file(
        config_, fmt::format("version: 1\ntransport:\n  kind: local\n  dir: {}\nqueues:\n"
                             "  asks:\n    policy:\n      hold_pending: true\n    answers: answers\n"
                             "  answers: {{}}\n"
                             "  st:\n    policy:\n      hold_pending: true\n      projection: st.state\n",
                             bus_)));
  }

  // The program as a child, on this bus.
  Ran program(std::vector<std::string> args, std::string_view input = {}) {
    args.insert(args.end(), {"--config", config_});
    return program_alone(std::move(args), input);
  }
  Ran program_alone(std::vector<std::string> args, std::string_view input = {}) {
    process::SpawnOptions options{.program = QM_PROGRAM, .args = std::move(args)};
    options.environment.set = {{"PATH", "/usr/bin:/bin"}};
    auto ran = process::run(options, input, {.timeout = std::chrono::seconds(120)});
    if (!ran) return Ran{-1, "", ran.error().message()};
    return Ran{ran->exit.status.value_or(-1), ran->out, ran->err};
  }

  // A verb in this process, with its own standard streams.
  Ran here(std::vector<std::string> args, std::string input = {}) {
    args.insert(args.end(), {"--config", config_});
    return here_alone(std::move(args), std::move(input));
  }
  Ran here_alone(std::vector<std::string> args, std::string input = {}) {
    FakeEnv env;
    env.set_stdin(std::move(input));
    auto cli = cli::parse_arguments(std::span<const std::string>(args),
                                    [&](const std::string& name) { return env.get(name); });
    if (!cli) return Ran{2, "", cli.error().text};
    cli::StdoutLock out(env);
    cli::VerbContext context{out, env};
    const cli::VerbResult result = cli::dispatch(std::move(*cli), context);
    return Ran{result ? 0 : result.error().exit_status(), env.out(), result ? env.err() : env.err() + result.error().message};
  }

  // Appends a torn line of `bytes` to `log` and returns where it starts.
  std::uint64_t tear(const std::string& log, std::string opening, std::size_t bytes) {
    auto file = fs::File::open(log, fs::OpenOptions::append_create());
    EXPECT_TRUE(file);
    auto size = file->size();
    EXPECT_TRUE(size);
    opening.append(bytes > opening.size() ? bytes - opening.size() : 0, 'A');
    EXPECT_TRUE(file->write_all(opening));
    return *size;
  }

  std::string read(const std::string& path) {
    auto bytes = fs::read_file(path);
    return bytes ? *bytes : std::string();
  }

  bool ask_race(const Torn& torn, const Moment& moment);
  bool status_race(const Torn& torn, const Moment& moment);

  fs::TempDir dir_;
  std::string bus_ = dir_ / "bus";
  std::string config_ = dir_ / "bus.yaml";
};

// Whether `text` holds a run of the torn line's bytes.
bool holds_torn_bytes(const std::string& text) { return text.find("AAAA") != std::string::npos; }

// The splice falls in each of the first few reads of those that return torn
// bytes, then in ever fewer of the many that a long torn line makes, until the
// verb makes no more.
std::size_t next_skip(std::size_t skip) { return skip < 4 ? skip + 1 : skip * 2; }
// The torn bytes a spliced read returns from before the repair: past the
// line's opening, which the writer's record may share.
std::size_t kept(const Torn& torn) { return std::min<std::size_t>(1000, torn.torn - 4); }

// Runs `verb` while the writer acts on the torn line [at, at + torn) of
// `path` at `moment`; whether the writer acted.
bool race(const std::string& path, std::uint64_t at, const Torn& torn, const Moment& moment,
          const std::function<void()>& writer, const std::function<void()>& verb) {
  if (moment.within_a_read) {
    fs::SplicedRead splice(path, at, kept(torn), writer, moment.skip);
    verb();
    return splice.acted();
  }
  fs::OnceBeforeRead hook(path, at, at + torn.torn, writer);
  verb();
  return hook.acted();
}

// A question whose asker gave up, a torn reply on the answers log, and a
// listening ask while the reply is written at `moment`: false when the writer
// did not act (the ask read no torn bytes then).
bool TornRepairRace::ask_race(const Torn& torn, const Moment& moment) {
  write_config();
  Ran asked = program({"ask", "asks", "--timeout", "0"}, R"({"q":1})");
  EXPECT_EQ(asked.status, 1) << asked.err;
  const std::string correlation = asked.err.substr(asked.err.find("c-"), 34);
  const std::string answers = bus_ + "/answers.jsonl";
  const std::uint64_t at = tear(answers, "{\"r\":\"", torn.torn);

  const std::string fresh(torn.fresh, 'B');
  Ran replied;
  Ran listened;
  const bool acted = race(
      answers, at, torn, moment,
      [&] { replied = program({"reply", "asks", "--correlation", correlation}, "{\"r\":\"" + fresh + "\"}"); },
      [&] { listened = here({"ask", "asks", "--correlation", correlation, "--timeout", "60"}); });
  if (acted) {
    EXPECT_EQ(replied.status, 0) << replied.err;
    EXPECT_EQ(listened.status, 0) << listened.err;
    EXPECT_FALSE(holds_torn_bytes(read(answers)));
    EXPECT_FALSE(holds_torn_bytes(listened.out)) << listened.out.size() << " bytes printed";
    EXPECT_NE(listened.out.find("\"r\":\"" + fresh + "\""), std::string::npos);
  } else {
    // It found the question given up.
    EXPECT_NE(listened.out.find("\"answer\":\"abandoned\""), std::string::npos) << listened.out;
  }
  std::filesystem::remove_all(bus_);
  return acted;
}

// A queue with state and a saved state, a torn record on its log, and
// `status` while a record is sent at `moment`; then a claim. A claim runs in
// the queue's exclusive section, which repairs the tail first; it meets the
// race through the state `status` saved. False when the writer did not act.
bool TornRepairRace::status_race(const Torn& torn, const Moment& moment) {
  write_config();
  EXPECT_EQ(program({"send", "st"}, R"({"n":1})").status, 0);
  EXPECT_EQ(program({"next", "st"}).status, 0);  // the state is saved, then read on from
  const std::string log = bus_ + "/st.jsonl";
  const std::uint64_t at = tear(log, "{\"event\":\"queued\",\"id\":1,\"pad\":\"", torn.torn);

  const std::string fresh(torn.fresh, 'B');
  Ran sent;
  Ran status;
  const bool acted = race(
      log, at, torn, moment, [&] { sent = program({"send", "st"}, "{\"pad\":\"" + fresh + "\"}"); },
      [&] { status = here({"status", "st"}); });
  if (acted) {
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_FALSE(holds_torn_bytes(status.out)) << status.out.size() << " bytes printed";
    EXPECT_FALSE(holds_torn_bytes(read(bus_ + "/st.state")));
    EXPECT_FALSE(holds_torn_bytes(read(log)));

    // What a later claim makes of the saved state: the writer's record.
    Ran claimed = program({"next", "st"});
    EXPECT_EQ(claimed.status, 0) << claimed.err;
    EXPECT_NE(claimed.out.find("\"pad\":\"" + fresh + "\""), std::string::npos) << claimed.out.substr(0, 200);
    EXPECT_FALSE(holds_torn_bytes(read(log)));
  }
  std::filesystem::remove_all(bus_);
  return acted;
}

TEST_F(TornRepairRace, AListeningAskPrintsTheReplyTheAnswersLogHolds) {
  for (const Torn& torn : kTorn) {
    SCOPED_TRACE(torn.name);
    EXPECT_TRUE(ask_race(torn, {.within_a_read = false}));
  }
}

TEST_F(TornRepairRace, StatusSavesOnlyRecordsTheLogHoldsAndNextClaimsThem) {
  for (const Torn& torn : kTorn) {
    SCOPED_TRACE(torn.name);
    EXPECT_TRUE(status_race(torn, {.within_a_read = false}));
  }
}

// Runs `scene` with the splice in each read in turn that returns torn bytes,
// for every torn line, until the verb makes no more such reads.
void each_spliced_read(const std::function<bool(const Torn&, const Moment&)>& scene, const char* verb) {
  for (const Torn& torn : kTorn) {
    for (std::size_t skip = 0;; skip = next_skip(skip)) {
      SCOPED_TRACE(fmt::format("{}, splice in read {}", torn.name, skip));
      if (!scene(torn, {.within_a_read = true, .skip = skip})) {
        EXPECT_GT(skip, 0u) << verb << " read no torn bytes";
        break;
      }
    }
  }
}

TEST_F(TornRepairRace, AListeningAskNeverPrintsAReplyOneReadJoined) {
  each_spliced_read([&](const Torn& torn, const Moment& moment) { return ask_race(torn, moment); }, "the ask");
}

TEST_F(TornRepairRace, StatusNeverSavesARecordOneReadJoinedNorNextClaimsOne) {
  each_spliced_read([&](const Torn& torn, const Moment& moment) { return status_race(torn, moment); }, "status");
}

// `events merge` takes no lock; `events emit` repairs the stream's torn tail
// and appends its envelope. Merge prints only envelopes the file holds, each
// `seq` once.
TEST_F(TornRepairRace, MergePrintsOnlyEnvelopesTheStreamHolds) {
  const std::string stream = dir_ / "s.jsonl";
  auto emit = [&](const std::string& payload) {
    return program_alone({"events", "emit", stream, "--kind", "step-finished", "--stream", "w"}, payload);
  };
  for (const Torn& torn : kTorn) {
    // Between two reads, and in the middle of each read in turn.
    for (std::size_t skip = 0;; ++skip) {
      const bool between = skip == 0;
      SCOPED_TRACE(fmt::format("{}, {}", torn.name, between ? "between two reads" : fmt::format("splice in read {}", skip - 1)));
      std::filesystem::remove(stream);
      ASSERT_EQ(emit(R"({"m":"first"})").status, 0);
      ASSERT_EQ(emit(R"({"m":"second"})").status, 0);
      // A torn envelope whose head is an envelope's: a copy of the last line
      // with its payload's bytes made torn ones, cut short.
      const std::string whole = read(stream);
      std::string head = whole.substr(whole.rfind('\n', whole.size() - 2) + 1);
      head = head.substr(0, head.find("second"));
      const std::uint64_t at = tear(stream, head, head.size() + torn.torn);

      Ran emitted;
      Ran merged;
      bool acted = false;
      const std::string fresh = "{\"m\":\"" + std::string(torn.fresh, 'B') + "\"}";
      auto writer = [&] { emitted = emit(fresh); };
      if (between) {
        fs::OnceBeforeRead hook(stream, at, at + head.size() + torn.torn, writer);
        merged = here_alone({"events", "merge", stream});
        acted = hook.acted();
      } else {
        fs::SplicedRead splice(stream, at, head.size() + kept(torn), writer, skip - 1);
        merged = here_alone({"events", "merge", stream});
        acted = splice.acted();
      }
      if (!acted) {
        EXPECT_GT(skip, 1u) << "merge read no torn bytes";
        break;
      }
      ASSERT_EQ(emitted.status, 0) << emitted.err;
      ASSERT_EQ(merged.status, 0) << merged.err;
      EXPECT_FALSE(holds_torn_bytes(read(stream)));
      EXPECT_FALSE(holds_torn_bytes(merged.out)) << merged.out.size() << " bytes printed";
      // Each envelope printed is a line of the stream, and no `seq` repeats.
      const std::string after = read(stream);
      std::set<std::string> seqs;
      std::size_t at_line = 0;
      for (std::size_t nl; (nl = merged.out.find('\n', at_line)) != std::string::npos; at_line = nl + 1) {
        const std::string line = merged.out.substr(at_line, nl - at_line);
        EXPECT_NE(after.find(line + "\n"), std::string::npos) << line.substr(0, 120);
        const std::size_t seq = line.find("\"seq\":");
        ASSERT_NE(seq, std::string::npos) << line.substr(0, 120);
        EXPECT_TRUE(seqs.insert(line.substr(seq, line.find(',', seq) - seq)).second) << line.substr(0, 120);
      }
      EXPECT_GE(seqs.size(), 2u);
    }
  }
}

// A torn tail costs each verb one read of it, however many passes the verb
// makes over the log while it holds still: one look at the log's end serves
// them all.
class TornTailReads : public TornRepairRace {
 protected:
  // Writes `records` records and a torn line of `torn` bytes to `log`;
  // returns where the torn line starts.
  std::uint64_t plant(const std::string& log, int records, std::size_t torn) {
    std::string bytes;
    for (int n = 0; n < records; ++n) bytes += fmt::format("{{\"n\":{}}}\n", n);
    EXPECT_TRUE(fs::write_file(log, bytes + "{\"r\":\"" + std::string(torn, 'A')));
    return bytes.size();
  }
};

TEST_F(TornTailReads, StatusWithManyCursorsReadsATornTailOnce) {
  constexpr int kCursors = 32;
  std::string consumers;
  for (int k = 0; k < kCursors; ++k) consumers += fmt::format("{}c{}", k ? ", " : "", k);
  ASSERT_TRUE(fs::write_file(config_, fmt::format("version: 1\ntransport:\n  kind: local\n  dir: {}\nqueues:\n"
                                                  "  many:\n    consumers: [{}]\n",
                                                  bus_, consumers)));
  ASSERT_TRUE(fs::create_directories(bus_));
  const std::string log = bus_ + "/many.jsonl";
  constexpr std::size_t kTornBytes = 4 << 20;
  const std::uint64_t at = plant(log, 100, kTornBytes);
  for (int k = 0; k < kCursors; ++k) {
    ASSERT_TRUE(fs::write_file(fmt::format("{}/many-cursor.c{}.json", bus_, k), fmt::format("{}", k + 1)));
  }
  // Left a moment ago: one look serves every pass all the same.
  const std::uint64_t size = at + 6 + kTornBytes;
  std::uint64_t torn_read = 0;
  Ran status;
  {
    fs::CountedReads counted(log, at, size);
    status = here({"status", "many"});
    torn_read = counted.bytes();
  }
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_NE(status.out.find("\"c31\":"), std::string::npos) << status.out.substr(0, 400);
  EXPECT_EQ(torn_read, size - at);
}

TEST_F(TornTailReads, AWaitOverALogThatHoldsStillReadsItOnce) {
  // An asker that gave up, so that a listener naming it waits for the reply.
  Ran asked = program({"ask", "asks", "--asker", "me", "--timeout", "0"}, R"({"q":1})");
  ASSERT_EQ(asked.status, 1) << asked.err;
  const std::string correlation = asked.err.substr(asked.err.find("c-"), 34);
  const std::string answers = bus_ + "/answers.jsonl";
  const std::uint64_t at = tear(answers, "{\"r\":\"", 4 << 20);
  const std::uint64_t size = at + (4 << 20);
  std::uint64_t read = 0;
  Ran listened;
  {
    // As after the logs have held still for a while.
    fs::LookSeams later(fs::LookSeams::later());
    fs::CountedReads counted(answers, 0, size);
    // Every slice of the wait passes over the answers log again.
    listened = here({"ask", "asks", "--correlation", correlation, "--asker", "me", "--timeout", "2"});
    read = counted.bytes();
  }
  EXPECT_EQ(listened.status, 1) << listened.err;
  EXPECT_NE(listened.out.find("\"answer\":\"timeout\""), std::string::npos) << listened.out;
  EXPECT_LE(read, size);
  EXPECT_GE(read, size - at);
}

// On a file system that keeps times to whole seconds, a writer in the same
// second as a verb's look at a log can cut its torn tail and append a line
// of the same length: the log's identity, length and times stay as they
// were. Every later pass of the process sees the line all the same, and a
// writer under its lock counts it. The look seams keep times to whole
// seconds and stop the clocks (LookSeams::frozen), so that every step falls
// within one second however slow the machine.
class SameSecondChange : public TornRepairRace {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::write_file(config_, fmt::format("version: 1\ntransport:\n  kind: local\n  dir: {}\nqueues:\n"
                                                    "  asks:\n    policy:\n      hold_pending: true\n"
                                                    "    answers: answers\n"
                                                    "  answers: {{}}\n"
                                                    "  jobs:\n    numbered: true\n"
                                                    "  st:\n    policy:\n      hold_pending: true\n",
                                                    bus_)));
  }

  // Leaves `log` ending with a torn line as long as `line`, runs `between`
  // (a verb that looks at the log), then puts `line` where the torn one
  // stood, as a writer that repairs the tail does: within one second while
  // frozen seams live.
  void swap_tail(const std::string& log, const std::string& line, const std::function<void()>& between) {
    const std::uint64_t at = tear(log, "{\"r\":\"", line.size());
    between();
    auto file = fs::File::open(log, fs::OpenOptions::read_write());
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->truncate(at));
    ASSERT_TRUE(file->seek_end());
    ASSERT_TRUE(file->write_all(line));
  }
};

TEST_F(SameSecondChange, ALineInPlaceOfATornTailOfItsLengthIsSeenByTheNextPass) {
  fs::LookSeams one_second({.tick = std::chrono::seconds(1), .frozen = true});
  Ran asked = program({"ask", "asks", "--asker", "me", "--timeout", "0"}, R"({"q":1})");
  ASSERT_EQ(asked.status, 1) << asked.err;
  const std::string correlation = asked.err.substr(asked.err.find("c-"), 34);
  struct Case {
    const char* name;
    std::string log;
    std::string line;
    std::vector<std::string> look;   // a verb that looks at the log first
    int look_status;                 // what it exits with
    std::vector<std::string> after;  // the pass that must see the line
    std::string seen;                // in what it prints
  };
  const Case cases[] = {
      {"a listening ask finds the reply",
       "answers",
       fmt::format("{{\"a\":1,\"correlation\":\"{}\"}}\n", correlation),
       {"ask", "asks", "--correlation", correlation, "--asker", "me", "--timeout", "0"},
       1,  // no reply yet
       {"ask", "asks", "--correlation", correlation, "--asker", "me", "--timeout", "30"},
       "\"a\":1"},
      {"subscribe finds the record --until admits",
       "answers",
       "{\"done\":true}\n",
       {"status", "answers"},
       0,
       {"subscribe", "answers", "--until", R"({"present":true,"field":"done"})", "--timeout", "30"},
       "\"done\":true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = bus_ + "/" + c.log + ".jsonl";
    Ran looked;
    swap_tail(log, c.line, [&] { looked = here(c.look); });
    EXPECT_EQ(looked.status, c.look_status) << looked.err;
    Ran after = here(c.after);
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_NE(after.out.find(c.seen), std::string::npos) << after.out;
  }
}

// What a writer decides under its lock rests only on what it read under it:
// the next id of a numbered queue and of a queue with state, even when a look
// made before the lock would be remembered.
TEST_F(SameSecondChange, AWriterUnderItsLockCountsTheLineThatReplacedATornTail) {
  struct Seams {
    const char* name;
    fs::LookSeams::Options options;
  };
  const Seams seams[] = {
      {"times in whole seconds", {.tick = std::chrono::seconds(1), .frozen = true}},
      {"times in whole seconds, the log taken for one that held still",
       {.ahead = std::chrono::seconds(10), .tick = std::chrono::seconds(1), .frozen = true}},
  };
  struct Case {
    const char* queue;
    std::string line;  // another process's append, with id 1
    std::string given;  // what a line that gives an id starts with
  };
  const Case cases[] = {
      {"jobs", "{\"id\":1,\"task\":\"b\"}\n", "{"},
      {"st", "{\"event\":\"queued\",\"id\":1,\"task\":\"b\"}\n", "{\"event\":\"queued\","},
  };
  for (const Seams& seam : seams) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{}: {}", seam.name, c.queue));
      std::filesystem::remove_all(bus_);
      Ran first = program({"send", c.queue}, R"({"task":"a"})");
      ASSERT_EQ(first.status, 0) << first.err;
      ASSERT_NE(first.out.find("\"id\":0"), std::string::npos) << first.out;
      const std::string log = bus_ + "/" + c.queue + ".jsonl";
      fs::LookSeams seamed(seam.options);
      Ran looked;
      swap_tail(log, c.line, [&] { looked = here({"status", c.queue}); });
      ASSERT_EQ(looked.status, 0) << looked.err;
      Ran sent = here({"send", c.queue}, R"({"task":"c"})");
      ASSERT_EQ(sent.status, 0) << sent.err;
      EXPECT_NE(sent.out.find("\"id\":2"), std::string::npos) << sent.out;
      // Each id given once in the log.
      const std::string bytes = read(log);
      for (int id = 0; id <= 2; ++id) {
        const std::string given = fmt::format("{}\"id\":{},", c.given, id);
        const std::size_t first_at = bytes.find(given);
        EXPECT_NE(first_at, std::string::npos) << given << " in " << bytes;
        EXPECT_EQ(bytes.find(given, first_at + 1), std::string::npos) << bytes;
      }
    }
  }
}

}  // namespace
}  // namespace qm
