// Type printing on its common paths: the standard text of a nested type (a fresh context
// registers its names, then the renderer writes it), rendering through a context built once,
// a long signature on one line and in the hover layout with aligned rows, and the annotation
// parts of the nested type.

#include "types/display.h"
#include "types/heap.h"
#include "types/testing/world.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace torvane {
namespace {

using testing::World;

// dict[str, list[tuple[int, ...]]] | set[frozenset[bytes]] | Literal['a', 'b'] | None
Type nested_union(const World &w) {
  return TypeHeap().mk_union({w.dict(w.str(), w.list(World::tuple_of(w.int_()))),
                              w.set(w.stdlib().frozenset(w.bytes()).to_type()), World::lit("a"),
                              World::lit("b"), Type::none()});
}

// A twelve-parameter signature with positional-only, defaulted, variadic and keyword-only
// parameters of nested types.
Type long_signature(const World &w) {
  std::vector<Param> ps;
  ps.push_back(Param::pos_only(Name("self"), w.object(), Required::required()));
  ps.push_back(Param::pos_only(Name("key"), w.str(), Required::required()));
  for (int i = 0; i < 4; ++i) {
    ps.push_back(Param::pos(Name(fmt::format("arg{}", i)), w.list(w.dict(w.str(), w.int_())),
                            Required::optional(DefaultValue{Type::none(), std::nullopt})));
  }
  ps.push_back(Param::varargs(Name("args"), w.int_()));
  for (int i = 0; i < 4; ++i) {
    ps.push_back(Param::kw_only(Name(fmt::format("option_{}", i)), World::tuple_of(w.bytes()),
                                Required::optional(DefaultValue{World::lit(i), std::nullopt})));
  }
  ps.push_back(Param::kwargs(Name("kwargs"), w.object()));
  return Callable::list(std::move(ps), w.dict(w.str(), w.list(w.int_()))).to_type();
}

// The standard text form, which builds a context for the one type each time.
template <Type (*Make)(const World &)> void BM_Display(benchmark::State &state) {
  World w;
  Type t = Make(w);
  std::string out;
  for (auto _ : state) {
    out.clear();
    display_fmt(out, t);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_Display<nested_union>)->Name("BM_DisplayNested");
BENCHMARK(BM_Display<long_signature>)->Name("BM_DisplayLongSignature");

// The renderer alone: the context is built once, as for the types of one message.
void BM_DisplayNestedSharedContext(benchmark::State &state) {
  World w;
  Type t = nested_union(w);
  TypeDisplayContext ctx({&t});
  std::string out;
  for (auto _ : state) {
    out.clear();
    Formatter f(out);
    benchmark::DoNotOptimize(ctx.display(t).fmt(f));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_DisplayNestedSharedContext);

void BM_HoverLongSignature(benchmark::State &state) {
  World w;
  Type t = long_signature(w);
  std::string out;
  for (auto _ : state) {
    out = as_lsp_string_with_options(t, "method", TypeDisplayMode::Hover, false, std::nullopt);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_HoverLongSignature);

void BM_AnnotationPartsNested(benchmark::State &state) {
  World w;
  Type t = nested_union(w);
  for (auto _ : state) {
    std::vector<AnnotationPart> parts = get_annotation_parts(t, &w.stdlib());
    benchmark::DoNotOptimize(parts.data());
  }
}
BENCHMARK(BM_AnnotationPartsNested);

} // namespace
} // namespace torvane
