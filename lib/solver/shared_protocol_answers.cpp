// The table of protocol results shared between a transaction's modules; see the header for
// what is shared and when it is dropped.

#include "lib/solver/shared_protocol_answers.h"

#include "lib/solver/solver.h"
#include "types/visit.h"

namespace torvane {

namespace {

thread_local SharedProtocolAnswers *t_target = nullptr;

bool from_bundled_stdlib(const QName &qname) {
  return qname.module_path().kind() == ModulePathKind::BundledTypeshed;
}

// Whether the node itself (not its children) may be part of a shared pair.
bool shareable_node(const Type &t) {
  switch (t.kind()) {
  case TypeKind::ClassType:
    return from_bundled_stdlib(t.get<TypeKind::ClassType>().cls().qname());
  case TypeKind::TypedDict: {
    // An anonymous one has no class, only fields (its children).
    const TypedDict &td = t.get<TypeKind::TypedDict>();
    return td.is_anonymous() || from_bundled_stdlib(td.cls().qname());
  }
  case TypeKind::ClassDef:
    return from_bundled_stdlib(t.get<TypeKind::ClassDef>().qname);
  case TypeKind::Literal: {
    const Lit &lit = t.get<TypeKind::Literal>().value;
    return lit.kind() != Lit::Kind::Enum || from_bundled_stdlib(lit.as_enum().cls.cls().qname());
  }
  case TypeKind::LiteralString:
  case TypeKind::Union:
  case TypeKind::Tuple:
  case TypeKind::Type:
  case TypeKind::Callable:
  case TypeKind::Ellipsis:
  case TypeKind::Any:
  case TypeKind::Never:
  case TypeKind::None:
    return true;
  default:
    // Functions, methods and aliases name definitions of their module; type parameters and
    // variables belong to the asking module; the rest is rare here and not worth proving.
    return false;
  }
}

} // namespace

uint8_t protocol_settings_bits(const SolverSettings &s) {
  // Every setting but the display of `reveal_type` can change a result: one added to the
  // struct must get a bit here.
  static_assert(sizeof(SolverSettings) == 7, "each solver setting needs its bit in the key");
  return static_cast<uint8_t>(
      (s.infer_with_first_use ? 1U : 0U) | (s.tensor_shapes_available ? 2U : 0U) |
      (s.strict_callable_subtyping ? 4U : 0U) | (s.strict_partial_subtyping ? 8U : 0U) |
      (s.spec_compliant_overloads ? 16U : 0U) | (s.legacy_overload_expansion ? 32U : 0U));
}

bool shareable_protocol_pair(const Type &got, const Type &want) {
  auto unshareable = [](const Type &t) { return !shareable_node(t); };
  return !any(got, unshareable) && !any(want, unshareable);
}

// --- SharedProtocolAnswers ------------------------------------------------------------------

size_t SharedProtocolAnswers::shard_index(VantorHashValue hash) {
  // The high bits of the spread hash: the maps inside use the low ones.
  return static_cast<size_t>(hash.promote() >> 60) % kShards;
}

std::optional<SubsetResult> SharedProtocolAnswers::get(const SharedProtocolKey &key) {
  Hashed<const SharedProtocolKey &> hashed(key);
  auto shard = shards_[shard_index(hashed.hash())].shard.lock();
  const SubsetResult *found = shard->entries.get_hashed(hashed);
  if (!found) {
    shard->counts.misses += 1;
    return std::nullopt;
  }
  shard->counts.hits += 1;
  return *found;
}

void SharedProtocolAnswers::insert(const SharedProtocolKey &key, const SubsetResult &result) {
  Hashed<const SharedProtocolKey &> hashed(key);
  auto shard = shards_[shard_index(hashed.hash())].shard.lock();
  if (shard->entries.get_hashed(hashed)) return;
  shard->entries.insert_hashed_unique_unchecked(
      Hashed<SharedProtocolKey>::with_hash(key, hashed.hash()), result);
  shard->counts.inserts += 1;
}

SharedProtocolCounts SharedProtocolAnswers::counts() const {
  SharedProtocolCounts sum;
  for (PaddedShard &padded : shards_) {
    auto shard = padded.shard.lock();
    sum.hits += shard->counts.hits;
    sum.misses += shard->counts.misses;
    sum.inserts += shard->counts.inserts;
  }
  return sum;
}

// --- The current thread's table -------------------------------------------------------------

SharedProtocolAnswers *current_shared_protocol_answers() { return t_target; }

SharedProtocolAnswersScope::SharedProtocolAnswersScope(SharedProtocolAnswers *answers)
    : saved_(t_target) {
  if (answers == nullptr) return;
  t_target = answers;
  installed_ = true;
}

SharedProtocolAnswersScope::~SharedProtocolAnswersScope() {
  if (installed_) t_target = saved_;
}

} // namespace torvane
