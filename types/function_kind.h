// `FunctionKind`: which of the specially handled library functions a definition is, or an
// ordinary definition (`Def`), a synthesized method, a callback protocol's `__call__`, a
// single-dispatch `register`, or a shape-language function. Later stages recognise callees
// and decorators by comparing kinds instead of names.
//
// A kind is 16 bytes: the variant and one shared handle to its data (the definition id, the
// symbol, or a small record for the kinds with several parts), so a copy is one count.

#pragma once

#include "types/arc.h"
#include "types/class.h"
#include "types/func_def_id.h"
#include "types/function_ref.h"
#include "types/shapes/shape_dsl.h"
#include "types/type.h"

#include <optional>
#include <string>
#include <utility>

namespace torvane {

#define TORVANE_FUNCTION_KINDS(X)                                                                  \
  X(IsInstance)                                                                                    \
  X(IsSubclass)                                                                                    \
  X(Callable)                                                                                      \
  X(Len)                                                                                           \
  X(Dataclass)                                                                                     \
  X(DataclassField)                                                                                \
  X(DataclassReplace)                                                                              \
  X(CopyReplace)                                                                                   \
  X(DataclassAsdict)                                                                               \
  X(AttrsFields)                                                                                   \
  X(AttrsFieldsDict)                                                                               \
  X(AttrsEvolve)                                                                                   \
  X(AttrsAssoc)                                                                                    \
  X(DataclassTransform)                                                                            \
  X(ClassMethod)                                                                                   \
  X(Overload)                                                                                      \
  X(Override)                                                                                      \
  X(Cast)                                                                                          \
  X(AssertType)                                                                                    \
  X(AssertShape)                                                                                   \
  X(RevealType)                                                                                    \
  X(InspectUnwrap)                                                                                 \
  X(FunctoolsWraps)                                                                                \
  X(FunctoolsUpdateWrapper)                                                                        \
  X(Final)                                                                                         \
  X(RuntimeCheckable)                                                                              \
  X(Synthesized)                                                                                   \
  X(Def)                                                                                           \
  X(AbstractMethod)                                                                                \
  X(NoTypeCheck)                                                                                   \
  X(CallbackProtocol)                                                                              \
  X(SingleDispatchRegister)                                                                        \
  X(TotalOrdering)                                                                                 \
  X(DisjointBase)                                                                                  \
  X(NumbaJit)                                                                                      \
  X(NumbaNjit)                                                                                     \
  X(ShapeDsl)                                                                                      \
  X(TypeShapeDsl)                                                                                  \
  X(UsesShapeDsl)                                                                                  \
  X(DefinesAssertShape)                                                                            \
  X(SqlAlchemyMappedColumn)

class FunctionKind {
public:
  enum class Kind : uint8_t {
#define TORVANE_FK_ENUM(k) k,
    TORVANE_FUNCTION_KINDS(TORVANE_FK_ENUM)
#undef TORVANE_FK_ENUM
  };

  // A kind without data.
  explicit FunctionKind(Kind k);
  static FunctionKind def(Arc<FuncDefId> id);
  static FunctionKind synthesized(Arc<FuncSymbol> sym);
  static FunctionKind callback_protocol(ClassType cls);
  static FunctionKind single_dispatch_register(Type ty);
  static FunctionKind shape_dsl(Arc<FuncDefId> id, Arc<ShapeDslFunction> fn,
                                Arc<ShapeDslClosure> calls);
  static FunctionKind type_shape_dsl(Arc<FuncDefId> id, Arc<ResolvedTypeShapeDslFunction> fn);
  static FunctionKind sql_alchemy_mapped_column(Arc<FuncDefId> id);
  // The kind of a definition, from its module name and name (top-level definitions only). A
  // recognised library function keeps the definition it was made from (`recognised_def_id`),
  // which comparisons and hashing ignore.
  static FunctionKind from_definition(Arc<FuncDefId> id);

  // Copying and dropping are one count step, inline; only the last drop calls out.
  FunctionKind(const FunctionKind &o) : kind_(o.kind_), data_(o.data_) {
    if (data_) data_->add_ref();
  }
  FunctionKind(FunctionKind &&o) noexcept
      : kind_(o.kind_), data_(std::exchange(o.data_, nullptr)) {}
  FunctionKind &operator=(const FunctionKind &o) {
    if (this != &o) {
      if (o.data_) o.data_->add_ref();
      release();
      kind_ = o.kind_;
      data_ = o.data_;
    }
    return *this;
  }
  FunctionKind &operator=(FunctionKind &&o) noexcept {
    if (this != &o) {
      release();
      kind_ = o.kind_;
      data_ = std::exchange(o.data_, nullptr);
    }
    return *this;
  }
  ~FunctionKind() { release(); }

  Kind kind() const { return kind_; }
  // Def, ShapeDsl, TypeShapeDsl, SqlAlchemyMappedColumn.
  const FuncDefId *def_id() const;
  Arc<FuncDefId> def_id_arc() const;
  // The `def` a recognised library function was made from, when it was made from one.
  const FuncDefId *recognised_def_id() const;
  const FuncSymbol *symbol() const;                        // Synthesized
  const ClassType *callback_class() const;                 // CallbackProtocol
  const Type *dispatch_type() const;                       // SingleDispatchRegister
  const Arc<ShapeDslFunction> *shape_dsl_function() const; // ShapeDsl
  // ShapeDsl: the checked program (the function first, then every shape function it can call).
  const Arc<ShapeDslClosure> *shape_dsl_closure() const;
  const Arc<ResolvedTypeShapeDslFunction> *resolved_shape_function() const; // TypeShapeDsl

  Name function_name() const;
  ModuleName module_name() const;
  std::optional<Class> cls() const;
  std::optional<FuncSymbol> to_func_symbol() const;
  // The function's name as messages show it, qualified relative to `current` module.
  std::string format(ModuleName current) const;

  void recurse(FunctionRef<void(const Type &)> f) const;
  void recurse_mut(FunctionRef<void(Type &)> f);

  friend bool operator==(const FunctionKind &a, const FunctionKind &b);
  friend int compare(const FunctionKind &a, const FunctionKind &b);
  friend void hash_into(Hasher &h, const FunctionKind &k);
  friend void debug_fmt(std::string &out, const FunctionKind &k);

private:
  static FunctionKind recognised(Kind k, Arc<FuncDefId> id);
  // Forced inline: GCC otherwise keeps one shared out-of-line copy, a call on every drop.
  [[gnu::always_inline]] void release() {
    if (data_ && data_->release_ref()) destroy_data();
    data_ = nullptr;
  }
  // Frees the data record once its last holder has let it go.
  [[gnu::noinline]] void destroy_data();
  Kind kind_;
  const RefCounted *data_ = nullptr;
};

static_assert(sizeof(FunctionKind) == 16);

std::string_view debug_name(FunctionKind::Kind k);

} // namespace torvane
