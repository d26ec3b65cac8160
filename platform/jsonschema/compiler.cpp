/*
 * Turns a JSON schema document into a flat table of nodes that refer to each other by index. A
 * first walk records the base URI, resource number and location of the subschemas it reaches; a
 * work list then compiles one schema at a time, keyword by keyword through lookup tables. Schemas
 * are known by their address, so repeated and cyclic references end at one node. References
 * resolve through the maps the walk fills, so indexing has to come before compiling. The first
 * error is kept and refuses the document. Once the table is complete, late passes shorten
 * reference chains and mark referenced nodes.
 */
#include "platform/jsonschema/compiler.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "platform/json/pointer.h"
#include "platform/json/writer.h"
#include "platform/jsonschema/meta_schemas.h"
#include "platform/jsonschema/uri.h"

namespace qm::jsonschema {

namespace {

// The base of a document without `$id`. Relative references resolve against
// it to addresses no resource has, so they are refused as leaving the document.
constexpr std::string_view kDefaultBase = "urn:quillmere:schema";

using Value = json::Value;

// These three lists tell the indexing walk where subschemas sit, by the shape of the keyword's
// value. A keyword that is compiled into nodes must be listed here too, since compile_into looks
// up the Info of each schema and throws if the walk never recorded it. `$defs` is only walked: it
// has no compiler of its own.
constexpr std::string_view kSchemaMapKeywords[] = {"$defs", "properties", "patternProperties", "dependentSchemas"};
constexpr std::string_view kSchemaListKeywords[] = {"prefixItems", "allOf", "anyOf", "oneOf"};
// `contentSchema` is walked, so what stands under it is compiled and checked, but no node field
// points at it.
constexpr std::string_view kSchemaKeywords[] = {
    "items", "contains", "additionalProperties", "propertyNames",         "if",           "then",
    "else",  "not",      "unevaluatedItems",     "unevaluatedProperties", "contentSchema"};

// Extends a JSON pointer by one step: "/allOf" and "0" give "/allOf/0".
std::string child_location(const std::string& location, std::string_view key) {
  std::string out = location;
  json::append_pointer_token(out, key);
  return out;
}

// The root's pointer is the empty string, which would leave a gap in a message.
std::string where(const std::string& location) { return location.empty() ? std::string("the root") : location; }

void skip_plain_references(CompiledSchema& schema);
void mark_shared(CompiledSchema& schema);

// Keywords that differ only in the field they fill and the bit they set.
template <class Field>
struct FieldKeyword {
  std::string_view name;
  // The member of Node that receives the compiled value.
  Field Node::*field;
  // Ored into Node::has when the keyword is present; 0 leaves no trace there.
  std::uint64_t has;
};
using SubschemaKeyword = FieldKeyword<NodeId>;
using ListKeyword = FieldKeyword<std::vector<NodeId>>;
using CountKeyword = FieldKeyword<std::uint64_t>;
// A numeric limit is stored twice: as a Number to compare with, and as the JSON value the schema
// wrote, which goes to NodeText.
struct BoundKeyword {
  std::string_view name;
  Number Node::*field;
  json::Value NodeText::*written;
  std::uint64_t has;
};

// `then` and `else` set no bit because they mean nothing without `if`, whose bit stands for the
// three of them.
constexpr SubschemaKeyword kSubschemaKeywords[] = {
    {"items", &Node::items, kItems},
    {"contains", &Node::contains, kContains},
    {"additionalProperties", &Node::additional_properties, kAdditionalProperties},
    {"propertyNames", &Node::property_names, kPropertyNames},
    {"not", &Node::not_, kNot},
    {"if", &Node::if_, kIf},
    {"then", &Node::then_, 0},
    {"else", &Node::else_, 0},
    {"unevaluatedItems", &Node::unevaluated_items, kUnevaluatedItems},
    {"unevaluatedProperties", &Node::unevaluated_properties, kUnevaluatedProperties},
};
constexpr ListKeyword kListKeywords[] = {
    {"prefixItems", &Node::prefix_items, kPrefixItems},
    {"allOf", &Node::all_of, kAllOf},
    {"anyOf", &Node::any_of, kAnyOf},
    {"oneOf", &Node::one_of, kOneOf},
};
// `minContains` and `maxContains` set no bit: they only qualify `contains`, and finish() resets
// them when that keyword is absent.
constexpr CountKeyword kCountKeywords[] = {
    {"maxLength", &Node::max_length, kMaxLength},
    {"minLength", &Node::min_length, kMinLength},
    {"maxItems", &Node::max_items, kMaxItems},
    {"minItems", &Node::min_items, kMinItems},
    {"minContains", &Node::min_contains, 0},
    {"maxContains", &Node::max_contains, 0},
    {"maxProperties", &Node::max_properties, kMaxProperties},
    {"minProperties", &Node::min_properties, kMinProperties},
};
constexpr BoundKeyword kBoundKeywords[] = {
    {"multipleOf", &Node::multiple_of, &NodeText::multiple_of, kMultipleOf},
    {"maximum", &Node::maximum, &NodeText::maximum, kMaximum},
    {"exclusiveMaximum", &Node::exclusive_maximum, &NodeText::exclusive_maximum, kExclusiveMaximum},
    {"minimum", &Node::minimum, &NodeText::minimum, kMinimum},
    {"exclusiveMinimum", &Node::exclusive_minimum, &NodeText::exclusive_minimum, kExclusiveMinimum},
};

// Compares names exactly, one by one; null tells compile_keyword to try the next table.
template <class Keyword, std::size_t N>
const Keyword* find_keyword(const Keyword (&table)[N], std::string_view name) {
  for (const Keyword& k : table)
    if (k.name == name) return &k;
  return nullptr;
}

// Holds the state of a single compilation. run() moves the result out at the end, so an instance
// serves one call.
class Compiler {
 public:
  std::expected<CompiledSchema, std::string> run(const Value& document) {
    document_ = &document;
    // The resource number passed here is a placeholder: an object at the root takes number 0 from
    // the counter during the walk.
    if (!index(document, std::string(kDefaultBase), std::numeric_limits<std::uint32_t>::max(), "", true)) return fail();
    // The document is the first to ask for a node, so it gets id 0; skip_plain_references may move
    // the root later.
    out_.root = node_for(document, "");
    // Every subschema of the document is compiled, referenced or not, so
    // that a bad one (a broken pattern, say) refuses the whole document.
    for (const Value* schema : document_schemas_) node_for(*schema, info_.at(schema).location);
    // node_for reports a value that is no schema through error_ and goes on, so the error has to
    // be looked for after the loop.
    if (!error_.empty()) return fail();
    // Drain the work list; then compile the targets a `$dynamicRef` may pick
    // up at run time, which may in turn reach further schemas.
    for (;;) {
      while (!pending_.empty()) {
        // The entry is copied and popped first, because compile_into appends to the same vector
        // and would invalidate a reference into it.
        auto [value, id] = pending_.back();
        pending_.pop_back();
        if (!compile_into(*value, id)) return fail();
      }
      // Newly added targets go onto the work list and may use further anchor names, so both steps
      // repeat until a pass adds nothing.
      if (!add_dynamic_anchor_targets()) break;
    }
    if (!error_.empty()) return fail();
    // Sized only now, as a reference to a meta-schema can add resources while compiling. The
    // resource numbers in dynamic_targets_ index this vector.
    out_.resources.resize(resource_count_);
    for (const auto& [resource, name, node] : dynamic_targets_)
      out_.resources[resource].dynamic_anchors.emplace_back(name, node);
    if (anchor_names_.empty()) skip_plain_references(out_);
    // Has to follow skip_plain_references, which changes the targets that are marked here.
    mark_shared(out_);
    return std::move(out_);
  }

 private:
  // What the indexing walk knows about a schema. Compiling reads it to resolve references and to
  // word messages.
  struct Info {
    // The URI that relative references resolve against: the nearest enclosing `$id`, or the base
    // inherited from the document.
    std::string base;
    std::uint32_t resource = 0;
    std::string location;  // JSON pointer in its document, for messages
  };
  // A `$dynamicAnchor` declaration found by the walk, compiled for dynamic use only if a
  // `$dynamicRef` turns out to use its name.
  struct DynamicAnchor {
    std::uint32_t resource;
    std::string name;
    const Value* schema;
  };
  struct DynamicTarget {
    std::uint32_t resource;
    // The number intern_anchor gave the name, not an offset into a string.
    std::int32_t name;
    NodeId node;
  };

  std::unexpected<std::string> fail() { return std::unexpected(error_); }

  // Keeps the first message, so a later failure that follows from it cannot hide the cause.
  // Returns false so that callers can return the call itself.
  bool set_error(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  // Records the resources, anchors and bases of `root` and every subschema
  // under it (walked without recursion, so depth cannot exhaust the stack).
  bool index(const Value& root, const std::string& base, std::uint32_t resource, std::string location,
             bool is_document) {
    struct Item {
      const Value* value;
      std::string base;
      std::uint32_t resource;
      std::string location;
      bool is_document;
    };
    // Children wait here with the base and resource they inherit; an `$id` in a child replaces
    // both for that child and what lies below it.
    std::vector<Item> stack;
    stack.push_back({&root, base, resource, std::move(location), is_document});
    while (!stack.empty()) {
      Item item = std::move(stack.back());
      stack.pop_back();
      const Value& v = *item.value;
      // A schema already recorded keeps its first entry. This happens when a reference target
      // outside the known keywords is indexed after something inside it was.
      if (info_.contains(&v)) continue;
      // Booleans have nothing below them. A reference can also lead here to a value that is no
      // schema; it is recorded all the same so that node_for can refuse it by its location.
      if (!v.is_object()) {
        info_.emplace(&v, Info{item.base, item.resource, item.location});
        if (&root == document_) document_schemas_.push_back(&v);
        continue;
      }
      // Runs for each object walked, so a nested `$schema` with another dialect refuses the
      // document as well.
      if (auto refusal = dialect_refusal(v, item.location)) return set_error(std::move(*refusal));
      const Value* id = v.find("$id");
      if (id && id->is_string()) {
        // The new base is resolved against the enclosing one and loses its fragment, because
        // resources_ is keyed by URIs without one.
        item.base = std::string(split_fragment(resolve_uri(item.base, id->as_string())).resource);
        item.resource = resource_count_++;
        // try_emplace keeps the first schema when two claim the same URI.
        resources_.try_emplace(item.base, &v);
      } else if (item.is_document) {
        // A document root opens a resource even without `$id`, under the base it was given, so
        // that "#" and "#/..." have something to resolve to.
        item.resource = resource_count_++;
        resources_.try_emplace(item.base, &v);
      }
      // The key joins base and name: under base "urn:x", the anchor "node" is stored as
      // "urn:x#node", the form resolve() looks up.
      if (const Value* anchor = v.find("$anchor"); anchor && anchor->is_string())
        anchors_.try_emplace(item.base + "#" + anchor->as_string().str(), &v);
      // A dynamic anchor can also be reached as a plain one, so it goes into both collections.
      if (const Value* anchor = v.find("$dynamicAnchor"); anchor && anchor->is_string()) {
        anchors_.try_emplace(item.base + "#" + anchor->as_string().str(), &v);
        dynamic_anchors_.push_back({item.resource, anchor->as_string(), &v});
      }
      info_.emplace(&v, Info{item.base, item.resource, item.location});
      // Only schemas found from the document itself are listed. Meta-schemas and late reference
      // targets are compiled when something refers to them.
      if (&root == document_) document_schemas_.push_back(&v);
      // Other kinds of value are passed over here. If a keyword compiles one, node_for refuses it
      // with its location.
      auto push = [&](const Value& child, std::string child_loc) {
        if (child.is_object() || child.is_bool())
          stack.push_back({&child, item.base, item.resource, std::move(child_loc), false});
      };
      for (std::string_view key : kSchemaKeywords)
        if (const Value* child = v.find(key)) push(*child, child_location(item.location, key));
      for (std::string_view key : kSchemaListKeywords)
        if (const Value* list = v.find(key); list && list->is_array()) {
          std::string loc = child_location(item.location, key);
          for (std::size_t i = 0; i < list->as_array().size(); ++i)
            push(list->as_array()[i], child_location(loc, std::to_string(i)));
        }
      for (std::string_view key : kSchemaMapKeywords)
        if (const Value* map = v.find(key); map && map->is_object()) {
          std::string loc = child_location(item.location, key);
          for (const auto& m : map->as_object()) push(m.value, child_location(loc, m.key));
        }
    }
    return true;
  }

  // Indexed at most once, and only when a reference needs it. The walk gives these documents
  // resource numbers after those already taken, and a URI already in resources_ keeps its schema.
  void load_meta_schemas() {
    if (meta_loaded_) return;
    meta_loaded_ = true;
    for (const auto& meta : meta_schemas()) index(meta.document, std::string(meta.uri), 0, "", true);
  }

  // The schema a reference written at `from` names.
  const Value* resolve(const Info& from, std::string_view keyword, const std::string& reference) {
    std::string uri = resolve_uri(from.base, reference);
    SplitUri split = split_fragment(uri);
    std::string resource(split.resource);
    auto found = resources_.find(resource);
    // The lookup is repeated because loading the meta-schemas fills resources_.
    if (found == resources_.end() && is_meta_schema_uri(resource)) {
      load_meta_schemas();
      found = resources_.find(resource);
    }
    std::string at = where(child_location(from.location, keyword));
    if (found == resources_.end()) {
      set_error(fmt::format("the reference {} at {} leaves the document; nothing outside it is fetched",
                            json::quote(reference), at));
      return nullptr;
    }
    const Value* root = found->second;
    // No fragment, or a bare "#", names the whole resource.
    if (split.fragment.empty()) return root;
    std::string fragment;
    // Decoding comes before the pointer is followed: "/$defs/a%20b" has to find the key "a b".
    if (!percent_decode(split.fragment, fragment)) {
      set_error(fmt::format("the reference {} at {} has a malformed fragment", json::quote(reference), at));
      return nullptr;
    }
    // A leading slash makes the fragment a JSON pointer, read from the root of the resource rather
    // than of the document; anything else is an anchor name.
    if (fragment.front() == '/') {
      const Value* target = json::resolve_pointer(*root, fragment);
      if (!target) {
        set_error(fmt::format("the reference {} at {} points at nothing in the document", json::quote(reference), at));
        return nullptr;
      }
      if (!info_.contains(target)) {
        // A schema under a keyword that is not a schema keyword: it belongs
        // to the resource of the document it sits in.
        const Info& owner = info_.at(root);
        // The pointer counts from the resource root, so the location joins both: a resource at
        // "/$defs/a" and the fragment "/x" give "/$defs/a/x".
        if (!index(*target, owner.base, owner.resource, owner.location + fragment, false)) return nullptr;
      }
      return target;
    }
    auto anchor = anchors_.find(resource + "#" + fragment);
    if (anchor == anchors_.end()) {
      set_error(fmt::format("the reference {} at {} names an anchor the document does not declare",
                            json::quote(reference), at));
      return nullptr;
    }
    return anchor->second;
  }

  // Hands out a node id and queues the schema for compiling, without compiling it. Because the id
  // exists first, a schema may refer to itself: in {"items": {"$ref": "#"}} the reference finds
  // the root's id in node_of_ and stops there. On kNoNode error_ is set, and compile_into checks
  // it after each keyword.
  NodeId node_for(const Value& schema, const std::string& location) {
    if (auto it = node_of_.find(&schema); it != node_of_.end()) return it->second;
    if (!schema.is_object() && !schema.is_bool()) {
      set_error(fmt::format("the value at {} is not a schema (an object or a boolean)", where(location)));
      return kNoNode;
    }
    // The id is the index the blank node is about to take; compile_into fills that slot later.
    auto id = static_cast<NodeId>(out_.nodes.size());
    out_.nodes.emplace_back();
    node_of_.emplace(&schema, id);
    pending_.emplace_back(&schema, id);
    return id;
  }

  // Numbers names from 0 in order of first use; a name seen before keeps its number. An entry here
  // also tells add_dynamic_anchor_targets that the name is in use.
  std::int32_t intern_anchor(const std::string& name) {
    auto [it, added] = anchor_names_.try_emplace(name, static_cast<std::int32_t>(anchor_names_.size()));
    return it->second;
  }

  // Compiles the `$dynamicAnchor` schemas whose names some `$dynamicRef`
  // uses and that are not compiled yet; false when there were none.
  bool add_dynamic_anchor_targets() {
    bool added = false;
    // Indexing a reference target can append anchors between passes; resizing adds unset flags for
    // them and keeps the earlier ones.
    compiled_dynamic_.resize(dynamic_anchors_.size(), false);
    for (std::size_t i = 0; i < dynamic_anchors_.size(); ++i) {
      const auto& a = dynamic_anchors_[i];
      auto name = anchor_names_.find(a.name);
      if (compiled_dynamic_[i] || name == anchor_names_.end()) continue;
      compiled_dynamic_[i] = true;
      NodeId node = node_for(*a.schema, info_.at(a.schema).location);
      // Kept aside until the end of run(), when the number of resources is final.
      dynamic_targets_.push_back({a.resource, name->second, node});
      added = true;
    }
    return added;
  }

  // Takes integers written as floats too: 3.0 gives 3, while 2.5 and -1 are refused.
  bool non_negative_integer(const Value& v, std::uint64_t& out) {
    if (v.is_unsigned()) {
      out = v.as_unsigned();
      return true;
    }
    if (v.is_float() && is_integral(v) && v.as_float() >= 0) {
      double d = v.as_float();
      // A double from 2^64 up does not fit the cast, so it becomes the largest count: 1e30 gives
      // UINT64_MAX.
      out = d >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(d);
      return true;
    }
    return false;
  }

  // The node a schema object is compiled into, and where the object stands.
  struct Building {
    Node& node;
    const Info& info;

    const std::string& location() const { return info.location; }
    // Created on first use, so a node without keywords that keep their written form carries no
    // NodeText.
    NodeText& text() {
      if (!node.text) node.text = std::make_unique<NodeText>();
      return *node.text;
    }
  };
  using KeywordCompiler = bool (Compiler::*)(Building&, std::string_view, const Value&);
  struct NamedCompiler {
    std::string_view name;
    KeywordCompiler compile;
  };
  // Builds the node in a local and moves it into its slot at the end. Compiling keywords calls
  // node_for, which grows out_.nodes, so a reference into that vector would not survive.
  bool compile_into(const Value& schema, NodeId id) {
    // This reference does survive: an unordered_map keeps its elements in place when resolve()
    // indexes more schemas.
    const Info& info = info_.at(&schema);
    Node n;
    n.resource = info.resource;
    if (schema.is_bool()) {
      n.is_boolean = true;
      n.boolean_value = schema.as_bool();
      out_.nodes[id] = std::move(n);
      return true;
    }
    Building b{n, info};
    for (const auto& [key, v] : schema.as_object())
      if (!compile_keyword(b, key, v) || !error_.empty()) return false;
    // Members come in any order, so conclusions that need several keywords wait until the loop is
    // done.
    finish(n);
    out_.nodes[id] = std::move(n);
    return true;
  }

  // One keyword into the node. Every keyword without a compiler (meta-data,
  // format, content, `$comment`, unknown ones) is an annotation only.
  bool compile_keyword(Building& b, std::string_view key, const Value& v) {
    if (const SubschemaKeyword* k = find_keyword(kSubschemaKeywords, key)) {
      b.node.*(k->field) = subschema(b, key, v);
      b.node.has |= k->has;
      return true;
    }
    if (const ListKeyword* k = find_keyword(kListKeywords, key)) {
      b.node.has |= k->has;
      return subschema_list(b, key, v, b.node.*(k->field));
    }
    if (const CountKeyword* k = find_keyword(kCountKeywords, key)) {
      b.node.has |= k->has;
      return non_negative_integer(v, b.node.*(k->field)) || bad(b, key, "a non-negative integer");
    }
    if (const BoundKeyword* k = find_keyword(kBoundKeywords, key)) return compile_bound(b, *k, v);
    // The keywords with a compiler of their own.
    static constexpr NamedCompiler kKeywordCompilers[] = {
        {"type", &Compiler::compile_type_keyword},
        {"const", &Compiler::compile_const},
        {"enum", &Compiler::compile_enum},
        {"pattern", &Compiler::compile_pattern},
        {"uniqueItems", &Compiler::compile_unique_items},
        {"required", &Compiler::compile_required},
        {"dependentRequired", &Compiler::compile_dependent_required},
        {"properties", &Compiler::compile_properties},
        {"patternProperties", &Compiler::compile_pattern_properties},
        {"dependentSchemas", &Compiler::compile_dependent_schemas},
        {"$ref", &Compiler::compile_ref},
        {"$dynamicRef", &Compiler::compile_dynamic_ref},
    };
    for (const NamedCompiler& c : kKeywordCompilers)
      if (c.name == key) return (this->*c.compile)(b, key, v);
    return true;
  }

  // Words a refusal such as "`maxLength` at /items must be a non-negative integer".
  bool bad(const Building& b, std::string_view keyword, std::string_view what) {
    return set_error(fmt::format("`{}` at {} must be {}", keyword, where(b.location()), what));
  }

  NodeId subschema(const Building& b, std::string_view keyword, const Value& v) {
    return node_for(v, child_location(b.location(), keyword));
  }

  // Refuses an empty list, and keeps the order of the schemas. Entries that are no schema are
  // reported by node_for.
  bool subschema_list(const Building& b, std::string_view keyword, const Value& v, std::vector<NodeId>& out) {
    if (!v.is_array() || v.as_array().empty()) return bad(b, keyword, "a non-empty list of schemas");
    std::string base = child_location(b.location(), keyword);
    for (std::size_t i = 0; i < v.as_array().size(); ++i)
      out.push_back(node_for(v.as_array()[i], child_location(base, std::to_string(i))));
    return true;
  }

  // Strings before a bad entry are already in `out` when this fails; the node they belong to is
  // then dropped by compile_into.
  bool string_list(const Building& b, std::string_view keyword, const Value& v, std::vector<std::string>& out) {
    if (!v.is_array()) return bad(b, keyword, "a list of strings");
    for (const auto& item : v.as_array()) {
      if (!item.is_string()) return bad(b, keyword, "a list of strings");
      out.push_back(item.as_string());
    }
    return true;
  }

  bool compile_bound(Building& b, const BoundKeyword& k, const Value& v) {
    b.node.has |= k.has;
    if (!v.is_number()) return bad(b, k.name, "a number");
    b.node.*(k.field) = Number::of(v);
    b.text().*(k.written) = v;
    // Of the bounds only `multipleOf` has a limit on its own value; the others take any number,
    // negative ones included.
    if (k.has == kMultipleOf && !(compare(b.node.multiple_of, Number{}) > 0))
      return bad(b, k.name, "a number greater than 0");
    return true;
  }

  bool compile_type_keyword(Building& b, std::string_view key, const Value& v) {
    // Stored before the check, since the bits in `types` do not keep how the type was written.
    b.text().type = v;
    return compile_type(v, b.node.types) || bad(b, key, "a type name or a list of them");
  }

  bool compile_const(Building& b, std::string_view, const Value& v) {
    // The bit tells that the keyword is present, as null is a valid constant too.
    b.node.has |= kConst;
    b.node.const_value = v;
    return true;
  }

  // An empty list is accepted; the kEnum bit then still records the keyword although there are no
  // values.
  bool compile_enum(Building& b, std::string_view key, const Value& v) {
    if (!v.is_array()) return bad(b, key, "a list");
    b.node.has |= kEnum;
    b.node.enum_values.assign(v.as_array().begin(), v.as_array().end());
    b.text().enum_values = v;
    return true;
  }

  bool compile_pattern(Building& b, std::string_view key, const Value& v) {
    if (!v.is_string()) return bad(b, key, "a string");
    b.node.has |= kPattern;
    // The node holds an index into the shared regex table, not the expression itself.
    return regex_for(v.as_string(), child_location(b.location(), key), b.node.pattern);
  }

  bool compile_unique_items(Building& b, std::string_view key, const Value& v) {
    if (!v.is_bool()) return bad(b, key, "a boolean");
    // `false` leaves the node as if the keyword were absent.
    if (v.as_bool()) b.node.has |= kUniqueItems;
    return true;
  }

  bool compile_required(Building& b, std::string_view key, const Value& v) {
    b.node.has |= kRequired;
    return string_list(b, key, v, b.node.required);
  }

  bool compile_dependent_required(Building& b, std::string_view key, const Value& v) {
    b.node.has |= kDependentRequired;
    if (!v.is_object()) return bad(b, key, "an object of lists of strings");
    for (const auto& m : v.as_object()) {
      Dependency d{m.key, {}};
      if (!string_list(b, key, m.value, d.required)) return false;
      b.node.dependent_required.push_back(std::move(d));
    }
    return true;
  }

  // add() gives the index of the name's entry in the property table. The same table later takes
  // the required names, so the entry's node and its required bit are filled by separate steps.
  bool compile_properties(Building& b, std::string_view key, const Value& v) {
    if (!v.is_object()) return bad(b, key, "an object of schemas");
    std::string base = child_location(b.location(), key);
    for (const auto& m : v.as_object())
      b.node.properties[b.node.properties.add(m.key)].node = node_for(m.value, child_location(base, m.key));
    b.node.has |= kProperties;
    return true;
  }

  bool compile_pattern_properties(Building& b, std::string_view key, const Value& v) {
    if (!v.is_object()) return bad(b, key, "an object of schemas");
    b.node.has |= kPatternProperties;
    std::string base = child_location(b.location(), key);
    for (const auto& m : v.as_object()) {
      PatternNode p;
      std::string at = child_location(base, m.key);
      // Here the pattern is the member's key, so a bad one is reported at the location of the
      // schema it introduces.
      if (!regex_for(m.key, at, p.regex)) return false;
      p.node = node_for(m.value, at);
      b.node.pattern_properties.push_back(p);
    }
    return true;
  }

  bool compile_dependent_schemas(Building& b, std::string_view key, const Value& v) {
    if (!v.is_object()) return bad(b, key, "an object of schemas");
    std::string base = child_location(b.location(), key);
    for (const auto& m : v.as_object())
      b.node.dependent_schemas.push_back({m.key, node_for(m.value, child_location(base, m.key))});
    b.node.has |= kDependentSchemas;
    return true;
  }

  bool compile_ref(Building& b, std::string_view key, const Value& v) {
    if (!v.is_string()) return bad(b, key, "a string");
    const Value* target = resolve(b.info, key, v.as_string());
    if (!target) return false;
    // The message location is that of the target, not of the reference, because the node belongs
    // to the target.
    b.node.ref = node_for(*target, info_.at(target).location);
    b.node.has |= kRef;
    return true;
  }

  bool compile_dynamic_ref(Building& b, std::string_view key, const Value& v) {
    if (!v.is_string()) return bad(b, key, "a string");
    const Value* target = resolve(b.info, key, v.as_string());
    if (!target) return false;
    // The initially resolved target is compiled in either case. If the reference is dynamic,
    // dynamic_anchor is set beside it.
    b.node.dynamic_ref = node_for(*target, info_.at(target).location);
    b.node.has |= kDynamicRef;
    // Dynamic only when the fragment is an anchor name that the initially
    // resolved schema declares as `$dynamicAnchor`.
    std::string_view fragment = split_fragment(v.as_string()).fragment;
    const Value* declared = target->find("$dynamicAnchor");
    // "#node" passes when the target declares the dynamic anchor "node"; "#" and "#/$defs/a" never
    // do, and such a reference keeps its fixed target.
    if (!fragment.empty() && fragment.front() != '/' && declared && declared->is_string() &&
        declared->as_string() == fragment)
      b.node.dynamic_anchor = intern_anchor(std::string(fragment));
    return true;
  }

  // What follows from the keywords together, once all are read.
  static void finish(Node& n) {
    // Without `contains` any written `minContains` or `maxContains` is overwritten, so the fields
    // hold neutral values.
    if (!(n.has & kContains)) {
      n.min_contains = 1;
      n.max_contains = UINT64_MAX;
    }
    index_required(n);
    // Array and object keywords only act on their own kinds: a schema whose
    // type rules those out is a leaf all the same.
    std::uint64_t acting = n.has;
    // Types of 0 means no `type` restriction, so nothing is ruled out then. Only the copy in
    // `acting` loses bits; `has` stays complete.
    if (n.types && !(n.types & kTypeArray)) acting &= ~kArrayKeywords;
    if (n.types && !(n.types & kTypeObject)) acting &= ~kObjectKeywords;
    n.leaf = (acting & ~kLeafKeywords) == 0;
  }

  // Required names get a bit each in the property table, so that one lookup
  // per member serves `properties` and `required` alike.
  static void index_required(Node& n) {
    int bits = 0;
    for (const auto& name : n.required) {
      // A required name that `properties` does not list gets an entry as well, without a schema
      // set by it.
      PropertyTable::Entry& entry = n.properties[n.properties.add(name)];
      if (entry.required_bit) continue;
      // The mask has 64 bits; names beyond that go to a separate list. The duplicate test stands
      // first so that a name with a bit is not listed again.
      if (bits == 64) {
        n.required_unindexed.push_back(name);
        continue;
      }
      entry.required_bit = std::uint64_t{1} << bits++;
      n.required_mask |= entry.required_bit;
    }
  }

  // Ors one bit per name, so ["string", "null"] sets two. An unknown name or a non-string entry
  // fails the whole keyword.
  static bool compile_type(const Value& v, std::uint8_t& bits) {
    auto one = [&](const Value& name) {
      if (!name.is_string()) return false;
      const std::string& s = name.as_string();
      if (s == "null")
        bits |= kTypeNull;
      else if (s == "boolean")
        bits |= kTypeBoolean;
      else if (s == "object")
        bits |= kTypeObject;
      else if (s == "array")
        bits |= kTypeArray;
      else if (s == "number")
        bits |= kTypeNumber;
      else if (s == "string")
        bits |= kTypeString;
      else if (s == "integer")
        bits |= kTypeInteger;
      else
        return false;
      return true;
    };
    // Bits of 0 would read as no `type` at all in finish(), which is why the empty list needs a
    // nonzero value.
    if (v.is_array()) {
      for (const auto& item : v.as_array())
        if (!one(item)) return false;
      // An empty list allows nothing; keep a bit no value has.
      if (bits == 0) bits = 0x80;
      return true;
    }
    return one(v);
  }

  // Compiles each distinct pattern text once; later uses get the same index. A pattern that fails
  // is not entered in the index.
  bool regex_for(const std::string& pattern, const std::string& at, std::uint32_t& out) {
    if (auto it = regex_index_.find(pattern); it != regex_index_.end()) {
      out = it->second;
      return true;
    }
    auto regex = Regex::compile(pattern);
    if (!regex)
      return set_error(fmt::format("the pattern {} at {} is not a valid regular expression: {}", json::quote(pattern),
                                   where(at), regex.error()));
    out = static_cast<std::uint32_t>(out_.regexes.size());
    out_.regexes.push_back(std::move(*regex));
    regex_index_.emplace(pattern, out);
    return true;
  }

  CompiledSchema out_;
  std::string error_;
  const Value* document_ = nullptr;
  std::vector<const Value*> document_schemas_;  // in the order they were found
  // Keyed by address, as is node_of_, so the indexed documents must stay in place while compiling.
  std::unordered_map<const Value*, Info> info_;
  std::unordered_map<std::string, const Value*> resources_;
  std::unordered_map<std::string, const Value*> anchors_;
  std::vector<DynamicAnchor> dynamic_anchors_;
  std::unordered_map<std::string, std::int32_t> anchor_names_;
  std::unordered_map<const Value*, NodeId> node_of_;
  // Used as a stack: the schema queued last is compiled first. Ids do not depend on that order,
  // having been given on queueing.
  std::vector<std::pair<const Value*, NodeId>> pending_;
  std::unordered_map<std::string, std::uint32_t> regex_index_;
  std::vector<DynamicTarget> dynamic_targets_;
  // Runs parallel to dynamic_anchors_.
  std::vector<bool> compiled_dynamic_;
  // The next free resource number, and in the end the size of out_.resources.
  std::uint32_t resource_count_ = 0;
  bool meta_loaded_ = false;
};

// Points every use of a schema that holds nothing but `$ref` at what it
// refers to, saving validation a step per use. Only valid without dynamic
// references: the skipped schema's resource would be missing from the
// dynamic scope.
void skip_plain_references(CompiledSchema& schema) {
  auto& nodes = schema.nodes;
  // `type` has no part in this test of `has`, so it is checked by itself. Annotations set nothing:
  // a schema with only `$ref` and `title` is still plain.
  auto plain = [&](NodeId id) {
    const Node& n = nodes[static_cast<std::size_t>(id)];
    return !n.is_boolean && n.has == kRef && n.types == 0;
  };
  // Follows plain references to the first node that does more: if 1 refers to 2 and 2 to 3, which
  // has a `type`, a use of 1 becomes 3. The skipped nodes stay in the table, so ids do not shift.
  auto target = [&](NodeId id) {
    if (id == kNoNode) return id;
    NodeId at = id;
    // A chain longer than the table is a cycle: leave it to validation,
    // which stops it with an error.
    for (std::size_t hops = 0; plain(at) && hops <= nodes.size(); ++hops) at = nodes[static_cast<std::size_t>(at)].ref;
    // Still plain after the last hop means a cycle, and the original id is returned.
    return plain(at) ? id : at;
  };
  for (Node& n : nodes) {
    for (NodeId* id : {&n.items, &n.contains, &n.additional_properties, &n.property_names, &n.ref, &n.dynamic_ref,
                       &n.not_, &n.if_, &n.then_, &n.else_, &n.unevaluated_items, &n.unevaluated_properties})
      *id = target(*id);
    for (auto* list : {&n.prefix_items, &n.all_of, &n.any_of, &n.one_of})
      for (NodeId& id : *list) id = target(id);
    for (auto& p : n.pattern_properties) p.node = target(p.node);
    for (auto& d : n.dependent_schemas) d.node = target(d.node);
    for (std::size_t i = 0; i < n.properties.size(); ++i) n.properties[i].node = target(n.properties[i].node);
  }
  // The root can be plain too, for example {"$ref": "#/$defs/a", "$defs": {...}}, since `$defs`
  // sets no bit.
  schema.root = target(schema.root);
}

// Marks the nodes references lead to (see Node::shared), and whether any
// reference depends on the dynamic scope.
void mark_shared(CompiledSchema& schema) {
  auto mark = [&](NodeId id) {
    if (id != kNoNode) schema.nodes[static_cast<std::size_t>(id)].shared = true;
  };
  for (std::size_t i = 0; i < schema.nodes.size(); ++i) {
    const Node& n = schema.nodes[i];
    if (n.has & kRef) mark(n.ref);
    if (n.has & kDynamicRef) mark(n.dynamic_ref);
    // Interned names count from 0, so a value of 0 or more means the reference stayed dynamic.
    if (n.dynamic_anchor >= 0) schema.dynamic_scope = true;
  }
  // These nodes can be entered through a `$dynamicRef` without being the fixed target of any
  // reference.
  for (const Resource& resource : schema.resources)
    for (const auto& [name, node] : resource.dynamic_anchors) mark(node);
}

}  // namespace

std::optional<std::string> dialect_refusal(const json::Value& schema, const std::string& location) {
  const Value* dialect = schema.find("$schema");
  if (!dialect) return std::nullopt;
  if (!dialect->is_string()) return fmt::format("`$schema` at {} must be a string", where(location));
  // Only the part before the fragment is compared, so the dialect URI with a trailing "#" is
  // accepted.
  if (split_fragment(dialect->as_string()).resource == kDialect2020) return std::nullopt;
  return fmt::format("the dialect {} at {} is not known; the one dialect is {}", json::quote(dialect->as_string()),
                     where(location), json::quote(kDialect2020));
}

// A fresh Compiler per call, so documents share no state here.
std::expected<CompiledSchema, std::string> compile_document(const json::Value& document) {
  return Compiler().run(document);
}

}  // namespace qm::jsonschema
