// Answers are read from the published slots only (a slot being published is waited for); the
// ranking never starts an inference of its own. An inherited annotation whose answer is not
// published is ranked from the ancestor's published class field, which carries the same
// annotation, or from the ranks the solutions hook recorded once the ancestor's answers are
// gone.

#include "lib/commands/coverage/slots.h"

#include "lib/alt/answers/families.h"
#include "lib/alt/class/mro.h"
#include "lib/alt/types/class_field.h"
#include "lib/alt/types/class_metadata_record.h"
#include "lib/state/state.h"
#include "types/known_class.h"
#include "util/check.h"

#include <algorithm>

namespace torvane::commands::coverage {

namespace {

using binding::Binding;
using binding::BindingKind;

// Used when no type can be read for the annotation. A written annotation expression still counts
// as `Typed`, because the slot was annotated even if its type is unknown; the other binding kinds
// give `Untyped`.
SlotRank rank_without_type(const binding::BindingAnnotation &ann) {
  return ann.kind == binding::BindingAnnotation::Kind::AnnotateExpr ? SlotRank::Typed
                                                                    : SlotRank::Untyped;
}

// Both paths return a value, and the callers dereference the result without a test, so a new path
// that returns nothing would break them.
std::optional<SlotRank> rank_of_annotation_value(const Annotation &a,
                                                 const binding::BindingAnnotation &ann) {
  if (!a.ty) return rank_without_type(ann);
  return a.ty->is_any() ? SlotRank::Any : SlotRank::Typed;
}

// The built-in classes whose constructor call makes the variable's type evident.
bool evident_builtin(const Class &cls) {
  // Compared by known-class identity rather than by name, so a user class that happens to be
  // called `list` does not match.
  static constexpr KnownClass kEvident[] = {
      KnownClass::Builtins_bool,       KnownClass::Builtins_bytearray,  KnownClass::Builtins_bytes,
      KnownClass::Builtins_complex,    KnownClass::Builtins_dict,       KnownClass::Builtins_float,
      KnownClass::Builtins_frozendict, KnownClass::Builtins_frozenset,  KnownClass::Builtins_int,
      KnownClass::Builtins_list,       KnownClass::Builtins_memoryview, KnownClass::Builtins_object,
      KnownClass::Builtins_range,      KnownClass::Builtins_sentinel,   KnownClass::Builtins_set,
      KnownClass::Builtins_slice,      KnownClass::Builtins_str,        KnownClass::Builtins_tuple,
  };
  return std::any_of(std::begin(kEvident), std::end(kEvident),
                     [&cls](KnownClass k) { return cls.has_known_class(k); });
}

} // namespace

void AnnotatedFields::put(const Handle &handle, std::map<FieldKey, SlotRank> ranks) {
  fields_.lock()->insert(handle, std::move(ranks));
}

// The lock is held to the end because `ranks` points into the guarded map. There are three
// outcomes: a module that was never recorded is fatal, a field missing from a recorded module
// gives nothing, and a recorded field gives exactly one slot.
std::optional<SlotCounts> AnnotatedFields::get(const Handle &handle, const FieldKey &key) const {
  auto fields = fields_.lock();
  const std::map<FieldKey, SlotRank> *ranks = fields->get(handle);
  TORVANE_CHECK(ranks != nullptr,
                "an evicted module's annotations were recorded by the solutions hook");
  auto it = ranks->find(key);
  if (it == ranks->end()) return std::nullopt;
  return SlotCounts::one(it->second);
}

SlotRank rank_annotation(const alt::Answers &answers, Idx<binding::KeyAnnotation> idx) {
  const binding::BindingAnnotation &ann = answers.bindings().get(idx);
  const alt::AnnotationWithTarget *value = answers.slot(idx).get();
  // An unpublished answer is not computed here; the rank then comes from how the binding was
  // written.
  if (value == nullptr) return rank_without_type(ann);
  return *rank_of_annotation_value(value->annotation, ann);
}

SlotCounts classify_annotation(const alt::Answers &answers,
                               binding::OptIdx<binding::KeyAnnotation> idx) {
  // A missing annotation is still one typable slot. Returning `none()` here would hide the gap
  // from the totals.
  if (!idx) return SlotCounts::one(SlotRank::Untyped);
  return SlotCounts::one(rank_annotation(answers, *idx));
}

SlotCounts untyped_if_call(const alt::Answers &answers, Idx<binding::Key> key,
                           const py::Expr &value) {
  // A value that is not a call adds no slot, so `x = 5` counts nothing while `x = make()` may
  // count one untyped slot.
  const auto *call = value.dyn<py::ExprCall>();
  if (call == nullptr) return SlotCounts::none();
  std::optional<Type> ty = answers.get_type_at(key);
  // Without a published type nothing shows that the call is evident, so it counts as untyped.
  if (!ty) return SlotCounts::one(SlotRank::Untyped);
  // `dict(a=1)` is inferred as an anonymous typed dict, which stands for a plain dict here.
  if (ty->is(TypeKind::TypedDict) && ty->get<TypeKind::TypedDict>().is_anonymous()) {
    const auto *name = call->func.dyn<py::ExprName>();
    if (name && name->id == "dict") return SlotCounts::none();
  }
  if (ty->is(TypeKind::ClassType)) {
    const Class &cls = ty->get<TypeKind::ClassType>().cls();
    // The callee must be spelled like the resulting class and the class must be in the builtin
    // list. `x = int("3")` gives no slot; `x = Foo()` passes the name test but not the list, and
    // ends as one untyped slot.
    if (const auto *name = call->func.dyn<py::ExprName>();
        name && name->id == cls.name() && evident_builtin(cls))
      return SlotCounts::none();
    // An explicitly subscripted constructor states its type for any class, not just the builtins:
    // `Box[int]()` and `m.Box[int]()` both match a result of class `Box` and give no slot.
    if (const auto *sub = call->func.dyn<py::ExprSubscript>()) {
      const auto *base_name = sub->value.dyn<py::ExprName>();
      const auto *base_attr = sub->value.dyn<py::ExprAttribute>();
      if ((base_name && base_name->id == cls.name()) ||
          (base_attr && base_attr->attr.id == cls.name()))
        return SlotCounts::none();
    }
  }
  return SlotCounts::one(SlotRank::Untyped);
}

bool involves_import_or_def(const binding::Bindings &bindings, Idx<binding::Key> key,
                            std::set<uint32_t> &visited) {
  // A key already visited answers false, which ends cycles through loop bindings. This loses
  // nothing, since the first visit reports a true result up the whole recursion. Callers pass a
  // fresh set for each question.
  if (!visited.insert(key.idx()).second) return false;
  const Binding &b = bindings.get(key);
  switch (b.kind()) {
  case BindingKind::Forward:
  case BindingKind::PromoteForward:
  case BindingKind::ForwardToFirstUse:
  case BindingKind::Narrow:
    return involves_import_or_def(bindings, b.key_idx(), visited);
  case BindingKind::Phi:
    // One matching branch is enough: a name imported in a `try` and assigned `None` in the
    // `except` still counts as standing for an import.
    for (const binding::BranchInfo &branch : b.phi_branches()) {
      if (involves_import_or_def(bindings, branch.value_key, visited)) return true;
    }
    return false;
  case BindingKind::LoopPhi: {
    const binding::LoopPhiData &loop = b.payload<binding::LoopPhiData>();
    if (involves_import_or_def(bindings, loop.prior, visited)) return true;
    for (Idx<binding::Key> branch : loop.branches) {
      if (involves_import_or_def(bindings, branch, visited)) return true;
    }
    return false;
  }
  case BindingKind::Function:
  case BindingKind::Import:
  case BindingKind::ClassDef:
  case BindingKind::Module:
    return true;
  default:
    return false;
  }
}

// A class without an MRO key and one whose answer is not published both give null, so callers need
// a single test.
std::shared_ptr<const ClassMro> class_mro(const alt::Answers &answers, ClassDefIndex cls) {
  auto key = answers.bindings().find_key(binding::KeyClassMro{cls});
  if (!key) return nullptr;
  const std::shared_ptr<const ClassMro> *mro = answers.slot(*key).get();
  return mro == nullptr ? nullptr : *mro;
}

bool is_schema_class(const alt::Answers &answers, ClassDefIndex cls) {
  auto key = answers.bindings().find_key(binding::KeyClassMetadata{cls});
  if (!key) return false;
  const std::shared_ptr<const ClassMetadata> *m = answers.slot(*key).get();
  // Unpublished metadata means false, so the class is then treated as an ordinary one.
  if (m == nullptr || *m == nullptr) return false;
  const ClassMetadata &md = **m;
  if (md.dataclass_metadata || md.enum_metadata || md.typed_dict_metadata ||
      md.named_tuple_metadata || md.pydantic_model_kind)
    return true;
  return md.is_attrs_class;
}

binding::OptIdx<binding::KeyAnnotation>
field_annotation(const binding::ClassFieldDefinition &definition) {
  using Kind = binding::ClassFieldDefinition::Kind;
  switch (definition.kind) {
  case Kind::DeclaredByAnnotation:
  case Kind::AssignedInBody:
  case Kind::DefinedInMethod:
    return definition.annotation;
  default:
    return {};
  }
}

std::optional<SlotCounts> inherited_annotation_slots(const alt::Answers &answers,
                                                     const Transaction &transaction,
                                                     const Handle &handle,
                                                     const AnnotatedFields &store,
                                                     ClassDefIndex cls, std::string_view name) {
  std::shared_ptr<const ClassMro> mro = class_mro(answers, cls);
  if (!mro) return std::nullopt;
  for (const ClassType &ancestor : mro->ancestors()) {
    const Class &a = ancestor.cls();
    // The handle combines the ancestor's own name and path with the asking module's system info,
    // so the lookup stays within the same configuration.
    const Handle ancestor_handle(ModuleNameWithKind{a.module_name(), ModuleNameKind::Guaranteed},
                                 a.module().path(), handle.sys_info());
    const FieldKey field_key{a.index().value, std::string(name)};
    std::shared_ptr<const ModuleAnswers> other = transaction.get_answers(ancestor_handle);
    // Once the answers are gone the store must already hold that module, since `get` is fatal
    // otherwise. A field it does not list sends the search on to the next ancestor.
    if (!other || !other->answers) {
      if (std::optional<SlotCounts> recorded = store.get(ancestor_handle, field_key))
        return recorded;
      continue;
    }
    const alt::Answers &theirs = *other->answers;
    const binding::Bindings &b = theirs.bindings();
    auto field = b.class_field_key(a.index(), name);
    if (!field) continue;
    const binding::BindingClassField &binding = b.get(*field);
    binding::OptIdx<binding::KeyAnnotation> ann = field_annotation(binding.definition);
    // An ancestor that defines the field without annotating it does not end the search; a more
    // distant one may still annotate it.
    if (!ann) continue;
    // The slot is tested first because `rank_annotation` on an empty slot falls back to the
    // written form, which would rank an annotation of `Any` as `Typed`.
    if (theirs.slot(*ann).load() != 0) return SlotCounts::one(rank_annotation(theirs, *ann));
    // Not solved in that module: the published field carries the same annotation.
    const std::shared_ptr<const ClassField> *solved = theirs.slot(*field).get();
    // If the class field is not published either, this ancestor gives no rank and the walk goes
    // on.
    if (solved != nullptr && *solved != nullptr && (*solved)->annotation()) {
      return SlotCounts::one(*rank_of_annotation_value(*(*solved)->annotation(), b.get(*ann)));
    }
  }
  return std::nullopt;
}

} // namespace torvane::commands::coverage
