// File: lib/error/context.h
//
// The words of a failed check. `ErrorContext` says what operation was under way when a lower
// error occurred (the builder makes its message the headline and picks the kind from it);
// `TypeCheckKind` says what an assignability check was about and words its failure from the
// two types; `TypeCheckContext` carries a kind, an optional context and annotations into the
// assignability checker.

#pragma once

#include "config/error_kind.h"
#include "lib/error/type_display.h"
#include "lib/error/vocabulary.h"
#include "python_model/module_name.h"
#include "python_parser/text_size.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace torvane::error {

struct ErrorContext {
  struct ContextManager {
    MessageType type;
  };
  struct UnaryOp {
    std::string op;
    py::TextRange operand_range;
    MessageType operand;
  };
  struct BinaryOp {
    std::string op;
    py::TextRange left_range;
    py::TextRange right_range;
    MessageType left;
    MessageType right;
  };
  struct InplaceBinaryOp : BinaryOp {};
  struct Iteration {
    MessageType type;
  };
  struct AsyncIteration {
    MessageType type;
  };
  struct Await {
    MessageType type;
  };
  struct Index {
    MessageType type;
  };
  struct SetItem {
    MessageType type;
  };
  struct DelItem {
    MessageType type;
  };
  struct MatchPositional {
    MessageType type;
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
    MessageType defining_type;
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
    std::optional<FunctionName> function;
  };
  struct CallVarArgs {
    bool unpacked;
    std::optional<std::string> param;
    std::optional<FunctionName> function;
  };
  struct CallKwArgs {
    std::optional<std::string> keyword;
    std::optional<std::string> param;
    std::optional<FunctionName> function;
  };
  struct CallUnpackedKwArg {
    std::string param;
    std::optional<FunctionName> function;
  };
  struct CallUnpackedExtraItems {
    std::optional<std::string> param;
    std::optional<FunctionName> function;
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
    MessageType declared;
  };
  struct Assignment {};
  struct UnpackedAssignment {};
  struct ExceptionClass {};
  struct YieldValue {};
  struct YieldFrom {};
  struct BareYield {};
  struct PostInit {};
  struct OverloadReturn {
    MessageType overload_return;
  };
  // Both signatures as printed.
  struct OverloadImplementation {
    std::string overload;
    std::string implementation;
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

  std::string format_error(const MessageType &got, const MessageType &want,
                           std::string_view current_module) const;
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
