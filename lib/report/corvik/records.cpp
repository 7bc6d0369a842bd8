// Text forms, orderings and normalisation of the corvik records.

#include "lib/report/corvik/records.h"

#include "util/check.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace torvane::corvik {

namespace {

// "00" to "99": the locations' numbers are written for nearly every record of a report, two
// digits at a time.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> out{};
  for (size_t i = 0; i < 100; ++i) {
    // The pair for a number n sits at 2 * n: 47 puts '4' at index 94 and '7' at index 95, so
    // `put_decimal` finds both digits with one multiplication.
    out[2 * i] = static_cast<char>('0' + i / 10);
    out[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return out;
}();

// The number of decimal digits of `v`: by comparisons, as the numbers written are mostly
// lines and columns of a few digits, where a division per digit cost more.
size_t decimal_digits(uint32_t v) {
  if (v < 10) return 1;
  if (v < 100) return 2;
  if (v < 1000) return 3;
  if (v < 10000) return 4;
  // Here `v` has at least five digits, and the loop adds one for each digit beyond those. For
  // 1234567, `rest` goes 123, 12, 1 and `n` goes 5, 6, 7; the largest 32-bit value gives 10.
  size_t n = 5;
  for (uint32_t rest = v / 10000; rest >= 10; rest /= 10) ++n;
  return n;
}

// Writes the decimal digits of `v` at `p`; returns the end.
char *put_decimal(char *p, uint32_t v) {
  // The length is worked out first so that the digits, which come off the low end of `v`, can be
  // written from the back into their final places. Neither a NUL nor a bounds check is made: the
  // caller needs up to ten bytes of room at `p`.
  char *end = p + decimal_digits(v);
  char *q = end;
  // With 12345 this writes "45", then "23", and leaves 1 for the single-digit branch below, which
  // fills the byte at `p`.
  while (v >= 100) {
    q -= 2;
    std::memcpy(q, kDigitPairs.data() + (v % 100) * 2, 2);
    v /= 100;
  }
  // Between 0 and 99 is left. Two digits are one more pair; a single digit must not go through the
  // table, whose leading '0' would land before `p`. A `v` of zero comes straight here and gives
  // "0".
  if (v >= 10) {
    q -= 2;
    std::memcpy(q, kDigitPairs.data() + v * 2, 2);
  } else {
    *--q = static_cast<char>('0' + v);
  }
  return end;
}

} // namespace

// Four numbers of at most ten digits and three separators fill `kMaxTextSize` exactly, so no write
// needs a check. The text has no NUL at its end, and callers must go by the returned length:
// 3:5-3:12 returns 8.
size_t CorvikLocation::write_text(char (&text)[kMaxTextSize]) const {
  // "{}:{}-{}:{}", written by hand: it is the key of nearly every record.
  char *p = put_decimal(text, start_line);
  *p++ = ':';
  p = put_decimal(p, start_column);
  *p++ = '-';
  p = put_decimal(p, end_line);
  *p++ = ':';
  p = put_decimal(p, end_column);
  return static_cast<size_t>(p - text);
}

void CorvikLocation::append_to(std::string &out) const {
  char text[kMaxTextSize];
  // The array is passed as a pointer and filled while the arguments are evaluated, before `append`
  // reads it, so the order of the two arguments does not matter.
  out.append(text, write_text(text));
}

std::string CorvikLocation::to_string() const {
  std::string out;
  append_to(out);
  return out;
}

// The longest text is a class field's: "CF:", ten digits, a colon and ten digits make the 24 of
// `kMaxTextSize`, and the extra byte of the buffer is for the NUL. A new kind with a longer tag or
// a third number needs a larger constant.
size_t FunctionId::write_text(char (&out)[kMaxTextSize + 1]) const {
  // Copies a tag to the start of `out` and returns the place just after it, where the number goes.
  auto prefix = [&](std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
  };
  // Stays null when `kind` matches no case, which the check after the switch turns into a failure
  // before anything is written through it.
  char *p = nullptr;
  switch (kind) {
  case Kind::Function:
    p = put_decimal(prefix("F:"), first);
    break;
  case Kind::ModuleTopLevel:
    p = prefix("MTL");
    break;
  case Kind::ClassTopLevel:
    p = put_decimal(prefix("CTL:"), first);
    break;
  case Kind::ClassField:
    // Class 3, field 7 becomes "CF:3:7"; the colon keeps it apart from, say, class 37.
    p = put_decimal(prefix("CF:"), first);
    *p++ = ':';
    p = put_decimal(p, second);
    break;
  case Kind::FunctionDecoratedTarget:
    p = put_decimal(prefix("FDT:"), first);
    break;
  }
  TORVANE_CHECK(p != nullptr, "unknown function id kind");
  *p = '\0';
  // The NUL is not counted, so the length can be used directly to build a string or a view.
  return static_cast<size_t>(p - out);
}

std::string FunctionId::serialize_to_string() const {
  char text[kMaxTextSize + 1];
  return std::string(text, write_text(text));
}

// Module names that differ are ordered by their text, which gives the same order in every run. The
// last line turns the sign of `compare` into an ordering.
std::strong_ordering operator<=>(const GlobalVariableRef &a, const GlobalVariableRef &b) {
  if (auto c = a.module_id <=> b.module_id; c != 0) return c;
  if (a.module_name != b.module_name) {
    return a.module_name.as_str() < b.module_name.as_str() ? std::strong_ordering::less
                                                           : std::strong_ordering::greater;
  }
  return a.name.compare(b.name) <=> 0;
}

std::strong_ordering operator<=>(const FunctionRef &a, const FunctionRef &b) {
  if (auto c = a.module_id <=> b.module_id; c != 0) return c;
  if (a.module_name != b.module_name) {
    return a.module_name.as_str() < b.module_name.as_str() ? std::strong_ordering::less
                                                           : std::strong_ordering::greater;
  }
  // Ids are compared as values, by kind and then by number, not by their serialized text: function
  // 9 comes before function 10, although "F:10" sorts before "F:9" as a string.
  if (auto c = a.function_id <=> b.function_id; c != 0) return c;
  return a.function_name.compare(b.function_name) <=> 0;
}

// `sort_dedup` sorts with this and then drops neighbours that `operator==` calls equal, so both
// must look at the same fields. A field added to only one of them could keep equal targets apart
// or merge different ones. A target without a receiver class sorts before those with one.
std::strong_ordering operator<=>(const CorvikCallTarget &a, const CorvikCallTarget &b) {
  if (auto c = a.target <=> b.target; c != 0) return c;
  if (auto c = a.implicit_receiver <=> b.implicit_receiver; c != 0) return c;
  if (auto c = a.implicit_dunder_call <=> b.implicit_dunder_call; c != 0) return c;
  if (auto c = a.receiver_class <=> b.receiver_class; c != 0) return c;
  if (auto c = a.is_class_method <=> b.is_class_method; c != 0) return c;
  if (auto c = a.is_static_method <=> b.is_static_method; c != 0) return c;
  return a.return_type <=> b.return_type;
}

// One object for the whole process, built on first use, so the pointers that records take to it as
// their default stay valid.
const CorvikType &no_corvik_type() {
  static const CorvikType none;
  return none;
}

std::string_view to_name(TypeModifier m) {
  switch (m) {
  case TypeModifier::Optional:
    return "Optional";
  case TypeModifier::Coroutine:
    return "Coroutine";
  case TypeModifier::Awaitable:
    return "Awaitable";
  case TypeModifier::TypeVariableBound:
    return "TypeVariableBound";
  case TypeModifier::TypeVariableConstraint:
    return "TypeVariableConstraint";
  case TypeModifier::Type:
    return "Type";
  }
  // The switch has no default, which lets the compiler warn about an enumerator without a name;
  // only a value outside the enumeration gets here. The other `to_name` functions are built the
  // same way.
  TORVANE_UNREACHABLE("unknown kind");
}

std::string_view to_name(ClassFieldDeclarationKind k) {
  switch (k) {
  case ClassFieldDeclarationKind::DeclaredByAnnotation:
    return "DeclaredByAnnotation";
  case ClassFieldDeclarationKind::DeclaredWithoutAnnotation:
    return "DeclaredWithoutAnnotation";
  case ClassFieldDeclarationKind::AssignedInBody:
    return "AssignedInBody";
  case ClassFieldDeclarationKind::DefinedWithoutAssign:
    return "DefinedWithoutAssign";
  case ClassFieldDeclarationKind::DefinedInMethod:
    return "DefinedInMethod";
  }
  TORVANE_UNREACHABLE("unknown kind");
}

std::string_view to_name(UnresolvedReason r) {
  switch (r) {
  case UnresolvedReason::LambdaArgument:
    return "LambdaArgument";
  case UnresolvedReason::UnexpectedTorvaneTarget:
    return "UnexpectedTorvaneTarget";
  case UnresolvedReason::EmptyTorvaneCallTarget:
    return "EmptyTorvaneCallTarget";
  case UnresolvedReason::UnknownClassField:
    return "UnknownClassField";
  case UnresolvedReason::ClassFieldOnlyExistInObject:
    return "ClassFieldOnlyExistInObject";
  case UnresolvedReason::UnsupportedFunctionTarget:
    return "UnsupportedFunctionTarget";
  case UnresolvedReason::UnexpectedDefiningClass:
    return "UnexpectedDefiningClass";
  case UnresolvedReason::UnexpectedInitMethod:
    return "UnexpectedInitMethod";
  case UnresolvedReason::UnexpectedNewMethod:
    return "UnexpectedNewMethod";
  case UnresolvedReason::UnexpectedCalleeExpression:
    return "UnexpectedCalleeExpression";
  case UnresolvedReason::UnresolvedMagicDunderAttr:
    return "UnresolvedMagicDunderAttr";
  case UnresolvedReason::UnresolvedMagicDunderAttrDueToNoBase:
    return "UnresolvedMagicDunderAttrDueToNoBase";
  case UnresolvedReason::UnresolvedMagicDunderAttrDueToNoAttribute:
    return "UnresolvedMagicDunderAttrDueToNoAttribute";
  case UnresolvedReason::Mixed:
    return "Mixed";
  }
  TORVANE_UNREACHABLE("unknown kind");
}

std::string_view to_name(ImplicitReceiver r) {
  switch (r) {
  case ImplicitReceiver::TrueWithClassReceiver:
    return "TrueWithClassReceiver";
  case ImplicitReceiver::TrueWithObjectReceiver:
    return "TrueWithObjectReceiver";
  case ImplicitReceiver::False:
    return "False";
  }
  TORVANE_UNREACHABLE("unknown implicit receiver");
}

// A missing reason means resolved and gives way to the other side, so one unresolved part makes
// the whole unresolved. `Mixed` joined with anything stays `Mixed`, and the order in which several
// reasons are joined does not change the result.
Unresolved join(Unresolved a, Unresolved b) {
  if (!a) return b;
  if (!b) return a;
  return *a == *b ? a : Unresolved(UnresolvedReason::Mixed);
}

// `other` is taken by value, so its lists can be moved from, and joining a record with itself
// works. Duplicates are kept: {f} joined with {f, g} holds f, f, g until `dedup_and_sort` runs.
void CallCallees::join_in_place(CallCallees other) {
  auto append = [](CallTargets &to, CallTargets &from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  };
  append(call_targets, other.call_targets);
  append(init_targets, other.init_targets);
  append(new_targets, other.new_targets);
  for (auto &[key, param] : other.higher_order_parameters) {
    // A key only `other` has is taken over whole. For a key already present `try_emplace` changes
    // nothing, and the two entries are merged below.
    auto [it, inserted] = higher_order_parameters.try_emplace(key, param);
    if (inserted) continue;
    // Targets may be merged only when both entries speak of the same argument position.
    TORVANE_CHECK(it->second.index == param.index,
                  "higher-order parameter index mismatch: {} != {}", it->second.index, param.index);
    append(it->second.call_targets, param.call_targets);
    it->second.unresolved = join(it->second.unresolved, param.unresolved);
  }
  unresolved = join(unresolved, other.unresolved);
}

// Sorting comes first because only neighbours are compared for equality. The higher-order
// parameters need no sorting themselves, as their map is ordered by key; just the targets inside
// each one do.
void CallCallees::dedup_and_sort() {
  sort_dedup(call_targets);
  sort_dedup(init_targets);
  sort_dedup(new_targets);
  for (auto &[key, param] : higher_order_parameters) sort_dedup(param.call_targets);
}

// The pointers lead into this record's own lists, so they are good only while the record lives and
// its lists are unchanged: joining or sorting afterwards may leave them dangling or pointing at
// another target. Nothing is deduplicated across lists.
std::vector<const CorvikCallTarget *> CallCallees::all_targets() const {
  std::vector<const CorvikCallTarget *> out;
  for (const auto *list : {&call_targets, &init_targets, &new_targets}) {
    for (const CorvikCallTarget &t : *list) out.push_back(&t);
  }
  for (const auto &[key, param] : higher_order_parameters) {
    for (const CorvikCallTarget &t : param.call_targets) out.push_back(&t);
  }
  return out;
}

// Works without looking at `kind`: a list the record leaves empty costs one size test in
// `sort_dedup`. Pointers taken earlier with `all_targets` should not be used after this.
void ExpressionCallees::normalize() {
  call.dedup_and_sort();
  sort_dedup(global_targets);
  sort_dedup(captured_variables);
  sort_dedup(property_setters);
  sort_dedup(property_getters);
  sort_dedup(targets);
}

// The targets of `call` come first, then setters, getters and `targets`. Global and captured
// variables are left out, being references to variables and not call targets. The pointers have
// the same limited life as those of `CallCallees::all_targets`.
std::vector<const CorvikCallTarget *> ExpressionCallees::all_targets() const {
  std::vector<const CorvikCallTarget *> out = call.all_targets();
  for (const auto *list : {&property_setters, &property_getters, &targets}) {
    for (const CorvikCallTarget &t : *list) out.push_back(&t);
  }
  return out;
}

namespace {

// Builds the multi-line structured text: `open` starts a record or list, `close` ends it,
// `field` writes one member line.
class DebugText {
public:
  // Writes where the text stands, without indenting, because `name` has already begun the line or
  // the record is the outermost one. An empty `head` leaves just the bracket, as for lists.
  void open(std::string_view head, char bracket) {
    out_ += head;
    out_ += head.empty() ? "" : " ";
    out_ += bracket;
    out_ += '\n';
    ++depth_;
  }
  // The depth drops before the padding, so the bracket lines up with the line that opened it. No
  // comma follows: a nested record needs `end_item` after this, while the outermost one ends at
  // its bracket.
  void close(char bracket) {
    --depth_;
    pad();
    out_ += bracket;
  }
  // An empty field name gives only the indentation, which is how list elements are written.
  void name(std::string_view field) {
    pad();
    if (!field.empty()) {
      out_ += field;
      out_ += ": ";
    }
  }
  // Every item ends with a comma and a newline, the last of a list too, so no caller has to know
  // whether another follows.
  void end_item() { out_ += ",\n"; }
  // A value on the line `name` began.
  void rest(std::string_view text) {
    out_ += text;
    end_item();
  }
  void value(std::string_view field, std::string_view text) {
    name(field);
    out_ += text;
    end_item();
  }
  // Moves the text out, hence callable only on a builder that is being given up.
  std::string take() && { return std::move(out_); }

private:
  // Four spaces a level. Each `close` must match an `open`: a depth below zero would become an
  // enormous count in the cast.
  void pad() { out_.append(static_cast<size_t>(depth_) * 4, ' '); }
  std::string out_;
  int depth_ = 0;
};

std::string function_ref_text(const FunctionRef &f) {
  // Doubled braces are how the format library writes a literal brace; the single pairs are the
  // places of the arguments.
  return fmt::format("FunctionRef {{ module_id: ModuleId({}), module_name: \"{}\", function_id: "
                     "{}, function_name: \"{}\" }}",
                     f.module_id, f.module_name.as_str(), f.function_id.serialize_to_string(),
                     f.function_name);
}

std::string class_ref_text(const ClassRef &c) {
  return fmt::format("ClassRef {{ module_id: ModuleId({}), class_id: ClassId({}), module_name: "
                     "\"{}\", class_name: \"{}\", .. }}",
                     c.module_id, c.class_id, c.module_name.as_str(), c.class_name);
}

std::string unresolved_text(const Unresolved &u) {
  // The reason goes inside the positive form, as in "True(LambdaArgument)"; a resolved record
  // gives plain "False".
  return u ? fmt::format("True({})", to_name(*u)) : std::string("False");
}

void target_text(DebugText &d, std::string_view field, const CorvikCallTarget &t) {
  d.name(field);
  d.open("CallTarget", '{');
  switch (t.target.kind) {
  case Target::Kind::Function:
    // The joined string is a temporary that lives until the call returns, and `value` copies it
    // into the text before then, so passing it as a view is fine.
    d.value("target", "Function(" + function_ref_text(t.target.function) + ")");
    break;
  case Target::Kind::Overrides:
    d.value("target", "Overrides(" + function_ref_text(t.target.function) + ")");
    break;
  case Target::Kind::FormatString:
    d.value("target", "FormatString");
    break;
  }
  d.value("implicit_receiver", to_name(t.implicit_receiver));
  d.value("implicit_dunder_call", t.implicit_dunder_call ? "true" : "false");
  // Both branches are made `std::string` so that the conditional has one type.
  d.value("receiver_class", t.receiver_class ? "Some(" + class_ref_text(*t.receiver_class) + ")"
                                             : std::string("None"));
  d.value("is_class_method", t.is_class_method ? "true" : "false");
  d.value("is_static_method", t.is_static_method ? "true" : "false");
  const ScalarTypeProperties &r = t.return_type;
  d.value("return_type", fmt::format("ScalarTypeProperties {{ is_bool: {}, is_int: {}, is_float: "
                                     "{}, is_enum: {} }}",
                                     r.is_bool, r.is_int, r.is_float, r.is_enum));
  d.close('}');
  d.end_item();
}

void targets_text(DebugText &d, std::string_view field, const CallTargets &ts) {
  d.name(field);
  // An empty list stays on its line as "[]"; otherwise each target takes its own indented block.
  if (ts.empty()) {
    d.rest("[]");
    return;
  }
  d.open("", '[');
  for (const CorvikCallTarget &t : ts) target_text(d, "", t);
  d.close(']');
  d.end_item();
}

void global_targets_text(DebugText &d, const std::vector<GlobalVariableRef> &gs) {
  d.name("global_targets");
  // Unlike `targets_text`, this has no short form: an empty list is written as an opening bracket
  // and a closing one on the next line.
  d.open("", '[');
  for (const GlobalVariableRef &g : gs) {
    d.value("", fmt::format("GlobalVariableRef {{ module_id: ModuleId({}), module_name: \"{}\", "
                            "name: \"{}\" }}",
                            g.module_id, g.module_name.as_str(), g.name));
  }
  d.close(']');
  d.end_item();
}

// Ends at the closing bracket without a comma, so the same text serves as a whole result and as a
// member; a caller that nests it adds `end_item`.
void call_callees_text(DebugText &d, const CallCallees &c) {
  d.open("CallCallees", '{');
  targets_text(d, "call_targets", c.call_targets);
  targets_text(d, "init_targets", c.init_targets);
  targets_text(d, "new_targets", c.new_targets);
  d.name("higher_order_parameters");
  if (c.higher_order_parameters.empty()) {
    d.rest("{}");
  } else {
    d.open("", '{');
    // The map's order makes the parameters come out by ascending key, and the key is written as
    // the field name before the record repeats its own index.
    for (const auto &[index, p] : c.higher_order_parameters) {
      d.name(std::to_string(index));
      d.open("HigherOrderParameter", '{');
      d.value("index", std::to_string(p.index));
      targets_text(d, "call_targets", p.call_targets);
      d.value("unresolved", unresolved_text(p.unresolved));
      d.close('}');
      d.end_item();
    }
    d.close('}');
    d.end_item();
  }
  d.value("unresolved", unresolved_text(c.unresolved));
  d.close('}');
}

} // namespace

std::string debug_text(const FunctionRef &f) { return function_ref_text(f); }

std::string debug_text(const CallCallees &c) {
  DebugText d;
  call_callees_text(d, c);
  return std::move(d).take();
}

std::string debug_text(const ExpressionCallees &e) {
  DebugText d;
  switch (e.kind) {
  case ExpressionCallees::Kind::Identifier: {
    d.open("IdentifierCallees", '{');
    d.name("if_called");
    call_callees_text(d, e.call);
    // Finishes the `if_called` line, which `call_callees_text` leaves open after its bracket.
    d.end_item();
    global_targets_text(d, e.global_targets);
    d.name("captured_variables");
    // Written in place in the same long form as the global targets, so an empty list takes two
    // lines here too.
    d.open("", '[');
    for (const CapturedVariableRef &c : e.captured_variables) {
      d.value("", fmt::format("CapturedVariableRef {{ outer_function: {}, name: \"{}\" }}",
                              function_ref_text(c.outer_function), c.name));
    }
    d.close(']');
    d.end_item();
    d.close('}');
    break;
  }
  case ExpressionCallees::Kind::AttributeAccess: {
    d.open("AttributeAccessCallees", '{');
    d.name("if_called");
    call_callees_text(d, e.call);
    d.end_item();
    targets_text(d, "property_setters", e.property_setters);
    targets_text(d, "property_getters", e.property_getters);
    global_targets_text(d, e.global_targets);
    d.value("is_attribute", e.is_attribute ? "true" : "false");
    d.close('}');
    break;
  }
  default:
    // A plain call has no wrapper of its own: its text is the one `debug_text` gives for its
    // `CallCallees`.
    call_callees_text(d, e.call);
    break;
  }
  return std::move(d).take();
}

} // namespace torvane::corvik
