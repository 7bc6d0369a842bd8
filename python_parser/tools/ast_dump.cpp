// ast_dump: prints a Python file's syntax tree as one Python expression over the names of
// CPython's `ast` module, positions included, so that a test can evaluate it and compare it
// with `ast.parse`. The printer maps this parser's shapes to CPython's (arguments,
// constants, joined strings, elif chains, ...).
//
//   ast_dump [--python-version X.Y] [--no-fstring-positions] FILE
//   ast_dump [--python-version X.Y] [--no-fstring-positions] --batch
//   ast_dump [--python-version X.Y] --parse-only PATH...
//
// --no-fstring-positions leaves out the positions of the nodes inside f-strings (CPython 3.11's
// are not reliable there, so the oracle does not compare them). --batch reads one path per line
// from standard input and answers each with a line `STATUS OUT_BYTES ERR_BYTES` followed by
// what FILE mode would print on standard output and standard error: one process for a whole
// run, where a process per file spent most of its time starting.

#include "python_parser/ast.h"
#include "python_parser/parser.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace torvane::py {
namespace {

// Maps byte offsets to lines and columns through a sorted table of line starts, built in one pass
// and then searched by halving. A lone `\n`, a lone `\r` and the pair `\r\n` each end one line.
// For the text `a\nbc\r\nd` the table is 0, 2, 6. The dump's positions and the error messages both
// come from here.
class LineIndex {
public:
  explicit LineIndex(std::string_view text) : text_(text) {
    starts_.push_back(0);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') {
        starts_.push_back(static_cast<TextSize>(i + 1));
      } else if (text[i] == '\r') {
        // Steps onto the `\n` of a `\r\n` pair, so the pair ends one line and the next line starts
        // behind both bytes.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        starts_.push_back(static_cast<TextSize>(i + 1));
      }
    }
    // The mark stays in the text and in the offsets; it is taken out when a column on the first
    // line is computed.
    bom_ = text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF";
  }
  // 1-based line, 0-based byte column as CPython counts it (without the BOM).
  std::pair<uint32_t, uint32_t> position(TextSize offset) const {
    auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
    auto line = static_cast<uint32_t>(it - starts_.begin());
    uint32_t col = offset - starts_[line - 1];
    // Offset 3 becomes column 0. An offset inside the mark keeps its value, since subtracting 3
    // from the unsigned column would wrap around.
    if (line == 1 && bom_ && col >= 3) col -= 3;
    return {line, col};
  }

private:
  std::string_view text_;
  std::vector<TextSize> starts_;
  bool bom_ = false;
};

// Writes text as a single-quoted Python literal that evaluates back to the same string. Bytes from
// 0x80 up are copied raw, apart from surrogates: they are parts of UTF-8 sequences, and escaping
// them one by one would turn a single character into several.
std::string py_str(std::string_view s) {
  std::string out = "'";
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    // A lone surrogate, kept in generalised UTF-8 (ED A0..BF xx): Python writes it escaped.
    if (c == 0xED && i + 2 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0xA0) {
      uint32_t cp = 0xD000 | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                    (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
      out += fmt::format("\\u{:04x}", cp);
      i += 2;
      continue;
    }
    switch (c) {
    case '\\':
      out += "\\\\";
      break;
    case '\'':
      out += "\\'";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      // Covers the control characters without a case of their own, including NUL, which Python
      // does not accept raw in source text.
      if (c < 0x20 || c == 0x7f)
        out += fmt::format("\\x{:02x}", c);
      else
        out.push_back(static_cast<char>(c));
    }
  }
  out += "'";
  return out;
}

// A Python bytes literal may hold ASCII characters only, so unlike in `py_str` bytes from 0x80 up
// are escaped as well. A newline has no short form here and comes out as `\x0a`.
std::string py_bytes(std::string_view s) {
  std::string out = "b'";
  for (unsigned char c : s) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\'')
      out += "\\'";
    else if (c >= 0x20 && c < 0x7f)
      out.push_back(static_cast<char>(c));
    else
      out += fmt::format("\\x{:02x}", c);
  }
  out += "'";
  return out;
}

std::string py_float(double d) {
  // Python has no literal for infinity, but a literal too large for a double evaluates to it, so
  // 1e999 gives back the same value.
  if (std::isinf(d)) return d > 0 ? "1e999" : "-1e999";
  // `{}` prints the shortest digits that read back as the same double, so comparing values stays
  // exact. It prints 1.0 as `1`, which Python would read as an int; the suffix below makes it
  // `1.0`. Text with an exponent, such as `1e+16`, is a float already.
  std::string s = fmt::format("{}", d);
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

// NFKC, as CPython normalises identifiers.
std::string identifier(std::string_view s) {
  // ASCII text is its own NFKC form, so the usual identifier skips the library call and its
  // allocation.
  bool ascii = true;
  for (unsigned char c : s) ascii &= c < 0x80;
  if (ascii) return std::string(s);
  // The library wants a NUL-terminated string, which a view does not promise, hence the temporary
  // copy. It returns a buffer from malloc, copied into `r` and then released with free.
  utf8proc_uint8_t *out =
      utf8proc_NFKC(reinterpret_cast<const utf8proc_uint8_t *>(std::string(s).c_str()));
  // Normalisation fails on invalid UTF-8, for instance; the name is then printed as it was
  // written.
  if (out == nullptr) return std::string(s);
  std::string r(reinterpret_cast<char *>(out));
  std::free(out);
  return r;
}

// Walks the tree recursively and appends Python text to `out`. `stmt`, `expr` and `pattern` switch
// on the node kind. A case that ends in `break` writes the node's name and fields and leaves the
// parenthesis open for the shared tail, which adds position and `)`. A case that ends in `return`
// has written both already. A new case must keep to one of the two, or the output has a doubled or
// missing end.
class Dumper {
public:
  // Keeps a view of the source, not a copy, so the text must outlive the Dumper. It is read again
  // to find definition keywords and to quote expressions from f-strings and t-strings.
  Dumper(std::string_view src, bool fstring_positions)
      : src_(src), lines_(src), fstring_positions_(fstring_positions) {}
  // Grows across the whole walk and is not cleared by `module`; `dump_file` uses a fresh Dumper
  // per file and moves the text out.
  std::string out;

  void module(const ModModule &m) {
    out += "Module(body=";
    stmts(m.body);
    out += ", type_ignores=[])";
  }

private:
  void pos(TextRange r) {
    // Nodes inside a joined string lose their position when those positions are switched off.
    // `joined_str` lowers the depth before it writes its own, so the outermost string keeps its
    // position.
    if (fstring_depth_ > 0 && !fstring_positions_) return;
    auto [l1, c1] = lines_.position(r.start);
    auto [l2, c2] = lines_.position(r.end);
    // The text begins with a comma, so a field must stand before it. `pass`, `break` and
    // `continue` have none and cut the comma off again in `stmt`.
    fmt::format_to(std::back_inserter(out),
                   ", lineno={}, col_offset={}, end_lineno={}, end_col_offset={}", l1, c1, l2, c2);
  }
  void ctx(ExprContext c) {
    switch (c) {
    case ExprContext::Store:
      out += ", ctx=Store()";
      return;
    case ExprContext::Del:
      out += ", ctx=Del()";
      return;
    case ExprContext::Load:
    // CPython has no invalid context, so such a node is shown as a plain read.
    case ExprContext::Invalid:
      out += ", ctx=Load()";
      return;
    }
  }
  // For fields that may be absent. `expr` asks the node for its kind at once, so it is called
  // directly just where the grammar requires an expression.
  void opt(const Expr &e) {
    if (e)
      expr(e);
    else
      out += "None";
  }
  void stmts(const NodeList<Stmt> &list) {
    out += "[";
    bool first = true;
    for (const Stmt &s : list) {
      if (!first) out += ", ";
      first = false;
      stmt(s);
    }
    out += "]";
  }
  void exprs(const NodeList<Expr> &list) {
    out += "[";
    bool first = true;
    for (const Expr &e : list) {
      if (!first) out += ", ";
      first = false;
      expr(e);
    }
    out += "]";
  }
  // Normalises before quoting, because the quoted text must be the name CPython stores, not the
  // spelling in the source.
  void name_str(const Identifier &id) { out += py_str(identifier(id.id.view())); }

  // Start of the `def`/`class`/`async` keyword after the decorators.
  TextSize def_start(TextRange r, const NodeList<Decorator> &decorators) {
    // CPython starts a decorated definition at its keyword, while the node's range includes the
    // decorators. The keyword is found by scanning on from the end of the last decorator: in
    // `@a\ndef f(): pass` that end is 2, the newline is skipped, and the result is 3.
    if (decorators.empty()) return r.start;
    TextSize p = decorators.back().range.end;
    while (p < src_.size()) {
      char c = src_[p];
      // Blank space, line ends and line continuations may stand between decorator and keyword. A
      // comment is skipped up to its line end, which this branch then consumes in the next round.
      // The first other character is the start of the definition.
      if (c == ' ' || c == '\t' || c == '\f' || c == '\n' || c == '\r' || c == '\\') {
        ++p;
      } else if (c == '#') {
        while (p < src_.size() && src_[p] != '\n' && src_[p] != '\r') ++p;
      } else if (c == '@') {
        // Should not happen: the last decorator was passed.
        ++p;
      } else {
        break;
      }
    }
    return p;
  }

  void arg(const Parameter &p) {
    out += "arg(arg=";
    name_str(p.name);
    out += ", annotation=";
    opt(p.annotation);
    out += ", type_comment=None";
    pos(p.range);
    out += ")";
  }

  void arguments(const Parameters *p) {
    out += "arguments(posonlyargs=[";
    // A lambda without parameters can arrive here as null. The lists are written empty, and
    // `vararg` and `kwarg` are left out.
    if (p == nullptr) {
      out += "], args=[], kwonlyargs=[], kw_defaults=[], defaults=[])";
      return;
    }
    bool first = true;
    for (const auto &a : p->posonlyargs) {
      if (!first) out += ", ";
      first = false;
      arg(a.parameter);
    }
    out += "], args=[";
    first = true;
    for (const auto &a : p->args) {
      if (!first) out += ", ";
      first = false;
      arg(a.parameter);
    }
    out += "], vararg=";
    if (p->vararg)
      arg(*p->vararg);
    else
      out += "None";
    out += ", kwonlyargs=[";
    first = true;
    for (const auto &a : p->kwonlyargs) {
      if (!first) out += ", ";
      first = false;
      arg(a.parameter);
    }
    out += "], kw_defaults=[";
    first = true;
    // Runs over the keyword-only parameters a second time because CPython wants two lists of equal
    // length. A parameter without a default holds its place with None: `def f(*, a, b=1)` gives
    // kw_defaults=[None, 1].
    for (const auto &a : p->kwonlyargs) {
      if (!first) out += ", ";
      first = false;
      opt(a.default_value);
    }
    out += "], kwarg=";
    if (p->kwarg)
      arg(*p->kwarg);
    else
      out += "None";
    out += ", defaults=[";
    first = true;
    // Positional defaults are one flat list without placeholders, matched to the parameters from
    // the right. `def f(a, b=1, /, c=2)` gives defaults=[1, 2]. Positional-only parameters must
    // come first, and `first` spans both lists so that the comma between them is right.
    for (const auto *list : {&p->posonlyargs, &p->args}) {
      for (const auto &a : *list) {
        if (!a.default_value) continue;
        if (!first) out += ", ";
        first = false;
        expr(a.default_value);
      }
    }
    out += "])";
  }

  void keyword(const Keyword &k) {
    out += "keyword(arg=";
    // An argument written as `**kw` has no name, and CPython shows that as arg=None.
    if (k.arg)
      name_str(*k.arg);
    else
      out += "None";
    out += ", value=";
    expr(k.value);
    pos(k.range);
    out += ")";
  }

  void call_args(const Arguments &a) {
    out += "args=[";
    bool first = true;
    // In `f(x for x in y)` the call's parentheses also serve as the generator's, and CPython
    // counts them into its position. The generator is then printed with the range of the argument
    // list. With a second argument or with its own parentheses it keeps its own range.
    bool sole_generator = a.args.size() == 1 && a.keywords.empty() &&
                          a.args[0].is<ExprGenerator>() &&
                          !a.args[0].as<ExprGenerator>().parenthesized;
    for (const Expr &e : a.args) {
      if (!first) out += ", ";
      first = false;
      if (sole_generator) {
        generator(e.as<ExprGenerator>(), a.range);
      } else {
        expr(e);
      }
    }
    out += "], keywords=[";
    first = true;
    for (const Keyword &k : a.keywords) {
      if (!first) out += ", ";
      first = false;
      keyword(k);
    }
    out += "]";
  }

  // Writes the leading comma itself and nothing at all when there are no type parameters, so
  // callers can put it between two other fields. A type variable's bound is written as None when
  // absent, whereas a default is left out in all three kinds.
  void type_params(const Box<TypeParams> &tp) {
    if (!tp) return;
    out += ", type_params=[";
    bool first = true;
    for (const TypeParam &p : tp->type_params) {
      if (!first) out += ", ";
      first = false;
      if (auto *v = p.dyn<TypeParamTypeVar>()) {
        out += "TypeVar(name=";
        name_str(v->name);
        out += ", bound=";
        opt(v->bound);
        if (v->default_value) {
          out += ", default_value=";
          expr(v->default_value);
        }
        pos(v->range);
        out += ")";
      } else if (auto *s = p.dyn<TypeParamParamSpec>()) {
        out += "ParamSpec(name=";
        name_str(s->name);
        if (s->default_value) {
          out += ", default_value=";
          expr(s->default_value);
        }
        pos(s->range);
        out += ")";
      } else if (auto *t = p.dyn<TypeParamTypeVarTuple>()) {
        out += "TypeVarTuple(name=";
        name_str(t->name);
        if (t->default_value) {
          out += ", default_value=";
          expr(t->default_value);
        }
        pos(t->range);
        out += ")";
      }
    }
    out += "]";
  }

  // CPython's comprehension clauses carry no position, so this is one of the places that closes a
  // node without calling `pos`.
  void comprehensions(const NodeList<Comprehension> &gens) {
    out += "[";
    bool first = true;
    for (const Comprehension &c : gens) {
      if (!first) out += ", ";
      first = false;
      out += "comprehension(target=";
      expr(c.target);
      out += ", iter=";
      expr(c.iter);
      out += ", ifs=";
      exprs(c.ifs);
      out += c.is_async ? ", is_async=1)" : ", is_async=0)";
    }
    out += "]";
  }

  // Takes the range as an argument because `call_args` may widen it, and writes position and
  // closing parenthesis itself. Its caller in `expr` must return straight away.
  void generator(const ExprGenerator &g, TextRange range) {
    out += "GeneratorExp(elt=";
    expr(g.elt);
    out += ", generators=";
    comprehensions(g.generators);
    pos(range);
    out += ")";
  }

  // Turns the flat clause list into CPython's nested form, one recursion level per `elif`. For `if
  // a` / `elif b` / `else`, clause 0 prints an If on `b` as the only element of the list, and its
  // orelse is clause 1, the plain body of the `else`.
  void if_chain(const StmtIf &s, size_t clause) {
    // orelse of the `if` or of the clause before `clause`.
    const auto &clauses = s.elif_else_clauses;
    // Also the end of a chain without `else`, and the whole answer for an `if` with no further
    // clauses.
    if (clause >= clauses.size()) {
      out += "[]";
      return;
    }
    const ElifElseClause &c = clauses[clause];
    if (!c.test) {
      stmts(c.body);
      return;
    }
    out += "[If(test=";
    expr(c.test);
    out += ", body=";
    stmts(c.body);
    out += ", orelse=";
    if_chain(s, clause + 1);
    // The nested If owns all clauses after it, so it ends where the last one ends and not at the
    // end of its own body.
    pos(TextRange{c.range.start, clauses.back().range.end});
    out += ")]";
  }

  // A definition's decorators, as the list of their expressions.
  void decorators(const NodeList<Decorator> &list) {
    out += "[";
    bool first = true;
    for (const Decorator &d : list) {
      if (!first) out += ", ";
      first = false;
      expr(d.expression);
    }
    out += "]";
  }

  // Complete with position and closing parenthesis, since the start has to be moved past the
  // decorators; the generic tail of `stmt` would use the node's full range.
  void function_def(const StmtFunctionDef &n) {
    out += n.is_async ? "AsyncFunctionDef(name=" : "FunctionDef(name=";
    name_str(n.name);
    out += ", args=";
    arguments(n.parameters.get());
    out += ", body=";
    stmts(n.body);
    out += ", decorator_list=";
    decorators(n.decorator_list);
    out += ", returns=";
    opt(n.returns);
    out += ", type_comment=None";
    type_params(n.type_params);
    pos(TextRange{def_start(n.range, n.decorator_list), n.range.end});
    out += ")";
  }

  void class_def(const StmtClassDef &n) {
    out += "ClassDef(name=";
    name_str(n.name);
    // The argument list may be absent, as in `class A: pass`; bases and keywords are then written
    // as empty lists.
    if (n.arguments) {
      out += ", bases=";
      exprs(n.arguments->args);
      out += ", keywords=[";
      bool first = true;
      for (const Keyword &k : n.arguments->keywords) {
        if (!first) out += ", ";
        first = false;
        keyword(k);
      }
      out += "]";
    } else {
      out += ", bases=[], keywords=[]";
    }
    out += ", body=";
    stmts(n.body);
    out += ", decorator_list=";
    decorators(n.decorator_list);
    type_params(n.type_params);
    pos(TextRange{def_start(n.range, n.decorator_list), n.range.end});
    out += ")";
  }

  // The statements below write their name and fields; `stmt` adds the position.
  void with_fields(const StmtWith &n) {
    out += n.is_async ? "AsyncWith(items=[" : "With(items=[";
    bool first = true;
    // Items have no position in CPython's tree, so each closes right after its fields. The same
    // goes for the cases of a `match`.
    for (const WithItem &i : n.items) {
      if (!first) out += ", ";
      first = false;
      out += "withitem(context_expr=";
      expr(i.context_expr);
      out += ", optional_vars=";
      opt(i.optional_vars);
      out += ")";
    }
    out += "], body=";
    stmts(n.body);
    out += ", type_comment=None";
  }

  void match_fields(const StmtMatch &n) {
    out += "Match(subject=";
    expr(n.subject);
    out += ", cases=[";
    bool first = true;
    for (const MatchCase &c : n.cases) {
      if (!first) out += ", ";
      first = false;
      out += "match_case(pattern=";
      pattern(c.pattern);
      out += ", guard=";
      opt(c.guard);
      out += ", body=";
      stmts(c.body);
      out += ")";
    }
    out += "]";
  }

  void try_fields(const StmtTry &n) {
    // `except*` is a property of the whole statement, so one flag selects the node name and the
    // handlers look alike in both forms.
    out += n.is_star ? "TryStar(body=" : "Try(body=";
    stmts(n.body);
    out += ", handlers=[";
    bool first = true;
    for (const ExceptHandler &h : n.handlers) {
      if (!first) out += ", ";
      first = false;
      out += "ExceptHandler(type=";
      // A bare `except:` has neither type nor name, and both print as None.
      opt(h.type);
      out += ", name=";
      if (h.name)
        name_str(*h.name);
      else
        out += "None";
      out += ", body=";
      stmts(h.body);
      pos(h.range);
      out += ")";
    }
    out += "], orelse=";
    stmts(n.orelse);
    out += ", finalbody=";
    stmts(n.finalbody);
  }

  // Both import forms share the alias loop and differ in what comes before and after it. `from ..a
  // import b` gives module='a' and level=2; `from . import b` has no module name and prints None
  // with level=1.
  void import_fields(const Stmt &s) {
    const NodeList<Alias> *names;
    if (auto *i = s.dyn<StmtImport>()) {
      out += "Import(names=[";
      names = &i->names;
    } else {
      auto &f = s.as<StmtImportFrom>();
      out += "ImportFrom(module=";
      if (f.module)
        name_str(*f.module);
      else
        out += "None";
      out += ", names=[";
      names = &f.names;
    }
    bool first = true;
    for (const Alias &a : *names) {
      if (!first) out += ", ";
      first = false;
      out += "alias(name=";
      name_str(a.name);
      out += ", asname=";
      if (a.asname)
        name_str(*a.asname);
      else
        out += "None";
      pos(a.range);
      out += ")";
    }
    out += "]";
    if (auto *f = s.dyn<StmtImportFrom>()) out += fmt::format(", level={}", f->level);
  }

  void stmt(const Stmt &s) {
    switch (s.kind()) {
    case StmtKind::FunctionDef:
      function_def(s.as<StmtFunctionDef>());
      return;
    case StmtKind::ClassDef:
      class_def(s.as<StmtClassDef>());
      return;
    case StmtKind::Return: {
      auto &n = s.as<StmtReturn>();
      out += "Return(value=";
      opt(n.value);
      break;
    }
    case StmtKind::Delete:
      out += "Delete(targets=";
      exprs(s.as<StmtDelete>().targets);
      break;
    case StmtKind::TypeAlias: {
      auto &n = s.as<StmtTypeAlias>();
      out += "TypeAlias(name=";
      expr(n.name);
      // `type_params` writes nothing for a null list, so the empty list for an alias such as `type
      // X = int` is written here.
      if (!n.type_params) out += ", type_params=[]";
      type_params(n.type_params);
      out += ", value=";
      expr(n.value);
      break;
    }
    case StmtKind::Assign: {
      auto &n = s.as<StmtAssign>();
      out += "Assign(targets=";
      exprs(n.targets);
      out += ", value=";
      expr(n.value);
      out += ", type_comment=None";
      break;
    }
    case StmtKind::AugAssign: {
      auto &n = s.as<StmtAugAssign>();
      out += "AugAssign(target=";
      expr(n.target);
      out += fmt::format(", op={}()", operator_name(n.op));
      out += ", value=";
      expr(n.value);
      break;
    }
    case StmtKind::AnnAssign: {
      auto &n = s.as<StmtAnnAssign>();
      out += "AnnAssign(target=";
      expr(n.target);
      out += ", annotation=";
      expr(n.annotation);
      out += ", value=";
      opt(n.value);
      out += n.simple ? ", simple=1" : ", simple=0";
      break;
    }
    case StmtKind::For: {
      auto &n = s.as<StmtFor>();
      out += n.is_async ? "AsyncFor(target=" : "For(target=";
      expr(n.target);
      out += ", iter=";
      expr(n.iter);
      out += ", body=";
      stmts(n.body);
      out += ", orelse=";
      stmts(n.orelse);
      out += ", type_comment=None";
      break;
    }
    case StmtKind::While: {
      auto &n = s.as<StmtWhile>();
      out += "While(test=";
      expr(n.test);
      out += ", body=";
      stmts(n.body);
      out += ", orelse=";
      stmts(n.orelse);
      break;
    }
    case StmtKind::If: {
      auto &n = s.as<StmtIf>();
      out += "If(test=";
      expr(n.test);
      out += ", body=";
      stmts(n.body);
      out += ", orelse=";
      if_chain(n, 0);
      break;
    }
    case StmtKind::With:
      with_fields(s.as<StmtWith>());
      break;
    case StmtKind::Match:
      match_fields(s.as<StmtMatch>());
      break;
    case StmtKind::Raise: {
      auto &n = s.as<StmtRaise>();
      out += "Raise(exc=";
      opt(n.exc);
      out += ", cause=";
      opt(n.cause);
      break;
    }
    case StmtKind::Try:
      try_fields(s.as<StmtTry>());
      break;
    case StmtKind::Assert: {
      auto &n = s.as<StmtAssert>();
      out += "Assert(test=";
      expr(n.test);
      out += ", msg=";
      opt(n.msg);
      break;
    }
    case StmtKind::Import:
    case StmtKind::ImportFrom:
      import_fields(s);
      break;
    case StmtKind::Global:
    case StmtKind::Nonlocal: {
      const NodeList<Identifier> &names =
          s.is<StmtGlobal>() ? s.as<StmtGlobal>().names : s.as<StmtNonlocal>().names;
      out += s.is<StmtGlobal>() ? "Global(names=[" : "Nonlocal(names=[";
      bool first = true;
      for (const Identifier &id : names) {
        if (!first) out += ", ";
        first = false;
        name_str(id);
      }
      out += "]";
      break;
    }
    case StmtKind::Expr:
      out += "Expr(value=";
      expr(s.as<StmtExpr>().value);
      break;
    case StmtKind::Pass:
    case StmtKind::Break:
    case StmtKind::Continue: {
      out += s.is<StmtPass>() ? "Pass(" : s.is<StmtBreak>() ? "Break(" : "Continue(";
      // These nodes have no fields, so the two characters `, ` that open the position text are
      // removed again. That relies on `pos` writing something, which holds because statements do
      // not occur inside an f-string.
      size_t at = out.size();
      pos(s.range());
      out.erase(at, 2);
      out += ")";
      return;
    }
    case StmtKind::IpyEscapeCommand:
      // CPython has no node for IPython commands, so the command text becomes a string constant in
      // an expression statement. The parenthesis below closes the Constant, and the shared tail
      // closes the Expr, with the same position for both.
      out += "Expr(value=Constant(value=";
      out += py_str(s.as<StmtIpyEscapeCommand>().value);
      pos(s.range());
      out += ")";
      break;
    }
    pos(s.range());
    out += ")";
  }

  void constant_str(std::string_view value, bool u, TextRange r) {
    out += "Constant(value=";
    out += py_str(value);
    if (u) out += ", kind='u'";
    pos(r);
    out += ")";
  }

  // One entry of a joined string under construction: either literal text, or a replacement field.
  // `element` points into the syntax tree and does not own the node, so the tree must outlive the
  // list.
  struct Piece {
    bool literal;
    std::string text;
    const InterpolatedElement *element = nullptr;
  };

  void add_elements(std::vector<Piece> &pieces,
                    const NodeList<InterpolatedStringElement> &elements) {
    for (const InterpolatedStringElement &el : elements) {
      if (auto *lit = el.dyn<InterpolatedStringLiteralElement>()) {
        add_text(pieces, lit->value);
        continue;
      }
      auto &i = el.as<InterpolatedElement>();
      if (i.debug_text) {
        // CPython turns a self-documenting field into literal text followed by the value. The text
        // is rebuilt from the source, blanks included: `f"{x = }"` yields the literal `x = ` and
        // then the field for `x`.
        std::string t(i.debug_text->leading);
        TextRange er = i.expression.range();
        t += src_.substr(er.start, er.length());
        t += i.debug_text->trailing;
        add_text(pieces, t);
      }
      pieces.push_back(Piece{false, {}, &i});
    }
  }
  // Joins neighbouring literals and drops empty ones, as CPython does. `"a" f"b{x}"` becomes the
  // literal `ab` followed by one field. Both callers rely on this to merge text across the borders
  // of adjacent strings and with debug text.
  static void add_text(std::vector<Piece> &pieces, std::string_view t) {
    if (t.empty()) return;
    if (!pieces.empty() && pieces.back().literal) {
      pieces.back().text += t;
    } else {
      pieces.push_back(Piece{true, std::string(t), nullptr});
    }
  }

  void joined_str(const std::vector<Piece> &pieces, TextRange r) {
    out += "JoinedStr(values=[";
    bool first = true;
    // Counts nesting rather than setting a flag, because a format spec or an f-string inside a
    // field comes back here, and the inner call must not switch positions on again for the rest of
    // the outer one.
    ++fstring_depth_;
    for (const Piece &p : pieces) {
      if (!first) out += ", ";
      first = false;
      if (p.literal) {
        // A merged literal may come from several places, so Piece keeps no range and the literal
        // is printed with that of the whole string.
        constant_str(p.text, false, r);
      } else {
        formatted_value(*p.element);
      }
    }
    --fstring_depth_;
    out += "]";
    pos(r);
    out += ")";
  }

  void formatted_value(const InterpolatedElement &i) {
    out += "FormattedValue(value=";
    expr(i.expression);
    int conv = -1;
    switch (i.conversion) {
    case ConversionFlag::None:
      // Conversions are the character codes of `s`, `r` and `a`, or -1 for none. A debug field
      // without conversion or format spec defaults to repr, so `f"{x=}"` gives 114, while
      // `f"{x=:>5}"` stays at -1.
      if (i.debug_text && !i.format_spec) conv = 114;
      break;
    case ConversionFlag::Str:
      conv = 115;
      break;
    case ConversionFlag::Repr:
      conv = 114;
      break;
    case ConversionFlag::Ascii:
      conv = 97;
      break;
    }
    out += fmt::format(", conversion={}", conv);
    out += ", format_spec=";
    if (i.format_spec) {
      std::vector<Piece> pieces;
      // A format spec is itself a joined string and may hold fields: `f"{x:>{w}}"` has the literal
      // `>` and a field for `w`.
      add_elements(pieces, i.format_spec->elements);
      joined_str(pieces, i.format_spec->range);
    } else {
      out += "None";
    }
    pos(i.range);
    out += ")";
  }

  // The expressions below write their name and fields; `expr` adds the position.
  void dict_fields(const ExprDict &n) {
    out += "Dict(keys=[";
    bool first = true;
    for (const DictItem &i : n.items) {
      if (!first) out += ", ";
      first = false;
      // An unpacked mapping as in `{**d}` has no key. It still takes a None in the key list, so
      // that keys and values keep equal length and pair up by index.
      opt(i.key);
    }
    out += "], values=[";
    first = true;
    for (const DictItem &i : n.items) {
      if (!first) out += ", ";
      first = false;
      expr(i.value);
    }
    out += "]";
  }

  void compare_fields(const ExprCompare &n) {
    out += "Compare(left=";
    expr(n.left);
    out += ", ops=[";
    bool first = true;
    // Operators and right-hand operands are parallel lists: `a < b <= c` has `a` on the left, two
    // operators, and the comparators `b` and `c`.
    for (CmpOp op : n.ops) {
      if (!first) out += ", ";
      first = false;
      out += fmt::format("{}()", cmp_op_name(op));
    }
    out += "], comparators=";
    exprs(n.comparators);
  }

  void t_string_fields(const ExprTString &n) {
    out += "TemplateStr(values=[";
    bool first = true;
    // Adjacent t-strings go into a single list of values, so `first` is shared by both loops.
    for (const TString &t : n.value) {
      for (const InterpolatedStringElement &el : t.elements) {
        if (!first) out += ", ";
        first = false;
        if (auto *lit = el.dyn<InterpolatedStringLiteralElement>()) {
          constant_str(lit->value, false, lit->range);
        } else {
          auto &i = el.as<InterpolatedElement>();
          out += "Interpolation(value=";
          expr(i.expression);
          out += ", str=";
          TextRange er = i.expression.range();
          // The `str` field is the expression as it was typed, so it is cut from the source by
          // range and not printed from the tree.
          out += py_str(src_.substr(er.start, er.length()));
          out += ", conversion=-1, format_spec=None";
          pos(i.range);
          out += ")";
        }
      }
    }
    out += "]";
  }

  void number_fields(const Number &n) {
    out += "Constant(value=";
    switch (n.kind) {
    case NumberKind::Int:
      // A value too large for the integer field is kept as digits. The underscores are dropped and
      // the rest copied, since Python reads integers of arbitrary size.
      if (n.is_big_int()) {
        for (char c : n.big_int) {
          if (c != '_') out.push_back(c);
        }
      } else {
        out += fmt::format("{}", n.int_value);
      }
      break;
    case NumberKind::Float:
      out += py_float(n.float_value);
      break;
    case NumberKind::Complex:
      // Holds the imaginary part alone: `2j` prints as `2.0j`. An overflowing one becomes
      // `1e999j`, which Python reads as an infinite imaginary part.
      out += py_float(n.float_value);
      out += "j";
      break;
    }
  }

  // An f-string, joined from its parts as one JoinedStr with its position.
  void f_string(const ExprFString &n, TextRange range) {
    // Plain strings and f-strings written side by side are parts of one node. Their pieces are
    // collected in source order first, so that text can merge across the parts before anything is
    // printed.
    std::vector<Piece> pieces;
    for (const FStringPart &p : n.value) {
      if (auto *lit = p.dyn<StringLiteral>())
        add_text(pieces, lit->value);
      else
        add_elements(pieces, p.as<FString>().elements);
    }
    joined_str(pieces, range);
  }

  void expr(const Expr &e) {
    switch (e.kind()) {
    case ExprKind::BoolOp: {
      auto &n = e.as<ExprBoolOp>();
      out += fmt::format("BoolOp(op={}(), values=", bool_op_name(n.op));
      exprs(n.values);
      break;
    }
    case ExprKind::Named: {
      auto &n = e.as<ExprNamed>();
      out += "NamedExpr(target=";
      expr(n.target);
      out += ", value=";
      expr(n.value);
      break;
    }
    case ExprKind::BinOp: {
      auto &n = e.as<ExprBinOp>();
      out += "BinOp(left=";
      expr(n.left);
      out += fmt::format(", op={}(), right=", operator_name(n.op));
      expr(n.right);
      break;
    }
    case ExprKind::UnaryOp: {
      auto &n = e.as<ExprUnaryOp>();
      out += fmt::format("UnaryOp(op={}(), operand=", unary_op_name(n.op));
      expr(n.operand);
      break;
    }
    case ExprKind::Lambda: {
      auto &n = e.as<ExprLambda>();
      out += "Lambda(args=";
      arguments(n.parameters.get());
      out += ", body=";
      expr(n.body);
      break;
    }
    case ExprKind::If: {
      auto &n = e.as<ExprIf>();
      out += "IfExp(test=";
      expr(n.test);
      out += ", body=";
      expr(n.body);
      out += ", orelse=";
      expr(n.orelse);
      break;
    }
    case ExprKind::Dict:
      dict_fields(e.as<ExprDict>());
      break;
    case ExprKind::Set:
      out += "Set(elts=";
      exprs(e.as<ExprSet>().elts);
      break;
    case ExprKind::ListComp:
    case ExprKind::SetComp: {
      bool list = e.is<ExprListComp>();
      out += list ? "ListComp(elt=" : "SetComp(elt=";
      // The two comprehension kinds differ in their node type but print the same fields, so a
      // single flag picks the node to read from.
      expr(list ? e.as<ExprListComp>().elt : e.as<ExprSetComp>().elt);
      out += ", generators=";
      comprehensions(list ? e.as<ExprListComp>().generators : e.as<ExprSetComp>().generators);
      break;
    }
    case ExprKind::DictComp: {
      auto &n = e.as<ExprDictComp>();
      out += "DictComp(key=";
      opt(n.key);
      out += ", value=";
      expr(n.value);
      out += ", generators=";
      comprehensions(n.generators);
      break;
    }
    case ExprKind::Generator:
      // Writes its own position, as do the f-string and string cases below, hence the return past
      // the shared tail.
      generator(e.as<ExprGenerator>(), e.range());
      return;
    case ExprKind::Await:
      out += "Await(value=";
      expr(e.as<ExprAwait>().value);
      break;
    case ExprKind::Yield:
      out += "Yield(value=";
      opt(e.as<ExprYield>().value);
      break;
    case ExprKind::YieldFrom:
      out += "YieldFrom(value=";
      expr(e.as<ExprYieldFrom>().value);
      break;
    case ExprKind::Compare:
      compare_fields(e.as<ExprCompare>());
      break;
    case ExprKind::Call: {
      auto &n = e.as<ExprCall>();
      out += "Call(func=";
      expr(n.func);
      out += ", ";
      call_args(n.arguments);
      break;
    }
    case ExprKind::FString:
      f_string(e.as<ExprFString>(), e.range());
      return;
    case ExprKind::TString:
      t_string_fields(e.as<ExprTString>());
      break;
    case ExprKind::StringLiteral: {
      auto &n = e.as<ExprStringLiteral>();
      // Adjacent literals form one constant, and as in CPython the prefix of the first decides the
      // kind: `u"a" "b"` is marked, `"a" u"b"` is not.
      constant_str(n.to_str(), n.value[0].flags.is_unicode(), e.range());
      return;
    }
    case ExprKind::BytesLiteral:
      out += "Constant(value=";
      out += py_bytes(e.as<ExprBytesLiteral>().bytes());
      break;
    case ExprKind::NumberLiteral:
      number_fields(e.as<ExprNumberLiteral>().value);
      break;
    case ExprKind::BooleanLiteral:
      out += e.as<ExprBooleanLiteral>().value ? "Constant(value=True" : "Constant(value=False";
      break;
    case ExprKind::NoneLiteral:
      out += "Constant(value=None";
      break;
    case ExprKind::EllipsisLiteral:
      out += "Constant(value=...";
      break;
    case ExprKind::Attribute: {
      auto &n = e.as<ExprAttribute>();
      out += "Attribute(value=";
      expr(n.value);
      out += ", attr=";
      name_str(n.attr);
      ctx(n.ctx);
      break;
    }
    case ExprKind::Subscript: {
      auto &n = e.as<ExprSubscript>();
      out += "Subscript(value=";
      expr(n.value);
      out += ", slice=";
      expr(n.slice);
      ctx(n.ctx);
      break;
    }
    case ExprKind::Starred: {
      auto &n = e.as<ExprStarred>();
      out += "Starred(value=";
      expr(n.value);
      ctx(n.ctx);
      break;
    }
    case ExprKind::Name: {
      auto &n = e.as<ExprName>();
      out += "Name(id=";
      out += py_str(identifier(n.id.view()));
      ctx(n.ctx);
      break;
    }
    case ExprKind::List: {
      auto &n = e.as<ExprList>();
      out += "List(elts=";
      exprs(n.elts);
      ctx(n.ctx);
      break;
    }
    case ExprKind::Tuple: {
      auto &n = e.as<ExprTuple>();
      out += "Tuple(elts=";
      exprs(n.elts);
      ctx(n.ctx);
      break;
    }
    case ExprKind::Slice: {
      auto &n = e.as<ExprSlice>();
      out += "Slice(lower=";
      opt(n.lower);
      out += ", upper=";
      opt(n.upper);
      out += ", step=";
      opt(n.step);
      break;
    }
    case ExprKind::IpyEscapeCommand:
      out += "Constant(value=";
      out += py_str(e.as<ExprIpyEscapeCommand>().value);
      break;
    }
    pos(e.range());
    out += ")";
  }

  void patterns(const NodeList<Pattern> &list) {
    out += "[";
    bool first = true;
    for (const Pattern &p : list) {
      if (!first) out += ", ";
      first = false;
      pattern(p);
    }
    out += "]";
  }

  void pattern(const Pattern &p) {
    switch (p.kind()) {
    case PatternKind::MatchValue:
      out += "MatchValue(value=";
      expr(p.as<PatternMatchValue>().value);
      break;
    case PatternKind::MatchSingleton:
      out += fmt::format("MatchSingleton(value={}",
                         singleton_name(p.as<PatternMatchSingleton>().value));
      break;
    case PatternKind::MatchSequence:
      out += "MatchSequence(patterns=";
      patterns(p.as<PatternMatchSequence>().patterns);
      break;
    case PatternKind::MatchMapping: {
      auto &n = p.as<PatternMatchMapping>();
      out += "MatchMapping(keys=";
      exprs(n.keys);
      out += ", patterns=";
      patterns(n.patterns);
      out += ", rest=";
      // The name after `**` in a mapping pattern; without one, rest is None.
      if (n.rest)
        name_str(*n.rest);
      else
        out += "None";
      break;
    }
    case PatternKind::MatchClass: {
      auto &n = p.as<PatternMatchClass>();
      out += "MatchClass(cls=";
      expr(n.cls);
      out += ", patterns=";
      patterns(n.arguments.patterns);
      out += ", kwd_attrs=[";
      bool first = true;
      // CPython keeps keyword names and their patterns in two parallel lists, so the keywords are
      // walked twice. `Point(x=0)` gives kwd_attrs=['x'] and one entry in kwd_patterns.
      for (const PatternKeyword &k : n.arguments.keywords) {
        if (!first) out += ", ";
        first = false;
        name_str(k.attr);
      }
      out += "], kwd_patterns=[";
      first = true;
      for (const PatternKeyword &k : n.arguments.keywords) {
        if (!first) out += ", ";
        first = false;
        pattern(k.pattern);
      }
      out += "]";
      break;
    }
    case PatternKind::MatchStar: {
      auto &n = p.as<PatternMatchStar>();
      out += "MatchStar(name=";
      if (n.name)
        name_str(*n.name);
      else
        out += "None";
      break;
    }
    case PatternKind::MatchAs: {
      auto &n = p.as<PatternMatchAs>();
      out += "MatchAs(pattern=";
      // One node stands for three forms: `_` has neither pattern nor name, a capture such as `x`
      // has just the name, and `p as x` has both.
      if (n.pattern)
        pattern(n.pattern);
      else
        out += "None";
      out += ", name=";
      if (n.name)
        name_str(*n.name);
      else
        out += "None";
      break;
    }
    case PatternKind::MatchOr:
      out += "MatchOr(patterns=";
      patterns(p.as<PatternMatchOr>().patterns);
      break;
    }
    pos(p.range());
    out += ")";
  }

  std::string_view src_;
  LineIndex lines_;
  bool fstring_positions_ = true;
  // Joined strings being printed around the current node.
  int fstring_depth_ = 0;
};

// Opens in binary mode so that line ends and byte offsets match the file. On failure to open,
// `out` keeps its earlier content, so callers must check the result.
bool read_file(const std::string &path, std::string &out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// Needs both numbers, so `3` alone is refused while `3.12` gives 3 and 12. The limit of 255 comes
// before the casts, which would otherwise cut a larger number down to a different version.
std::optional<PyVersion> parse_version(std::string_view s) {
  unsigned major = 0, minor = 0;
  if (std::sscanf(std::string(s).c_str(), "%u.%u", &major, &minor) != 2 || major > 255 ||
      minor > 255) {
    return std::nullopt;
  }
  return PyVersion{static_cast<uint8_t>(major), static_cast<uint8_t>(minor)};
}

// What FILE mode prints for one file: exit status, standard output, standard error.
struct DumpResult {
  // 0 for a printed tree, 1 for a text with errors, 2 for a file that could not be read or is too
  // large. `main` uses it as the exit status.
  int status = 0;
  std::string out;
  std::string err;
};

DumpResult dump_file(const std::string &path, PyVersion target, bool fstring_positions) {
  DumpResult r;
  std::string text;
  if (!read_file(path, text)) {
    r.err = fmt::format("{}: cannot read file\n", path);
    r.status = 2;
    return r;
  }
  // Offsets have 32 bits, so a text of this length is turned away before the parser sees it.
  if (text.size() >= UINT32_MAX) {
    r.err = fmt::format("{}: file too large\n", path);
    r.status = 2;
    return r;
  }
  Parsed parsed = parse_module(text, ParseOptions{Mode::Module, SourceType::Python, target});
  // An error suppresses the tree altogether: `out` stays empty and `err` lists the messages.
  // Syntax the target version lacks counts just like a syntax error.
  if (!parsed.syntax_errors.empty() || !parsed.unsupported.empty()) {
    LineIndex lines(text);
    struct Line {
      TextSize at;
      std::string message;
    };
    std::vector<Line> all;
    for (const auto &e : parsed.syntax_errors) all.push_back({e.range.start, e.message});
    for (const auto &e : parsed.unsupported) all.push_back({e.range.start, e.message()});
    // Brings both error lists into source order. The sort is stable, so at the same offset syntax
    // errors stay ahead of unsupported syntax, in the order the parser reported them.
    std::stable_sort(all.begin(), all.end(),
                     [](const Line &a, const Line &b) { return a.at < b.at; });
    for (const auto &l : all) {
      auto [line, col] = lines.position(l.at);
      // Messages count columns from 1, whereas the index and the printed tree count from 0.
      fmt::format_to(std::back_inserter(r.err), "{}:{}:{}: {}\n", path, line, col + 1, l.message);
    }
    r.status = 1;
    return r;
  }
  Dumper d(text, fstring_positions);
  d.module(parsed.module);
  d.out.push_back('\n');
  r.out = std::move(d.out);
  return r;
}

// Answers each input line in turn until standard input ends. A file that fails is reported in its
// own record and the loop goes on, so the status returned here says nothing about single files.
int dump_batch(PyVersion target, bool fstring_positions) {
  char line[8192];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    std::string path(line);
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    DumpResult r = dump_file(path, target, fstring_positions);
    // The header gives byte counts, so the reader knows where the record ends without searching
    // for a marker. A tree of 57 bytes is announced as `0 57 0`; both texts follow on standard
    // output, the tree first.
    fmt::print(stdout, "{} {} {}\n", r.status, r.out.size(), r.err.size());
    std::fwrite(r.out.data(), 1, r.out.size(), stdout);
    std::fwrite(r.err.data(), 1, r.err.size(), stdout);
    // A reader that waits for this answer before sending the next path would otherwise hang on
    // output still held in the buffer.
    std::fflush(stdout);
  }
  return 0;
}

// Measures parsing speed over files and whole directory trees and prints no tree. It returns 0
// even when files have errors; the count is in the summary line.
int parse_only(const std::vector<std::string> &paths, PyVersion target) {
  std::vector<std::string> files;
  for (const auto &p : paths) {
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      for (auto it = std::filesystem::recursive_directory_iterator(
               p, std::filesystem::directory_options::skip_permission_denied, ec);
           it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // The extension filter applies inside directories. A path named on the command line is
        // taken as it is.
        if (it->is_regular_file(ec) && it->path().extension() == ".py") {
          files.push_back(it->path().string());
        }
      }
    } else {
      files.push_back(p);
    }
  }
  // Directory order depends on the file system; sorting makes runs process files in the same
  // order.
  std::sort(files.begin(), files.end());
  size_t bytes = 0, errors = 0, count = 0;
  double seconds = 0;
  std::string text;
  for (const auto &f : files) {
    // A file that cannot be read or is too large is left out of the file and byte counts too, so
    // the totals describe what was parsed.
    if (!read_file(f, text)) continue;
    if (text.size() >= UINT32_MAX) continue;
    ++count;
    bytes += text.size();
    // The clock covers the parse call alone. Reading the file comes before it, and the result is
    // destroyed after `t1`.
    auto t0 = std::chrono::steady_clock::now();
    Parsed parsed = parse_module(text, ParseOptions{Mode::Module, SourceType::Python, target});
    auto t1 = std::chrono::steady_clock::now();
    seconds += std::chrono::duration<double>(t1 - t0).count();
    // Counts files with syntax errors, not the errors in them; syntax unsupported by the target
    // version is not counted.
    if (!parsed.syntax_errors.empty()) ++errors;
  }
  fmt::print("files={} bytes={} errors={} seconds={:.3f}\n", count, bytes, errors, seconds);
  return 0;
}

} // namespace
} // namespace torvane::py

int main(int argc, char **argv) {
  using namespace torvane::py;
  PyVersion target = PyVersion::latest();
  bool only = false;
  bool batch = false;
  bool fstring_positions = true;
  std::vector<std::string> paths;
  // Options and paths may be mixed in any order, and a later version replaces an earlier one. An
  // invalid version ends the program with status 2 before a file is opened.
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--python-version" && i + 1 < argc) {
      auto v = parse_version(argv[++i]);
      if (!v) {
        fmt::print(stderr, "ast_dump: invalid Python version `{}`\n", argv[i]);
        return 2;
      }
      target = *v;
    } else if (a.rfind("--python-version=", 0) == 0) {
      // 17 is the length of `--python-version=`, so the rest is the version text.
      auto v = parse_version(a.substr(17));
      if (!v) {
        fmt::print(stderr, "ast_dump: invalid Python version `{}`\n", a.substr(17));
        return 2;
      }
      target = *v;
    } else if (a == "--parse-only") {
      only = true;
    } else if (a == "--batch") {
      batch = true;
    } else if (a == "--no-fstring-positions") {
      fstring_positions = false;
    } else if (a == "-h" || a == "--help") {
      fmt::print("usage: ast_dump [--python-version X.Y] [--no-fstring-positions] FILE\n"
                 "       ast_dump [--python-version X.Y] [--no-fstring-positions] --batch\n"
                 "       ast_dump [--python-version X.Y] --parse-only PATH...\n");
      return 0;
    } else {
      paths.emplace_back(a);
    }
  }
  // Parse-only wins if both modes are given. Neither of the two returns to the single-file path
  // below, and batch mode ignores paths on the command line.
  if (only) return parse_only(paths, target);
  if (batch) return dump_batch(target, fstring_positions);
  if (paths.size() != 1) {
    fmt::print(stderr, "usage: ast_dump [--python-version X.Y] [--no-fstring-positions] FILE\n");
    return 2;
  }
  DumpResult r = dump_file(paths[0], target, fstring_positions);
  // Written by length and not as a C string, so a NUL byte would not cut the output short.
  std::fwrite(r.out.data(), 1, r.out.size(), stdout);
  std::fwrite(r.err.data(), 1, r.err.size(), stderr);
  return r.status;
}
