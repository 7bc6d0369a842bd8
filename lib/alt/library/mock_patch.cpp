// The `unittest.mock.patch` target check (see call_mock_patch.h).

#include "lib/alt/library/mock_patch.h"
#include "lib/alt/attr/attributes.h"

#include <string>
#include <vector>

namespace torvane::alt {

namespace {

// The target expression of a patch call whose shape the check understands: the keyword
// `target`, else the single positional argument; none when the call could create the
// attribute (`create=` other than the literal False) or passes arguments it cannot read.
const py::Expr *patch_target_expr(const py::ExprCall &call) {
  // Null means "do not check", never "error", so each unclear shape ends in silence.
  // `patch("a.b")`, `patch(target="a.b")` and `patch("a.b", create=False)` are read, while
  // `patch("a.b", new)` with its second positional argument is not.
  const py::Arguments &arguments = call.arguments;
  if (arguments.args.size() > 1) return nullptr;
  const py::Expr *target = nullptr;
  for (const py::Keyword &k : arguments.keywords) {
    // A `**mapping` could contain `create` or `target`, so nothing certain can be said about the
    // call.
    if (!k.arg) return nullptr;
    const std::string_view name = k.arg->id.view();
    if (name == "create") {
      const auto *b = k.value.dyn<py::ExprBooleanLiteral>();
      // Anything but a literal `False` gives up, a variable included, since the patch might then
      // create the missing attribute.
      if (b == nullptr || b->value) return nullptr;
    } else if (name == "target") {
      target = &k.value;
    }
  }
  if (target == nullptr) {
    if (arguments.args.empty()) return nullptr;
    const py::Expr &only = arguments.args[0];
    // `*args` may expand to any number of arguments, so it cannot be taken as the target.
    if (only.kind() == py::ExprKind::Starred) return nullptr;
    target = &only;
  }
  return target;
}

} // namespace

// Returns the number of parts taken by the module together with its name. `parts` must not be
// empty, because the loop starts from `size() - 1` in unsigned arithmetic; the caller passes at
// least two.
std::optional<std::pair<size_t, ModuleName>>
patch_target_module_prefix(const AnswersSolver &s, std::span<const std::string_view> parts) {
  const binding::LookupExport *lookup = s.exports();
  std::string prefix;
  // Tries longer prefixes first and always leaves at least one part as the attribute. For `a.b.c`
  // it tries `a.b`, then `a`.
  for (size_t i = parts.size() - 1; i >= 1; --i) {
    prefix.clear();
    for (size_t j = 0; j < i; ++j) {
      if (j > 0) prefix += '.';
      prefix += parts[j];
    }
    const ModuleName module = ModuleName::from_str(prefix);
    // The module being analysed is accepted by name, without asking the lookup, which may be null.
    if (module == s.answers().module_name()) return std::pair(i, module);
    if (lookup != nullptr && !lookup->module_exists(module)) return std::pair(i, module);
  }
  return std::nullopt;
}

void check_unittest_mock_patch_target(AnswersSolver &s, const py::ExprCall &call,
                                      const Type &callee, error::ErrorCollector &errors) {
  const auto *instance = callee.get_if<TypeKind::ClassType>();
  // Only an instance of the known patcher class is checked; any other callee returns before the
  // arguments are looked at.
  if (instance == nullptr || !instance->has_known_class(KnownClass::UnittestMock_patcher)) return;
  const py::Expr *target = patch_target_expr(call);
  if (target == nullptr) return;
  const auto *literal = target->dyn<py::ExprStringLiteral>();
  if (literal == nullptr) return;
  std::vector<std::string_view> parts;
  const std::string_view text = literal->to_str();
  // Splits at each dot and keeps empty pieces, so `a..b` gives `a`, an empty part and `b`. Without
  // a further dot, `npos` as the length takes the rest of the text and the loop ends.
  for (size_t start = 0;;) {
    const size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // A target without a dot has no module part to separate from an attribute, and an empty part
  // cannot be a name; both are left unreported.
  if (parts.size() < 2) return;
  for (std::string_view p : parts) {
    if (p.empty()) return;
  }
  std::optional<std::pair<size_t, ModuleName>> module = patch_target_module_prefix(s, parts);
  if (!module) return;
  const py::TextRange range = target->range();
  Type current = ModuleType::new_as(module->second).to_type();
  const binding::LookupExport *lookup = s.exports();
  // Walks the parts after the module, each read on the type the previous one gave. If `a.b` is the
  // module of `a.b.C.run`, `C` is read on the module and `run` on the type of `C`.
  for (size_t i = module->first; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    // The patcher may put a builtin name into a module that does not define it.
    if (i + 1 == parts.size() && current.is(TypeKind::Module) && !part.starts_with('_') &&
        lookup != nullptr && lookup->export_exists(ModuleName::from_str("builtins"), part)) {
      return;
    }
    // A missing attribute is reported under the patch-target error kind at the range of the whole
    // string literal, whichever part failed.
    current = type_of_attr_get(s, current, Name(part), range, errors,
                               ErrorKind::MissingAttributePatchTarget, nullptr,
                               "unittest.mock.patch target");
  }
}

} // namespace torvane::alt
