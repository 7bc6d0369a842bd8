// Attribute writes and deletes: how each receiver takes the write (a plain assignment, a
// property setter, a descriptor's `__set__`, an overriding `__setattr__`), the `__slots__` rules,
// the narrowed type a later read of the attribute sees, and `del` through `__delattr__`.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/class/class_solve.h"

#include "lib/solver/subset.h"
#include "types/display.h"
#include "types/function.h"
#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

// A write is settled in two stages: the lookup of the receiver is first turned into a list of
// optional setters, then the value is checked against each setter in turn. An empty entry marks a
// receiver that refused the write, and a single one is enough to leave the attribute with its
// declared type. Names the class does not declare go through the `__setattr__` path, which applies
// the `__slots__` rules before it looks for an override. Deletes have their own entry point but
// share the helper that passes the attribute's name as a string literal.
constexpr std::string_view kSetSite = "attr::check_assign_to_attribute_and_infer_narrow";

// A module's `Final` name (followed through re-exports) takes no writes from outside either.
bool module_attr_is_final(AnswersSolver &s, ModuleName m, const Name &attr) {
  // Without an export lookup the origin of the name cannot be followed, so it counts as not final
  // and the write goes on to the ordinary type check.
  const binding::LookupExport *lx = s.exports();
  if (lx == nullptr) return false;
  return lx->export_origin(m, attr.view()).is_final;
}

} // namespace

std::optional<Type> check_attr_set_and_infer_narrow(AnswersSolver &s, const Type &base,
                                                    const Name &attr, const AttrValue &value,
                                                    bool allow_assign_to_final, py::TextRange range,
                                                    error::ErrorCollector &errors) {
  // Holds the outcomes for every receiver before any value is checked, because a union receiver
  // can mix kinds: one member may take a plain assignment while another calls a property setter.
  std::vector<std::optional<AttrSetter>> setters;
  std::optional<AttributeBase> bases = as_attribute_base(s, base);
  if (!bases) {
    report_attr_internal_error(s, InternalError{base}, errors, range, attr, kSetSite);
    setters.emplace_back();
  } else {
    LookupResult result = lookup_attr_static(s, *bases, attr);
    // This has to run before the loops below: a miss that `__getattr__` or `__getattribute__`
    // answers becomes a found attribute, and only what is still missing is handled as a miss.
    add_getattr_fallback(s, attr, result);
    for (const InternalError &e : result.internal_error) {
      report_attr_internal_error(s, e, errors, range, attr, kSetSite);
      setters.emplace_back();
    }
    for (NotFoundOn &miss : result.not_found)
      for (auto &setter : resolve_setattr(s, *bases, attr, std::move(miss), range, errors))
        setters.push_back(std::move(setter));
    for (FoundAttribute &f : result.found) {
      if (f.on.kind == AttributeBase1::Kind::Never) {
        errors
            .builder(
                range, ErrorKind::AttributeAssignOnNever,
                fmt::format("Assigning to attribute `{}` on an object with type `Never`", attr))
            .with_detail("If this is unexpected, the object type may have been incorrectly "
                         "narrowed to `Never` by previous checks")
            .emit();
        setters.emplace_back();
        continue;
      }
      switch (f.attr.kind) {
      case Attribute::Kind::GetAttr:
      case Attribute::Kind::ModuleFallback:
        // Being readable through a fallback does not make a name writable, so the stored miss is
        // resolved again for writing, exactly as if the lookup had found nothing.
        for (auto &setter : resolve_setattr(s, *bases, attr, *f.attr.not_found, range, errors))
          setters.push_back(std::move(setter));
        break;
      case Attribute::Kind::Simple:
        if (f.on.kind == AttributeBase1::Kind::Module && f.on.module &&
            module_attr_is_final(s, *f.on.module, attr)) {
          errors
              .builder(range, ErrorKind::BadAssignment,
                       fmt::format("Cannot assign to attribute `{}` of module `{}` because it is "
                                   "marked final",
                                   attr, f.on.module->as_str()))
              .emit();
          setters.emplace_back();
          break;
        }
        setters.push_back(AttrSetter::assign(f.attr.ty, AttrSetter::Narrowing::Narrow));
        break;
      case Attribute::Kind::ClassAttribute: {
        const ClassAttribute &view = *f.attr.class_attr;
        // Properties and descriptors skip the slots check because their writes run a method found
        // on the class and need no slot on the instance. A write on the class object has no
        // `instance_class` and skips it too.
        if (f.on.instance_class && view.kind != ClassAttribute::Kind::Property &&
            view.kind != ClassAttribute::Kind::Descriptor &&
            check_slots_violation(s, *f.on.instance_class, attr, range, errors)) {
          setters.emplace_back();
          break;
        }
        setters.push_back(resolve_class_attr_setter(s, view, f.on.instance_class, f.on.class_object,
                                                    attr, allow_assign_to_final, range, errors));
        break;
      }
      }
    }
  }

  bool all_absent = std::all_of(setters.begin(), setters.end(),
                                [](const std::optional<AttrSetter> &s) { return !s.has_value(); });
  // With no setter left, the loop below would never look at the value, so the expression is
  // inferred here to report the errors inside it. When at least one setter exists, that setter's
  // own check infers it.
  if (all_absent && !value.is_type()) (void)expr_infer(s, *value.expr, errors);

  std::vector<Type> narrowed;
  // Set once any receiver keeps its declared type; the types gathered in `narrowed` are then
  // discarded at the end.
  bool keep = false;
  for (const std::optional<AttrSetter> &setter : setters) {
    if (!setter) {
      keep = true;
      continue;
    }
    if (setter->kind != AttrSetter::Kind::Assign) {
      // Writes through a call leave the attribute as declared.
      call_attr_setter(s, *setter, attr, value, range, errors);
      keep = true;
      continue;
    }
    const Type &want = setter->ty;
    auto context = [&] {
      return error::TypeCheckContext{
          error::TypeCheckKind{error::TypeCheckKind::Attribute{std::string(attr.view())}}, {}, {}};
    };
    // For an overloaded attribute the first member that accepts the value becomes the expected
    // type. If none fits, the whole overloaded type stays expected and the check below reports
    // against it.
    Type expected = want;
    if (want.is(TypeKind::Overloaded)) {
      for (const Type &m : want.get<TypeKind::Overloaded>()) {
        bool fits;
        if (value.is_type()) {
          Subset subset(s.solver(), TypeOrder(s.queries()));
          fits = subset.is_subset_eq(*value.ty, m).is_ok();
        } else {
          // Trial errors go to a throwaway collector, so a member that does not fit leaves no
          // message. The expression is inferred again below with the real collector once the
          // member is chosen.
          error::ErrorCollector scratch(s.module(), error::ErrorStyle::Delayed);
          (void)expr_infer_with_hint(s, *value.expr, &m, scratch, nullptr);
          fits = !scratch.has_hard();
        }
        if (fits) {
          expected = m;
          break;
        }
      }
    }
    Type assigned;
    if (value.is_type()) {
      check_type(s, *value.ty, expected, range, errors, context);
      assigned = *value.ty;
    } else {
      // The expected type serves as the inference hint, so each plain-assignment setter infers the
      // expression anew and may get a different type for it.
      assigned = expr_infer_with_hint(s, *value.expr, &expected, errors, nullptr);
      check_type(s, assigned, expected, range, errors, context);
    }
    switch (setter->narrowing) {
    case AttrSetter::Narrowing::Keep:
      keep = true;
      break;
    case AttrSetter::Narrowing::Narrow:
      narrowed.push_back(std::move(assigned));
      break;
    // Narrowing holds only while the assigned type stays within the bound: with a bound of `int`,
    // an assigned `bool` narrows, while an assigned `str` keeps the declared type.
    case AttrSetter::Narrowing::Bounded: {
      Subset subset(s.solver(), TypeOrder(s.queries()));
      if (subset.is_subset_eq(assigned, *setter->bound).is_ok())
        narrowed.push_back(std::move(assigned));
      else
        keep = true;
      break;
    }
    }
  }
  // One receiver that keeps its type rules out narrowing for all. For a receiver `A | B` where `A`
  // takes an `int` by plain assignment and `B` runs a property setter, the result is none, not
  // `int`.
  if (keep || setters.empty()) return std::nullopt;
  return s.solver().unions(std::move(narrowed), &s.queries());
}

Type call_with_attr_name(AnswersSolver &s, const Type &method, const Name &attr,
                         const AttrValue *value, py::TextRange range,
                         error::ErrorCollector &errors) {
  Type name = Lit::str(std::string(attr.view())).to_implicit_type();
  std::vector<CallArg> args{CallArg::arg(CallValue::of_type(name, range))};
  // A null `value` gives the one-argument call that `__delattr__` takes; `__setattr__` gets the
  // name followed by the value.
  if (value != nullptr) args.push_back(CallArg::arg(CallValue::plain(*value)));
  return call_with_args(s, method, nullptr, range, range, args, {}, std::nullopt, errors);
}

void call_attr_setter(AnswersSolver &s, const AttrSetter &setter, const Name &attr,
                      const AttrValue &value, py::TextRange range, error::ErrorCollector &errors) {
  switch (setter.kind) {
  case AttrSetter::Kind::Assign:
    return;
  case AttrSetter::Kind::SetAttr:
    (void)call_with_attr_name(s, setter.ty, attr, &value, range, errors);
    return;
  case AttrSetter::Kind::PropertySetter: {
    // Only the value is passed, so `setter.ty` must be a callable that no longer expects the
    // receiver.
    const CallArg args[] = {CallArg::arg(CallValue::plain(value))};
    (void)call_with_args(s, setter.ty, nullptr, range, range, args, {}, std::nullopt, errors);
    return;
  }
  case AttrSetter::Kind::DescriptorSet: {
    // `__set__(instance, value)`.
    const DescriptorBase &db = *setter.descriptor_base;
    // The instance argument built below needs an instance receiver; a class-object base here means
    // the setter was resolved wrongly.
    TORVANE_CHECK(db.kind != DescriptorBase::Kind::ClassObject,
                  "descriptor setter is never called on a class");
    Type instance = db.kind == DescriptorBase::Kind::SelfType
                        ? Type::make<TypeKind::SelfType>(*db.cls)
                        : db.cls->to_type();
    const CallArg args[] = {CallArg::arg(CallValue::of_type(instance, range)),
                            CallArg::arg(CallValue::plain(value))};
    (void)call_with_args(s, setter.ty, nullptr, range, range, args, {}, std::nullopt, errors);
    return;
  }
  }
}

std::vector<std::optional<AttrSetter>> resolve_setattr(AnswersSolver &s, const AttributeBase &bases,
                                                       const Name &attr, NotFoundOn miss,
                                                       py::TextRange range,
                                                       error::ErrorCollector &errors) {
  std::vector<std::optional<AttrSetter>> out;
  // The slots check comes first and ends the resolution, so a name outside the slots yields one
  // error and not a second one about the missing attribute.
  if (miss.kind == NotFoundOn::Kind::ClassInstance &&
      check_slots_violation(s, *miss.cls, attr, range, errors)) {
    out.emplace_back();
    return out;
  }
  LookupResult r = lookup_magic_dunder_attr(s, bases, Name("__setattr__"));
  for (const FoundAttribute &f : r.found) {
    GetAccess g = resolve_get_access(s, f.attr, attr, range, errors, nullptr);
    if (g.ty) {
      out.push_back(AttrSetter::set_attr(std::move(*g.ty)));
    } else {
      errors.builder(range, ErrorKind::MissingAttribute, g.refused->to_error_msg(attr)).emit();
      out.emplace_back();
    }
  }
  // The message is built from the original miss, so the user reads about the attribute that was
  // written and not about a missing `__setattr__`.
  if (!r.succeeded()) {
    errors.builder(range, ErrorKind::MissingAttribute, miss.to_error_msg(attr)).emit();
    out.emplace_back();
  }
  return out;
}

bool check_slots_violation(AnswersSolver &s, const Class &cls, const Name &attr,
                           py::TextRange range, error::ErrorCollector &errors) {
  std::optional<std::vector<Name>> slots = effective_slots_for_instance_write(s, cls);
  // No list means that nothing restricts the names, which differs from an empty list: that one
  // refuses every name.
  if (!slots) return false;
  if (std::find(slots->begin(), slots->end(), attr) != slots->end()) return false;
  errors
      .builder(range, ErrorKind::MissingAttribute,
               fmt::format("Object of class `{}` has no attribute `{}` (not declared in "
                           "`__slots__`)",
                           cls.name(), attr))
      .emit();
  return true;
}

LocalSlots extract_local_slot_names(AnswersSolver &s, const Class &cls) {
  std::shared_ptr<const ClassMetadata> md_ptr = class_metadata(s, cls);
  const ClassMetadata &md = *md_ptr;
  LocalSlots out;
  auto take = [&](auto &&names) {
    // Set even when there are no names, so that `__slots__ = ()` still counts as a declaration and
    // allows nothing by itself.
    out.declared = true;
    for (const Name &n : names) {
      if (n == "__dict__") out.has_dict = true;
      out.names.push_back(n);
    }
  };
  // A dataclass with `slots` takes its names from its fields, and this wins over an explicit
  // `__slots__`. Slots whose names are not known leave `declared` false, so writes stay
  // unrestricted.
  if (md.dataclass_metadata && md.dataclass_metadata->kws.slots) {
    std::vector<Name> names;
    for (const auto &entry : md.dataclass_metadata->fields) names.push_back(entry.key);
    take(names);
  } else if (md.explicit_slots.kind() == ExplicitSlots::Kind::Known) {
    take(md.explicit_slots.info().names);
  }
  return out;
}

bool declares_slot(AnswersSolver &s, const Class &cls, const Name &attr) {
  // `__dict__` and `__weakref__` in slots ask for those members, which every class has.
  if (attr == "__dict__" || attr == "__weakref__") return false;
  auto names_it = [&](const Class &c) {
    std::shared_ptr<const ClassMetadata> md = class_metadata(s, c);
    // Only explicit slots count here; unlike `extract_local_slot_names`, the fields of a dataclass
    // with `slots` are not consulted.
    if (md->explicit_slots.kind() != ExplicitSlots::Kind::Known) return false;
    const auto &names = md->explicit_slots.info().names;
    return std::find(names.begin(), names.end(), attr) != names.end();
  };
  if (names_it(cls)) return true;
  SolvingContextQueries ctx(s);
  std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(cls);
  if (!mro) return false;
  const ClassMro::Ancestors ancestors = mro->ancestors();
  MroLookupMemo *memo = ctx.mro_lookup_memo();
  if (memo == nullptr) {
    for (const ClassType &a : ancestors)
      if (names_it(a.cls())) return true;
    return false;
  }
  // As member walks do: stop at the first shared segment whose answer is known, and remember
  // the answer for every segment entered on the way.
  bool declared = false;
  bool unanswered = false;
  // Marks the end of the classes walked, which bounds the segments remembered afterwards. A memo
  // hit stops on the segment already known and leaves it out.
  auto stop = ancestors.begin();
  for (; stop != ancestors.end(); ++stop) {
    if (const void *segment = stop.segment_start()) {
      if (const MroLookupMemo::Slot *known = memo->get_slot(segment, attr)) {
        // The stored answer covers the rest of the list from this segment on, and no class before
        // it named the attribute, so it answers for the whole walk.
        declared = known->declared;
        break;
      }
      unanswered = true;
    }
    if (names_it(stop->cls())) {
      declared = true;
      // Moves past the matching class so that a segment starting there is remembered too. With
      // ancestors A, B, C each starting a segment and B naming the attribute, A and B are stored
      // as true and C is left alone.
      ++stop;
      break;
    }
  }
  if (unanswered) {
    // Asked again: a cycle may have begun meanwhile.
    if (MroLookupMemo *keep = ctx.mro_lookup_memo()) {
      for (auto it = ancestors.begin(); it != stop; ++it)
        if (const void *segment = it.segment_start())
          keep->remember_slot(segment, attr, MroLookupMemo::Slot{declared, mro});
    }
  }
  return declared;
}

std::optional<std::vector<Name>> effective_slots_for_instance_write(AnswersSolver &s,
                                                                    const Class &cls) {
  std::vector<ClassType> ancestors = class_ancestors(s, cls);
  static const Name kSetAttr("__setattr__");
  auto declares_setattr = [&](const Class &c) {
    std::vector<Name> names = class_field_names(s, c);
    return std::find(names.begin(), names.end(), kSetAttr) != names.end();
  };
  // An own or inherited `__setattr__` may accept any name, so slots stop restricting before they
  // are even gathered.
  if (declares_setattr(cls)) return std::nullopt;
  for (const ClassType &a : ancestors)
    if (declares_setattr(a.cls())) return std::nullopt;
  LocalSlots own = extract_local_slot_names(s, cls);
  if (!own.declared || own.has_dict) return std::nullopt;
  std::vector<Name> names = std::move(own.names);
  // Every ancestor must declare slots without `__dict__`, since a single one that does not gives
  // instances a dictionary that takes any name. If a class with slots `b`, `a` inherits from one
  // with slots `a`, `c`, the result is `b`, `a`, `c`.
  for (const ClassType &a : ancestors) {
    LocalSlots inherited = extract_local_slot_names(s, a.cls());
    if (!inherited.declared || inherited.has_dict) return std::nullopt;
    for (Name &n : inherited.names)
      if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(std::move(n));
  }
  return names;
}

void check_delattr(AnswersSolver &s, const AttributeBase &bases, const Name &attr,
                   std::optional<NotFoundOn> miss, py::TextRange range,
                   error::ErrorCollector &errors) {
  LookupResult r = lookup_magic_dunder_attr(s, bases, Name("__delattr__"));
  for (const FoundAttribute &f : r.found) {
    GetAccess g = resolve_get_access(s, f.attr, attr, range, errors, nullptr);
    // A refused access leaves no type to call, so the refusal is reported and the next receiver is
    // tried.
    if (g.refused) {
      errors.builder(range, ErrorKind::MissingAttribute, g.refused->to_error_msg(attr)).emit();
      continue;
    }
    // The override is called with the name as a string literal; its result is dropped.
    (void)call_with_attr_name(s, *g.ty, attr, nullptr, range, errors);
  }
  // A caller that passes no miss gets silence here; with one, the error names the attribute being
  // deleted and not `__delattr__`.
  if (miss && !r.succeeded())
    errors.builder(range, ErrorKind::MissingAttribute, miss->to_error_msg(attr)).emit();
}

} // namespace torvane::alt
