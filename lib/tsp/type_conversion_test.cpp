// Every form of checker type through the conversion and back to text: a small project
// declares one variable per form, the checker's type of each is converted to a protocol
// record, and the record is printed the way the checker prints types. Where the protocol
// keeps everything the printed forms agree; where it drops something (parameter names, the
// members of a TypedDict, a tensor's shape) the table states what survives. The records'
// own rules (flags, ids, declarations) are checked on the way.

#include "lib/tsp/dispatch.h"

#include "lib/state/lsp/ide.h"
#include "lib/state/testing/project.h"
#include "types/display.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace torvane::tsp {
namespace {

std::string print(const protocol::Type &type);

std::string join(const std::vector<protocol::Type> &types) {
  std::string out;
  for (size_t i = 0; i < types.size(); ++i) out += (i ? ", " : "") + print(types[i]);
  return out;
}

std::string declared_name(const protocol::Declaration &declaration) {
  if (const auto *node = std::get_if<protocol::NodeDeclaration>(&declaration))
    return node->name.value_or("?");
  return "?";
}

std::string print_literal(const protocol::LiteralValue &value) {
  if (const auto *i = std::get_if<int32_t>(&value)) return std::to_string(*i);
  if (const auto *b = std::get_if<bool>(&value)) return *b ? "True" : "False";
  if (const auto *s = std::get_if<std::string>(&value)) return fmt::format("'{}'", *s);
  return "?";
}

std::string print_class(const protocol::ClassType &record) {
  std::string name = declared_name(record.declaration);
  if (record.literal_value) return fmt::format("Literal[{}]", print_literal(*record.literal_value));
  if (record.type_args)
    name += record.type_args->empty() ? "[()]" : "[" + join(*record.type_args) + "]";
  if (record.flags & protocol::TypeFlags::Instantiable) return "type[" + name + "]";
  return name;
}

// A bound method's parameter types still hold the receiver, which the checker does not print.
std::string print_function(const protocol::FunctionType &record) {
  const std::string ret = record.return_type ? print(*record.return_type) : "?";
  if (!record.specialized_types) return "(...) -> " + ret;
  std::vector<protocol::Type> params = record.specialized_types->parameter_types;
  if (record.bound_to_type && !params.empty()) params.erase(params.begin());
  return "(" + join(params) + ") -> " + ret;
}

std::string print(const protocol::Type &type) {
  std::string out = std::visit(
      [](const auto &record) -> std::string {
        using T = std::decay_t<decltype(record)>;
        if constexpr (std::is_same_v<T, protocol::BuiltInType>) {
          if (record.name == "any") return "Any";
          if (record.name == "never") return "Never";
          if (record.name == "ellipsis") return "...";
          return record.name;
        } else if constexpr (std::is_same_v<T, protocol::ClassType>) {
          return print_class(record);
        } else if constexpr (std::is_same_v<T, protocol::UnionType>) {
          std::string s;
          for (size_t i = 0; i < record.sub_types.size(); ++i)
            s += (i ? " | " : "") + print(record.sub_types[i]);
          return s;
        } else if constexpr (std::is_same_v<T, protocol::FunctionType>) {
          return print_function(record);
        } else if constexpr (std::is_same_v<T, protocol::OverloadedType>) {
          std::string s = "Overload[";
          for (size_t i = 0; i < record.overloads.size(); ++i)
            s += (i ? ", " : "") + print(record.overloads[i]);
          return s + "]";
        } else if constexpr (std::is_same_v<T, protocol::ModuleType>) {
          return "Module[" + record.module_name + "]";
        } else if constexpr (std::is_same_v<T, protocol::DeclaredType>) {
          if (record.flags & protocol::TypeFlags::Instantiable)
            return "type[" + declared_name(record.declaration) + "]";
          return declared_name(record.declaration);
        } else {
          return "?";
        }
      },
      static_cast<const protocol::Type::Variant &>(type));
  if (protocol::flags_of(const_cast<protocol::Type &>(type)) & protocol::TypeFlags::Unpacked)
    return "*" + out;
  return out;
}

// Every nested record has a smaller id than the record around it.
void expect_ids_grow_outwards(const protocol::Type &type, const std::string &where) {
  const int32_t id = protocol::id_of(type);
  lsp_types::Json json = lsp_types::to_json(type);
  std::function<void(const lsp_types::Json &, bool)> walk = [&](const lsp_types::Json &j,
                                                                bool top) {
    if (j.is_object()) {
      if (!top && j.contains("id") && j.contains("kind") && j.contains("flags")) {
        EXPECT_LT(j["id"].get<int32_t>(), id) << where;
      }
      for (const auto &[key, value] : j.items()) walk(value, false);
    } else if (j.is_array()) {
      for (const auto &value : j) walk(value, false);
    }
  };
  walk(json, true);
}

struct Form {
  // The line that declares the variable, "{}" standing for its name: "{}: <annotation>",
  // "{} = <value>" or a definition; the expected texts may name it with "{}" too.
  std::string_view declaration;
  // How the checker prints its type.
  std::string_view checker;
  // How its protocol record prints; empty when it prints as the checker does.
  std::string_view protocol = {};
  uint32_t kind = protocol::kTypeKindClass;
};

TEST(TypeConversionTest, EveryFormConvertsAndPrintsBack) {
  const Form forms[] = {
      // Classes and generics.
      {"{}: int", "int"},
      {"{}: list[int]", "list[int]"},
      {"{}: dict[str, list[Box[int]]]", "dict[str, list[Box[int]]]"},
      {"{} = Box", "type[Box]"},
      {"{}: type[Box[int]]", "type[Box[int]]"},
      {"{}: None", "None", "NoneType"},
      // Unions.
      {"{}: int | str | None", "int | str | None", "int | str | NoneType",
       protocol::kTypeKindUnion},
      // Callables and overloads.
      {"{}: Callable[[int, str], bool]", "(int, str) -> bool", {}, protocol::kTypeKindFunction},
      {"{}: Callable[..., int]", "(...) -> int", {}, protocol::kTypeKindFunction},
      {"{} = plain", "(a: int, *args: str) -> str", "(int, str) -> str",
       protocol::kTypeKindFunction},
      {"{} = Box[int]().get", "() -> int", {}, protocol::kTypeKindFunction},
      {"{} = over", "Overload[\n  (x: int) -> int\n  (x: str) -> str\n]",
       "Overload[(int) -> int, (str) -> str]", protocol::kTypeKindOverloaded},
      // TypedDicts: the class, not its members.
      {"{}: Movie", "Movie"},
      // Tuples.
      {"{}: tuple[int, str]", "tuple[int, str]"},
      {"{}: tuple[int, ...]", "tuple[int, ...]"},
      {"{}: tuple[()]", "tuple[()]"},
      {"{}: tuple[int, *tuple[str, ...]]", "tuple[int, *tuple[str, ...]]"},
      // Literals.
      {"{}: Literal[7]", "Literal[7]"},
      {"{}: Literal[-1]", "Literal[-1]"},
      // Integers are sent as their low 32 bits.
      {"{}: Literal[1099511627777]", "Literal[1099511627777]", "Literal[1]"},
      {"{}: Literal['a']", "Literal['a']"},
      {"{}: Literal[True]", "Literal[True]"},
      {"{}: Literal[Color.RED]", "Literal[Color.RED]", "Color"},
      {"{}: LiteralString", "LiteralString"},
      // Modules.
      {"{} = os.path", "Module[os.path]", {}, protocol::kTypeKindModule},
      // Type variables and ParamSpecs, declared and as type parameters.
      {"{} = T", "type[T]", {}, protocol::kTypeKindTypeVar},
      {"{} = ParamSpec('{}')", "ParamSpec[{}]", "{}", protocol::kTypeKindTypeVar},
      {"{} = TypeVarTuple('{}')", "TypeVarTuple[{}]", "{}", protocol::kTypeKindTypeVar},
      {"def {}[Q](x: Q) -> Q: ...", "[Q](x: Q) -> Q", "(Q) -> Q", protocol::kTypeKindFunction},
      // Tensor shapes: the array's class survives; its shape argument becomes the protocol's
      // built-in "tuple", the dimensions are not sent.
      {"{}: Tensor[[2, 3]]", "Tensor[[2, 3]]", "Tensor[tuple]"},
      // What the protocol cannot express.
      {"{}: Any", "Any", {}, protocol::kTypeKindBuiltIn},
      {"{}: Never", "Never", {}, protocol::kTypeKindBuiltIn},
  };
  testing::TestProject project(testing::per_test_name("tsp_conversion"));
  // The names of the tensor-shape companion package that the checker recognises.
  project.file(
      "dimkits/__init__.pyi",
      "from typing import Any, Callable, Generic, TypeVar as TypeVar\n"
      "_F = TypeVar(\"_F\")\n"
      "_S = TypeVar(\"_S\")\n"
      "_T = TypeVar(\"_T\")\n"
      "class Int: ...\n"
      "class IntTuple: ...\n"
      "class IntTuples: ...\n"
      "class IntVar: ...\n"
      "class Elements: ...\n"
      "class Flag: ...\n"
      "class Index: ...\n"
      "class NamedInts: ...\n"
      "class CaptureNamedInts(Generic[_F]): ...\n"
      "class MapIntTuples: ...\n"
      "class IntListLiteral(Generic[_S]): ...\n"
      "class RegularNestedList(Generic[_S, _T]): ...\n"
      "class ProxyMethod: ...\n"
      "def shape_vars(shape: str) -> Callable[[_F], _F]: ...\n"
      "def static_jaxtyping(shape: str) -> Callable[[_F], _F]: ...\n"
      "def shaped_array(shape: str, builtin_indexing: bool = False) -> Callable[[_F], _F]: ...\n"
      "def type_shape_dsl_function(f: _F) -> _F: ...\n"
      "def uses_shape_dsl(f: Any) -> Callable[[_F], _F]: ...\n"
      "def assert_shape(value: Any, shape: Any) -> None: ...\n"
      "Shaped: Any\n");
  std::string text =
      "import os.path\n"
      "from enum import Enum\n"
      "from typing import Any, Callable, Generic, Literal, LiteralString, Never, ParamSpec, "
      "TypedDict, TypeVar, TypeVarTuple, overload\n"
      "from dimkits import shaped_array\n"
      "T = TypeVar('T')\nP = ParamSpec('P')\nTs = TypeVarTuple('Ts')\n"
      "class Box(Generic[T]):\n    def get(self) -> T: ...\n"
      "class Movie(TypedDict):\n    name: str\n"
      "class Color(Enum):\n    RED = 1\n"
      "@shaped_array(shape='S')\nclass Tensor[S]: ...\n"
      "def plain(a: int, *args: str) -> str: ...\n"
      "@overload\ndef over(x: int) -> int: ...\n@overload\ndef over(x: str) -> str: ...\n"
      "def over(x): ...\n";
  auto named = [](std::string_view pattern, size_t i) {
    std::string out(pattern);
    for (size_t at = out.find("{}"); at != std::string::npos; at = out.find("{}", at))
      out.replace(at, 2, fmt::format("v{}", i));
    return out;
  };
  std::vector<uint32_t> offsets;
  for (size_t i = 0; i < std::size(forms); ++i) {
    const std::string declaration = named(forms[i].declaration, i);
    offsets.push_back(static_cast<uint32_t>(text.size() + declaration.find(fmt::format("v{}", i))));
    text += declaration + "\n";
  }
  const std::filesystem::path main = project.file("main.py", text);
  std::unique_ptr<State> state = project.state(2);
  std::unique_ptr<CommittingTransaction> t =
      state->new_committable_transaction(Require::OnDemand, nullptr);
  const Handle handle = project.handle(main);
  const Handle handles[] = {handle};
  ASSERT_TRUE(t->run_internal(handles, Require::Everything).finished());
  for (size_t i = 0; i < std::size(forms); ++i) {
    const Form &form = forms[i];
    const std::string name = fmt::format("v{}", i);
    std::optional<Type> type = ide::get_computed_type_at_range(
        *t, handle, TextRange{offsets[i], offsets[i] + static_cast<uint32_t>(name.size())});
    ASSERT_TRUE(type.has_value()) << form.declaration;
    EXPECT_EQ(display_string(*type), named(form.checker, i)) << form.declaration;
    const protocol::Type converted = convert_type_in_transaction(*t, handle, *type);
    EXPECT_EQ(print(converted), named(form.protocol.empty() ? form.checker : form.protocol, i))
        << form.declaration;
    EXPECT_EQ(protocol::kind_of(converted), form.kind) << form.declaration;
    expect_ids_grow_outwards(converted, std::string(form.declaration));
  }
}

} // namespace
} // namespace torvane::tsp
