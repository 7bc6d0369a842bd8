/*
 * Compares, orders, hashes, visits, prints and materializes tensor shapes and the array types that
 * carry them. Each shape operation switches on the kind and reads only the fields that kind uses;
 * equality, ordering and hashing have to agree on those fields. An array type either holds its
 * shape inline or points by index at a type argument of its class. For the second case shape()
 * builds the shape on request, with the local helpers that turn type arguments into dimensions.
 */
#include "types/shapes/int_tuple.h"

#include "types/internal/compare.h"
#include "types/internal/debug.h"
#include "types/literal.h"
#include "types/tuple.h"

namespace torvane {

void IntTuple::materialize() {
  // Only a dimension that is itself a gradual leaf is replaced; the others stay as they are.
  auto fix = [](std::vector<Int> &dims) {
    for (auto &d : dims) {
      if (d.is_gradual_leaf()) d = Int::symbolic(Type::materialization());
    }
  };
  switch (kind_) {
  case Kind::Concrete:
    fix(prefix_);
    return;
  case Kind::Gradual:
    kind_ = Kind::Unpacked;
    // An unpacked shape compares, hashes and prints its prefix and suffix, so anything left in
    // them would become part of the new shape.
    prefix_.clear();
    suffix_.clear();
    middle_ = Type::materialization();
    return;
  case Kind::Unpacked:
    fix(prefix_);
    fix(suffix_);
    return;
  }
}

Type IntTuple::to_type() && { return Type::make<TypeKind::IntTuple>(std::move(*this)); }

void IntTuple::recurse(FunctionRef<void(const Type &)> f) const {
  switch (kind_) {
  case Kind::Concrete:
    for (const auto &d : prefix_) d.recurse(f);
    return;
  case Kind::Gradual:
    return;
  case Kind::Unpacked:
    for (const auto &d : prefix_) d.recurse(f);
    f(middle_);
    for (const auto &d : suffix_) d.recurse(f);
    return;
  }
}

// Has to visit the same types in the same order as recurse, so a change to one belongs in the
// other.
void IntTuple::recurse_mut(FunctionRef<void(Type &)> f) {
  switch (kind_) {
  case Kind::Concrete:
    for (auto &d : prefix_) d.recurse_mut(f);
    return;
  case Kind::Gradual:
    return;
  case Kind::Unpacked:
    for (auto &d : prefix_) d.recurse_mut(f);
    f(middle_);
    for (auto &d : suffix_) d.recurse_mut(f);
    return;
  }
}

// Fields that the kind does not use are left out, so two gradual shapes are equal whatever the
// fields hold.
bool operator==(const IntTuple &a, const IntTuple &b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
  case IntTuple::Kind::Concrete:
    return a.prefix_ == b.prefix_;
  case IntTuple::Kind::Gradual:
    return true;
  case IntTuple::Kind::Unpacked:
    return a.prefix_ == b.prefix_ && a.middle_ == b.middle_ && a.suffix_ == b.suffix_;
  }
  TORVANE_UNREACHABLE("bad shape");
}

// The kind decides first, so fields are compared only between shapes of one kind. Unpacked shapes
// go by prefix, then middle, then suffix.
int compare(const IntTuple &a, const IntTuple &b) {
  TORVANE_CMP(a.kind_, b.kind_);
  switch (a.kind_) {
  case IntTuple::Kind::Concrete:
    return cmp3(a.prefix_, b.prefix_);
  case IntTuple::Kind::Gradual:
    return 0;
  case IntTuple::Kind::Unpacked:
    TORVANE_CMP(a.prefix_, b.prefix_);
    TORVANE_CMP(a.middle_, b.middle_);
    return cmp3(a.suffix_, b.suffix_);
  }
  TORVANE_UNREACHABLE("bad shape");
}

// The kind is written first, so a concrete shape and an unpacked one with the same leading
// dimensions feed different input to the hasher. After it come exactly the fields that equality
// compares, as equal shapes must hash alike.
void hash_into(Hasher &h, const IntTuple &t) {
  h.write_u64(static_cast<uint64_t>(t.kind_));
  switch (t.kind_) {
  case IntTuple::Kind::Concrete:
    h.write(t.prefix_);
    return;
  case IntTuple::Kind::Gradual:
    return;
  case IntTuple::Kind::Unpacked:
    h.write(t.prefix_);
    h.write(t.middle_);
    h.write(t.suffix_);
    return;
  }
}

void debug_fmt(std::string &out, const IntTuple &t) {
  switch (t.kind_) {
  case IntTuple::Kind::Concrete:
    DebugTuple(out, "Concrete").field(t.prefix_).finish();
    return;
  case IntTuple::Kind::Gradual:
    out += "Gradual";
    return;
  case IntTuple::Kind::Unpacked:
    DebugStruct(out, "Unpacked")
        .field("prefix", t.prefix_)
        .field("middle", t.middle_)
        .field("suffix", t.suffix_)
        .finish();
    return;
  }
}

namespace {

// Recognizes the middles that mean "any number of any integers": a gradual shape, or an unbounded
// tuple whose element is Any or a gradual dimension. display_string prints them all in one form.
bool is_gradual_middle(const Type &m) {
  if (m.is(TypeKind::IntTuple)) return m.get<TypeKind::IntTuple>().is_shapeless();
  if (m.is(TypeKind::Tuple) && m.get<TypeKind::Tuple>().is_unbounded()) {
    const Type &e = m.get<TypeKind::Tuple>().element();
    return e.is_any() || (e.is(TypeKind::Int) && e.get<TypeKind::Int>().is_gradual_leaf());
  }
  return false;
}

void dims(std::string &out, const std::vector<Int> &ds) {
  for (size_t i = 0; i < ds.size(); ++i) {
    if (i) out += ", ";
    ds[i].fmt_prec(out, 0);
  }
}

} // namespace

std::string display_string(const IntTuple &t) {
  std::string out;
  switch (t.kind()) {
  case IntTuple::Kind::Concrete:
    if (t.dims().empty()) return "()";
    dims(out, t.dims());
    return out;
  case IntTuple::Kind::Gradual:
    return "*IntTuple";
  case IntTuple::Kind::Unpacked:
    // The middle always follows the prefix, so each prefix dimension can write its own trailing
    // comma. Prefix 2, 3 with a gradual middle and no suffix prints "2, 3, *tuple[int, ...]".
    for (const auto &d : t.prefix()) {
      d.fmt_prec(out, 0);
      out += ", ";
    }
    out += '*';
    if (is_gradual_middle(t.middle())) {
      out += "tuple[int, ...]";
    } else {
      display_fmt(out, t.middle());
    }
    if (!t.suffix().empty()) {
      out += ", ";
      dims(out, t.suffix());
    }
    return out;
  }
  TORVANE_UNREACHABLE("bad shape");
}

Type ShapedArrayType::to_type() && { return Type::make<TypeKind::ShapedArray>(std::move(*this)); }

void ShapedArrayType::recurse(FunctionRef<void(const Type &)> f) const {
  base_class_.recurse(f);
  // A tuple carrier has no inline shape. Its shape is a type argument of the base class and
  // belongs to the visit above.
  if (storage_.shape) storage_.shape->recurse(f);
}

void ShapedArrayType::recurse_mut(FunctionRef<void(Type &)> f) {
  base_class_.recurse_mut(f);
  if (storage_.shape) storage_.shape->recurse_mut(f);
}

// The storage kind is part of equality, so an inline shape and a carrier differ even when shape()
// would return the same value for both.
bool operator==(const ShapedArrayType &a, const ShapedArrayType &b) {
  return a.base_class_ == b.base_class_ && a.storage_.kind == b.storage_.kind &&
         a.storage_.shape == b.storage_.shape &&
         (a.storage_.kind != ShapedArrayType::Storage::Kind::TupleCarrier ||
          a.storage_.index == b.storage_.index);
}

int compare(const ShapedArrayType &a, const ShapedArrayType &b) {
  TORVANE_CMP(a.base_class_, b.base_class_);
  TORVANE_CMP(a.storage_.kind, b.storage_.kind);
  // The kinds are equal by now, so one test covers both sides. Inline storage must hold a shape
  // for the dereference; the constructor sets it.
  if (a.storage_.kind == ShapedArrayType::Storage::Kind::Inline) {
    return cmp3(*a.storage_.shape, *b.storage_.shape);
  }
  return cmp3(a.storage_.index, b.storage_.index);
}

void hash_into(Hasher &h, const ShapedArrayType &s) {
  h.write(s.base_class_);
  h.write_u64(static_cast<uint64_t>(s.storage_.kind));
  if (s.storage_.shape) {
    h.write(*s.storage_.shape);
  } else {
    h.write_u64(s.storage_.index);
  }
}

void debug_fmt(std::string &out, const ShapedArrayType &s) {
  out += "ShapedArrayType { base_class: ";
  debug_value(out, s.base_class_);
  out += ", shape: ";
  if (s.storage_.shape) {
    out += "Inline(IntTuple(";
    debug_fmt(out, *s.storage_.shape);
    out += "))";
  } else {
    out += fmt::format("TupleCarrier {{ index: {} }}", s.storage_.index);
  }
  out += " }";
}

namespace {

// One dimension carried as a type: an Int type, a literal integer, the class int or Any (any
// integer), or a type that denotes a dimension symbolically.
Int dimension_of(const Type &t) {
  if (const Int *i = t.get_if<TypeKind::Int>()) return *i;
  if (const Literal *l = t.get_if<TypeKind::Literal>()) {
    if (l->value.is_int()) {
      // An integer too large for 64 bits falls through to the end and is kept as a symbolic
      // dimension, so its value is not cut off.
      if (auto v = l->value.as_int().as_i64()) return Int::literal(*v);
    }
  }
  if (t.is_any()) return Int::gradual();
  if (const ClassType *c = t.get_if<TypeKind::ClassType>()) {
    if (c->has_known_class(KnownClass::Builtins_int)) return Int::gradual();
  }
  return Int::symbolic(t);
}

std::vector<Int> dimensions_of(std::span<const Type> ts) {
  std::vector<Int> out;
  out.reserve(ts.size());
  for (const Type &t : ts) out.push_back(dimension_of(t));
  return out;
}

// A shape carried by a type argument, or none when the argument carries no shape.
std::optional<IntTuple> shape_of_argument(const Type &arg) {
  if (const IntTuple *it = arg.get_if<TypeKind::IntTuple>()) return *it;
  // Any leaves the rank open too, so the whole shape is gradual.
  if (arg.is_any()) return IntTuple::gradual();
  if (const Tuple *t = arg.get_if<TypeKind::Tuple>()) {
    switch (t->kind()) {
    case Tuple::Kind::Concrete:
      return IntTuple::concrete(dimensions_of(t->elements()));
    case Tuple::Kind::Unbounded: {
      // tuple[int, ...] says nothing about rank or dimensions and becomes gradual. With a more
      // precise element, such as Literal[3], the whole argument is kept as the middle, so the
      // element type is not lost.
      Int d = dimension_of(t->element());
      if (d.is_gradual_leaf()) return IntTuple::gradual();
      return IntTuple::unpacked_raw({}, arg, {});
    }
    case Tuple::Kind::Unpacked:
      return IntTuple::unpacked_raw(dimensions_of(t->prefix()), t->middle(),
                                    dimensions_of(t->suffix()));
    }
  }
  // A variable can stand for a whole shape, so it becomes the middle with no dimensions around it.
  if (arg.is(TypeKind::Var) || arg.is(TypeKind::Quantified) || arg.is(TypeKind::TypeVar) ||
      arg.is(TypeKind::TypeVarTuple)) {
    return IntTuple::unpacked_raw({}, arg, {});
  }
  return std::nullopt;
}

} // namespace

IntTuple ShapedArrayType::shape() const {
  if (storage_.kind == Storage::Kind::Inline) return *storage_.shape;
  // The argument is read anew at each call, so the result follows changes made to the base class
  // through base_class_mut().
  auto args = base_class_.targs().args();
  if (storage_.index >= args.size()) {
    TORVANE_FATAL("shape argument index should point to a class type argument");
  }
  std::optional<IntTuple> s = shape_of_argument(args[storage_.index]);
  if (!s) TORVANE_FATAL("registered shaped-array shape argument should project to IntTuple");
  return std::move(*s);
}

} // namespace torvane
