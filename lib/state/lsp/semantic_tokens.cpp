/*
 * Turns a parsed Python module, its lexer tokens and its text into semantic highlighting tokens.
 * process_ast walks statements to colour declared and imported names, then expressions to colour
 * uses, asking the two lookup callbacks for types and symbols. process_syntax_tokens adds what the
 * lexer knows: numbers, comments, operators, keywords and strings cut into pieces by modifier.
 * These passes append to the shared tokens_ in the order they visit things, which is not source
 * order, so a consumer cannot assume sorted input. Statically dead statements are gathered by a
 * separate recursive function, and in_disabled tests a range against disabled_ranges_.
 */
#include "lib/state/lsp/semantic_tokens.h"

#include "python_model/ast.h"
#include "types/all.h"

#include <algorithm>
#include <regex>

namespace torvane::ide {

namespace {

using TT = SemanticTokenType;
using TM = SemanticTokenModifier;

// Indexed by the numeric value of SemanticTokenType, so the order here must follow the enumerators
// exactly. A missing entry would still compile and leave an empty name at the end, while a swapped
// pair would silently rename two types.
constexpr std::string_view kTypeNames[kSemanticTokenTypeCount] = {
    "namespace",     "type",      "class",    "enum",     "interface",  "struct",
    "typeParameter", "parameter", "variable", "property", "enumMember", "event",
    "function",      "method",    "macro",    "keyword",  "modifier",   "comment",
    "string",        "number",    "regexp",   "operator", "decorator"};
// Indexed by SemanticTokenModifier in the same way; a new modifier needs its name at the matching
// position.
constexpr std::string_view kModifierNames[kSemanticTokenModifierCount] = {
    "declaration",    "definition",        "readonly",        "static",
    "deprecated",     "abstract",          "async",           "modification",
    "documentation",  "defaultLibrary",    "selfParameter",   "byteString",
    "escapeSequence", "formatPlaceholder", "formatSpecifier", "formatString",
    "rawString",      "stringPrefix",      "templateString"};

// Maps a symbol kind to a token type plus starting modifiers, to which callers append their own.
// Constants have no token type of their own, so they become a readonly variable, and type aliases
// are shown as interfaces.
std::pair<TT, std::vector<TM>> symbol_token(SymbolKind kind) {
  switch (kind) {
  case SymbolKind::Module:
    return {TT::Namespace, {}};
  case SymbolKind::Attribute:
    return {TT::Property, {}};
  case SymbolKind::Variable:
    return {TT::Variable, {}};
  case SymbolKind::Constant:
    return {TT::Variable, {TM::Readonly}};
  case SymbolKind::Parameter:
    return {TT::Parameter, {}};
  case SymbolKind::TypeParameter:
    return {TT::TypeParameter, {}};
  case SymbolKind::TypeAlias:
    return {TT::Interface, {}};
  case SymbolKind::Function:
    return {TT::Function, {}};
  case SymbolKind::Method:
    return {TT::Method, {}};
  case SymbolKind::Class:
    return {TT::Class, {}};
  }
  TORVANE_UNREACHABLE("bad symbol kind");
}

// Compares the whole module name, so a submodule or a name that merely starts with "typing" does
// not match.
bool default_library(ModuleName m) {
  std::string_view s = m.as_str();
  return s == "typing" || s == "typing_extensions" || s == "builtins";
}

// A function counts as a method when its symbol records a class. Metadata that yields no symbol at
// all is also treated as a method.
SymbolKind function_symbol(const FuncMetadata &md) {
  std::optional<FuncSymbol> symbol = md.kind.to_func_symbol();
  if (!symbol) return SymbolKind::Method;
  return symbol->cls ? SymbolKind::Method : SymbolKind::Function;
}

// Emits parameters group by group rather than in source order: for "def f(*a, b)" the token for b
// is pushed before the one for a. The self and cls check goes by name alone, so it also marks such
// a parameter outside a class. The star parameters never get that modifier.
void params_tokens(const py::Parameters &params, SemanticTokenBuilder &b) {
  auto one = [&](const py::Parameter &p) {
    std::vector<TM> mods;
    if (p.name.view() == "self" || p.name.view() == "cls") mods.push_back(TM::SelfParameter);
    b.push_if_in_range(p.name.range.start, p.name.range.end, TT::Parameter, std::move(mods));
  };
  for (const auto &p : params.posonlyargs) one(p.parameter);
  for (const auto &p : params.args) one(p.parameter);
  for (const auto &p : params.kwonlyargs) one(p.parameter);
  if (params.vararg)
    b.push_if_in_range(params.vararg->name.range.start, params.vararg->name.range.end,
                       TT::Parameter, {});
  if (params.kwarg)
    b.push_if_in_range(params.kwarg->name.range.start, params.kwarg->name.range.end, TT::Parameter,
                       {});
}

// The box is null when the definition has no type parameter list.
void type_params_tokens(const py::Box<py::TypeParams> &tps, SemanticTokenBuilder &b) {
  if (!tps) return;
  for (const py::TypeParam &tp : tps->type_params) {
    py::dispatch_type_param(tp, [&](const auto &p) {
      b.push_if_in_range(p.name.range.start, p.name.range.end, TT::TypeParameter, {});
    });
  }
}

} // namespace

std::string_view semantic_token_type_name(SemanticTokenType type) {
  return kTypeNames[static_cast<size_t>(type)];
}
std::string_view semantic_token_modifier_name(SemanticTokenModifier modifier) {
  return kModifierNames[static_cast<size_t>(modifier)];
}

// Classifies the type of an attribute as a symbol kind, with Attribute as the answer for whatever
// has no closer match. attribute_semantic_token_type builds on this, so changing a case here
// changes the colour of attributes there.
SymbolKind attribute_symbol_kind_from_type(const Type &type) {
  switch (type.kind()) {
  case TypeKind::Module:
    return SymbolKind::Module;
  case TypeKind::ClassDef:
  case TypeKind::Type:
    return SymbolKind::Class;
  case TypeKind::TypeAlias:
  case TypeKind::UntypedAlias:
    return SymbolKind::TypeAlias;
  case TypeKind::Function:
    return function_symbol(type.get<TypeKind::Function>().metadata);
  case TypeKind::Callable:
    return SymbolKind::Method;
  case TypeKind::Overload: {
    const Overload &o = type.get<TypeKind::Overload>();
    // front() on an empty list is undefined behaviour, hence the guard. Otherwise the first
    // signature decides for the whole overload.
    if (o.signatures.empty()) return SymbolKind::Method;
    return function_symbol(o.signatures.front().func().metadata);
  }
  case TypeKind::BoundMethod: {
    const BoundMethodType &f = type.get<TypeKind::BoundMethod>().func;
    switch (f.kind()) {
    case BoundMethodType::Kind::Function:
      return function_symbol(f.function().metadata);
    case BoundMethodType::Kind::Forall:
      return function_symbol(f.forall().body.metadata);
    case BoundMethodType::Kind::Overload:
      if (f.overload().signatures.empty()) return SymbolKind::Method;
      return function_symbol(f.overload().signatures.front().func().metadata);
    }
    return SymbolKind::Method;
  }
  case TypeKind::Forall: {
    const ForallType &f = type.get<TypeKind::Forall>();
    switch (f.body.kind()) {
    case Forallable::Kind::Function:
      return function_symbol(f.body.function().metadata);
    case Forallable::Kind::TypeAlias:
      return SymbolKind::Attribute;
    case Forallable::Kind::Callable:
      return SymbolKind::Method;
    }
    return SymbolKind::Attribute;
  }
  case TypeKind::Union: {
    const Union &u = type.get<TypeKind::Union>();
    // A union keeps a specific kind only if its members agree on it. Two classes give Class, but a
    // class and a module give Attribute. The empty case must be handled before front() is read.
    if (u.members.empty()) return SymbolKind::Attribute;
    SymbolKind first = attribute_symbol_kind_from_type(u.members.front());
    for (const Type &m : u.members) {
      if (attribute_symbol_kind_from_type(m) != first) return SymbolKind::Attribute;
    }
    return first;
  }
  default:
    return SymbolKind::Attribute;
  }
}

SemanticTokenType attribute_semantic_token_type(const Type &type) {
  // Enum literals must be caught before the switch below, because SymbolKind has no value for them
  // here and they would end up as plain properties.
  if (const Literal *lit = type.get_if<TypeKind::Literal>()) {
    if (lit->value.kind() == Lit::Kind::Enum) return TT::EnumMember;
  }
  // Unions are resolved on token types instead of being passed to the symbol kind function, so
  // that a union of enum literals stays EnumMember. Property is already the fallback answer, so
  // finding it first makes comparing the other members pointless.
  if (const Union *u = type.get_if<TypeKind::Union>()) {
    if (u->members.empty()) return TT::Property;
    const TT first = attribute_semantic_token_type(u->members.front());
    if (first == TT::Property) return TT::Property;
    for (const Type &m : u->members) {
      if (attribute_semantic_token_type(m) != first) return TT::Property;
    }
    return first;
  }
  switch (attribute_symbol_kind_from_type(type)) {
  case SymbolKind::Module:
    return TT::Namespace;
  case SymbolKind::Class:
    return TT::Class;
  case SymbolKind::TypeAlias:
    return TT::Interface;
  case SymbolKind::Function:
    return TT::Function;
  case SymbolKind::Method:
    return TT::Method;
  case SymbolKind::Variable:
  case SymbolKind::Constant:
    return TT::Variable;
  case SymbolKind::Parameter:
    return TT::Parameter;
  case SymbolKind::TypeParameter:
    return TT::TypeParameter;
  case SymbolKind::Attribute:
    return TT::Property;
  }
  return TT::Property;
}

// Appends the range of each statement that cannot run under the given sys_info. The enabled flag
// speaks for the whole block. An enabled compound statement is searched further, whereas a
// disabled one is recorded whole.
void collect_disabled_ranges_from_block(const py::NodeList<py::Stmt> &body, SysInfo sys_info,
                                        bool enabled, std::vector<TextRange> &out) {
  for (const py::Stmt &stmt : body) {
    if (!enabled) {
      // No descent is needed here, since the range of a compound statement already contains its
      // nested statements and in_disabled tests containment.
      out.push_back(stmt.range());
      continue;
    }
    if (const auto *def = stmt.dyn<py::StmtFunctionDef>()) {
      collect_disabled_ranges_from_block(def->body, sys_info, true, out);
    } else if (const auto *cls = stmt.dyn<py::StmtClassDef>()) {
      collect_disabled_ranges_from_block(cls->body, sys_info, true, out);
    } else if (const auto *loop = stmt.dyn<py::StmtFor>()) {
      collect_disabled_ranges_from_block(loop->body, sys_info, true, out);
      collect_disabled_ranges_from_block(loop->orelse, sys_info, true, out);
    } else if (const auto *with = stmt.dyn<py::StmtWith>()) {
      collect_disabled_ranges_from_block(with->body, sys_info, true, out);
    } else if (const auto *match = stmt.dyn<py::StmtMatch>()) {
      for (const py::MatchCase &c : match->cases) {
        collect_disabled_ranges_from_block(c.body, sys_info, true, out);
      }
    } else if (const auto *tr = stmt.dyn<py::StmtTry>()) {
      collect_disabled_ranges_from_block(tr->body, sys_info, true, out);
      for (const py::ExceptHandler &h : tr->handlers) {
        collect_disabled_ranges_from_block(h.body, sys_info, true, out);
      }
      collect_disabled_ranges_from_block(tr->orelse, sys_info, true, out);
      collect_disabled_ranges_from_block(tr->finalbody, sys_info, true, out);
    } else if (const auto *w = stmt.dyn<py::StmtWhile>()) {
      // The comparison is between an optional and false, so an unknown test counts as enabled and
      // just a test known to be false disables the body. The else block stays enabled, because it
      // runs when the loop test is false from the start.
      collect_disabled_ranges_from_block(w->body, sys_info,
                                         sys_info.evaluate_bool(w->test) != false, out);
      collect_disabled_ranges_from_block(w->orelse, sys_info, true, out);
    } else if (const auto *i = stmt.dyn<py::StmtIf>()) {
      // Set once a branch is known to be chosen, after which the later branches are dead without
      // looking at their tests. With a first test known to be true, the elif and else bodies are
      // both recorded. With an unknown first test and a false elif, just the elif body is.
      bool taken = false;
      auto branch = [&](const py::Expr *test, const py::NodeList<py::Stmt> &b) {
        if (taken) {
          collect_disabled_ranges_from_block(b, sys_info, false, out);
          return;
        }
        std::optional<bool> value;
        // A null test stands for else, which leaves value empty and therefore enabled unless an
        // earlier branch was taken.
        if (test != nullptr && *test) value = sys_info.evaluate_bool(*test);
        collect_disabled_ranges_from_block(b, sys_info, value != false, out);
        if (value == true) taken = true;
      };
      branch(&i->test, i->body);
      for (const py::ElifElseClause &c : i->elif_else_clauses) {
        branch(c.test ? &c.test : nullptr, c.body);
      }
    }
  }
}

// Requires the range to lie wholly inside one disabled range; partial overlap does not count.
bool SemanticTokenBuilder::in_disabled(TextRange range) const {
  for (const TextRange &d : disabled_ranges_) {
    if (d.contains_range(range)) return true;
  }
  return false;
}

// Drops empty ranges and, when a limit is set, ranges that do not overlap it. Ends are exclusive:
// with a limit of 10 to 20, a token at 5 to 10 is dropped. One at 5 to 11 is kept at its full
// length, not clipped to the limit.
void SemanticTokenBuilder::push_if_in_range(uint32_t start, uint32_t end, SemanticTokenType type,
                                            std::vector<SemanticTokenModifier> modifiers) {
  if (start == end) return;
  if (limit_ && std::max(start, limit_->start) >= std::min(end, limit_->end)) return;
  tokens_.push_back(SemanticTokenWithFullRange{TextRange{start, end}, type, std::move(modifiers)});
}

// Colours the names that statements introduce and recurses into nested bodies. in_class tells
// whether a def found here is a method. It passes unchanged through if, for, while, with, try and
// match, so a def under an if in a class body is still a method.
void SemanticTokenBuilder::process_stmt(const py::Stmt &stmt, bool in_class,
                                        const SymbolLookup &symbols) {
  auto push = [&](TextRange r, TT t, std::vector<TM> m = {}) {
    push_if_in_range(r.start, r.end, t, std::move(m));
  };
  auto bodies = [&](const py::NodeList<py::Stmt> &body, bool cls) {
    for (const py::Stmt &s : body) process_stmt(s, cls, symbols);
  };
  switch (stmt.kind()) {
  case py::StmtKind::FunctionDef: {
    const auto &def = stmt.as<py::StmtFunctionDef>();
    push(def.name.range, in_class ? TT::Method : TT::Function);
    type_params_tokens(def.type_params, *this);
    if (def.parameters) params_tokens(*def.parameters, *this);
    // A function body resets the flag, so a def nested inside a method is coloured as a function.
    bodies(def.body, false);
    return;
  }
  case py::StmtKind::ClassDef: {
    const auto &cls = stmt.as<py::StmtClassDef>();
    push(cls.name.range, TT::Class);
    type_params_tokens(cls.type_params, *this);
    bodies(cls.body, true);
    return;
  }
  case py::StmtKind::TypeAlias:
    // Covers just the four characters of the leading word "type": a statement starting at offset
    // 10 gives 10 to 14.
    push(TextRange{stmt.range().start, stmt.range().start + 4}, TT::Keyword);
    return;
  case py::StmtKind::Assign: {
    // Outside disabled ranges, assignment targets are left to process_expr, which can look up the
    // symbol and add its modifiers. Here the target is a plain variable without any lookup.
    if (!in_disabled(stmt.range())) return;
    for (const py::Expr &target : stmt.as<py::StmtAssign>().targets) {
      if (target.is<py::ExprName>()) push(target.range(), TT::Variable);
    }
    return;
  }
  case py::StmtKind::AnnAssign: {
    const auto &ann = stmt.as<py::StmtAnnAssign>();
    if (ann.target.is<py::ExprName>()) push(ann.target.range(), TT::Variable);
    return;
  }
  case py::StmtKind::With: {
    const auto &with = stmt.as<py::StmtWith>();
    for (const py::WithItem &item : with.items) {
      if (item.optional_vars) push(item.optional_vars.range(), TT::Variable);
    }
    bodies(with.body, in_class);
    return;
  }
  case py::StmtKind::Try: {
    const auto &tr = stmt.as<py::StmtTry>();
    bodies(tr.body, in_class);
    for (const py::ExceptHandler &h : tr.handlers) {
      if (h.name) push(h.name->range, TT::Variable);
      bodies(h.body, in_class);
    }
    bodies(tr.orelse, in_class);
    bodies(tr.finalbody, in_class);
    return;
  }
  case py::StmtKind::Match: {
    const auto &match = stmt.as<py::StmtMatch>();
    for (const py::MatchCase &c : match.cases) {
      Ast::pattern_lvalue(c.pattern, [&](const py::Identifier &id) {
        if (!id.empty()) push(id.range, TT::Variable);
      });
      bodies(c.body, in_class);
    }
    return;
  }
  case py::StmtKind::Import: {
    for (const py::Alias &alias : stmt.as<py::StmtImport>().names) {
      std::vector<TM> mods;
      // A dotted name such as "a.b" is never looked up, so it cannot receive the default library
      // modifier. The modifiers are computed once and copied to both the module name and its
      // alias, so the two look alike.
      if (alias.name.view().find('.') == std::string_view::npos) {
        auto found = symbols(binding::Key::import(binding::NameId{}, alias.name.range));
        if (found && default_library(found->first)) mods.push_back(TM::DefaultLibrary);
      }
      push(alias.name.range, TT::Namespace, mods);
      if (alias.asname) push(alias.asname->range, TT::Namespace, mods);
    }
    return;
  }
  case py::StmtKind::ImportFrom: {
    const auto &from = stmt.as<py::StmtImportFrom>();
    if (from.module) push(from.module->range, TT::Namespace);
    for (const py::Alias &alias : from.names) {
      // A star names no single symbol, so there is nothing to look up or colour as a name.
      if (alias.name.view() == "*") continue;
      // The definition key sits at the name that the import binds, which is the alias if there is
      // one. For "from typing import List as L" the lookup uses the range of L, and the result
      // colours both List and L. If nothing is found, both fall back to namespace.
      const TextRange at = alias.asname ? alias.asname->range : alias.name.range;
      TT type = TT::Namespace;
      std::vector<TM> mods;
      if (auto found = symbols(binding::Key::definition(at))) {
        auto [t, m] = symbol_token(found->second);
        type = t;
        mods = std::move(m);
        if (default_library(found->first)) mods.push_back(TM::DefaultLibrary);
      }
      push(alias.name.range, type, mods);
      if (alias.asname) push(alias.asname->range, type, mods);
    }
    return;
  }
  case py::StmtKind::For: {
    const auto &loop = stmt.as<py::StmtFor>();
    bodies(loop.body, in_class);
    bodies(loop.orelse, in_class);
    return;
  }
  case py::StmtKind::While: {
    const auto &w = stmt.as<py::StmtWhile>();
    bodies(w.body, in_class);
    bodies(w.orelse, in_class);
    return;
  }
  case py::StmtKind::If: {
    const auto &i = stmt.as<py::StmtIf>();
    bodies(i.body, in_class);
    for (const py::ElifElseClause &c : i.elif_else_clauses) bodies(c.body, in_class);
    return;
  }
  default:
    return;
  }
}

// Colours attributes, names and keyword argument names. Calls and other expressions fall through
// to the generic recursion at the end, while attributes and names return early.
void SemanticTokenBuilder::process_expr(const py::Expr &expr, const TypeLookup &types,
                                        const SymbolLookup &symbols) {
  if (const auto *call = expr.dyn<py::ExprCall>()) {
    for (const py::Keyword &kw : call->arguments.keywords) {
      if (kw.arg) push_if_in_range(kw.arg->range.start, kw.arg->range.end, TT::Parameter, {});
    }
  } else if (const auto *attr = expr.dyn<py::ExprAttribute>()) {
    // The type is looked up by the range of the whole attribute expression, but the token covers
    // just the name after the dot.
    std::optional<Type> ty = types(attr->range);
    const TT type = ty ? attribute_semantic_token_type(*ty) : TT::Property;
    push_if_in_range(attr->attr.range.start, attr->attr.range.end, type, {});
    // The object before the dot is visited here by hand. The return that follows keeps the generic
    // recursion from visiting it again and emitting its tokens twice.
    process_expr(attr->value, types, symbols);
    return;
  } else if (const auto *name = expr.dyn<py::ExprName>()) {
    if (name->id.empty()) return;
    // A stored name is looked up as a definition and any other use as a bound name, so the wrong
    // key would miss the symbol.
    const bool store = name->ctx == py::ExprContext::Store;
    const binding::Key key =
        store ? binding::Key::definition(name->range) : binding::Key::bound_name(name->range);
    if (auto found = symbols(key)) {
      auto [type, mods] = symbol_token(found->second);
      // Unlike params_tokens, this asks for the symbol to be a parameter as well, so an ordinary
      // variable named self is not marked.
      if (found->second == SymbolKind::Parameter &&
          (name->id.view() == "self" || name->id.view() == "cls")) {
        mods.push_back(TM::SelfParameter);
      }
      if (default_library(found->first)) mods.push_back(TM::DefaultLibrary);
      push_if_in_range(name->range.start, name->range.end, type, std::move(mods));
    } else if (store) {
      push_if_in_range(name->range.start, name->range.end, TT::Variable, {});
    }
    return;
  }
  py::recurse(expr, [&](const py::Expr &sub) { process_expr(sub, types, symbols); });
}

// Runs the statement pass over the module before the expression pass, which is why tokens_ is not
// in source order afterwards.
void SemanticTokenBuilder::process_ast(const py::ModModule &module, const TypeLookup &types,
                                       const SymbolLookup &symbols) {
  for (const py::Stmt &stmt : module.body) process_stmt(stmt, false, symbols);
  for (const py::Stmt &stmt : module.body) {
    py::recurse_exprs(stmt, [&](const py::Expr &e) { process_expr(e, types, symbols); });
  }
}

// Finds the matches of pattern in text between start and end and returns them as offsets into the
// whole text. An empty span, or one ending past the text, yields no ranges.
std::vector<StringContentRange> regex_content_ranges(const std::regex &pattern, uint32_t start,
                                                     uint32_t end, std::string_view text,
                                                     SemanticTokenModifier modifier) {
  std::vector<StringContentRange> out;
  if (start >= end || end > text.size()) return out;
  const char *first = text.data() + start;
  for (auto it = std::cregex_iterator(first, text.data() + end, pattern);
       it != std::cregex_iterator(); ++it) {
    // Match positions count from first, so start is added back: with start 10, a match at position
    // 3 of length 2 becomes 13 to 15. The 64-bit sum cannot wrap before the check below.
    const uint64_t s = uint64_t{start} + static_cast<uint64_t>(it->position());
    const uint64_t e = s + static_cast<uint64_t>(it->length());
    TORVANE_CHECK(e <= UINT32_MAX, "string token offset must fit in TextSize");
    out.push_back(StringContentRange{TextRange{static_cast<uint32_t>(s), static_cast<uint32_t>(e)},
                                     modifier});
  }
  return out;
}

// Handles the replacement fields of an f-string or t-string. Conversions and colons go to tokens
// as finished tokens, while the literal text of a format specification goes to content, to be
// merged later with the other modifiers of its string token.
void collect_interpolated_string_ranges(const py::NodeList<py::InterpolatedStringElement> &elements,
                                        const std::vector<TM> &base,
                                        std::vector<StringContentRange> &content,
                                        std::vector<SemanticTokenWithFullRange> &tokens) {
  std::vector<TM> mods = base;
  mods.push_back(TM::FormatSpecifier);
  for (const py::InterpolatedStringElement &el : elements) {
    if (!el.is<py::InterpolatedElement>()) continue;
    const auto &e = el.as<py::InterpolatedElement>();
    // The conversion ends where the format specification starts, or before the closing brace.
    const uint32_t b = e.format_spec ? e.format_spec->range.start : e.range.end;
    // In "{x!r}" at offset 0 the field ends at 5, so the token is 2 to 4, which is "!r". In
    // "{x!r:>5}" the specification starts at 5, which gives the same 2 to 4. The bound of 3 keeps
    // the unsigned subtraction from wrapping.
    if (e.conversion != py::ConversionFlag::None && b >= 3) {
      tokens.push_back(SemanticTokenWithFullRange{TextRange{b - 3, b - 1}, TT::String, mods});
    }
    if (e.format_spec) {
      const uint32_t s = e.format_spec->range.start;
      if (s >= 1)
        tokens.push_back(SemanticTokenWithFullRange{TextRange{s - 1, s}, TT::String, mods});
      for (const py::InterpolatedStringElement &spec : e.format_spec->elements) {
        if (spec.is<py::InterpolatedStringLiteralElement>()) {
          content.push_back(StringContentRange{spec.range(), TM::FormatSpecifier});
        }
      }
      // A specification can hold fields of its own, as in "{x:{w}}". The recursion gets base
      // rather than mods, because each call adds FormatSpecifier itself and would otherwise list
      // it twice.
      collect_interpolated_string_ranges(e.format_spec->elements, base, content, tokens);
    }
  }
}

// First walks the syntax tree to learn where conversions, format specifications and percent
// formatting occur, then goes through the lexer tokens, which cannot show that by themselves. The
// tree walk must finish first, because the token loop reads all three lists it fills.
void SemanticTokenBuilder::process_syntax_tokens(const py::ModModule &module,
                                                 std::span<const py::Token> tokens,
                                                 std::string_view text) {
  // The patterns are static so that they are compiled once, on the first call, and not for each
  // module.
  static const std::regex escape(
      R"(\\(?:\r\n?|\n|[\\'"abfnrtv]|[0-7]{1,3}|x[0-9A-Fa-f]{2}|u[0-9A-Fa-f]{4}|U[0-9A-Fa-f]{8}|N\{[^}\r\n]+\}))");
  // Leaves out the u, U and N forms, which are not escapes in a Python bytes literal.
  static const std::regex byte_escape(R"(\\(?:\r\n?|\n|[\\'"abfnrtv]|[0-7]{1,3}|x[0-9A-Fa-f]{2}))");
  static const std::regex printf_placeholder(
      R"(%(?:%|(?:\([^\r\n)]*\))?[#0 +\-]*(?:\*|[0-9]+)?(?:\.(?:\*|[0-9]*))?[hlL]?[diouxXeEfFgGcrsab%]))");
  // The walk: the statement-level f-/t-strings and `%` formatting operations.
  std::vector<SemanticTokenWithFullRange> interpolation;
  std::vector<StringContentRange> content_ranges;
  std::vector<TextRange> printf_ranges;
  for (const py::Stmt &stmt : module.body) {
    py::recurse_exprs(stmt, [&](const py::Expr &e) {
      if (const auto *f = e.dyn<py::ExprFString>()) {
        for (const py::FStringPart &part : f->value) {
          // Implicit concatenation can mix plain strings with f-strings; the plain parts have no
          // fields and are handled by the token loop.
          if (!part.is<py::FString>()) continue;
          const auto &fs = part.as<py::FString>();
          std::vector<TM> base{TM::FormatString};
          if (fs.flags.has(py::StringFlags::PrefixRLower) ||
              fs.flags.has(py::StringFlags::PrefixRUpper)) {
            base.push_back(TM::RawString);
          }
          collect_interpolated_string_ranges(fs.elements, base, content_ranges, interpolation);
        }
      } else if (const auto *t = e.dyn<py::ExprTString>()) {
        for (const py::TString &ts : t->value) {
          std::vector<TM> base{TM::TemplateString};
          if (ts.flags.has(py::StringFlags::PrefixRLower) ||
              ts.flags.has(py::StringFlags::PrefixRUpper)) {
            base.push_back(TM::RawString);
          }
          collect_interpolated_string_ranges(ts.elements, base, content_ranges, interpolation);
        }
      } else if (const auto *op = e.dyn<py::ExprBinOp>(); op && op->op == py::Operator::Mod) {
        // Percent formatting is recognised by a literal on the left. In "fmt % x" the left side is
        // a name, so no string gets placeholders from it.
        if (op->left.dyn<py::ExprStringLiteral>() || op->left.dyn<py::ExprBytesLiteral>() ||
            op->left.dyn<py::ExprFString>() || op->left.dyn<py::ExprTString>()) {
          printf_ranges.push_back(op->left.range());
        }
      }
    });
  }
  using K = py::TokenKind;
  for (const py::Token &tok : tokens) {
    const TextRange r = tok.range;
    switch (tok.kind) {
    case K::String:
    case K::FStringStart:
    case K::FStringMiddle:
    case K::FStringEnd:
    case K::TStringStart:
    case K::TStringMiddle:
    case K::TStringEnd:
      // Leaves the switch so that string tokens reach the code below it. Other tokens are finished
      // in the default branch, whose continue moves on to the next token.
      break;
    default: {
      // The `!` of a conversion and the `:` of a format specification are string parts.
      const bool covered = std::any_of(interpolation.begin(), interpolation.end(),
                                       [&](const SemanticTokenWithFullRange &i) {
                                         return i.range.start <= r.start && r.end <= i.range.end;
                                       });
      // Skipping these avoids a second, operator-coloured token over a range that already has a
      // string token.
      if (covered) continue;
      if (tok.kind == K::Int || tok.kind == K::Float || tok.kind == K::Complex) {
        push_if_in_range(r.start, r.end, TT::Number, {});
      } else if (tok.kind == K::Comment) {
        push_if_in_range(r.start, r.end, TT::Comment, {});
      } else if (py::is_operator(tok.kind)) {
        push_if_in_range(r.start, r.end, TT::Operator, {});
      } else if (py::is_keyword(tok.kind)) {
        push_if_in_range(r.start, r.end, TT::Keyword, {});
      }
      continue;
    }
    }
    const py::StringFlags f = tok.flags;
    std::vector<TM> base;
    const bool bytes = f.has(py::StringFlags::PrefixB);
    const bool raw = f.has(py::StringFlags::PrefixRLower) || f.has(py::StringFlags::PrefixRUpper);
    const bool fstring =
        tok.kind == K::FStringStart || tok.kind == K::FStringMiddle || tok.kind == K::FStringEnd;
    const bool tstring =
        tok.kind == K::TStringStart || tok.kind == K::TStringMiddle || tok.kind == K::TStringEnd;
    if (bytes) base.push_back(TM::ByteString);
    if (raw) base.push_back(TM::RawString);
    if (fstring) base.push_back(TM::FormatString);
    if (tstring) base.push_back(TM::TemplateString);
    uint32_t prefix = 0;
    // Just opening tokens carry the prefix; the middle and end tokens of an f-string or t-string
    // keep a length of 0, or their first characters would be cut off.
    if (tok.kind == K::String || tok.kind == K::FStringStart || tok.kind == K::TStringStart) {
      const bool other =
          bytes || f.has(py::StringFlags::PrefixF) || f.has(py::StringFlags::PrefixT);
      // Raw combined with another letter is two characters, as in rb or fr. A single r, b, f, t or
      // u is one, and a plain string has none.
      prefix = raw && other ? 2 : (raw || other || f.has(py::StringFlags::PrefixU)) ? 1 : 0;
    }
    if (prefix > 0) push_if_in_range(r.start, r.start + prefix, TT::String, {TM::StringPrefix});
    const uint32_t start = r.start + prefix;
    if (start >= r.end || r.end > text.size()) continue;
    // The parts of the content that carry an extra modifier, in order of precedence.
    std::vector<StringContentRange> parts;
    // In a raw string a backslash is ordinary text, so no escapes are searched for.
    if (!raw) {
      parts = regex_content_ranges(bytes ? byte_escape : escape, start, r.end, text,
                                   TM::EscapeSequence);
    }
    const bool printf = std::any_of(printf_ranges.begin(), printf_ranges.end(), [&](TextRange p) {
      return p.start <= r.start && r.end <= p.end;
    });
    if (printf) {
      for (StringContentRange &c :
           regex_content_ranges(printf_placeholder, start, r.end, text, TM::FormatPlaceholder)) {
        parts.push_back(c);
      }
    }
    for (const StringContentRange &c : content_ranges) {
      // The test also admits ranges that merely touch the token. Those are clamped to an existing
      // bound and cover no piece, so they change nothing.
      if (c.range.start <= r.end && c.range.end >= start) parts.push_back(c);
    }
    // Cuts the content at each edge of each part, so that a part covers a piece fully or not at
    // all. For content 10 to 20 with an escape at 13 to 15, the bounds are 10, 13, 15 and 20, and
    // the middle piece alone gets the escape modifier.
    std::vector<uint32_t> bounds{start, r.end};
    for (const StringContentRange &c : parts) {
      bounds.push_back(std::clamp(c.range.start, start, r.end));
      bounds.push_back(std::clamp(c.range.end, start, r.end));
    }
    // Sorting must come first, because unique removes just adjacent duplicates.
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
      const uint32_t a = bounds[i], b = bounds[i + 1];
      std::vector<TM> mods = base;
      for (const StringContentRange &c : parts) {
        // Overlapping parts add up, so an escape inside a format specification carries both
        // modifiers. The find keeps a modifier from being listed twice.
        if (c.range.start <= a && b <= c.range.end &&
            std::find(mods.begin(), mods.end(), c.modifier) == mods.end()) {
          mods.push_back(c.modifier);
        }
      }
      push_if_in_range(a, b, TT::String, std::move(mods));
    }
  }
  // Moved out after the loop, since the coverage test above reads this list for each token that is
  // not a string.
  for (SemanticTokenWithFullRange &i : interpolation) tokens_.push_back(std::move(i));
}

} // namespace torvane::ide
