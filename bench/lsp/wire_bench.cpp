// Throughput of the language server wire: requests are read from frames, their parameters
// read into the protocol structures, answered through the typed responses, and the answers
// written as frames; both directions through the same code the server runs.
//   Wire/SmallRequests: 100,000 hover requests (about 150 bytes each) per iteration.
//   Wire/LargeRequests: 1,000 completion-resolve requests of 1 MB each per iteration.
// Counters: items_per_second is messages per second, bytes_per_second the frame bytes read
// and written.

#include "lib/lsp/framing.h"
#include "lib/lsp/responses.h"
#include "lib/lsp/typed_requests.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace torvane::lsp {
namespace {

using namespace lsp_types;

// One frame handed out `count` times, as a client sending the same request would.
class RepeatSource final : public ByteSource {
public:
  RepeatSource(std::string frame, size_t count) : frame_(std::move(frame)), left_(count) {}
  ssize_t read(char *buffer, size_t size) override {
    size_t n = 0;
    while (n < size && left_ > 0) {
      const size_t take = std::min(size - n, frame_.size() - pos_);
      std::memcpy(buffer + n, frame_.data() + pos_, take);
      n += take;
      pos_ += take;
      if (pos_ == frame_.size()) {
        pos_ = 0;
        --left_;
      }
    }
    return static_cast<ssize_t>(n);
  }

private:
  std::string frame_;
  size_t left_;
  size_t pos_ = 0;
};

std::string frame_of(const Message &message) {
  const std::string body = JsonRpcMessage::from_message(message).write();
  return frame_header(body.size()) + body;
}

// Reads `count` copies of `frame`, answers each with `answer` and writes the answers; returns
// the bytes written.
template <typename R, typename Answer>
size_t round_trip(const std::string &frame, size_t count, Answer answer) {
  MessageReader reader = MessageReader::from_source(std::make_unique<RepeatSource>(frame, count));
  size_t written = 0;
  while (std::optional<Message> message = reader.recv()) {
    const Request &request = std::get<Request>(*message);
    std::optional<Result<typename R::Params>> params = as_request<R>(request);
    Response response = answer(request.id, std::move(*params).value());
    const std::string body = JsonRpcMessage::from_message(std::move(response)).write();
    const std::string header = frame_header(body.size());
    benchmark::DoNotOptimize(body.data());
    written += header.size() + body.size();
  }
  return written;
}

void BM_SmallRequests(benchmark::State &state) {
  constexpr size_t kCount = 100'000;
  const std::string frame = frame_of(Request{
      "textDocument/hover", 12345, std::nullopt,
      Json::parse(R"({"textDocument":{"uri":"file:///home/user/project/package/module.py"},)"
                  R"("position":{"line":120,"character":17}})")});
  size_t written = 0;
  for (auto _ : state) {
    written += round_trip<HoverRequestWithVerbosity>(
        frame, kCount, [](RequestId id, HoverParamsWithVerbosity params) {
          HoverWithVerbosity hover{Contents(MarkupContent{{"markdown"}, "```python\nx: int\n```"})};
          const Position at = params.text_document_position_params.position;
          hover.range = Range{at, Position{at.line, at.character + 1}};
          return new_response<std::optional<HoverWithVerbosity>>(std::move(id),
                                                                 std::optional(hover));
        });
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount * 2));
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * kCount * frame.size() + written));
}
BENCHMARK(BM_SmallRequests)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LargeRequests(benchmark::State &state) {
  constexpr size_t kCount = 1'000;
  // About 1 MB of documentation text, with some escapes and non-ASCII text in it.
  std::string text;
  while (text.size() < (1u << 20)) text += "Returns the \"value\" of x \xc3\xa9\xf0\x9d\x92\xb3.\n";
  CompletionItem item{"value"};
  item.documentation = Documentation(MarkupContent{{"markdown"}, text});
  item.data = Json{{"module", "package.module"}, {"index", 7}};
  const std::string frame =
      frame_of(Request{"completionItem/resolve", 1, std::nullopt, to_json(item)});
  size_t written = 0;
  for (auto _ : state) {
    written += round_trip<CompletionResolveRequest>(
        frame, kCount, [](RequestId id, CompletionItem resolved) {
          resolved.detail = "int";
          return new_response<CompletionItem>(std::move(id), std::move(resolved));
        });
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount * 2));
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * kCount * frame.size() + written));
}
BENCHMARK(BM_LargeRequests)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace torvane::lsp
