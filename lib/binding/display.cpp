// The printed forms of bindings (indices as the keys they stand for, expressions as their
// source text, ranges as line and column positions) and the lookups of the finished
// `Bindings`.

#include "lib/binding/bindings.h"

#include "util/check.h"

#include <fmt/format.h>

namespace torvane::binding {

namespace {

// Renders single records of the table as text for the display functions below. The member
// functions call one another for nested records: binding hands the statement kinds to
// statement_binding, expr_or_binding comes back to binding, and base_class goes down through
// base_class_expr. Nothing here changes the table, and the printer keeps a reference to it, so the
// table must outlive the printer.
class Printer {
public:
  explicit Printer(const BindingTable &t) : t_(t), ctx_(t.key_context()) {}

  // The type K selects the family whose index turns the number back into its key, so the output
  // names what the index stands for and not its position. The index must come from this same
  // table, since the same number in another table may stand for another key.
  template <class K> std::string key(Idx<K> i) const {
    return t_.family<K>().index.idx_to_key(i).display(ctx_);
  }
  // An absent index prints as None, so callers can pass optional and plain indices alike without a
  // test of their own.
  template <class K> std::string key(OptIdx<K> i) const { return i ? key(*i) : "None"; }
  // The separator goes in front of every element but the first, decided by position. With the
  // separator "; " two keys A and B give "A; B", one key gives just "A", and an empty span gives
  // an empty string.
  template <class K> std::string keys(std::span<const Idx<K>> l, std::string_view sep) const {
    std::string out;
    for (size_t i = 0; i < l.size(); ++i) {
      if (i > 0) out += sep;
      out += key(l[i]);
    }
    return out;
  }
  std::string ann(OptIdx<KeyAnnotation> i) const { return key(i); }
  // A null reference and a literal None both print as None, so the output does not tell them
  // apart. Booleans get fixed text. Everything else is cut from the module source by its range,
  // which keeps spacing and quotes as written and lets an expression that spans lines bring its
  // line breaks along.
  std::string expr(ExprRef e) const {
    if (e == nullptr) return "None";
    if (e->is<py::ExprNoneLiteral>()) return "None";
    if (const auto *b = e->dyn<py::ExprBooleanLiteral>()) return b->value ? "True" : "False";
    return std::string(t_.module().code_at(e->range()));
  }
  std::string text_at(TextRange r) const { return std::string(t_.module().code_at(r)); }
  std::string range(TextRange r) const { return ctx_.range(r); }
  std::string_view name(NameId n) const { return t_.names().text(n); }
  // Prints the raw number where key() would print the key, so this text changes whenever the
  // numbering of the bindings changes. The doubled braces are the fmt escape for a single one:
  // index 7 begins with "Idx { idx: 7, phantom:".
  static std::string idx_debug(Idx<Key> i) {
    return fmt::format("Idx {{ idx: {}, phantom: PhantomData<{}> }}", i.idx(), Key::kQualifiedName);
  }
  static std::string_view flag(bool b) { return b ? "true" : "false"; }
  static std::string_view async(IsAsync a) { return a == IsAsync::Async ? "Async" : "Sync"; }
  static std::string_view any_style(AnyStyle s) {
    switch (s) {
    case AnyStyle::Explicit:
      return "Explicit";
    case AnyStyle::Implicit:
      return "Implicit";
    case AnyStyle::Error:
      return "Error";
    }
    return "Error";
  }
  // Shows the start and end of the range as plain numbers, unlike range(), which goes through the
  // key context. A range from 4 to 9 prints as "Some(4..9)", and a missing one as "None".
  static std::string opt_range(const std::optional<TextRange> &r) {
    if (!r) return "None";
    return fmt::format("Some({}..{})", r->start, r->end);
  }
  // The result carries its own leading comma, so callers put its placeholder directly after the
  // previous one with no separator between. A null receiver gives an empty string and leaves the
  // surrounding form unchanged.
  std::string receiver(const MultiTargetReceiver *r) const {
    if (r == nullptr) return "";
    return fmt::format(", receiver={}@{}", name(r->name), key(r->idx));
  }
  std::string narrow(const NarrowOp &op) const {
    return display_narrow_op(op, NarrowPrintContext{t_.module(), t_.names()});
  }
  // The value may itself be a whole binding, which is then printed in full inside the outer one.
  // This makes the printer recursive: the depth of the output follows the nesting of the records.
  std::string expr_or_binding(const ExprOrBinding &v) const {
    if (v.is_expr()) return expr(v.as_expr());
    return binding(v.as_binding());
  }
  std::string binding(const Binding &b) const;
  std::string expect(const BindingExpect &b) const;
  std::string base_class_expr(const BaseClassExpr &e) const;
  std::string base_class(const BaseClass &b) const;
  std::string field_definition(const ClassFieldDefinition &d) const;
  std::string statement_binding(const Binding &b) const;

  const BindingTable &t_;
  KeyContext ctx_;
};

// Picks the form by kind and reads the payload type that belongs to that kind; a case that asks
// for the payload of another kind would read the wrong record. The switch has no default label, so
// a compiler that warns about unhandled enumerators can point at a newly added kind.
std::string Printer::binding(const Binding &b) const {
  using BK = BindingKind;
  switch (b.kind()) {
  case BK::Expr:
    return fmt::format("Expr({}, {})", ann(b.expr_annotation()), expr(b.expr_value()));
  case BK::StmtExpr:
    return fmt::format("StmtExpr({})", expr(b.expr_value()));
  case BK::MultiTargetAssign: {
    const auto &d = b.payload<MultiTargetAssignData>();
    return fmt::format("MultiTargetAssign({}, {}, {}{})", ann(d.annotation), key(d.value),
                       range(d.range), receiver(d.receiver));
  }
  // The label comes from the kind stored in the payload, whereas the next two kinds take theirs
  // from the binding kind, although all three share the same payload type.
  case BK::TypeVar: {
    const auto &d = b.payload<TypeVarDeclData>();
    return fmt::format("{}({}, {}, {})", display_name(d.kind), ann(d.annotation),
                       name(d.target.name), text_at(d.call->range));
  }
  case BK::ParamSpec:
  case BK::TypeVarTuple: {
    const auto &d = b.payload<TypeVarDeclData>();
    return fmt::format("{}({}, {}, {})", binding_kind_name(b.kind()), ann(d.annotation),
                       name(d.target.name), text_at(d.call->range));
  }
  // The two flags appear when set and leave no trace otherwise. An async return of x without an
  // annotation gives "ReturnExplicit(None, x, is_async)".
  case BK::ReturnExplicit: {
    const auto &d = b.payload<ReturnExplicit>();
    return fmt::format("ReturnExplicit({}, {}{}{})", ann(d.annot), expr(d.expr),
                       d.is_generator ? ", is_generator" : "", d.is_async ? ", is_async" : "");
  }
  // The underscore stands for a payload that is deliberately not printed here or in the next case,
  // so two different bindings of such a kind print alike.
  case BK::ReturnImplicit:
    return "ReturnImplicit(_)";
  case BK::ReturnType:
    return "ReturnType(_)";
  case BK::IterableValueComprehension: {
    const auto &d = b.payload<IterableValueComprehensionData>();
    return fmt::format("IterableValueComprehension({}, {})", expr(d.iterable), async(d.is_async));
  }
  case BK::IterableValueLoop:
    return fmt::format("IterableValueLoop({}, {}, {})", ann(b.annotation_opt()),
                       expr(b.expr_value()), async(b.loop_is_async()));
  case BK::ContextValue: {
    const auto &d = b.payload<ContextValueData>();
    return fmt::format("ContextValue({}, {}, {})", ann(d.annotation), key(d.context),
                       async(d.is_async));
  }
  case BK::UnpackedValue: {
    const auto &d = b.payload<UnpackedValueData>();
    return fmt::format("UnpackedValue({}, {}, {}, {}{})", ann(d.annotation), key(d.source),
                       range(d.range), d.position.display(), receiver(d.receiver));
  }
  // Wraps another binding, which is printed by a recursive call. An inner expression binding of x
  // without an annotation reads as "Expr(None, x)" in the second place.
  case BK::AnnotatedType:
    return fmt::format("AnnotatedType({}, {})", key(b.annotated_type_annotation()),
                       binding(b.annotated_type_inner()));
  // The second part is the source text of the whole statement, for example "x += 1", not just its
  // right-hand side.
  case BK::AugAssign:
    return fmt::format("AugAssign({}, {})", ann(b.annotation_opt()),
                       text_at(b.aug_assign_stmt().range));
  case BK::None:
    return "None";
  case BK::Any:
    return fmt::format("Any({})", any_style(b.any_style()));
  case BK::Global:
    return fmt::format("Global({})", b.global().name);
  case BK::TypeParameter: {
    const auto &d = b.payload<TypeParameterData>();
    return fmt::format("TypeParameter({}, {}, ..)", display_string(d.identity),
                       display_name(d.kind));
  }
  case BK::Quantified: {
    const auto &q = b.payload<Quantified>();
    return fmt::format("Quantified({}, {}, {}{})", q.name.view(), display_name(q.kind),
                       display_string(q.identity), q.default_ty ? ", default" : "");
  }
  case BK::OuterClassTypeParameter:
    return fmt::format("OuterClassTypeParameter({})", key(b.key_idx()));
  case BK::Function:
    return fmt::format("Function({})", key(b.function_decorated()));
  // Both ranges go through opt_range and so show plain numbers, not line and column positions. The
  // fallback is reduced to whether there is one; its content does not appear.
  case BK::Import: {
    const auto &d = b.payload<ImportBindingData>();
    return fmt::format("Import({}, {}, {}, check_dep={}, fallback={})", d.module.as_str(),
                       name(d.name), opt_range(d.original_name_range),
                       opt_range(d.check_deprecated), flag(d.fallback.has_value()));
  }
  case BK::ClassDef:
    return fmt::format("ClassDef({})", key(b.class_def_class()));
  // These four kinds hold a single key each, so the label is the one thing that tells their
  // printed forms apart.
  case BK::Forward:
  case BK::PatternCapture:
  case BK::PromoteForward:
  case BK::ForwardToFirstUse:
    return fmt::format("{}({})", binding_kind_name(b.kind()), key(b.key_idx()));
  // The join style is printed first, then the value keys of the branches. ReassignmentOf and
  // NarrowOf read the base without testing for it, so a phi of either style must carry one, while
  // SimpleMerge does not look at it. The base shows as a raw index and the branches as keys.
  case BK::Phi: {
    std::string join;
    switch (b.phi_join()) {
    case JoinStyleKind::SimpleMerge:
      join = "SimpleMerge";
      break;
    case JoinStyleKind::ReassignmentOf:
      join = fmt::format("ReassignmentOf({})", idx_debug(b.phi_join_base().value()));
      break;
    case JoinStyleKind::NarrowOf:
      join = fmt::format("NarrowOf({})", idx_debug(b.phi_join_base().value()));
      break;
    }
    std::string branches;
    for (const BranchInfo &bi : b.phi_branches()) {
      // The separator depends on whether any text has been collected yet, not on the position in
      // the list. The other hand-written joins in these printers use the same test.
      if (!branches.empty()) branches += "; ";
      branches += key(bi.value_key);
    }
    return fmt::format("Phi({}, {})", join, branches);
  }
  case BK::LoopPhi: {
    const auto &d = b.payload<LoopPhiData>();
    return fmt::format("LoopPhi({}, {})", key(d.prior), keys(d.branches.span(), "; "));
  }
  case BK::Narrow:
    return fmt::format("Narrow({}, {})", key(b.key_idx()), narrow(b.narrow_data().op));
  // The path is kept as a list of name ids and is joined with dots here: the names a, b and c give
  // "a.b.c". An empty path leaves the second part of the form blank.
  case BK::Module: {
    const auto &d = b.payload<ModuleBindingData>();
    std::string path;
    for (NameId n : d.path.span()) {
      if (!path.empty()) path += ".";
      path += name(n);
    }
    return fmt::format("Module({}, {}, {})", d.module.as_str(), path, key(d.previous));
  }
  case BK::PossibleLegacyTParam:
    return fmt::format("PossibleLegacyTParam({})", key(b.legacy_tparam()));
  // The number of parts varies. Without an annotation one None fills the place, giving three
  // parts; with one, the annotation style and its key take a place each, giving four. Code that
  // compares or splits this text must allow for both.
  case BK::NameAssign: {
    const auto &d = b.payload<NameAssignData>();
    if (!d.annotation) return fmt::format("NameAssign({}, None, {})", name(d.name), expr(d.expr));
    return fmt::format("NameAssign({}, {}, {}, {})", name(d.name),
                       annotation_style_name(d.annotation->first), key(d.annotation->second),
                       expr(d.expr));
  }
  case BK::TypeAlias:
    return fmt::format("TypeAlias({})", name(b.payload<TypeAliasBindingData>().name));
  case BK::TypeAliasRef:
    return fmt::format("TypeAliasRef({})", name(b.payload<TypeAliasRefData>().name));
  case BK::PatternMatchMapping:
    return fmt::format("PatternMatchMapping({}, {})", expr(b.expr_value()), key(b.key_idx()));
  case BK::PatternMatchClassPositional: {
    const auto &d = b.payload<PatternClassPositionalData>();
    return fmt::format("PatternMatchClassPositional({}, {}, {}, {})", expr(d.cls), d.position,
                       key(d.value), range(d.range));
  }
  case BK::PatternMatchClassKeyword: {
    const auto &d = b.payload<PatternClassKeywordData>();
    return fmt::format("PatternMatchClassKeyword({}, {}, {})", expr(d.cls), name(d.keyword.name),
                       key(d.value));
  }
  case BK::ExceptionClass:
    return fmt::format("ExceptionClass({}, {})", expr(b.expr_value()),
                       flag(b.exception_class_is_star()));
  // The class keys stand in brackets, so a handler with an empty class list still shows its place,
  // as "[]", before the star flag and the range.
  case BK::ExceptionHandler: {
    const auto &d = b.payload<ExceptionHandlerData>();
    return fmt::format("ExceptionHandler([{}], {}, {})", keys(d.classes.span(), ", "),
                       flag(d.is_star), range(d.range));
  }
  // The owner is shown as a raw index and the parameter by its id. The two other lambda parameter
  // kinds below print no owner.
  case BK::LambdaParameter:
    return fmt::format("LambdaParameter(id=LambdaParamId({}), owner={})", b.lambda_id().value,
                       idx_debug(b.lambda_owner()));
  case BK::StaticLambdaParameter:
    return fmt::format("StaticLambdaParameter(id=LambdaParamId({}))", b.lambda_id().value);
  case BK::TypeLevelLambdaParameter: {
    const auto &d = b.payload<TypeLevelLambdaParameterData>();
    return fmt::format(
        "TypeLevelLambdaParameter(TypeLevelLambdaParameter {{ id: LambdaParamId({}), "
        "identifier: {} }})",
        d.id.value, name(d.identifier.name));
  }
  // The order of the tests matters. The annotated flag says which form the record has, while the
  // annotation index may also be present on a parameter that is not annotated. Testing the index
  // first would print an annotated parameter in the two-part form and read its owner function. An
  // unannotated parameter shows its owner, followed by the annotation key if there is one.
  case BK::FunctionParameter: {
    const auto &d = b.payload<FunctionParameterData>();
    if (d.annotated) return fmt::format("FunctionParameter({})", key(d.annotation));
    if (d.annotation)
      return fmt::format("FunctionParameter({}, {})", key(d.owner_function), key(d.annotation));
    return fmt::format("FunctionParameter({})", key(d.owner_function));
  }
  // This list must stay in step with the cases of statement_binding. A kind that is sent there
  // without a case of its own ends in that function's default and prints as an unknown binding.
  case BK::SuperInstance:
  case BK::AssignToAttribute:
  case BK::AssignToSubscript:
  case BK::UsageLink:
  case BK::Delete:
  case BK::ClassBodyUnknownName:
  case BK::Exhaustive:
  case BK::SuppressedException:
  case BK::BranchTest:
  case BK::BranchEnd:
  case BK::Sentinel:
    return statement_binding(b);
  }
  return "<unknown binding>";
}

// The bindings of statements and of the flow around them (receivers, stores through
// attributes and subscripts, deletions, usage links, exhaustiveness, branch tests).
std::string Printer::statement_binding(const Binding &b) const {
  using BK = BindingKind;
  switch (b.kind()) {
  // The style decides which payload fields are read: explicit arguments print the keys of both
  // arguments, implicit ones print the class key and the name of the receiver, and Any prints
  // nothing further.
  case BK::SuperInstance: {
    const auto &d = b.payload<SuperInstanceData>();
    switch (d.style) {
    case SuperInstanceData::Style::ExplicitArgs:
      return fmt::format("SuperInstance::Explicit({}, {})", key(d.cls_arg), key(d.obj_arg));
    case SuperInstanceData::Style::ImplicitArgs:
      return fmt::format("SuperInstance::Implicit({}, {})", key(d.cls), name(d.receiver.name));
    case SuperInstanceData::Style::Any:
      return "SuperInstance::Any";
    }
    return "SuperInstance::Any";
  }
  // The target is split into the object and the attribute name. For a.b = c with a plain
  // expression as value and the flag off, the result is "AssignToAttribute(a, b, c,
  // allow_assign_to_final=false)". The value can also be a nested binding.
  case BK::AssignToAttribute: {
    const auto &d = b.payload<AssignToAttributeData>();
    return fmt::format("AssignToAttribute({}, {}, {}, allow_assign_to_final={})",
                       expr(&d.attr->value), d.attr->attr.id.view(), expr_or_binding(d.value),
                       flag(d.allow_assign_to_final));
  }
  // The container and the index are printed apart, so a[i] = v with a plain expression as value
  // gives "AssignToSubscript(a, i, v)".
  case BK::AssignToSubscript: {
    const auto &d = b.payload<AssignToSubscriptData>();
    return fmt::format("AssignToSubscript({}, {}, {})", expr(&d.subscript->value),
                       expr(&d.subscript->slice), expr_or_binding(d.value));
  }
  // The link holds a bare number and a tag for the family it belongs to. The tag selects the type
  // with which the index is rebuilt before the key is looked up; the same number read in another
  // family would name an unrelated key.
  case BK::UsageLink: {
    LinkedKey k = b.usage_link();
    switch (k.kind) {
    case LinkedKey::Kind::Yield:
      return fmt::format("UsageLink({})", key(Idx<KeyYield>::new_(k.idx)));
    case LinkedKey::Kind::YieldFrom:
      return fmt::format("UsageLink({})", key(Idx<KeyYieldFrom>::new_(k.idx)));
    case LinkedKey::Kind::Expect:
      return fmt::format("UsageLink({})", key(Idx<KeyExpect>::new_(k.idx)));
    }
    return "UsageLink(_)";
  }
  case BK::Delete:
    return fmt::format("Delete({})", expr(b.expr_value()));
  // The text is built without its closing parenthesis, because the optional suggestion still has
  // to go inside. The last return adds it in both cases.
  case BK::ClassBodyUnknownName: {
    const auto &d = b.payload<ClassBodyUnknownNameData>();
    std::string s = fmt::format(
        "ClassBodyUnknownName({}, {}, allow_class_body_forward_reference={}", key(d.class_key),
        name(d.name.name), flag(d.allow_class_body_forward_reference));
    if (d.suggestion) s += fmt::format(", {}", name(*d.suggestion));
    return s + ")";
  }
  // The last arm of the conditional takes whatever is neither Match nor IfElif, so a kind added
  // later would print as ClassPatternCoverage until it gets an arm here. The operation of each
  // entry is dereferenced without a test and must not be null.
  case BK::Exhaustive: {
    const auto &d = b.payload<ExhaustiveData>();
    std::string_view kind = d.kind == ExhaustivenessKind::Match    ? "Match"
                            : d.kind == ExhaustivenessKind::IfElif ? "IfElif"
                                                                   : "ClassPatternCoverage";
    std::string entries;
    for (const NarrowEntry &e : d.narrow_entries.span()) {
      if (!entries.empty()) entries += ", ";
      entries += fmt::format("({}, {}, {})", key(e.subject), narrow(*e.op), range(e.range));
    }
    return fmt::format("Exhaustive({}, [{}])", kind, entries);
  }
  // A missing body key prints as "terminated" and not as the usual None. The next two cases
  // likewise use a word of their own for an absent key: "first" for a test without a previous one
  // and "none" for a branch end without a last key.
  case BK::SuppressedException: {
    const auto &d = b.payload<SuppressedExceptionData>();
    return fmt::format("SuppressedException([{}], {}, {})", keys(d.contexts.span(), ", "),
                       async(d.kind), d.body ? key(*d.body) : std::string("terminated"));
  }
  case BK::BranchTest: {
    const auto &d = b.payload<BranchTestData>();
    return fmt::format("BranchTest({}, {})", expr(d.test),
                       d.previous ? key(*d.previous) : std::string("first"));
  }
  case BK::BranchEnd: {
    const auto &d = b.payload<BranchEndData>();
    return fmt::format("BranchEnd({}, {}, {})", key(d.test), flag(d.runs_when),
                       d.last ? key(*d.last) : std::string("none"));
  }
  // This label is written in lower case, unlike the others in this function. The last part is the
  // source text of the whole call.
  case BK::Sentinel: {
    const auto &d = b.payload<SentinelData>();
    return fmt::format("sentinel({}, {}, {})", ann(d.annotation), name(d.target.name),
                       text_at(d.call->range));
  }
  // This switch covers just part of the kinds, hence the default label. binding() sends here the
  // kinds it lists in its last case group.
  default:
    break;
  }
  return "<unknown binding>";
}

// Works like binding() but for expectations. The label k is used by the first group of cases,
// which share one form; the remaining cases spell out their labels, so renaming a kind means
// changing the text here as well.
std::string Printer::expect(const BindingExpect &b) const {
  using EK = BindingExpectKind;
  std::string_view k = binding_expect_kind_name(b.kind());
  switch (b.kind()) {
  case EK::TypeCheckExpr:
  case EK::TypeCheckBaseClassExpr:
  case EK::Bool:
    return fmt::format("{}({})", k, expr(b.expr()));
  case EK::CheckRaisedException: {
    const auto &d = b.payload<RaisedException>();
    if (d.has_cause())
      return fmt::format("CheckRaisedException({} from {})", expr(d.exc), expr(d.cause));
    return fmt::format("CheckRaisedException({})", expr(d.exc));
  }
  // The operator and the count are printed with nothing between them: an Eq expectation with count
  // 2 gives "==2", and any other kind with count 1 gives ">=1".
  case EK::UnpackedLength: {
    const auto &d = b.payload<UnpackedLengthData>();
    return fmt::format("UnpackedLength({}, {}, {}{})", key(d.value), range(d.range),
                       d.expect.kind == SizeExpectation::Kind::Eq ? "==" : ">=", d.expect.count);
  }
  case EK::Redefinition: {
    const auto &d = b.payload<RedefinitionData>();
    return fmt::format("Redefinition({}, {}, {})", key(d.new_), key(d.existing), name(d.name));
  }
  case EK::ValidateImplicitReturn: {
    const auto &d = b.payload<ValidateImplicitReturnData>();
    return fmt::format(
        "ValidateImplicitReturn({}, {}, is_async={}, is_generator={}, has_explicit_return={})",
        key(d.annotation), key(d.implicit_return), flag(d.is_async), flag(d.is_generator),
        flag(d.has_explicit_return));
  }
  case EK::MatchExhaustiveness: {
    const auto &d = b.payload<MatchExhaustivenessData>();
    return fmt::format("MatchExhaustiveness({}, {})", key(d.subject_idx), range(d.subject_range));
  }
  case EK::MatchCaseReachability: {
    const auto &d = b.payload<MatchCaseReachabilityData>();
    return fmt::format("MatchCaseReachability({}, {})", key(d.subject_idx), range(d.case_range));
  }
  // The gates are reduced to their number, and the end is printed as the plain value it holds, not
  // as a line and column position.
  case EK::GatedSuiteReachability: {
    const auto &d = b.payload<GatedSuiteReachabilityData>();
    return fmt::format("GatedSuiteReachability({} gates, end={})", d.gates.size(), d.end);
  }
  case EK::BranchSuiteReachability:
    return "BranchSuiteReachability(_)";
  case EK::ExceptClauseReachability: {
    const auto &d = b.payload<ExceptClauseReachabilityData>();
    return fmt::format("ExceptClauseReachability([{}], {}, {})", keys(d.preceding.span(), ", "),
                       flag(d.is_star), range(d.range));
  }
  case EK::PrivateAttributeAccess: {
    const auto &d = b.payload<PrivateAttributeAccessCheck>();
    return fmt::format("PrivateAttributeAccess({}, {})", expr(d.value), name(d.attr.name));
  }
  // Gives the number of unset points and not the points themselves, so two checks of the same name
  // and range with equally many points print alike.
  case EK::UninitializedCheck: {
    const auto &d = b.payload<UninitializedCheckData>();
    return fmt::format("UninitializedCheck({}, {}, {} unset points)", name(d.name), range(d.range),
                       d.unset_nodes.size());
  }
  case EK::UninitializedAttributeCheck: {
    const auto &d = b.payload<UninitializedAttributeCheckData>();
    return fmt::format("UninitializedAttributeCheck({}, {}, is_instance={}, {})", name(d.name),
                       key(d.cls), flag(d.is_instance), key(d.declared_annotation));
  }
  case EK::ForwardRefUnion: {
    const auto &d = b.payload<ForwardRefUnionData>();
    return fmt::format("ForwardRefUnion({}, {})", expr(d.left), expr(d.right));
  }
  case EK::ImplicitAliasCheck: {
    const auto &d = b.payload<ImplicitAliasCheckData>();
    return fmt::format("ImplicitAliasCheck({}, {}, {})", name(d.name), expr(d.expr), d.problem);
  }
  }
  return "<unknown expectation>";
}

// Follows the nested value inward until it reaches a Name, so the inner shape of an Attribute or
// Subscript must be present. For a.b[int] the outer form is a Subscript with slice int, its value
// is an Attribute with attr b, and the value of that one is Name(a).
std::string Printer::base_class_expr(const BaseClassExpr &e) const {
  switch (e.kind) {
  case BaseClassExpr::Kind::Name:
    return fmt::format("Name({})", expr(e.expr));
  case BaseClassExpr::Kind::Attribute:
    return fmt::format("Attribute {{ value: {}, attr: {}, range: {} }}", base_class_expr(*e.value),
                       name(e.attr.name), debug_range(e.range));
  case BaseClassExpr::Kind::Subscript:
    return fmt::format("Subscript {{ value: {}, slice: {}, range: {} }}", base_class_expr(*e.value),
                       expr(e.slice), debug_range(e.range));
  }
  return "?";
}

// The kind tells which member of the record is filled: generic for Generic, expr_shape for
// BaseClassExpr and TypeOf, expr for Call and InvalidExpr. The first two are pointers followed
// without a test, so whoever builds a base class must set the one that goes with its kind.
std::string Printer::base_class(const BaseClass &b) const {
  switch (b.kind) {
  case BaseClass::Kind::TypedDict:
    return fmt::format("TypedDict({})", debug_range(b.range));
  case BaseClass::Kind::Generic: {
    std::string args;
    for (ExprRef a : b.generic->args) {
      if (!args.empty()) args += ", ";
      args += expr(a);
    }
    return fmt::format("Generic(BaseClassGeneric {{ kind: {}, args: [{}], range: {} }})",
                       b.generic->kind == BaseClassGeneric::Kind::Generic ? "Generic" : "Protocol",
                       args, debug_range(b.generic->range));
  }
  case BaseClass::Kind::BaseClassExpr:
    return fmt::format("BaseClassExpr({})", base_class_expr(*b.expr_shape));
  case BaseClass::Kind::Call:
    return fmt::format("Call(BaseClassCall({}))", expr(b.expr));
  case BaseClass::Kind::InvalidExpr:
    return fmt::format("InvalidExpr({})", expr(b.expr));
  case BaseClass::Kind::NamedTuple:
    return fmt::format("NamedTuple({}, {})", debug_range(b.range), flag(b.partial_fields));
  case BaseClass::Kind::SynthesizedBase:
    return fmt::format("SynthesizedBase({}, {})", key(b.synthesized), debug_range(b.range));
  case BaseClass::Kind::TypeOf:
    return fmt::format("TypeOf({}, {})", base_class_expr(*b.expr_shape), debug_range(b.range));
  }
  return "?";
}

std::string Printer::field_definition(const ClassFieldDefinition &d) const {
  using FK = ClassFieldDefinition::Kind;
  switch (d.kind) {
  case FK::DeclaredByAnnotation:
    return fmt::format("DeclaredByAnnotation({}, recognized_method={}, method={}, new_instance={})",
                       key(d.annotation), flag(d.initialized_in_recognized_method),
                       flag(d.initialized_in_method), flag(d.initialized_on_new_instance));
  case FK::DeclaredWithoutAnnotation:
    return "DeclaredWithoutAnnotation";
  // A missing value prints as None, which is also what an assigned literal None prints as, so this
  // text does not separate the two. The alias part brings its own comma and appears just for a
  // field that has one.
  case FK::AssignedInBody:
    return fmt::format("AssignedInBody({}, {}{})",
                       d.value ? expr_or_binding(*d.value) : std::string("None"), key(d.annotation),
                       d.alias_of ? fmt::format(", alias_of={}", name(*d.alias_of)) : "");
  case FK::MethodLike:
    return fmt::format("MethodLike({}, has_return_annotation={})", key(d.definition),
                       flag(d.has_return_annotation));
  case FK::NestedClass:
    return fmt::format("NestedClass({})", key(d.definition));
  case FK::DefinedWithoutAssign:
    return fmt::format("DefinedWithoutAssign({})", key(d.definition));
  // Lists all values held for the field, as expressions or nested bindings, then the annotation
  // key and the method. A receiver kind other than Instance prints as Class.
  case FK::DefinedInMethod: {
    std::string values;
    for (const ExprOrBinding &v : d.values) {
      if (!values.empty()) values += ", ";
      values += expr_or_binding(v);
    }
    return fmt::format("DefinedInMethod([{}], {}, method={}, recognized={}, {})", values,
                       key(d.annotation), name(d.method.method_name),
                       flag(d.method.recognized_attribute_defining_method),
                       d.receiver_kind == MethodSelfKind::Instance ? "Instance" : "Class");
  }
  }
  return "?";
}

} // namespace

// A printer is built for the single call and dropped at its end, so nothing carries over between
// calls. The returned string owns its text and stays valid independently of the table.
std::string display_binding(const Binding &b, const BindingTable &t) {
  return Printer(t).binding(b);
}

std::string display_binding_expect(const BindingExpect &b, const BindingTable &t) {
  return Printer(t).expect(b);
}

// The specializations from here on let generic code print a record by its type alone. A
// specialization must be declared before a use that would instantiate the primary template, so a
// new one needs a declaration that its callers can see.
template <> std::string display_family_binding<Binding>(const Binding &b, const BindingTable &t) {
  return display_binding(b, t);
}
template <>
std::string display_family_binding<BindingExpect>(const BindingExpect &b, const BindingTable &t) {
  return display_binding_expect(b, t);
}
template <>
std::string display_family_binding<BindingTypeAlias>(const BindingTypeAlias &b,
                                                     const BindingTable &t) {
  Printer p(t);
  switch (b.kind) {
  // The annotation is a pair, of which the key is printed and the first half is left out, unlike
  // in NameAssign, which prints both.
  case BindingTypeAlias::Kind::Legacy:
    return fmt::format("Legacy({}, {}, {})", p.name(b.name),
                       b.annotation ? p.key(b.annotation->second) : std::string("None"),
                       p.expr(b.expr));
  case BindingTypeAlias::Kind::Scoped:
    return fmt::format("Scoped({}, {})", p.name(b.name), p.expr(b.expr));
  case BindingTypeAlias::Kind::TypeAliasType:
    return fmt::format("TypeAliasType({}, {}, {})", p.name(b.name), p.key(b.tat_annotation),
                       p.expr(b.expr));
  }
  return "?";
}
template <>
std::string display_family_binding<BindingClass>(const BindingClass &b, const BindingTable &t) {
  Printer p(t);
  // The class_def pointer is followed for the ClassDef kind alone. A functional class is printed
  // from the name and index held directly in the record, so it does not need that pointer.
  if (b.kind == BindingClass::Kind::ClassDef) {
    const ClassBinding &c = *b.class_def;
    return fmt::format("ClassDef({}, index={}, protocol={}, tparams_require_binding={}{})",
                       p.name(c.def.name.name), c.def_index.value, Printer::flag(c.is_protocol),
                       Printer::flag(c.tparams_require_binding),
                       c.deprecation ? ", deprecated" : "");
  }
  return fmt::format("FunctionalClassDef({}, index={})", p.name(b.name.name), b.def_index.value);
}
template <>
std::string display_family_binding<BindingTParams>(const BindingTParams &b, const BindingTable &t) {
  Printer p(t);
  // The legacy parameters are listed by key while the generic bases are only counted. The span is
  // spelled out because template deduction of K does not look through a conversion from another
  // container type.
  return fmt::format("TParams({}, generic_bases={}, legacy=[{}])", p.name(b.name.name),
                     b.generic_bases.size(),
                     p.keys(std::span<const Idx<KeyLegacyTypeParam>>(b.legacy_tparams), ", "));
}
template <>
std::string display_family_binding<BindingClassBaseType>(const BindingClassBaseType &b,
                                                         const BindingTable &t) {
  Printer p(t);
  std::string bases;
  for (const BaseClass &x : *b.bases) {
    if (!bases.empty()) bases += ", ";
    bases += p.base_class(x);
  }
  return fmt::format("ClassBaseType({}, [{}]{})", p.key(b.class_idx), bases,
                     b.is_new_type ? ", new_type" : "");
}
template <>
std::string display_family_binding<BindingClassField>(const BindingClassField &b,
                                                      const BindingTable &t) {
  Printer p(t);
  return fmt::format("ClassField({}, {}, {})", p.key(b.class_idx), p.name(b.name),
                     p.field_definition(b.definition));
}
template <>
std::string display_family_binding<BindingVariance>(const BindingVariance &b,
                                                    const BindingTable &t) {
  return fmt::format("Variance({})", Printer(t).key(b.class_key));
}
template <>
std::string display_family_binding<BindingClassChecks>(const BindingClassChecks &b,
                                                       const BindingTable &t) {
  return fmt::format("ClassChecks({})", Printer(t).key(b.class_idx));
}
template <>
std::string
display_family_binding<BindingClassSynthesizedFields>(const BindingClassSynthesizedFields &b,
                                                      const BindingTable &t) {
  Printer p(t);
  std::string regs;
  // A missing registration table and an empty one both print as "[]". Otherwise each name is
  // followed by the length of its list, so two entries under w read as "w: 2".
  if (b.nn_module_registrations) {
    for (const auto &[n, list] : *b.nn_module_registrations) {
      if (!regs.empty()) regs += ", ";
      regs += fmt::format("{}: {}", p.name(n), list.size());
    }
  }
  return fmt::format("ClassSynthesizedFields({}, [{}])", p.key(b.class_idx), regs);
}
template <>
std::string display_family_binding<BindingExport>(const BindingExport &b, const BindingTable &t) {
  Printer p(t);
  switch (b.kind) {
  case BindingExport::Kind::Forward:
    return fmt::format("Forward({})", p.key(b.idx));
  case BindingExport::Kind::PromoteForward:
    return fmt::format("PromoteForward({})", p.key(b.idx));
  case BindingExport::Kind::AnnotatedForward:
    return fmt::format("AnnotatedForward({}, {})", p.key(b.annotation), p.key(b.idx));
  case BindingExport::Kind::SpecialForm:
    // Prints the numeric value of the enumerator, so reordering the special forms changes this
    // text and anything that compares against it.
    return fmt::format("SpecialForm({})", static_cast<int>(b.special_form));
  }
  return "?";
}
template <>
std::string display_family_binding<BindingDecorator>(const BindingDecorator &b,
                                                     const BindingTable &t) {
  return fmt::format("Decorator({})", Printer(t).expr(b.expr));
}
template <>
std::string display_family_binding<BindingDecoratedFunction>(const BindingDecoratedFunction &b,
                                                             const BindingTable &t) {
  Printer p(t);
  return fmt::format("DecoratedFunction({}, successor={}, contiguous={}{})",
                     p.key(b.undecorated_idx), p.key(b.successor), Printer::flag(b.is_contiguous),
                     b.docstring_range ? ", docstring" : "");
}
namespace {

// Every fact starts with its own comma, so the caller can append the result right after its last
// part. A function with none of the three facts yields an empty string.
std::string shape_dsl_facts(const BindingUndecoratedFunction &b, const Printer &p) {
  std::string out;
  if (b.shape_dsl_def()) out += ", shape_dsl";
  if (b.type_shape_dsl_def()) out += ", type_shape_dsl";
  if (std::optional<ShortIdentifier> ir = b.uses_shape_dsl_ir_name())
    out += fmt::format(", uses_shape_dsl={}", p.range(ir->range));
  return out;
}

} // namespace

template <>
std::string display_family_binding<BindingUndecoratedFunction>(const BindingUndecoratedFunction &b,
                                                               const BindingTable &t) {
  Printer p(t);
  std::string_view body;
  // The switch sets a label for every listed body kind and has no default. With a value outside of
  // them the label would stay empty, and the form would read "body=, ".
  switch (b.body_kind) {
  case BodyKind::RaiseNotImplementedError:
    body = "RaiseNotImplementedError";
    break;
  case BodyKind::ReturnNotImplemented:
    body = "ReturnNotImplemented";
    break;
  case BodyKind::Ellipsis:
    body = "Ellipsis";
    break;
  case BodyKind::Trivial:
    body = "Trivial";
    break;
  case BodyKind::Other:
    body = "Other";
    break;
  }
  // The three placeholders that follow the number of legacy parameters have no separators, since
  // each of those parts is either empty or begins with a comma. The receiver appears for ClassOnly
  // and Shared; other receiver kinds add nothing.
  return fmt::format(
      "UndecoratedFunction({}, index={}, body={}, inferred_return={}, class={}, decorators={}, "
      "legacy_tparams={}{}{}{})",
      p.name(b.def.name.name), b.def_index.value, body, Printer::flag(b.is_return_inferred),
      p.key(b.class_key), b.decorators.size(), b.legacy_tparams.size(),
      b.calls_super_method ? ", calls_super" : "",
      b.def.method_receiver == MethodReceiverKind::ClassOnly ? ", receiver=ClassOnly"
      : b.def.method_receiver == MethodReceiverKind::Shared  ? ", receiver=Shared"
                                                             : "",
      shape_dsl_facts(b, p));
}
template <>
std::string
display_family_binding<BindingUndecoratedFunctionRange>(const BindingUndecoratedFunctionRange &b,
                                                        const BindingTable &t) {
  return fmt::format("UndecoratedFunctionRange({})", Printer(t).range(b.id.range));
}
template <>
std::string display_family_binding<BindingAnnotation>(const BindingAnnotation &b,
                                                      const BindingTable &t) {
  Printer p(t);
  switch (b.kind) {
  case BindingAnnotation::Kind::AnnotateExpr:
    return fmt::format("AnnotateExpr({}, {})", b.target.display(p.name(b.target.name)),
                       p.expr(b.expr));
  case BindingAnnotation::Kind::DocstringParam:
    return fmt::format("DocstringParam({}, {})", p.name(b.param_name), p.expr(b.expr));
  case BindingAnnotation::Kind::SpecialForm:
    return fmt::format("SpecialForm({}, {})", b.target.display(p.name(b.target.name)),
                       static_cast<int>(b.special_form));
  }
  return "?";
}
namespace {

std::string names_list(const std::vector<NameId> &names, const Printer &p) {
  std::string out;
  for (NameId n : names) {
    if (!out.empty()) out += ", ";
    out += p.name(n);
  }
  return out;
}

// Keeps three states apart: unset prints as None and is not the same as false. The views point at
// string literals, so they stay valid after the return.
std::string_view opt_bool(const std::optional<bool> &b) {
  return b ? (*b ? "true" : "false") : "None";
}

// The library facts of a class that differ from the defaults.
std::string class_library_facts(const BindingClassMetadata &b, const Printer &p) {
  std::string out;
  const PydanticConfigDict &c = b.pydantic_config_dict;
  // One set option is enough to print the whole group, with the unset ones shown as None. For an
  // optional field the test asks whether it holds a value, not what the value is, so an option
  // explicitly set to false counts as set.
  if (c.frozen || c.extra || c.strict || c.validate_by_name || c.validate_by_alias ||
      c.populate_by_name || c.alias_generator || c.validation_uncertain) {
    // The first arm must stay first, because the later ones dereference the generator. A generator
    // that is neither ToCamel nor ToPascal prints as ToSnake.
    std::string_view gen = !c.alias_generator                                       ? "None"
                           : *c.alias_generator == PydanticAliasGenerator::ToCamel  ? "ToCamel"
                           : *c.alias_generator == PydanticAliasGenerator::ToPascal ? "ToPascal"
                                                                                    : "ToSnake";
    out +=
        fmt::format(", pydantic(frozen={}, extra={}, strict={}, validate_by_name={}, "
                    "validate_by_alias={}, populate_by_name={}, alias_generator={}{})",
                    opt_bool(c.frozen), opt_bool(c.extra), opt_bool(c.strict),
                    opt_bool(c.validate_by_name), opt_bool(c.validate_by_alias),
                    opt_bool(c.populate_by_name), gen, c.validation_uncertain ? ", uncertain" : "");
  }
  if (!b.pydantic_before_validator_fields.empty())
    out +=
        fmt::format(", before_validators=[{}]", names_list(b.pydantic_before_validator_fields, p));
  if (const DjangoFieldInfo *d = b.django_field_info.get()) {
    // The information may exist and still have nothing to show. The group is printed when there is
    // a primary key, a relation or a field with choices, and it then lists all four parts, with
    // empty lists as "[]".
    if (d->primary_key_field || !d->relation_fields.empty() || !d->fields_with_choices.empty()) {
      out += fmt::format(", django(primary_key={}, foreign_keys=[{}], relations=[{}], "
                         "choices=[{}])",
                         d->primary_key_field ? p.name(*d->primary_key_field) : "None",
                         names_list(d->foreign_key_like_fields, p),
                         names_list(d->relation_fields, p), names_list(d->fields_with_choices, p));
    }
  }
  // A list that is present but empty still prints, as ", capture_init=[]", which keeps it distinct
  // from an absent one that adds nothing.
  if (b.capture_init) out += fmt::format(", capture_init=[{}]", names_list(*b.capture_init, p));
  if (const ShapedArrayMetadata *s = b.shaped_array_metadata.get()) {
    out += fmt::format(", shaped_array({}, {}, builtin_indexing={})", p.name(s->shape_name),
                       p.range(s->range), Printer::flag(s->builtin_indexing));
  }
  return out;
}

} // namespace

template <>
std::string display_family_binding<BindingClassMetadata>(const BindingClassMetadata &b,
                                                         const BindingTable &t) {
  Printer p(t);
  // Bases, keywords and decorators are given as counts, so this text does not show a change that
  // keeps their number. The library facts come last and supply their own commas.
  return fmt::format("ClassMetadata({}, bases={}, keywords={}, decorators={}{}{})",
                     p.key(b.class_idx), b.bases->size(), b.keywords.size(), b.decorators.size(),
                     b.is_new_type ? ", new_type" : "", class_library_facts(b, p));
}
template <>
std::string display_family_binding<BindingDjangoRelations>(const BindingDjangoRelations &b,
                                                           const BindingTable &) {
  // The table parameter has no name because a count needs no lookup.
  return fmt::format("DjangoRelations({} classes)", b.classes.size());
}
template <>
std::string display_family_binding<BindingClassMro>(const BindingClassMro &b,
                                                    const BindingTable &t) {
  return fmt::format("ClassMro({})", Printer(t).key(b.class_idx));
}
template <>
std::string display_family_binding<BindingClassDisjointBase>(const BindingClassDisjointBase &b,
                                                             const BindingTable &t) {
  return fmt::format("ClassDisjointBase({})", Printer(t).key(b.class_idx));
}
template <>
std::string display_family_binding<BindingAbstractClassCheck>(const BindingAbstractClassCheck &b,
                                                              const BindingTable &t) {
  return fmt::format("AbstractClassCheck({})", Printer(t).key(b.class_idx));
}
template <>
std::string
display_family_binding<BindingClassSubscriptSymmetry>(const BindingClassSubscriptSymmetry &b,
                                                      const BindingTable &t) {
  return fmt::format("ClassSubscriptSymmetry({})", Printer(t).key(b.class_idx));
}
template <>
std::string display_family_binding<BindingLegacyTypeParam>(const BindingLegacyTypeParam &b,
                                                           const BindingTable &t) {
  Printer p(t);
  if (b.kind == BindingLegacyTypeParam::Kind::ParamKeyed)
    return fmt::format("ParamKeyed({})", p.key(b.idx));
  // Each attribute is added with a leading dot, so the key and the attributes run together as one
  // dotted path: the names a and b become ".a.b" behind the key. With no attributes the key stands
  // alone.
  std::string attrs;
  for (NameId n : b.attrs) attrs += fmt::format(".{}", p.name(n));
  return fmt::format("ModuleKeyed({}{})", p.key(b.idx), attrs);
}
template <>
std::string display_family_binding<BindingYield>(const BindingYield &b, const BindingTable &t) {
  Printer p(t);
  TextRange r = b.expr->range;
  switch (b.kind) {
  case BindingYield::Kind::Yield:
    return fmt::format("Yield({}, {})", p.key(b.annotation), p.text_at(r));
  case BindingYield::Kind::Invalid:
    return fmt::format("Invalid({})", p.text_at(r));
  case BindingYield::Kind::Unreachable:
    return fmt::format("Unreachable({})", p.text_at(r));
  }
  return "?";
}
template <>
std::string display_family_binding<BindingYieldFrom>(const BindingYieldFrom &b,
                                                     const BindingTable &t) {
  Printer p(t);
  switch (b.kind) {
  case BindingYieldFrom::Kind::YieldFrom:
    return fmt::format("YieldFrom({}, {}, {})", p.key(b.annotation), Printer::async(b.is_async),
                       p.text_at(b.expr->range));
  case BindingYieldFrom::Kind::Invalid:
    return fmt::format("Invalid({})", p.text_at(b.expr->range));
  case BindingYieldFrom::Kind::Unreachable:
    return fmt::format("Unreachable({})", p.text_at(b.expr->range));
  }
  return "?";
}

// ---- Lookups of the finished bindings

void key_lacking_binding(const Bindings &b, std::string key_display, std::string key_debug) {
  // Ends in the fatal macro, which is relied on not to return: functions with a result further
  // down also finish with it and have no return statement after it.
  TORVANE_FATAL("Internal error: key lacking binding, module={}, path={}, key={}, key-debug={}",
                b.module().name().as_str(), b.module().path().to_string(), key_display, key_debug);
}

void key_not_found(const Bindings &b, std::string hashed_key_debug) {
  TORVANE_FATAL("Internal error: key not found, module `{}`, path `{}`, key {}",
                b.module().name().as_str(), b.module().path().to_string(), hashed_key_debug);
}

std::string Bindings::display_any(AnyIdx idx) const {
// The included list holds one macro entry per key family, and each entry expands to a test that
// rebuilds the typed index and returns its display. A family added to that list is therefore
// covered here without an edit. The binding and expression arguments B and E are not used by this
// expansion. If no family matches, the result is "?".
#define TORVANE_KEY_FAMILY(K, B, E)                                                                \
  if (idx.family == Family::K) return display(Idx<K>::new_(idx.idx));
#include "lib/binding/key_kinds.def"
  return "?";
}

bool Bindings::function_has_return_annotation_at_short_identifier(ShortIdentifier id) const {
  // The identifier must be one for which a ReturnType key exists, and its binding must be of kind
  // ReturnType or Any. The answer is true just for a return type marked ShouldTrustAnnotation; its
  // other kinds and an Any binding give false. Any other binding kind is an internal error and
  // stops the program.
  Idx<Key> idx = key_to_idx(Key::range_key(KeyKind::ReturnType, id.range));
  const Binding &b = get(idx);
  if (b.kind() == BindingKind::ReturnType) {
    return b.payload<ReturnType>().kind.kind == ReturnTypeKind::Kind::ShouldTrustAnnotation;
  }
  if (b.kind() == BindingKind::Any) return false;
  TORVANE_FATAL(
      "Internal error: unexpected binding for return type `{}` @  {}: {}, module={}, path={}",
      module().code_at(id.range), debug_range(id.range), display_binding(b, table_),
      module().name().as_str(), module().path().to_string());
}

std::span<const LambdaParamId> Bindings::owned_lambda_params_in_map(Idx<Key> idx) const {
  // The span refers to the list stored in the map and is valid as long as that entry is neither
  // changed nor removed. An owner without lambda parameters is a normal case and gives an empty
  // span.
  if (const auto *v = lambda_params_by_owner_.get(idx)) return *v;
  return {};
}

bool Bindings::is_type_level_lambda_parameter(ShortIdentifier id) const {
  // Finds the binding through the definition key at the range of the identifier and looks at its
  // kind alone, so the identifier must be one that has a definition key in this module.
  Idx<Key> idx = key_to_idx(Key::definition(id.range));
  return get(idx).kind() == BindingKind::TypeLevelLambdaParameter;
}

LambdaParamId Bindings::get_lambda_param_id(const py::Identifier &id) const {
  Idx<Key> idx = key_to_idx(Key::definition(id.range));
  const Binding &b = get(idx);
  // Three kinds carry an id, but the type-level one keeps it in a payload struct of its own and
  // needs a separate read. An identifier that leads to another kind is an internal error, so
  // callers must pass the name of a lambda parameter.
  switch (b.kind()) {
  case BindingKind::LambdaParameter:
  case BindingKind::StaticLambdaParameter:
    return b.lambda_id();
  case BindingKind::TypeLevelLambdaParameter:
    return b.payload<TypeLevelLambdaParameterData>().id;
  default:
    break;
  }
  TORVANE_FATAL(
      "Internal error: unexpected binding for lambda parameter `{}` @  {}: {}, module={}, path={}",
      id.id.view(), debug_range(id.range), display_binding(b, table_), module().name().as_str(),
      module().path().to_string());
}

std::optional<LambdaParamId> Bindings::lambda_parameter_origin_in_map(Idx<Key> idx) const {
  // The acquire load pairs with the release store at the end of the fill: a thread that sees true
  // also sees the finished cache and can read it without a lock. A thread that sees false goes
  // through call_once, which runs the fill or waits for the one in progress.
  if (!lambda_origin_ready_.load(std::memory_order_acquire)) fill_lambda_origins();
  // Most indices lead to no lambda parameter, and absence from the cache is the answer for them,
  // not an error. An empty cache settles the question without a lookup.
  if (lambda_origin_cache_.is_empty()) return std::nullopt;
  if (const LambdaParamId *v = lambda_origin_cache_.get(idx)) return *v;
  return std::nullopt;
}

void Bindings::fill_lambda_origins() const {
  // Runs the fill a single time even when several threads ask at once; the others wait for it to
  // finish. The member function is const, yet it writes the cache, so these writes must stay
  // inside this call.
  std::call_once(lambda_origin_once_, [&]() {
    // Every lambda parameter bound to its owner is filed under that owner: a module without
    // one (most, and every stub) has no key to find, and its keys are not walked.
    if (lambda_params_by_owner_.is_empty()) {
      // The flag is set on this early path too. Without it the answers would still be right, but
      // each later lookup would enter call_once again.
      lambda_origin_ready_.store(true, std::memory_order_release);
      return;
    }
    const auto &fam = table_.family<Key>();
    size_t n = fam.slots.len();
    // 0: unknown; 1: not a lambda parameter; 2 + id: a lambda parameter.
    std::vector<uint64_t> memo(n, 0);
    std::vector<size_t> path;
    for (size_t start = 0; start < n; ++start) {
      // An empty slot keeps the memo value 0. That is harmless, because the collecting loop below
      // takes values from 2 up.
      if (fam.slots.get(start) == nullptr) continue;
      path.clear();
      size_t e = start;
      uint64_t outcome = 1;
      // Follows links from one slot to the next until the outcome is known. Say slot 1 narrows
      // slot 3, slot 3 forwards to slot 5, and slot 5 is a lambda parameter with id 4. Starting at
      // 1 the path becomes 1, 3, 5 and the outcome is 2 + 4 = 6, which all three slots receive.
      // The later starts at 3 and 5 then stop at once.
      while (true) {
        // The range test must come before the read of the memo. This is also where a cycle ends: a
        // slot already on the current path holds 1, so coming back to it gives the outcome 1.
        if (e < n && memo[e] != 0) {
          outcome = memo[e];
          break;
        }
        if (e >= n) {
          outcome = 1;
          break;
        }
        // The slot is marked before its link is followed, which guarantees that the walk ends. If
        // slot 2 forwards to 4 and 4 back to 2, the second visit to 2 finds the mark and both
        // slots are settled as not a lambda parameter. The mark is provisional and is overwritten
        // once the outcome is known.
        memo[e] = 1;
        path.push_back(e);
        const Binding *b = fam.slots.get(e);
        if (b == nullptr) {
          outcome = 1;
          break;
        }
        if (b->kind() == BindingKind::Forward || b->kind() == BindingKind::Narrow) {
          e = b->key_idx().position();
          continue;
        }
        // A phi is passed through when it merely joins narrowings of one base, and then the base
        // is followed, not the branches. Every other phi ends the walk as not a lambda parameter.
        // The base is tested for presence before its value is read.
        if (b->kind() == BindingKind::Phi && b->phi_join() == JoinStyleKind::NarrowOf &&
            b->phi_join_base()) {
          e = b->phi_join_base().value().position();
          continue;
        }
        // Adding 2 keeps ids clear of the two reserved values: id 0 is stored as 2. The id is
        // widened to 64 bits before the addition, so even the largest 32-bit id does not wrap
        // around into them.
        outcome =
            b->kind() == BindingKind::LambdaParameter ? 2 + uint64_t{b->lambda_id().value} : 1;
        break;
      }
      // Gives the outcome to every slot on the path. A slot joins a path just when its memo is
      // still 0 and is marked at that moment, so it is walked through once at most and the total
      // work grows linearly with the number of slots.
      for (size_t p : path) memo[p] = outcome;
    }
    std::optional<size_t> first;
    size_t last = 0;
    for (size_t i = 0; i < n; ++i) {
      // Undoes the encoding: a stored 6 becomes id 4 again. Positions are visited in ascending
      // order, so first keeps the lowest match and last ends on the highest.
      if (memo[i] >= 2) {
        lambda_origin_cache_.insert(Idx<Key>::from_position(i),
                                    LambdaParamId{static_cast<uint32_t>(memo[i] - 2)});
        if (!first) first = i;
        last = i;
      }
    }
    // The span includes both ends: with the first match at 3 and the last at 9 it is 9 - 3 + 1 =
    // 7. With no match both members keep the values they had.
    if (first) {
      lambda_origin_first_ = static_cast<uint32_t>(*first);
      lambda_origin_span_ = static_cast<uint32_t>(last - *first + 1);
    }
    // This store has to come last. It publishes the cache, the first position and the span to
    // threads that skip call_once; setting it earlier would let them read a cache that is still
    // being filled.
    lambda_origin_ready_.store(true, std::memory_order_release);
  });
}

// Adds up the parts of the breakdown, so the total cannot drift away from them. A member added to
// the breakdown is counted here as well.
size_t Bindings::memory_bytes() const {
  size_t bytes = 0;
  for (const auto &[part, n] : memory_breakdown()) bytes += n;
  return bytes;
}

std::vector<std::pair<std::string, size_t>> Bindings::memory_breakdown() const {
  // Starts from the parts reported by the table and appends those held by this object. The sizes
  // are estimates based on capacity where a container offers it, so reserved but unused room
  // counts too.
  std::vector<std::pair<std::string, size_t>> out = table_.memory_breakdown();
  out.emplace_back("unset points", unset_nodes_.memory_bytes());
  out.emplace_back("class field keys",
                   class_field_keys_.capacity() * (sizeof(Idx<Key>) + sizeof(KeyClassField) + 8));
  // The object itself is counted here once. The lines that follow add the heap storage behind its
  // containers, so a new side table needs a line of its own to show up.
  size_t bytes = sizeof(Bindings);
  bytes += (annotation_metadata_ranges_.capacity() + docstring_annotation_ranges_.capacity() +
            unchecked_ranges_.capacity()) *
           sizeof(TextRange);
  bytes += unused_imports_.capacity() * sizeof(UnusedImport) +
           unused_variables_.capacity() * sizeof(UnusedVariable) +
           imported_modules_.capacity() * sizeof(ModuleName);
  // The element type is taken with sizeof on the first element. The operand of sizeof is not
  // evaluated, so this is valid for an empty container as well.
  bytes += class_body_ranges_.capacity() * sizeof(class_body_ranges_[0]) +
           call_base_ranges_.capacity() * sizeof(call_base_ranges_[0]);
  // Each entry counts its own size and, in addition, the storage of the two lists it owns, which
  // sizeof does not include.
  for (const auto &y : function_yields_) {
    bytes += sizeof(y) + y.yields.capacity() * 4 + y.yield_froms.capacity() * 4;
  }
  bytes += promoted_reads_.capacity() * sizeof(uint64_t);
  bytes += environment_names_.capacity() * 12 + deleted_names_.capacity() * 12 +
           nested_global_names_.capacity() * 12;
  bytes += unreachable_definitions_.capacity() * (sizeof(Idx<Key>) + sizeof(TextRange) + 8);
  for (const auto &[k, v] : lambda_params_by_owner_)
    bytes += 32 + v.capacity() * sizeof(LambdaParamId);
  out.emplace_back("side tables", bytes);
  size_t metadata = 0;
  // The metadata may be absent. The part is then still reported, with the size 0, so the names in
  // the list do not depend on it.
  if (metadata_) {
    for (const auto &m : metadata_->classes)
      metadata += m.capacity() * (sizeof(NameId) + sizeof(ClassFieldProperties) + 8);
  }
  out.emplace_back("class field properties", metadata);
  return out;
}

} // namespace torvane::binding
