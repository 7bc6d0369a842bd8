// `TypeFormContext`: where a type expression stands (which annotation, type argument,
// type-parameter declaration or alias value) and so what it may contain: qualifiers, bare
// special forms, unpacked forms, parameter-specification forms, calls of type-level shape
// functions. Every conversion of an expression into the type it denotes takes one.
//
// Members that hold a parent point at the context of the enclosing type expression; that
// context lives on the caller's stack while the nested conversion runs, so a context is only
// ever passed down, never stored.

#pragma once

#include <cstdint>
#include <string_view>

namespace torvane::alt {

enum class TypeFormContextKind : uint8_t {
  // An ordinary value expression (also what an ordinary subscript passes on).
  Plain,
  BaseClassList,
  ClassKeyword,
  MemberAnnotation,
  CallTypeArgument,
  GenericBaseArgument,
  ParameterAnnotation,
  VarArgsAnnotation,
  KwArgsAnnotation,
  ReturnAnnotation,
  TypeVarBound,
  TypeVarDefault,
  IntVarArgument,
  ParamSpecDefault,
  TypeVarTupleDefault,
  TypeAliasValue,
  // flag: the name is declared without a value.
  VariableAnnotation,
  // The members below up to `UnionOperand` hold a parent, except `MapperLambdaBody`.
  TypeArgument,
  ClassTypeArgument,
  TypeOfArgument,
  CallableReturn,
  MapperLambdaBody,
  TypeGuardArgument,
  TupleElement,
  CallableParameter,
  UnionOperand,
};

std::string_view type_form_context_kind_name(TypeFormContextKind k);

struct TypeFormContext {
  TypeFormContextKind kind = TypeFormContextKind::Plain;
  // `VariableAnnotation`: the annotated name has no value.
  bool flag = false;
  // The enclosing context of the members that hold one; null otherwise.
  const TypeFormContext *parent = nullptr;

  static TypeFormContext plain() { return TypeFormContext{}; }
  static TypeFormContext of(TypeFormContextKind k) { return TypeFormContext{k, false, nullptr}; }
  static TypeFormContext variable_annotation(bool without_value) {
    return TypeFormContext{TypeFormContextKind::VariableAnnotation, without_value, nullptr};
  }
  static TypeFormContext nested(TypeFormContextKind k, const TypeFormContext &parent) {
    return TypeFormContext{k, false, &parent};
  }
  // The shorthands of the nested members.
  static TypeFormContext type_argument(const TypeFormContext &p) {
    return nested(TypeFormContextKind::TypeArgument, p);
  }
  static TypeFormContext tuple_element(const TypeFormContext &p) {
    return nested(TypeFormContextKind::TupleElement, p);
  }

  bool is(TypeFormContextKind k) const { return kind == k; }
  // Whether calls of type-level shape functions may appear here.
  bool allows_type_level_dsl_call() const;
};

// How a bare type variable may be used where a type is converted.
struct TypeVarUseContext {
  enum class Kind : uint8_t {
    // A type variable stands as an ordinary type; an integer variable may not.
    Ordinary,
    // Any type variable may stand.
    AnyTypeVar,
    // Only integer variables may stand; `description` names the use in messages.
    IntVarRequired,
  };
  Kind kind = Kind::Ordinary;
  std::string_view description;

  static TypeVarUseContext ordinary() { return {Kind::Ordinary, {}}; }
  static TypeVarUseContext any_type_var() { return {Kind::AnyTypeVar, {}}; }
  static TypeVarUseContext int_var_required(std::string_view what) {
    return {Kind::IntVarRequired, what};
  }
};

// Whether a type mentions a type variable, a parameter specification, a variadic type variable
// or a quantified type parameter anywhere.
bool mentions_type_variable(const Type &t);

} // namespace torvane::alt
