/*
 * Turns a module's text into its load, parse, export table, answers and solutions, each step
 * reading the results of earlier ones. Load and Ast first ask for a result made early and compute
 * one only when there is none. Most of the logic sits in the parse, which collects diagnostics,
 * extracts suppressions from the tokens and empties trees that are too deep; the Answers and
 * Solutions steps mainly prepare arguments for the analysis functions. Diagnostics go through a
 * collector whose style comes from the load, so a module with errors disabled runs the same code.
 */
#include "lib/state/steps.h"

#include "lib/alt/answers/answers_state.h"
#include "lib/error/ranges.h"
#include "lib/state/early_parse.h"
#include "lib/state/internal/analysis.h"
#include "python_model/ast.h"
#include "python_model/ignore.h"
#include "python_parser/tree_height.h"

#include <fmt/format.h>

namespace torvane {

namespace {

error::ErrorStyle style_of(const Load &load) {
  return load.errors_disabled ? error::ErrorStyle::Never : error::ErrorStyle::Delayed;
}

// A symbol list serves the editor's searches of the user's own files only.
bool wants_symbols(const StepContext &context, const ModulePath &path) {
  // Depends on the declared order of the levels: OnDemand (0) and Check (1) fail the comparison,
  // Index (2) and Everything (3) pass.
  return context.editor_data == EditorData::All && context.require >= Require::Index &&
         alt::module_path_is_user_code(path);
}

// The text of the line without its leading and trailing whitespace.
py::TextRange trimmed_line_range(const Module &module, LineNumber line) {
  const LinedBuffer &buffer = module.lined_buffer();
  std::string_view text = buffer.content_in_line_range(line, line);
  TextSize start = buffer.line_start(line);
  size_t first = text.find_first_not_of(" \t\f\r\n");
  // A blank line has no first character to keep; without this return the npos value would be added
  // to the start offset.
  if (first == std::string_view::npos) return py::TextRange::empty_at(start);
  size_t last = text.find_last_not_of(" \t\f\r\n");
  // The end is exclusive, hence the added one: for the line "  # x" starting at offset 40, first
  // is 2 and last is 4, which gives 42 to 45.
  return py::TextRange{static_cast<TextSize>(start + first),
                       static_cast<TextSize>(start + last + 1)};
}

} // namespace

std::string_view misplaced_ignore_message() {
  return "`# torvane: ignore-errors` has no effect here \u2014 a file-level suppression must "
         "appear "
         "before any code. Move it to the top of the file, or use `# torvane: ignore[code]` to "
         "suppress a single line.";
}

std::shared_ptr<const Load> step_load(const StepContext &context) {
  if (std::shared_ptr<const Load> early = take_early_load(context)) return early;
  return compute_load(context);
}

std::shared_ptr<const ParsedModule> step_ast(const StepContext &context, const Load &load) {
  if (std::shared_ptr<const ParsedModule> early = take_early_parse(context, load)) return early;
  return compute_ast(context, load);
}

std::shared_ptr<const Load> compute_load(const StepContext &context) {
  auto [contents, failure] =
      Load::load_from_path(context.module_path, context.memory, context.read_stats);
  // A failed read does not return early: the failure travels with the contents, so later steps
  // still get a load to work from.
  return std::make_shared<const Load>(Load::load_from_data(context.module_name, context.module_path,
                                                           context.require == Require::OnDemand,
                                                           contents, failure));
}

std::shared_ptr<const ParsedModule> compute_ast(const StepContext &context, const Load &load) {
  const SysInfo sys_info = context.sys_info;
  const Module &module = load.module;
  error::ErrorCollector collector(module, style_of(load));
  const py::SourceType source =
      module.notebook() != nullptr ? py::SourceType::Ipynb : py::SourceType::Python;
  Ast::ModuleParse parse = Ast::parse_with_version(module.contents(), sys_info.version(), source);
  for (const py::ParseError &e : parse.syntax_errors) {
    if (auto b = collector.builder_with(e.range, ErrorKind::ParseError, [&] {
          return fmt::format("Parse error: {}", e.message);
        })) {
      std::move(b).emit();
    }
  }
  for (const py::UnsupportedSyntaxError &e : parse.unsupported) {
    if (auto b = collector.builder_with(e.range, ErrorKind::InvalidSyntax,
                                        [&] { return e.message(); })) {
      std::move(b).emit();
    }
  }
  auto parsed = std::make_shared<py::Parsed>(std::move(parse.parsed));
  // Reads the token list, so it has to run before the list is moved out or released below.
  Ignore ignore =
      Ignore::from_tokens(module.contents(), module.lined_buffer().line_index(), parsed->tokens);

  std::shared_ptr<const std::vector<py::Token>> tokens;
  // Both conditions must hold, so the tokens can be null even at Everything, when the editor data
  // is None or TypesAndTrees. Readers have to test the pointer.
  if (context.require == Require::Everything && context.editor_data == EditorData::All) {
    tokens = std::make_shared<const std::vector<py::Token>>(std::move(parsed->tokens));
  }
  // The storage goes too: assigning `{}` would empty the list but keep its capacity, about 12
  // bytes per token, for as long as the tree lives (with the bindings of a stub, to the end).
  std::vector<py::Token>().swap(parsed->tokens);

  // The parser recorded every subtree's height: a module no taller than the depth limit holds
  // no expression nested past it, and the walk that finds one is skipped.
  std::optional<py::TextRange> deep;
  // A tree exactly at the limit passes. The recorded height covers statements as well as
  // expressions, so a taller tree is only a candidate: the walk decides, and may find no
  // expression that is too deep.
  if (py::recorded_tree_height(parsed->module.body) > Ast::kMaxExpressionDepth) {
    deep = Ast::overly_nested_expression(parsed->module.body);
  }
  // Emptying the body stands outside the builder test, so it also happens when the error itself is
  // not recorded. The later steps then see a module without statements, while the suppressions
  // already taken from its tokens remain.
  if (deep) {
    if (auto b = collector.builder(*deep, ErrorKind::ParseError,
                                   "Parse error: Source is too deeply nested")) {
      std::move(b).emit();
    }
    // The recursive stages must never see the over-deep tree.
    parsed->module.body = py::NodeList<py::Stmt>();
  }

  // A value comes back when the module already had suppressions, as when one load is parsed again.
  // The same text must give the same suppressions, so a difference is fatal.
  if (std::optional<Ignore> earlier = module.install_ignore(std::move(ignore))) {
    if (!(*earlier == module.ignore())) {
      TORVANE_FATAL("canonical parsing produced conflicting suppression information");
    }
  }

  // Computed from the body as it stands now, after a too deep tree was emptied, and before the
  // parse is moved into the result.
  auto ranges = std::make_shared<const error::ModuleRanges>(
      error::compute_module_ranges(module, parsed->module.body));
  for (LineNumber line : ranges->misplaced_file_suppression_lines) {
    if (auto b = collector.builder(trimmed_line_range(module, line), ErrorKind::MisplacedIgnore,
                                   std::string(misplaced_ignore_message()))) {
      std::move(b).emit();
    }
  }
  // The collector is finished only here, so the parse errors of the result also include the
  // misplaced suppressions reported just above.
  return std::make_shared<const ParsedModule>(ParsedModule{
      std::move(parsed), std::move(collector).finish(), std::move(ranges), std::move(tokens)});
}

std::shared_ptr<const Exports> step_exports(const StepContext &context, const Load &load,
                                            const ParsedModule &parsed) {
  const Module &module = load.module;
  return Exports::new_(parsed.module().body, module.name(), module.path(), context.sys_info,
                       wants_symbols(context, module.path()));
}

std::shared_ptr<const ModuleAnswers> step_answers(const StepContext &context, const Load &load,
                                                  std::shared_ptr<const ParsedModule> parsed,
                                                  bool taken, const Exports &exports) {
  // A module analysed only on demand is never solved whole: its bindings, and the tree with
  // them, live as long as its answers are kept.
  const bool kept_long = context.require == Require::OnDemand;
  analysis::BinderTree tree = analysis::tree_for_binder(parsed, taken, kept_long);
  // The tree is either handed over or copied, so one Answers step adds to exactly one of the two
  // counters, and to none when that pointer is null.
  std::atomic<uint64_t> *count =
      tree.handed_over ? context.trees_handed_over : context.trees_copied;
  // Relaxed order is enough for a tally: no other data is published through it.
  if (count != nullptr) count->fetch_add(1, std::memory_order_relaxed);
  // The parse is still read here after its tree may have gone to the binder; the shared pointer
  // held by this function keeps it alive until the call returns.
  return analysis::build_answers(context, load, *parsed, std::move(tree.tree), exports);
}

std::shared_ptr<const ModuleSolutions>
step_solutions(const StepContext &context, const Load &load, const ParsedModule *parsed,
               const ModuleAnswers &answers, std::shared_ptr<const ModuleAnswers> *kept_answers) {
  // The pointer for kept answers is null by default and is passed on untested, as is a null parse,
  // so both cases are left to the called function.
  return analysis::build_solutions(context, load, parsed, answers, kept_answers);
}

} // namespace torvane
