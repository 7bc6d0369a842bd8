// F-string replacement fields: every interpolated expression is inferred, and a literal format
// specification is checked against the value's type with the standard format-specification
// grammar (fill and alignment, sign, `z`, `#`, `0`, width, grouping, precision, type).

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/class/class_mro.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/expr/expr_ops.h"
#include "lib/alt/type_form/type_form_queries.h"
#include "types/function.h"
#include "types/function_kind.h"
#include "types/known_class.h"
#include "types/literal.h"
#include "types/type_ops.h"
#include "types/type_records.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

// Infers the expressions inside an f-string and checks constant format specifications against the
// types of the values they format. `fstring_infer_elements` drives the work: it infers each field,
// joins the literal pieces of its specification and calls `check_fstring_format_spec_for_type`
// once per union member. That check first lets through types whose formatting it cannot judge, and
// only then has the text parsed into a `FormatSpec` and tested for combinations the type rejects.
// Nested fields inside a specification go back through `fstring_infer_elements`, so their
// expressions are inferred too.
struct FormatSpec {
  std::optional<char> fill;
  std::optional<char> align;
  std::optional<char> sign;
  bool z = false;
  bool alternate = false;
  // Kept apart from a fill of `0`: `010` sets this flag and leaves `fill` empty, while `0<10` sets
  // `fill` and not this.
  bool zero = false;
  std::optional<char> grouping;
  // Records only that digits followed the point; neither their value nor the width is kept, as no
  // check depends on them.
  bool precision = false;
  std::optional<char> fraction_grouping;
  std::optional<char> presentation;
};

bool is_align(char c) { return c == '<' || c == '=' || c == '>' || c == '^'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the parts left to right in their fixed grammar order, each optional, so a part out of
// place is left over at the end and gives nullopt. An empty text gives a spec with nothing set.
// For `*<010,.2f` the result is fill `*`, align `<`, zero, grouping `,`, precision and
// presentation `f`.
std::optional<FormatSpec> parse_format_spec(std::string_view s) {
  FormatSpec f;
  size_t i = 0;
  // The second character is tried first because a fill may itself be an alignment character: `<<5`
  // is fill `<` with align `<`, whereas `<5` has an alignment and no fill.
  if (s.size() >= 2 && is_align(s[1])) {
    f.fill = s[0];
    f.align = s[1];
    i = 2;
  } else if (!s.empty() && is_align(s[0])) {
    f.align = s[0];
    i = 1;
  }
  if (i < s.size() && (s[i] == '+' || s[i] == '-' || s[i] == ' ')) f.sign = s[i++];
  if (i < s.size() && s[i] == 'z') {
    f.z = true;
    ++i;
  }
  if (i < s.size() && s[i] == '#') {
    f.alternate = true;
    ++i;
  }
  // Must come before the width loop, which would otherwise swallow the `0` as a width digit.
  if (i < s.size() && s[i] == '0') {
    f.zero = true;
    ++i;
  }
  while (i < s.size() && is_digit(s[i])) ++i;
  if (i < s.size() && (s[i] == ',' || s[i] == '_')) f.grouping = s[i++];
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t digits = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    f.precision = i > digits;
    if (i < s.size() && (s[i] == ',' || s[i] == '_')) f.fraction_grouping = s[i++];
    // A point needs digits or a separator after it: `.2` and `.,` pass, a bare `.` does not.
    if (!f.precision && !f.fraction_grouping) return std::nullopt;
  }
  if (i == s.size()) return f;
  // At most one character may remain for the presentation, so `5dd` is rejected here.
  if (i + 1 != s.size()) return std::nullopt;
  if (std::string_view("bcdoxXeEfFgGns%").find(s[i]) == std::string_view::npos) {
    return std::nullopt;
  }
  f.presentation = s[i];
  return f;
}

} // namespace

// Expects one member of a union, not the union itself, and reports at most one error per call.
void check_fstring_format_spec_for_type(AnswersSolver &s, const Type &member, std::string_view spec,
                                        py::TextRange range, error::ErrorCollector &errors) {
  if (member.is_any() || member.is_never()) return;
  Type value = member;
  if (const Literal *lit = member.get_if<TypeKind::Literal>()) {
    // A literal is judged by its class, so `3` is checked and shown in messages as `int`.
    value = lit->value.general_class_type(s.stdlib()).to_type();
  }
  // `Self` stands for its class here: the class's own `__format__` decides.
  const ClassType *ct = value.get_if<TypeKind::ClassType>();
  if (!ct) ct = value.get_if<TypeKind::SelfType>();
  if (ct) {
    // Without a complete linearization (a cycle, an unresolved base) nobody knows which
    // `__format__` applies.
    std::shared_ptr<const ClassMro> mro = SolvingContextQueries(s).get_mro_for_class(ct->cls());
    if (!mro || !mro->linearization_complete()) return;
    if (s.queries().extends_any(*ct)) return;
    // A class whose own `__format__` comes from outside `builtins` accepts any specification.
    error::ErrorCollector quiet(s.module(), error::ErrorStyle::Never);
    if (std::optional<Type> method =
            type_of_magic_dunder_attr(s, ct->to_type(), Name("__format__"), range, quiet)) {
      const FuncMetadata *md = toplevel_func_metadata(*method);
      // A class that defines no `__format__` finds the one of `object` in `builtins`, so it goes
      // on to fail the test for formattable types below. A result without function metadata also
      // ends the check, since its origin is unknown.
      if (!md || md->kind.module_name().as_str() != "builtins") return;
    }
  }
  auto shown = [&](const Type &t) { return display_string(s.solver().for_display(t)); };
  const Type &str_ty = s.stdlib().plain_type(Stdlib::Row::str);
  const Type &int_ty = s.stdlib().plain_type(Stdlib::Row::int_);
  const Type &float_ty = s.stdlib().plain_type(Stdlib::Row::float_);
  const Type &complex_ty = s.stdlib().plain_type(Stdlib::Row::complex);
  Type formattable = s.solver().unions({str_ty, int_ty, float_ty, complex_ty}, &s.queries());
  if (!is_subset_eq(s, value, formattable)) {
    errors
        .builder(range, ErrorKind::InvalidArgument,
                 fmt::format("The type `{}` doesn't support format specifiers", shown(value)))
        .with_detail("Maybe you want to add `!s` to the conversion")
        .emit();
    return;
  }
  std::optional<FormatSpec> f = parse_format_spec(spec);
  if (!f) {
    errors
        .builder(range, ErrorKind::InvalidArgument,
                 fmt::format("Unrecognized format specification `{}`", spec))
        .emit();
    return;
  }
  // `\0` stands for no presentation; it is found in none of the lists below, because a
  // `string_view` over a literal leaves out the terminator.
  char p = f->presentation.value_or('\0');
  if (f->presentation) {
    Type placeholder;
    if (std::string_view("eEfFgGn").find(p) != std::string_view::npos) {
      placeholder = s.solver().unions({int_ty, float_ty, complex_ty}, &s.queries());
    } else if (std::string_view("bcdoxX").find(p) != std::string_view::npos) {
      placeholder = int_ty;
    } else if (p == 's') {
      placeholder = str_ty;
    } else {
      // Only `%` is left at this point, given the characters the parser accepts; unlike `f` or `g`
      // it excludes complex.
      placeholder = s.solver().unions({int_ty, float_ty}, &s.queries());
    }
    if (!is_subset_eq(s, value, placeholder)) {
      errors
          .builder(range, ErrorKind::BadArgumentType,
                   fmt::format("Incompatible types in string interpolation (expression has type "
                               "`{}`, placeholder has type `{}`)",
                               shown(value), shown(placeholder)))
          .emit();
      return;
    }
  }
  bool is_string = is_subset_eq(s, value, str_ty);
  // An integer under a float presentation is formatted as a float, so `{3:.2f}` may have a
  // precision while `{3:.2d}` may not.
  bool integer_formatting = is_subset_eq(s, value, int_ty) &&
                            std::string_view("eEfFgG%").find(p) == std::string_view::npos;
  if (!f->presentation) integer_formatting = is_subset_eq(s, value, int_ty);
  // Found by elimination after the formattable test; it relies on `int` being accepted where
  // `float` is expected, or integers would count as complex.
  bool is_complex = !is_string && !is_subset_eq(s, value, float_ty);
  // The first matching rule wins: `z,.2d` on an `int` reports the negative zero coercion, not the
  // precision.
  std::optional<std::string_view> reason;
  // Precision is left out on purpose, as it truncates a string: `{'abc':.2}` gives `ab`.
  if (is_string && (f->z || f->alternate || f->grouping || f->fraction_grouping ||
                    f->align == std::optional<char>('=') || f->sign)) {
    reason = "Numeric format flags are not allowed for strings";
  } else if (!is_string && integer_formatting && f->z) {
    reason = "Negative zero coercion is not allowed for integer presentations";
  } else if (integer_formatting && (f->precision || f->fraction_grouping)) {
    reason = "Precision is not allowed for integer presentations";
  } else if (p == 'c' && (f->alternate || f->sign)) {
    reason = "Sign and alternate form are not allowed with the `c` presentation";
  } else if ((f->grouping || f->fraction_grouping) && (p == 'c' || p == 'n')) {
    // An underscore stays valid for `b`, `o`, `x` and `X`, as in `{255:_x}`; the next rule rejects
    // only the comma.
    reason = "Grouping is not allowed with the `c` or `n` presentation";
  } else if (f->grouping == std::optional<char>(',') &&
             (p == 'b' || p == 'o' || p == 'x' || p == 'X')) {
    // An explicit fill overrides the `0` flag, so on a complex value `*<010` passes the next rule
    // while `010` and `<010` do not.
    reason = "Comma grouping is not allowed for binary, octal or hexadecimal presentations";
  } else if (is_complex && (f->align == std::optional<char>('=') ||
                            f->fill == std::optional<char>('0') || (f->zero && !f->fill))) {
    reason = "Zero padding and `=` alignment are not allowed for complex numbers";
  }
  if (reason) {
    errors
        .builder(range, ErrorKind::InvalidArgument,
                 fmt::format("Invalid format specification `{}` for type `{}`: {}", spec,
                             shown(value), *reason))
        .emit();
  }
}

// Answers whether every interpolated value is a literal string, which is true when there are no
// fields. The loop does not stop at the first value that is not, because the remaining expressions
// still have to be inferred for their errors.
bool fstring_infer_elements(AnswersSolver &s,
                            std::span<const py::InterpolatedStringElement> elements,
                            error::ErrorCollector &errors) {
  bool all_literal = true;
  for (const py::InterpolatedStringElement &el : elements) {
    const auto *field = el.dyn<py::InterpolatedElement>();
    if (!field) continue;
    Type ty = expr_infer(s, field->expression, errors);
    bool literal_str = ty.is(TypeKind::LiteralString);
    // Other literals do not count: `{3}` has a literal type but makes the answer false.
    if (const Literal *lit = ty.get_if<TypeKind::Literal>()) literal_str = lit->value.is_str();
    if (!literal_str) all_literal = false;
    if (!field->format_spec) continue;
    const auto &spec = field->format_spec->elements;
    std::string text;
    bool all_text = true;
    for (const py::InterpolatedStringElement &piece : spec) {
      if (const auto *lit = piece.dyn<py::InterpolatedStringLiteralElement>()) {
        text += lit->value;
      } else {
        // A nested field, as in `{x:{width}}`, makes the text known only at run time, so the
        // specification is not checked.
        all_text = false;
      }
    }
    if (all_text && !text.empty()) {
      // A conversion turns the value into a string before it is formatted.
      Type checked = field->conversion == py::ConversionFlag::None
                         ? ty
                         : s.stdlib().plain_type(Stdlib::Row::str);
      // Members are checked one by one so that an error names the one at fault: with `d`, `int |
      // str` is reported for `str` alone.
      for (const Type &m : into_unions(checked)) {
        check_fstring_format_spec_for_type(s, m, text, field->range, errors);
      }
    }
    // Runs for constant specifications too, where it finds no fields and returns true. A nested
    // value that is not a literal string, such as an `int` width, makes the whole result false.
    if (!fstring_infer_elements(
            s, std::span<const py::InterpolatedStringElement>(spec.begin(), spec.end()), errors)) {
      all_literal = false;
    }
  }
  return all_literal;
}

} // namespace torvane::alt
