// The type the checker holds for what stands at a position. The answers of binding keys, the
// types recorded per expression range (the type trace) and the overloads chosen per call (the
// overload trace, keyed by the call's argument list) are read as solving left them; the one
// exception is a key of another module, which may never have been asked for there (below).
// An identifier's context decides where its type comes from; without one the recorded types
// of the expressions around the position are tried innermost first.

#include "lib/alt/answers/answers.h"
#include "lib/binding/bindings.h"
#include "lib/state/ad_hoc_queries.h"
#include "lib/state/lsp/ide.h"
#include "python_model/ast.h"
#include "types/all.h"

namespace torvane::ide {

using binding::Key;

// The lookup is by exact range, so a range one character wider or narrower than the recorded
// expression finds nothing. Nothing is solved here: absent answers and an unrecorded range both
// come back as an empty optional.
std::optional<Type> get_type_trace(Transaction &t, const Handle &handle, TextRange range) {
  std::shared_ptr<const ModuleAnswers> answers = module_answers(t, handle);
  if (!answers) return std::nullopt;
  return answers->answers->get_type_trace(range);
}

// Goes from the key to its index in the bindings and from there to the answer slot. An empty
// result has three possible causes that callers cannot tell apart: no answers for the module, a
// key the bindings do not hold, or a slot with no type in it.
std::optional<Type> get_type(Transaction &t, const Handle &handle, const Key &key) {
  std::shared_ptr<const ModuleAnswers> answers = module_answers(t, handle);
  if (!answers) return std::nullopt;
  std::optional<Idx<Key>> idx =
      answers->bindings->key_to_idx_hashed_opt<Key>(Hashed<const Key &>(key));
  if (!idx) return std::nullopt;
  return answers->answers->get_type_at(*idx);
}

// Reads the published slot first and turns to an ad hoc query for the same index when that slot is
// empty. `idx` must come from the bindings of the same `answers`, since an index means nothing in
// another module's table.
std::optional<Type> published_or_solved_type(Transaction &t, const Handle &handle,
                                             const ModuleAnswers &answers, Idx<Key> idx,
                                             std::string_view task) {
  if (std::optional<Type> published = answers.answers->get_type_at(idx)) return published;
  return AdHocQueries(t, handle).key_type(task, idx);
}

namespace {

// The answer of a key of another module, solved there when nobody asked for it yet: a module
// the editor does not check itself holds only what its importers demanded, and a parameter
// named by a keyword argument of a call is never among that (the call reads the function's
// signature, not the parameter's binding). None once the module's answers were dropped.
std::optional<Type> get_type_in_module(Transaction &t, const Handle &handle, const Key &key) {
  std::shared_ptr<const ModuleAnswers> answers = module_answers(t, handle);
  if (!answers) return std::nullopt;
  std::optional<Idx<Key>> idx =
      answers->bindings->key_to_idx_hashed_opt<Key>(Hashed<const Key &>(key));
  if (!idx) return std::nullopt;
  return published_or_solved_type(t, handle, *answers, *idx, "key_in_module_type");
}

// The innermost call whose callee covers `offset`, searched from `e` down.
const py::ExprCall *find_callee_call(const py::Expr &e, uint32_t offset) {
  // The inclusive test also accepts the offset just past the last character, so a cursor right
  // behind a name still hits it. It prunes the search as well: a subtree that does not cover the
  // offset is not entered.
  if (!e.range().contains_inclusive(offset)) return nullptr;
  if (const auto *call = e.dyn<py::ExprCall>()) {
    // The callee is searched before its own call is accepted, which makes the innermost call win.
    // In `f(x)(y)` with the offset on `f`, the outer callee `f(x)` covers it, and the inner search
    // then returns the call `f(x)`. With the offset on `x` the inner search finds nothing and the
    // outer call is returned, so callers that need the callee itself must compare ranges.
    if (call->func.range().contains_inclusive(offset)) {
      if (const py::ExprCall *inner = find_callee_call(call->func, offset)) return inner;
      return call;
    }
  }
  const py::ExprCall *found = nullptr;
  py::recurse(e, [&](const py::Expr &sub) {
    if (found == nullptr) found = find_callee_call(sub, offset);
  });
  return found;
}

const py::ExprCall *callee_call_in(const py::ModModule &module, uint32_t offset) {
  const py::ExprCall *found = nullptr;
  for (const py::Stmt &stmt : module.body) {
    if (!stmt.range().contains_inclusive(offset)) continue;
    py::recurse_exprs(stmt, [&](const py::Expr &e) {
      if (found == nullptr) found = find_callee_call(e, offset);
    });
    if (found != nullptr) break;
  }
  return found;
}

// The innermost call without a closing parenthesis whose argument list ends before `offset`
// with only blanks and line breaks in between.
const py::ExprCall *unclosed_call_before(const py::ModModule &module, const Module &text,
                                         uint32_t offset) {
  const py::Stmt *last = nullptr;
  for (const py::Stmt &stmt : module.body) {
    // Relies on the statements standing in source order: the loop keeps the last one that starts
    // at or before the offset and stops at the first that starts later.
    if (stmt.range().start > offset) break;
    last = &stmt;
  }
  // An offset inside the statement is not this function's case, because nodes may cover it there.
  // The gap read below also needs the statement to end at or before the offset to be a valid
  // range.
  if (last == nullptr || last->range().end > offset) return nullptr;
  const std::string_view gap = text.code_at(TextRange{last->range().end, offset});
  if (gap.find_first_not_of(" \t\r\n\f") != std::string_view::npos) return nullptr;
  const py::ExprCall *found = nullptr;
  std::function<void(const py::Expr &)> visit = [&](const py::Expr &e) {
    // An expression that stops short of the statement's end cannot own the list left open there,
    // so its subtree is skipped. Since the visit goes downwards, a deeper match overwrites
    // `found`: for `f(g(a` the call of `g` replaces the call of `f`.
    if (e.range().end != last->range().end) return;
    if (const auto *call = e.dyn<py::ExprCall>()) {
      const TextRange args = call->arguments.range;
      if (!args.is_empty() && !text.code_at(args).ends_with(')')) found = call;
    }
    py::recurse(e, visit);
  };
  py::recurse_exprs(*last, visit);
  return found;
}

} // namespace

// Hands out the ranges of the callee, the argument list and the whole call. The argument range is
// the key for the overload trace, and the callee range lets a caller check that its identifier is
// the callee and not just a part of it.
std::optional<CallAt> callee_at(Transaction &t, const Handle &handle, uint32_t offset) {
  std::shared_ptr<const py::Parsed> ast = module_ast(t, handle);
  if (!ast) return std::nullopt;
  const py::ExprCall *call = callee_call_in(ast->module, offset);
  if (call == nullptr) return std::nullopt;
  return CallAt{call->func.range(), call->arguments.range, call->range};
}

// Turns an overloaded type into one type per signature, in declaration order as stored, so that an
// index into the result identifies an overload. A type that is not overloaded comes back as the
// single element, which spares callers a separate case.
std::vector<Type> split_overloads(const Type &type) {
  if (const Overload *o = type.get_if<TypeKind::Overload>()) {
    std::vector<Type> out;
    for (const OverloadType &sig : o->signatures) out.push_back(sig.as_type());
    return out;
  }
  if (const BoundMethod *b = type.get_if<TypeKind::BoundMethod>()) {
    if (b->func.kind() == BoundMethodType::Kind::Overload) {
      std::vector<Type> out;
      for (const OverloadType &sig : b->func.overload().signatures) {
        BoundMethodType func = sig.kind() == OverloadType::Kind::Function
                                   ? BoundMethodType(sig.function())
                                   : BoundMethodType(sig.forall());
        // Each piece stays a bound method with the same receiver object. Were it reduced to a
        // plain function, `normalize_singleton_function_type_into_params` would judge the first
        // parameter by its name instead of dropping it as the receiver.
        out.push_back(Type::make<TypeKind::BoundMethod>(BoundMethod{b->obj, std::move(func)}));
      }
      return out;
    }
  }
  return {type};
}

bool is_receiver_parameter_name(std::string_view name) {
  return name == "self" || name == "cls" || name == "_cls" || name == "__self";
}

// Yields the parameters a caller fills in, for one signature. A bound `m(self, a, b)` gives `a,
// b`. Overloads have no single list and must go through `split_overloads` first; they and
// parameters that are not list-like give an empty optional.
std::optional<std::vector<Param>> normalize_singleton_function_type_into_params(const Type &type) {
  const Callable *callable = nullptr;
  // A bound method's first parameter is its receiver whatever its name.
  bool bound = false;
  switch (type.kind()) {
  case TypeKind::Callable:
    callable = &type.get<TypeKind::Callable>();
    break;
  case TypeKind::Function:
    callable = &type.get<TypeKind::Function>().signature;
    break;
  case TypeKind::Forall: {
    const ForallType &f = type.get<TypeKind::Forall>();
    if (f.body.kind() == Forallable::Kind::Function) callable = &f.body.function().signature;
    if (f.body.kind() == Forallable::Kind::Callable) callable = &f.body.callable();
    break;
  }
  case TypeKind::BoundMethod: {
    const BoundMethod &b = type.get<TypeKind::BoundMethod>();
    bound = true;
    if (b.func.kind() == BoundMethodType::Kind::Function) callable = &b.func.function().signature;
    if (b.func.kind() == BoundMethodType::Kind::Forall) callable = &b.func.forall().body.signature;
    break;
  }
  default:
    break;
  }
  if (callable == nullptr || !callable->params.is_list_like()) return std::nullopt;
  std::vector<Param> out = callable->params.param_list().items();
  // Signatures recorded at calls keep the receiver the call binds; it goes by its name.
  if (!out.empty()) {
    const Param &first = out[0];
    const bool positional =
        (first.kind() == Param::Kind::Pos || first.kind() == Param::Kind::PosOnly) && first.name();
    // For a bound method the position decides, for other forms the name does. In both cases a
    // first parameter that is not positional stays, as with `*args`, which also takes the
    // arguments after the receiver.
    if (bound ? (first.kind() == Param::Kind::Pos || first.kind() == Param::Kind::PosOnly)
              : positional && is_receiver_parameter_name(first.name()->view())) {
      out.erase(out.begin());
    }
  }
  return out;
}

// Tells whether the callee was reached without a receiver being bound. In `C.m(obj, 1)` the callee
// is a plain function and `obj` is argument 0, so `self` has to stay in the list for the argument
// indexes to line up.
bool is_unbound_callee(const Type &callee) {
  switch (callee.kind()) {
  case TypeKind::Function:
  case TypeKind::Overload:
    return true;
  case TypeKind::Forall:
    return callee.get<TypeKind::Forall>().body.kind() == Forallable::Kind::Function;
  default:
    return false;
  }
}

// Keeps or drops the receiver according to how the callee was reached, since the signature alone
// does not tell. For `m(self, a)` an unbound callee gives `self, a`, so index 1 is `a`; otherwise
// the receiver rule leaves `a` at index 0.
std::optional<std::vector<Param>> call_params(const Type &signature, bool unbound_callee) {
  if (!unbound_callee) return normalize_singleton_function_type_into_params(signature);
  const Callable *callable = nullptr;
  if (signature.kind() == TypeKind::Callable) callable = &signature.get<TypeKind::Callable>();
  if (signature.kind() == TypeKind::Function) {
    callable = &signature.get<TypeKind::Function>().signature;
  }
  if (signature.kind() == TypeKind::Forall) {
    const ForallType &f = signature.get<TypeKind::Forall>();
    if (f.body.kind() == Forallable::Kind::Function) callable = &f.body.function().signature;
    if (f.body.kind() == Forallable::Kind::Callable) callable = &f.body.callable();
  }
  // Another form (a bound method after all) goes by the receiver rule.
  if (callable == nullptr) return normalize_singleton_function_type_into_params(signature);
  if (!callable->params.is_list_like()) return std::nullopt;
  return callable->params.param_list().items();
}

// Works in three stages: find the call around the offset, work out which argument or slot is
// active, then collect the signatures. The syntax tree is enough for the first two; without
// answers or without a signature the whole result is empty.
std::optional<CallInfo> get_callables_from_call(Transaction &t, const Handle &handle,
                                                uint32_t offset) {
  std::shared_ptr<const py::Parsed> ast = module_ast(t, handle);
  if (!ast) return std::nullopt;
  // The innermost call whose argument list holds the offset. The end of a list still being
  // typed (no closing parenthesis yet) is inside it.
  std::optional<Module> text = loaded_module(t, handle);
  const py::ExprCall *call = nullptr;
  for (const py::NodeRef &node : covering_nodes(ast->module, offset)) {
    const auto *c = node.dyn<py::ExprCall>();
    if (c == nullptr) continue;
    const TextRange args = c->arguments.range;
    // The offset must lie behind the opening parenthesis. For `f(a)` the list spans 1 to 4: offset
    // 1 is still outside, 2 and 3 are inside, and 4, behind the closing parenthesis, passes this
    // test but is turned down below because the list is closed.
    if (args.start >= offset || offset > args.end) continue;
    const bool unclosed = text && !args.is_empty() && !text->code_at(args).ends_with(')');
    if (offset < args.end || args.is_empty() || unclosed) {
      call = c;
      break;
    }
  }
  // After blanks that follow an argument list still being typed, as in `f(a, |`, where no
  // node covers the cursor.
  if (call == nullptr && text) call = unclosed_call_before(ast->module, *text, offset);
  if (call == nullptr) return std::nullopt;
  CallInfo info;
  info.callee_range = call->func.range();
  info.arguments_range = call->arguments.range;
  // The active argument: positional index, keyword, or the slot between arguments.
  const py::Arguments &a = call->arguments;
  bool found = false;
  // Both ends of an argument count as inside it, so the cursor right behind `a` in `f(a, b)` is
  // still on argument 0. The ranges of the arguments passed over are collected on the way, which
  // leaves those before the active one.
  for (size_t i = 0; i < a.args.size(); ++i) {
    const TextRange r = a.args[i].range();
    if (r.contains_inclusive(offset)) {
      info.active_argument =
          ActiveArgument{ActiveArgument::Kind::Positional, static_cast<uint32_t>(i), {}};
      found = true;
      break;
    }
    info.argument_ranges.push_back(r);
  }
  if (!found) {
    for (size_t i = 0; i < a.keywords.size(); ++i) {
      const py::Keyword &kw = a.keywords[i];
      if (!kw.range.contains_inclusive(offset)) continue;
      if (kw.arg) {
        info.active_argument =
            ActiveArgument{ActiveArgument::Kind::Keyword, 0, std::string(kw.arg->view())};
      } else {
        // An unpacked `**k` has no name to look up, so it gets an index that continues after the
        // positional arguments: in `f(a, **k)` it is 1.
        info.active_argument = ActiveArgument{
            ActiveArgument::Kind::Positional, static_cast<uint32_t>(a.args.size() + i), {}};
      }
      found = true;
      break;
    }
  }
  if (!found) {
    // The slot a new argument would take: the commas before the offset in the gaps between
    // the arguments, so that a comma inside an argument (a nested call, a string) or a comment
    // does not count.
    std::vector<TextRange> arguments;
    for (const py::Expr &arg : a.args) arguments.push_back(arg.range());
    for (const py::Keyword &kw : a.keywords) arguments.push_back(kw.range);
    // Positional and keyword arguments are kept in separate lists, but the source may mix them, as
    // in `f(k=1, *xs)`. Without the sort the gaps would run backwards and the early stop in the
    // loop over them would miss commas.
    std::sort(arguments.begin(), arguments.end(),
              [](TextRange x, TextRange y) { return x.start < y.start; });
    std::vector<TextRange> gaps;
    // The first gap begins at the opening parenthesis. For `f(a, g(b, c), )` the gaps are 1 to 2,
    // 3 to 5 and 12 to 15. Offset 4 sees the comma at 3 and gives slot 1; offset 13 also sees the
    // one at 12 and gives slot 2, while the comma inside `g` lies in no gap.
    uint32_t gap_start = a.range.start;
    for (TextRange arg : arguments) {
      gaps.push_back(TextRange{gap_start, arg.start});
      gap_start = arg.end;
    }
    // An argument list still being typed may end before the offset.
    gaps.push_back(TextRange{gap_start, std::max(a.range.end, offset)});
    uint32_t commas = 0;
    std::shared_ptr<const ParsedModule> parsed = t.get_parsed_module(handle);
    const std::optional<Module> module = loaded_module(t, handle);
    for (TextRange gap : gaps) {
      if (gap.start >= offset) break;
      if (parsed && parsed->tokens) {
        const std::vector<py::Token> &tokens = *parsed->tokens;
        // The binary search needs the tokens ordered by start. It lands on the first token at or
        // after the gap's start, and the scan ends at the gap's end or the offset, whichever comes
        // first.
        auto it = std::lower_bound(
            tokens.begin(), tokens.end(), gap.start,
            [](const py::Token &tok, uint32_t at) { return tok.range.start < at; });
        for (; it != tokens.end() && it->range.start < gap.end && it->range.start < offset; ++it) {
          if (it->kind == py::TokenKind::Comma) ++commas;
        }
      } else if (module) {
        // Without the token list (a module not kept whole), the gap's text.
        const std::string_view text =
            module->code_at(TextRange{gap.start, std::min(gap.end, offset)});
        commas += static_cast<uint32_t>(std::count(text.begin(), text.end(), ','));
      }
    }
    info.active_argument = ActiveArgument{ActiveArgument::Kind::Between, commas, {}};
    // The first loop found no active argument and so collected every positional range, including
    // those after the cursor. The list is rebuilt with the ones that end at or before the offset.
    info.argument_ranges.clear();
    for (const py::Expr &arg : a.args) {
      if (arg.range().end <= offset) info.argument_ranges.push_back(arg.range());
    }
  }
  std::shared_ptr<const ModuleAnswers> answers = module_answers(t, handle);
  if (!answers) return std::nullopt;
  // The sources are tried from most to least specific. The full overload trace carries all
  // candidates and the closest one, the chosen trace a single signature, and the callee's own type
  // serves a call for which neither was recorded.
  if (std::optional<alt::AllOverloadTrace> all =
          answers->answers->get_all_overload_trace(a.range)) {
    for (const Callable &c : all->candidates) info.callables.push_back(c.to_type());
    info.chosen_overload = all->closest;
  } else if (std::optional<Type> chosen = answers->answers->get_chosen_overload_trace(a.range)) {
    info.callables.push_back(*chosen);
    info.chosen_overload = 0;
  } else if (std::optional<Type> callee = answers->answers->get_type_trace(call->func.range())) {
    info.callables = split_overloads(coerce_type_to_callable(t, handle, *callee));
  }
  // Read from the callee's type even when the signatures came from a trace, because a recorded
  // signature does not show whether a receiver was bound. `call_params` depends on this flag.
  if (std::optional<Type> callee = answers->answers->get_type_trace(call->func.range())) {
    info.unbound_callee = is_unbound_callee(*callee);
  }
  if (info.callables.empty()) return std::nullopt;
  // With a single signature there is nothing to choose, so it counts as chosen. With several and
  // no recorded choice the field stays empty, and the reader has to pick its own default.
  if (!info.chosen_overload && info.callables.size() == 1) info.chosen_overload = 0;
  return info;
}

// Joins the active argument with the parameters of one signature. A keyword is matched by name and
// does not fall back to its position; positional arguments and empty slots share the index path,
// so slot 1 of `f(a, |)` gets the second parameter's type.
std::optional<Type> get_active_call_argument_type_for_surface(Transaction &t, const Handle &handle,
                                                              uint32_t offset) {
  std::optional<CallInfo> info = get_callables_from_call(t, handle, offset);
  if (!info) return std::nullopt;
  // Without a choice among several overloads the first one stands in. The bounds check below is
  // needed because the chosen index and the list of signatures are filled separately.
  const size_t index = info->chosen_overload.value_or(0);
  if (index >= info->callables.size()) return std::nullopt;
  std::optional<std::vector<Param>> params =
      call_params(info->callables[index], info->unbound_callee);
  if (!params) return std::nullopt;
  const ActiveArgument &active = info->active_argument;
  if (active.kind == ActiveArgument::Kind::Keyword) {
    for (const Param &p : *params) {
      if (p.name() && p.name()->view() == active.name) return p.ty();
    }
    return std::nullopt;
  }
  // An index past the last parameter gives nothing: with two parameters, slots 0 and 1 have a type
  // and slot 2 has none.
  if (active.index < params->size()) return (*params)[active.index].ty();
  return std::nullopt;
}

// Covers the target of a bare declaration such as `x: int`, where the trace may hold nothing for
// `x`. The type then comes from the annotation's own key.
std::optional<Type> get_type_trace_or_declaration(Transaction &t, const Handle &handle,
                                                  TextRange range) {
  if (std::optional<Type> traced = get_type_trace(t, handle, range)) return traced;
  std::shared_ptr<const py::Parsed> ast = module_ast(t, handle);
  std::shared_ptr<const ModuleAnswers> answers = module_answers(t, handle);
  if (!ast || !answers) return std::nullopt;
  for (const py::NodeRef &node : covering_nodes(ast->module, range.start)) {
    const auto *ann = node.dyn<py::StmtAnnAssign>();
    if (ann == nullptr) continue;
    // The nearest annotated assignment settles the question. One with a value, or a range other
    // than its target, ends the search instead of moving on to outer nodes.
    if (ann->value || ann->target.range() != range) return std::nullopt;
    const binding::KeyAnnotation key =
        binding::KeyAnnotation::attr_annotation(ann->annotation.range());
    auto idx = answers->bindings->key_to_idx_hashed_opt<binding::KeyAnnotation>(
        Hashed<const binding::KeyAnnotation &>(key));
    if (!idx) return std::nullopt;
    return answers->answers->get_annotation_type_at(*idx);
  }
  return std::nullopt;
}

// Turns a classified identifier into a type, with one source per kind of resolution.
// `callee_signature` asks for the overload picked at the call, or the callable form of the type,
// when the identifier is the callee. It is consulted for names with a local key; the attribute
// case looks for the chosen overload whatever its value.
std::optional<Type> type_from_resolution(Transaction &t, const Handle &handle, uint32_t offset,
                                         const IdentifierWithContext &id,
                                         const ResolutionKind &resolution, bool callee_signature) {
  using K = ResolutionKind::Kind;
  switch (resolution.kind) {
  case K::Key: {
    std::shared_ptr<const ModuleAnswers> answers = module_answers(t, handle);
    if (!answers) return std::nullopt;
    auto idx = answers->bindings->key_to_idx_hashed_opt<Key>(Hashed<const Key &>(resolution.key));
    if (!idx) return std::nullopt;
    std::optional<Type> ty;
    const bool expr = id.context.kind == IdentifierContext::Kind::Expr;
    // At a store the field type recorded for the definition takes precedence over the binding's
    // own answer, which is read when there is no such field type.
    if (expr && id.context.expr_context == py::ExprContext::Store) {
      ty = answers->answers->get_class_field_type_at_definition(*idx);
    }
    if (!ty) ty = answers->answers->get_type_at(*idx);
    // A lambda's parameter is solved with the lambda, not through its own key: its reads
    // keep the type the lambda's body saw.
    if (!ty && expr) ty = answers->answers->get_type_trace(id.range);
    if (!ty) return std::nullopt;
    if (callee_signature && expr) {
      std::optional<CallAt> call = callee_at(t, handle, offset);
      // The ranges must be equal because `callee_at` also reports calls whose callee merely
      // contains the offset. In `a.b()` with the cursor on `a`, the callee is `a.b`, and its
      // signature must not be shown as the type of `a`.
      if (call && call->callee_range == id.range) {
        if (std::optional<Type> chosen =
                answers->answers->get_chosen_overload_trace(call->arguments_range)) {
          return chosen;
        }
        return coerce_type_to_callable(t, handle, *ty);
      }
    }
    return ty;
  }
  case K::KeyInModule: {
    if (!resolution.module) return std::nullopt;
    if (std::optional<Type> ty = get_type_in_module(t, *resolution.module, resolution.key)) {
      return ty;
    }
    // A finished module keeps only its exported answers: the parameter's type then comes
    // from the signature the call was checked against.
    if (id.context.kind == IdentifierContext::Kind::KeywordArgument) {
      // The start of the keyword's name lies inside the argument list, so the call is found again
      // from there and the keyword becomes the active argument.
      return get_active_call_argument_type_for_surface(t, handle, id.range.start);
    }
    return std::nullopt;
  }
  case K::Type:
    return resolution.type;
  case K::ActiveCallArgument:
    return get_active_call_argument_type_for_surface(t, handle, resolution.offset);
  case K::AttributeExpression: {
    std::optional<CallAt> call = callee_at(t, handle, offset);
    if (call && call->callee_range == resolution.range) {
      std::shared_ptr<const ModuleAnswers> answers = module_answers(t, handle);
      if (answers) {
        if (std::optional<Type> chosen =
                answers->answers->get_chosen_overload_trace(call->arguments_range)) {
          return chosen;
        }
      }
    }
    if (std::optional<Type> traced = get_type_trace_or_declaration(t, handle, resolution.range)) {
      return traced;
    }
    // A store records no type for its target: the attribute as a read of it would see it.
    if (id.context.expr_context == py::ExprContext::Store ||
        id.context.expr_context == py::ExprContext::Del) {
      // The object is read, not stored to, so it can have a recorded type even where the target
      // has none. The attribute is then looked up on that type by name.
      if (std::optional<Type> object = get_type_trace(t, handle, id.context.object_range)) {
        return AdHocQueries(t, handle).attribute_type("attribute_target_type", *object,
                                                      Name(id.identifier), id.range);
      }
    }
    return std::nullopt;
  }
  }
  TORVANE_UNREACHABLE("bad resolution kind");
}

// Collects ranges from the innermost outwards and returns the first that has a type or a chosen
// overload. `trace_first` decides which of the two wins when one range has both; it does not
// change the order of the ranges.
std::optional<Type> type_from_expression_at_impl(Transaction &t, const Handle &handle,
                                                 uint32_t offset, bool trace_first) {
  std::shared_ptr<const py::Parsed> ast = module_ast(t, handle);
  if (!ast) return std::nullopt;
  std::shared_ptr<const ModuleAnswers> answers = module_answers(t, handle);
  if (!answers) return std::nullopt;
  std::optional<Module> module = loaded_module(t, handle);
  std::vector<TextRange> candidates;
  const std::vector<py::NodeRef> nodes = covering_nodes(ast->module, offset);
  for (const py::NodeRef &node : nodes) {
    const auto *literal = node.dyn<py::ExprStringLiteral>();
    if (literal == nullptr || !module) continue;
    // A quoted annotation is a single string node in the tree, so its text is parsed here to reach
    // the names inside it. Text that does not parse adds no candidates, and the string's own range
    // is still tried further down.
    py::ExpressionParseResult parsed = Ast::parse_type_literal(*literal, module->contents());
    const py::Expr *e = parsed.ok() ? &parsed.value().expr : nullptr;
    if (e != nullptr && e->range().contains_inclusive(offset)) {
      // The innermost nodes of the parsed annotation first.
      std::vector<TextRange> inner;
      std::function<void(const py::Expr &)> walk = [&](const py::Expr &x) {
        if (!x.range().contains_inclusive(offset)) return;
        inner.push_back(x.range());
        py::recurse(x, [&](const py::Expr &sub) { walk(sub); });
      };
      walk(*e);
      // The walk records outer nodes first, hence the reversed copy. For a cursor on `int` in
      // `"list[int]"` the order is `int`, then `list[int]`, then the string literal and what
      // surrounds it.
      candidates.insert(candidates.end(), inner.rbegin(), inner.rend());
    }
    break;
  }
  for (const py::NodeRef &node : nodes) {
    if (node.is_expr()) candidates.push_back(node.range());
  }
  for (const TextRange &range : candidates) {
    std::optional<Type> traced = answers->answers->get_type_trace(range);
    std::optional<Type> chosen = answers->answers->get_chosen_overload_trace(range);
    if (trace_first ? traced : chosen) return trace_first ? traced : chosen;
    if (trace_first ? chosen : traced) return trace_first ? chosen : traced;
  }
  return std::nullopt;
}

// An identifier settles the answer even when its resolution yields no type: there is no fallback
// to the surrounding expressions, whose type would belong to something else. Positions without an
// identifier try the `_` pattern first and the recorded types after that.
std::optional<Type> get_type_at_impl_with_options(Transaction &t, const Handle &handle,
                                                  uint32_t offset, bool callee_signature) {
  if (std::optional<IdentifierWithContext> id = identifier_at(t, handle, offset)) {
    ResolutionKind resolution = classify_surface(t, handle, *id);
    return type_from_resolution(t, handle, offset, *id, resolution, callee_signature);
  }
  std::shared_ptr<const py::Parsed> ast = module_ast(t, handle);
  if (ast) {
    const std::vector<py::NodeRef> nodes = covering_nodes(ast->module, offset);
    for (const py::NodeRef &node : nodes) {
      const auto *as = node.dyn<py::PatternMatchAs>();
      // Having neither a pattern nor a name is what marks the wildcard `_`. It binds nothing, so
      // there is no name whose type could be asked for.
      if (as == nullptr || as->pattern || as->name) continue;
      const py::MatchCase *clause = nullptr;
      const py::StmtMatch *match = nullptr;
      for (const py::NodeRef &n : nodes) {
        // The nodes come innermost first, so keeping the first hit of each kind selects the
        // closest clause and statement when one `match` is nested in another.
        if (clause == nullptr) clause = n.dyn<py::MatchCase>();
        if (match == nullptr) match = n.dyn<py::StmtMatch>();
      }
      if (clause == nullptr || match == nullptr) break;
      const Key key = Key::range_key(binding::KeyKind::PatternNarrow, clause->range);
      std::shared_ptr<const ModuleAnswers> answers = module_answers(t, handle);
      if (answers) {
        if (auto idx = answers->bindings->key_to_idx_hashed_opt<Key>(Hashed<const Key &>(key))) {
          // An empty slot leaves the question to the recorded types around the position.
          if (std::optional<Type> narrowed = answers->answers->get_type_at(*idx)) return narrowed;
          break;
        }
      }
      // Reached when the clause has no narrowing key. The wildcard then stands for the whole
      // subject, so the subject's recorded type is the answer.
      if (std::optional<Type> subject = get_type_trace(t, handle, match->subject.range())) {
        return subject;
      }
      break;
    }
  }
  return type_from_expression_at_impl(t, handle, offset, false);
}

// Gives the type the context wants at the position, not the type found there. A parameter of the
// enclosing call comes first; otherwise the innermost expression with a recorded expectation
// decides.
std::optional<Type> get_expected_type_at(Transaction &t, const Handle &handle, uint32_t offset) {
  if (std::optional<Type> arg = get_active_call_argument_type_for_surface(t, handle, offset)) {
    return arg;
  }
  std::shared_ptr<const py::Parsed> ast = module_ast(t, handle);
  std::shared_ptr<const ModuleAnswers> answers = module_answers(t, handle);
  if (!ast || !answers) return std::nullopt;
  for (const py::NodeRef &node : covering_nodes(ast->module, offset)) {
    if (!node.is_expr()) continue;
    if (std::optional<Type> want = answers->answers->get_expected_type_trace(node.range())) {
      return want;
    }
  }
  return std::nullopt;
}

std::optional<Type> get_computed_type_at_range(Transaction &t, const Handle &handle,
                                               TextRange range) {
  // An empty range is a plain cursor position and takes the path with all fallbacks. A range with
  // a width is answered for exactly that range.
  if (range.is_empty()) return get_type_at_impl_with_options(t, handle, range.start, false);
  std::optional<IdentifierWithContext> id = identifier_at(t, handle, range.start);
  if (!id) return get_type_trace_or_declaration(t, handle, range);
  ResolutionKind resolution = classify_surface(t, handle, *id);
  // Just the start of the range was used to find the identifier, so the full ranges are compared
  // here. For a range over `a.b` the identifier found is `a`, and without this test its type would
  // be returned for the whole expression.
  if (id->range == range && resolution.kind != ResolutionKind::Kind::AttributeExpression) {
    return type_from_resolution(t, handle, range.start, *id, resolution, false);
  }
  return get_type_trace_or_declaration(t, handle, range);
}

} // namespace torvane::ide
