// The words of a failed check. `ErrorContext` says what operation was under way when a lower
// error occurred (the builder makes its message the headline and picks the kind from it);
// `TypeCheckKind` says what an assignability check was about and words its failure from the
// two types; `TypeCheckContext` carries a kind, an optional context and annotations into the
// assignability checker.

#pragma once

#include "config/error_kind.h"
#include "lib/error/vocabulary.h"
#include "python_model/module_name.h"
#include "python_parser/text_size.h"
#include "types/callable.h"
#include "types/function_kind.h"
#include "types/type.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace torvane::error {

struct ErrorContext {
  struct ContextManager {
    Type type;
  };
  struct UnaryOp {
    std::string op;
    py::TextRange operand_range;
    Type operand;
  };
  struct BinaryOp {
    std::string op;
    py::TextRange left_range;
    py::TextRange right_range;
    Type left;
    Type right;
  };
  struct InplaceBinaryOp : BinaryOp {};
  struct Iteration {
    Type type;
  };
  struct AsyncIteration {
    Type type;
  };
  struct Await {
    Type type;
  };
  struct Index {
    Type type;
  };
  struct SetItem {
    Type type;
  };
  struct DelItem {
    Type type;
  };
  struct MatchPositional {
    Type type;
  };
  struct ImportNotFound {
    ModuleName module;
  };
  struct ImportNotTyped {
    ModuleName module;
  };

  std::variant<ContextManager, UnaryOp, BinaryOp, InplaceBinaryOp, Iteration, AsyncIteration, Await,
               Index, SetItem, DelItem, MatchPositional, ImportNotFound, ImportNotTyped>
      value;

  std::string format() const;
  // The kind an error raised under this context gets.
  ErrorKind kind() const;
};

struct TypeCheckKind {
  struct MethodReturn {
    Type defining_type;
    std::string method;
  };
  struct AugmentedAssignment {};
  struct ImplicitFunctionReturn {
    bool has_explicit_return;
  };
  struct ExplicitFunctionReturn {};
  struct TypeGuardReturn {};
  struct CallArgument {
    std::optional<std::string> param;
    std::optional<FunctionKind> function;
  };
  struct CallVarArgs {
    bool unpacked;
    std::optional<std::string> param;
    std::optional<FunctionKind> function;
  };
  struct CallKwArgs {
    std::optional<std::string> keyword;
    std::optional<std::string> param;
    std::optional<FunctionKind> function;
  };
  struct CallUnpackedKwArg {
    std::string param;
    std::optional<FunctionKind> function;
  };
  struct CallUnpackedExtraItems {
    std::optional<std::string> param;
    std::optional<FunctionKind> function;
  };
  struct FunctionParameterDefault {
    std::string param;
  };
  struct DictKey {};
  struct DictValue {};
  struct TypedDictKey {
    bool plain_dict;
    std::optional<std::string> key;
  };
  struct DictUnpack {};
  struct DictUnpackOther {};
  struct Attribute {
    std::string name;
  };
  struct AnnotatedVariable {
    std::string name;
  };
  struct IterationVariable {
    std::string name;
    Type declared;
  };
  struct Assignment {};
  struct UnpackedAssignment {};
  struct ExceptionClass {};
  struct YieldValue {};
  struct YieldFrom {};
  struct BareYield {};
  struct PostInit {};
  struct OverloadReturn {
    Type overload_return;
  };
  struct OverloadImplementation {
    Callable overload;
    Callable implementation;
  };
  struct OverloadDefault {
    std::string param;
  };
  struct TypeVarBound {
    std::string type_var;
  };
  struct ContainedType {};

  std::variant<MethodReturn, AugmentedAssignment, ImplicitFunctionReturn, ExplicitFunctionReturn,
               TypeGuardReturn, CallArgument, CallVarArgs, CallKwArgs, CallUnpackedKwArg,
               CallUnpackedExtraItems, FunctionParameterDefault, DictKey, DictValue, TypedDictKey,
               DictUnpack, DictUnpackOther, Attribute, AnnotatedVariable, IterationVariable,
               Assignment, UnpackedAssignment, ExceptionClass, YieldValue, YieldFrom, BareYield,
               PostInit, OverloadReturn, OverloadImplementation, OverloadDefault, TypeVarBound,
               ContainedType>
      value;

  // Every type of the message is printed through one display context, so that equal short
  // names of different definitions come out qualified; a called function is named relative to
  // `current_module`.
  std::string format_error(const Type &got, const Type &want, ModuleName current_module) const;
  static TypeCheckKind from_annotation_target(const AnnotationTarget &target);
};

struct TypeCheckContext {
  TypeCheckKind kind;
  std::optional<ErrorContext> context;
  std::vector<std::pair<py::TextRange, std::string>> annotations;

  // With a range the annotations become exactly (range, label); without one, unchanged.
  TypeCheckContext with_annotation(std::optional<py::TextRange> range, std::string label) &&;
};

} // namespace torvane::error
