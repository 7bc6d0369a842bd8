/*
 * Writes a JSON document that maps module names to their bindings, each with its solved answer,
 * and to their diagnostics. `write_debug_info` gathers answers and diagnostics, settles which
 * module stands under each name, then has workers build one part of text per module and passes the
 * parts to a sink in order. Within a part, `family_entries` runs once per key family; the family's
 * types select the overloads of `expand`, `binding_text` and `result_text`, with a template as the
 * fallback. The workers share one locked `Handoff`, which keeps the output in order. `debug_info`
 * is the same run with a string as its sink.
 */
#include "lib/report/debug_info/debug_info.h"

#include "lib/alt/answers/answers.h"
#include "lib/alt/answers/families.h"
#include "lib/alt/types/legacy_lookup.h"
#include "lib/binding/bindings.h"
#include "lib/report/lookup/module_name.h"
#include "types/display.h"
#include "types/tparams.h"
#include "util/check.h"
#include "util/json_text.h"
#include "util/lock.h"

#include <atomic>
#include <fmt/format.h>
#include <unordered_map>
#include <vector>

namespace torvane::report {

namespace {

// Type variables that have solutions are replaced by them before an answer is shown; the
// families without types show their answers unchanged.
template <class A> void expand(Solver &, A &) {}
// These exact matches win over the template above. They change their argument in place, so
// `family_entries` hands them a copy of the answer.
void expand(Solver &s, Type &t) { s.expand_mut(t); }
void expand(Solver &s, TypeInfo &t) {
  // A `TypeInfo` can carry further types in its facets, which expanding `ty` alone would not
  // reach.
  s.expand_mut(t.ty);
  if (t.facets) t.facets->recurse_mut([&](Type &x) { s.expand_mut(x); });
}
void expand(Solver &s, TypeAlias &a) { s.expand_mut(a.ty); }
void expand(Solver &s, alt::Decorator &d) { s.expand_mut(d.ty); }
void expand(Solver &s, alt::AnnotationWithTarget &a) {
  // An annotation may hold no type; there is nothing to expand then.
  if (a.annotation.ty) s.expand_mut(*a.annotation.ty);
}

// The binding and answer texts of the entries. The report's own forms name what a binding is
// about (its class, its function, its expression) without the binder's bookkeeping; the main
// family's bindings, class fields' definitions and every type keep the display
// forms of their own types.
class EntryText {
public:
  // Keeps a reference, so the bindings must outlive this object. `name` and `function_name` return
  // views, which the callers below pass straight into formatting or display calls instead of
  // storing.
  explicit EntryText(const binding::Bindings &b) : b_(b), ctx_(b.key_context()) {}

  template <class K> std::string key(Idx<K> i) const {
    return b_.keys<K>().idx_to_key(i).display(ctx_);
  }
  // An absent index reads "None", so callers can pass an optional index without testing it first.
  template <class K> std::string key(binding::OptIdx<K> i) const { return i ? key(*i) : "None"; }
  std::string_view name(binding::NameId n) const { return b_.names().text(n); }
  std::string code(py::TextRange r) const { return std::string(b_.module().code_at(r)); }
  // The text is the module's source taken by range, not a rendering of the tree, so it can hold
  // quotes and line breaks; `append_json_string` escapes them when the entry is written.
  std::string expr(binding::ExprRef e) const { return e ? code(e->range()) : "None"; }
  std::string range(py::TextRange r) const { return ctx_.range(r); }
  // Two keys K1 and K2 give "K1, K2". An empty list gives an empty string, so callers that want
  // brackets add them themselves.
  template <class K> std::string keys(std::span<const Idx<K>> list) const {
    std::string out;
    for (Idx<K> i : list) {
      if (!out.empty()) out += ", ";
      out += key(i);
    }
    return out;
  }
  // Goes from the index to the function's binding and takes the name from there, for bindings that
  // hold only the index.
  std::string_view function_name(Idx<binding::KeyUndecoratedFunction> f) const {
    return name(b_.get(f).def.name.name);
  }
  const binding::BindingTable &table() const { return b_.table(); }

private:
  const binding::Bindings &b_;
  binding::KeyContext ctx_;
};

// The fallback for families without an overload below. An overload for the exact binding type is
// preferred to this template, so adding one is enough to change a family's text.
template <class B> std::string binding_text(const B &b, const EntryText &e) {
  return binding::display_family_binding(b, e.table());
}
std::string_view flag(bool b) { return b ? "true" : "false"; }
// The ids 3 and 7 give "[UnsetNodeId(3), UnsetNodeId(7)]", and no ids give "[]".
std::string unset_nodes_debug(std::span<const binding::UnsetNodeId> ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i)
    fmt::format_to(std::back_inserter(out), "{}UnsetNodeId({})", i ? ", " : "", ids[i].value);
  return out + "]";
}
// The doubled braces are how the format string writes single ones: position 4 gives "Idx { idx: 4,
// phantom: PhantomData<...> }" with the key type's qualified name between the angle brackets.
std::string class_idx_debug(Idx<binding::KeyClass> i) {
  return fmt::format("Idx {{ idx: {}, phantom: PhantomData<{}> }}", i.idx(),
                     binding::KeyClass::kQualifiedName);
}
// The same form as `class_idx_debug`, wrapped in "Some(...)" because this index is optional; an
// absent one is "None".
std::string annotation_idx_debug(binding::OptIdx<binding::KeyAnnotation> i) {
  if (!i) return "None";
  return fmt::format("Some(Idx {{ idx: {}, phantom: PhantomData<{}> }})", (*i).idx(),
                     binding::KeyAnnotation::kQualifiedName);
}
// One status per initialization, in list order. Only a deferred one carries ids, which are nested
// as a list of their own: "[Initialized, Deferred([UnsetNodeId(3)])]".
std::string initializations_debug(std::span<const binding::InitializationStatus> list) {
  using K = binding::InitializationStatus::Kind;
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ", ";
    switch (list[i].kind) {
    case K::Initialized:
      out += "Initialized";
      break;
    case K::Uninitialized:
      out += "Uninitialized";
      break;
    case K::Deferred:
      out += "Deferred(" + unset_nodes_debug(list[i].ids.span()) + ")";
      break;
    }
  }
  return out + "]";
}

// The checks' texts name what each check is about; the binder's own printed form keeps its
// bookkeeping (flags, counts) for the binding dumps.
std::string binding_text(const binding::BindingExpect &b, const EntryText &e) {
  using EK = binding::BindingExpectKind;
  // The kind decides which payload type may be read, so a case must name the type stored for its
  // kind; the three kinds about a single expression read `expr()` instead. Every case returns, and
  // a kind without a case ends at the "?" below.
  switch (b.kind()) {
  case EK::TypeCheckExpr:
    return fmt::format("TypeCheckExpr({})", e.expr(b.expr()));
  case EK::TypeCheckBaseClassExpr:
    return fmt::format("TypeCheckBaseClassExpr({})", e.expr(b.expr()));
  case EK::Bool:
    return fmt::format("Bool({})", e.expr(b.expr()));
  case EK::UnpackedLength: {
    const auto &d = b.payload<binding::UnpackedLengthData>();
    // The comparison and the count are printed without a space: an expectation of kind `Eq` with
    // count 2 ends in "==2", one of another kind in ">=2".
    return fmt::format(
        "UnpackLength({} {} {}{})", e.key(d.value), e.range(d.range),
        d.expect.kind == binding::SizeExpectation::Kind::Eq ? "==" : ">=", d.expect.count);
  }
  case EK::CheckRaisedException: {
    const auto &d = b.payload<binding::RaisedException>();
    // The cause is printed only when there is one: exception A with cause B gives
    // "RaisedException::WithCause(A, B)", and A alone gives "RaisedException::WithoutCause(A)".
    if (d.has_cause())
      return fmt::format("RaisedException::WithCause({}, {})", e.expr(d.exc), e.expr(d.cause));
    return fmt::format("RaisedException::WithoutCause({})", e.expr(d.exc));
  }
  case EK::Redefinition: {
    const auto &d = b.payload<binding::RedefinitionData>();
    return fmt::format("Redefinition({} == {} on {})", e.key(d.new_), e.key(d.existing),
                       e.name(d.name));
  }
  case EK::ValidateImplicitReturn: {
    const auto &d = b.payload<binding::ValidateImplicitReturnData>();
    return fmt::format("ValidateImplicitReturn({}, {})", e.key(d.annotation),
                       e.key(d.implicit_return));
  }
  case EK::MatchExhaustiveness: {
    const auto &d = b.payload<binding::MatchExhaustivenessData>();
    return fmt::format("MatchExhaustiveness({}, {})", e.key(d.subject_idx),
                       e.range(d.subject_range));
  }
  case EK::MatchCaseReachability: {
    const auto &d = b.payload<binding::MatchCaseReachabilityData>();
    return fmt::format("MatchCaseReachability({}, {})", e.key(d.subject_idx),
                       e.range(d.case_range));
  }
  case EK::GatedSuiteReachability: {
    // The gated stretch runs from the first gate to the end of the suite.
    const auto &d = b.payload<binding::GatedSuiteReachabilityData>();
    // An empty list has no front element to read, so the range then starts at its own end and is
    // empty. With gates starting at 40 and 60 and an end of 90, the range is 40 to 90 and the
    // count printed is 2.
    const py::TextSize start = d.gates.empty() ? d.end : d.gates.span().front().start;
    return fmt::format("GatedSuiteReachability({}, {})", d.gates.size(),
                       e.range(py::TextRange{start, d.end}));
  }
  case EK::BranchSuiteReachability:
    // Only the number of branches is shown, not their ranges.
    return fmt::format("BranchSuiteReachability({})",
                       b.payload<binding::List<binding::BranchSuite>>().size());
  case EK::ExceptClauseReachability: {
    const auto &d = b.payload<binding::ExceptClauseReachabilityData>();
    // When `everything` is set the class list is not read and "bare" stands in its place.
    // Otherwise the classes' keys go in brackets, which are empty when there are no classes. Of
    // the preceding clauses only the number is shown.
    std::string caught =
        d.catches.everything ? std::string("bare") : "[" + e.keys(d.catches.classes.span()) + "]";
    return fmt::format("ExceptClauseReachability({}, {} preceding, {}, {})", caught,
                       d.preceding.size(), flag(d.is_star), e.range(d.range));
  }
  case EK::PrivateAttributeAccess: {
    const auto &d = b.payload<binding::PrivateAttributeAccessCheck>();
    return fmt::format("PrivateAttributeAccess({}, {}, {})", e.expr(d.value), e.name(d.attr.name),
                       e.keys(d.class_idxs.span()));
  }
  case EK::UninitializedCheck: {
    const auto &d = b.payload<binding::UninitializedCheckData>();
    return fmt::format("UninitializedCheck({}, {}, {})", e.name(d.name), e.range(d.range),
                       unset_nodes_debug(d.unset_nodes.span()));
  }
  case EK::UninitializedAttributeCheck: {
    const auto &d = b.payload<binding::UninitializedAttributeCheckData>();
    return fmt::format("UninitializedAttributeCheck({}, {}, {}, {}, {}, {})", e.name(d.name),
                       e.range(d.range), class_idx_debug(d.cls), flag(d.is_instance),
                       annotation_idx_debug(d.declared_annotation),
                       initializations_debug(d.initializations.span()));
  }
  case EK::ForwardRefUnion: {
    const auto &d = b.payload<binding::ForwardRefUnionData>();
    return fmt::format("ForwardRefUnion({}, {}, {}, {}, {})", e.expr(d.left), e.expr(d.right),
                       flag(d.left_is_forward_ref), flag(d.right_is_forward_ref), e.range(d.range));
  }
  case EK::ImplicitAliasCheck: {
    const auto &d = b.payload<binding::ImplicitAliasCheckData>();
    return fmt::format("ImplicitAliasCheck({}, {})", e.name(d.name), d.problem);
  }
  }
  return "?";
}
std::string binding_text(const binding::BindingTypeAlias &b, const EntryText &e) {
  using K = binding::BindingTypeAlias::Kind;
  // A kind that is neither `Legacy` nor `Scoped` is shown as "TypeAliasType", so a new kind would
  // need its own branch here.
  const char *variant = b.kind == K::Legacy   ? "Legacy"
                        : b.kind == K::Scoped ? "Scoped"
                                              : "TypeAliasType";
  return fmt::format("BindingTypeAlias::{}({})", variant, e.name(b.name));
}
std::string binding_text(const binding::BindingExport &b, const EntryText &e) {
  using K = binding::BindingExport::Kind;
  switch (b.kind) {
  case K::Forward:
    return fmt::format("BindingExport::Forward({})", e.key(b.idx));
  case K::PromoteForward:
    return fmt::format("BindingExport::PromoteForward({})", e.key(b.idx));
  case K::AnnotatedForward:
    return fmt::format("BindingExport::AnnotatedForward({}, {})", e.key(b.annotation),
                       e.key(b.idx));
  case K::SpecialForm:
    return fmt::format("BindingExport::SpecialForm({}, {})", special_form_name(b.special_form),
                       e.key(b.idx));
  }
  return "?";
}
std::string binding_text(const binding::BindingDecorator &b, const EntryText &e) {
  return fmt::format("BindingDecorator({})", e.expr(b.expr));
}
std::string binding_text(const binding::BindingDecoratedFunction &b, const EntryText &e) {
  return fmt::format("BindingDecoratedFunction({})", e.function_name(b.undecorated_idx));
}
std::string binding_text(const binding::BindingUndecoratedFunction &b, const EntryText &e) {
  return fmt::format("BindingUndecoratedFunction({})", e.name(b.def.name.name));
}
std::string binding_text(const binding::BindingUndecoratedFunctionRange &b, const EntryText &e) {
  return fmt::format("BindingUndecoratedFunctionRange({})", e.code(b.id.range));
}
std::string binding_text(const binding::BindingClass &b, const EntryText &e) {
  // `class_def` is read only under the `ClassDef` kind; for the other kind the name comes from the
  // binding itself.
  if (b.kind == binding::BindingClass::Kind::ClassDef) {
    return fmt::format("ClassDef({})", e.name(b.class_def->def.name.name));
  }
  return fmt::format("FunctionalClassDef({})", e.name(b.name.name));
}
std::string binding_text(const binding::BindingTParams &b, const EntryText &e) {
  return fmt::format("BindingTParams({})", e.name(b.name.name));
}
std::string binding_text(const binding::BindingClassBaseType &b, const EntryText &e) {
  return fmt::format("BindingClassBaseType({})", e.key(b.class_idx));
}
// An expression is shown as its source text, a binding in the display form that the main family's
// bindings use.
std::string expr_or_binding_text(const binding::ExprOrBinding &v, const EntryText &e) {
  return v.is_expr() ? e.expr(v.as_expr())
                     : binding::display_family_binding(v.as_binding(), e.table());
}
// The report's short form of a field definition: its variant and what identifies it; the binding
// dumps of lib/binding show every field.
std::string field_definition_text(const binding::ClassFieldDefinition &d, const EntryText &e) {
  using FK = binding::ClassFieldDefinition::Kind;
  // A trailing ".." tells the reader that the definition has more fields than the line shows. The
  // flags carry their names, since three bare booleans in a row could not be told apart.
  switch (d.kind) {
  case FK::DeclaredByAnnotation:
    return fmt::format("ClassFieldDefinition::DeclaredByAnnotation({}, "
                       "initialized_in_recognized_method={}, initialized_in_method={}, "
                       "initialized_on_new_instance={})",
                       e.key(d.annotation), flag(d.initialized_in_recognized_method),
                       flag(d.initialized_in_method), flag(d.initialized_on_new_instance));
  case FK::DeclaredWithoutAnnotation:
    return "ClassFieldDefinition::DeclaredWithoutAnnotation";
  case FK::AssignedInBody:
    return fmt::format("ClassFieldDefinition::AssignedInBody({}, ..)",
                       d.value ? expr_or_binding_text(*d.value, e) : std::string("None"));
  case FK::MethodLike:
    return fmt::format("ClassFieldDefinition::MethodLike({}, ..)", e.key(d.definition));
  case FK::NestedClass:
    return fmt::format("ClassFieldDefinition::NestedClass({})", e.key(d.definition));
  case FK::DefinedWithoutAssign:
    return fmt::format("ClassFieldDefinition::DefinedWithoutAssign({})", e.key(d.definition));
  case FK::DefinedInMethod: {
    std::string values;
    // The values are joined in their stored order inside one pair of brackets, so a definition
    // without values reads "DefinedInMethod([], ..)".
    for (const binding::ExprOrBinding &v : d.values) {
      if (!values.empty()) values += ", ";
      values += expr_or_binding_text(v, e);
    }
    return fmt::format("ClassFieldDefinition::DefinedInMethod([{}], ..)", values);
  }
  }
  return "?";
}
std::string binding_text(const binding::BindingClassField &b, const EntryText &e) {
  return fmt::format("BindingClassField({}, {}, {})", e.key(b.class_idx), e.name(b.name),
                     field_definition_text(b.definition, e));
}
std::string binding_text(const binding::BindingClassSynthesizedFields &b, const EntryText &e) {
  return fmt::format("BindingClassSynthesizedFields({})", e.key(b.class_idx));
}
std::string binding_text(const binding::BindingVariance &b, const EntryText &e) {
  return fmt::format("BindingVariance({})", e.key(b.class_key));
}
std::string binding_text(const binding::BindingClassChecks &b, const EntryText &e) {
  return fmt::format("BindingClassChecks({})", e.key(b.class_idx));
}
std::string binding_text(const binding::BindingAnnotation &b, const EntryText &e) {
  using K = binding::BindingAnnotation::Kind;
  // The target holds its name as an id and cannot print it alone, so the text is looked up here
  // and passed in. Two of the three kinds use the result.
  const std::string target = b.target.display(e.name(b.target.name));
  switch (b.kind) {
  case K::AnnotateExpr:
    // Both arms of the last argument are views, so the conditional has a single type and the
    // function's name is not copied before it is formatted.
    return fmt::format("AnnotateExpr({}, {}, {}, {})", target, e.expr(b.expr), e.key(b.class_key),
                       b.func ? e.function_name(*b.func) : std::string_view("None"));
  case K::DocstringParam:
    return fmt::format("DocstringParam({}, {})", e.name(b.param_name), e.expr(b.expr));
  case K::SpecialForm:
    return fmt::format("SpecialForm({}, {})", target, special_form_name(b.special_form));
  }
  return "?";
}
std::string binding_text(const binding::BindingClassMetadata &b, const EntryText &e) {
  return fmt::format("BindingClassMetadata({}, ..)", e.key(b.class_idx));
}
// The unused parameter stays so that `family_entries` can call every overload in the same way.
std::string binding_text(const binding::BindingDjangoRelations &b, const EntryText &) {
  return fmt::format("BindingDjangoRelations(len={})", b.classes.size());
}
std::string binding_text(const binding::BindingClassMro &b, const EntryText &e) {
  return fmt::format("BindingClassMro({}, ..)", e.key(b.class_idx));
}
std::string binding_text(const binding::BindingClassDisjointBase &b, const EntryText &e) {
  return fmt::format("BindingClassDisjointBase({})", e.key(b.class_idx));
}
std::string binding_text(const binding::BindingAbstractClassCheck &b, const EntryText &e) {
  return fmt::format("BindingAbstractClassCheck({})", e.key(b.class_idx));
}
std::string binding_text(const binding::BindingClassSubscriptSymmetry &b, const EntryText &e) {
  return fmt::format("BindingClassSubscriptSymmetry({})", e.key(b.class_idx));
}
std::string binding_text(const binding::BindingLegacyTypeParam &b, const EntryText &e) {
  // A module-keyed parameter is reached through attributes, which are appended to the key in
  // order: a key K with the attributes a and T gives "BindingLegacyTypeParam(K.a.T)". For other
  // kinds the key stands alone.
  std::string out = "BindingLegacyTypeParam(" + e.key(b.idx);
  if (b.kind == binding::BindingLegacyTypeParam::Kind::ModuleKeyed) {
    for (binding::NameId attr : b.attrs)
      fmt::format_to(std::back_inserter(out), ".{}", e.name(attr));
  }
  return out + ")";
}
std::string binding_text(const binding::BindingYield &b, const EntryText &e) {
  // The range is that of the whole yield expression, so the text includes the keyword as well as
  // the value.
  return fmt::format("BindingYield({})", b.expr ? e.code(b.expr->range) : "None");
}
std::string binding_text(const binding::BindingYieldFrom &b, const EntryText &e) {
  return fmt::format("BindingYieldFrom({})", b.expr ? e.code(b.expr->range) : "None");
}

// The fallback for answers without an overload below, chosen in the same way as for
// `binding_text`.
template <class A> std::string result_text(const A &a, const EntryText &) {
  return alt::family_detail::display_answer(a);
}
// For families whose answer carries no value: "()" tells a solved entry apart from one without an
// answer, which reads "None".
std::string result_text(const alt::EmptyAnswer &, const EntryText &) { return "()"; }
// Each parameter in its declaration form: name, bound or constraints, default.
std::string result_text(const Arc<TParams> &a, const EntryText &) {
  // The text starts with the opening bracket, so a length above 1 means that a parameter has been
  // written and a comma is due.
  std::string out = "[";
  for (const Quantified &q : a->items()) {
    if (out.size() > 1) out += ", ";
    out += display_with_bounds(q);
  }
  return out + "]";
}
// The parameter's name, or the type that was found instead of a parameter.
std::string result_text(const LegacyTypeParameterLookup &a, const EntryText &) {
  return display_string(a);
}
std::string result_text(const alt::Decorator &a, const EntryText &) {
  return fmt::format("Decorator[{}]", alt::family_detail::display_answer(a.ty));
}
// Prints the offsets as stored, start and end with ".." between, not the line and column form that
// the entry's location has.
std::string result_text(const alt::UndecoratedFunctionRangeAnswer &a, const EntryText &) {
  return fmt::format("UndecoratedFunctionRangeAnswer({}..{})", a.id.range.start, a.id.range.end);
}
std::string result_text(const alt::AnnotationWithTarget &a, const EntryText &e) {
  return fmt::format("{}: {}", a.target.display(e.name(a.target.name)), a.annotation.display());
}
std::string result_text(const alt::YieldResult &a, const EntryText &) {
  return fmt::format("yield: {}, send: {}", alt::family_detail::display_answer(a.yield_ty),
                     alt::family_detail::display_answer(a.send_ty));
}
std::string result_text(const alt::YieldFromResult &a, const EntryText &) {
  return fmt::format("yield: {}, send: {}, return: {}",
                     alt::family_detail::display_answer(a.yield_ty),
                     alt::family_detail::display_answer(a.send_ty),
                     alt::family_detail::display_answer(a.return_ty));
}

// Appends one binding entry per key of the family, each after a line break:
// {"key":…,"location":…,"binding":…,"result":…}, the entries separated by commas.
template <class K>
void family_entries(const alt::Answers &answers, const Module &module, std::string &out,
                    bool &first) {
  using F = alt::KeyFamily<K>;
  // Everything below reads from these bindings: the index gives the keys, and the same position
  // gives a key's binding, range and answer slot.
  const binding::Bindings &bindings = answers.bindings();
  const auto &index = bindings.keys<K>();
  binding::KeyContext ctx = bindings.key_context();
  const EntryText text(bindings);
  for (size_t i = 0; i < index.len(); ++i) {
    Idx<K> idx = Idx<K>::from_position(i);
    const auto &binding = bindings.get(idx);
    // `key_range` takes an index that does not carry its family in its type, so the family's
    // number goes along with the position.
    py::TextRange range = answers.key_range(alt::AnyIdx{F::kFamily, idx.idx()});
    std::string result = "None";
    // An empty slot means that there is no answer for the key; the entry is still written, with
    // "None" as its result.
    if (const auto *answer = answers.slot<K>(idx).get()) {
      // Expanding changes the value in place, and the slot's answer is only read here, so the work
      // is done on a copy.
      typename F::Answer copy = *answer;
      expand(answers.solver(), copy);
      result = result_text(copy, text);
    }
    // `first` belongs to the caller and lives across the families of one module. A family that
    // starts after another has written entries therefore begins with a comma, and a family without
    // keys leaves the flag as it was.
    out += first ? "\n{\"key\":" : ",\n{\"key\":";
    first = false;
    append_json_string(out, index.idx_to_key(idx).display(ctx));
    // Digits, colons and dashes: nothing to escape.
    out += ",\"location\":\"";
    module.display_range(range).append_to(out);
    out += '"';
    out += ",\"binding\":";
    append_json_string(out, binding_text(binding, text));
    out += ",\"result\":";
    append_json_string(out, result);
    out += '}';
  }
}

} // namespace

// Decides by the last extension alone, in exact case: "out.js" and "out.min.js" give true, while
// "out.JS" and "out" give false. A leading dot starts a hidden file's name, not an extension, so
// ".js" gives false too.
bool wants_javascript(const std::filesystem::path &file) {
  std::string name = file.filename().string();
  if (name.empty() || name == "..") return false;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return name.substr(dot + 1) == "js";
}

// The sink gets the text in order and is never entered by two threads at once, but it may run on a
// worker thread. A piece is valid only during the call, since its memory is freed right after it.
// The first failure is returned, and the sink is not called again after it.
Status write_debug_info(Transaction &transaction, std::span<const Handle> handles, bool javascript,
                        const std::function<Status(std::string_view)> &sink) {
  // The shared pointers keep each module's answers alive while the workers read them. Answers for
  // every handle must be available by now; a missing one is fatal.
  std::vector<std::shared_ptr<const ModuleAnswers>> modules;
  for (const Handle &h : handles) {
    std::shared_ptr<const ModuleAnswers> answers = transaction.get_answers(h);
    if (!answers) TORVANE_FATAL("Everything to be computed for debug info");
    modules.push_back(std::move(answers));
  }
  // Each path's diagnostics as the text of a JSON list, without its closing bracket.
  std::unordered_map<ModulePath, std::string> errors;
  error::CollectedErrors collected = transaction.get_errors(handles).collect_errors();
  // Ordinary diagnostics come before revealed types within each path's list.
  for (const std::vector<error::Error> *list : {&collected.shown, &collected.reveal_types}) {
    for (const error::Error &e : *list) {
      // `inserted` is true only for a path's first diagnostic, when the text is just "[", so it
      // also decides about the comma: two diagnostics leave "[{...},{...}" for the part builder to
      // close.
      auto [it, inserted] = errors.try_emplace(e.module().path(), "[");
      std::string &text = it->second;
      text += inserted ? "{\"location\":" : ",{\"location\":";
      append_json_string(text, e.display_range().to_string());
      text += ",\"message\":";
      // Details follow the header after a line break, which is escaped so that the message stays
      // one JSON string.
      append_json_string(text, e.msg_details()
                                   ? fmt::format("{}\n{}", e.msg_header(), *e.msg_details())
                                   : e.msg_header());
      text += '}';
    }
  }
  // A module's diagnostics go to the first module of their path; a name met again keeps its
  // place and takes the later module's record.
  std::vector<std::string> module_errors(modules.size(), "[");
  // Indexes into `modules` in output order. For modules named a, b, a this ends as 2, 1: the third
  // module takes the place of the first.
  std::vector<size_t> shown;
  // Files without a module name each get a name of their own.
  std::vector<std::string> names(modules.size());
  // The keys are views into `names`, which has its full size from the start. Growing it would move
  // the strings and leave the views dangling.
  std::unordered_map<std::string_view, size_t> slot_of_name;
  for (size_t i = 0; i < modules.size(); ++i) {
    const Module &module = modules[i]->answers->bindings().module();
    // A path without diagnostics keeps the initial "[", which later closes to an empty list.
    // Erasing the entry that was taken keeps its moved-from text from being used again.
    if (auto it = errors.find(module.path()); it != errors.end()) {
      module_errors[i] = std::move(it->second);
      errors.erase(it);
    }
    names[i] = report_module_name(module.name(), module.path());
    auto [at, fresh] = slot_of_name.try_emplace(names[i], shown.size());
    if (fresh)
      shown.push_back(i);
    else
      shown[at->second] = i;
  }
  // Written before the test for an empty report, so that an empty report is a script as well.
  if (javascript) TORVANE_RETURN_IF_ERROR(sink("var data = "));
  // The opening of the document belongs to part 0, which does not exist when there are no modules,
  // so the whole text is written here.
  if (shown.empty()) return sink("{\"modules\":{}}");

  // Each module's part of the text is built on its own, on every worker of the run's pool, and
  // written straight as text: the parts in order are the text of the whole document. A part
  // starts with the separator before its member and ends with its record's closing brace. The
  // line breaks go before every binding entry and before the end of every bindings list, the
  // only places where their two patterns can stand, since every quotation mark inside a value
  // is escaped.
  //
  // The parts go to the sink as soon as they and all before them are built, from the worker
  // that finds the next one ready (one at a time), so the writing overlaps the building of the
  // later parts and no part is copied into a whole text. Workers take the parts in order, so
  // few wait built.
  struct Handoff {
    std::vector<std::string> parts;
    std::vector<char> built;
    // The parts before this one are written.
    size_t handed = 0;
    // A worker is writing parts.
    bool handing = false;
    // The first failure of the sink; once set, no worker writes another part.
    Status status = Ok{};
  };
  Mutex<Handoff> handoff(
      Handoff{std::vector<std::string>(shown.size()), std::vector<char>(shown.size(), 0)});
  // Only a hint to stop building early, which is why relaxed order is enough. The status that
  // counts is in `handoff`, under its lock.
  std::atomic<bool> failed{false};
  // Each `fetch_add` returns a different position, so no two workers build the same part; a
  // position past the end stops the worker.
  std::atomic<size_t> next{0};
  // The workers use this function's locals by reference and the code after the call reads their
  // result, so `spawn_many` must not return before all of them are done.
  transaction.state().threads().spawn_many([&] {
    for (size_t p = next.fetch_add(1); p < shown.size() && !failed.load(std::memory_order_relaxed);
         p = next.fetch_add(1)) {
      const size_t i = shown[p];
      const alt::Answers &answers = *modules[i]->answers;
      const Module &module = answers.bindings().module();
      // Part 0 opens the document, and the others begin with the comma that separates them from
      // the part before, so joining the parts needs no further text.
      std::string part = p == 0 ? "{\"modules\":{" : ",";
      append_json_string(part, names[i]);
      part += ":{\"bindings\":[";
      bool first = true;
// The families appear in the report in the order of this list, all appended to one array. A family
// has to be named here to be shown.
#define TORVANE_REPORT_FAMILY(K) family_entries<binding::K>(answers, module, part, first);
      TORVANE_REPORT_FAMILY(Key)
      TORVANE_REPORT_FAMILY(KeyExpect)
      TORVANE_REPORT_FAMILY(KeyTypeAlias)
      TORVANE_REPORT_FAMILY(KeyExport)
      TORVANE_REPORT_FAMILY(KeyDecorator)
      TORVANE_REPORT_FAMILY(KeyDecoratedFunction)
      TORVANE_REPORT_FAMILY(KeyUndecoratedFunction)
      TORVANE_REPORT_FAMILY(KeyUndecoratedFunctionRange)
      TORVANE_REPORT_FAMILY(KeyClass)
      TORVANE_REPORT_FAMILY(KeyTParams)
      TORVANE_REPORT_FAMILY(KeyClassBaseType)
      TORVANE_REPORT_FAMILY(KeyClassField)
      TORVANE_REPORT_FAMILY(KeyClassSynthesizedFields)
      TORVANE_REPORT_FAMILY(KeyVariance)
      TORVANE_REPORT_FAMILY(KeyClassChecks)
      TORVANE_REPORT_FAMILY(KeyAnnotation)
      TORVANE_REPORT_FAMILY(KeyClassMetadata)
      TORVANE_REPORT_FAMILY(KeyDjangoRelations)
      TORVANE_REPORT_FAMILY(KeyClassMro)
      TORVANE_REPORT_FAMILY(KeyClassDisjointBase)
      TORVANE_REPORT_FAMILY(KeyAbstractClassCheck)
      TORVANE_REPORT_FAMILY(KeyClassSubscriptSymmetry)
      TORVANE_REPORT_FAMILY(KeyLegacyTypeParam)
      TORVANE_REPORT_FAMILY(KeyYield)
      TORVANE_REPORT_FAMILY(KeyYieldFrom)
#undef TORVANE_REPORT_FAMILY
      part += "\n],\"errors\":";
      // This list still lacks its bracket: the next line closes it and then the module's record.
      part += module_errors[i];
      part += "]}";
      // Swapping with an empty string gives the memory back, which clearing might not. The indexes
      // in `shown` are distinct, so no other worker touches this element.
      std::string().swap(module_errors[i]);

      // The lock is held to the end of the iteration, except around the call of the sink.
      auto h = handoff.lock();
      h->parts[p] = std::move(part);
      h->built[p] = 1;
      // The part can be left to the worker that is writing: it looks at `built` again under the
      // lock before it clears `handing`, so a part stored in the meantime is not missed.
      if (h->handing) continue;
      h->handing = true;
      // Stops at the first gap. If part 1 is built first, nothing is written yet; the worker that
      // then finishes part 0 writes both.
      while (h->handed < h->parts.size() && h->built[h->handed] && h->status.ok()) {
        // The text is moved out while the lock is held, then written without it, so that other
        // workers can store their parts during a slow write. `handing` stays true meanwhile and
        // keeps them from calling the sink.
        std::string ready = std::move(h->parts[h->handed]);
        h.unlock();
        Status written = sink(ready);
        // Frees the written part before waiting for the lock again.
        std::string().swap(ready);
        h.relock();
        // A part whose write failed is counted too; the status set next ends the loop.
        ++h->handed;
        if (!written.ok()) {
          h->status = std::move(written);
          failed.store(true, std::memory_order_relaxed);
        }
      }
      // Cleared under the same hold of the lock as the loop's last test, so the next worker to
      // store a part either finds the flag clear or has its part seen.
      h->handing = false;
    }
  });
  Handoff done = std::move(*handoff.lock());
  // Comes before the check, since a failed write stops the work with parts left over.
  TORVANE_RETURN_IF_ERROR(std::move(done.status));
  TORVANE_CHECK(done.handed == done.parts.size(), "every part of the debug info is written");
  // Closes the object of modules and then the document.
  return sink("}}");
}

// Sink calls do not overlap, so the workers can append to one string without a lock of its own.
std::string debug_info(Transaction &transaction, std::span<const Handle> handles, bool javascript) {
  std::string text;
  Status done = write_debug_info(transaction, handles, javascript, [&](std::string_view piece) {
    text += piece;
    return Status(Ok{});
  });
  // The only errors `write_debug_info` returns come from its sink, and this one always succeeds.
  TORVANE_CHECK(done.ok(), "building the debug info in memory cannot fail");
  return text;
}

} // namespace torvane::report
