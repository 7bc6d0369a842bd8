#include "lib/report/corvik/capnp_message.h"

#include "util/check.h"

#include <algorithm>

namespace torvane::corvik {

namespace {

// The largest segment the stream framing can count.
constexpr uint32_t kMaxSegmentWords = (1u << 29) - 1;
// A buffer larger than this is not kept for the thread's next message.
constexpr uint32_t kKeptBufferWords = uint32_t{1} << 14;

thread_local std::shared_ptr<SegmentBuffers> thread_buffers;

std::shared_ptr<SegmentBuffers> take_buffers() {
  if (!thread_buffers) thread_buffers = std::make_shared<SegmentBuffers>();
  // Still held by a file whose bytes point into them.
  if (thread_buffers.use_count() > 1) return std::make_shared<SegmentBuffers>();
  return thread_buffers;
}

// Held by a file's bytes while they point into the buffers; frees the large ones when they go,
// so a worker keeps no more than the usual messages need.
class HeldBuffers {
public:
  explicit HeldBuffers(std::shared_ptr<SegmentBuffers> buffers) : buffers_(std::move(buffers)) {}
  HeldBuffers(const HeldBuffers &) = delete;
  HeldBuffers &operator=(const HeldBuffers &) = delete;
  ~HeldBuffers() {
    for (SegmentBuffers::Buffer &b : buffers_->buffers) {
      if (b.capacity > kKeptBufferWords) b = {};
    }
  }

private:
  std::shared_ptr<SegmentBuffers> buffers_;
};

} // namespace

MessageWords::MessageWords() : buffers_(take_buffers()) {}

MessageWords::Placed MessageWords::allocate_elsewhere(Place ref, uint32_t words) {
  TORVANE_CHECK(words < kMaxSegmentWords, "a message object larger than a segment");
  uint32_t segment = static_cast<uint32_t>(segments_.size() - 1);
  uint64_t *pad = nullptr;
  if (segments_.back().room() < words + 1) {
    pad = add_segment(words + 1);
    segment = static_cast<uint32_t>(segments_.size() - 1);
  } else {
    pad = segments_.back().start + segments_.back().used;
  }
  segments_[segment].used += words + 1;
  // A far pointer: the landing pad's index, then its segment.
  const auto pad_index = static_cast<uint64_t>(pad - segments_[segment].start);
  *ref.word = (pad_index << 3) | 2 | (uint64_t{segment} << 32);
  return {{pad + 1, segment}, pad};
}

uint64_t *MessageWords::add_segment(uint32_t minimum) {
  const uint32_t size = std::max(minimum, next_size_);
  if (segments_.empty()) {
    next_size_ = size;
  } else {
    next_size_ = size <= kMaxSegmentWords - next_size_ ? next_size_ + size : kMaxSegmentWords;
  }
  std::vector<SegmentBuffers::Buffer> &buffers = buffers_->buffers;
  if (buffers.size() <= segments_.size()) buffers.resize(segments_.size() + 1);
  SegmentBuffers::Buffer &buffer = buffers[segments_.size()];
  if (buffer.capacity < size) {
    buffer.words.reset(new uint64_t[size]);
    buffer.capacity = size;
  }
  segments_.push_back(Segment{buffer.words.get(), size, 0});
  return buffer.words.get();
}

void MessageWords::frame_into(FileBytes &out) {
  // The segment count less one, each segment's size in words, padded to a whole word.
  const size_t table_words = (segments_.size() + 2) / 2;
  out.reserve(out.size() + table_words * sizeof(uint64_t));
  char *table = out.end();
  std::memset(table, 0, table_words * sizeof(uint64_t));
  const uint32_t last = static_cast<uint32_t>(segments_.size() - 1);
  std::memcpy(table, &last, sizeof(last));
  for (size_t i = 0; i < segments_.size(); ++i) {
    std::memcpy(table + (i + 1) * sizeof(uint32_t), &segments_[i].used, sizeof(uint32_t));
  }
  out.commit(table_words * sizeof(uint64_t));
  for (const Segment &s : segments_) {
    out.append_external(std::string_view(reinterpret_cast<const char *>(s.start),
                                         size_t{s.used} * sizeof(uint64_t)));
  }
  out.keep(std::make_shared<HeldBuffers>(std::move(buffers_)));
}

} // namespace torvane::corvik
