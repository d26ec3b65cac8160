/*
 * Runs libyaml over a whole text and flattens the first document into a list of node events.
 * Collector pulls events from Parser, counts documents, and for each kept event turns marks into
 * byte offsets through CharToByte, copies its strings into the shared buffer and records anchors
 * and open containers, against which aliases are resolved. Events refer to each other by index and
 * to strings by offset, so they stay valid while the vector and the buffer grow. Later documents
 * are parsed but not kept, so a syntax error in one of them still fails the read.
 */
#include "platform/yaml/events.h"

#include <fmt/format.h>
#include <yaml.h>

#include <algorithm>
#include <unordered_map>

#include "platform/yaml/location.h"

namespace qm::yaml::detail {
namespace {

// The parser counts positions in characters; spans are byte offsets. Marks
// arrive mostly in increasing order, so a cursor that walks from the last
// answer is cheap.
class CharToByte {
 public:
  // One scan up front: in pure ASCII text a character index is already the byte offset, and no
  // walking is needed.
  explicit CharToByte(std::string_view text)
      : text_(text), ascii_(std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {}

  std::uint32_t operator()(std::size_t char_index) {
    if (ascii_) return static_cast<std::uint32_t>(std::min(char_index, text_.size()));
    while (chars_ < char_index && bytes_ < text_.size()) {
      ++bytes_;
      while (bytes_ < text_.size() && continuation(text_[bytes_])) ++bytes_;
      ++chars_;
    }
    // A mark before the last answer walks back, passing continuation bytes until it reaches a lead
    // byte.
    while (chars_ > char_index) {
      --bytes_;
      while (bytes_ > 0 && continuation(text_[bytes_])) --bytes_;
      --chars_;
    }
    return static_cast<std::uint32_t>(bytes_);
  }

 private:
  static bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

  std::string_view text_;
  bool ascii_;
  std::size_t chars_ = 0;
  std::size_t bytes_ = 0;
};

std::string mark_text(const yaml_mark_t& mark) {
  // libyaml counts lines and columns from 0, messages from 1.
  return fmt::format("line {} column {}", mark.line + 1, mark.column + 1);
}

// A mark never set is all zero, and so is one at the first character; neither gets a location, as
// in location_suffix.
bool at_start(const yaml_mark_t& mark) { return mark.line == 0 && mark.column == 0; }

// The problem, where it stands, and the context the parser was in.
std::string syntax_error(const yaml_parser_t& p) {
  std::string out = p.problem != nullptr           ? p.problem
                    : p.error == YAML_MEMORY_ERROR ? "out of memory"
                                                   : "unknown YAML error";
  if (!at_start(p.problem_mark)) {
    out += " at " + mark_text(p.problem_mark);
  } else if (p.problem_offset != 0) {
    // Errors from libyaml's input decoding carry an offset instead of a mark.
    out += fmt::format(" at position {}", p.problem_offset);
  }
  if (p.context != nullptr) {
    out += ", ";
    out += p.context;
    // A context at the same place as the problem is named without repeating the position.
    bool same = p.context_mark.line == p.problem_mark.line && p.context_mark.column == p.problem_mark.column;
    if (!at_start(p.context_mark) && !same) out += " at " + mark_text(p.context_mark);
  }
  return out;
}

class Parser {
 public:
  explicit Parser(std::string_view text) {
    // Initialization fails only when memory runs out, and then there is nothing to delete.
    ok_ = yaml_parser_initialize(&parser_) != 0;
    if (!ok_) return;
    // libyaml asserts on a null input, which an empty view may carry.
    const char* input = text.data() != nullptr ? text.data() : "";
    // libyaml keeps a pointer to the input rather than a copy, so the text must outlive the
    // parser.
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(input), text.size());
    yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
  }
  ~Parser() {
    if (ok_) yaml_parser_delete(&parser_);
  }
  // The libyaml struct owns its buffers; a copy would free them twice.
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  bool ok() const { return ok_; }
  // The next event, or the worded syntax error.
  std::expected<void, std::string> next(yaml_event_t& event) {
    if (yaml_parser_parse(&parser_, &event) == 0) return std::unexpected(syntax_error(parser_));
    return {};
  }

 private:
  yaml_parser_t parser_{};
  bool ok_ = false;
};

// Frees what libyaml allocated for the event, on early returns too. Strings in the event die with
// it, which is why keep copies them.
struct EventGuard {
  yaml_event_t& event;
  ~EventGuard() { yaml_event_delete(&event); }
};

class Collector {
 public:
  Collector(std::string_view text, int max_depth) : text_(text), offsets_(text), max_depth_(max_depth) {}

  std::expected<EventDocument, std::string> run() {
    Parser parser(text_);
    if (!parser.ok()) return std::unexpected(std::string("out of memory"));
    for (;;) {
      yaml_event_t event;
      if (auto r = parser.next(event); !r) return std::unexpected(r.error());
      // Set up only after a successful parse, since a failed one yields no event to free.
      EventGuard guard{event};
      switch (event.type) {
        case YAML_STREAM_END_EVENT:
          // Moves the result out, so a Collector can run only once.
          return std::move(doc_);
        case YAML_DOCUMENT_START_EVENT:
          ++doc_.documents;
          break;
        default:
          // The count is 0 at the stream start and 2 from the second document on, so only events
          // of the first pass.
          if (doc_.documents == 1) {
            if (auto r = keep(event); !r) return std::unexpected(r.error());
          }
          break;
      }
    }
  }

 private:
  std::expected<void, std::string> keep(const yaml_event_t& ev) {
    Event e;
    e.begin = offsets_(ev.start_mark.index);
    e.end = offsets_(ev.end_mark.index);
    const yaml_char_t* anchor = nullptr;
    const yaml_char_t* tag = nullptr;
    switch (ev.type) {
      case YAML_SCALAR_EVENT:
        e.type = EventType::Scalar;
        e.plain = ev.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
        anchor = ev.data.scalar.anchor;
        tag = ev.data.scalar.tag;
        e.text_at = doc_.buffer.size();
        e.text_size = ev.data.scalar.length;
        // Copied by length, because a scalar may contain a NUL byte through an escape such as
        // "\0".
        doc_.buffer.append(reinterpret_cast<const char*>(ev.data.scalar.value), ev.data.scalar.length);
        break;
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        bool sequence = ev.type == YAML_SEQUENCE_START_EVENT;
        e.type = sequence ? EventType::SequenceStart : EventType::MappingStart;
        anchor = sequence ? ev.data.sequence_start.anchor : ev.data.mapping_start.anchor;
        tag = sequence ? ev.data.sequence_start.tag : ev.data.mapping_start.tag;
        // Checked before the push: with a limit of 2 the third nested container is refused, and
        // with 0 even the first.
        if (static_cast<int>(open_.size()) >= max_depth_) {
          return std::unexpected(located("recursion limit exceeded", text_, e.begin));
        }
        // The index this event gets at the push_back below; nothing may be added to `events` in
        // between.
        open_.push_back(static_cast<std::uint32_t>(doc_.events.size()));
        break;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        e.type = ev.type == YAML_SEQUENCE_END_EVENT ? EventType::SequenceEnd : EventType::MappingEnd;
        if (!open_.empty()) open_.pop_back();
        break;
      case YAML_ALIAS_EVENT:
        e.type = EventType::Alias;
        tie_alias(e, reinterpret_cast<const char*>(ev.data.alias.anchor));
        break;
      default:  // stream and document boundaries carry no node
        return {};
    }
    if (tag != nullptr) {
      std::string_view t(reinterpret_cast<const char*>(tag));
      e.tag_at = doc_.buffer.size();
      e.tag_size = t.size();
      doc_.buffer.append(t);
    }
    if (anchor != nullptr) {
      // A reused anchor name replaces the earlier entry, so an alias gets the latest one before
      // it. Containers are entered at their start, which lets an alias inside them find the name.
      anchors_[reinterpret_cast<const char*>(anchor)] = static_cast<std::uint32_t>(doc_.events.size());
    }
    doc_.events.push_back(e);
    return {};
  }

  void tie_alias(Event& e, std::string_view name) {
    e.text_at = doc_.buffer.size();
    e.text_size = name.size();
    doc_.buffer.append(name);
    auto it = anchors_.find(std::string(name));
    if (it == anchors_.end()) {
      e.alias = AliasTarget::Unknown;
    } else if (std::find(open_.begin(), open_.end(), it->second) != open_.end()) {
      e.alias = AliasTarget::Enclosing;
    } else {
      // `alias` keeps its default, Found.
      e.target = it->second;
    }
  }

  std::string_view text_;
  CharToByte offsets_;
  int max_depth_;
  EventDocument doc_;
  std::vector<std::uint32_t> open_;  // the containers not yet ended, by first event
  std::unordered_map<std::string, std::uint32_t> anchors_;
};

}  // namespace

std::expected<EventDocument, std::string> read_events(std::string_view text, int max_depth) {
  return Collector(text, max_depth).run();
}

}  // namespace qm::yaml::detail
