// Structural assignability to a protocol: member by member, guarded against self-referential
// protocols, with a per-module cache of finished results and a table shared by the modules
// of a transaction (shared_protocol_answers.h).
//
// A result is cached only when it rests on nothing provisional: no solver variable on either
// side, no pair assumed to hold because its own check was still under way (in this check or
// on this thread), and no answer of a cycle that is still being iterated. So a repeated check
// of the same class against the same protocol is one lookup.

#include "lib/solver/answers_queries.h"
#include "lib/solver/subset.h"
#include "types/normalize.h"
#include "types/visit.h"

namespace torvane {

namespace {

bool skipped_member(const Name &n) {
  std::string_view v = n.view();
  return v == "__init__" || v == "__new__" || v == "__slots__" || v == "__class_getitem__";
}

bool is_callable_got(const Type &t) {
  return t.is(TypeKind::Callable) || t.is(TypeKind::Function) || t.is(TypeKind::BoundMethod) ||
         t.is(TypeKind::Overload);
}

} // namespace

std::optional<Type> Subset::callable_view(const Type &got) {
  if (is_callable_got(got)) return got;
  // A class object is called through its constructor, whose signature carries the class's own
  // type parameters for the check to solve.
  if (got.is(TypeKind::ClassDef)) {
    return answers().constructor_to_callable_for_class_def(
        Class(got.shared_record<TypeKind::ClassDef>()));
  }
  if (const Type *x = got.get_if<TypeKind::Type>()) {
    if (const ClassType *xc = x->get_if<TypeKind::ClassType>()) {
      return answers().constructor_to_callable(*xc);
    }
  }
  return std::nullopt;
}

std::optional<SubsetResult> Subset::finished_protocol_result(const Type &got, const Type &want) {
  if (auto hit = solver_->protocol_cache_get(got, want)) return hit;
  if (answers().is_iterating_cycle()) return std::nullopt;
  return solver_->shared_protocol_get(got, want);
}

SubsetResult Subset::is_subset_protocol(const Type &got, const ClassType &protocol) {
  Type want = protocol.to_type();
  const bool has_vars = may_contain_placeholder_var(got) || may_contain_placeholder_var(want);
  if (!has_vars) {
    if (auto hit = finished_protocol_result(got, want)) return std::move(*hit);
  }
  AnswersQueries &a = answers();
  const bool saved = depends_on_assumption_ || a.thread_depends_on_assumption();
  depends_on_assumption_ = false;
  a.set_thread_depends_on_assumption(false);

  // Self-referential protocols: a pair met again while its check runs is assumed to hold.
  std::optional<std::pair<Class, Class>> guard_pair;
  if (const ClassType *gc = got.get_if<TypeKind::ClassType>();
      gc && may_contain_placeholder_var(got)) {
    std::pair<Class, Class> pair(gc->cls(), protocol.cls());
    if (protocols_in_progress_.contains(pair)) {
      depends_on_assumption_ = true;
      return SubsetResult::ok();
    }
    protocols_in_progress_.insert(pair);
    guard_pair = std::move(pair);
  }

  SubsetResult result = [&]() -> SubsetResult {
    if (protocol.has_known_class(KnownClass::PandasTyping_SequenceNotStr)) {
      const ClassType *gc = got.get_if<TypeKind::ClassType>();
      if (gc && (gc->has_known_class(KnownClass::Builtins_tuple) ||
                 gc->has_known_class(KnownClass::Builtins_list))) {
        if (gc->targs().size() == 1 && protocol.targs().size() == 1) {
          return is_subset_eq(gc->targs().args()[0], protocol.targs().args()[0]);
        }
        return SubsetResult::ok();
      }
    }
    auto md = a.get_metadata_for_class(protocol.cls());
    if (!md || !md->protocol_metadata) return SubsetResult::ok();
    for (const Name &member : md->protocol_metadata->members) {
      if (skipped_member(member)) continue;
      std::optional<Type> got_call;
      if (member.view() == "__call__") got_call = callable_view(got);
      if (got_call) {
        std::optional<Type> call;
        if (auto attr = a.get_instance_attribute(protocol, member)) {
          call = a.resolve_dunder_call_attr(*attr);
        }
        if (call) {
          SubsetResult r = SubsetResult::ok();
          std::optional<Type> bound;
          if (const BoundMethod *bm = call->get_if<TypeKind::BoundMethod>()) {
            bound = bind_boundmethod(*bm);
          }
          r = is_subset_eq(*got_call, bound ? *bound : *call);
          if (r.is_err()) return r;
          continue;
        }
      }
      SubsetResult r =
          a.is_protocol_subset_at_attr(got, protocol, member, [this](const Type &x, const Type &y) {
            return is_subset_eq(x, y);
          });
      if (r.is_err()) return r;
    }
    return SubsetResult::ok();
  }();

  if (guard_pair) protocols_in_progress_.shift_remove(*guard_pair);

  bool assumed = depends_on_assumption_ || a.thread_depends_on_assumption();
  if (!assumed && !has_vars && !a.is_iterating_cycle()) {
    solver_->protocol_cache_insert(got, want, result);
  }
  depends_on_assumption_ = saved || assumed;
  a.set_thread_depends_on_assumption(saved || assumed);
  return result;
}

} // namespace torvane
