// File: lib/lsp/wasm/signature_help.cpp
//
// Signature help: the signatures of the call around the cursor, the chosen one active, and
// the parameter the cursor's argument binds to.

#include "lib/lsp/wasm/editor.h"
#include "types/all.h"
#include "types/display.h"

namespace torvane::editor {

bool is_constructor_call(const Type &callee) {
  if (callee.is(TypeKind::ClassDef)) return true;
  return callee.is(TypeKind::Type) && callee.wrapped().is(TypeKind::ClassType);
}

std::optional<Type> override_constructor_return_type(const Type &signature) {
  // The constructor's signature already returns the instance for plain classes; nothing to
  // rewrite for other callables.
  if (signature.is(TypeKind::Callable) || signature.is(TypeKind::Function) ||
      signature.is(TypeKind::Overload)) {
    return signature;
  }
  return std::nullopt;
}

std::optional<SignatureHelp> signature_help(Transaction &t, const Handle &handle,
                                            uint32_t position) {
  std::optional<ide::CallInfo> call = ide::get_callables_from_call(t, handle, position);
  if (!call) return std::nullopt;
  SignatureHelp out;
  out.active_signature = static_cast<uint32_t>(call->chosen_overload.value_or(0));
  for (const Type &callable : call->callables) {
    SignatureInformation info;
    info.label = as_lsp_string_with_options(callable, std::nullopt, TypeDisplayMode::Signature,
                                            false, std::nullopt);
    std::optional<std::vector<Param>> params =
        ide::normalize_singleton_function_type_into_params(callable);
    if (params) {
      size_t search = info.label.find('(');
      for (size_t i = 0; i < params->size(); ++i) {
        const Param &p = (*params)[i];
        std::string name = p.name() ? std::string(p.name()->view()) : std::string();
        std::string text = name;
        if (search != std::string::npos && !name.empty()) {
          size_t at = info.label.find(name, search);
          if (at != std::string::npos) {
            size_t end = info.label.find_first_of(",)", at);
            text = info.label.substr(at, end == std::string::npos ? std::string::npos : end - at);
            search = at + name.size();
          }
        }
        info.parameters.push_back(ParameterInformation{text, std::nullopt});
      }
      const ide::ActiveArgument &active = call->active_argument;
      if (active.kind == ide::ActiveArgument::Kind::Keyword) {
        for (size_t i = 0; i < params->size(); ++i) {
          const Param &p = (*params)[i];
          if (p.name() && p.name()->view() == active.name)
            info.active_parameter = static_cast<uint32_t>(i);
        }
      } else {
        // Extra positional arguments land on `*args` when there is one.
        uint32_t index = active.index;
        for (size_t i = 0; i < params->size(); ++i) {
          if ((*params)[i].kind() == Param::Kind::Varargs && index >= i)
            index = static_cast<uint32_t>(i);
        }
        if (index < params->size()) info.active_parameter = index;
      }
    }
    out.signatures.push_back(std::move(info));
  }
  return out;
}

} // namespace torvane::editor
