#include "lib/alt/call/testing/call_harness.h"

#include <fmt/format.h>

namespace torvane::testing {

std::unique_ptr<ParsedCall> parse_call(std::string_view text) {
  auto r = py::parse_expression(text);
  TORVANE_CHECK(r.ok(), "test call does not parse: {}", text);
  auto out = std::make_unique<ParsedCall>(ParsedCall{std::move(r.value()), {}, {}, {}});
  const auto &call = out->parsed.expr.as<py::ExprCall>();
  for (const auto &a : call.arguments.args) out->args.push_back(CallArg::from_expr(a));
  for (const auto &k : call.arguments.keywords) {
    out->keywords.push_back(CallKeyword::from_keyword(k));
  }
  out->range = call.arguments.range;
  return out;
}

std::vector<std::string> error_lines(error::ErrorCollector &c) {
  std::vector<std::string> out;
  for (const auto &e : c.take_errors()) {
    if (e.is_unformatted()) {
      out.push_back(fmt::format("{} (no message)", to_name(e.error_kind())));
      continue;
    }
    out.push_back(fmt::format("{}: {}", to_name(e.error_kind()), e.msg_header()));
  }
  return out;
}

Type CallHarness::generic_fn(std::vector<Quantified> tparams, std::vector<Param> params, Type ret,
                             std::string_view name) {
  Type f = fn(std::move(params), std::move(ret), name);
  return Forallable(f.get<TypeKind::Function>()).forall(TParams::make(std::move(tparams)));
}

Type CallHarness::overload(std::vector<Type> sigs) {
  std::vector<OverloadType> out;
  std::optional<FuncMetadata> md;
  for (const Type &s : sigs) {
    if (const auto *fnc = s.get_if<TypeKind::Function>()) {
      if (!md) md = fnc->metadata;
      out.emplace_back(*fnc);
    } else {
      const auto &g = s.get<TypeKind::Forall>();
      Forall<Function> gf{g.tparams, g.body.function()};
      if (!md) md = gf.body.metadata;
      out.emplace_back(std::move(gf));
    }
  }
  return Overload(std::move(out), std::move(*md)).to_type();
}

CallOutcome CallHarness::call(const Type &callee, std::string_view call_text,
                              std::optional<Type> receiver, std::optional<Type> hint) {
  auto parsed = parse_call(call_text);
  return call_args(callee, parsed->args, parsed->keywords, parsed->range, std::move(receiver),
                   std::move(hint));
}

CallOutcome CallHarness::call_args(const Type &callee, std::span<const CallArg> args,
                                   std::span<const CallKeyword> keywords, py::TextRange range,
                                   std::optional<Type> receiver, std::optional<Type> hint) {
  error::ErrorCollector arg_errors(cx.module(), error::ErrorStyle::Delayed, keeping);
  error::ErrorCollector call_errors(cx.module(), error::ErrorStyle::Delayed, keeping);
  CallOutcome out;
  std::optional<HintRef> hint_ref;
  if (hint) hint_ref = HintRef(&*hint, 1);
  if (const auto *ov = callee.get_if<TypeKind::Overload>()) {
    OverloadCallRequest r;
    r.overloads = ov->signatures;
    r.metadata = &*ov->metadata;
    r.receiver = receiver;
    r.args = args;
    r.keywords = keywords;
    r.range = range;
    r.arg_errors = &arg_errors;
    r.call_errors = &call_errors;
    r.return_errors = &call_errors;
    r.hint = hint_ref;
    OverloadCallResult res = call_overloads(cx, r);
    out.ret = res.ret;
    out.overload_index = res.index;
  } else {
    CallableInferRequest r;
    const Function *fnc = callee.get_if<TypeKind::Function>();
    const TParams *tparams = nullptr;
    if (const auto *g = callee.get_if<TypeKind::Forall>()) {
      if (g->body.kind() == Forallable::Kind::Function) {
        fnc = &g->body.function();
      } else {
        r.signature = g->body.callable();
      }
      tparams = g->tparams.get();
    }
    if (fnc) {
      r.signature = fnc->signature;
      r.metadata = fnc->metadata.get();
    } else if (const auto *c = callee.get_if<TypeKind::Callable>()) {
      r.signature = *c;
    }
    r.tparams = tparams;
    r.receiver = receiver;
    r.args = args;
    r.keywords = keywords;
    r.range = range;
    r.arg_errors = &arg_errors;
    r.call_errors = &call_errors;
    r.hint = hint_ref;
    r.record_arg_map = true;
    CallBoundaryResult res = callable_infer(cx, std::move(r));
    add_specialization_errors(cx, res.specialization_errors, range, call_errors, nullptr);
    out.ret = res.ret;
    out.arg_map = std::move(res.arg_map);
  }
  for (auto &l : error_lines(arg_errors)) out.errors.push_back(std::move(l));
  for (auto &l : error_lines(call_errors)) out.errors.push_back(std::move(l));
  return out;
}

} // namespace torvane::testing
