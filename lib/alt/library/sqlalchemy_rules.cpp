// SQLAlchemy statements: the model class a `select(...)`/`update(...)` chain works on, the
// mapped columns of that model, whether a type comes from SQLAlchemy itself, and the lint on
// the keywords of `filter_by(...)` and `values(...)` that checks them against the columns.

#include "lib/alt/library/sqlalchemy_rules.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/type_form/type_form_queries.h"
#include "types/function.h"
#include "types/function_kind.h"
#include "types/known_class.h"
#include "types/literal.h"
#include "types/type_ops.h"
#include "types/type_records.h"
#include "util/suggest.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

namespace torvane::alt {

namespace {

// The dot in the prefix matters: `sqlalchemy.orm` matches, while a separate package whose name
// merely begins with `sqlalchemy`, such as `sqlalchemy_utils`, does not.
bool is_sqlalchemy_module(ModuleName m) {
  std::string_view text = m.as_str();
  return text == "sqlalchemy" || text.starts_with("sqlalchemy.");
}

// The other overload returns a reference into its argument, so a temporary is rejected at compile
// time: its type would be gone before the caller could read the result.
const Type &strip_annotated(Type &&) = delete;
const Type &strip_annotated(const Type &t) {
  const Type *m = &t;
  while (const auto *a = m->get_if<TypeKind::Annotated>()) m = &a->ty;
  return *m;
}

// Looks through `Annotated` first, so `Annotated[Mapped[int], ...]` counts as well. Two known
// classes are accepted because `Mapped` is registered under two of them.
bool is_mapped_class(const Type &t) {
  const auto *ct = strip_annotated(t).get_if<TypeKind::ClassType>();
  return ct != nullptr && (ct->cls().has_known_class(KnownClass::SqlalchemyOrm_Mapped) ||
                           ct->cls().has_known_class(KnownClass::SqlalchemyOrmBase_Mapped));
}

bool is_sqlmodel_base(const Class &c) {
  return c.has_known_class(KnownClass::Sqlmodel_SQLModel) ||
         c.has_known_class(KnownClass::SqlmodelMain_SQLModel);
}

// A class declared with the keyword `table=True`.
bool declares_table(const ClassMetadata &md) {
  for (const auto &entry : md.keywords.entries) {
    // The first `table` entry decides. A value that is not a boolean literal, for example one
    // typed plain `bool`, counts as not declared.
    if (entry.first != "table") continue;
    const Literal *lit = entry.second.get_if<TypeKind::Literal>();
    return lit != nullptr && lit->value.is_bool() && lit->value.as_bool();
  }
  return false;
}

// Where the class-variable mark is kept depends on the kind of field: attributes and methods carry
// a flag, a descriptor only the qualifiers of its annotation. Other kinds are never class
// variables here.
bool is_class_var(const ClassField &f) {
  const ClassFieldInner &in = f.inner();
  switch (in.kind()) {
  case ClassFieldInner::Kind::ClassAttribute:
  case ClassFieldInner::Kind::Method:
    return in.is_classvar;
  case ClassFieldInner::Kind::Descriptor:
    return in.annotation &&
           std::find(in.annotation->qualifiers.begin(), in.annotation->qualifiers.end(),
                     Qualifier::ClassVar) != in.annotation->qualifiers.end();
  default:
    return false;
  }
}

} // namespace

bool is_sqlalchemy_owned_type(const Type &ty) {
  const Type &t = strip_annotated(ty);
  if (const auto *ct = t.get_if<TypeKind::ClassType>()) {
    return is_sqlalchemy_module(ct->cls().module_name());
  }
  if (const auto *u = t.get_if<TypeKind::Union>()) {
    // One SQLAlchemy member is enough for the whole union. The recursion also strips `Annotated`
    // from each member, which the call at the top did only for the union itself.
    return std::any_of(u->members.begin(), u->members.end(),
                       [&](const Type &m) { return is_sqlalchemy_owned_type(m); });
  }
  return false;
}

std::optional<Class> sqlalchemy_model_from_chain(AnswersSolver &s, const py::Expr &expr,
                                                 std::string_view function) {
  const py::Expr *cur = &expr;
  // Each link of the chain is a call; the walk goes from the last call back to the first.
  while (const auto *call = cur->dyn<py::ExprCall>()) {
    // The chain is inferred here only to recognise it, so the errors go into a local collector and
    // do not reach the caller.
    error::ErrorCollector scratch(s.module(), error::ErrorStyle::Never);
    Type callee = expr_infer(s, call->func, scratch);
    const FuncMetadata *md = toplevel_func_metadata(callee);
    const auto &pos = call->arguments.args;
    // The function is matched by the module and name in its metadata, not by its spelling at the
    // call, so an import under another name is still found. This test comes before the attribute
    // step because `sa.select(User)` is itself a call through an attribute.
    if (md != nullptr && md->kind.kind() == FunctionKind::Kind::Def &&
        md->kind.function_name() == function && is_sqlalchemy_module(md->kind.module_name()) &&
        !pos.empty()) {
      Type first = expr_infer(s, pos[0], scratch);
      // The model may arrive as `type[User]` or as the class literal `User`. Another first
      // argument, such as a column, yields no model here and the walk goes on.
      if (const Type *inner = first.get_if<TypeKind::Type>()) {
        if (const auto *ct = inner->get_if<TypeKind::ClassType>()) return ct->cls();
      }
      if (first.is(TypeKind::ClassDef)) return Class(first.shared_record<TypeKind::ClassDef>());
    }
    const auto *attr = call->func.dyn<py::ExprAttribute>();
    if (attr == nullptr) return std::nullopt;
    std::string_view method = attr->attr.id.view();
    // A join brings more than one entity into the statement: the columns are no longer one
    // model's.
    if (method == "join" || method == "outerjoin" || method == "join_from" ||
        method == "outerjoin_from" || method == "select_from") {
      return std::nullopt;
    }
    // For `select(User).where(...)` the first round sees `where` and moves to `select(User)`; the
    // second round matches the function and returns `User`.
    cur = &attr->value;
  }
  return std::nullopt;
}

std::pair<Class, bool> sqlalchemy_table_class(AnswersSolver &s, const Class &model) {
  // A SQLModel model keeps its columns in the class nearest to the SQLModel base that is
  // declared `table=True`; any other model is its own table class.
  std::vector<ClassType> ancestors = class_ancestors(s, model);
  auto sqlmodel = std::find_if(ancestors.begin(), ancestors.end(),
                               [](const ClassType &c) { return is_sqlmodel_base(c.cls()); });
  if (sqlmodel == ancestors.end()) return {model, false};
  // The reverse iterator starts at the ancestor just before the SQLModel base and moves away from
  // it. With ancestors `[A, B, SQLModel]`, `B` is tested before `A`, and the model itself comes
  // last.
  for (auto it = std::make_reverse_iterator(sqlmodel); it != ancestors.rend(); ++it) {
    if (declares_table(*class_metadata(s, it->cls()))) return {it->cls(), true};
  }
  if (declares_table(*class_metadata(s, model))) return {model, true};
  return {model, false};
}

std::vector<Name> sqlalchemy_mapped_model_fields(AnswersSolver &s, const Class &table,
                                                 bool table_flag) {
  // The table class goes ahead of its ancestors so that a redeclared field hides the inherited
  // one.
  std::vector<Class> walk{table};
  for (const ClassType &a : class_ancestors(s, table)) walk.push_back(a.cls());
  std::vector<Name> names;
  std::unordered_set<std::string_view> seen;
  for (const Class &c : walk) {
    for (const Name &name : class_field_names(s, c)) {
      // The first class of the walk that has a name decides about it.
      if (!seen.insert(name.view()).second) continue;
      if (name.view().starts_with("_")) continue;
      std::shared_ptr<const ClassField> field = get_declared_class_field(s, c, name);
      // The name is already in `seen` at this point, so a subclass that redeclares a column as
      // `ClassVar` removes it: the ancestor's declaration is not consulted again.
      if (field == nullptr || is_class_var(*field)) continue;
      ClassField::VarianceView view = field->for_variance_inference();
      if (view.annotation == nullptr) continue;
      // With `table=True` a plain `id: int` is a column; otherwise the annotation has to be
      // `Mapped`, as in `id: Mapped[int]`.
      if (table_flag || (view.annotation->ty && is_mapped_class(*view.annotation->ty))) {
        names.push_back(name);
      }
    }
  }
  return names;
}

void check_sqlalchemy_keywords(AnswersSolver &s, const py::ExprCall &call,
                               const py::ExprAttribute &attr, error::ErrorCollector &errors) {
  std::string_view method = attr.attr.id.view();
  bool filter_by = method == "filter_by";
  if (!filter_by && method != "values") return;
  // `filter_by` is tied to `select` and `values` to `update`, so `insert(User).values(...)` finds
  // no model and is not checked.
  std::optional<Class> model =
      sqlalchemy_model_from_chain(s, attr.value, filter_by ? "select" : "update");
  if (!model) return;
  std::pair<Class, bool> table = sqlalchemy_table_class(s, *model);
  std::vector<Name> columns = sqlalchemy_mapped_model_fields(s, table.first, table.second);
  // Without this exit a model with no recognised columns would have all its named keywords
  // reported as unknown.
  if (columns.empty()) return;
  const Class &cls = table.first;
  Arc<TParams> ps = class_tparams(s, cls);
  std::vector<Type> args;
  // The class's own type parameters serve as its arguments, so a generic model can be given an
  // instance type although the statement names no arguments.
  for (const Quantified &q : *ps) args.push_back(q.to_type());
  TArgs targs = ps->empty() ? TArgs() : TArgs::make(ps, std::move(args));
  Type instance = class_metadata(s, cls)->is_typed_dict()
                      ? Type::make<TypeKind::TypedDict>(TypedDict(cls, std::move(targs)))
                      : ClassType(cls, std::move(targs)).to_type();
  for (const py::Keyword &kw : call.arguments.keywords) {
    // A `**kwargs` argument has no name to look up.
    if (!kw.arg) continue;
    const Name &name = kw.arg->id;
    bool known = std::find(columns.begin(), columns.end(), name) != columns.end();
    if (!known) {
      Search search(name.view());
      for (const Name &c : columns) search.offer(c.view(), 0);
      error::ErrorBuilder b =
          errors.builder(kw.range, ErrorKind::UnexpectedKeyword,
                         fmt::format("Unexpected SQLAlchemy {} field `{}`",
                                     filter_by ? "filter_by" : "update", name.view()));
      if (std::optional<std::string> best = search.best()) {
        std::move(b).with_detail(fmt::format("Did you mean `{}`?", *best)).emit();
      } else {
        std::move(b).emit();
      }
      // An unknown name has no column type, so its value is not checked further.
      continue;
    }
    error::ErrorCollector scratch(s.module(), error::ErrorStyle::Never);
    Type column = type_of_attr_get(s, instance, name, kw.range, scratch);
    Type value = expr_infer(s, kw.value, scratch);
    // A SQLAlchemy expression is accepted for a column of any type, since its static type
    // describes the expression and not the value the database will compute from it.
    if (is_subset_eq(s, value, column) || is_sqlalchemy_owned_type(value)) continue;
    errors
        .builder(kw.value.range(), ErrorKind::BadArgumentType,
                 fmt::format("`{}` is not assignable to field `{}` with type `{}`",
                             display_string(s.solver().for_display(value)), name.view(),
                             display_string(s.solver().for_display(column))))
        .emit();
  }
}

} // namespace torvane::alt
