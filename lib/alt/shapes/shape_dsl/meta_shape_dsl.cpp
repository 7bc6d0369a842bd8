// Shape functions in the solver: checking a `@shape_dsl_function` definition (its kind then
// carries the function and its program), linking `@uses_shape_dsl(f)` to f's shape function,
// and, at a call of a linked function, reading the argument types as values, running the
// shape function and turning its value into the call's result type.

#include "lib/alt/shapes/shape_dsl/meta_shape_dsl.h"
#include "lib/alt/call/param_matching.h"
#include "lib/alt/shapes/shapes.h"

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/types/class_field.h"
#include "lib/alt/types/synthesized.h"
#include "lib/binding/shapes/meta_shape_dsl.h"
#include "lib/solver/shapes/shape_ops.h"
#include "types/visit.h"

#include <fmt/format.h>

namespace torvane::meta_shape_dsl {

namespace {

std::optional<int64_t> int_literal(const Type &t) {
  const auto *l = t.get_if<TypeKind::Literal>();
  if (l == nullptr || !l->value.is_int()) return std::nullopt;
  return l->value.as_int().as_i64();
}

// A type variable or an unsolved solver variable counts as a symbolic dimension. Plain `int` and
// `Any` do not, so an argument of such a type does not read as one.
bool is_dim_like(const Type &t) {
  return t.is(TypeKind::Int) || t.is(TypeKind::Quantified) || t.is(TypeKind::Var) ||
         int_literal(t).has_value();
}

// An integer literal becomes the literal dimension; other dimension-like types stay.
Type as_dim(const Type &t) {
  if (std::optional<int64_t> n = int_literal(t)) return Int::literal(*n).to_type();
  return t;
}

Type int_literal_type(int64_t n) { return Literal(Lit::int_(n), LitStyle::Explicit).to_type(); }

bool is_int_or_sym(const DslType &t) {
  return t.is(DslType::Kind::Int) || t.is(DslType::Kind::SymInt);
}

// A concrete tuple's elements read one by one; a one-element tuple whose element does not read
// is read in its place.
template <class T, class F> std::optional<std::vector<T>> read_tuple(const Type &t, F read) {
  const auto *tup = t.get_if<TypeKind::Tuple>();
  // An unbounded or unpacked tuple has no fixed list of elements and does not read. An empty
  // concrete tuple reads as an empty list.
  if (tup == nullptr || !tup->is_concrete()) return std::nullopt;
  std::vector<T> out;
  bool ok = true;
  for (const Type &e : tup->elements()) {
    std::optional<T> v = read(e);
    if (!v) {
      ok = false;
      break;
    }
    out.push_back(std::move(*v));
  }
  if (ok) return out;
  // This covers sizes passed as one tuple to a `*args` parameter. The collected argument is then
  // `((2, 3),)`: its element is not an integer, so the inner tuple is read and gives 2 and 3.
  if (tup->elements().size() == 1) return read_tuple<T>(tup->elements()[0], read);
  return std::nullopt;
}

} // namespace

namespace extract {

std::optional<IntTuple> shaped_array_shape(const Type &t) {
  if (const auto *s = t.get_if<TypeKind::ShapedArray>()) {
    IntTuple shape = s->shape();
    // An unknown shape reads as no value, so the shape function is not run on a shape without
    // known rank.
    if (shape.is_shapeless()) return std::nullopt;
    return shape;
  }
  if (const auto *u = t.get_if<TypeKind::Union>()) {
    if (u->members.empty()) return std::nullopt;
    std::optional<IntTuple> first;
    for (const Type &m : u->members) {
      std::optional<IntTuple> s = shaped_array_shape(m);
      // A union reads as a shape when its members all have the same known shape. One member
      // without a shape, such as `None`, makes the whole union unreadable.
      if (!s || (first && !(*first == *s))) return std::nullopt;
      if (!first) first = std::move(s);
    }
    return first;
  }
  return std::nullopt;
}

std::optional<std::vector<int64_t>> int_list(const Type &t) {
  return read_tuple<int64_t>(t, [](const Type &e) { return int_literal(e); });
}

std::optional<std::vector<Type>> dim_list(const Type &t) {
  if (const auto *s = t.get_if<TypeKind::IntTuple>()) {
    // An `IntTuple` is turned into a tuple type first, so both spellings of a list of sizes go
    // through the same reader.
    return dim_list(shape_ops::to_tuple_type(*s));
  }
  return read_tuple<Type>(t, [](const Type &e) -> std::optional<Type> {
    if (!is_dim_like(e)) return std::nullopt;
    return as_dim(e);
  });
}

} // namespace extract

std::optional<Val> extract_dsl_val(const Type &arg, const DslParam &param) {
  // The lambda is passed to itself so that a union can try its members. The argument stays the
  // same in the recursion, and the declared type alone changes.
  auto read = [&](const DslType &ty, auto &self) -> std::optional<Val> {
    switch (ty.kind()) {
    case DslType::Kind::Int:
      // A parameter declared as a plain integer needs a literal. A symbolic size is left to a
      // symint parameter or member.
      if (std::optional<int64_t> n = int_literal(arg)) return Val::int_(*n);
      return std::nullopt;
    case DslType::Kind::SymInt:
      // A literal is made into a literal dimension here, so 3 arrives as a dimension value and not
      // as the integer value the case above gives.
      if (is_dim_like(arg)) return dim_val(as_dim(arg));
      return std::nullopt;
    case DslType::Kind::Bool: {
      const auto *l = arg.get_if<TypeKind::Literal>();
      if (l != nullptr && l->value.is_bool()) return Val::bool_(l->value.as_bool());
      return std::nullopt;
    }
    case DslType::Kind::Str: {
      const auto *l = arg.get_if<TypeKind::Literal>();
      if (l != nullptr && l->value.is_str()) return Val::str(std::string(l->value.as_str()));
      return std::nullopt;
    }
    case DslType::Kind::ShapedArray:
      if (std::optional<IntTuple> s = extract::shaped_array_shape(arg)) return Val::shape(*s);
      return std::nullopt;
    case DslType::Kind::None:
      if (arg.is_none()) return Val::none();
      return std::nullopt;
    case DslType::Kind::List: {
      const DslType &elt = ty.element();
      if (elt.is(DslType::Kind::Int)) {
        std::optional<std::vector<int64_t>> ns = extract::int_list(arg);
        if (!ns) return std::nullopt;
        std::vector<Val> items;
        for (int64_t n : *ns) items.push_back(Val::int_(n));
        return Val::list(std::move(items));
      }
      // A list of symint, or of a union made of int and symint, is read as dimensions. Its integer
      // literals become dimension values as well.
      const bool dims = elt.is(DslType::Kind::SymInt) ||
                        (elt.is(DslType::Kind::Union) &&
                         std::all_of(elt.members().begin(), elt.members().end(), is_int_or_sym));
      if (dims) {
        std::optional<std::vector<Type>> ds = extract::dim_list(arg);
        if (!ds) return std::nullopt;
        std::vector<Val> items;
        for (const Type &d : *ds) items.push_back(dim_val(d));
        return Val::list(std::move(items));
      }
      if (elt.is(DslType::Kind::ShapedArray)) {
        const auto *tup = arg.get_if<TypeKind::Tuple>();
        // The first element must itself be a shaped array, so an empty tuple does not read here,
        // in contrast to the lists of integers. Later elements may also be unions that agree on
        // one shape.
        if (tup == nullptr || !tup->is_concrete() || tup->elements().empty() ||
            !tup->elements()[0].is(TypeKind::ShapedArray)) {
          return std::nullopt;
        }
        std::vector<Val> items;
        for (const Type &e : tup->elements()) {
          std::optional<IntTuple> s = extract::shaped_array_shape(e);
          if (!s) return std::nullopt;
          items.push_back(Val::shape(std::move(*s)));
        }
        return Val::list(std::move(items));
      }
      return std::nullopt;
    }
    case DslType::Kind::Union:
      for (const DslType &m : ty.members()) {
        // The first member that reads wins, so the declared order matters. Under int | symint the
        // literal 3 becomes an integer value, and under symint | int a dimension value.
        if (std::optional<Val> v = self(m, self)) return v;
      }
      return std::nullopt;
    case DslType::Kind::Tuple:
      return std::nullopt;
    }
    return std::nullopt;
  };
  return read(param.ty, read);
}

namespace {

// A dimension value as a type; none for a value of another kind (a nested list passes the
// check against int | symint).
std::optional<Type> val_to_scalar_type(const Val &v) {
  if (v.is(Val::Kind::Int)) return int_literal_type(v.int_value());
  if (!v.is(Val::Kind::Dim)) return std::nullopt;
  std::optional<Int> i = shape_ops::int_from_type(v.dim_type());
  // A type that does not convert to a dimension is kept as a symbolic one, so the size stays named
  // in the result.
  Int d = i ? std::move(*i) : Int::symbolic(v.dim_type());
  // A dimension that turned out to be a number becomes an integer literal, just like an integer
  // value, so the caller sees one form for known sizes.
  if (d.kind() == Int::Kind::Literal) return int_literal_type(d.literal_value());
  // Other dimensions are returned in canonical form. When that form cannot be computed, the size
  // becomes unknown.
  std::optional<Type> c = shape_ops::canonicalize_checked(std::move(d).to_type());
  return c ? std::move(*c) : Int::gradual().to_type();
}

Type inject_shape(const IntTuple &shape, const Type &t) {
  const auto *s = t.get_if<TypeKind::ShapedArray>();
  // A declared type that is not a shaped array has no place for a shape and is returned as it is.
  if (s == nullptr) return t;
  // The shape is changed in a copy, which keeps the rest of the declared array type.
  ShapedArrayType copy = *s;
  shape_ops::set_shape(copy, shape);
  return std::move(copy).to_type();
}

std::optional<Type> inject_shapes_into_tuple(const std::vector<IntTuple> &shapes, const Type &t) {
  const auto *tup = t.get_if<TypeKind::Tuple>();
  if (shapes.empty() || tup == nullptr) return std::nullopt;
  std::vector<Type> elts;
  // The number of shapes fixes the length of an open tuple. `tuple[Tensor, ...]` with three shapes
  // becomes a tuple of three arrays, each with its own shape.
  if (tup->is_unbounded()) {
    for (const IntTuple &s : shapes) elts.push_back(inject_shape(s, tup->element()));
    return Tuple::concrete(std::move(elts)).to_type();
  }
  // A fixed tuple must have one element for each shape. On a mismatch nothing is returned, and the
  // callers keep the declared type.
  if (tup->is_concrete() && tup->elements().size() == shapes.size()) {
    for (size_t i = 0; i < shapes.size(); ++i) {
      elts.push_back(inject_shape(shapes[i], tup->elements()[i]));
    }
    return Tuple::concrete(std::move(elts)).to_type();
  }
  return std::nullopt;
}

// The shapes of a list of shapes; none for any other value.
std::optional<std::vector<IntTuple>> shapes_of(const Val &v) {
  if (!v.is(Val::Kind::List)) return std::nullopt;
  std::vector<IntTuple> out;
  for (const Val &item : v.items()) {
    // One item that is not a shape rejects the whole list. An empty list gives an empty vector,
    // which `inject_shapes_into_tuple` refuses.
    if (!item.is(Val::Kind::Shape)) return std::nullopt;
    out.push_back(item.shape());
  }
  return out;
}

// Picks the union member for a value that has been computed. A symint member also takes a plain
// integer, while list, tuple and nested union members match nothing.
bool fits(const DslType &member, const Val &v) {
  switch (member.kind()) {
  case DslType::Kind::Int:
    return v.is(Val::Kind::Int);
  case DslType::Kind::SymInt:
    return v.is(Val::Kind::Int) || v.is(Val::Kind::Dim);
  case DslType::Kind::Bool:
    return v.is(Val::Kind::Bool);
  case DslType::Kind::Str:
    return v.is(Val::Kind::Str);
  case DslType::Kind::ShapedArray:
    return v.is(Val::Kind::Shape);
  case DslType::Kind::None:
    return v.is(Val::Kind::None);
  default:
    return false;
  }
}

std::optional<Type> scalar_tuple(const Val &v) {
  if (!v.is(Val::Kind::List)) return std::nullopt;
  std::vector<Type> elts;
  for (const Val &item : v.items()) {
    std::optional<Type> t = val_to_scalar_type(item);
    // One element that is not a scalar rejects the whole tuple, so a partly converted result does
    // not get out.
    if (!t) return std::nullopt;
    elts.push_back(std::move(*t));
  }
  return Tuple::concrete(std::move(elts)).to_type();
}

} // namespace

Type val_to_type(const Val &v, bool trailing_ellipsis, const DslType &declared,
                 const Type &return_type, std::string_view fn_name) {
  // The computed value can refine the declared result but does not cause an error here. Wherever
  // the value does not suit the declared kind, `return_type` is handed back unchanged.
  switch (declared.kind()) {
  case DslType::Kind::Int:
    if (!v.is(Val::Kind::Int)) return return_type;
    return int_literal_type(v.int_value());
  case DslType::Kind::SymInt:
    return val_to_scalar_type(v).value_or(return_type);
  case DslType::Kind::Bool:
    if (!v.is(Val::Kind::Bool)) return return_type;
    return Literal(Lit::bool_(v.bool_value()), LitStyle::Explicit).to_type();
  case DslType::Kind::Str:
  case DslType::Kind::None:
    return return_type;
  case DslType::Kind::ShapedArray: {
    if (v.is(Val::Kind::Shape)) return inject_shape(v.shape(), return_type);
    if (!v.is(Val::Kind::List)) return return_type;
    std::optional<std::vector<IntTuple>> shapes = shapes_of(v);
    if (!shapes) return return_type;
    // A list with a single shape under a plain array declaration is treated as that one array.
    // Longer lists need a declared tuple to put the shapes in.
    if (shapes->size() == 1) return inject_shape((*shapes)[0], return_type);
    return inject_shapes_into_tuple(*shapes, return_type).value_or(return_type);
  }
  case DslType::Kind::List: {
    if (!declared.element().is(DslType::Kind::ShapedArray)) return return_type;
    std::optional<std::vector<IntTuple>> shapes = shapes_of(v);
    if (!shapes) return return_type;
    // With a trailing ellipsis the result has unknown length, so the first shape is applied to the
    // element type of the open tuple. A declared type that is not an open tuple is kept.
    if (trailing_ellipsis) {
      const auto *tup = return_type.get_if<TypeKind::Tuple>();
      if (shapes->empty() || tup == nullptr || !tup->is_unbounded()) return return_type;
      return Tuple::unbounded(inject_shape((*shapes)[0], tup->element())).to_type();
    }
    return inject_shapes_into_tuple(*shapes, return_type).value_or(return_type);
  }
  case DslType::Kind::Union: {
    const auto &ms = declared.members();
    // This test comes before the member search because `fits` accepts no list. A list of sizes
    // under int | symint becomes a tuple with one element per size.
    if (v.is(Val::Kind::List) && std::all_of(ms.begin(), ms.end(), is_int_or_sym)) {
      return scalar_tuple(v).value_or(return_type);
    }
    for (const DslType &m : ms) {
      // The conversion is repeated with the matching member as the declared kind. For int |
      // symint, the value 5 takes the integer case and gives the literal 5.
      if (fits(m, v)) return val_to_type(v, trailing_ellipsis, m, return_type, fn_name);
    }
    // A union with a list member passes the check but fits no value kind here: the declared
    // result stays.
    return return_type;
  }
  case DslType::Kind::Tuple: {
    const auto &ms = declared.members();
    if (!v.is(Val::Kind::List)) return return_type;
    // A tuple is converted when its members are all arrays or all sizes. A mixture of the two
    // keeps the declared type.
    if (std::all_of(ms.begin(), ms.end(),
                    [](const DslType &m) { return m.is(DslType::Kind::ShapedArray); })) {
      std::optional<std::vector<IntTuple>> shapes = shapes_of(v);
      if (!shapes) return return_type;
      return inject_shapes_into_tuple(*shapes, return_type).value_or(return_type);
    }
    if (std::all_of(ms.begin(), ms.end(), is_int_or_sym))
      return scalar_tuple(v).value_or(return_type);
    return return_type;
  }
  }
  return return_type;
}

DslMetaShapeFunction::DslMetaShapeFunction(const ShapeTransform &t)
    : shape_function_(fn_def_arc(*t.dsl_fn)) {
  // The table maps names to definitions, so that the body can call other shape functions. When the
  // closure holds one name twice, the later definition replaces the earlier.
  auto table = std::make_shared<FunctionTable>();
  if (const Arc<ShapeDslClosure> &closure = *t.fn_closure) {
    for (const Arc<ShapeDslFunction> &f : closure->functions) {
      Arc<DslFnDef> d = fn_def_arc(*f);
      std::string name = d->fn_name;
      table->insert_or_assign(std::move(name), std::move(d));
    }
  }
  // The function itself must be in the table too. It is added when the closure is empty or does
  // not list it, without replacing an entry of that name.
  if (!table->count(shape_function_->fn_name)) {
    table->emplace(shape_function_->fn_name, shape_function_);
  }
  function_table_ = std::move(table);
}

MetaOutcome DslMetaShapeFunction::evaluate(const std::map<std::string, Type> &args,
                                           const Type &return_type) const {
  const DslFnDef &f = *shape_function_;
  Env env;
  for (const DslParam &p : f.params) {
    std::optional<Val> v;
    auto it = args.find(p.name);
    if (it != args.end()) v = extract_dsl_val(it->second, p);
    if (!v && p.default_value) {
      const DslConst &c = *p.default_value;
      switch (c.kind) {
      case DslConst::Kind::None:
        v = Val::none();
        break;
      case DslConst::Kind::Int:
        v = Val::int_(c.int_value);
        break;
      case DslConst::Kind::Bool:
        v = Val::bool_(c.bool_value);
        break;
      case DslConst::Kind::Str:
        v = Val::str(c.str_value);
        break;
      }
    }
    // A parameter without a value stops the evaluation with no outcome. This is not an error, and
    // the call keeps its declared result type.
    if (!v) return std::nullopt;
    env.insert_or_assign(p.name, std::move(*v));
  }
  Eval<BodyResult> r = eval_dsl_body(f.body, env, *function_table_, f.fn_name);
  if (auto *err = std::get_if<ShapeError>(&r)) {
    // An unsupported operation is treated like missing information, with no report. Other shape
    // errors are handed to the caller, which reports them at the call.
    if (err->kind() == ShapeError::Kind::Unsupported) return std::nullopt;
    return std::variant<Type, ShapeError>(std::move(*err));
  }
  const BodyResult &res = std::get<BodyResult>(r);
  // A `None` value means that the function has nothing to add. It is handled before the annotation
  // check, so the check does not apply to that case.
  if (res.value.is(Val::Kind::None)) return std::variant<Type, ShapeError>(return_type);
  TORVANE_CHECK(f.return_type.has_value(), "DSL bug: {}: function has no return type annotation",
                f.fn_name);
  return std::variant<Type, ShapeError>(
      val_to_type(res.value, res.trailing_ellipsis, *f.return_type, return_type, f.fn_name));
}

} // namespace torvane::meta_shape_dsl

namespace torvane::alt {

using namespace meta_shape_dsl;

std::optional<FunctionKind> shape_dsl_function_kind(AnswersSolver &solver,
                                                    const binding::BindingUndecoratedFunction &b,
                                                    const Arc<FuncDefId> &id,
                                                    error::ErrorCollector &errors) {
  const ShapeDslFunction *raw = from_binding_handle(b.shape_dsl_def());
  // A null handle marks a function that is not a shape function, so there is nothing to check and
  // no special kind.
  if (raw == nullptr) return std::nullopt;
  // The module's shape functions, in the order the binder met them.
  ShapeFunctionList module_functions;
  const binding::Bindings &bs = solver.bindings();
  const auto &keys = bs.keys<binding::KeyUndecoratedFunction>();
  // The functions are all collected before the check, including those defined later in the module,
  // so that this one may call any of them.
  for (size_t p = 0; p < keys.len(); ++p) {
    const binding::BindingUndecoratedFunction &u =
        bs.get(Idx<binding::KeyUndecoratedFunction>::from_position(static_cast<uint32_t>(p)));
    if (const ShapeDslFunction *f = from_binding_handle(u.shape_dsl_def())) {
      module_functions.emplace_back(fn_def(*f).fn_name, Arc<ShapeDslFunction>::share(f));
    }
  }
  Arc<ShapeDslFunction> fn = Arc<ShapeDslFunction>::share(raw);
  CheckedProgram checked = type_check_program(fn, module_functions);
  for (const DslCompileError &e : checked.errors) {
    errors.add(e.range, ErrorKind::InvalidArgument,
               fmt::format("@shape_dsl_function type error: {}", e.message));
  }
  // The errors are reported one by one above. A definition that has any of them gets no
  // shape-function kind, so a program that failed the check is not carried further.
  if (!checked.errors.empty()) return std::nullopt;
  // The new closure is owned by the `Arc` that adopts it in the return statement. Its functions
  // are moved out of the check result, which is not used afterwards.
  auto *closure = new ShapeDslClosure();
  closure->functions = std::move(checked.program);
  return FunctionKind::shape_dsl(id, std::move(fn), Arc<ShapeDslClosure>::adopt(closure));
}

void resolve_uses_shape_dsl(AnswersSolver &solver, const binding::BindingUndecoratedFunction &b,
                            FuncFlags &flags, error::ErrorCollector &errors) {
  const auto ir_name = b.uses_shape_dsl_ir_name();
  if (!ir_name) return;
  const py::TextRange range = ir_name->range;
  // The binding is found by the source range of the name in the decorator, so it is that
  // particular use of the name which is resolved.
  std::optional<Idx<binding::Key>> idx =
      solver.bindings().find_key(binding::Key::bound_name(range));
  if (idx) {
    const Type ty = solver.get_idx(*idx)->ty;
    if (const auto *f = ty.get_if<TypeKind::Function>()) {
      const FunctionKind &k = f->metadata->kind;
      if (const Arc<ShapeDslFunction> *fn = k.shape_dsl_function()) {
        // The flags take both the function and its closure, so a later call can run the shape
        // function without resolving the name again.
        flags.shape_transform = Arc<ShapeTransform>::make(*fn, *k.shape_dsl_closure());
        return;
      }
    }
  }
  // Reached when the name has no binding, when it is bound to something other than a function, and
  // when the function's kind carries no shape function.
  errors.add(range, ErrorKind::InvalidArgument,
             "`@uses_shape_dsl` argument does not resolve to a `@shape_dsl_function`");
}

void apply_shape_transform(AnswersSolver &solver, const ShapeTransform &transform,
                           ShapeArguments arguments, const std::optional<Type> &receiver,
                           py::TextRange range, error::ErrorCollector &errors, Type &result) {
  // A type as the shape function reads it: its dimensions in canonical form (so that equal
  // sizes read as equal values) and a registered shaped-array class as its shaped array.
  auto shaped = [&](Type t) {
    transform_mut(t, [](Type &x) {
      if (x.is(TypeKind::Int)) {
        // A dimension without a canonical form is left as written.
        if (std::optional<Type> c = shape_ops::canonicalize_checked(x)) x = std::move(*c);
      } else if (const auto *s = x.get_if<TypeKind::ShapedArray>()) {
        ShapedArrayType copy = *s;
        shape_ops::set_shape(copy, shape_ops::normalize(s->shape()));
        x = std::move(copy).to_type();
      }
    });
    if (const auto *ct = t.get_if<TypeKind::ClassType>()) {
      // A class type is replaced by its shaped array when a shape can be read from it. Otherwise
      // it stays a class type, and the field lookup further down can still use it.
      if (std::optional<ShapedArrayType> s =
              try_reproject_class_type_to_shaped_array(solver, *ct)) {
        return std::move(*s).to_type();
      }
    }
    return t;
  };
  std::map<std::string, Type> by_name;
  for (auto &[name, ty] : arguments.by_name) by_name.emplace(name, shaped(std::move(ty)));
  // The arguments a `*args` parameter takes are read together, as one concrete tuple.
  if (arguments.args_name) {
    std::vector<Type> star;
    star.reserve(arguments.args.size());
    for (Type &t : arguments.args) star.push_back(shaped(std::move(t)));
    // The tuple is stored even when no arguments were collected, so the parameter then reads as an
    // empty list. It replaces an entry of the same name.
    by_name.insert_or_assign(*arguments.args_name, Tuple::concrete(std::move(star)).to_type());
  }
  // A `self` that the call already supplied by name is kept, and the receiver fills in when there
  // is none.
  if (receiver && !by_name.count("self")) by_name.emplace("self", shaped(*receiver));
  // Parameters the call does not supply may be fields of the receiver (the fields a module
  // type records, or the fields its class declares).
  if (auto self = by_name.find("self"); self != by_name.end()) {
    if (const auto *module = self->second.get_if<TypeKind::NNModule>()) {
      for (const DslParam &p : fn_def(*transform.dsl_fn).params) {
        // Values from the call take precedence over fields of the receiver. A field is looked up
        // just for the parameters the shape function names.
        if (p.name == "self" || by_name.count(p.name)) continue;
        if (const Type *field = module->fields.get(Name(p.name))) by_name.emplace(p.name, *field);
      }
    }
    const ClassType *ct = self->second.get_if<TypeKind::ClassType>();
    // A shaped array keeps its class in the base class type, so fields are looked up there.
    if (const auto *sa = self->second.get_if<TypeKind::ShapedArray>()) ct = &sa->base_class();
    if (ct != nullptr) {
      const ClassType owner = *ct;
      SolvingContextQueries classes(solver);
      for (const DslParam &p : fn_def(*transform.dsl_fn).params) {
        if (p.name == "self" || by_name.count(p.name)) continue;
        std::shared_ptr<const ClassField> field =
            classes.get_non_synthesized_field_from_current_class_only(owner.cls(), Name(p.name));
        if (!field) {
          // A member the class gets without declaring it (a functional named tuple's field, a
          // dataclass-like model's generated attribute).
          if (std::shared_ptr<const ClassSynthesizedFields> synth =
                  classes.get_synthesized_fields(owner.cls())) {
            if (const ClassSynthesizedField *sf = synth->get(Name(p.name))) field = sf->inner();
          }
        }
        if (!field) continue;
        Type ty = field->ty();
        // The field's type is written in the class's own type parameters. The receiver's arguments
        // are substituted, so a field of type `N` on a receiver whose `N` is 3 reads as 3.
        if (!owner.targs().empty()) owner.targs().substitution().substitute_into_mut(ty);
        // A union would not read as a single dimension, so its first dimension member stands for
        // it: `N | None` becomes `N`. With no dimension but an `Any` member the field reads as
        // `None`. Other unions stay as they are.
        if (const auto *u = ty.get_if<TypeKind::Union>()) {
          const Type *dim = nullptr;
          bool any = false;
          for (const Type &m : u->members) {
            if (dim == nullptr && m.is(TypeKind::Int)) dim = &m;
            any = any || m.is_any();
          }
          if (dim != nullptr) {
            ty = Type(*dim);
          } else if (any) {
            ty = Type::none();
          }
        }
        by_name.emplace(p.name, std::move(ty));
      }
    }
  }

  DslMetaShapeFunction meta(transform);
  // The declared result goes through the same conversion as the arguments. Without it a result
  // written as a registered class would not be a shaped array, and a computed shape could not be
  // put into it.
  MetaOutcome outcome = meta.evaluate(by_name, shaped(result));
  // With no outcome `result` is left untouched, so the call keeps the type it had before, in the
  // form it was written.
  if (!outcome) return;
  if (auto *err = std::get_if<ShapeError>(&*outcome)) {
    // The error is reported at the call, and `result` keeps its declared type so that checking can
    // go on with it.
    errors.add(range, ErrorKind::InvalidArgument, err->message_text());
    return;
  }
  result = std::move(std::get<Type>(*outcome));
}

} // namespace torvane::alt
