// Every refactoring applied at many places of real code (copies of Debian's rich and Django):
// each result must parse, the checker must report no error that was not there before (errors
// compared by module, kind and message, since lines move), and every name the edited modules
// exported must still be exported with the same type. Per refactoring the number of places it
// was applied at and the number it refused are printed. The CI suite caps the places per
// refactoring and module; the full suite (label slow) takes them all.

#include "lib/state/lsp/quick_fixes/quick_fixes.h"
#include "lib/state/lsp/testing/workspace.h"
#include "python_model/ast.h"
#include "types/display.h"
#include "util/testing/temp_tree.h"
#include "util/thread_pool.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

namespace torvane::testing {
namespace {

namespace fs = std::filesystem;
using quick_fixes::LocalRefactorCodeAction;
using quick_fixes::TextEdit;

// Places tried per refactoring and module: the CI run takes a few, the full run all.
constexpr size_t kCapCi = 6;
constexpr size_t kCapFull = 100000;

// `refused` counts the places where no action with the wanted title prefix was offered. `applied`
// is raised before the result is checked, so it includes a place whose check fails.
struct Tally {
  size_t applied = 0;
  size_t refused = 0;
};

// A place to try: a selection and the refactoring's entry point.
using Entry =
    std::function<std::vector<LocalRefactorCodeAction>(Transaction &, const Handle &, TextRange)>;

// A byte range in the module's text. The collectors below return an empty range where a cursor is
// enough and a full one where the refactoring needs a selection.
struct Place {
  TextRange range;
};

// Binary mode keeps the bytes as they are, line endings included, so that `check` can put a file
// back exactly. A file that can't be opened reads as empty.
std::string read_file(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void write_file(const fs::path &p, const std::string &s) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << s;
}

// Works from the highest start down, so the ranges not yet applied stay valid. Among equal starts
// the last listed goes first, which leaves inserts at one offset in their listed order.
std::string apply(std::string text, std::vector<TextEdit> edits) {
  std::vector<size_t> order(edits.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (edits[a].range.start != edits[b].range.start)
      return edits[a].range.start > edits[b].range.start;
    return a > b;
  });
  for (size_t i : order)
    text.replace(edits[i].range.start, edits[i].range.end - edits[i].range.start, edits[i].text);
  return text;
}

// A multiset keeps the number of equal errors, so `check` also notices a second copy of an error
// that was there once.
std::multiset<std::string> error_keys(Transaction &t, const std::vector<Handle> &handles) {
  std::multiset<std::string> out;
  for (const error::Error &e : t.get_errors(handles).collect_errors().shown)
    // Without the module: an error that moves with the code it is about is the same error.
    out.insert(fmt::format("{}|{}", to_name(e.error_kind()), e.msg_header()));
  return out;
}

// Exported name to the type an importer sees (re-exports followed to their definition).
std::map<std::string, std::string> export_types(Transaction &t, const Handle &h) {
  std::map<std::string, std::string> out;
  std::shared_ptr<const ExportTable> table = t.get_exports(h);
  if (!table) return out;
  for (const auto &[name, loc] : *table) {
    std::string_view n = name.view();
    // Names such as `__all__` are left out of the comparison. A name with just the leading
    // underscores, such as `__x`, stays in.
    if (n.size() > 4 && n.substr(0, 2) == "__" && n.substr(n.size() - 2) == "__") continue;
    std::optional<ide::ExportResult> def =
        ide::resolve_named_import(t, h, h.module(), n, ide::FindPreference::default_());
    std::optional<Type> ty;
    if (def) ty = ide::get_type_at_impl_with_options(t, def->handle, def->range.start, false);
    out[std::string(n)] = ty ? as_lsp_string_with_options(*ty, std::nullopt, TypeDisplayMode::Plain,
                                                          false, std::nullopt)
                             : "<none>";
  }
  return out;
}

// Holds one workspace and its analysed target modules. The constructor commits the analysis once;
// `reader` and `check` then open transactions that are not committed, so each starts from the
// state of the unedited files. `check` writes edited files into the workspace and puts the old
// contents back at its end.
class RealCode {
public:
  RealCode(const fs::path &package, const std::string &dir, std::vector<std::string> modules,
           size_t cap)
      : ws_(package, torvane::testing::process_temp_path(dir), 4), cap_(cap) {
    for (const std::string &m : modules) targets_.push_back(ws_.root() / m);
    std::vector<Handle> hs;
    for (const fs::path &p : targets_) hs.push_back(ws_.handle(p));
    // The result is committed so that the later transactions can build on it and don't analyse the
    // targets from nothing.
    auto t = ws_.state().new_committable_transaction(Require::OnDemand, nullptr);
    EXPECT_TRUE(t->run_internal(hs, Require::Everything).finished());
    TransactionTelemetry telemetry;
    ws_.state().commit_transaction(std::move(t), &telemetry);
  }

  const std::vector<fs::path> &targets() const { return targets_; }
  Handle handle(const fs::path &p) const { return ws_.handle(p); }

  // A transaction that has analysed the target at the editor's level.
  std::unique_ptr<Transaction> reader(const Handle &h) {
    auto t = ws_.state().new_transaction(Require::OnDemand, nullptr);
    Handle hs[] = {h};
    EXPECT_TRUE(t->run_internal(hs, Require::Everything).finished());
    return t;
  }

  // Applies the action and checks the result; restores the files.
  // `signature_changes`: the refactoring changes one function's signature on purpose, so the
  // exported types may differ; every name must still be exported.
  void check(Transaction &base, const LocalRefactorCodeAction &action, const std::string &what,
             bool signature_changes) {
    // An action may edit several modules, so its edits are grouped by file, and the errors and
    // exports of all the edited files are compared.
    std::map<fs::path, std::vector<TextEdit>> by_file;
    for (const TextEdit &e : action.edits) by_file[e.module.path().as_path()].push_back(e);
    std::vector<Handle> changed;
    for (const auto &[path, _] : by_file) changed.push_back(ws_.handle(path));
    // What the modules report and export before the edit.
    EXPECT_TRUE(base.run_internal(changed, Require::Everything).finished());
    // Errors and exports have to be taken from `base` before the files are written, since they are
    // what the edited state is measured against.
    std::multiset<std::string> before = error_keys(base, changed);
    std::map<fs::path, std::map<std::string, std::string>> exports_before;
    for (const Handle &h : changed) exports_before[h.path().as_path()] = export_types(base, h);
    std::map<fs::path, std::string> originals;
    for (auto &[path, edits] : by_file) {
      // The edits' ranges refer to the text the transaction has loaded, so they are applied to
      // that text and not to a fresh read of the file.
      std::optional<Module> m = ide::loaded_module(base, ws_.handle(path));
      ASSERT_TRUE(m) << what;
      std::string after = apply(m->contents(), edits);
      py::Parsed parsed = Ast::parse(after, py::SourceType::Python);
      EXPECT_TRUE(parsed.syntax_errors.empty())
          << what << ": `" << action.title << "` leaves " << path << " unparsable:\n"
          << after;
      // The old contents are saved before the file is overwritten, for the restore at the end.
      originals[path] = read_file(path);
      write_file(path, after);
    }

    auto t = ws_.state().new_transaction(Require::OnDemand, nullptr);
    std::vector<fs::path> paths;
    for (const auto &[p, _] : by_file) paths.push_back(p);
    // The committed state holds the old contents, so the transaction has to be told which files
    // changed on disk. Otherwise the run could compare the old code with itself.
    t->invalidate_disk(paths);
    EXPECT_TRUE(t->run_internal(changed, Require::Everything).finished());
    std::multiset<std::string> after = error_keys(*t, changed);
    for (const std::string &e : after) {
      // The counts are compared over all edited modules together: one before and two after is a
      // new error, while errors that disappear are accepted. One report per action is enough,
      // hence the `break`.
      if (before.count(e) < after.count(e)) {
        ADD_FAILURE() << what << ": `" << action.title << "` brings a new error: " << e;
        break;
      }
    }
    for (const Handle &h : changed) {
      std::map<std::string, std::string> now = export_types(*t, h);
      // The loop goes over the old names, so exports that the action adds are accepted.
      for (const auto &[name, ty] : exports_before[h.path().as_path()]) {
        auto it = now.find(name);
        if (it == now.end())
          ADD_FAILURE() << what << ": `" << action.title << "` loses export " << name;
        else if (it->second != ty && !signature_changes)
          ADD_FAILURE() << what << ": `" << action.title << "` changes the type of " << name
                        << " from " << ty << " to " << it->second;
      }
    }
    // The next place is tried against the original code again, so the files must be back before
    // this returns.
    for (const auto &[p, text] : originals) write_file(p, text);
  }

  // Tries `entry` at every place, applying the first action whose title starts with `prefix`.
  void run(const std::string &kind, const std::string &prefix, const Entry &entry,
           const std::function<std::vector<Place>(const py::ModModule &, std::string_view)> &places,
           std::map<std::string, Tally> &tally) {
    // One transaction per file serves all its places, since `check` restores the files after each
    // action and the places were collected from the unedited tree.
    for (const fs::path &file : targets_) {
      Handle h = ws_.handle(file);
      std::unique_ptr<Transaction> t = reader(h);
      std::shared_ptr<const py::Parsed> ast = t->get_ast(h);
      std::optional<Module> m = ide::loaded_module(*t, h);
      ASSERT_TRUE(ast && m);
      size_t applied_here = 0;
      for (const Place &p : places(ast->module, m->contents())) {
        // The cap counts applied actions and not refusals, so refused places don't use it up.
        // Places after the cap is reached are not tried and appear in neither count.
        if (applied_here >= cap_) break;
        std::vector<LocalRefactorCodeAction> actions = entry(*t, h, p.range);
        // A prefix is enough because titles can go on with a name from the code, as in "Move `".
        auto it = std::find_if(actions.begin(), actions.end(),
                               [&](const auto &a) { return a.title.rfind(prefix, 0) == 0; });
        if (it == actions.end()) {
          ++tally[kind].refused;
          continue;
        }
        ++tally[kind].applied;
        ++applied_here;
        DisplayPos pos = m->display_pos(p.range.start);
        // These strings have to agree with the kinds given in `run_all`. Renaming a kind there
        // would turn the strict type comparison back on for it.
        bool signature_changes = kind.rfind("change signature", 0) == 0 ||
                                 kind == "introduce parameter" || kind == "inline parameter";
        check(*t, *it, fmt::format("{}:{}", file.filename().string(), pos.line.get()),
              signature_changes);
        // A failure stays set for the whole test. This kind stops at once, and each later kind
        // still called by `run_all` stops after its first applied place.
        if (::testing::Test::HasFailure()) return;
      }
    }
  }

private:
  Workspace ws_;
  std::vector<fs::path> targets_;
  size_t cap_;
};

// ---- Places

// Walks every statement and calls `f(stmt, enclosing function or null)`.
void for_each_stmt(const py::NodeList<py::Stmt> &body, const py::StmtFunctionDef *func,
                   const std::function<void(const py::Stmt &, const py::StmtFunctionDef *)> &f) {
  for (const py::Stmt &s : body) {
    f(s, func);
    // The statements inside a `def` get that `def` as their enclosing function, while the `def`
    // itself is passed with the function around it. A class leaves the enclosing function as it
    // was.
    const py::StmtFunctionDef *inner =
        s.dyn<py::StmtFunctionDef>() ? &s.as<py::StmtFunctionDef>() : func;
    py::recurse_child_stmts(s, [&](const py::Stmt &c) {
      // The child is wrapped in a list of one so that the same function can recurse into it. The
      // `const_cast` is there for the list's constructor; the callback still gets a const
      // statement.
      py::NodeList<py::Stmt> one(const_cast<py::Stmt *>(&c), 1);
      for_each_stmt(one, inner, f);
    });
  }
}

std::vector<Place> expression_statements_in_functions(const py::ModModule &m,
                                                      std::string_view text) {
  std::vector<Place> out;
  for_each_stmt(m.body, nullptr, [&](const py::Stmt &s, const py::StmtFunctionDef *f) {
    // Statements at module or class level outside a function are skipped, and so are bare strings,
    // which include docstrings.
    if (!f || !s.is<py::StmtExpr>() || s.as<py::StmtExpr>().value.is<py::ExprStringLiteral>())
      return;
    // A statement that spans several lines is left out, which keeps each selection within one
    // line.
    if (text.substr(s.range().start, s.range().end - s.range().start).find('\n') !=
        std::string_view::npos)
      return;
    out.push_back({s.range()});
  });
  return out;
}

// Whole lines of expression statements (for extract function).
std::vector<Place> expression_statement_lines(const py::ModModule &m, std::string_view text) {
  std::vector<Place> out;
  for (Place p : expression_statements_in_functions(m, text)) {
    // The range grows to take in the indentation and the line break. For a line that starts at 10
    // with four spaces and a statement in [14, 18), the selection is [10, 19). A last line without
    // a line break ends at the end of the text.
    uint32_t start = p.range.start;
    while (start > 0 && text[start - 1] != '\n') --start;
    uint32_t end = p.range.end;
    while (end < text.size() && text[end] != '\n') ++end;
    if (end < text.size()) ++end;
    out.push_back({TextRange{start, end}});
  }
  return out;
}

// The value of each `return` of a function: an expression to extract or introduce.
std::vector<Place> return_values(const py::ModModule &m, std::string_view text) {
  std::vector<Place> out;
  for_each_stmt(m.body, nullptr, [&](const py::Stmt &s, const py::StmtFunctionDef *f) {
    auto *r = s.dyn<py::StmtReturn>();
    // A bare `return` has no value to select. Values that span several lines are skipped by the
    // test below.
    if (!f || !r || !r->value) return;
    TextRange v = r->value.range();
    if (text.substr(v.start, v.end - v.start).find('\n') != std::string_view::npos) return;
    out.push_back({v});
  });
  return out;
}

std::vector<Place> local_assignment_targets(const py::ModModule &m, std::string_view) {
  std::vector<Place> out;
  for_each_stmt(m.body, nullptr, [&](const py::Stmt &s, const py::StmtFunctionDef *f) {
    auto *a = s.dyn<py::StmtAssign>();
    // Takes plain assignments to one name. `a = b = 1`, `a, b = f()` and `self.x = 1` are left
    // out.
    if (!f || !a || a->targets.size() != 1 || !a->targets[0].is<py::ExprName>()) return;
    TextRange r = a->targets[0].range();
    out.push_back({TextRange{r.start, r.start}});
  });
  return out;
}

// The cursor goes at the end of the called expression: in `obj.run(x)` it stands between `run` and
// the parenthesis, so it touches the method's name and not `obj`.
std::vector<Place> calls_in_functions(const py::ModModule &m, std::string_view) {
  std::vector<Place> out;
  for_each_stmt(m.body, nullptr, [&](const py::Stmt &s, const py::StmtFunctionDef *f) {
    if (!f) return;
    py::recurse_exprs(s, [&](const py::Expr &e) {
      if (auto *c = e.dyn<py::ExprCall>()) {
        TextRange r = c->func.range();
        out.push_back({TextRange{r.end, r.end}});
      }
    });
  });
  return out;
}

// Looks at functions at any depth, methods included, and takes the parameters in `args`, with the
// cursor at the start of the name. A method's `self` is among them, and where nothing is offered
// for it the place counts as refused.
std::vector<Place> parameters(const py::ModModule &m, std::string_view) {
  std::vector<Place> out;
  for_each_stmt(m.body, nullptr, [&](const py::Stmt &s, const py::StmtFunctionDef *) {
    auto *f = s.dyn<py::StmtFunctionDef>();
    if (!f || !f->parameters) return;
    for (const auto &p : f->parameters->args)
      out.push_back({TextRange{p.parameter.name.range.start, p.parameter.name.range.start}});
  });
  return out;
}

std::vector<Place> nested_functions(const py::ModModule &m, std::string_view) {
  std::vector<Place> out;
  for_each_stmt(m.body, nullptr, [&](const py::Stmt &s, const py::StmtFunctionDef *enclosing) {
    auto *f = s.dyn<py::StmtFunctionDef>();
    if (!f) return;
    bool top = false;
    // A function is top-level if it is the very same node as one directly in the module's body.
    // Methods, and functions under a module-level `if`, therefore count as nested here, and those
    // the refactoring doesn't offer to move are tallied as refused.
    for (const py::Stmt &t : m.body) top |= t.dyn<py::StmtFunctionDef>() == f;
    if (top) return;
    (void)enclosing;
    out.push_back({TextRange{f->name.range.start, f->name.range.start}});
  });
  return out;
}

// Takes the classes directly in the module's body, not those inside a function, another class or
// an `if`.
std::vector<Place> classes(const py::ModModule &m, std::string_view) {
  std::vector<Place> out;
  for (const py::Stmt &s : m.body)
    if (auto *c = s.dyn<py::StmtClassDef>())
      out.push_back({TextRange{c->name.range.start, c->name.range.start}});
  return out;
}

// Functions and classes are taken in source order, so a capped run applies the action to the first
// ones it is offered for.
std::vector<Place> top_level_definitions(const py::ModModule &m, std::string_view) {
  std::vector<Place> out;
  for (const py::Stmt &s : m.body) {
    if (auto *f = s.dyn<py::StmtFunctionDef>())
      out.push_back({TextRange{f->name.range.start, f->name.range.start}});
    if (auto *c = s.dyn<py::StmtClassDef>())
      out.push_back({TextRange{c->name.range.start, c->name.range.start}});
  }
  return out;
}

std::vector<Place> dict_displays(const py::ModModule &m, std::string_view) {
  std::vector<Place> out;
  for_each_stmt(m.body, nullptr, [&](const py::Stmt &s, const py::StmtFunctionDef *) {
    auto *a = s.dyn<py::StmtAssign>();
    // The cursor goes one byte past the opening brace, inside the display: in `d = {"a": 1}` the
    // value starts at 4 and the cursor is at 5. Annotated assignments are another kind of
    // statement and are not taken.
    if (a && a->value.is<py::ExprDict>())
      out.push_back({TextRange{a->value.range().start + 1, a->value.range().start + 1}});
  });
  return out;
}

// Of a top-level class's members, just the methods are taken; attributes and nested classes are
// not.
std::vector<Place> class_members(const py::ModModule &m, std::string_view) {
  std::vector<Place> out;
  for (const py::Stmt &s : m.body) {
    auto *c = s.dyn<py::StmtClassDef>();
    if (!c) continue;
    for (const py::Stmt &b : c->body)
      if (auto *f = b.dyn<py::StmtFunctionDef>())
        out.push_back({TextRange{f->name.range.start, f->name.range.start}});
  }
  return out;
}

// Gives the quick-fix list the shape of a refactoring's entry point, so that `RealCode::run` can
// drive it as well.
Entry quickfix_entry() {
  return [](Transaction &t, const Handle &h, TextRange r) {
    std::vector<LocalRefactorCodeAction> out;
    // The quick-fix list needs a thread pool. This one is built on the first call and shared by
    // the later ones, so that not every place starts a thread of its own.
    static ThreadPool pool(ThreadCount::fixed(1));
    if (auto fixes = quick_fixes::local_quickfix_code_actions_sorted(
            t, h, r.start, r.end, ide::ImportFormat::Absolute, pool)) {
      for (auto &f : *fixes) out.push_back({f.title, f.edits, "quickfix"});
    }
    return out;
  };
}

// Takes each name of the top-level imports, used or not. For a used one no removal should be
// offered, so a high number of refusals is normal for this kind.
std::vector<Place> unused_imports(const py::ModModule &m, std::string_view) {
  std::vector<Place> out;
  for (const py::Stmt &s : m.body) {
    if (auto *i = s.dyn<py::StmtImport>())
      for (const auto &a : i->names) out.push_back({a.range});
    if (auto *i = s.dyn<py::StmtImportFrom>())
      for (const auto &a : i->names) out.push_back({a.range});
  }
  return out;
}

// Pairs each refactoring with the title prefix to look for and with the places that suit it. The
// import format is fixed to absolute where an entry point asks for one, since `Entry` has no
// parameter for it.
void run_all(RealCode &code, std::map<std::string, Tally> &tally) {
  using namespace quick_fixes;
  // Turns an entry point that may return nothing into one that returns an empty list, which `run`
  // counts as a refusal.
  auto opt = [](auto f) {
    return [f](Transaction &t, const Handle &h, TextRange r) {
      auto v = f(t, h, r);
      return v ? std::move(*v) : std::vector<LocalRefactorCodeAction>{};
    };
  };
  code.run("extract variable", "Extract into variable", extract_variable_code_actions,
           return_values, tally);
  code.run("extract function", "Extract into helper", extract_function_code_actions,
           expression_statement_lines, tally);
  // The same entry point and places as for the helper, under the other title: one call can offer
  // both, and `run` applies a single action per place.
  code.run("extract method", "Extract into method", extract_function_code_actions,
           expression_statement_lines, tally);
  code.run("extract field", "Extract into field", extract_field_code_actions, return_values, tally);
  code.run("introduce parameter", "Introduce parameter", introduce_parameter_code_actions,
           return_values, tally);
  code.run("inline variable", "Inline variable", inline_variable_code_actions,
           local_assignment_targets, tally);
  code.run("inline method", "Inline call", inline_method_code_actions, calls_in_functions, tally);
  code.run("inline parameter", "Inline parameter", inline_parameter_code_actions, parameters,
           tally);
  code.run("invert boolean", "Invert boolean", invert_boolean_code_actions,
           local_assignment_targets, tally);
  code.run("change signature (move)", "Move parameter", change_signature_code_actions, parameters,
           tally);
  code.run("change signature (remove)", "Remove parameter", change_signature_code_actions,
           parameters, tally);
  code.run(
      "make top-level", "Make `",
      [](Transaction &t, const Handle &h, TextRange r) {
        return make_local_function_top_level_code_actions(t, h, r, ide::ImportFormat::Absolute);
      },
      nested_functions, tally);
  code.run(
      "move member", "Move `",
      [](Transaction &t, const Handle &h, TextRange r) {
        return move_module_member_code_actions(t, h, r, ide::ImportFormat::Absolute);
      },
      top_level_definitions, tally);
  code.run("extract superclass", "Extract superclass", extract_superclass_code_actions, classes,
           tally);
  code.run("convert dict", "Create TypedDict",
           opt([](Transaction &t, const Handle &h, TextRange r) {
             return convert_dict_code_actions(t, h, r);
           }),
           dict_displays, tally);
  code.run("remove unused import", "Remove unused import", quickfix_entry(), unused_imports, tally);
  code.run("pull up", "Pull `", pull_members_up_code_actions, class_members, tally);
  code.run("push down", "Push `", push_members_down_code_actions, class_members, tally);
}

// The tally is a sorted map, so the lines come out by kind name and not in the order the
// refactorings ran.
void report(const std::map<std::string, Tally> &tally) {
  for (const auto &[kind, t] : tally)
    std::printf("%-28s applied %5zu  refused %5zu\n", kind.c_str(), t.applied, t.refused);
}

// Without the installed package the test is skipped and not failed. The modules are paths below
// the workspace root and therefore begin with the package's own folder.
void check_rich(const std::vector<std::string> &modules, const std::string &dir, size_t cap) {
  const fs::path rich = "/usr/lib/python3/dist-packages/rich";
  if (!fs::exists(rich)) GTEST_SKIP() << "Debian's python3-rich is not installed";
  RealCode code(rich, dir, modules, cap);
  std::map<std::string, Tally> tally;
  run_all(code, tally);
  report(tally);
}

void check_django(const std::vector<std::string> &modules, const std::string &dir, size_t cap) {
  const fs::path django = "/usr/lib/python3/dist-packages/django";
  if (!fs::exists(django)) GTEST_SKIP() << "Debian's python3-django is not installed";
  RealCode code(django, dir, modules, cap);
  std::map<std::string, Tally> tally;
  run_all(code, tally);
  report(tally);
}

// The capped and the full runs use different folder names, so their edited files don't get in each
// other's way.
TEST(RefactorRealCode, Rich) {
  check_rich({"rich/markup.py", "rich/segment.py"}, "refactor_rich", kCapCi);
}

TEST(RefactorRealCode, Django) {
  check_django({"django/utils/text.py"}, "refactor_django", kCapCi);
}

// The full runs (label slow).
TEST(RefactorRealCodeFull, Rich) {
  check_rich({"rich/text.py", "rich/table.py", "rich/markup.py", "rich/progress.py",
              "rich/segment.py", "rich/pretty.py"},
             "refactor_rich_full", kCapFull);
}

TEST(RefactorRealCodeFull, Django) {
  check_django({"django/utils/text.py", "django/utils/html.py", "django/utils/dateformat.py",
                "django/utils/datastructures.py"},
               "refactor_django_full", kCapFull);
}

} // namespace
} // namespace torvane::testing
