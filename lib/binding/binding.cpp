/*
 * Supplies the out-of-line parts of the binding records: kind names, packing and unpacking of
 * class, phi and global bindings, and the symbol kind reported for a definition. The packed forms
 * share the record's generic fields, so each reader relies on the layout its constructor wrote and
 * on the caller having checked the kind. Symbol kinds mostly follow from the tag alone; a few also
 * consult a flag or payload, and plain assignments look at how the name is spelled.
 */
#include "lib/binding/binding.h"

#include "lib/binding/case_mapping.h"

#include "util/check.h"
#include "util/utf8.h"

#include <utf8proc.h>

#include <string>

namespace torvane::binding {

namespace {

// The enum is generated from the same list, so an enumerator's value is the index of its name
// here.
constexpr std::string_view kBindingNames[] = {
#define TORVANE_BINDING_KIND(N) #N,
#include "lib/binding/binding_kinds.def"
};
static_assert(std::size(kBindingNames) == kBindingKindCount);

constexpr std::string_view kBindingExpectNames[] = {
#define TORVANE_BINDING_EXPECT_KIND(N) #N,
#include "lib/binding/binding_kinds.def"
};

// The name equals its full upper-casing: a letter whose upper case is longer (`ß` is "SS") is
// not its own upper case, which a one-to-one mapping would take it for.
bool equals_its_upper_case(std::string_view name) {
  bool ascii = true;
  for (const char ch : name) {
    // The first non-ASCII byte ends the quick scan; the full mapping then judges the whole name,
    // including letters not yet scanned.
    if (static_cast<unsigned char>(ch) >= 0x80) {
      ascii = false;
      break;
    }
    // Only lower-case letters disqualify an ASCII name, so digits and underscores pass: `MAX_2`
    // equals its upper case, and so does `_`.
    if (ch >= 'a' && ch <= 'z') return false;
  }
  if (ascii) return true;
  return full_upper_case(name) == name;
}

// Every character an upper-case letter or "_".
bool all_upper_or_underscore(std::string_view name) {
  const auto *p = reinterpret_cast<const utf8proc_uint8_t *>(name.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(name.size());
  while (left > 0) {
    utf8proc_int32_t c;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
    // A malformed sequence gives a negative length; stopping here keeps the loop from moving
    // backwards or standing still.
    if (n <= 0) return false;
    if (c != '_' && !utf8proc_isupper(c)) return false;
    p += n;
    left -= n;
  }
  return true;
}

} // namespace

// `k` must be a real alternative: the empty-slot marker 0xFF lies far past the end of the table.
std::string_view binding_kind_name(BindingKind k) { return kBindingNames[static_cast<size_t>(k)]; }
std::string_view binding_expect_kind_name(BindingExpectKind k) {
  return kBindingExpectNames[static_cast<size_t>(k)];
}

// The list is stored as its single pointer, null when there are no decorators, and
// class_def_decorators() turns null back into an empty list. The items stay in the arena, which
// must outlive the binding.
Binding Binding::class_def(Idx<KeyClass> cls, List<Idx<KeyDecorator>> decorators) {
  return Binding(BindingKind::ClassDef, 0, 0, cls.idx(), decorators.raw());
}
List<Idx<KeyDecorator>> Binding::class_def_decorators() const {
  return List<Idx<KeyDecorator>>::from_raw(ptr<void>());
}

Binding Binding::phi(JoinStyleKind join, OptIdx<Key> base, List<BranchInfo> branches) {
  // The zero in the third field marks a finished arena list; growing_phi() stores 1 there.
  return Binding(BindingKind::Phi, static_cast<uint8_t>(join), 0, base.raw(), branches.raw());
}
std::span<const BranchInfo> Binding::phi_branches() const {
  // A growing phi points at a `std::vector`, not a list header, so the flag must be tested before
  // the pointer is cast. The returned span views that vector directly and must not be kept across
  // an append, which may move the elements.
  if (f16_ == 1) return *ptr<std::vector<BranchInfo>>();
  return List<BranchInfo>::from_raw(ptr<void>()).span();
}

ImplicitGlobal Binding::global() const {
  // Indices past the table encode `__doc__`: with 11 entries, 11 gives doc(true) for a module with
  // a docstring and 12 gives doc(false).
  if (f8_ < IMPLICIT_GLOBALS.size()) return IMPLICIT_GLOBALS[f8_];
  return ImplicitGlobal::doc(f8_ == IMPLICIT_GLOBALS.size());
}

std::optional<SymbolKind> Binding::symbol_kind(const NameTable &names) const {
  switch (kind_) {
  case BindingKind::Expr:
  case BindingKind::IterableValueComprehension:
  case BindingKind::IterableValueLoop:
  case BindingKind::ContextValue:
  case BindingKind::AnnotatedType:
  case BindingKind::AugAssign:
  case BindingKind::Global:
  case BindingKind::Import:
  case BindingKind::PatternCapture:
  case BindingKind::ExceptionHandler:
    return SymbolKind::Variable;
  case BindingKind::MultiTargetAssign:
    // A target with a receiver is reported as a class, whatever its name looks like.
    return payload<MultiTargetAssignData>().receiver ? SymbolKind::Class : SymbolKind::Variable;
  case BindingKind::UnpackedValue:
    return payload<UnpackedValueData>().receiver ? SymbolKind::Class : SymbolKind::Variable;
  case BindingKind::TypeVar:
  case BindingKind::ParamSpec:
  case BindingKind::TypeVarTuple:
  case BindingKind::TypeParameter:
  case BindingKind::Quantified:
  case BindingKind::OuterClassTypeParameter:
  case BindingKind::PossibleLegacyTParam:
    return SymbolKind::TypeParameter;
  case BindingKind::Function:
    return function_in_class() ? SymbolKind::Method : SymbolKind::Function;
  case BindingKind::ClassDef:
    return SymbolKind::Class;
  case BindingKind::Module:
    return SymbolKind::Module;
  case BindingKind::TypeAlias:
  case BindingKind::TypeAliasRef:
    return SymbolKind::TypeAlias;
  case BindingKind::LambdaParameter:
  case BindingKind::StaticLambdaParameter:
  case BindingKind::TypeLevelLambdaParameter:
  case BindingKind::FunctionParameter:
    return SymbolKind::Parameter;
  case BindingKind::Sentinel:
    return SymbolKind::Constant;
  case BindingKind::NameAssign: {
    const auto &na = payload<NameAssignData>();
    // The receiver is tested before the spelling, so an upper-case name that has one is still a
    // class.
    if (na.receiver_idx) return SymbolKind::Class;
    std::string_view text = names.text(na.name);
    // By spelling, `MAX_SIZE` is a constant and `max_size` a variable. The first test already
    // accepts `MAX_2`, which the second would reject for its digit.
    if (equals_its_upper_case(text) || all_upper_or_underscore(text)) return SymbolKind::Constant;
    return SymbolKind::Variable;
  }
  case BindingKind::StmtExpr:
  case BindingKind::ReturnExplicit:
  case BindingKind::ReturnImplicit:
  case BindingKind::ReturnType:
  case BindingKind::None:
  case BindingKind::Any:
  case BindingKind::Forward:
  case BindingKind::PromoteForward:
  case BindingKind::ForwardToFirstUse:
  case BindingKind::Phi:
  case BindingKind::LoopPhi:
  case BindingKind::Narrow:
  case BindingKind::PatternMatchMapping:
  case BindingKind::PatternMatchClassPositional:
  case BindingKind::PatternMatchClassKeyword:
  case BindingKind::ExceptionClass:
  case BindingKind::SuperInstance:
  case BindingKind::AssignToAttribute:
  case BindingKind::AssignToSubscript:
  case BindingKind::UsageLink:
  case BindingKind::Delete:
  case BindingKind::ClassBodyUnknownName:
  case BindingKind::Exhaustive:
  case BindingKind::SuppressedException:
  case BindingKind::BranchTest:
  case BindingKind::BranchEnd:
    return std::nullopt;
  }
  // Reached for a tag outside the enumerators, such as the empty-slot marker. The switch has no
  // default label, so a compiler can warn when a new kind is not handled.
  return std::nullopt;
}

} // namespace torvane::binding
