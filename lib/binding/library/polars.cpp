// In-place data-frame column changes: `insert_column`, `replace_column` and
// `hstack(..., in_place=True)` change the receiver's columns, so the binder narrows the
// receiver's name after such a statement. Only the method name and argument shapes are read.

#include "lib/binding/library/polars.h"

namespace torvane::binding {

namespace {

// The position of `insert_column`: an integer literal whose value fits in 64 bits, however it
// is spelled (`0x1` and `1_0` are positions like `1` and `10`).
std::optional<uint64_t> polars_position(const py::Expr &e) {
  const auto *n = e.dyn<py::ExprNumberLiteral>();
  if (n == nullptr || n->value.kind != py::NumberKind::Int || n->value.is_big_int())
    return std::nullopt;
  return n->value.int_value;
}

} // namespace

std::optional<PolarsMutationKind>
polars_column_mutation(std::string_view method, const py::ExprCall &call, NameTable &names) {
  PolarsMutationKind out;
  if (method == "replace_column") {
    out.kind = PolarsMutationKind::Kind::Replace;
    return out;
  }
  if (method == "hstack") {
    for (const py::Keyword &k : call.arguments.keywords) {
      if (!k.arg || k.arg->id.view() != "in_place") continue;
      if (const auto *b = k.value.dyn<py::ExprBooleanLiteral>(); b != nullptr && !b->value)
        continue;
      out.kind = PolarsMutationKind::Kind::Add;
      return out;
    }
    return std::nullopt;
  }
  if (method != "insert_column") return std::nullopt;
  out.kind = PolarsMutationKind::Kind::Add;
  const auto &args = call.arguments.args;
  if (args.size() != 2 || !call.arguments.keywords.empty()) return out;
  auto position = polars_position(args[0]);
  const auto *inner = args[1].dyn<py::ExprCall>();
  if (!position || inner == nullptr) return out;
  const py::Expr *taken = nullptr;
  if (const py::Keyword *k = inner->arguments.find_keyword("name")) {
    taken = &k->value;
  } else if (!inner->arguments.args.empty()) {
    taken = &inner->arguments.args[0];
  }
  const auto *name = taken != nullptr ? taken->dyn<py::ExprStringLiteral>() : nullptr;
  if (name == nullptr) return out;
  out.kind = PolarsMutationKind::Kind::Insert;
  out.name = names.intern(name->to_str());
  out.position = *position;
  // The whole column argument; the solver tells a Series construction by its callee's type.
  out.expr = &args[1];
  return out;
}

} // namespace torvane::binding
