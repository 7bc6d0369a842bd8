// The tensor-shape facts of one `def`: dimension variables declared for it (`@shape_vars`,
// `@static_jaxtyping`) join its type parameters when its signature uses them; `Flag`, `Index`
// and `NamedInts` type parameters must each be bound by the parameters as their kind needs;
// constructors record which parameters bind the class's own type parameters; and
// `CaptureNamedInts` annotations are checked. None of these checks stops the signature.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/shapes/shape_dsl/meta_shape_dsl.h"
#include "lib/alt/shapes/shapes.h"
#include "lib/alt/solve/solve_helpers.h"
#include "lib/solver/shapes/shape_ops.h"
#include "types/boundary.h"
#include "types/display.h"
#include "types/shapes/dimkit_ops.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

// One syntactic parameter in the order of the undecorated parameter list.
struct SyntacticParam {
  const py::Parameter *param = nullptr;
};

std::vector<SyntacticParam> syntactic_params(const py::Parameters *ps) {
  std::vector<SyntacticParam> out;
  if (ps == nullptr) return out;
  for (const py::ParameterWithDefault &p : ps->posonlyargs) out.push_back({&p.parameter});
  for (const py::ParameterWithDefault &p : ps->args) out.push_back({&p.parameter});
  if (ps->vararg) out.push_back({&*ps->vararg});
  for (const py::ParameterWithDefault &p : ps->kwonlyargs) out.push_back({&p.parameter});
  if (ps->kwarg) out.push_back({&*ps->kwarg});
  return out;
}

// Where a parameter is reported: its annotation, else the parameter.
py::TextRange param_report_range(const py::Parameter &p) {
  return p.annotation ? p.annotation.range() : p.range;
}

struct ParamSource {
  size_t index;
  py::TextRange range;
  bool unpacked;
};

bool has_positional_or_keyword_default(const Param &p) {
  const Param::Kind k = p.kind();
  return (k == Param::Kind::PosOnly || k == Param::Kind::Pos || k == Param::Kind::KwOnly) &&
         p.default_value() != nullptr;
}

bool is_capture_named_ints(const Type &t) {
  const auto *ct = t.get_if<TypeKind::ClassType>();
  return ct != nullptr && ct->has_known_class(KnownClass::Dimkits_CaptureNamedInts);
}

// The shape declaration made for the function named at `name_range`, if any.
const binding::ShapeDeclaration *function_shape_declaration(AnswersSolver &s,
                                                            py::TextRange name_range) {
  const binding::ShapeDeclarations &decls = s.bindings().shape_declarations();
  const binding::ShapeDeclaration *decl = nullptr;
  for (const auto &entry : decls.declarations) {
    if (!entry.second->is_class && entry.second->name_range == name_range) {
      decl = entry.second.get();
    }
  }
  return decl;
}

// Dimension variables declared for this definition join its type parameters when the
// signature uses them; one spelled like an existing type parameter is reported.
void add_declared_dimensions(AnswersSolver &s, const binding::ShapeDeclaration *decl,
                             py::TextRange name_range, UndecoratedFunction &out,
                             error::ErrorCollector &errors) {
  std::vector<Quantified> free;
  auto note = [&](const Quantified &q) {
    for (const Quantified &f : free) {
      if (f == q) return;
    }
    free.push_back(q);
  };
  for (const Param &p : out.params) {
    for_each_free_quantified(p.ty(), note);
    if (const DefaultValue *d = p.default_value()) for_each_free_quantified(d->ty, note);
  }
  if (std::optional<Idx<binding::KeyAnnotation>> ret =
          s.bindings().key_to_idx_hashed_opt(Hashed<const binding::KeyAnnotation &>(
              binding::KeyAnnotation::return_annotation(name_range)))) {
    if (std::optional<Type> rt = annotation_type(s, *ret)) for_each_free_quantified(*rt, note);
  }
  const std::string_view decorator = binding::shape_declaration_decorator(decl->kind);
  Arc<TParams> owner_tparams =
      out.defining_cls ? class_tparams(s, *out.defining_cls) : TParams::empty_list();
  for (const Quantified &declared : decl->names) {
    auto clash = [&](const TParams &ps) {
      for (const Quantified &q : ps) {
        if (q.name == declared.name && !(q == declared)) return true;
      }
      return false;
    };
    const bool own = clash(*out.tparams);
    if (own || clash(*owner_tparams)) {
      errors.add(name_range, ErrorKind::InvalidTypeVar,
                 fmt::format("`{}` is declared by `{}` and is already a type parameter of {}. "
                             "Rename one of them: the two would be separate variables spelled "
                             "the same way",
                             declared.name, decorator,
                             own ? "this definition" : "the enclosing class"));
    }
  }
  std::vector<Quantified> extended(out.tparams->begin(), out.tparams->end());
  const size_t before = extended.size();
  for (const Quantified &declared : decl->names) {
    bool used = false;
    for (const Quantified &f : free) used = used || f == declared;
    bool present = false;
    for (const Quantified &q : extended) present = present || q == declared;
    if (used && !present) extended.push_back(declared);
  }
  if (extended.size() > before) {
    if (before > 0 && extended[before - 1].default_ty) {
      errors.add(name_range, ErrorKind::InvalidTypeVar,
                 fmt::format("Type parameter `{}` without a default cannot follow type "
                             "parameter `{}` with a default",
                             extended[before].name, extended[before - 1].name));
    }
    out.tparams = TParams::make(std::move(extended));
  }
}

// The parameters whose annotation is directly the type parameter `q`.
std::vector<ParamSource> params_annotated_by(const UndecoratedFunction &out, const Quantified &q,
                                             const std::vector<SyntacticParam> &syntax, bool zipped,
                                             py::TextRange name_range) {
  std::vector<ParamSource> found;
  for (size_t k = 0; k < out.params.size(); ++k) {
    const auto *pq = out.params[k].ty().get_if<TypeKind::Quantified>();
    if (pq == nullptr || !(*pq == q)) continue;
    const py::TextRange range =
        zipped && syntax[k].param != nullptr ? syntax[k].param->range : name_range;
    found.push_back(ParamSource{k, range, out.params[k].kind() == Param::Kind::Varargs});
  }
  return found;
}

// A `Flag` type parameter is bound by exactly one parameter, whose default is a literal of its
// domain (an unpacked one needs an integer tuple in the domain).
void check_flag_param_source(AnswersSolver &s, const Quantified &q, const DimkitRestriction &r,
                             const UndecoratedFunction &out,
                             const std::vector<ParamSource> &sources, py::TextRange name_range,
                             error::ErrorCollector &errors) {
  if (sources.size() != 1) {
    errors.add(name_range, ErrorKind::InvalidTypeVar,
               fmt::format("`Flag` type parameter `{}` must directly annotate exactly one "
                           "function parameter, found {}",
                           q.name, sources.size()));
    return;
  }
  const ParamSource &source = sources.front();
  const std::string domain = display_string(r.flag);
  if (source.unpacked && r.flag.tuple.is_absent()) {
    errors.add(source.range, ErrorKind::InvalidTypeVar,
               fmt::format("Unpacked parameter binding `Flag[{}]` type parameter `{}` "
                           "requires a domain containing an integer tuple",
                           domain, q.name));
    return;
  }
  const Param &p = out.params[source.index];
  if (has_positional_or_keyword_default(p) &&
      !flag_domain_accepts_literal(r.flag, p.default_value()->ty)) {
    errors.add(source.range, ErrorKind::InvalidTypeVar,
               fmt::format("Default for parameter binding `Flag[{}]` type parameter `{}` "
                           "must be a `{}` literal, got `{}`",
                           domain, q.name, domain,
                           display_string(s.solver().for_display(p.default_value()->ty))));
  }
}

// An `Index` type parameter is bound by exactly one parameter, not unpacked, whose default is
// a valid index.
void check_index_param_source(AnswersSolver &s, const Quantified &q, const UndecoratedFunction &out,
                              const std::vector<ParamSource> &sources, py::TextRange name_range,
                              error::ErrorCollector &errors) {
  if (sources.size() != 1) {
    errors.add(name_range, ErrorKind::InvalidTypeVar,
               fmt::format("`Index` type parameter `{}` must directly annotate exactly one "
                           "function parameter, found {}",
                           q.name, sources.size()));
    return;
  }
  const ParamSource &source = sources.front();
  if (source.unpacked) {
    errors.add(
        source.range, ErrorKind::InvalidTypeVar,
        fmt::format("`Index` type parameter `{}` cannot bind an unpacked parameter", q.name));
    return;
  }
  const Param &p = out.params[source.index];
  if (has_positional_or_keyword_default(p) &&
      !shape_ops::is_valid_index_type(p.default_value()->ty)) {
    errors.add(source.range, ErrorKind::InvalidTypeVar,
               fmt::format("Default for parameter binding `Index` type parameter `{}` is not "
                           "a valid index value: `{}`",
                           q.name, display_string(s.solver().for_display(p.default_value()->ty))));
  }
}

// A `NamedInts` type parameter is captured by exactly one `CaptureNamedInts` parameter.
void check_named_ints_capture_count(const Quantified &q, const UndecoratedFunction &out,
                                    py::TextRange name_range, error::ErrorCollector &errors) {
  size_t count = 0;
  for (const Param &p : out.params) {
    if (!is_capture_named_ints(p.ty())) continue;
    std::span<const Type> targs = p.ty().get<TypeKind::ClassType>().targs().args();
    const auto *aq = targs.size() == 1 ? targs[0].get_if<TypeKind::Quantified>() : nullptr;
    if (aq != nullptr && *aq == q) ++count;
  }
  if (count != 1) {
    errors.add(name_range, ErrorKind::InvalidTypeVar,
               fmt::format("`NamedInts` type parameter `{}` must source exactly one "
                           "`CaptureNamedInts` parameter, found {}",
                           q.name, count));
  }
}

// A constructor's parameters annotated by one of the class's own type parameters (by name, not
// through an alias).
std::vector<size_t> constructor_tparam_sources(const UndecoratedFunction &out,
                                               const TParams &owner_tparams,
                                               const std::vector<SyntacticParam> &syntax) {
  std::vector<size_t> sources;
  for (size_t k = 0; k < out.params.size(); ++k) {
    const Param::Kind kind = out.params[k].kind();
    if (kind != Param::Kind::PosOnly && kind != Param::Kind::Pos && kind != Param::Kind::KwOnly) {
      continue;
    }
    const py::Parameter *sp = syntax[k].param;
    if (sp == nullptr || !sp->annotation || !sp->annotation.is<py::ExprName>()) continue;
    const auto *pq = out.params[k].ty().get_if<TypeKind::Quantified>();
    // The annotation names the type parameter itself, not an alias of it.
    if (pq == nullptr || !(pq->name == sp->annotation.as<py::ExprName>().id)) continue;
    for (const Quantified &cq : owner_tparams) {
      if (cq == *pq) {
        sources.push_back(k);
        break;
      }
    }
  }
  return sources;
}

// `CaptureNamedInts` stands only on `**kwargs`, with one `NamedInts` type parameter.
void check_capture_named_ints_params(const UndecoratedFunction &out,
                                     const std::vector<SyntacticParam> &syntax, bool zipped,
                                     py::TextRange name_range, error::ErrorCollector &errors) {
  for (size_t k = 0; k < out.params.size(); ++k) {
    const Param &p = out.params[k];
    if (!is_capture_named_ints(p.ty())) continue;
    const py::TextRange at =
        zipped && syntax[k].param != nullptr ? param_report_range(*syntax[k].param) : name_range;
    std::span<const Type> targs = p.ty().get<TypeKind::ClassType>().targs().args();
    if (targs.size() != 1) {
      errors.add(at, ErrorKind::InvalidTypeVar,
                 "`CaptureNamedInts` requires exactly one type argument");
      continue;
    }
    const auto *aq = targs[0].get_if<TypeKind::Quantified>();
    const bool named_ints =
        aq != nullptr && aq->restriction.kind() == Restriction::Kind::Dimkit &&
        aq->restriction.dimkit_restriction().kind == DimkitRestriction::Kind::NamedInts;
    if (!named_ints) {
      errors.add(at, ErrorKind::InvalidTypeVar,
                 "`CaptureNamedInts` argument must be a `NamedInts` type parameter");
    }
    if (p.kind() != Param::Kind::Kwargs) {
      errors.add(at, ErrorKind::InvalidTypeVar,
                 "`CaptureNamedInts` is supported only as a `**kwargs` annotation");
    }
  }
}

} // namespace

// A function's signature as the shape languages see it: its declared dimensions added, each
// dimension-kit type parameter checked against the parameters that bind it, a constructor's
// bindings of the class's type parameters recorded, and `CaptureNamedInts` checked.
std::optional<Arc<ResolvedTypeShapeDslFunction>>
finish_shape_function_signature(AnswersSolver &s, const binding::BindingUndecoratedFunction &b,
                                UndecoratedFunction &out, FuncFlags &flags,
                                const Arc<FuncDefId> &id, error::ErrorCollector &errors) {
  const binding::FunctionDefData &def = b.def;
  const py::TextRange name_range = def.name.range;

  resolve_uses_shape_dsl(s, b, flags, errors);
  std::optional<Arc<ResolvedTypeShapeDslFunction>> resolved;
  if (b.type_shape_dsl_def()) resolved = validate_type_shape_dsl_declaration(s, b, out, id, errors);
  if (!tensor_shapes_enabled(s)) return resolved;

  const std::vector<SyntacticParam> syntax = syntactic_params(def.parameters);
  const bool zipped = syntax.size() == out.params.size();
  if (const binding::ShapeDeclaration *decl = function_shape_declaration(s, name_range)) {
    add_declared_dimensions(s, decl, name_range, out, errors);
  }
  // One kind at a time, `Flag` first: the reports at the function name come out grouped by kind.
  for (DimkitRestriction::Kind kind :
       {DimkitRestriction::Kind::Flag, DimkitRestriction::Kind::Index,
        DimkitRestriction::Kind::NamedInts}) {
    for (const Quantified &q : *out.tparams) {
      if (q.restriction.kind() != Restriction::Kind::Dimkit) continue;
      const DimkitRestriction &r = q.restriction.dimkit_restriction();
      if (r.kind != kind) continue;
      switch (r.kind) {
      case DimkitRestriction::Kind::Flag:
        check_flag_param_source(s, q, r, out,
                                params_annotated_by(out, q, syntax, zipped, name_range), name_range,
                                errors);
        break;
      case DimkitRestriction::Kind::Index:
        check_index_param_source(s, q, out, params_annotated_by(out, q, syntax, zipped, name_range),
                                 name_range, errors);
        break;
      case DimkitRestriction::Kind::NamedInts:
        check_named_ints_capture_count(q, out, name_range, errors);
        break;
      }
    }
  }
  const std::string_view name = s.bindings().names().text(def.name.name);
  if (out.defining_cls && (name == "__init__" || name == "__new__")) {
    Arc<TParams> owner_tparams = class_tparams(s, *out.defining_cls);
    if (owner_tparams->size() > 0 && zipped) {
      flags.shape_flag_constructor_sources =
          Box<std::vector<size_t>>(constructor_tparam_sources(out, *owner_tparams, syntax));
    }
  }
  check_capture_named_ints_params(out, syntax, zipped, name_range, errors);
  return resolved;
}

} // namespace torvane::alt
