// A transport plugin for tests. It reads the hello and requests as JSON
// lines on standard input and answers each with one line, keeping its queues
// in the hello's `dir`: `<queue>.log` (one record a line; a position is a
// count of records), `<queue>.cursor.<consumer>`, `<queue>.moves` (bumped on
// every commit, so fingerprints move with cursors) and `document.<name>`.
// Sections lock `<queue>.lock` with flock, and an append outside the
// plugin's own section takes that lock for itself, so two plugins over one
// directory exclude each other.
//
// FAKE_PLUGIN_LOG names a file every received line is appended to.
// FAKE_PLUGIN_MODE makes it misbehave: `exit` (ends at once), `silent`
// (never answers), `malformed` (answers the hello with a line that is not
// JSON), `version2` (speaks version 2), `done-hello` (answers the hello
// with done), `refuse-hello` (refuses the hello), `deaf` (answers the hello,
// then never reads again, ending once the program that started it is gone),
// `dribble` (writes every answer after the hello a byte at a time, 50 ms
// apart), `stuck-reads` (answers every read with a full batch: the first
// record again and again, every copy ending at position 1), `slow-store`
// (writes every answer longer than 64 KiB in 30 pieces, 500 ms apart: 15 s
// in all), `stall` (writes the first half of the first answer after the
// hello, then neither writes nor reads again, ending once the program that
// started it is gone), `slow-reader` (takes its input 16 KiB at a time,
// 50 ms apart).
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A small JSON tree: enough for the requests.
struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool b = false;
  std::uint64_t n = 0;
  std::string s;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;
  const Json* get(const std::string& key) const {
    for (const auto& [k, v] : members)
      if (k == key) return &v;
    return nullptr;
  }
};

struct Parser {
  const std::string& t;
  std::size_t i = 0;
  bool ok = true;
  void space() {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\r' || t[i] == '\n')) ++i;
  }
  static void utf8(std::string& out, unsigned c) {
    if (c < 0x80) out += char(c);
    else if (c < 0x800) out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
    else if (c < 0x10000) out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    else
      out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F)), out += char(0x80 | ((c >> 6) & 0x3F)),
          out += char(0x80 | (c & 0x3F));
  }
  std::string string() {
    std::string out;
    ++i;  // "
    while (i < t.size() && t[i] != '"') {
      if (t[i] != '\\') {
        out += t[i++];
        continue;
      }
      char e = t[++i];
      ++i;
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          unsigned c = std::stoul(t.substr(i, 4), nullptr, 16);
          i += 4;
          if (c >= 0xD800 && c < 0xDC00 && t.compare(i, 2, "\\u") == 0) {
            unsigned low = std::stoul(t.substr(i + 2, 4), nullptr, 16);
            i += 6;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          }
          utf8(out, c);
          break;
        }
        default: out += e;
      }
    }
    ++i;
    return out;
  }
  Json value() {
    space();
    Json v;
    if (i >= t.size()) {
      ok = false;
      return v;
    }
    char c = t[i];
    if (c == '"') {
      v.kind = Json::String;
      v.s = string();
    } else if (c == '{') {
      v.kind = Json::Object;
      ++i;
      space();
      if (t[i] == '}') return ++i, v;
      while (ok) {
        space();
        std::string key = string();
        space();
        ++i;  // :
        v.members.emplace_back(key, value());
        space();
        if (t[i++] == '}') break;
      }
    } else if (c == '[') {
      v.kind = Json::Array;
      ++i;
      space();
      if (t[i] == ']') return ++i, v;
      while (ok) {
        v.items.push_back(value());
        space();
        if (t[i++] == ']') break;
      }
    } else if (c == 't' || c == 'f') {
      v.kind = Json::Bool;
      v.b = c == 't';
      i += v.b ? 4 : 5;
    } else if (c == 'n') {
      i += 4;
    } else if (c >= '0' && c <= '9') {
      v.kind = Json::Number;
      while (i < t.size() && t[i] >= '0' && t[i] <= '9') v.n = v.n * 10 + (t[i++] - '0');
    } else {
      ok = false;
    }
    return v;
  }
};

std::string quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out += '\\', out += char(c);
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else out += char(c);
  }
  return out + "\"";
}

std::string dir;
std::string mode;  // FAKE_PLUGIN_MODE
std::map<std::string, int> locks;  // open sections: queue -> lock descriptor

std::string path(const std::string& name) { return dir + "/" + name; }

std::vector<std::string> log_of(const std::string& queue) {
  std::vector<std::string> out;
  std::ifstream in(path(queue + ".log"), std::ios::binary);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::uint64_t number_in(const std::string& file) {
  std::ifstream in(path(file));
  std::uint64_t n = 0;
  in >> n;
  return n;
}

bool exists(const std::string& file) { return ::access(path(file).c_str(), F_OK) == 0; }

// Replaces a file whole: the bytes go to a staging file of this process
// beside it, flushed to the disk and then renamed over it, so a kill at any
// moment leaves the old content or the new one, never an empty or cut file
// (a cursor cut to nothing would read as position 0 and hand records out
// again). False when it could not be done; the old content then stands.
bool write_file(const std::string& file, const std::string& bytes) {
  static std::uint64_t counter = 0;
  const std::string target = path(file);
  const std::string staging = target + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".staging";
  const int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool written = true;
  for (std::size_t done = 0; written && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += static_cast<std::size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else written = false;
  }
  written = written && ::fsync(fd) == 0;
  written = ::close(fd) == 0 && written;
  if (written && ::rename(staging.c_str(), target.c_str()) == 0) return true;
  ::unlink(staging.c_str());
  return false;
}

std::string fingerprint(const std::string& queue) {
  return "[" + std::to_string(log_of(queue).size()) + "," + std::to_string(number_in(queue + ".moves")) + "]";
}

std::string refused(const std::string& message) {
  return "{\"error\":{\"kind\":\"refused\",\"message\":" + quote(message) + "}}";
}

std::string past_end(const std::string& queue, std::uint64_t position, std::uint64_t end) {
  return "{\"error\":{\"message\":\"the log is shorter\",\"queue\":" + quote(queue) + ",\"position\":" +
         std::to_string(position) + ",\"end\":" + std::to_string(end) + ",\"kind\":\"past_end\"}}";
}

std::string answer(const Json& request) {
  const Json* op_value = request.get("op");
  const std::string op = op_value ? op_value->s : "";
  const Json* queue_value = request.get("queue");
  const std::string queue = queue_value ? queue_value->s : "";
  if (op == "append") {
    const std::string& record = request.get("record")->s;
    if (record.find('\n') != std::string::npos) return refused("a record is one line");
    // Outside its own section, an append waits for another plugin's.
    int fd = -1;
    if (!locks.contains(queue)) {
      fd = ::open(path(queue + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
        if (fd >= 0) ::close(fd);
        return refused("cannot lock " + queue);
      }
    }
    std::ofstream(path(queue + ".log"), std::ios::binary | std::ios::app) << record << '\n';
    std::string position = std::to_string(log_of(queue).size());
    if (fd >= 0) ::close(fd);
    return "{\"ok\":{\"position\":" + position + "}}";
  }
  if (op == "read") {
    auto log = log_of(queue);
    std::uint64_t from = request.get("from") ? request.get("from")->n : 0;
    std::uint64_t limit = request.get("limit")->n;
    if (from > log.size()) return past_end(queue, from, log.size());
    if (mode == "stuck-reads" && !log.empty() && limit <= 100000) {
      const std::string again = "{\"after\":1,\"record\":" + quote(log[0]) + "}";
      std::string records = again;
      for (std::uint64_t i = 1; i < limit; ++i) records += "," + again;
      return "{\"ok\":{\"batch\":{\"records\":[" + records + "]}}}";
    }
    std::string records;
    for (std::uint64_t i = from; i < log.size() && i - from < limit; ++i) {
      if (!records.empty()) records += ",";
      records += "{\"after\":" + std::to_string(i + 1) + ",\"record\":" + quote(log[i]) + "}";
    }
    return "{\"ok\":{\"batch\":{\"records\":[" + records + "]}}}";
  }
  if (op == "cursor") {
    std::string file = queue + ".cursor." + request.get("consumer")->s;
    if (!exists(file)) return "{\"ok\":{\"cursor\":null}}";
    return "{\"ok\":{\"cursor\":" + std::to_string(number_in(file)) + "}}";
  }
  if (op == "commit") {
    std::uint64_t at = request.get("at")->n;
    std::uint64_t end = log_of(queue).size();
    if (at > end) return past_end(queue, at, end);
    if (!write_file(queue + ".cursor." + request.get("consumer")->s, std::to_string(at)) ||
        !write_file(queue + ".moves", std::to_string(number_in(queue + ".moves") + 1)))
      return refused("cannot write the cursor of " + queue);
    return "{\"ok\":\"done\"}";
  }
  if (op == "begin_exclusive") {
    if (locks.contains(queue)) return "{\"error\":{\"kind\":\"protocol\",\"message\":\"section already open\"}}";
    int fd = ::open(path(queue + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return refused("cannot lock " + queue);
    locks[queue] = fd;
    return "{\"ok\":\"done\"}";
  }
  if (op == "end_exclusive") {
    auto held = locks.find(queue);
    if (held == locks.end())
      return "{\"error\":{\"kind\":\"protocol\",\"message\":\"end_exclusive with no open section\"}}";
    ::close(held->second);
    locks.erase(held);
    return "{\"ok\":{\"done\":null}}";
  }
  if (op == "fingerprint") return "{\"ok\":{\"fingerprint\":" + fingerprint(queue) + "}}";
  if (op == "wait_for_change") {
    std::string since = "[";
    for (std::size_t i = 0; i < request.get("since")->items.size(); ++i)
      since += (i ? "," : "") + std::to_string(request.get("since")->items[i].n);
    since += "]";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(request.get("timeout_ms")->n);
    while (true) {
      std::string now = fingerprint(queue);
      if (now != since) return "{\"ok\":{\"moved\":" + now + "}}";
      if (std::chrono::steady_clock::now() >= deadline) return "{\"ok\":{\"unchanged\":" + now + "}}";
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  if (op == "document") {
    std::string file = "document." + request.get("name")->s;
    if (!exists(file)) return "{\"ok\":{\"document\":null}}";
    std::ifstream in(path(file), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return "{\"ok\":{\"document\":" + quote(bytes.str()) + "}}";
  }
  if (op == "replace_document") {
    if (!write_file("document." + request.get("name")->s, request.get("bytes")->s))
      return refused("cannot write the document " + request.get("name")->s);
    return "{\"ok\":\"done\"}";
  }
  return "{\"error\":{\"kind\":\"protocol\",\"message\":" + quote("no such op: " + op) + "}}";
}

void reply(const std::string& line) {
  std::cout << line << '\n';
  std::cout.flush();
}

// A byte at a time, each after a pause much shorter than any silence limit.
void dribble(const std::string& line) {
  for (char c : line + "\n") {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (::write(1, &c, 1) != 1) return;
  }
}

// Never reads again; gone once the program that started it is, so a test
// that fails does not leave it behind.
[[noreturn]] void stay_deaf() {
  const pid_t parent = ::getppid();
  while (::getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::exit(0);
}

// A large answer as a slow store gives it: in pieces, each well within any
// silence limit after the one before, the whole far beyond it.
void trickle(const std::string& line) {
  const std::string bytes = line + "\n";
  if (bytes.size() <= (64u << 10)) {
    reply(line);
    return;
  }
  constexpr std::size_t kPieces = 30;
  const std::size_t piece = (bytes.size() + kPieces - 1) / kPieces;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    if (at > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::cout.write(bytes.data() + at, static_cast<std::streamsize>(std::min(piece, bytes.size() - at)));
    std::cout.flush();
  }
}

// Half an answer, then silence.
[[noreturn]] void stall(const std::string& line) {
  std::cout.write(line.data(), static_cast<std::streamsize>(line.size() / 2));
  std::cout.flush();
  stay_deaf();
}

// Standard input taken a piece at a time, each after a pause much shorter
// than any silence limit.
class PacedInput : public std::streambuf {
 protected:
  int_type underflow() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ssize_t n;
    do n = ::read(0, piece_, sizeof piece_);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return traits_type::eof();
    setg(piece_, piece_, piece_ + n);
    return traits_type::to_int_type(piece_[0]);
  }

 private:
  char piece_[16u << 10];
};

}  // namespace

int main() {
  const char* mode_env = std::getenv("FAKE_PLUGIN_MODE");
  mode = mode_env ? mode_env : "";
  const char* log_env = std::getenv("FAKE_PLUGIN_LOG");
  std::unique_ptr<std::ofstream> log;
  if (log_env) log = std::make_unique<std::ofstream>(log_env, std::ios::binary | std::ios::app);
  if (mode == "exit") return 3;
  PacedInput paced;
  if (mode == "slow-reader") std::cin.rdbuf(&paced);

  bool greeted = false;
  for (std::string line; std::getline(std::cin, line);) {
    if (log) *log << line << '\n' << std::flush;
    Parser parser{line};
    Json request = parser.value();
    if (!parser.ok || request.kind != Json::Object) {
      reply("{\"error\":{\"kind\":\"protocol\",\"message\":\"not a JSON object\"}}");
      continue;
    }
    if (!greeted) {
      greeted = true;
      if (mode == "silent") std::this_thread::sleep_for(std::chrono::hours(1));
      if (mode == "malformed") {
        reply("hello there");
        continue;
      }
      if (mode == "done-hello") {
        reply("{\"ok\":\"done\"}");
        continue;
      }
      if (mode == "refuse-hello") {
        reply(refused("the store is read-only"));
        continue;
      }
      const Json* config = request.get("config");
      if (const Json* d = config ? config->get("dir") : nullptr) dir = d->s;
      else dir = ".";
      reply(std::string("{\"ok\":{\"hello\":{\"version\":") + (mode == "version2" ? "2" : "1") +
            ",\"protocol\":\"quillmere-transport\"}}}");
      if (mode == "deaf") stay_deaf();
      continue;
    }
    if (mode == "dribble") dribble(answer(request));
    else if (mode == "slow-store") trickle(answer(request));
    else if (mode == "stall") stall(answer(request));
    else reply(answer(request));
  }
  return 0;
}
