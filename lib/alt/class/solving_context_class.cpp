// The class analysis's questions answered by the module's solving context.

#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/class/class_recursion.h"
#include "lib/alt/class/mro.h"
#include "lib/alt/types/class_field.h"
#include "lib/alt/types/mro_lookup_memo.h"
#include "lib/alt/types/synthesized.h"

#include "lib/binding/pydantic.h"
#include "lib/solver/subset.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

template <class T> std::shared_ptr<const T> shared_or_null(const std::shared_ptr<const T> *p) {
  return p ? *p : nullptr;
}

bool of_other_module(const AnswersSolver &s, const Class &cls) {
  const Answers &own = s.answers();
  return cls.module_name() != own.module_name() || cls.module().path() != own.module_path();
}

// What `kept_class_answer` does when the answer is not kept yet: out of line, so the kept
// answer's read stays small.
template <binding::Family F, class T>
[[gnu::noinline]] std::shared_ptr<const T>
find_class_answer(SolvingContextQueries &ctx, AnswersSolver &s, const Class &cls,
                  std::shared_ptr<const T> MroLookupMemo::ClassAnswers::*part,
                  MroLookupMemo *memo) {
  if (memo != nullptr && s.is_iterating_cycle() && of_other_module(s, cls)) {
    bool final = false;
    std::shared_ptr<const T> answer =
        shared_or_null(s.get_from_class(cls, binding::ClassKey<F>{cls.index()}, &final));
    if (answer && final) memo->class_answers_to_keep(cls).*part = answer;
    return answer;
  }
  std::shared_ptr<const T> answer = shared_or_null(ctx.class_answer<F>(cls));
  // Asked again whether it may be kept: a cycle may have begun meanwhile.
  if (answer)
    if (MroLookupMemo *keep = ctx.mro_lookup_memo())
      keep->class_answers_to_keep(cls).*part = answer;
  return answer;
}

// The class-keyed answer of family `F` for `cls`, kept in the module's memo once known. While
// a cycle is iterated only another module's final answer (its solutions', a published one) is
// kept, but what was kept before is final and is read there too: cycles ask for the same
// classes' answers again and again.
template <binding::Family F, class T>
std::shared_ptr<const T>
kept_class_answer(SolvingContextQueries &ctx, AnswersSolver &s, const Class &cls,
                  std::shared_ptr<const T> MroLookupMemo::ClassAnswers::*part) {
  MroLookupMemo *memo = s.module_memos().mro_lookup_memo.get();
  if (memo != nullptr)
    if (const MroLookupMemo::ClassAnswers *known = memo->get_class_answers(cls);
        known != nullptr && known->*part)
      return known->*part;
  return find_class_answer<F>(ctx, s, cls, part, memo);
}

} // namespace

std::shared_ptr<const ClassMetadata>
SolvingContextQueries::get_metadata_for_class(const Class &cls) {
  return kept_class_answer<binding::Family::KeyClassMetadata>(
      *this, *s_, cls, &MroLookupMemo::ClassAnswers::metadata);
}

std::shared_ptr<const ClassBases>
SolvingContextQueries::get_base_types_for_class(const Class &cls) {
  return shared_or_null(class_answer<binding::Family::KeyClassBaseType>(cls));
}

std::shared_ptr<const ClassMro> SolvingContextQueries::get_mro_for_class(const Class &cls) {
  return kept_class_answer<binding::Family::KeyClassMro>(*this, *s_, cls,
                                                         &MroLookupMemo::ClassAnswers::mro);
}

Arc<TParams> SolvingContextQueries::get_tparams_answer(const Class &cls) {
  return class_tparams(*s_, cls, NullTParams::Keep);
}

std::shared_ptr<const ClassField>
SolvingContextQueries::get_non_synthesized_field_from_current_class_only(const Class &cls,
                                                                         const Name &name) {
  return get_declared_class_field(*s_, cls, name);
}

std::vector<Name> SolvingContextQueries::get_class_field_names(const Class &cls) {
  return get_declared_class_field_names(*s_, cls);
}

MroLookupMemo *SolvingContextQueries::mro_lookup_memo() { return alt::mro_lookup_memo(*s_); }

std::shared_ptr<const ClassSynthesizedFields>
SolvingContextQueries::get_synthesized_fields(const Class &cls) {
  return kept_class_answer<binding::Family::KeyClassSynthesizedFields>(
      *this, *s_, cls, &MroLookupMemo::ClassAnswers::synthesized);
}

bool SolvingContextQueries::is_subset_eq(const Type &got, const Type &want) {
  Subset subset(s_->solver(), TypeOrder(s_->queries()));
  return subset.is_subset_eq(got, want).is_ok();
}

void SolvingContextQueries::check_type_argument(const Type &arg, const Type &bound,
                                                const Quantified &param, TextRange range,
                                                error::ErrorCollector &errors) {
  std::string name(param.name.view());
  check_type(*s_, arg, bound, range, errors, [&] {
    return error::TypeCheckContext{
        error::TypeCheckKind{error::TypeCheckKind::TypeVarBound{name}}, std::nullopt, {}};
  });
}

std::optional<std::string> SolvingContextQueries::pydantic_alias(PydanticAliasGeneratorKind kind,
                                                                 std::string_view field) {
  switch (kind) {
  case PydanticAliasGeneratorKind::ToCamel:
    return binding::to_camel(field);
  case PydanticAliasGeneratorKind::ToPascal:
    return binding::to_pascal(field);
  case PydanticAliasGeneratorKind::ToSnake:
    return binding::to_snake(field);
  }
  return std::nullopt;
}

} // namespace torvane::alt
