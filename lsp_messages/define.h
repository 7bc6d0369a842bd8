// The macros in which the `.def` files of this folder describe protocol structures and
// or-types. Include this file, then a `.def` file, then lsp_messages/undef.h, inside namespace
// torvane::lsp. With TORVANE_LSP_DECLARE defined the macros expand to the C++ structs (in a
// header); with TORVANE_LSP_DEFINE, to the field tables of lsp_messages/codec.h (in the one
// .cpp file of that header). No include guard: it is included once per expansion.
//
//   LSP_STRUCT(Name) ... LSP_END(Name)    a structure; its fields in declaration order:
//   LSP_REQ(Type, field, "key")           required
//   LSP_REQ_LIST(Type, field, "key")      required std::vector<Type>, Type possibly incomplete
//   LSP_OPT(Type, field, "key")           optional: std::optional<Type>
//   LSP_NULLALT(Type, field, "key")       optional, its or-type has a null alternative
//   LSP_NULLABLE(Type, field, "key")      "Type or null", always written
//   LSP_DEF(Type, field, "key", initial)  missing keeps `initial`
//   LSP_BOX(Type, field, "key")           optional, held on the heap (recursive types)
//   LSP_NULLABLE_BOX(Type, field, "key")  "Type or null" held on the heap: always written
//   LSP_MIXIN(Type, field)                a mixin: Type's fields stand in this object
//   LSP_LITERAL("key", "text")            a fixed string, written only
//   LSP_END_STRICT(Name)                  ends a structure that refuses undeclared members
//   LSP_UNION(Name, Alternatives...)      an or-type, alternatives in the order tried
//   LSP_ALIAS(Name, Type)                 a type name for the header (types with commas)

#if defined(TORVANE_LSP_DECLARE)

#define LSP_STRUCT(Name)                                                                           \
  struct Name {                                                                                    \
    static const ::torvane::lsp_types::TypeInfo kLspType;
#define LSP_REQ(Type, field, key) Type field{};
#define LSP_REQ_LIST(Type, field, key) std::vector<Type> field;
#define LSP_OPT(Type, field, key) std::optional<Type> field;
#define LSP_NULLALT(Type, field, key) std::optional<Type> field;
#define LSP_NULLABLE(Type, field, key) std::optional<Type> field;
#define LSP_DEF(Type, field, key, initial) Type field = initial;
#define LSP_BOX(Type, field, key) ::torvane::lsp_types::Box<Type> field;
#define LSP_NULLABLE_BOX(Type, field, key) ::torvane::lsp_types::Box<Type> field;
#define LSP_MIXIN(Type, field) Type field{};
#define LSP_LITERAL(key, text)
#define LSP_END(Name)                                                                              \
  friend bool operator==(const Name &, const Name &) = default;                                    \
  }                                                                                                \
  ;
#define LSP_END_STRICT(Name) LSP_END(Name)
#define LSP_UNION(Name, ...)                                                                       \
  struct Name : std::variant<__VA_ARGS__> {                                                        \
    using Variant = std::variant<__VA_ARGS__>;                                                     \
    using Variant::Variant;                                                                        \
    using Variant::operator=;                                                                      \
    static const ::torvane::lsp_types::TypeInfo kLspType;                                          \
  };
#define LSP_ALIAS(Name, ...) using Name = __VA_ARGS__;

#elif defined(TORVANE_LSP_DEFINE)

#define LSP_STRUCT(Name)                                                                           \
  namespace lsp_spec_##Name {                                                                      \
    using Self = Name;                                                                             \
    constexpr ::torvane::lsp_types::FieldSpec kFields[] = {
#define LSP_FIELD_SPEC(presence, field, key)                                                       \
  ::torvane::lsp_types::detail::field_spec<decltype(Self::field),                                  \
                                           ::torvane::lsp_types::Presence::presence>(              \
      key, [](void *s) -> void * { return &static_cast<Self *>(s)->field; }),
#define LSP_REQ(Type, field, key) LSP_FIELD_SPEC(Required, field, key)
#define LSP_REQ_LIST(Type, field, key) LSP_FIELD_SPEC(Required, field, key)
#define LSP_OPT(Type, field, key) LSP_FIELD_SPEC(Optional, field, key)
#define LSP_NULLALT(Type, field, key) LSP_FIELD_SPEC(NullAlt, field, key)
#define LSP_NULLABLE(Type, field, key) LSP_FIELD_SPEC(Nullable, field, key)
#define LSP_DEF(Type, field, key, initial) LSP_FIELD_SPEC(Default, field, key)
#define LSP_BOX(Type, field, key) LSP_FIELD_SPEC(Optional, field, key)
#define LSP_NULLABLE_BOX(Type, field, key) LSP_FIELD_SPEC(Nullable, field, key)
#define LSP_MIXIN(Type, field) LSP_FIELD_SPEC(Mixin, field, "")
#define LSP_LITERAL(key, text)                                                                     \
  ::torvane::lsp_types::FieldSpec{key,     nullptr, ::torvane::lsp_types::Presence::Literal,       \
                                  nullptr, nullptr, text},
#define LSP_END_WITH(Name, deny)                                                                   \
  }                                                                                                \
  ;                                                                                                \
  }                                                                                                \
  constinit const ::torvane::lsp_types::TypeInfo Name::kLspType{                                   \
      ::torvane::lsp_types::TypeKind::Struct,                                                      \
      #Name,                                                                                       \
      nullptr,                                                                                     \
      lsp_spec_##Name::kFields,                                                                    \
      {},                                                                                          \
      nullptr,                                                                                     \
      ::torvane::lsp_types::detail::has_mixin(lsp_spec_##Name::kFields),                           \
      deny};
#define LSP_END(Name) LSP_END_WITH(Name, false)
#define LSP_END_STRICT(Name) LSP_END_WITH(Name, true)
#define LSP_UNION(Name, ...)                                                                       \
  constinit const ::torvane::lsp_types::TypeInfo Name::kLspType{                                   \
      ::torvane::lsp_types::TypeKind::Union,                                                       \
      #Name,                                                                                       \
      nullptr,                                                                                     \
      {},                                                                                          \
      ::torvane::lsp_types::detail::UnionTraits<Name>::alternatives,                               \
      &::torvane::lsp_types::detail::UnionTraits<Name>::ops,                                       \
      false};
#define LSP_ALIAS(Name, ...)

#else
#error "define TORVANE_LSP_DECLARE or TORVANE_LSP_DEFINE before including lsp_messages/define.h"
#endif
