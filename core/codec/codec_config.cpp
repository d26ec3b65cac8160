// Reading codec blocks: the key sets, the strict text and nonzero readers, and
// the binding reader, which reads `when` as it goes, keeps every other key,
// and reads the kept keys as the action that `do` names once the mapping ended.
#include "core/codec/codec_config.h"

#include <array>

#include "core/codec/plain_word.h"

namespace qm::codec {

namespace {

// The sizes of these arrays are written out: raising a count without adding a word compiles and
// leaves an empty key at the end.
constexpr std::array<std::string_view, 7> kCodecKeys = {"queue",     "reply_window_seconds", "session_env",
                                                        "asker_env", "about_env",            "select",
                                                        "frames"};
constexpr std::array<std::string_view, 2> kAlwaysAllowed = {"when", "do"};
// Each action's list repeats `when` and `do`, because `binding_keys` returns one list whole and
// never joins two.
constexpr std::array<std::string_view, 3> kAnswerKeys = {"when", "do", "response"};
constexpr std::array<std::string_view, 3> kRefuseKeys = {"when", "do", "message"};
constexpr std::array<std::string_view, 5> kRaiseKeys = {"when", "do", "record", "response", "fail"};
constexpr std::array<std::string_view, 6> kAskKeys = {"when", "do", "record", "blocking", "response", "unanswered"};

}  // namespace

std::span<const std::string_view> codec_block_keys() { return kCodecKeys; }

// A null pointer, a value that is not a string and an unknown word all give just `when` and `do`;
// "ask" gives its six keys. The spans view static arrays, so they stay valid after the call.
std::span<const std::string_view> binding_keys(const json::Value* do_value) {
  const json::String* word = do_value ? do_value->if_string() : nullptr;
  if (!word) return kAlwaysAllowed;
  if (*word == "answer") return kAnswerKeys;
  if (*word == "refuse") return kRefuseKeys;
  if (*word == "raise") return kRaiseKeys;
  if (*word == "ask") return kAskKeys;
  return kAlwaysAllowed;
}

}  // namespace qm::codec

namespace qm::record {

using codec::Binding;

// A number or boolean is refused, not converted to text.
Result<codec::TextTemplate> Traits<codec::TextTemplate>::read(const Node& node) {
  if (const json::String* text = node.value().if_string()) return codec::TextTemplate{*text};
  return std::unexpected(node.invalid_type("a string"));
}

Result<codec::PositiveSeconds> Traits<codec::PositiveSeconds>::read(const Node& node) {
  constexpr std::string_view expected = "a nonzero u64";
  // 30 is accepted as it stands. -3 is an integer outside the range and so an invalid value, while
  // the text "30" is an invalid type; both errors name the same expectation.
  const json::Value& v = node.value();
  if (v.is_unsigned() && v.as_unsigned() != 0) return codec::PositiveSeconds{v.as_unsigned()};
  if (v.is_integer()) return std::unexpected(node.invalid_value(expected));
  return std::unexpected(node.invalid_type(expected));
}

namespace {

// Reads the members as one concrete action and wraps it in the variant, so that the four cases of
// the switch share one return type.
template <class Action>
Result<codec::BindingAction> read_action(const Node& node, std::span<const json::Member* const> members) {
  Result<Action> action = read_members<Action>(node, members);
  if (!action) return std::unexpected(std::move(action.error()));
  return codec::BindingAction(std::move(*action));
}

}  // namespace

// `do` may stand anywhere in the mapping, so the other keys cannot be read until it is found. The
// first pass reads `when` and keeps the rest, the second separates `do` from the action's members.
// A bad `when` is therefore reported before a missing or unknown `do`.
Result<Binding> Traits<Binding>::read(const Node& node) {
  RecordError error;
  const json::Object* object = object_of(node, "struct Binding", error);
  if (!object) return std::unexpected(std::move(error));

  Binding out;
  bool when_seen = false;
  // Holds pointers into the node's own object, so no member is copied; that object must outlive
  // the reading.
  std::vector<const json::Member*> kept;
  kept.reserve(object->size());
  for (const json::Member& m : *object) {
    if (m.key != "when") {
      kept.push_back(&m);
      continue;
    }
    // A separate flag is needed because `when` is read as an optional: an empty result would leave
    // `out.when` looking as if the key had never appeared.
    if (when_seen) return std::unexpected(node.duplicate_field(m));
    when_seen = true;
    Result<std::optional<codec::FieldEquals>> when = Traits<std::optional<codec::FieldEquals>>::read(node.member(m));
    if (!when) return std::unexpected(std::move(when.error()));
    out.when = std::move(*when);
  }

  const json::Member* do_member = nullptr;
  std::vector<const json::Member*> action_members;
  action_members.reserve(kept.size());
  for (const json::Member* m : kept) {
    if (m->key != "do") {
      action_members.push_back(m);
      continue;
    }
    // A repeated `do` is refused even when both name the same action, so neither silently wins.
    if (do_member) return std::unexpected(node.duplicate_field(*m));
    do_member = m;
  }
  if (!do_member) return std::unexpected(node.missing_field("do"));
  Result<std::size_t> word = codec::read_plain_word(node.member(*do_member), codec::kActionWords, "enum BindingAction");
  if (!word) return std::unexpected(std::move(word.error()));

  Result<codec::BindingAction> action = [&]() {
    // The number is a position in `kActionWords`, so the cases must follow the order of that
    // array. A word added at its end would fall into the default case and be read as an ask.
    switch (*word) {
      case 0: return read_action<codec::AnswerAction>(node, action_members);
      case 1: return read_action<codec::RefuseAction>(node, action_members);
      case 2: return read_action<codec::RaiseAction>(node, action_members);
      default: return read_action<codec::AskAction>(node, action_members);
    }
  }();
  if (!action) return std::unexpected(std::move(action.error()));
  out.action = std::move(*action);
  return out;
}

}  // namespace qm::record
