/*
 * Turns a checker type into rows of a flat, shared type table and renders those rows as JSON or
 * readable text. A recursive walk converts the children of a type first, hashes the kind, text and
 * child hashes, and then inserts the row, so a row refers to its children by smaller indexes. Rows
 * with equal hashes are stored once, which makes the hash the identity of a type across all calls
 * that share a table. Class instances met on the way are also appended to a class list with their
 * row index. Both renderers read the finished rows: the JSON one keeps child indexes, while the
 * text one follows them and expands each child in place.
 */
#include "lib/report/duzadi/types.h"

#include "types/shapes/dimkit_ops.h"
#include "util/check.h"

#include <fmt/format.h>
#include <xxhash.h>

namespace torvane::duzadi {

namespace {

using Kind = StructuredType::Kind;

// XXH64 with seed 0 over a tag byte and the kind's data; children enter as their hashes,
// least significant byte first.
class Hash {
public:
  // The tag is the first byte hashed, before any text or child. The state is allocated here and
  // freed by the destructor.
  explicit Hash(uint8_t tag) : state_(XXH64_createState()) {
    XXH64_reset(state_, 0);
    XXH64_update(state_, &tag, 1);
  }
  ~Hash() { XXH64_freeState(state_); }
  // Copying is forbidden because two objects would then own one state and both destructors would
  // free it.
  Hash(const Hash &) = delete;
  Hash &operator=(const Hash &) = delete;
  Hash &text(std::string_view t) {
    XXH64_update(state_, t.data(), t.size());
    return *this;
  }
  // Feeding the child's hash instead of its table index keeps the result independent of insertion
  // order, so a type hashes alike in two tables where its children sit at different positions.
  Hash &child(uint64_t h) {
    uint8_t bytes[8];
    // Splitting by shifts gives the same bytes on any machine: 0x0102 becomes 0x02, 0x01 and six
    // zero bytes. Hashing the integer's own memory would depend on the byte order of the
    // processor.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(h >> (8 * i));
    XXH64_update(state_, bytes, 8);
    return *this;
  }
  uint64_t digest() const { return XXH64_digest(state_); }

private:
  XXH64_state_t *state_;
};

// Tags keep kinds with the same text apart, such as a class and a type variable both named T. They
// enter every hash, so renumbering one changes the hashes of its rows and of all rows built on
// them.
constexpr uint8_t kTagClass = 0, kTagCallable = 1, kTagVariable = 2, kTagLiteral = 3,
                  kTagOtherForm = 4, kTagBoundMethod = 5;

class Converter {
public:
  Converter(TypeTable &table, ClassList &classes) : table_(table), classes_(classes) {}

  uint32_t convert(const Type &t);

private:
  // Adds a class row from a name alone and leaves the class list untouched; class_type is the path
  // that records the class. The arguments must already be rows, since their hashes are read from
  // the table.
  uint32_t class_entry(std::string name, std::vector<uint32_t> args) {
    Hash h(kTagClass);
    h.text(name);
    for (uint32_t a : args) h.child(table_.hash_at(a));
    return table_.insert(
        StructuredType{Kind::Class, std::move(name), std::move(args), {}, 0, 0, {}}, h.digest());
  }
  uint32_t other_form(std::string name, std::vector<uint32_t> args = {}) {
    Hash h(kTagOtherForm);
    h.text(name);
    for (uint32_t a : args) h.child(table_.hash_at(a));
    return table_.insert(
        StructuredType{Kind::OtherForm, std::move(name), std::move(args), {}, 0, 0, {}},
        h.digest());
  }
  // The inner type is converted first because the outer row needs its index and hash. A type guard
  // over int thus yields the int row, then typing.TypeGuard pointing to it.
  uint32_t wrapper(std::string name, const Type &inner) {
    uint32_t i = convert(inner);
    return other_form(std::move(name), {i});
  }
  uint32_t class_type(const ClassType &c) {
    std::vector<uint32_t> args;
    for (const Type &a : c.targs().args()) args.push_back(convert(a));
    uint32_t index = class_entry(qname_to_full_string(c.cls().qname()), std::move(args));
    // Runs on every conversion, even when the row already existed, so the list can hold the same
    // index and class several times.
    classes_.emplace_back(index, c.cls());
    return index;
  }
  // A row for a named function carries its defining name, which is also hashed, so it stays
  // separate from a plain callable with the same parameters and return type. Parameter names are
  // not kept, only their types in order.
  uint32_t callable(const Callable &c, std::optional<std::string> defining) {
    std::vector<uint32_t> params;
    switch (c.params.kind()) {
    case Params::Kind::List:
    case Params::Kind::Partial:
      for (const Param &p : c.params.param_list().items()) params.push_back(convert(p.ty()));
      break;
    case Params::Kind::ParamSpec:
      // Only the parameters in front of the ParamSpec are listed; the ParamSpec itself leaves no
      // trace in the row.
      for (const PrefixParam &p : c.params.prefix()) params.push_back(convert(p.ty()));
      break;
    // No parameters can be listed for these, so the row has an empty list, just like a callable
    // that takes none.
    case Params::Kind::Ellipsis:
    case Params::Kind::Materialization:
      break;
    }
    uint32_t ret = convert(c.ret);
    Hash h(kTagCallable);
    for (uint32_t p : params) h.child(table_.hash_at(p));
    h.child(table_.hash_at(ret));
    // The name goes in last, and only when there is one. It must be hashed before the move into
    // the row below empties it.
    if (defining) h.text(*defining);
    return table_.insert(
        StructuredType{Kind::Callable, {}, std::move(params), {}, ret, 0, std::move(defining)},
        h.digest());
  }
  // Builds module.function or module.Class.function: method m of class C in module a gives
  // "a.C.m", and a function f outside a class in module main gives "main.f".
  static std::string defining_function(const FunctionKind &kind) {
    std::string class_part;
    if (std::optional<Class> cls = kind.cls()) class_part = fmt::format("{}.", cls->name().view());
    return fmt::format("{}.{}{}", kind.module_name().as_str(), class_part,
                       kind.function_name().view());
  }
  // Constraints and an upper bound share one list, so the row does not say which of the two it
  // holds. An unrestricted variable has an empty list, and its hash rests on its name alone.
  uint32_t variable(std::string name, const Restriction &r) {
    std::vector<uint32_t> bounds;
    switch (r.kind()) {
    case Restriction::Kind::Constraints:
      for (const Type &t : r.constraint_list()) bounds.push_back(convert(t));
      break;
    case Restriction::Kind::Bound:
      bounds.push_back(convert(r.bound_type()));
      break;
    case Restriction::Kind::Dimkit:
      // These bounds are known only by class name, so they become rows without arguments and are
      // not added to the class list.
      for (std::string_view n : dimkit_upper_bound_class_names(r.dimkit_restriction())) {
        bounds.push_back(class_entry(std::string(n), {}));
      }
      break;
    case Restriction::Kind::Unrestricted:
      break;
    }
    Hash h(kTagVariable);
    h.text(name);
    for (uint32_t b : bounds) h.child(table_.hash_at(b));
    return table_.insert(
        StructuredType{Kind::Variable, std::move(name), std::move(bounds), {}, 0, 0, {}},
        h.digest());
  }
  // The row holds the displayed value and points to the class the literal widens to. Both are
  // hashed, so values that display alike but belong to different classes get separate rows.
  uint32_t literal(const Literal &l) {
    uint32_t cls = 0;
    switch (l.value.kind()) {
    case Lit::Kind::Str:
      cls = class_entry("builtins.str", {});
      break;
    case Lit::Kind::Int:
      cls = class_entry("builtins.int", {});
      break;
    case Lit::Kind::Bool:
      cls = class_entry("builtins.bool", {});
      break;
    case Lit::Kind::Bytes:
      cls = class_entry("builtins.bytes", {});
      break;
    case Lit::Kind::Enum:
      // An enum has a real class at hand, so it goes through class_type and is recorded in the
      // class list, unlike the builtin names above.
      cls = class_type(l.value.as_enum().cls);
      break;
    }
    std::string value;
    display_fmt(value, l.value);
    Hash h(kTagLiteral);
    h.text(value).child(table_.hash_at(cls));
    return table_.insert(StructuredType{Kind::Literal, std::move(value), {}, {}, cls, 0, {}},
                         h.digest());
  }
  uint32_t bound_method(const BoundMethod &b) {
    uint32_t self = convert(b.obj);
    // Going back through convert lets a plain or generic function become a callable row, while an
    // overloaded one becomes the bare typing.overload form.
    uint32_t func = convert(BoundMethodType(b.func).as_type());
    const FunctionKind *kind = nullptr;
    switch (b.func.kind()) {
    case BoundMethodType::Kind::Function:
      kind = &b.func.function().metadata->kind;
      break;
    case BoundMethodType::Kind::Forall:
      kind = &b.func.forall().body.metadata->kind;
      break;
    case BoundMethodType::Kind::Overload:
      kind = &b.func.overload().metadata->kind;
      break;
    }
    // The defining class comes from the function's metadata, not from the receiver, so an
    // inherited method names the class its metadata gives. It stays empty for a function without a
    // class.
    std::optional<std::string> cls;
    if (kind) {
      if (std::optional<Class> c = kind->cls()) cls = qname_to_full_string(c->qname());
    }
    Hash h(kTagBoundMethod);
    h.child(table_.hash_at(self)).child(table_.hash_at(func));
    if (cls) h.text(*cls);
    return table_.insert(StructuredType{Kind::BoundMethod, {}, {}, {}, self, func, std::move(cls)},
                         h.digest());
  }
  // Typed dicts are class rows marked by a trait. The trait is hashed too, so the full and partial
  // forms of one dict are two rows. Neither form is added to the class list.
  uint32_t typed_dict(const TypedDict &d, std::string trait) {
    std::string name =
        d.is_anonymous() ? std::string("<anonymous>") : qname_to_full_string(d.cls().qname());
    Hash h(kTagClass);
    h.text(name).text(trait);
    return table_.insert(
        StructuredType{Kind::Class, std::move(name), {}, {std::move(trait)}, 0, 0, {}}, h.digest());
  }
  // None is pulled out wherever it stands, so int | None and None | int share a row. The order of
  // the other members is kept and hashed, so int | str and str | int do not.
  uint32_t union_(const Union &u) {
    std::vector<const Type *> others;
    bool has_none = false;
    for (const Type &m : u.members) {
      if (m.is(TypeKind::None)) {
        has_none = true;
      } else {
        others.push_back(&m);
      }
    }
    auto plain_union = [&](const std::vector<const Type *> &members) {
      std::vector<uint32_t> args;
      for (const Type *m : members) args.push_back(convert(*m));
      return other_form("typing.Union", std::move(args));
    };
    if (!has_none) return plain_union(others);
    if (others.empty()) return other_form("None");
    if (others.size() == 1) return wrapper("typing.Optional", *others.front());
    // With several members left, the union is nested: int | str | None becomes
    // typing.Optional[typing.Union[int, str]]. A single one skips the union: int | None becomes
    // typing.Optional[int].
    uint32_t inner = plain_union(others);
    return other_form("typing.Optional", {inner});
  }

  TypeTable &table_;
  ClassList &classes_;
};

// Adds the row for a type, and those of its parts, and returns its index. An empty type and the
// kinds without a form of their own become typing.Any, so each type gets a valid index.
uint32_t Converter::convert(const Type &t) {
  if (t.is_empty()) return other_form("typing.Any");
  switch (t.kind()) {
  case TypeKind::Literal:
    return literal(t.get<TypeKind::Literal>());
  case TypeKind::LiteralString:
    return other_form("typing.LiteralString");
  case TypeKind::Callable:
    return callable(t.get<TypeKind::Callable>(), std::nullopt);
  case TypeKind::Function: {
    const Function &f = t.get<TypeKind::Function>();
    return callable(f.signature, defining_function(f.metadata->kind));
  }
  case TypeKind::BoundMethod:
    return bound_method(t.get<TypeKind::BoundMethod>());
  case TypeKind::Overload:
    // The individual signatures are not reported, so all overloads share this one row.
    return other_form("typing.overload");
  case TypeKind::Union:
    return union_(t.get<TypeKind::Union>());
  case TypeKind::ClassDef: {
    // A class used as a value is reported as typing.Type around the bare class, without type
    // arguments and without an entry in the class list.
    Class cls(t.shared_record<TypeKind::ClassDef>());
    uint32_t inner = class_entry(qname_to_full_string(cls.qname()), {});
    return other_form("typing.Type", {inner});
  }
  case TypeKind::ClassType:
    return class_type(t.get<TypeKind::ClassType>());
  case TypeKind::SelfType:
    return class_type(t.get<TypeKind::SelfType>());
  case TypeKind::SuperInstance:
    return class_type(t.get<TypeKind::SuperInstance>().cls);
  case TypeKind::TypedDict:
    return typed_dict(t.get<TypeKind::TypedDict>(), "typed_dict");
  case TypeKind::PartialTypedDict:
    return typed_dict(t.get<TypeKind::PartialTypedDict>(), "partial_typed_dict");
  case TypeKind::Tuple: {
    const Tuple &tuple = t.get<TypeKind::Tuple>();
    std::vector<uint32_t> args;
    for (const Type &e : tuple.all()) args.push_back(convert(e));
    return other_form("typing.Tuple", std::move(args));
  }
  case TypeKind::Module:
    return other_form("types.ModuleType");
  case TypeKind::Forall: {
    const ForallType &f = t.get<TypeKind::Forall>();
    // The type parameters are dropped and the body is converted alone; those used in the signature
    // still appear as variable rows.
    return convert(Forallable(f.body).as_type());
  }
  case TypeKind::Quantified:
  case TypeKind::QuantifiedValue: {
    const Quantified &q = t.kind() == TypeKind::Quantified ? t.get<TypeKind::Quantified>()
                                                           : t.get<TypeKind::QuantifiedValue>();
    return variable(std::string(q.name.view()), q.restriction);
  }
  case TypeKind::TypeVar: {
    const TypeVarInner &v = t.get<TypeKind::TypeVar>();
    return variable(std::string(v.qname.name()), v.restriction);
  }
  case TypeKind::TypeGuard:
    return wrapper("typing.TypeGuard", t.wrapped());
  case TypeKind::TypeIs:
    return wrapper("typing.TypeIs", t.wrapped());
  case TypeKind::Annotated:
    return convert(t.get<TypeKind::Annotated>().ty);
  case TypeKind::Type:
    return wrapper("typing.Type", t.wrapped());
  case TypeKind::Ellipsis:
    return other_form("builtins.ellipsis");
  case TypeKind::Never:
    return other_form("typing.Never");
  case TypeKind::TypeAlias:
  case TypeKind::UntypedAlias: {
    const TypeAliasData &a = t.kind() == TypeKind::TypeAlias ? t.get<TypeKind::TypeAlias>()
                                                             : t.get<TypeKind::UntypedAlias>();
    // An alias that is only a reference is reported as typing.Any, before its value is asked for.
    if (a.is_ref()) return other_form("typing.Any");
    return convert(a.value().as_type());
  }
  case TypeKind::KwCall:
    return convert(t.get<TypeKind::KwCall>().return_ty);
  case TypeKind::None:
    return other_form("None");
  // These kinds are listed instead of being caught by a default, so a compiler that warns about
  // unhandled enum values can point out a newly added kind.
  case TypeKind::TypeLevelDslCall:
  case TypeKind::Overloaded:
  case TypeKind::Intersect:
  case TypeKind::ShapedArray:
  case TypeKind::IntTuple:
  case TypeKind::NamedInts:
  case TypeKind::NNModule:
  case TypeKind::DataFrame:
  case TypeKind::Series:
  case TypeKind::Int:
  case TypeKind::Var:
  case TypeKind::ElementOfTypeVarTuple:
  case TypeKind::Unpack:
  case TypeKind::ParamSpec:
  case TypeKind::TypeVarTuple:
  case TypeKind::SpecialForm:
  case TypeKind::Concatenate:
  case TypeKind::ParamSpecValue:
  case TypeKind::Args:
  case TypeKind::Kwargs:
  case TypeKind::ArgsValue:
  case TypeKind::KwargsValue:
  case TypeKind::TypeForm:
  case TypeKind::Any:
  case TypeKind::Sentinel:
  case TypeKind::Materialization:
  case TypeKind::Falsy:
  case TypeKind::Truthy:
    return other_form("typing.Any");
  }
  TORVANE_UNREACHABLE("bad type kind");
}

// These strings are the "kind" values in the JSON, so changing one changes the report format.
std::string_view kind_name(Kind k) {
  switch (k) {
  case Kind::Class:
    return "class";
  case Kind::Callable:
    return "callable";
  case Kind::OtherForm:
    return "other_form";
  case Kind::BoundMethod:
    return "bound_method";
  case Kind::Variable:
    return "variable";
  case Kind::Literal:
    return "literal";
  }
  TORVANE_UNREACHABLE("bad structured type kind");
}

// Calls format_type for each index, which calls back here for nested lists. The recursion ends
// because children have smaller indexes than their parent.
std::string joined(const std::vector<TypeTableEntry> &entries, const std::vector<uint32_t> &list) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ", ";
    out += format_type(entries, list[i]);
  }
  return out;
}

} // namespace

// Returns the index of the row with this hash, adding it if new. The hash alone decides; on a
// match the passed type is discarded and the first row stays as it was.
uint32_t TypeTable::insert(StructuredType type, uint64_t hash) {
  // The size before the push is the position the new row will take: with 3 rows stored, a new hash
  // maps to 3 and the row lands there. A known hash keeps its old index.
  auto [it, inserted] = by_hash_.emplace(hash, static_cast<uint32_t>(entries_.size()));
  if (inserted) entries_.push_back(TypeTableEntry{std::move(type), hash});
  return it->second;
}

// The converter lives for one call, but the table and list belong to the caller. Passing the same
// pair again reuses earlier rows and extends the list.
uint32_t type_to_structured(const Type &type, TypeTable &table, ClassList &classes) {
  return Converter(table, classes).convert(type);
}

std::string qname_to_full_string(const QName &qname) { return qname.module_qualified_name(); }

// Children are written as table indexes, so the result has meaning only beside the whole table.
// The ordered JSON type keeps keys in the order assigned here. Empty traits, bounds and defining
// names are left out, while args and params are written even when empty.
nlohmann::ordered_json entry_json(const TypeTableEntry &entry) {
  const StructuredType &t = entry.type;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["kind"] = kind_name(t.kind);
  switch (t.kind) {
  case Kind::Class:
    out["qname"] = t.name;
    out["args"] = t.args;
    if (!t.traits.empty()) out["traits"] = t.traits;
    break;
  case Kind::Callable:
    out["params"] = t.args;
    // Here first is the return type; in a bound method it is the receiver, and in a literal the
    // widened class. In other kinds it is an unused 0, not a reference to row 0.
    out["return_type"] = t.first;
    if (t.defining) out["defining_func"] = *t.defining;
    break;
  case Kind::OtherForm:
    out["qname"] = t.name;
    out["args"] = t.args;
    break;
  case Kind::BoundMethod:
    out["self_type"] = t.first;
    out["func_type"] = t.second;
    if (t.defining) out["defining_class"] = *t.defining;
    break;
  case Kind::Variable:
    out["name"] = t.name;
    if (!t.args.empty()) out["bounds"] = t.args;
    break;
  case Kind::Literal:
    out["value"] = t.name;
    out["promoted_type"] = t.first;
    break;
  }
  out["hash"] = entry.hash;
  return out;
}

// Expands a row into one line of text, so a child used twice is printed twice. An index outside
// the table makes at() throw std::out_of_range.
std::string format_type(const std::vector<TypeTableEntry> &entries, uint32_t index) {
  const StructuredType &t = entries.at(index).type;
  switch (t.kind) {
  case Kind::Class: {
    std::string out = t.name;
    if (!t.args.empty()) out += "[" + joined(entries, t.args) + "]";
    if (!t.traits.empty()) out += fmt::format(" <{}>", fmt::join(t.traits, ", "));
    return out;
  }
  case Kind::OtherForm:
    return t.args.empty() ? t.name : t.name + "[" + joined(entries, t.args) + "]";
  case Kind::Callable:
    // With a defining name the text reads like main.f(builtins.int) -> None; without one it starts
    // at the parenthesis.
    if (t.defining) {
      return fmt::format("{}({}) -> {}", *t.defining, joined(entries, t.args),
                         format_type(entries, t.first));
    }
    return fmt::format("({}) -> {}", joined(entries, t.args), format_type(entries, t.first));
  case Kind::BoundMethod:
    // A question mark stands in when the method's function had no class.
    return fmt::format("BoundMethod[{}]({}, {})", t.defining.value_or("?"),
                       format_type(entries, t.first), format_type(entries, t.second));
  case Kind::Variable:
    // A variable T with constraints A and B prints as "T: A, B", and one with the single bound A
    // as "T: A".
    return t.args.empty() ? t.name : t.name + ": " + joined(entries, t.args);
  case Kind::Literal:
    return fmt::format("Literal[{}] -> {}", t.name, format_type(entries, t.first));
  }
  TORVANE_UNREACHABLE("bad structured type kind");
}

} // namespace torvane::duzadi
