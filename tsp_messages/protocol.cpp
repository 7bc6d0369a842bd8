// The field tables of protocol.def.

#include "tsp_messages/protocol.h"

namespace torvane::tsp::protocol {

// Marks the wrapper struct as a string enum for the codec. `constinit` makes the compiler insist
// on static initialization, so the table is ready before any dynamic initializer could read it.
constinit const lsp_types::TypeInfo Variance::kLspType{lsp_types::TypeKind::StrEnum,
                                                       "Variance",
                                                       nullptr,
                                                       {},
                                                       {},
                                                       &lsp_types::detail::kStrEnumOps<Variance>,
                                                       false};

// clang-format off
#define TORVANE_LSP_DEFINE
#include "lsp_messages/define.h"
#include "tsp_messages/protocol.def"
#include "lsp_messages/undef.h"
// clang-format on

int32_t &flags_of(Type &type) {
  // The explicit return type keeps the reference; without it the lambda would return a copy. The
  // reference points into the form currently held, so it must not be used after `type` is given
  // another form.
  return std::visit([](auto &form) -> int32_t & { return form.flags; },
                    static_cast<Type::Variant &>(type));
}
int32_t id_of(const Type &type) {
  return std::visit([](const auto &form) { return form.id; },
                    static_cast<const Type::Variant &>(type));
}
void set_id(Type &type, int32_t id) {
  std::visit([id](auto &form) { form.id = id; }, static_cast<Type::Variant &>(type));
}
uint32_t kind_of(const Type &type) {
  // Reads the number stored in the form, not the index of the variant's alternative.
  return std::visit([](const auto &form) { return form.kind; },
                    static_cast<const Type::Variant &>(type));
}

} // namespace torvane::tsp::protocol
