// Records of the definition binder that class and function bindings hold: classified bases,
// library configuration facts of a class, the receiver kind of a method, the bound of a type
// parameter. The binder builds them; the solver reads them. Expressions are references into
// the module's syntax tree.

#pragma once

#include "lib/binding/key.h"
#include "lib/binding/names.h"
#include "lib/binding/vocab.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace torvane::binding {

// A class-reference shape: a name, an attribute path or a subscript of these.
struct BaseClassExpr {
  enum class Kind : uint8_t { Name, Attribute, Subscript };
  Kind kind;
  ExprRef expr = nullptr; // Name: the name expression; others: the whole expression
  std::shared_ptr<const BaseClassExpr> value; // Attribute, Subscript
  IdentRef attr;                              // Attribute
  ExprRef slice = nullptr;                    // Subscript
  TextRange range;

  // The shape of an expression, or nothing.
  static std::optional<BaseClassExpr> from_expr(const py::Expr &e, NameTable &names);
};

struct BaseClassGeneric {
  enum class Kind : uint8_t { Generic, Protocol };
  Kind kind;
  std::vector<ExprRef> args;
  TextRange range;
};

// One base of a class.
struct BaseClass {
  enum class Kind : uint8_t {
    TypedDict,
    Generic,
    BaseClassExpr,
    Call,
    InvalidExpr,
    NamedTuple,
    SynthesizedBase,
    TypeOf
  };
  Kind kind;
  TextRange range;
  std::optional<BaseClassGeneric> generic;
  std::optional<binding::BaseClassExpr> expr_shape; // BaseClassExpr, TypeOf
  ExprRef expr = nullptr;                           // Call, InvalidExpr
  bool partial_fields = false;                      // NamedTuple
  bool string_literal = false;                      // InvalidExpr: a string, reported at binding
  OptIdx<KeyClass> synthesized;                     // SynthesizedBase
};
using BaseClasses = std::shared_ptr<const std::vector<BaseClass>>;

enum class PydanticAliasGenerator : uint8_t { ToCamel, ToPascal, ToSnake };

struct PydanticConfigDict {
  std::optional<bool> frozen;
  std::optional<bool> extra;
  std::optional<bool> strict;
  std::optional<bool> validate_by_name;
  std::optional<bool> validate_by_alias;
  std::optional<bool> populate_by_name;
  std::optional<PydanticAliasGenerator> alias_generator;
  bool validation_uncertain = false;
};

struct DjangoFieldInfo {
  std::optional<NameId> primary_key_field;
  std::vector<NameId> foreign_key_like_fields;
  std::vector<NameId> relation_fields;
  std::vector<NameId> fields_with_choices;
};

struct ShapedArrayMetadata {
  NameId shape_name;
  TextRange range;
  bool builtin_indexing = false;
};

// How a method receives its first argument.
enum class MethodReceiverKind : uint8_t { None, ClassOnly, Shared };

// The bound written for a type parameter in a type-parameter list.
struct TypeParameterBound {
  enum class Kind : uint8_t { Ordinary, ShapeFlag, ShapeIndex, ShapeNamedInts };
  Kind kind;
  ExprRef expr = nullptr;   // Ordinary
  ExprRef domain = nullptr; // ShapeFlag
  TextRange range;          // ShapeFlag
};

} // namespace torvane::binding
