// The hooks of the core paths into the library special cases (see the header).

#include "lib/alt/library/library_hooks.h"
#include "lib/alt/library/frames/frames.h"
#include "lib/alt/types/attr_types.h"

#include "lib/alt/library/django/attr_django.h"
#include "lib/alt/library/mock_patch.h"
#include "lib/alt/library/pydantic.h"
#include "lib/alt/library/single_dispatch.h"

namespace torvane::alt {

// A result here stands in for the ordinary call, so the sequential rule must return none for
// callees that are not its own.
std::optional<Type> library_call_in_place(AnswersSolver &s, const py::ExprCall &call,
                                          const Type &callee, error::ErrorCollector &errors) {
  return try_nn_sequential_chain(s, call, callee, errors);
}

// Runs ahead of inference because the captures are read from the argument expressions, which the
// result type no longer shows. The patch check only reports and adds nothing to the capture. Pass
// the returned value to `library_call_after` with the type inferred for the same call.
LibraryCallCapture library_call_before(AnswersSolver &s, const py::ExprCall &call,
                                       const Type &callee, error::ErrorCollector &errors) {
  check_unittest_mock_patch_target(s, call, callee, errors);
  LibraryCallCapture capture;
  // A frame or series built from literal arguments carries their column schema.
  capture.frame = polars_construct_capture(s, callee, call.arguments, errors);
  capture.annotate = django_annotate_capture(callee, call.arguments);
  return capture;
}

// At most one capture is applied: when both are set, the annotate names win and the frame schema
// is dropped. With neither set the result passes through unchanged. The capture is taken by value
// because its annotate part is moved from, so it serves one call.
Type library_call_after(AnswersSolver &s, LibraryCallCapture capture, Type result) {
  if (capture.annotate) {
    return django_annotate_result(s, std::move(*capture.annotate), std::move(result));
  }
  if (capture.frame) return apply_polars_construct(*capture.frame, std::move(result));
  return result;
}

TypeMap library_added_attributes(const Type &base) {
  // Rows of a Django queryset carry the names its `annotate` calls added.
  TypeMap added;
  collect_django_annotated_fields(base, added);
  return added;
}

// Gathers all the added names and picks one, so a read and the completion list cannot disagree
// about what exists. The type is copied out before the local map goes away.
std::optional<Type> library_attribute_fallback(const Type &base, const Name &attr) {
  TypeMap added = library_added_attributes(base);
  if (const Type *t = added.get(attr.view())) return *t;
  return std::nullopt;
}

std::optional<ClassAttribute> library_instance_attribute(AnswersSolver &s, const ClassType &cls,
                                                         const Name &name) {
  return get_django_instance_attribute(s, cls, name);
}

// A class type with library facts answers true whichever library set them. `ModuleDict` is tested
// by class, matching the test in `library_instance_read` and `library_subscript`; the three have
// to stay in step.
bool library_adds_instance_members(const ClassType &cls) {
  return cls.library_facts() || cls.cls().has_known_class(KnownClass::TorchNn_ModuleDict);
}

// Changes `member` in place, and only for the name `register`, so other attribute reads cost one
// string comparison. `library_member_call` is the later step that handles calls of such a member.
void library_attribute_result(const Type &base, const Name &attr, Type &member) {
  if (attr.view() == "register") mark_single_dispatch_register(base, member);
}

// `ordinary` is passed on without being called here, which leaves it to the dispatch rule whether
// and when the normal call is inferred.
std::optional<Type> library_member_call(AnswersSolver &s, const Type &member,
                                        std::span<const CallArg> args,
                                        std::span<const CallKeyword> keywords, size_t positional,
                                        bool no_keywords, py::TextRange callee_range,
                                        FunctionRef<Type()> ordinary,
                                        error::ErrorCollector &errors) {
  return call_single_dispatch_member(s, member, args, keywords, positional, no_keywords,
                                     callee_range, ordinary, errors);
}

std::optional<Type> library_subscript(AnswersSolver &s, const ClassType &cls, const Type &object,
                                      const py::Expr &index, py::TextRange range,
                                      error::ErrorCollector &errors) {
  // The class test comes first so that subscripts on other classes leave before the rule is
  // entered.
  if (!cls.cls().has_known_class(KnownClass::TorchNn_ModuleDict)) return std::nullopt;
  return try_nn_module_dict_index(s, cls, object, index, range, errors);
}

void library_instance_completions(AnswersSolver &s, const ClassType &cls,
                                  const std::optional<Name> &name, std::vector<AttrInfo> &out) {
  django_manager_completions(s, cls, name, out);
}

// A further decorator factory that should keep its keywords has to be added to this test; other
// kinds answer false.
bool is_library_decorator_factory(FunctionKind::Kind kind) {
  return kind == FunctionKind::Kind::NumbaJit || kind == FunctionKind::Kind::NumbaNjit;
}

bool library_base_strict_mark(AnswersSolver &s, const py::Expr &base,
                              error::ErrorCollector &errors) {
  return base_names_pydantic_strict_alias(s, base, errors);
}

} // namespace torvane::alt
