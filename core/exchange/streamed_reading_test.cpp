// The streamed readings of a question log and its answers log against the
// readings they replace, which parse every line and hold every record: over
// random logs with blank lines, torn tails, lines that are not JSON or not
// objects, repeated keys, ids that are not integers, and records that carry
// a correlation in their payload or spell it, its key or their event word
// with escapes, both give the same asks, replies, abandoned flags and
// question records, and so does a waiting listener that reads the logs in
// passes while they grow and after they are replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>

#include "core/exchange/asks.h"
#include "core/exchange/pending_asks.h"
#include "core/queue/abandon.h"
#include "core/queue/section.h"
#include "core/queue/test_support.h"
#include "core/transport/local.h"
#include "platform/env/env.h"
#include "platform/fs/temp_dir.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::exchange {
namespace {

using queue::RawQueue;
using transport::QueueName;

// ---- The readings as they were: every line parsed, every list held. ----

json::Value without_event(json::Value value) {
  // A value that is not an object has no members to erase and passes through unchanged.
  if (json::Object* object = value.if_object()) object->erase("event");
  return value;
}

// Only lines whose event is the string `queued` can be asks, and the first usable one for a
// correlation wins. The id is checked before the correlation is marked as seen, so a line without
// an id does not use it up: a queued `c-a` without an id followed by a queued `c-a` with id 2
// gives ask 2.
std::vector<AskRecord> reference_asks(RawQueue& queue) {
  auto scanned = queue::scan_queue(queue.transport(), queue.name(), std::nullopt);
  EXPECT_TRUE(scanned);
  std::vector<AskRecord> asks;
  std::set<Correlation> seen;
  for (queue::ScannedRecord& line : *scanned) {
    const json::Value* event = line.value.find("event");
    if (event == nullptr || !event->is_string() || event->as_string() != "queued") continue;
    // `event` points into `line.value`, so it must not be read after this move.
    json::Value record = without_event(std::move(line.value));
    std::optional<Correlation> correlation = correlation_of(record);
    std::optional<std::uint64_t> id = queue::record_id(record);
    if (!correlation || !id) continue;
    if (!seen.insert(*correlation).second) continue;
    asks.push_back(AskRecord{*id, std::move(record), line.position, std::move(*correlation)});
  }
  return asks;
}

// Unlike the asks, these need no id and keep repeated correlations. A line is left out for its
// event only when that is a string other than `queued`; a missing, null or numeric event still
// counts as a plain record. `QUEUED` is left out, because the comparison is exact.
std::vector<CorrelatedRecord> reference_correlated(RawQueue& queue) {
  auto scanned = queue::scan_queue(queue.transport(), queue.name(), std::nullopt);
  EXPECT_TRUE(scanned);
  std::vector<CorrelatedRecord> records;
  for (queue::ScannedRecord& line : *scanned) {
    const json::Value* event = line.value.find("event");
    if (event != nullptr && event->is_string() && event->as_string() != "queued") continue;
    json::Value record = without_event(std::move(line.value));
    std::optional<Correlation> correlation = correlation_of(record);
    if (!correlation) continue;
    records.push_back(CorrelatedRecord{std::move(*correlation), std::move(record)});
  }
  return records;
}

// Takes the whole log in one batch and drops the lines `parse_queue_event` rejects, so the
// readings built on it see only parsed lines, in log order.
std::vector<queue::QueueLine> all_queue_lines(RawQueue& queue) {
  auto batch = queue.transport().read(queue.name(), std::nullopt, UINT64_MAX);
  EXPECT_TRUE(batch);
  std::vector<queue::QueueLine> lines;
  for (const transport::ReadRecord& line : batch->records) {
    if (auto parsed = queue::parse_queue_event(line.bytes, queue.conversion())) lines.push_back(std::move(*parsed));
  }
  return lines;
}

// Folds the log in order, so the last line that says something about the flag decides. A plain or
// queued line sets it anew from its own `abandoned` member, and anything but a boolean true there
// means false: an `abandoned` event for id 1 followed by `{"id":1,"abandoned":"yes"}` ends as
// false. Other events leave the flag as it was, and an id the log never mentions gives false.
bool reference_abandoned(RawQueue& queue, std::uint64_t id) {
  bool abandoned = false;
  for (const queue::QueueLine& line : all_queue_lines(queue)) {
    if (line.id != id) continue;
    if (!line.event || *line.event == queue::QueueEvent::Queued) {
      const json::Value* own = line.record.find("abandoned");
      abandoned = own != nullptr && own->is_bool() && own->as_bool();
    } else if (*line.event == queue::QueueEvent::Abandoned) {
      abandoned = true;
    } else if (*line.event == queue::QueueEvent::Attended) {
      abandoned = false;
    }
  }
  return abandoned;
}

// The first plain or queued line with the id is the question, even if a later one repeats the id.
// The flag works the other way round, since there the later line decides.
std::optional<json::Value> reference_question(RawQueue& queue, std::uint64_t id) {
  for (queue::QueueLine& line : all_queue_lines(queue)) {
    if (line.id == id && (!line.event || *line.event == queue::QueueEvent::Queued)) return std::move(line.record);
  }
  return std::nullopt;
}

// Setting the flag as it was: two reads of the whole log, then the section.
bool reference_set_abandoned(RawQueue& queue, std::uint64_t id, bool flag) {
  // A flag that already has the wanted value appends nothing, and neither does an id without a
  // question line.
  if (reference_abandoned(queue, id) == flag) return false;
  std::optional<json::Value> question = reference_question(queue, id);
  if (!question) return false;
  auto appended = queue::change_state(queue, [&](queue::QueueState& state) -> queue::QueueResult<queue::Events> {
    // The record to flag comes from the state if it is there: a waiting entry first, then the
    // pending record, and the question read from the log only as a last resort. `target` still
    // pointing at `question` is what tells the later check that no waiting entry matched.
    const json::Value* target = &*question;
    for (const json::Value& entry : state.waiting) {
      if (queue::record_id(entry) == id) {
        target = &entry;
        break;
      }
    }
    if (target == &*question && state.pending && queue::record_id(*state.pending) == id) target = &*state.pending;
    queue::Events events;
    events.emplace_back(flag ? queue::QueueEvent::Abandoned : queue::QueueEvent::Attended,
                        queue::set_abandoned_flag(queue.conversion(), *target, flag));
    return events;
  });
  EXPECT_TRUE(appended);
  return appended && !appended->empty();
}

// ---- Random logs. ----

const std::vector<std::string> kCorrelations = {"c-a", "c-b", "c-0123", "x.y:z_1"};
// 1, 12 and 120 begin with the same digits, so a reading that matched an id by the start of its
// text would mix them up.
const std::vector<std::uint64_t> kIds = {0, 1, 2, 12, 120};

// Makes logs from a seed, with every choice drawn from one generator. The order of calls is
// therefore part of the input: one more draw anywhere changes all that follows. The standard
// leaves the algorithms of the distributions and of `shuffle` open, so a failing seed may give
// another log under another standard library.
class LogMaker {
 public:
  explicit LogMaker(std::uint64_t seed) : random_(seed) {}

  // Lines ending in a line feed; the last one, now and then, without it.
  std::string log(std::size_t lines) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) text += line() + "\n";
    if (chance(4)) text += line();  // a torn tail
    return text;
  }

 private:
  bool chance(int one_in) { return std::uniform_int_distribution<int>(0, one_in - 1)(random_) == 0; }
  template <class T>
  const T& pick(const std::vector<T>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random_)];
  }

  // A JSON string of `text`, now and then with one byte written as a \u
  // escape (either case of hex digit).
  std::string spelled(const std::string& text) {
    if (text.empty() || !chance(3)) return "\"" + text + "\"";
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random_);
    char escape[8];
    // The cast keeps the byte from being sign-extended where `char` is signed. An escape takes six
    // characters and the terminator, which fit the eight of the buffer.
    std::snprintf(escape, sizeof escape, chance(2) ? "\\u%04x" : "\\u%04X", static_cast<unsigned char>(text[at]));
    return "\"" + text.substr(0, at) + escape + text.substr(at + 1) + "\"";
  }

  // Five draws in twelve give a form that is hard to read as an id: a fraction, a negative number,
  // a string, an exponent, and the number one above the largest unsigned 64-bit value. The rest
  // come from `kIds`, so lines often share an id.
  std::string id_value() {
    switch (std::uniform_int_distribution<int>(0, 11)(random_)) {
      case 0: return "3.0";
      case 1: return "-1";
      case 2: return "\"1\"";
      case 3: return "1e0";
      case 4: return "18446744073709551616";
      default: return std::to_string(pick(kIds));
    }
  }

  // Four draws in fourteen give a proper `queued`, with its key and its word each sometimes
  // escaped. An empty result means no event member at all, and the caller must then skip it, or
  // the record would get a stray comma.
  std::string event_member() {
    switch (std::uniform_int_distribution<int>(0, 13)(random_)) {
      case 0: return spelled("event") + ":null";
      case 1: return "\"event\":5";
      case 2: return "\"event\":\"QUEUED\"";
      case 3: return "\"event\":\"bogus\"";
      case 4: case 5: return "";  // a plain record
      case 6: return "\"event\":\"claimed\"";
      case 7: return "\"event\":\"answered\"";
      case 8: return "\"event\":" + spelled("abandoned");
      case 9: return "\"event\":\"attended\"";
      default: return spelled("event") + ":" + spelled("queued");
    }
  }

  // Whether the odd values count as correlations is not decided here: the references ask
  // `correlation_of`, so the generator needs no rule of its own.
  std::string correlation_value() {
    switch (std::uniform_int_distribution<int>(0, 9)(random_)) {
      case 0: return "\"not a correlation\"";
      case 1: return "7";
      case 2: return "\"" + std::string(130, 'c') + "\"";
      default: return spelled(pick(kCorrelations));
    }
  }

  std::string record() {
    std::vector<std::string> members;
    // Event and id have to be pushed first, because half of the shuffles leave the first two
    // members in place to keep the usual order. If one of them is absent, the next member takes
    // its place there.
    if (std::string event = event_member(); !event.empty()) members.push_back(std::move(event));
    if (!chance(8)) members.push_back(spelled("id") + ":" + id_value());
    if (!chance(4)) members.push_back(spelled("correlation") + ":" + correlation_value());
    // The first three cases put the text of a correlation, two of them with an id as well or
    // between escaped quotes, where it is no top-level member. A reading that only searched the
    // bytes would take such a line for a match. The next three repeat a key, which may change what
    // the record means.
    switch (std::uniform_int_distribution<int>(0, 7)(random_)) {
      case 0: members.push_back("\"note\":\"mentions " + pick(kCorrelations) + " and id " + std::to_string(pick(kIds)) + "\""); break;
      case 1: members.push_back("\"payload\":{\"correlation\":\"" + pick(kCorrelations) + "\",\"id\":" + std::to_string(pick(kIds)) + "}"); break;
      case 2: members.push_back("\"note\":\"say \\\"" + pick(kCorrelations) + "\\\"\\nthen stop\""); break;
      case 3: members.push_back("\"correlation\":" + correlation_value()); break;  // a repeated key: the last one counts
      case 4: members.push_back("\"id\":" + id_value()); break;
      case 5: members.push_back("\"event\":\"queued\""); break;
      default: break;
    }
    // The string `"yes"` is there because only a boolean may set the flag.
    switch (std::uniform_int_distribution<int>(0, 5)(random_)) {
      case 0: members.push_back("\"abandoned\":true"); break;
      case 1: members.push_back("\"abandoned\":false"); break;
      case 2: members.push_back("\"abandoned\":\"yes\""); break;
      default: break;
    }
    if (chance(3)) members.push_back("\"asker\":\"planner\"");
    // Half the time in the order this program writes (event, then id, first).
    std::shuffle(members.begin() + (chance(2) ? std::min<std::size_t>(members.size(), 2) : 0), members.end(), random_);
    const std::string separator = chance(6) ? " , " : ",";
    std::string text = chance(6) ? "{ " : "{";
    for (std::size_t i = 0; i < members.size(); ++i) text += (i > 0 ? separator : "") + members[i];
    return text + "}";
  }

  // Six draws in twenty give a line that is no record. The array and the bare string are valid
  // JSON and name a correlation, so parsing alone does not rule them out; the line cut short lacks
  // only its closing brace.
  std::string line() {
    switch (std::uniform_int_distribution<int>(0, 19)(random_)) {
      case 0: return "";
      case 1: return "  \t ";
      case 2: return "not json " + pick(kCorrelations);
      case 3: return "{\"id\":" + std::to_string(pick(kIds)) + ",\"correlation\":\"c-a\"";  // cut short
      case 4: return "[\"" + pick(kCorrelations) + "\"," + std::to_string(pick(kIds)) + "]";
      case 5: return "\"" + pick(kCorrelations) + "\"";
      default: return record();
    }
  }

  std::mt19937_64 random_;
};

// ---- The two queues over a local transport directory. ----

struct Bus {
  // Both queues use the one transport, which is declared before them because members are
  // initialised in the order of declaration, whatever the order of this list.
  explicit Bus(const std::string& dir)
      : transport(std::make_shared<transport::LocalTransport>(dir, Env::system())),
        questions(questions_declared(), transport, nullptr),
        answers(queue::testing::make_declared("answers", {.state = false}), transport, nullptr) {}

  static queue::DeclaredQueue questions_declared() {
    // The projection name is also a file name in the directory: the leaving test reads
    // `asks.state` back to compare it.
    queue::DeclaredQueue declared =
        queue::testing::make_declared("asks", {.hold_pending = true, .projection = "asks.state"});
    declared.answers = QueueName::literal("answers");
    return declared;
  }

  std::shared_ptr<transport::LocalTransport> transport;
  RawQueue questions;
  RawQueue answers;
};

// The stream closes as it leaves scope, so the bytes are in the file before the next reading
// starts. Binary mode keeps line feeds as single bytes on every platform, which matters because
// positions and whole files are compared.
void write_file(const std::string& path, const std::string& bytes, bool append = false) {
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out << bytes;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The asks no reply echoes, as replies bound them.
std::vector<AskRecord> reference_pending(Bus& bus) {
  // All replies are collected before any ask is looked at, so one reply settles its correlation
  // wherever it stands in the answers log.
  std::set<Correlation> answered;
  for (const CorrelatedRecord& record : reference_correlated(bus.answers)) answered.insert(record.correlation);
  std::vector<AskRecord> pending;
  for (AskRecord& ask : reference_asks(bus.questions)) {
    if (!answered.contains(ask.correlation)) pending.push_back(std::move(ask));
  }
  return pending;
}

// The position is part of the text, so comparing two lists of these also checks where each ask
// lies in the log, and a failure prints both sides readably.
std::string shown(const AskRecord& ask) {
  return std::to_string(ask.id) + "@" + std::to_string(ask.position.token()) + " " + ask.correlation.text() + " " +
         json::to_compact(ask.record);
}
std::string shown(const CorrelatedRecord& record) {
  return record.correlation.text() + " " + json::to_compact(record.record);
}
template <class T>
std::vector<std::string> shown(const std::vector<T>& list) {
  std::vector<std::string> out;
  for (const T& item : list) out.push_back(shown(item));
  return out;
}
template <class T>
std::string shown(const std::optional<T>& item) {
  // An absent item gets a text of its own, so finding nothing where something was expected fails
  // like any other difference.
  return item ? shown(*item) : "none";
}

// Every one-shot reading against its reference, for the logs as they stand.
void expect_same_readings(Bus& bus, const std::string& context) {
  SCOPED_TRACE(context);
  // The reference is computed once and serves both the full list and the lookups by correlation
  // below. A failed ASSERT leaves only this function, so the calling test goes on with its next
  // check.
  const std::vector<AskRecord> asks = reference_asks(bus.questions);
  auto streamed_asks = asks_by_correlation(bus.questions);
  ASSERT_TRUE(streamed_asks);
  EXPECT_EQ(shown(*streamed_asks), shown(asks));

  // The questions log is read as correlated records too, which puts claimed, abandoned and other
  // event lines in front of that reading.
  for (RawQueue* queue : {&bus.questions, &bus.answers}) {
    const std::vector<CorrelatedRecord> records = reference_correlated(*queue);
    auto streamed = correlated_records(*queue);
    ASSERT_TRUE(streamed);
    EXPECT_EQ(shown(*streamed), shown(records));
    for (const std::string& text : kCorrelations) {
      const Correlation correlation = *ask::check_correlation(text);
      // The lookup has to give the first match in log order. A correlation the log never carries
      // leaves this empty, and the lookup must then succeed with nothing found.
      std::optional<CorrelatedRecord> first;
      for (const CorrelatedRecord& record : records) {
        if (record.correlation == correlation) {
          first = record;
          break;
        }
      }
      auto found = find_correlated(*queue, correlation);
      ASSERT_TRUE(found);
      EXPECT_EQ(shown(*found), shown(first)) << text;
    }
  }

  for (const std::string& text : kCorrelations) {
    const Correlation correlation = *ask::check_correlation(text);
    std::optional<AskRecord> first;
    for (const AskRecord& ask : asks) {
      if (ask.correlation == correlation) {
        first = ask;
        break;
      }
    }
    auto found = find_ask(bus.questions, correlation);
    ASSERT_TRUE(found);
    EXPECT_EQ(shown(*found), shown(first)) << text;
  }

  // All ids are asked for, whether or not the log has them, so an unknown id must come out as not
  // abandoned and without a question.
  for (std::uint64_t id : kIds) {
    auto abandoned = bus.questions.is_abandoned(id);
    ASSERT_TRUE(abandoned);
    EXPECT_EQ(*abandoned, reference_abandoned(bus.questions, id)) << id;
    auto fold = queue::fold_abandoned(bus.questions, id);
    ASSERT_TRUE(fold);
    const std::optional<json::Value> question = reference_question(bus.questions, id);
    EXPECT_EQ(fold->question ? json::to_compact(*fold->question) : "none",
              question ? json::to_compact(*question) : "none")
        << id;
  }
}

// A listener of one question, as `ask` keeps it while it waits.
struct Listener {
  Correlation correlation;
  std::uint64_t id;
  bool from_start;  // else as a new question: begun where a pass over the log before it ended
};

// Builds a waiting question without sending one, so a test can choose its id and correlation
// freely, even ones the log does not hold.
RaisedQuestion listen(Bus& bus, const Listener& who) {
  QuestionWatch watch;
  if (who.from_start) {
    // Nothing has been passed over yet, so the first check reads the log from its beginning.
    watch.fold = queue::AbandonedFold(who.id);
  } else {
    // The pass moves `watch.questions` beyond the lines already there while `ceiling` looks at
    // each of them. The fold never sees those lines; it learns only whether all their ids lie
    // below its own, which decides if an earlier line could concern this question.
    queue::IdCeiling ceiling;
    auto passed = watch.questions.pass(
        bus.questions.transport(), bus.questions.name(), 3,
        [&](const transport::RecordView& line) {
          ceiling.see(line.bytes);
          return queue::LogTail::Step::Next;
        },
        [] {});
    EXPECT_TRUE(passed);
    watch.fold = queue::AbandonedFold::after_start(who.id, ceiling.all_below(who.id));
  }
  return RaisedQuestion{who.correlation, bus.questions, bus.answers, std::nullopt, transport::Position(), who.id,
                        std::move(watch)};
}

// The question is taken by non-const reference because its watch carries the reading position from
// one call to the next. Each call may read only what is new, yet must agree with a reference that
// reads both logs whole every time.
void expect_same_while_waiting(Bus& bus, RaisedQuestion& question, const std::string& context) {
  SCOPED_TRACE(context + " " + question.correlation.text() + " id " + std::to_string(question.id));
  auto reply = reply_for_correlation(question);
  ASSERT_TRUE(reply);
  std::optional<CorrelatedRecord> first;
  for (const CorrelatedRecord& record : reference_correlated(bus.answers)) {
    // The first reply in the log is the one that counts, even when later ones echo the same
    // correlation.
    if (record.correlation == question.correlation) {
      first = record;
      break;
    }
  }
  EXPECT_EQ(shown(*reply), shown(first));
  auto abandoned = question_abandoned(question);
  ASSERT_TRUE(abandoned);
  EXPECT_EQ(*abandoned, reference_abandoned(bus.questions, question.id));
}

TEST(StreamedReading, AgreesWithReadingEveryLineOverRandomLogs) {
  for (std::uint64_t seed = 1; seed <= 80; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    LogMaker maker(seed);
    fs::TempDir dir;
    Bus bus(dir.path());
    const std::string questions_log = dir / "asks.jsonl";
    const std::string answers_log = dir / "answers.jsonl";

    // Empty logs first, then a part of each, then more appended (which may
    // finish a torn line), then logs replaced by others.
    std::vector<RaisedQuestion> waiting;
    PendingAsks pending;  // what a reply binds to, caught up phase by phase
    // Phase 0 writes nothing, so the log files do not exist yet. Phase 1 creates them, phase 2
    // appends, and phase 3 truncates and writes other content, which makes any position kept from
    // before meaningless.
    for (int phase = 0; phase < 4; ++phase) {
      const std::string name = "phase " + std::to_string(phase);
      if (phase == 1 || phase == 3) {
        write_file(questions_log, maker.log(phase == 1 ? 12 : 30));
        write_file(answers_log, maker.log(phase == 1 ? 8 : 20));
      } else if (phase == 2) {
        write_file(questions_log, maker.log(25), true);
        write_file(answers_log, maker.log(15), true);
      }
      expect_same_readings(bus, name);
      // Four correlations, five ids and two ways to begin give 40 listeners in each of these two
      // phases. All 80 are kept to the end, so each meets both the growth in phase 2 and the
      // replacement in phase 3.
      if (phase == 0 || phase == 1) {
        for (const std::string& text : kCorrelations) {
          for (std::uint64_t id : kIds) {
            for (bool from_start : {true, false}) {
              waiting.push_back(listen(bus, Listener{*ask::check_correlation(text), id, from_start}));
            }
          }
        }
      }
      for (RaisedQuestion& question : waiting) expect_same_while_waiting(bus, question, name);
      // The same object goes through all phases, so it has to drop asks that later lines answer
      // and forget those of a replaced log. The reference is built from the files as they now
      // stand.
      ASSERT_TRUE(pending.catch_up(bus.questions, bus.answers));
      EXPECT_EQ(shown(pending.list()), shown(reference_pending(bus))) << name;
    }
  }
}

// Leaving a question sets the flag from what the listener has read, with the
// same line appended and the same projection written as two whole reads
// and the section gave.
void expect_leaving_as_before(const std::string& first, const std::string& second, const std::string& answers) {
  // Both directories start with the same bytes. The old bus takes the reference path and the new
  // one the streamed path, so any difference between the files comes from the path taken.
  for (std::uint64_t id : kIds) {
    for (bool from_start : {true, false}) {
      fs::TempDir before, after;
      for (const fs::TempDir* d : {&before, &after}) {
        write_file(*d / "asks.jsonl", first);
        write_file(*d / "answers.jsonl", answers);
      }
      Bus old_bus(before.path());
      Bus new_bus(after.path());
      // The listener has to begin between the two writes: with `from_start` false, `first` is then
      // what it passed over and `second` what it has yet to read.
      RaisedQuestion question = listen(new_bus, Listener{*ask::check_correlation("c-a"), id, from_start});
      for (const fs::TempDir* d : {&before, &after}) write_file(*d / "asks.jsonl", second, true);
      const bool expected = reference_set_abandoned(old_bus.questions, id, true);
      auto left = leave_question(question);
      // Where the flag is already set or there is no question, both sides give false and the
      // comparisons below check that neither wrote anything.
      ASSERT_TRUE(left);
      EXPECT_EQ(*left, expected) << id;
      // Whole files are compared, so the appended line must match byte for byte, including the
      // order of its members.
      EXPECT_EQ(read_file(after / "asks.jsonl"), read_file(before / "asks.jsonl")) << id;
      EXPECT_EQ(read_file(after / "asks.state"), read_file(before / "asks.state")) << id;
      // And back, through the queue's own call.
      auto attended = new_bus.questions.set_abandoned(id, false);
      ASSERT_TRUE(attended);
      EXPECT_EQ(*attended, reference_set_abandoned(old_bus.questions, id, false)) << id;
      EXPECT_EQ(read_file(after / "asks.jsonl"), read_file(before / "asks.jsonl")) << id;
    }
  }
}

TEST(StreamedReading, LeavingAppendsWhatSettingTheFlagAppended) {
  struct Case {
    // `first` is in the log before the listener begins, `second` is appended afterwards.
    std::string first, second;
  };
  // The question's first line lies before where the listener began, with
  // its id from a repeated key or in a form the bound of ids before cannot
  // read; or the question is only flagged before and stands after.
  const std::string later =
      "{\"event\":\"claimed\",\"id\":12}\n{\"event\":\"queued\",\"id\":12,\"q\":\"late\"}\n"
      "{\"event\":\"claimed\",\"id\":12}\n";
  // In the first case the last `id` counts, so the line is question 12 although it starts with id
  // 1. The third puts a nested id and leading spaces in the way. In the last, id 2 is flagged by
  // its event, the claim changes nothing and the plain line says true again, so leaving returns
  // false and appends nothing; setting it back then has to find the plain line as the question.
  const Case cases[] = {
      {"{\"event\":\"queued\",\"id\":1,\"q\":\"early\",\"id\":12}\n", later},
      {"{\"event\":\"queued\",\"id\": 12,\"q\":\"early\"}\n", later},
      {"{\"id\":2,\"x\":{\"id\":3}}\n  {\"event\":\"queued\",\"id\":12,\"q\":\"early\"}\n", later},
      {"{\"event\":\"abandoned\",\"id\":2,\"q\":\"flag\"}\n",
       "{\"event\":\"claimed\",\"id\":2}\n{\"id\":2,\"q\":\"plain\",\"abandoned\":true}\n"},
  };
  // Each case runs for all of `kIds` and both ways to begin, so ids the case does not mention are
  // checked as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + c.second);
    expect_leaving_as_before(c.first, c.second, "");
  }
  for (std::uint64_t seed = 1000; seed < 1030; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    LogMaker maker(seed);
    // The two logs get statements of their own because the order in which arguments are evaluated
    // is unspecified; drawn inside the call, they could swap for the same seed.
    const std::string first = maker.log(15);
    const std::string second = maker.log(15);
    expect_leaving_as_before(first, second, maker.log(5));
  }
}

}  // namespace
}  // namespace qm::exchange

namespace qm::exchange {
namespace {

// A log replaced by one whose first record ends where the old one's did
// (so no read fails) is still read again from its start.
TEST(StreamedReading, AListenerReadsAReplacedLogAgainFromItsStart) {
  fs::TempDir dir;
  Bus bus(dir.path());
  // `true` here and `"no"` in the replacement both take four bytes, so the first record ends at
  // the same offset in both files. The answers match likewise, `c-b` against `c-a`. With a second
  // line added, each new file is also longer, just as if it had been appended to.
  write_file(dir / "asks.jsonl", "{\"id\":1,\"abandoned\":true}\n");
  write_file(dir / "answers.jsonl", "{\"correlation\":\"c-b\"}\n");
  RaisedQuestion question = listen(bus, Listener{*ask::check_correlation("c-a"), 1, true});
  expect_same_while_waiting(bus, question, "before");
  // The flag has to be true first, or finding it false after the replacement would prove nothing.
  EXPECT_TRUE(*question_abandoned(question));

  write_file(dir / "asks.jsonl", "{\"id\":1,\"abandoned\":\"no\"}\n{\"event\":\"claimed\",\"id\":1}\n");
  write_file(dir / "answers.jsonl", "{\"correlation\":\"c-a\"}\n{\"n\":1}\n");
  expect_same_while_waiting(bus, question, "after");
  // `"no"` is not a boolean, so the new first line clears the flag and the claim after it leaves
  // it alone. A listener that read on from its old position would see only the claim and still
  // report true.
  EXPECT_FALSE(*question_abandoned(question));
  // The dereference reaches the optional inside the result, so this asks for a reply to be found,
  // not just for the reading to succeed. That reply is in the first line, before the old position.
  EXPECT_TRUE(*reply_for_correlation(question));
}

}  // namespace
}  // namespace qm::exchange

#include "core/bus/test_profile.h"
#include "core/exchange/open.h"
#include "core/exchange/replies.h"
#include "core/transport/memory.h"
#include "platform/env/fake_env.h"

namespace qm::exchange {
namespace {

// A reply binds as it did when both logs were read whole: to the same ask,
// or refused with the same pending asks listed.
TEST(StreamedReading, AReplyBindsAsReadingEveryLineBoundIt) {
  int bound_count = 0, refused_count = 0;
  for (std::uint64_t seed = 500; seed < 560; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    LogMaker maker(seed);
    std::vector<std::string> question_lines, answer_lines;
    // Text after the last line feed is dropped, so `a\nb` gives only `a`: records are appended one
    // by one here, and a torn tail has no counterpart.
    auto lines_of = [](const std::string& log, std::vector<std::string>& into) {
      std::size_t at = 0;
      for (std::size_t end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
        into.push_back(log.substr(at, end - at));
      }
    };
    lines_of(maker.log(20), question_lines);
    lines_of(maker.log(8), answer_lines);

    // Five replies are tried for each seed: one that echoes nothing and one for each known
    // correlation.
    std::vector<std::optional<Correlation>> given = {std::nullopt};
    for (const std::string& text : kCorrelations) given.push_back(*ask::check_correlation(text));
    for (const std::optional<Correlation>& correlation : given) {
      SCOPED_TRACE(correlation ? correlation->text() : "no correlation");
      // Each reply gets a bus of its own filled with the same lines, so no case depends on the one
      // before it.
      FakeEnv env;
      schema::SchemaRegistry handed;
      auto bus = bus::resolve_profile_over(
          bus::testing::config_of("version: 1\ntransport: {kind: memory}\nprofile: test-channel\n"),
          bus::testing::test_profiles(), std::make_shared<transport::MemoryTransport>(env), handed);
      ASSERT_TRUE(bus) << bus.error().message();
      auto questions = open_queue(*bus, QueueName::literal("asks"));
      auto answers = open_queue(*bus, QueueName::literal("answers"));
      ASSERT_TRUE(questions && answers);
      // Lines go straight to the transport, past routing and validators, because most odd ones
      // have to reach the log as they are. Those `check_record` refuses are left out, which is
      // harmless since the expectation is computed from what the log then holds.
      for (const std::string& line : question_lines) {
        if (transport::check_record(questions->name(), line)) (void)questions->transport().append(questions->name(), line);
      }
      for (const std::string& line : answer_lines) {
        if (transport::check_record(answers->name(), line)) (void)answers->transport().append(answers->name(), line);
      }

      // The expectation is worked out before `bind_reply` is called, from the logs as that call
      // will find them.
      std::set<Correlation> answered;
      for (const CorrelatedRecord& record : reference_correlated(*answers)) answered.insert(record.correlation);
      std::vector<AskRecord> pending;
      for (AskRecord& ask : reference_asks(*questions)) {
        if (!answered.contains(ask.correlation)) pending.push_back(std::move(ask));
      }
      std::optional<AskRecord> expected;
      std::string refusal;
      // An echoed correlation must match a pending ask, so one whose ask was already answered is
      // refused like one never asked. Without a correlation the reply binds only if exactly one
      // ask is pending: with none there is nothing to bind to, and with two or more the choice
      // would be a guess.
      if (correlation) {
        for (const AskRecord& ask : pending) {
          if (ask.correlation == *correlation) {
            expected = ask;
            break;
          }
        }
        if (!expected) {
          refusal = "asks: no pending ask carries the correlation " + correlation->text() +
                    ", so the reply echoing it answers nothing; " + pending_there_message(pending);
        }
      } else if (pending.size() == 1) {
        expected = pending.front();
      } else if (pending.empty()) {
        refusal = "asks: the reply echoes no correlation, and no ask is pending to bind it to";
      } else {
        refusal = "asks: the reply echoes no correlation, and " + std::to_string(pending.size()) +
                  " asks are pending, so it binds to none of them; echo one — " + pending_there_message(pending);
      }

      auto bound = bind_reply(*bus, env, QueueName::literal("asks"), correlation, bus::testing::doc(R"({"reply":1})"));
      // Counts the expected outcome, not the actual one, so the totals below describe the
      // generated logs even when a binding goes wrong.
      ++(expected ? bound_count : refused_count);
      if (expected) {
        ASSERT_TRUE(bound) << bound.error().message();
        EXPECT_EQ(bound->question.id, expected->id);
        EXPECT_EQ(bound->question.position, expected->position);
        EXPECT_EQ(json::to_compact(bound->question.record), json::to_compact(expected->record));
        EXPECT_EQ(bound->correlation, expected->correlation);
      } else {
        ASSERT_FALSE(bound);
        EXPECT_EQ(bound.error().message(), refusal);
      }
    }
  }
  // The logs bind some replies and refuse others.
  EXPECT_GT(bound_count, 20);
  // 60 seeds with five replies each give 300 cases. The two bounds keep the test from passing on
  // logs that lead almost only to one outcome, say after a change to the generator.
  EXPECT_GT(refused_count, 20);
}

}  // namespace
}  // namespace qm::exchange
