#include "platform/jsonschema/evaluator.h"

#include <fmt/format.h>

#include <unordered_map>

#include "platform/json/pointer.h"
#include "platform/json/writer.h"
#include "platform/jsonschema/annotations.h"
#include "platform/jsonschema/equality.h"
#include "platform/jsonschema/messages.h"

namespace qm::jsonschema {

namespace {

using json::Value;

// The schema resources entered on the way to a node, innermost first: the
// dynamic scope that `$dynamicRef` searches. `id` names the chain of
// resources (equal chains, equal ids) where outcomes depend on it.
struct Scope {
  std::uint32_t resource;
  const Scope* outer;
  std::uint32_t id = 0;
};

// One step of an instance location: a member key or an array index.
struct Step {
  const json::String* key;
  std::size_t index;
};

struct Report {
  std::string message;
  std::vector<Step> steps;  // innermost first
};

// The outcome of a shared node at one instance location, as far as it was
// asked for: the annotations of a pass, the first error of a failure.
struct Remembered {
  bool valid = false;
  bool has_annotations = false;
  bool has_report = false;
  Annotations annotations;
  Report report;  // steps below the location only
};

struct MemoKey {
  NodeId node;
  std::uint32_t scope;
  const Value* instance;
  bool operator==(const MemoKey&) const = default;
};

struct MemoKeyHash {
  std::size_t operator()(const MemoKey& k) const {
    std::size_t h = std::hash<const void*>()(k.instance);
    return h ^ ((static_cast<std::size_t>(k.node) << 20) + k.scope + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

// Outcomes remembered across one validation (shared with the evaluators
// that look again for the best error). A schema whose references branch
// into the same schemas again and again, at the same instance location,
// would otherwise take time exponential in its size.
struct Memory {
  // Evaluations of shared nodes before anything is remembered: most
  // validations never get there and pay nothing for the table.
  static constexpr std::uint64_t kRememberAfter = 4096;
  std::uint64_t shared_evaluations = 0;
  std::unordered_map<MemoKey, Remembered, MemoKeyHash> outcomes;
  std::unordered_map<std::uint64_t, std::uint32_t> scope_ids;  // (resource, outer id) -> id
};

std::size_t code_points(const std::string& s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The `type` bits each kind of value satisfies (a float only satisfies
// "integer" when it has no fraction, checked apart).
constexpr std::uint8_t kKindTypes[] = {
    kTypeNull,  kTypeBoolean, kTypeNumber | kTypeInteger, kTypeNumber | kTypeInteger, kTypeNumber, kTypeString,
    kTypeArray, kTypeObject};

inline bool type_matches(std::uint8_t types, const Value& v) {
  if (types & kKindTypes[static_cast<std::size_t>(v.kind())]) return true;
  return v.is_float() && (types & kTypeInteger) && is_integral(v);
}

std::string type_list(const Value& written) {
  if (written.is_string()) return json::quote(written.as_string());
  std::string out;
  for (const auto& t : written.as_array()) {
    if (!out.empty()) out.append(", ");
    json::write_compact(out, t);
  }
  return out;
}

bool is_false(const Node& n) { return n.is_boolean && !n.boolean_value; }

class Evaluator {
 public:
  Evaluator(const CompiledSchema& schema, Report* report, Memory* memory)
      : s_(schema), report_(report), memory_(memory) {}

  bool run(const Value& instance) { return eval(s_.root, instance, nullptr, nullptr, report_ != nullptr, 0); }

  bool aborted() const { return aborted_; }
  const std::string& abort_message() const { return abort_message_; }
  // The value evaluation stopped at: a value of the instance (for a property
  // name, the object holding it).
  const Value* aborted_at() const { return aborted_at_; }

 private:
  // Records the message of a failing keyword (built only when reporting);
  // kept out of line, off the path of values that pass.
  template <class MakeMessage>
  [[gnu::noinline, gnu::cold]] bool fail(bool report, MakeMessage&& make) {
    if (report) report_->message = make();
    return false;
  }
  // A child location failed: remember the step on the way back out.
  [[gnu::noinline, gnu::cold]] bool fail_at(bool report, const json::String& key) {
    if (report) report_->steps.push_back({&key, 0});
    return false;
  }
  [[gnu::noinline, gnu::cold]] bool fail_at(bool report, std::size_t index) {
    if (report) report_->steps.push_back({nullptr, index});
    return false;
  }
  [[gnu::noinline, gnu::cold]] bool abort(const Value& at, std::string message) {
    if (!aborted_) {
      aborted_ = true;
      aborted_at_ = transient_ ? transient_owner_ : &at;
      abort_message_ = std::move(message);
    }
    return false;
  }

  [[gnu::noinline, gnu::cold]] bool abort_too_deep(const Value& at) {
    return abort(at, 
        fmt::format("validation went deeper than {} levels: the schema refers to itself without end, "
                    "or the instance nests too deeply",
                    kMaxEvaluationDepth));
  }

  bool eval(NodeId id, const Value& inst, const Scope* scope, Annotations* ann, bool report, int depth) {
    if (aborted_) return false;
    if (++depth > kMaxEvaluationDepth) return abort_too_deep(inst);
    const Node& n = s_.nodes[static_cast<std::size_t>(id)];
    if (n.is_boolean) {
      if (n.boolean_value) return true;
      return fail(report, [&] { return describe(inst) + " is not allowed"; });
    }
    Scope entered{n.resource, scope};
    if (!scope || scope->resource != n.resource) {
      if (s_.dynamic_scope) entered.id = scope_id(entered);
      scope = &entered;
    }
    if (n.shared && transient_ == 0) return eval_shared(id, n, inst, scope, ann, report, depth);
    return eval_node(n, inst, scope, ann, report, depth);
  }

  bool eval_node(const Node& n, const Value& inst, const Scope* scope, Annotations* ann, bool report, int depth) {
    if (n.has & (kUnevaluatedItems | kUnevaluatedProperties))
      return eval_unevaluated(n, inst, scope, ann, report, depth);
    return eval_keywords(n, inst, scope, ann, report, depth);
  }

  [[gnu::noinline]] std::uint32_t scope_id(const Scope& scope) {
    const std::uint64_t key = (std::uint64_t{scope.resource} << 32) | (scope.outer ? scope.outer->id : 0);
    auto [it, added] =
        memory_->scope_ids.try_emplace(key, static_cast<std::uint32_t>(memory_->scope_ids.size() + 1));
    return it->second;
  }

  // A shared node: its outcome at this location, remembered once found.
  [[gnu::noinline]] bool eval_shared(NodeId id, const Node& n, const Value& inst, const Scope* scope,
                                     Annotations* ann, bool report, int depth) {
    if (++memory_->shared_evaluations < Memory::kRememberAfter) return eval_node(n, inst, scope, ann, report, depth);
    const MemoKey key{id, s_.dynamic_scope ? scope->id : 0, &inst};
    if (auto found = memory_->outcomes.find(key); found != memory_->outcomes.end()) {
      const Remembered& r = found->second;
      if (r.valid && !ann) return true;
      if (r.valid && r.has_annotations) {
        ann->merge(r.annotations);
        return true;
      }
      if (!r.valid && !report) return false;
      if (!r.valid && r.has_report) {
        report_->message = r.report.message;
        report_->steps.insert(report_->steps.end(), r.report.steps.begin(), r.report.steps.end());
        return false;
      }
    }
    // Not known, or known without what this caller wants: evaluate.
    Annotations own;
    const std::size_t steps_before = report ? report_->steps.size() : 0;
    const bool valid = eval_node(n, inst, scope, ann ? &own : nullptr, report, depth);
    if (aborted_) return false;
    Remembered& r = memory_->outcomes[key];
    r.valid = valid;
    if (valid && ann) {
      ann->merge(own);
      r.annotations = std::move(own);
      r.has_annotations = true;
    }
    if (!valid && report) {
      r.report.message = report_->message;
      r.report.steps.assign(report_->steps.begin() + static_cast<std::ptrdiff_t>(steps_before), report_->steps.end());
      r.has_report = true;
    }
    return valid;
  }

  // A node with `unevaluated*` sees the annotations of its own keywords and
  // in-place subschemas only, then hands them on to its caller.
  [[gnu::noinline]] bool eval_unevaluated(const Node& n, const Value& inst, const Scope* scope, Annotations* ann,
                                          bool report, int depth) {
    Annotations own;
    if (!eval_keywords(n, inst, scope, &own, report, depth)) return false;
    if (!check_unevaluated(n, inst, scope, own, report, depth)) return false;
    if (ann) ann->merge(own);
    return true;
  }

  // A member or item: a leaf schema (nothing below it, nothing in place)
  // is checked right here, without the bookkeeping of a full evaluation.
  [[gnu::always_inline]] bool eval_child(NodeId id, const Value& inst, const Scope* scope, bool report, int depth) {
    const Node& n = s_.nodes[static_cast<std::size_t>(id)];
    if (n.leaf) return check_leaf(n, inst, report);
    return eval(id, inst, scope, nullptr, report, depth);
  }

  // The keywords about the value itself: type, const and enum, and those
  // of numbers and strings.
  [[gnu::always_inline]] bool check_leaf(const Node& n, const Value& inst, bool report) {
    if (n.types && !type_matches(n.types, inst))
      return fail(report, [&] { return describe(inst) + " is not of type " + type_list(n.text->type); });
    if ((n.has & (kConst | kEnum)) && !check_const_enum(n, inst, report)) return false;
    switch (inst.kind()) {
      case json::Kind::Unsigned:
      case json::Kind::Negative:
      case json::Kind::Float:
        return !(n.has & kNumberKeywords) || check_number(n, inst, report);
      case json::Kind::String:
        return !(n.has & kStringKeywords) || check_string(n, inst, report);
      default:
        return true;
    }
  }

  bool check_const_enum(const Node& n, const Value& inst, bool report) {
    if ((n.has & kConst) && !schema_equal(inst, n.const_value))
      return fail(report, [&] { return describe(inst) + " is not equal to " + describe(n.const_value); });
    if (n.has & kEnum) {
      if (const json::String* text = inst.if_string()) {
        // A string only equals a string: compared here, without the general walk.
        for (const auto& e : n.enum_values)
          if (const json::String* other = e.if_string(); other && *other == *text) return true;
      } else {
        for (const auto& e : n.enum_values)
          if (schema_equal(inst, e)) return true;
      }
      return fail(report, [&] { return describe(inst) + " is not one of " + describe(n.text->enum_values); });
    }
    return true;
  }

  bool eval_keywords(const Node& n, const Value& inst, const Scope* scope, Annotations* a, bool report, int depth) {
    if (!check_leaf(n, inst, report)) return false;
    if (inst.is_array()) {
      if ((n.has & kArrayKeywords) && !check_array(n, inst, scope, a, report, depth)) return false;
    } else if (inst.is_object()) {
      if ((n.has & kObjectKeywords) && !check_object(n, inst, scope, a, report, depth)) return false;
    }
    return !(n.has & kInPlaceKeywords) || check_in_place(n, inst, scope, a, report, depth);
  }

  [[gnu::always_inline]] bool check_number(const Node& n, const Value& inst, bool report) {
    Number x = Number::of(inst);
    if ((n.has & kMultipleOf) && !is_multiple_of(x, n.multiple_of))
      return fail(report, [&] { return describe(inst) + " is not a multiple of " + describe(n.text->multiple_of); });
    if ((n.has & kMaximum) && compare(x, n.maximum) > 0)
      return fail(report,
                  [&] { return describe(inst) + " is greater than the maximum of " + describe(n.text->maximum); });
    if ((n.has & kExclusiveMaximum) && !(compare(x, n.exclusive_maximum) < 0))
      return fail(report, [&] {
        return describe(inst) + " is not less than the exclusive maximum of " + describe(n.text->exclusive_maximum);
      });
    if ((n.has & kMinimum) && compare(x, n.minimum) < 0)
      return fail(report,
                  [&] { return describe(inst) + " is less than the minimum of " + describe(n.text->minimum); });
    if ((n.has & kExclusiveMinimum) && !(compare(x, n.exclusive_minimum) > 0))
      return fail(report, [&] {
        return describe(inst) + " is not greater than the exclusive minimum of " +
               describe(n.text->exclusive_minimum);
      });
    return true;
  }

  [[gnu::always_inline]] bool check_string(const Node& n, const Value& inst, bool report) {
    const std::string& s = inst.as_string();
    // Bytes bound characters from above (and at most four bytes make one),
    // so most strings need no counting.
    bool count =
        ((n.has & kMaxLength) && s.size() > n.max_length) || ((n.has & kMinLength) && s.size() / 4 < n.min_length);
    if (count) {
      std::size_t length = code_points(s);
      if ((n.has & kMaxLength) && length > n.max_length)
        return fail(report,
                    [&] { return fmt::format("{} is longer than {} characters", describe(inst), n.max_length); });
      if ((n.has & kMinLength) && length < n.min_length)
        return fail(report,
                    [&] { return fmt::format("{} is shorter than {} characters", describe(inst), n.min_length); });
    }
    if (n.has & kPattern) {
      const Regex& regex = s_.regexes[n.pattern];
      switch (regex.search(s)) {
        case Regex::Result::Match:
          break;
        case Regex::Result::NoMatch:
          return fail(report, [&] { return describe(inst) + " does not match " + json::quote(regex.source()); });
        case Regex::Result::TooComplex:
          return abort(inst, too_complex(inst, regex));
      }
    }
    return true;
  }

  static std::string too_complex(const Value& inst, const Regex& regex) {
    return describe(inst) + " could not be matched against " + json::quote(regex.source()) +
           ": the search needs too many steps";
  }

  bool check_array(const Node& n, const Value& inst, const Scope* scope, Annotations* a, bool report, int depth) {
    const json::Array& items = inst.as_array();
    if ((n.has & kMaxItems) && items.size() > n.max_items)
      return fail(report, [&] { return fmt::format("{} has more than {} items", describe(inst), n.max_items); });
    if ((n.has & kMinItems) && items.size() < n.min_items)
      return fail(report, [&] { return fmt::format("{} has fewer than {} items", describe(inst), n.min_items); });
    if ((n.has & kUniqueItems) && !all_unique(items))
      return fail(report, [&] { return describe(inst) + " has non-unique items"; });
    std::size_t prefix = 0;
    if (n.has & kPrefixItems) {
      prefix = std::min(items.size(), n.prefix_items.size());
      for (std::size_t i = 0; i < prefix; ++i)
        if (!eval_child(n.prefix_items[i], items[i], scope, report, depth)) return fail_at(report, i);
      if (a) a->mark_prefix(prefix);
    }
    if (n.has & kItems) {
      if (prefix < items.size() && is_false(s_.nodes[static_cast<std::size_t>(n.items)]))
        return fail(report, [&] { return describe(inst) + " has additional items"; });
      for (std::size_t i = prefix; i < items.size(); ++i)
        if (!eval_child(n.items, items[i], scope, report, depth)) return fail_at(report, i);
      if (a) a->mark_all();
    }
    if (n.has & kContains) {
      std::uint64_t matches = 0;
      bool open_ended = n.max_contains == UINT64_MAX;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (!eval(n.contains, items[i], scope, nullptr, false, depth)) continue;
        ++matches;
        if (a)
          a->mark(i);
        else if (open_ended && matches >= n.min_contains)
          break;
        if (matches > n.max_contains) break;
      }
      if (aborted_) return false;
      if (matches < n.min_contains) {
        return fail(report, [&] {
          return n.min_contains == 1
                     ? describe(inst) + " contains no matching item"
                     : fmt::format("{} contains fewer than {} matching items", describe(inst), n.min_contains);
        });
      }
      if (matches > n.max_contains)
        return fail(report, [&] {
          return fmt::format("{} contains more than {} matching items", describe(inst), n.max_contains);
        });
    }
    return true;
  }

  // Object keywords report in this order: the size bounds, `required`,
  // `dependentRequired`, `propertyNames`, then the members in order
  // (`properties`, `patternProperties`, `additionalProperties`), then
  // `dependentSchemas`. Values that pass take one pass over the members, in
  // which the table lookup also settles `required`; the order is restored
  // only when a member fails and the error is wanted.
  bool check_object(const Node& n, const Value& inst, const Scope* scope, Annotations* a, bool report, int depth) {
    const json::Object& obj = inst.as_object();
    const json::Object& members = obj;
    if ((n.has & kMaxProperties) && obj.size() > n.max_properties)
      return fail(report,
                  [&] { return fmt::format("{} has more than {} properties", describe(inst), n.max_properties); });
    if ((n.has & kMinProperties) && obj.size() < n.min_properties)
      return fail(report,
                  [&] { return fmt::format("{} has fewer than {} properties", describe(inst), n.min_properties); });
    std::uint64_t seen = 0;
    bool use_table = !n.properties.empty();
    if (use_table || (n.has & (kPatternProperties | kAdditionalProperties))) {
      for (std::size_t i = 0; i < members.size(); ++i) {
        const json::Member& m = members[i];
        bool covered = false;
        if (use_table) {
          std::int32_t found = n.properties.find(m.key);
          if (found >= 0) {
            const PropertyTable::Entry& entry = n.properties[static_cast<std::size_t>(found)];
            seen |= entry.required_bit;
            if (entry.node != kNoNode) {
              covered = true;
              if (!eval_child(entry.node, m.value, scope, report, depth))
                return member_failed(n, inst, scope, report, depth, &m.key);
            }
          }
        }
        if (n.has & kPatternProperties) {
          for (const auto& p : n.pattern_properties) {
            const Regex& regex = s_.regexes[p.regex];
            Regex::Result r = regex.search(m.key);
            if (r == Regex::Result::TooComplex) return abort(inst, too_complex(Value(m.key), regex));
            if (r == Regex::Result::NoMatch) continue;
            covered = true;
            if (!eval_child(p.node, m.value, scope, report, depth))
              return member_failed(n, inst, scope, report, depth, &m.key);
          }
        }
        if (!covered && (n.has & kAdditionalProperties)) {
          covered = true;
          if (is_false(s_.nodes[static_cast<std::size_t>(n.additional_properties)])) {
            if (report) fail(report, [&] { return describe(inst) + " has additional properties"; });
            return member_failed(n, inst, scope, report, depth, nullptr);
          }
          if (!eval_child(n.additional_properties, m.value, scope, report, depth))
            return member_failed(n, inst, scope, report, depth, &m.key);
        }
        if (covered && a) a->mark(i);
      }
    }
    // Every required name seen through the table: nothing more to look up.
    bool all_seen = use_table && (seen & n.required_mask) == n.required_mask && n.required_unindexed.empty();
    std::uint64_t presence = n.has & (kRequired | kDependentRequired | kPropertyNames);
    if (all_seen) presence &= ~kRequired;
    if (presence && !check_presence(n, inst, scope, report, depth, use_table ? &seen : nullptr)) return false;
    if (n.has & kDependentSchemas) {
      for (const auto& dep : n.dependent_schemas)
        if (obj.contains(dep.name) && !eval(dep.node, inst, scope, a, report, depth)) return false;
    }
    return true;
  }

  // `required`, `dependentRequired` and `propertyNames`. `seen` holds the
  // required bits of the members when the caller collected them.
  bool check_presence(const Node& n, const Value& inst, const Scope* scope, bool report, int depth,
                      const std::uint64_t* seen) {
    const json::Object& obj = inst.as_object();
    if (n.has & kRequired) {
      if (!seen || (*seen & n.required_mask) != n.required_mask) {
        for (const auto& name : n.required)
          if (!obj.contains(name)) return fail(report, [&] { return json::quote(name) + " is a required property"; });
      }
      for (const auto& name : n.required_unindexed)
        if (!obj.contains(name)) return fail(report, [&] { return json::quote(name) + " is a required property"; });
    }
    if (n.has & kDependentRequired) {
      for (const auto& dep : n.dependent_required) {
        if (!obj.contains(dep.name)) continue;
        for (const auto& name : dep.required)
          if (!obj.contains(name))
            return fail(report, [&] { return json::quote(name) + " is a dependency of " + json::quote(dep.name); });
      }
    }
    if (n.has & kPropertyNames) {
      // Each name is a value of its own at one address: nothing evaluated
      // at that address may be remembered, and a stop is located at the object.
      const Value* owner = transient_owner_;
      if (transient_++ == 0) transient_owner_ = &inst;
      for (const auto& m : obj) {
        Value name(m.key);
        if (!eval(n.property_names, name, scope, nullptr, report, depth)) {
          --transient_;
          transient_owner_ = owner;
          return false;
        }
      }
      --transient_;
      transient_owner_ = owner;
    }
    return true;
  }

  // A member failed (`key`), or the object has an additional property (no
  // key). The presence keywords come first in the reporting order, so when
  // one of them fails too, its error is the one reported.
  [[gnu::noinline, gnu::cold]] bool member_failed(const Node& n, const Value& inst, const Scope* scope, bool report,
                                                  int depth, const json::String* key) {
    if (!report || aborted_) return false;
    if (key) report_->steps.push_back({key, 0});
    if (!(n.has & (kRequired | kDependentRequired | kPropertyNames))) return false;
    Report member_error = std::move(*report_);
    *report_ = Report{};
    if (!check_presence(n, inst, scope, true, depth, nullptr)) return false;
    *report_ = std::move(member_error);
    return false;
  }

  NodeId dynamic_target(const Node& n, const Scope* scope) const {
    NodeId target = n.dynamic_ref;
    if (n.dynamic_anchor < 0) return target;
    // The outermost resource in scope that declares the anchor wins.
    for (const Scope* s = scope; s; s = s->outer) {
      NodeId found = s_.resources[s->resource].dynamic_anchor(n.dynamic_anchor);
      if (found != kNoNode) target = found;
    }
    return target;
  }

  bool check_in_place(const Node& n, const Value& inst, const Scope* scope, Annotations* a, bool report, int depth) {
    if ((n.has & kRef) && !eval(n.ref, inst, scope, a, report, depth)) return false;
    if ((n.has & kDynamicRef) && !eval(dynamic_target(n, scope), inst, scope, a, report, depth)) return false;
    if (n.has & kAllOf) {
      for (NodeId child : n.all_of)
        if (!eval(child, inst, scope, a, report, depth)) return false;
    }
    if (n.has & kAnyOf) {
      bool any = false;
      for (NodeId child : n.any_of) {
        if (!a) {
          if (eval(child, inst, scope, nullptr, false, depth)) {
            any = true;
            break;
          }
          continue;
        }
        Annotations branch;  // every passing branch annotates
        if (eval(child, inst, scope, &branch, false, depth)) {
          any = true;
          a->merge(branch);
        }
      }
      if (aborted_) return false;
      if (!any) return fail_no_branch(n.any_of, inst, scope, report, depth);
    }
    if (n.has & kOneOf) {
      std::size_t passed = 0;
      Annotations kept;
      for (NodeId child : n.one_of) {
        Annotations branch;
        if (!eval(child, inst, scope, a ? &branch : nullptr, false, depth)) continue;
        if (++passed == 1 && a) kept = std::move(branch);
        if (passed > 1) break;
      }
      if (aborted_) return false;
      if (passed == 0) return fail_no_branch(n.one_of, inst, scope, report, depth);
      if (passed > 1)
        return fail(report, [&] { return describe(inst) + " is valid under more than one of the given schemas"; });
      if (a) a->merge(kept);
    }
    if (n.has & kNot) {
      bool holds = eval(n.not_, inst, scope, nullptr, false, depth);
      if (aborted_) return false;
      if (holds) return fail(report, [&] { return describe(inst) + " must not be valid under the \"not\" schema"; });
    }
    if (n.has & kIf) {
      bool holds;
      if (a) {
        Annotations branch;
        holds = eval(n.if_, inst, scope, &branch, false, depth);
        if (holds) a->merge(branch);
      } else {
        holds = eval(n.if_, inst, scope, nullptr, false, depth);
      }
      if (aborted_) return false;
      NodeId next = holds ? n.then_ : n.else_;
      if (next != kNoNode && !eval(next, inst, scope, a, report, depth)) return false;
    }
    return true;
  }

  // No branch of an `anyOf` or `oneOf` holds. When some branch fails deeper
  // inside the instance than the others (the branch the instance was meant
  // for, typically), its error says more than the summary does.
  bool fail_no_branch(const std::vector<NodeId>& branches, const Value& inst, const Scope* scope, bool report,
                      int depth) {
    if (!report) return false;
    Report best;
    for (NodeId child : branches) {
      Report attempt;
      Evaluator inner(s_, &attempt, memory_);
      inner.transient_ = transient_;
      inner.transient_owner_ = transient_owner_;
      inner.eval(child, inst, scope, nullptr, true, depth);
      if (inner.aborted_) continue;
      if (attempt.steps.size() > best.steps.size()) best = std::move(attempt);
    }
    if (!best.steps.empty()) {
      *report_ = std::move(best);
      return false;
    }
    return fail(report, [&] { return describe(inst) + " is not valid under any of the given schemas"; });
  }

  bool check_unevaluated(const Node& n, const Value& inst, const Scope* scope, Annotations& own, bool report,
                         int depth) {
    if ((n.has & kUnevaluatedItems) && inst.is_array()) {
      const json::Array& items = inst.as_array();
      bool refuse = is_false(s_.nodes[static_cast<std::size_t>(n.unevaluated_items)]);
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (own.marked(i)) continue;
        if (refuse) return fail(report, [&] { return describe(inst) + " has unevaluated items"; });
        if (!eval_child(n.unevaluated_items, items[i], scope, report, depth)) return fail_at(report, i);
      }
      own.mark_all();
    }
    if ((n.has & kUnevaluatedProperties) && inst.is_object()) {
      const json::Object& members = inst.as_object();
      bool refuse = is_false(s_.nodes[static_cast<std::size_t>(n.unevaluated_properties)]);
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (own.marked(i)) continue;
        if (refuse) return fail(report, [&] { return describe(inst) + " has unevaluated properties"; });
        if (!eval_child(n.unevaluated_properties, members[i].value, scope, report, depth))
          return fail_at(report, members[i].key);
      }
      own.mark_all();
    }
    return true;
  }

  const CompiledSchema& s_;
  Report* report_;
  Memory* memory_;
  int transient_ = 0;  // inside values made for the moment (property names)
  const Value* transient_owner_ = nullptr;  // the object whose names they are
  bool aborted_ = false;
  const Value* aborted_at_ = nullptr;
  std::string abort_message_;
};

// Appends the JSON Pointer of `target` inside `v` to `out`; false when it
// is not there.
bool locate(const Value& v, const Value* target, std::string& out) {
  if (&v == target) return true;
  const std::size_t length = out.size();
  if (const json::Array* items = v.if_array()) {
    for (std::size_t i = 0; i < items->size(); ++i) {
      out.append("/" + std::to_string(i));
      if (locate((*items)[i], target, out)) return true;
      out.resize(length);
    }
  } else if (const json::Object* object = v.if_object()) {
    for (const json::Member& m : *object) {
      json::append_pointer_token(out, m.key);
      if (locate(m.value, target, out)) return true;
      out.resize(length);
    }
  }
  return false;
}

}  // namespace

bool evaluate(const CompiledSchema& schema, const json::Value& instance, FirstError* error) {
  Report report;
  Memory memory;
  Evaluator evaluator(schema, error ? &report : nullptr, &memory);
  if (evaluator.run(instance)) return true;
  if (!error) return false;
  if (evaluator.aborted()) {
    // Where a stop happened is not tracked on the way (most of the walk is
    // silent): the value it stopped on is looked up in the instance.
    error->message = evaluator.abort_message();
    error->instance_location.clear();
    error->undecided = true;
    if (const Value* at = evaluator.aborted_at()) locate(instance, at, error->instance_location);
    return false;
  }
  error->message = std::move(report.message);
  error->instance_location.clear();
  for (auto it = report.steps.rbegin(); it != report.steps.rend(); ++it) {
    if (it->key)
      json::append_pointer_token(error->instance_location, *it->key);
    else
      error->instance_location.append("/" + std::to_string(it->index));
  }
  return false;
}

}  // namespace qm::jsonschema
