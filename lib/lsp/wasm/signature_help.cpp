// Signature help: the signatures of the call around the cursor, the chosen one active, and
// the parameter the cursor's argument binds to.

#include "lib/lsp/wasm/editor.h"
#include "types/all.h"
#include "types/display.h"
#include "types/type_ops.h"

namespace torvane::editor {

// Turns the call found at a position into labelled signatures, each with its parameters' texts and
// the index of the active one. The position overload builds the `AtPosition` record and hands it
// to the other overload, which walks the call's callables in order. For each of them the parameter
// list from `ide::call_params` governs the label, the parameter entries and the active index, so
// the three stay in step. When the callee's type is a class definition or a `Type` wrapping a
// class type, the call constructs an instance, and the label shows that instance as the return
// type where the signature allows it.
bool is_constructor_call(const Type &callee) {
  if (callee.is(TypeKind::ClassDef)) return true;
  return callee.is(TypeKind::Type) && callee.wrapped().is(TypeKind::ClassType);
}

// Rewrites a signature that returns None so that it returns its receiver's type: `(self: Box, n:
// int) -> None` becomes `(self: Box, n: int) -> Box`. An empty result means the caller keeps the
// signature unchanged.
std::optional<Type> override_constructor_return_type(const Type &signature) {
  std::optional<Callable> callable = to_callable(signature);
  if (!callable || !callable->ret.is_none() || !callable->params.is_list_like()) {
    return std::nullopt;
  }
  const std::vector<Param> &params = callable->params.param_list().items();
  if (params.empty() || !params[0].name()) return std::nullopt;
  const Param &first = params[0];
  const std::string_view name = first.name()->view();
  if (first.kind() != Param::Kind::Pos && first.kind() != Param::Kind::PosOnly) return std::nullopt;
  // `__self` marks a receiver that is not the constructed instance.
  if (name != "self" && name != "cls" && name != "_cls") return std::nullopt;
  // Copied before the next line moves the parameters away, since `first` and `name` refer into
  // that list.
  Type instance = first.ty();
  return Callable(std::move(callable->params), std::move(instance)).to_type();
}

namespace {

// The signature as the label shows it: without the receiver the call binds, so that the
// label's parameters are the ones the user writes. A function keeps its name in the label.
Type shown_signature(const Type &signature, const std::vector<Param> &params) {
  // Only the counts are compared: one item fewer in `params` means a receiver was dropped. With
  // equal counts, or parameters that are no list, the signature needs no rebuilding.
  auto keeps = [&](const Callable &c) {
    return !c.params.is_list_like() || c.params.param_list().items().size() == params.size();
  };
  auto without_receiver = [&](const Callable &c) { return Callable::list(params, c.ret); };
  auto function = [&](const Function &f) -> Type {
    if (keeps(f.signature)) return f.to_type();
    return Function(without_receiver(f.signature), f.metadata).to_type();
  };
  switch (signature.kind()) {
  case TypeKind::Callable: {
    const Callable &c = signature.get<TypeKind::Callable>();
    return keeps(c) ? signature : without_receiver(c).to_type();
  }
  case TypeKind::Function:
    return function(signature.get<TypeKind::Function>());
  case TypeKind::Forall: {
    const ForallType &f = signature.get<TypeKind::Forall>();
    // Rebuilding keeps the type parameters, so a generic signature stays generic without its
    // receiver.
    if (f.body.kind() == Forallable::Kind::Callable && !keeps(f.body.callable())) {
      return Forallable(without_receiver(f.body.callable())).forall(f.tparams);
    }
    if (f.body.kind() == Forallable::Kind::Function && !keeps(f.body.function().signature)) {
      const Function &fn = f.body.function();
      return Forallable(Function(without_receiver(fn.signature), fn.metadata)).forall(f.tparams);
    }
    return signature;
  }
  case TypeKind::BoundMethod: {
    const BoundMethod &b = signature.get<TypeKind::BoundMethod>();
    // The bound method is shown as its underlying function, so that it goes through the same
    // receiver check.
    if (b.func.kind() == BoundMethodType::Kind::Function) return function(b.func.function());
    if (b.func.kind() == BoundMethodType::Kind::Forall) {
      const Function &fn = b.func.forall().body;
      if (keeps(fn.signature)) return signature;
      return Forallable(Function(without_receiver(fn.signature), fn.metadata))
          .forall(b.func.forall().tparams);
    }
    return signature;
  }
  default:
    return signature;
  }
}

std::optional<uint32_t> active_parameter(const ide::ActiveArgument &active,
                                         const std::vector<Param> &params) {
  // A keyword is matched by name wherever it stands; one that no parameter carries has no active
  // index.
  if (active.kind == ide::ActiveArgument::Kind::Keyword) {
    for (size_t i = 0; i < params.size(); ++i) {
      if (params[i].name() && params[i].name()->view() == active.name) {
        return static_cast<uint32_t>(i);
      }
    }
    return std::nullopt;
  }
  // Extra positional arguments land on `*args` when there is one.
  uint32_t index = active.index;
  // With `(a, *args, k)`, positional index 3 falls back to 1, the place of `*args`, while index 0
  // stays 0. Without this step index 3 would lie past the end and give nothing.
  for (size_t i = 0; i < params.size(); ++i) {
    if (params[i].kind() == Param::Kind::Varargs && index >= i) index = static_cast<uint32_t>(i);
  }
  if (index < params.size()) return index;
  return std::nullopt;
}

} // namespace

std::optional<SignatureHelp> signature_help(ide::EditorQuery t, const Handle &handle,
                                            uint32_t position) {
  ide::AtPosition record(t, handle, position);
  return signature_help(record);
}

std::optional<SignatureHelp> signature_help(ide::AtPosition &record) {
  const std::optional<ide::CallInfo> &call = record.call();
  if (!call) return std::nullopt;
  std::optional<Type> callee = record.query().get_type_trace(record.handle(), call->callee_range);
  const bool constructor = callee && is_constructor_call(*callee);
  SignatureHelp out;
  out.active_signature = static_cast<uint32_t>(call->chosen_overload.value_or(0));
  // An index outside the callables falls back to the first signature.
  if (out.active_signature >= call->callables.size()) out.active_signature = 0;
  for (const Type &callable : call->callables) {
    SignatureInformation info;
    // A call without a bound receiver passes it as its first argument, so its parameter is
    // shown and counted.
    std::optional<std::vector<Param>> params = ide::call_params(callable, call->unbound_callee);
    Type shown = callable;
    // Has to precede `shown_signature`: the instance type is read from the receiver, which that
    // step may drop.
    if (constructor) {
      if (std::optional<Type> instance = override_constructor_return_type(callable)) {
        shown = std::move(*instance);
      }
    }
    if (params) shown = shown_signature(shown, *params);
    info.label = as_lsp_string_with_options(shown, std::nullopt, TypeDisplayMode::Signature, false,
                                            std::nullopt);
    if (params) {
      // The search starts at the parenthesis, so a function name containing a parameter's name is
      // not taken for it.
      size_t search = info.label.find('(');
      for (const Param &p : *params) {
        std::string name = p.name() ? std::string(p.name()->view()) : std::string();
        std::string text = name;
        if (search != std::string::npos && !name.empty()) {
          size_t at = info.label.find(name, search);
          if (at != std::string::npos) {
            // The text runs from the name to the next comma or closing parenthesis: in `(a: int,
            // b: str)` the first entry is `a: int`. The search then resumes after the name, so
            // later parameters are looked for further right.
            size_t end = info.label.find_first_of(",)", at);
            text = info.label.substr(at, end == std::string::npos ? std::string::npos : end - at);
            search = at + name.size();
          }
        }
        // Added even when the name is missing or not found in the label, because
        // `active_parameter` counts positions in `params` and a skipped entry would shift them.
        info.parameters.push_back(ParameterInformation{text, std::nullopt});
      }
      // Worked out for each signature, as the same argument may bind to another position in
      // another overload.
      info.active_parameter = active_parameter(call->active_argument, *params);
    }
    out.signatures.push_back(std::move(info));
  }
  return out;
}

} // namespace torvane::editor
