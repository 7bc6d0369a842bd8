// Classes made by calls: functional `Enum`, `TypedDict`, `namedtuple`, `NamedTuple` and
// `NewType`. Each form reads its arguments into member definitions and hands them to
// `synthesize_class_def`, which records the same class keys a `class` statement does.

#include "lib/binding/builder.h"

#include "python_model/identifier.h"
#include "python_model/keywords.h"
#include "util/check.h"

#include <fmt/format.h>

namespace torvane::binding {

namespace {

// Turns a call that makes a class (an enum, typed dict, named tuple or new type) into the bindings
// a class needs. Each `synthesize_*` method first takes a usage and a set of class indices from
// `class_object_and_indices_inner`. It then walks the call's expressions, reads the arguments into
// `ShortMember` entries and turns those into `SynthesizedMember` definitions. All of them end in
// `synthesize_class_def`, which fills those indices, so one set of indices must serve one call.
// Malformed arguments are reported, but the class is still recorded with whatever members could be
// read.
bool synth_is_list_or_tuple(const py::Expr &e) {
  return e.is<py::ExprList>() || e.is<py::ExprTuple>();
}

// The argument must already be a list or a tuple: whatever is not a list is taken as a tuple
// without a test. Callers check with `synth_is_list_or_tuple` first.
py::NodeList<py::Expr> &synth_elements(py::Expr &e) {
  if (auto *l = e.dyn<py::ExprList>()) return l->elts;
  return e.as<py::ExprTuple>().elts;
}

// An empty result means "not a literal", which differs from a literal `False`. Callers that only
// test the optional for presence therefore accept `False` as well as `True`.
std::optional<bool> synth_bool_literal(const py::Expr &e) {
  if (const auto *b = e.dyn<py::ExprBooleanLiteral>()) return b->value;
  return std::nullopt;
}

// The names of a string of member names: split at commas (each piece trimmed, empty pieces
// kept) when there is one, at runs of white space otherwise.
std::vector<std::string> synth_split_names(std::string_view value) {
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  std::vector<std::string> out;
  // A single comma anywhere turns off splitting at white space. For example, "a, b c," gives "a",
  // "b c" and an empty third name, while "a b c" gives three names.
  if (value.find(',') != std::string_view::npos) {
    size_t start = 0;
    while (true) {
      size_t comma = value.find(',', start);
      std::string_view piece = value.substr(
          start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
      while (!piece.empty() && is_space(piece.front())) piece.remove_prefix(1);
      while (!piece.empty() && is_space(piece.back())) piece.remove_suffix(1);
      out.emplace_back(piece);
      // The test comes after the piece is stored, so the text behind the last comma is kept even
      // when nothing is left of it.
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    return out;
  }
  size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && is_space(value[i])) ++i;
    size_t start = i;
    while (i < value.size() && !is_space(value[i])) ++i;
    // With trailing white space the last round finds no characters, so `start` equals `i` and no
    // empty name is added. A value of white space alone gives no names.
    if (i > start) out.emplace_back(value.substr(start, i - start));
  }
  return out;
}

} // namespace

// Lines the defaults up with the last fields, as Python does for parameters. With 3 fields and 2
// defaults, `k` is 2 and the slots filled are 1 and 2, leaving field 0 without a default. With 2
// fields and 3 defaults, `k` is again 2 and the first default is dropped. `slots` needs at least
// `n_fields` entries.
void apply_adjacent_defaults(std::span<const ExprRef> defaults, size_t n_fields,
                             std::vector<ExprRef> &slots) {
  // Earlier contents are cleared, so these defaults replace those read from a `defaults` keyword
  // instead of mixing with them.
  for (ExprRef &s : slots) s = nullptr;
  size_t k = std::min(defaults.size(), n_fields);
  for (size_t j = 0; j < k; ++j) {
    size_t slot = n_fields - k + j;
    TORVANE_CHECK(slot < slots.size(), "a default's slot {} is within the {} fields", slot,
                  slots.size());
    slots[slot] = defaults[defaults.size() - k + j];
  }
}

// ---- Shared readers

void BindingsBuilder::check_functional_definition_name(IdentRef name, const py::Expr &arg,
                                                       ErrorKind kind) {
  // A string with different text and an argument that is no string literal at all end in the same
  // error. The check only reports; callers go on to build the class under `name`.
  if (const auto *s = arg.dyn<py::ExprStringLiteral>();
      s != nullptr && s->to_str() == text(name.name))
    return;
  errors_.add(arg.range(), kind, fmt::format("Expected string literal \"{}\"", text(name.name)));
}

// Finds the string, or the list or tuple of strings, that a plain name stands for, so that
// `namedtuple("P", FIELDS)` can be read like a literal. Returns null whenever the value is not
// certain, and the caller then falls back to its other forms.
ExprRef BindingsBuilder::field_names_bound_to(const py::Expr &arg) const {
  const auto *name = arg.dyn<py::ExprName>();
  if (name == nullptr) return nullptr;
  // The name is looked up rather than interned, since this method is const. A name the table does
  // not hold cannot be bound in a scope.
  const std::optional<NameId> found = keys_.table().names().find(name->id);
  if (!found) return nullptr;
  const NameId id = *found;
  // Scopes are tried from the innermost outwards; the decrement inside the condition keeps the
  // unsigned index from wrapping at zero. The first scope that declares the name settles the
  // answer, even when that answer is null, because an inner declaration hides the outer ones.
  for (size_t i = scopes_.depth(); i-- > 0;) {
    const Scope &scope = scopes_.at(i);
    const StaticInfo *st = scope.stat.get(id);
    if (st == nullptr) continue;
    // Bound once in the scope that defines it: what it holds here is what it ever holds.
    if (st->style.kind != StaticStyle::Kind::SingleDef || st->range != st->last_range) {
      return nullptr;
    }
    // The static entry covers the whole scope, but the flow entry tells whether a value has been
    // bound by this point in the walk. Without one, the name is not yet usable here.
    const FlowInfo *entry = scope.flow.info.get(id);
    if (entry == nullptr || !entry->value) return nullptr;
    const Binding *b = keys_.binding_at(*entry->value);
    // Only a plain assignment carries an expression that can be read back. Names bound in other
    // ways, such as by an import or a loop, give null.
    if (b == nullptr || b->kind() != BindingKind::NameAssign) return nullptr;
    ExprRef value = b->payload<NameAssignData>().expr;
    if (value == nullptr) return nullptr;
    if (value->is<py::ExprStringLiteral>()) return value;
    if (!value->is<py::ExprList>() && !value->is<py::ExprTuple>()) return nullptr;
    const auto &elts = value->is<py::ExprList>() ? value->as<py::ExprList>().elts
                                                 : value->as<py::ExprTuple>().elts;
    // One element that is not a string literal rejects the whole sequence. The collections form
    // relies on this when it reads each element as a string without testing it. An empty sequence
    // passes and means no fields.
    const bool all_strings = std::all_of(
        elts.begin(), elts.end(), [](const py::Expr &e) { return e.is<py::ExprStringLiteral>(); });
    return all_strings ? value : nullptr;
  }
  return nullptr;
}

// Accepts a string literal, or a name for which `lookup_final_string_value` knows a string. An
// empty result covers every other expression and reports nothing, so the caller chooses the error.
std::optional<std::string> BindingsBuilder::string_value_of(const py::Expr &e) {
  if (const auto *s = e.dyn<py::ExprStringLiteral>()) return std::string(s->to_str());
  if (const auto *n = e.dyn<py::ExprName>()) return lookup_final_string_value(intern(n->id));
  return std::nullopt;
}

// Reads one name per item and skips the bad ones after reporting them, so the result can be
// shorter than `items` and its positions need not match. Pass `walk_rejected` when the items have
// not been walked yet; otherwise the names used inside a rejected item would go unvisited.
std::vector<ShortMember> BindingsBuilder::extract_string_literals(std::span<py::Expr> items,
                                                                  bool walk_rejected) {
  std::vector<ShortMember> out;
  for (py::Expr &e : items) {
    if (auto v = string_value_of(e)) {
      out.push_back(ShortMember{std::move(*v), e.range(), nullptr});
      continue;
    }
    errors_.add(e.range(), ErrorKind::InvalidLiteral, "Expected a string literal");
    if (walk_rejected) {
      Usage u = Usage::narrowing();
      ensure_expr(e, u);
    }
  }
  return out;
}

// Reads `(name, value)` tuples and drops the malformed ones with an error. With `types` set, the
// second item is walked as a type and rejected items are walked as plain expressions. Without it
// nothing is walked here, which suits the enum form, whose arguments are walked before this call.
std::vector<ShortMember> BindingsBuilder::decompose_key_value_pairs(std::span<py::Expr> items,
                                                                    bool types) {
  std::vector<ShortMember> out;
  for (py::Expr &e : items) {
    bool failed = false;
    auto *t = e.dyn<py::ExprTuple>();
    if (t == nullptr) {
      errors_.add(e.range(), ErrorKind::InvalidArgument, "Expected a tuple");
      failed = true;
    } else if (t->elts.size() != 2) {
      errors_.add(e.range(), ErrorKind::InvalidArgument,
                  fmt::format("Expected (name, type) pair, got {}-tuple", t->elts.size()));
      failed = true;
    } else if (auto name = string_value_of(t->elts[0])) {
      // This is a reference into the syntax tree, so the address stored in the member is that of
      // the tree's own node and not of a local copy.
      py::Expr &v = t->elts[1];
      if (types) ensure_type(v);
      out.push_back(ShortMember{std::move(*name), t->elts[0].range(), &v});
    } else {
      errors_.add(t->elts[0].range(), ErrorKind::InvalidArgument,
                  "Expected first item to be a string literal");
      failed = true;
    }
    if (failed && types) {
      Usage u = Usage::narrowing();
      ensure_expr(e, u);
    }
  }
  return out;
}

// ---- The class

void BindingsBuilder::synthesize_class_def(
    IdentRef class_name, const Usage &class_object, const ClassIndices &ix,
    const NestingContext &parent, const py::Expr *base, std::vector<const py::Keyword *> keywords,
    std::vector<SynthesizedMember> members, IllegalIdentifierHandling handling,
    bool force_class_initialization, SynthesizedClassKind kind,
    std::optional<BaseClass> special_base, bool bind_to_name) {
  // Common end of all the forms. The base list may hold the written `base`, the `special_base`,
  // both or neither, with the written one first. The base type binding and the metadata share this
  // one list.
  std::vector<BaseClass> base_list;
  if (base != nullptr) base_list.push_back(base_class_of(*base, true));
  if (special_base) base_list.push_back(std::move(*special_base));
  BaseClasses bases = std::make_shared<const std::vector<BaseClass>>(std::move(base_list));
  bool is_new_type = kind == SynthesizedClassKind::NewType;
  keys_.insert_idx(ix.base_type_idx, BindingClassBaseType{ix.class_idx, bases, is_new_type});
  BindingClassMetadata meta;
  meta.class_idx = ix.class_idx;
  meta.bases = bases;
  meta.keywords = std::move(keywords);
  meta.is_new_type = is_new_type;
  meta.django_field_info = std::make_shared<const DjangoFieldInfo>();
  keys_.insert_idx(ix.metadata_idx, std::move(meta));
  keys_.insert_idx(ix.mro_idx, BindingClassMro{ix.class_idx});
  keys_.insert_idx(ix.disjoint_base_idx, BindingClassDisjointBase{ix.class_idx});
  keys_.insert_idx(ix.synthesized_fields_idx, BindingClassSynthesizedFields{ix.class_idx, {}});

  // Holds the accepted fields by name. It serves to find duplicates during the loop and becomes
  // the class's metadata entry afterwards.
  SmallMap<NameId, ClassFieldProperties> fields =
      SmallMap<NameId, ClassFieldProperties>::with_capacity(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    SynthesizedMember &m = members[i];
    std::string name = std::move(m.name);
    // Reserved words need their own test because they are spelled like identifiers. Under `Allow`
    // the name passes unchanged, which typed dicts need since their keys may be any string.
    if (!is_python_identifier(name) || is_reserved_keyword(name)) {
      if (handling == IllegalIdentifierHandling::Error) {
        errors_.add(m.range, ErrorKind::BadClassDefinition,
                    fmt::format("`{}` is not a valid identifier", name));
        continue;
      }
      // The new name uses the position in the whole member list, as Python's `rename=True` does.
      // The names "a def b" become `a`, `_1` and `b`.
      if (handling == IllegalIdentifierHandling::Rename) name = fmt::format("_{}", i);
    }
    // Named tuples alone refuse a leading underscore. A name renamed just above, such as `_1`,
    // also comes through here under `Rename`, but it gets the same position again and so does not
    // change.
    if (kind == SynthesizedClassKind::NamedTuple && !name.empty() && name.front() == '_') {
      if (handling == IllegalIdentifierHandling::Error) {
        errors_.add(
            m.range, ErrorKind::BadClassDefinition,
            fmt::format("NamedTuple field name may not start with an underscore: `{}`", name));
        continue;
      }
      if (handling == IllegalIdentifierHandling::Rename) name = fmt::format("_{}", i);
    }
    NameId id = intern(name);
    // The first field of a name wins. Later ones are reported and skipped, so that each pair of
    // class and field name is inserted under its `KeyClassField` only once.
    if (fields.contains_key(id)) {
      errors_.add(m.range, ErrorKind::BadClassDefinition,
                  fmt::format("Duplicate field `{}`", name));
      continue;
    }
    ClassFieldProperties props;
    // Named tuple fields count as annotated even when the call gives no types, as with
    // `collections.namedtuple`.
    props.is_annotated = kind == SynthesizedClassKind::NamedTuple || m.annotation != nullptr;
    props.is_initialized_in_class_body = m.value.has_value();
    props.is_defined_in_class_body = true;
    props.range = m.range;
    fields.insert(id, props);

    OptIdx<KeyAnnotation> annotation;
    if (m.annotation != nullptr) {
      BindingAnnotation b;
      b.kind = BindingAnnotation::Kind::AnnotateExpr;
      b.target = AnnotationTarget{id, AnnotationTarget::Kind::ClassMember, false};
      b.expr = m.annotation;
      // The key is made from the member's range, so annotated members need distinct ranges. Names
      // split from one string share a range, but they carry no annotation and never get here.
      annotation = keys_.insert(KeyAnnotation::annotation(m.range), std::move(b));
    }
    ClassFieldDefinition d;
    using FK = ClassFieldDefinition::Kind;
    // A value takes precedence over an annotation, which is then kept beside it. With
    // `force_class_initialization` a member without a value is still treated as assigned, with an
    // implicit any. Enum members named in a string need this, since they have no written value.
    if (m.value || force_class_initialization) {
      d.kind = FK::AssignedInBody;
      d.value =
          m.value ? std::move(*m.value) : ExprOrBinding::binding(Binding::any(AnyStyle::Implicit));
      d.annotation = annotation;
    } else if (annotation) {
      d.kind = FK::DeclaredByAnnotation;
      d.annotation = annotation;
    } else {
      // Reached by a `collections.namedtuple` field without a default: it has neither a type nor a
      // value.
      d.kind = FK::DeclaredWithoutAnnotation;
    }
    keys_.insert(KeyClassField{ix.def_index, id},
                 BindingClassField{ix.class_idx, id, m.range, std::move(d)});
  }
  TORVANE_CHECK(ix.def_index.value < metadata_->classes.size(),
                "a synthesized class's metadata entry exists");
  // The entry must already exist at this index, as the check above demands. `fields` is moved out
  // here, so nothing after this point may read it.
  metadata_->classes[ix.def_index.value] = std::move(fields);

  Binding class_binding = Binding::class_def(ix.class_idx, List<Idx<KeyDecorator>>());
  // A class assigned to a name goes through the definer, so that the name's flow sees it. An
  // inline class has no such name, so its binding is put straight under the key that
  // `class_object` carries.
  if (bind_to_name) {
    definer_.bind_current_as(class_name, class_object.current_idx(), class_binding,
                             FlowStyle::class_def(ix.class_object_idx.idx(), true));
  } else {
    TORVANE_CHECK(class_object.kind == Usage::Kind::CurrentIdx && class_object.idx,
                  "an unnamed synthesized class names its class object's key");
    keys_.insert_idx(*class_object.idx, class_binding);
  }
  BindingClass bc;
  bc.kind = BindingClass::Kind::FunctionalClassDef;
  bc.def_index = ix.def_index;
  bc.name = class_name;
  bc.parent = parent;
  keys_.insert_idx(ix.class_idx, std::move(bc));
  keys_.insert_idx(ix.variance_idx, BindingVariance{ix.class_idx});
  keys_.insert_idx(ix.class_checks_idx, BindingClassChecks{ix.class_idx});
  keys_.insert_idx(ix.abstract_class_check_idx, BindingAbstractClassCheck{ix.class_idx});
  keys_.insert_idx(ix.subscript_symmetry_idx, BindingClassSubscriptSymmetry{ix.class_idx});
}

// ---- Enum

void BindingsBuilder::synthesize_enum_def(IdentRef name, const NestingContext &parent,
                                          py::Expr &func, py::Expr &class_name_arg,
                                          std::span<py::Expr> args,
                                          py::NodeList<py::Keyword> &keywords) {
  // The usage and the indices come first because the walks below are made on behalf of the class
  // object being defined.
  auto [usage, ix] =
      class_object_and_indices_inner(ShortIdentifier{name.range}, Key::definition(name.range));
  check_functional_definition_name(name, class_name_arg, ErrorKind::NameMismatch);
  ensure_expr(func, usage);
  ensure_expr(class_name_arg, usage);
  // All arguments are walked up front, whatever their form. The readers below are therefore called
  // with `false`, so that they do not walk the same expressions again.
  for (py::Expr &a : args) ensure_expr(a, usage);

  std::vector<ShortMember> read;
  bool valid = true;
  // A lone string is split, so "RED GREEN" makes two members that share the string's range. With
  // several arguments, each string is one name and is not split.
  if (args.size() == 1 && args[0].is<py::ExprStringLiteral>()) {
    for (std::string &n : synth_split_names(args[0].as<py::ExprStringLiteral>().to_str()))
      read.push_back(ShortMember{std::move(n), args[0].range(), nullptr});
  } else if (!args.empty() && args[0].is<py::ExprStringLiteral>()) {
    read = extract_string_literals(args, false);
  } else if (!args.empty() && synth_is_list_or_tuple(args[0]) && synth_elements(args[0]).empty()) {
    // No members, whatever follows.
  } else if (args.size() == 1 && synth_is_list_or_tuple(args[0])) {
    py::NodeList<py::Expr> &elts = synth_elements(args[0]);
    // The first element alone decides how the whole list is read. Later elements of another kind
    // are reported one by one by the chosen reader.
    if (elts[0].is<py::ExprStringLiteral>()) {
      read = extract_string_literals(std::span<py::Expr>(elts.begin(), elts.end()), false);
    } else if (elts[0].is<py::ExprTuple>()) {
      read = decompose_key_value_pairs(std::span<py::Expr>(elts.begin(), elts.end()), false);
    } else {
      valid = false;
    }
  } else if (args.size() == 1 && args[0].is<py::ExprDict>()) {
    for (py::DictItem &item : args[0].as<py::ExprDict>().items) {
      if (!item.key) {
        errors_.add(item.value.range(), ErrorKind::InvalidArgument,
                    "Unpacking is not supported in functional enum definition");
      } else if (const auto *s = item.key.dyn<py::ExprStringLiteral>()) {
        read.push_back(ShortMember{std::string(s->to_str()), item.key.range(), &item.value});
      } else {
        errors_.add(item.key.range(), ErrorKind::InvalidArgument,
                    "Expected first item to be a string literal");
      }
    }
  } else {
    valid = false;
  }
  // The error does not stop the method: the class is still made, without members, so that later
  // uses of the name find a class.
  if (!valid) {
    errors_.add(name.range, ErrorKind::InvalidArgument,
                "Expected valid functional enum definition");
  }
  for (py::Keyword &k : keywords) {
    Usage u = Usage::narrowing();
    ensure_expr(k.value, u);
  }
  std::vector<SynthesizedMember> members;
  members.reserve(read.size());
  for (ShortMember &m : read) {
    std::optional<ExprOrBinding> value;
    // Only pairs and dict items carry an expression. Members known by name alone keep an empty
    // value and receive the implicit any in `synthesize_class_def`.
    if (m.expr != nullptr) value = ExprOrBinding::expr(m.expr);
    members.push_back(SynthesizedMember{std::move(m.name), m.range, nullptr, std::move(value)});
  }
  // The called expression itself is the base, so a call through `IntEnum`, say, gives a class
  // based on `IntEnum`.
  synthesize_class_def(name, usage, ix, parent, &func, {}, std::move(members),
                       IllegalIdentifierHandling::Error, true, SynthesizedClassKind::Enum,
                       std::nullopt, true);
}

// ---- TypedDict

void BindingsBuilder::synthesize_typed_dict_def(IdentRef name, const NestingContext &parent,
                                                py::Expr &func, py::Expr &class_name_arg,
                                                std::span<py::Expr> args,
                                                py::NodeList<py::Keyword> &keywords) {
  auto [usage, ix] =
      class_object_and_indices_inner(ShortIdentifier{name.range}, Key::definition(name.range));
  ensure_expr(func, usage);
  check_functional_definition_name(name, class_name_arg, ErrorKind::NameMismatch);
  {
    Usage u = Usage::narrowing();
    ensure_expr(class_name_arg, u);
  }
  std::vector<SynthesizedMember> members;
  if (args.size() == 1 && args[0].is<py::ExprDict>()) {
    for (py::DictItem &item : args[0].as<py::ExprDict>().items) {
      // Keys are ordinary expressions but values are types, so the two are walked differently.
      // This happens before the key is judged, so a rejected item has been walked too.
      if (item.key) ensure_expr(item.key, usage);
      ensure_type(item.value);
      if (!item.key) {
        errors_.add(item.value.range(), ErrorKind::InvalidArgument,
                    "Unpacking is not supported in functional typed dictionary definition");
      } else if (const auto *s = item.key.dyn<py::ExprStringLiteral>()) {
        members.push_back(
            SynthesizedMember{std::string(s->to_str()), item.key.range(), &item.value, {}});
      } else {
        errors_.add(item.key.range(), ErrorKind::InvalidArgument,
                    "Expected first item to be a string literal");
      }
    }
  } else {
    errors_.add(name.range, ErrorKind::InvalidArgument,
                "Expected valid functional typed dictionary definition");
    // The arguments could not be read as fields, but they are still walked so that the names used
    // in them are seen.
    for (py::Expr &a : args) {
      Usage u = Usage::narrowing();
      ensure_expr(a, u);
    }
  }
  std::vector<const py::Keyword *> kept;
  for (py::Keyword &k : keywords) {
    ensure_expr(k.value, usage);
    if (!k.arg) {
      errors_.add(k.range, ErrorKind::InvalidArgument,
                  "Unpacking is not supported in typed dictionary definition");
      continue;
    }
    std::string_view kw = k.arg->id.view();
    // `total` and `closed` count only with a literal `True` or `False`; with another value they
    // fall through to the error below. `extra_items` is kept whatever its value. The kept pointers
    // refer to the call's own keywords and reach the class metadata.
    if (((kw == "total" || kw == "closed") && synth_bool_literal(k.value)) || kw == "extra_items") {
      kept.push_back(&k);
      continue;
    }
    errors_.add(
        k.range, ErrorKind::InvalidArgument,
        fmt::format("Unrecognized keyword argument `{}` in typed dictionary definition", kw));
  }
  // `Allow` lets keys such as "in" or "x-y" through, which the functional form of a typed dict
  // permits. Duplicate keys are still reported.
  synthesize_class_def(name, usage, ix, parent, &func, std::move(kept), std::move(members),
                       IllegalIdentifierHandling::Allow, false, SynthesizedClassKind::TypedDict,
                       std::nullopt, true);
}

// ---- Named tuples

Idx<KeyClass> BindingsBuilder::synthesize_collections_named_tuple_def(
    IdentRef name, const NestingContext &parent, py::Expr &func, std::span<py::Expr> args,
    py::NodeList<py::Keyword> &keywords, bool bind_to_name,
    std::optional<std::vector<ExprRef>> pending_defaults) {
  // An unnamed class has no definition to attach to, so its object is stored under an anonymous
  // key at the range of `name`.
  Key object_key =
      bind_to_name ? Key::definition(name.range) : Key::range_key(KeyKind::Anon, name.range);
  auto [usage, ix] = class_object_and_indices_inner(ShortIdentifier{name.range}, object_key);
  ensure_expr(func, usage);
  errors_.add(func.range(), ErrorKind::UntypedNamedtuple,
              "`namedtuple` does not declare field types, so its fields have unknown types; use "
              "`typing.NamedTuple` instead");

  std::vector<ShortMember> read;
  // Set when some field names could not be read. It travels on the special base as
  // `partial_fields`, so that the field list is not taken for the full one.
  bool partial = false;
  auto walk_narrowing = [&](py::Expr &e) {
    Usage u = Usage::narrowing();
    ensure_expr(e, u);
  };
  bool single_list = args.size() == 1 && synth_is_list_or_tuple(args[0]);
  // Null unless the lone argument is a name with a known value. The result points at the
  // expression assigned to that name, not at the argument.
  ExprRef named = args.size() == 1 ? field_names_bound_to(args[0]) : nullptr;
  if (args.size() == 1 && args[0].is<py::ExprStringLiteral>()) {
    for (std::string &n : synth_split_names(args[0].as<py::ExprStringLiteral>().to_str()))
      read.push_back(ShortMember{std::move(n), args[0].range(), nullptr});
  } else if (named != nullptr) {
    // The names, each with the range where it is written.
    walk_narrowing(args[0]);
    if (const auto *text = named->dyn<py::ExprStringLiteral>()) {
      for (std::string &n : synth_split_names(text->to_str()))
        read.push_back(ShortMember{std::move(n), named->range(), nullptr});
    } else {
      const auto &elts = named->is<py::ExprList>() ? named->as<py::ExprList>().elts
                                                   : named->as<py::ExprTuple>().elts;
      for (const py::Expr &e : elts) {
        read.push_back(
            ShortMember{std::string(e.as<py::ExprStringLiteral>().to_str()), e.range(), nullptr});
      }
    }
  } else if (single_list && synth_elements(args[0]).empty()) {
    // No fields.
  } else if (single_list &&
             std::any_of(synth_elements(args[0]).begin(), synth_elements(args[0]).end(),
                         [](const py::Expr &e) { return e.is<py::ExprStarred>(); })) {
    // A starred item hides an unknown number of names. From `["a", *rest, "b"]` the fields `a` and
    // `b` are kept, `*rest` is only walked, and the list is marked partial.
    for (py::Expr &e : synth_elements(args[0])) {
      if (auto v = string_value_of(e); v && !e.is<py::ExprStarred>()) {
        read.push_back(ShortMember{std::move(*v), e.range(), nullptr});
      } else {
        walk_narrowing(e);
      }
    }
    partial = true;
  } else if (single_list && (synth_elements(args[0])[0].is<py::ExprStringLiteral>() ||
                             synth_elements(args[0])[0].is<py::ExprName>())) {
    py::NodeList<py::Expr> &elts = synth_elements(args[0]);
    read = extract_string_literals(std::span<py::Expr>(elts.begin(), elts.end()), true);
  } else {
    errors_.add(name.range, ErrorKind::BadClassDefinition,
                "Expected valid functional named tuple definition");
    for (py::Expr &a : args) walk_narrowing(a);
    partial = true;
  }

  for (py::Keyword &k : keywords) ensure_expr(k.value, usage);
  IllegalIdentifierHandling handling = IllegalIdentifierHandling::Error;
  // One slot per field read, so this must come after `read` is complete. A null slot means the
  // field has no default.
  std::vector<ExprRef> slots(read.size(), nullptr);
  for (py::Keyword &k : keywords) {
    if (!k.arg) {
      errors_.add(k.range, ErrorKind::InvalidArgument,
                  "Unpacking is not supported in named tuple definition");
      continue;
    }
    std::string_view kw = k.arg->id.view();
    // `rename=False` is accepted as well and simply leaves the handling at `Error`. A value that
    // is not a literal falls through to the unrecognized keyword error.
    if (kw == "rename" && synth_bool_literal(k.value)) {
      if (*synth_bool_literal(k.value)) handling = IllegalIdentifierHandling::Rename;
      continue;
    }
    if (kw == "defaults" && synth_is_list_or_tuple(k.value)) {
      py::NodeList<py::Expr> &d = synth_elements(k.value);
      size_t n = read.size();
      if (d.size() > n) {
        errors_.add(k.value.range(), ErrorKind::InvalidArgument,
                    fmt::format("Too many defaults: expected at most {}, got {}", n, d.size()));
      }
      size_t count = std::min<size_t>(d.size(), n);
      // Defaults belong to the last fields. With fields `a b c` and two defaults, `count` is 2 and
      // slots 1 and 2 are filled. With too many defaults the error is reported and the last `n`
      // are used.
      for (size_t j = 0; j < count; ++j) slots[n - count + j] = &d[d.size() - count + j];
      continue;
    }
    errors_.add(k.range, ErrorKind::InvalidArgument,
                fmt::format("Unrecognized keyword argument `{}` in named tuple definition", kw));
  }
  if (pending_defaults) {
    // Each pending default is walked, including any that `apply_adjacent_defaults` then drops
    // because there are more defaults than fields.
    for (ExprRef e : *pending_defaults) ensure_expr(const_cast<py::Expr &>(*e), usage);
    apply_adjacent_defaults(*pending_defaults, read.size(), slots);
  }
  std::vector<SynthesizedMember> members;
  members.reserve(read.size());
  for (size_t i = 0; i < read.size(); ++i) {
    std::optional<ExprOrBinding> value;
    // Only the presence of a default matters here. The fields have no declared type, so the value
    // becomes an implicit any instead of the written expression.
    if (slots[i] != nullptr) value = ExprOrBinding::binding(Binding::any(AnyStyle::Implicit));
    members.push_back(
        SynthesizedMember{std::move(read[i].name), read[i].range, nullptr, std::move(value)});
  }
  BaseClass special;
  special.kind = BaseClass::Kind::NamedTuple;
  special.range = name.range;
  special.partial_fields = partial;
  // No written base is passed; the special base stands for the named tuple and carries `partial`.
  // The range and the name come from `name`, also for an inline class.
  synthesize_class_def(name, usage, ix, parent, nullptr, {}, std::move(members), handling, false,
                       SynthesizedClassKind::NamedTuple, std::move(special), bind_to_name);
  return ix.class_idx;
}

// The typed form takes a single list or tuple of `(name, type)` pairs. Unlike the collections form
// it keeps the types as annotations and the defaults as expressions, and passes the called
// expression as the base.
Idx<KeyClass> BindingsBuilder::synthesize_typing_named_tuple_def(
    IdentRef name, const NestingContext &parent, py::Expr &func, std::span<py::Expr> args,
    py::NodeList<py::Keyword> &keywords, bool bind_to_name,
    std::optional<std::vector<ExprRef>> pending_defaults) {
  Key object_key =
      bind_to_name ? Key::definition(name.range) : Key::range_key(KeyKind::Anon, name.range);
  auto [usage, ix] = class_object_and_indices_inner(ShortIdentifier{name.range}, object_key);
  ensure_expr(func, usage);

  std::vector<ShortMember> read;
  // An empty sequence is valid and makes a class without fields. It is tested before element 0 is
  // read, and that element must be a tuple for the pairs to be read.
  if (args.size() == 1 && synth_is_list_or_tuple(args[0]) &&
      (synth_elements(args[0]).empty() || synth_elements(args[0])[0].is<py::ExprTuple>())) {
    py::NodeList<py::Expr> &elts = synth_elements(args[0]);
    read = decompose_key_value_pairs(std::span<py::Expr>(elts.begin(), elts.end()), true);
  } else {
    errors_.add(name.range, ErrorKind::BadClassDefinition,
                "Expected valid functional named tuple definition");
    for (py::Expr &a : args) {
      Usage u = Usage::narrowing();
      ensure_expr(a, u);
    }
  }
  // Sized from the pairs that were accepted, not from those written. A rejected pair takes no
  // slot, so defaults line up with the fields that remain.
  std::vector<ExprRef> slots(read.size(), nullptr);
  if (pending_defaults) {
    for (ExprRef e : *pending_defaults) ensure_expr(const_cast<py::Expr &>(*e), usage);
    apply_adjacent_defaults(*pending_defaults, read.size(), slots);
  }
  std::vector<SynthesizedMember> members;
  members.reserve(read.size());
  for (size_t i = 0; i < read.size(); ++i) {
    std::optional<ExprOrBinding> value;
    if (slots[i] != nullptr) value = ExprOrBinding::expr(slots[i]);
    members.push_back(
        SynthesizedMember{std::move(read[i].name), read[i].range, read[i].expr, std::move(value)});
  }
  // Keywords add nothing to the class in this form; they are walked only for the names they use.
  for (py::Keyword &k : keywords) {
    Usage u = Usage::narrowing();
    ensure_expr(k.value, u);
  }
  synthesize_class_def(name, usage, ix, parent, &func, {}, std::move(members),
                       IllegalIdentifierHandling::Error, false, SynthesizedClassKind::NamedTuple,
                       std::nullopt, bind_to_name);
  return ix.class_idx;
}

// ---- NewType

void BindingsBuilder::synthesize_typing_new_type(IdentRef name, const NestingContext &parent,
                                                 py::Expr &func, py::Expr &class_name_arg,
                                                 py::Expr &base,
                                                 py::NodeList<py::Keyword> &keywords) {
  // The base of the new class is the second argument of the call, not the called expression as in
  // the enum form. There are no members to read, so the member list is empty.
  auto [usage, ix] =
      class_object_and_indices_inner(ShortIdentifier{name.range}, Key::definition(name.range));
  ensure_expr(func, usage);
  ensure_expr(class_name_arg, usage);
  check_functional_definition_name(name, class_name_arg, ErrorKind::InvalidArgument);
  // The base is walked as a type, not as a plain expression, before it is handed on as the class's
  // base.
  ensure_type(base);
  for (py::Keyword &k : keywords) {
    Usage u = Usage::narrowing();
    ensure_expr(k.value, u);
  }
  synthesize_class_def(name, usage, ix, parent, &base, {}, {}, IllegalIdentifierHandling::Error,
                       false, SynthesizedClassKind::NewType, std::nullopt, true);
}

// ---- Inline named tuples

Idx<Key> BindingsBuilder::bind_inline_functional_named_tuple(py::ExprCall &call,
                                                             SpecialExport special) {
  // For a named tuple call used inside an expression, with no name assigned. The caller must have
  // made sure that there is a first argument and that it is a string literal, since the class name
  // is read from it below.
  TORVANE_CHECK(!call.arguments.args.empty(), "caller guarantees at least one arg");
  TORVANE_CHECK(special == SpecialExport::CollectionsNamedTuple ||
                    special == SpecialExport::TypingNamedTuple,
                "caller only passes CollectionsNamedTuple or TypingNamedTuple");
  const py::Expr &first = call.arguments.args[0];
  // The class takes its name and its range from the string. That range also keys the class object,
  // while the call's own range is used for the binding returned at the end.
  IdentRef name{intern(first.as<py::ExprStringLiteral>().to_str()), first.range()};
  std::span<py::Expr> rest(call.arguments.args.begin() + 1, call.arguments.args.end());
  // Outside any class or function there is no nesting context to copy, so the class is placed at
  // top level.
  NestingContext parent = nesting_ != nullptr ? *nesting_ : NestingContext::toplevel();
  Idx<KeyClass> cls =
      special == SpecialExport::CollectionsNamedTuple
          ? synthesize_collections_named_tuple_def(name, parent, call.func, rest,
                                                   call.arguments.keywords, false, std::nullopt)
          : synthesize_typing_named_tuple_def(name, parent, call.func, rest,
                                              call.arguments.keywords, false, std::nullopt);
  // Another walk may already have keyed this range (an argument of `super`, say); the class
  // binding is kept only once.
  Idx<Key> k = keys_.key_idx(Key::range_key(KeyKind::Anon, call.range));
  // A binding already stored for this range is left alone, and its key is returned as it is.
  if (keys_.binding_at(k) == nullptr)
    keys_.insert_idx(k, Binding::class_def(cls, List<Idx<KeyDecorator>>()));
  return k;
}

} // namespace torvane::binding
