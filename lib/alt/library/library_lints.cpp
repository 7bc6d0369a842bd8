// Lints on calls into well-known libraries, run when a call expression is inferred: PyTorch
// calls that force a GPU-to-CPU synchronization or a redundant copy, SQLAlchemy `filter_by` and
// `values` keywords, and regular-expression literals passed to `re` that cannot compile. They
// only report; none changes the type of the call.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/library/library_hooks.h"
#include "lib/alt/library/regex_validate.h"
#include "lib/alt/library/sqlalchemy_rules.h"
#include "types/function.h"
#include "types/function_kind.h"
#include "types/known_class.h"
#include "types/literal.h"
#include "types/shapes/int_tuple.h"
#include "types/type_ops.h"
#include "types/type_records.h"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace torvane::alt {

namespace {

// A tensor instance, also one that carries a shape.
bool is_tensor(const Type &t) {
  // A shaped tensor is its own kind of type and not a class type, so its base class is substituted
  // before the test. Two known classes are accepted, so a change to one has to consider the other.
  // Any other kind of type leaves `ct` null and is not a tensor.
  const ClassType *ct = t.get_if<TypeKind::ClassType>();
  if (const auto *shaped = t.get_if<TypeKind::ShapedArray>()) ct = &shaped->base_class();
  return ct && (ct->cls().has_known_class(KnownClass::Torch_Tensor) ||
                ct->cls().has_known_class(KnownClass::TorchTensor_Tensor));
}

// Deleted for temporaries: the other overload returns a pointer into its argument, which would
// dangle once the temporary ended. Callers must therefore hold the callee in a variable.
const Type *bound_object(Type &&) = delete;
// Gives the receiver of a bound method, or null for any other callee. The pointer is valid only as
// long as `callee` is.
const Type *bound_object(const Type &callee) {
  const BoundMethod *bm = callee.get_if<TypeKind::BoundMethod>();
  return bm ? &bm->obj : nullptr;
}

// The module-level functions of `re` that take a pattern, with the position of their `flags`
// parameter among the positional arguments.
std::optional<size_t> regex_flags_index(std::string_view name) {
  // Positions count from zero with the pattern at 0. In `re.sub(p, r, s, 0, re.X)` the flags stand
  // at 4, while in `re.compile(p, re.X)` they stand at 1. A name not listed has no index, and the
  // caller then skips the check.
  static constexpr std::array<std::pair<std::string_view, size_t>, 10> kFunctions{{
      {"compile", 1},
      {"template", 1},
      {"search", 2},
      {"match", 2},
      {"fullmatch", 2},
      {"findall", 2},
      {"finditer", 2},
      {"split", 3},
      {"sub", 4},
      {"subn", 4},
  }};
  for (const auto &f : kFunctions) {
    if (f.first == name) return f.second;
  }
  return std::nullopt;
}

constexpr int64_t kRegexVerboseBit = 64;

// The verbose mode a call of `re` gets from its flags argument; none when undetermined.
std::optional<bool> regex_verbose_flag(AnswersSolver &s, const py::Expr &flags) {
  // A union of flags is resolved side by side, recursively. One verbose side is enough even when
  // the other is undetermined, as OR cannot clear a bit. `re.I | re.X` gives false and true, hence
  // true; `re.I | other` stays undetermined if `other` is.
  if (const auto *bin = flags.dyn<py::ExprBinOp>(); bin && bin->op == py::Operator::BitOr) {
    std::optional<bool> l = regex_verbose_flag(s, bin->left);
    std::optional<bool> r = regex_verbose_flag(s, bin->right);
    if (l == std::optional<bool>(true) || r == std::optional<bool>(true)) return true;
    if (!l || !r) return std::nullopt;
    return false;
  }
  // The flags are inferred here only to read their value, so the errors found on the way go to a
  // collector that never reports.
  error::ErrorCollector scratch(s.module(), error::ErrorStyle::Never);
  Type t = expr_infer(s, flags, scratch);
  const Literal *lit = t.get_if<TypeKind::Literal>();
  if (lit == nullptr) return std::nullopt;
  const Lit &v = lit->value;
  // Bool literals are handled ahead of integers. As a number `True` is 1, which does not contain
  // the verbose bit.
  if (v.is_bool()) return false;
  if (v.is_int()) {
    // A literal too large for `int64_t` counts as undetermined.
    std::optional<int64_t> n = v.as_int().as_i64();
    if (!n) return std::nullopt;
    // Tests the one bit, whatever else is set: 66 is 64 + 2 and so verbose, 2 alone is not.
    return (*n & kRegexVerboseBit) != 0;
  }
  // Enum members are told apart by name, not value, so both spellings of the verbose flag have to
  // be listed. Any other `RegexFlag` member is known not to be verbose, which differs from
  // undetermined.
  if (v.is_enum() && v.as_enum().cls.cls().has_known_class(KnownClass::Re_RegexFlag)) {
    std::string_view member = v.as_enum().member.view();
    return member == "VERBOSE" || member == "X";
  }
  return std::nullopt;
}

// A string or bytes literal passed as the pattern of a module-level function of `re` that
// cannot compile is reported at the literal.
void check_regex_literal_call(AnswersSolver &s, const py::ExprCall &call, const Type &callee,
                              error::ErrorCollector &errors) {
  // The callee's metadata identifies the function, not the text of the call, so `compile` imported
  // from `re` by name is recognised as well. Functions with a class are excluded: on a compiled
  // pattern, `search` takes the subject string first.
  const FuncMetadata *md = toplevel_func_metadata(callee);
  if (md == nullptr || md->kind.module_name().as_str() != "re" || md->kind.cls()) return;
  std::optional<size_t> flags_index = regex_flags_index(md->kind.function_name().view());
  if (!flags_index) return;
  const auto &pos = call.arguments.args;
  const py::Expr *pattern = nullptr;
  // The first positional argument is the pattern in every listed function; the keyword is
  // consulted only when there is no positional argument at all.
  if (!pos.empty()) {
    pattern = &pos[0];
  } else if (const py::Keyword *k = call.arguments.find_keyword("pattern")) {
    pattern = &k->value;
  }
  if (pattern == nullptr) return;
  std::string_view text;
  if (const auto *str = pattern->dyn<py::ExprStringLiteral>()) {
    text = str->to_str();
  } else if (const auto *b = pattern->dyn<py::ExprBytesLiteral>()) {
    text = b->bytes();
  } else {
    // A name, a concatenation or any other expression is left alone, since only a literal gives
    // its text here.
    return;
  }
  const py::Expr *flags = nullptr;
  // The flags are positional only if the call reaches that index. `re.search(p, s, re.X)` has 3
  // arguments and index 2, so the last one is taken; with 2 arguments the keyword is looked up
  // instead.
  if (pos.size() > *flags_index) {
    flags = &pos[*flags_index];
  } else if (const py::Keyword *k = call.arguments.find_keyword("flags")) {
    flags = &k->value;
  }
  bool verbose = false;
  if (flags != nullptr) {
    std::optional<bool> v = regex_verbose_flag(s, *flags);
    // Undetermined flags end the check, because verbose mode can change whether a pattern
    // compiles. `(a#)` is valid normally, but in verbose mode `#)` is a comment and the group is
    // never closed. Missing flags simply mean not verbose.
    if (!v) return;
    verbose = *v;
  }
  PatternCheck r = validate_pattern(text, verbose);
  if (r.invalid())
    errors.builder(pattern->range(), ErrorKind::Regex, std::string(r.message)).emit();
}

} // namespace

void library_call_lints(AnswersSolver &s, const py::ExprCall &call, const Type &callee,
                        error::ErrorCollector &errors) {
  // Null unless the call is written as `x.name(...)`. The tensor lints need both this syntax and a
  // bound tensor receiver, so calling a method stored in a variable beforehand is not reported.
  const auto *attr = call.func.dyn<py::ExprAttribute>();
  bool no_arguments = call.arguments.args.empty() && call.arguments.keywords.empty();
  const Type *obj = bound_object(callee);
  bool on_tensor = obj && is_tensor(*obj);
  // Requires an empty argument list: `t.item()` is reported, `t.item(0)` is not. The `cuda` lint
  // has the same condition.
  if (attr && no_arguments && on_tensor && attr->attr.id.view() == "item") {
    errors
        .report(call.range, ErrorKind::PytorchEfficiencyLintItemCall,
                "`Tensor.item()` causes implicit GPU-to-CPU synchronization")
        .with_detail("This call blocks until all pending GPU operations complete, which can "
                     "reduce GPU utilization from >90% to under 50%. Consider `tensor[0]` for "
                     "scalar tensors, accumulate values on the GPU with `torch.sum()`, or defer "
                     "`.item()` to outside the training loop.")
        .emit();
  }
  if (attr && no_arguments && on_tensor && attr->attr.id.view() == "cuda") {
    errors
        .report(call.range, ErrorKind::PytorchEfficiencyLintCudaCall,
                "`Tensor.cuda()` hard-codes the target device")
        .with_detail("Use `.to(device)` instead so your code works on any accelerator (CUDA, "
                     "XPU, MPS, etc.). For example: `tensor.to(device)` where `device` is set "
                     "at the top of your script.")
        .emit();
  }
  if (const auto *name = call.func.dyn<py::ExprName>(); name && name->id.view() == "print") {
    for (const py::Expr &arg : call.arguments.args) {
      // Only plain names are inferred, so `print(t)` is reported while `print(t.shape)` and
      // `print(t[0])` are passed over. Each tensor gets its own report: `print(a, b)` can give
      // two.
      if (!arg.is<py::ExprName>()) continue;
      // Errors from inferring the argument for this lint are discarded.
      error::ErrorCollector quiet(s.module(), error::ErrorStyle::Never);
      if (is_tensor(expr_infer(s, arg, quiet))) {
        errors
            .report(arg.range(), ErrorKind::PytorchEfficiencyLintPrintTensor,
                    "printing a `Tensor` causes implicit GPU-to-CPU synchronization")
            .with_detail("The `print()` call triggers `Tensor.__repr__()`, which transfers data "
                         "from GPU to CPU and blocks until all pending GPU operations complete. "
                         "Use `print(tensor.shape)` to inspect metadata without synchronizing, "
                         "or guard with `if DEBUG: print(tensor)`.")
            .emit();
      }
    }
  }
  if (attr && !no_arguments && on_tensor && attr->attr.id.view() == "to") {
    static constexpr std::string_view kFactories[] = {
        "eye",       "ones",       "rand",       "full",      "zeros",     "randn",
        "empty",     "arange",     "linspace",   "logspace",  "ones_like", "rand_like",
        "full_like", "zeros_like", "empty_like", "randn_like"};
    // Unwraps `torch.zeros(3).to(d)` from the outside in: the receiver of `.to` must be a call,
    // the function called an attribute, and the object of that attribute a name. Each step yields
    // null when the shape differs, so the single test of `torch` covers them all.
    const auto *inner = attr->value.dyn<py::ExprCall>();
    const auto *factory = inner ? inner->func.dyn<py::ExprAttribute>() : nullptr;
    const auto *torch = factory ? factory->value.dyn<py::ExprName>() : nullptr;
    if (torch && torch->id.view() == "torch") {
      std::string_view fname = factory->attr.id.view();
      bool known = false;
      for (std::string_view f : kFactories) known = known || f == fname;
      bool has_device = false;
      // A `device` keyword on the inner call suppresses the report: `torch.zeros(3,
      // device=d).to(e)` is not flagged. The name is tested for presence first because a
      // `**mapping` argument has none.
      for (const py::Keyword &kw : inner->arguments.keywords) {
        has_device = has_device || (kw.arg && kw.arg->id.view() == "device");
      }
      if (known && !has_device) {
        errors
            .report(call.range, ErrorKind::PytorchEfficiencyLintRedundantToCall,
                    "`torch.{}(...).to(device)` creates the tensor on CPU first, "
                    "then copies it",
                    fname)
            .with_detail(fmt::format("Pass `device=` directly to `torch.{}()` to create the "
                                     "tensor on the target device and avoid a redundant copy. "
                                     "For example: `torch.{}(..., device=device)`",
                                     fname, fname))
            .emit();
      }
    }
  }
  if (attr) check_sqlalchemy_keywords(s, call, *attr, errors);
  // Runs for every call, not just attribute calls, since a function of `re` may be called by its
  // bare name.
  check_regex_literal_call(s, call, callee, errors);
}

} // namespace torvane::alt
