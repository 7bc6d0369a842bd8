// The kind dispatch of `Type`: destruction, structural equality, ordering, hashing and the
// debug form. One switch per operation over all 57 kinds; adding a kind to
// types/type_kinds.def breaks the build here until it is handled.

#include "types/type.h"

#include "types/all.h"
#include "types/internal/compare.h"
#include "types/internal/debug.h"
#include "types/visit.h"

namespace torvane {

// The cases are generated from the kind list, and `#kind` yields a string literal, so the returned
// view stays valid for the whole run.
std::string_view type_kind_name(TypeKind k) {
  switch (k) {
#define TORVANE_TYPE_KIND(kind, payload, storage)                                                  \
  case TypeKind::kind:                                                                             \
    return #kind;
#include "types/type_kinds.def"
#undef TORVANE_TYPE_KIND
  }
  TORVANE_UNREACHABLE("bad type kind {}", static_cast<int>(k));
}

std::string_view debug_name(AnyStyle s) {
  switch (s) {
  case AnyStyle::Explicit:
    return "Explicit";
  case AnyStyle::Implicit:
    return "Implicit";
  case AnyStyle::Error:
    return "Error";
  }
  TORVANE_UNREACHABLE("bad any style");
}

std::string_view debug_name(NeverStyle s) {
  switch (s) {
  case NeverStyle::NoReturn:
    return "NoReturn";
  case NeverStyle::Never:
    return "Never";
  }
  TORVANE_UNREACHABLE("bad never style");
}

std::string_view debug_name(LitStyle s) {
  switch (s) {
  case LitStyle::Implicit:
    return "Implicit";
  case LitStyle::Explicit:
    return "Explicit";
  }
  TORVANE_UNREACHABLE("bad literal style");
}

namespace detail {
namespace {

template <TypeKind K> using P = typename KindTraits<K>::Payload;

// The cast holds only if `p` was allocated by `Type::make` for this same K, so callers must pass
// the kind taken from the word that held the pointer. The reference lives no longer than the
// record.
template <TypeKind K> const P<K> &box(const RefCounted *p) {
  return static_cast<const Payload<P<K>> *>(p)->value;
}

// Identity records order by content, then by address.
template <class R> int identity_compare(const R *a, const R *b) {
  if (a == b) return 0;
  if (int c = compare_contents(*a, *b)) return c;
  // Two distinct records with equal contents still get a nonzero result, which keeps ordering in
  // agreement with equality, where such records differ. The address tie-break is stable within a
  // run but may differ between runs.
  return a < b ? -1 : 1;
}

} // namespace

// Called from `Type::release` once the last reference is gone. The pointer is cast back to its
// exact record type so that the right destructor runs; for a boxed payload this also drops the
// child types it holds, which may destroy further records in turn. Inline and empty kinds own
// nothing, so no branch handles them.
void destroy_payload(TypeKind k, const RefCounted *p) {
  dispatch_kind(k, [&](auto kc) {
    constexpr TypeKind K = decltype(kc)::value;
    if constexpr (KindTraits<K>::storage == Storage::BOX) {
      delete static_cast<const Payload<P<K>> *>(p);
    } else if constexpr (KindTraits<K>::storage == Storage::SHARED) {
      delete static_cast<const P<K> *>(p);
    }
  });
}

bool heap_equal(TypeKind k, const RefCounted *a, const RefCounted *b) {
  uint32_t ha = a->cached_hash();
  uint32_t hb = b->cached_hash();
  // A cached hash of 0 means none has been computed yet, so it proves nothing. Two different
  // nonzero hashes prove the values unequal; equal ones may be a collision and still need the full
  // comparison below.
  if (ha != 0 && hb != 0 && ha != hb) return false;
  return dispatch_kind(k, [&](auto kc) -> bool {
    constexpr TypeKind K = decltype(kc)::value;
    // ClassDef is stored as a SHARED record but has its own equality, so it must be picked out
    // before the storage test. The same order is needed in `heap_compare` and `heap_hash`.
    if constexpr (K == TypeKind::ClassDef) {
      return class_def_equal(*static_cast<const ClassDef *>(a), *static_cast<const ClassDef *>(b));
    } else if constexpr (KindTraits<K>::storage == Storage::BOX) {
      return box<K>(a) == box<K>(b);
    } else {
      // Identity records and inline payloads: the same word or nothing.
      return a == b;
    }
  });
}

int heap_compare(TypeKind k, const RefCounted *a, const RefCounted *b) {
  if (a == b) return 0;
  return dispatch_kind(k, [&](auto kc) -> int {
    constexpr TypeKind K = decltype(kc)::value;
    if constexpr (K == TypeKind::ClassDef) {
      return class_def_compare(*static_cast<const ClassDef *>(a),
                               *static_cast<const ClassDef *>(b));
    } else if constexpr (KindTraits<K>::storage == Storage::SHARED) {
      return identity_compare(static_cast<const P<K> *>(a), static_cast<const P<K> *>(b));
    } else if constexpr (KindTraits<K>::storage == Storage::BOX) {
      return cmp3(box<K>(a), box<K>(b));
    } else {
      // `compare` on types settles inline payloads itself and does not come here with them; the
      // branch gives the lambda a result for kinds without a record.
      return 0;
    }
  });
}

// Whatever `heap_equal` treats as equal has to hash alike here, so each storage class feeds the
// hasher the same notion of identity that equality uses. The kind goes in first, so that equal
// payloads under different kinds start from different input.
uint32_t heap_hash(TypeKind k, const RefCounted *p) {
  Hasher h;
  h.write_u64(static_cast<uint64_t>(k));
  dispatch_kind(k, [&](auto kc) {
    constexpr TypeKind K = decltype(kc)::value;
    if constexpr (K == TypeKind::ClassDef) {
      class_def_hash(h, *static_cast<const ClassDef *>(p));
    } else if constexpr (KindTraits<K>::storage == Storage::SHARED) {
      // Equality for these records is the same address, so the address is the hash input. The
      // result is therefore not reproducible across runs and should not be persisted.
      h.write_u64(reinterpret_cast<uintptr_t>(p));
    } else if constexpr (KindTraits<K>::storage == Storage::BOX) {
      h.write(box<K>(p));
    }
  });
  return finish32(h);
}

} // namespace detail

uint64_t Type::hash() const {
  if (word_ & kHeapBit) {
    const RefCounted *p = heap();
    // Zero stands for "not cached", so the structural walk in `heap_hash` runs only when no hash
    // is stored. `get_mut` clears the cached value before handing out the payload, which keeps a
    // stale hash from surviving a rewrite.
    if (uint32_t c = p->cached_hash()) return c;
    return p->cache_hash(detail::heap_hash(kind(), p));
  }
  Hasher h;
  h.write_u64(static_cast<uint64_t>(kind()));
  h.write_u64(inline_payload());
  return finish32(h);
}

void Type::make_immortal() const {
  // A record already kept has had what it holds kept too; this also ends the walk at a class
  // whose parameters' bounds name the class again.
  if (!(word_ & kHeapBit) || heap()->is_immortal()) return;
  if (const ClassDef *def = get_if<TypeKind::ClassDef>()) {
    def->make_immortal();
    return;
  }
  // The mark is set before any child is visited, because the test at the top stops only at records
  // already marked. Walking first would let a cycle back to this record recurse without end.
  heap()->make_immortal();
  // The records inside that are not reached as child types: the class and the type-argument
  // list of a class type, the defaults and restrictions of a declaration record.
  switch (kind()) {
  case TypeKind::ClassType:
    get<TypeKind::ClassType>().make_immortal();
    break;
  case TypeKind::SelfType:
    get<TypeKind::SelfType>().make_immortal();
    break;
  case TypeKind::TypeVar: {
    const TypeVarInner &tv = get<TypeKind::TypeVar>();
    // The default is optional, hence the test; the restriction's types are walked separately
    // because `recurse` does not reach them.
    if (tv.default_ty) tv.default_ty->make_immortal();
    for (const Type &t : tv.restriction.types()) t.make_immortal();
    break;
  }
  case TypeKind::ParamSpec:
    if (const auto &d = get<TypeKind::ParamSpec>().default_ty) d->make_immortal();
    break;
  case TypeKind::TypeVarTuple:
    if (const auto &d = get<TypeKind::TypeVarTuple>().default_ty) d->make_immortal();
    break;
  default:
    break;
  }
  recurse(*this, [](const Type &child) { child.make_immortal(); });
}

// Orders by the kind's declaration position first, then by payload. Equal words return 0 at once,
// so two empty values compare equal, but an empty value against a real one breaks the precondition
// of `position`.
int compare(const Type &a0, const Type &b0) {
  const Type *a = &a0;
  const Type *b = &b0;
  while (true) {
    if (a->word_ == b->word_) return 0;
    int pa = a->position();
    int pb = b->position();
    if (pa != pb) return pa < pb ? -1 : 1;
    // Both sides have the same kind by now and so the same storage, which makes testing one heap
    // bit enough. For example, Any with style Explicit (0) sorts before Any with style Implicit
    // (1).
    if (!(a->word_ & Type::kHeapBit)) {
      uint64_t x = a->inline_payload();
      uint64_t y = b->inline_payload();
      return x < y ? -1 : x > y ? 1 : 0;
    }
    // Chains of wrapping kinds are followed in a loop.
    if (detail::is_type_wrapper(a->kind())) {
      // Stepping inward instead of recursing keeps stack use constant for deeply nested wrappers.
      // Each round repeats the word test, so two chains that share an inner record stop there.
      a = &a->wrapped();
      b = &b->wrapped();
      continue;
    }
    return detail::heap_compare(a->kind(), a->heap(), b->heap());
  }
}

void debug_fmt(std::string &out, const Type &t) {
  DebugNumbering numbering;
  // This test has to precede `type_kind_name`, since `kind()` requires a nonempty word.
  if (t.is_empty()) {
    out += "<empty>";
    return;
  }
  std::string_view name = type_kind_name(t.kind());
  detail::dispatch_kind(t.kind(), [&](auto kc) {
    constexpr TypeKind K = decltype(kc)::value;
    using Traits = detail::KindTraits<K>;
    if constexpr (Traits::storage == detail::Storage::EMPTY) {
      out += name;
    } else if constexpr (K == TypeKind::LiteralString) {
      // Inline kinds have no record to refer to, and `get` would not compile for them, so each one
      // reads its value through its own accessor.
      DebugTuple(out, name).field(t.literal_string_style()).finish();
    } else if constexpr (K == TypeKind::SpecialForm) {
      DebugTuple(out, name).field(t.special_form_value()).finish();
    } else if constexpr (K == TypeKind::Any) {
      DebugTuple(out, name).field(t.any_style()).finish();
    } else if constexpr (K == TypeKind::Never) {
      DebugTuple(out, name).field(t.never_style()).finish();
    } else if constexpr (K == TypeKind::Var) {
      // Prints the number that `DebugNumbering` assigns to the variable, not its raw id.
      out += fmt::format("Var({})", Unique(DebugNumbering::number(t.var_value().id.get())));
    } else if constexpr (K == TypeKind::ClassDef) {
      DebugTuple(out, name).field(Class(t.shared_record<TypeKind::ClassDef>())).finish();
    } else if constexpr (Traits::storage == detail::Storage::SHARED) {
      out += name;
      out += '(';
      debug_fmt(out, t.get<K>());
      out += ')';
    } else if constexpr (K == TypeKind::Annotated) {
      const auto &a = t.get<K>();
      // Records with several parts are spread out as separate fields of the kind, without a nested
      // record name; the final branch prints the payload as a single field.
      DebugTuple(out, name).field(a.ty).field(a.metadata).finish();
    } else if constexpr (K == TypeKind::Concatenate) {
      const auto &c = t.get<K>();
      DebugTuple(out, name).field(c.prefix).field(c.param_spec).finish();
    } else if constexpr (K == TypeKind::Intersect) {
      const auto &i = t.get<K>();
      DebugTuple(out, name).field(i.members).field(i.fallback).finish();
    } else if constexpr (K == TypeKind::SuperInstance) {
      const auto &s = t.get<K>();
      DebugTuple(out, name).field(s.cls).field(s.obj).finish();
    } else {
      DebugTuple(out, name).field(t.get<K>()).finish();
    }
  });
}

std::string debug_string(const Type &t) {
  std::string s;
  debug_fmt(s, t);
  return s;
}

} // namespace torvane

fmt::format_context::iterator fmt::formatter<torvane::Type>::format(const torvane::Type &t,
                                                                    format_context &ctx) const {
  std::string s;
  torvane::display_fmt(s, t);
  // The text is built in full first so that the inherited string formatter can apply the format
  // spec to it as a whole: a three-character type under `{:>10}` gets seven leading spaces.
  return fmt::formatter<std::string_view>::format(s, ctx);
}
