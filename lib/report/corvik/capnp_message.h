// A Cap'n Proto message written word by word (`MessageWords`), for the corvik module files:
// the library's builder, with the zeroing of its reused segments after each file, cost about
// twice as much (its builders and checks for every field, its segment handling). The structs are
// the schema's (corvik.capnp), whose generated classes give their sizes; the writer places every
// object where the library's `MallocMessageBuilder` would, in segments of the sizes it picks (1024
// words, then each as large as all before it together), so a file's bytes are those the library
// would write.
//
// Placement: an object goes into the segment of the pointer that refers to it if it has room
// there, else into the newest segment if that has room for it and a landing pad, else into a new
// segment; the pointer then becomes a far pointer to the landing pad, which points at the object
// just after it. Every word is zeroed when it is allocated, so the unset fields, padding and null
// pointers are zero.

#pragma once

#include "lib/report/corvik/writers.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace torvane::corvik {

static_assert(std::endian::native == std::endian::little,
              "the message's words are written in the host's byte order");

// The segments' words that the messages one thread writes after another reuse, one buffer per
// segment index; a file's framed bytes point into them until the file is written.
struct SegmentBuffers {
  struct Buffer {
    std::unique_ptr<uint64_t[]> words;
    uint32_t capacity = 0;
  };
  std::vector<Buffer> buffers;
};

class MessageWords {
public:
  // A word of the message, and the segment it is in.
  struct Place {
    uint64_t *word = nullptr;
    uint32_t segment = 0;
  };
  // A struct in place: its data words, then its pointer slots.
  struct Struct {
    Place at;
    uint32_t data_words = 0;
    Place pointer(unsigned i) const { return {at.word + data_words + i, at.segment}; }
  };
  // The elements of a composite list, each `element_words` long.
  struct StructList {
    Place first;
    uint32_t data_words = 0;
    uint32_t element_words = 0;
    Struct operator[](size_t i) const {
      return {{first.word + i * element_words, first.segment}, data_words};
    }
  };

  // The first message of a thread takes the thread's buffers; one written while another's bytes
  // still point into them gets buffers of its own.
  MessageWords();
  MessageWords(const MessageWords &) = delete;
  MessageWords &operator=(const MessageWords &) = delete;

  template <class T> Struct init_root() {
    uint64_t *root = add_segment(1);
    segments_[0].used = 1;
    return init_struct<T>(Place{root, 0});
  }
  // The struct `ref` points to.
  template <class T> Struct init_struct(Place ref) {
    constexpr uint16_t kData = T::_capnpPrivate::dataWordSize;
    constexpr uint16_t kPointers = T::_capnpPrivate::pointerCount;
    constexpr uint32_t kWords = kData + kPointers;
    const Placed placed = allocate(ref, kWords);
    // Zeroed here, where the size is known, rather than by a call.
    std::memset(placed.object.word, 0, kWords * sizeof(uint64_t));
    *placed.tag = pointer_word(placed.tag, placed.object.word, 0) | sizes(kData, kPointers);
    return {placed.object, kData};
  }
  // A list of `count` structs, after its tag word.
  template <class T> StructList init_struct_list(Place ref, uint32_t count) {
    constexpr uint16_t kData = T::_capnpPrivate::dataWordSize;
    constexpr uint16_t kPointers = T::_capnpPrivate::pointerCount;
    const uint32_t words = count * (kData + kPointers);
    const Placed placed = allocate(ref, 1 + words);
    // Most lists are empty.
    if (words) std::memset(placed.object.word + 1, 0, size_t{words} * sizeof(uint64_t));
    *placed.tag = pointer_word(placed.tag, placed.object.word, 1) | list_size(kComposite, words);
    *placed.object.word = (uint64_t{count} << 2) | sizes(kData, kPointers);
    return {{placed.object.word + 1, placed.object.segment}, kData, kData + kPointers};
  }
  // A text: its bytes, then NUL and zeros to the end of the word.
  void set_text(Place ref, std::string_view text) {
    const uint32_t size = static_cast<uint32_t>(text.size()) + 1;
    const uint32_t words = (size + 7) / 8;
    const Placed placed = allocate(ref, words);
    placed.object.word[words - 1] = 0;
    if (!text.empty()) std::memcpy(placed.object.word, text.data(), text.size());
    *placed.tag = pointer_word(placed.tag, placed.object.word, 1) | list_size(kBytes, size);
  }
  // A list of 16-bit values, zeroed, to be written through the pointer returned.
  uint16_t *init_u16_list(Place ref, uint32_t count) {
    const uint32_t words = (count + 3) / 4;
    const Placed placed = allocate(ref, words);
    std::memset(placed.object.word, 0, size_t{words} * sizeof(uint64_t));
    *placed.tag = pointer_word(placed.tag, placed.object.word, 1) | list_size(kTwoBytes, count);
    return reinterpret_cast<uint16_t *>(placed.object.word);
  }

  void set_u16(Struct s, unsigned index, uint16_t value) { put(s, index * 2, value); }
  void set_u32(Struct s, unsigned index, uint32_t value) { put(s, index * 4, value); }
  // Bits start cleared: only a set one is written.
  void set_bit(Struct s, unsigned bit, bool value) {
    reinterpret_cast<uint8_t *>(s.at.word)[bit / 8] |= static_cast<uint8_t>(value << (bit % 8));
  }

  // Appends the stream framing's segment table to `out`, and the segments as pieces held here,
  // kept alive by `out` until it is cleared. The message is done then.
  void frame_into(FileBytes &out);

private:
  // List element sizes.
  static constexpr uint64_t kBytes = 2;
  static constexpr uint64_t kTwoBytes = 3;
  static constexpr uint64_t kComposite = 7;
  struct Segment {
    uint64_t *start = nullptr;
    uint32_t capacity = 0;
    uint32_t used = 0;
    uint32_t room() const { return capacity - used; }
  };
  // Where an object went (not zeroed yet), and the word that points at it: the pointer itself
  // or, in another segment, the landing pad just before it.
  struct Placed {
    Place object;
    uint64_t *tag;
  };

  template <class V> static void put(Struct s, unsigned offset, V value) {
    std::memcpy(reinterpret_cast<char *>(s.at.word) + offset, &value, sizeof(value));
  }
  static uint64_t pointer_word(const uint64_t *tag, const uint64_t *object, uint64_t kind) {
    const auto offset = static_cast<int32_t>(object - tag - 1);
    return (static_cast<uint64_t>(static_cast<uint32_t>(offset)) << 2) | kind;
  }
  static uint64_t sizes(uint16_t data, uint16_t pointers) {
    return (uint64_t{data} << 32) | (uint64_t{pointers} << 48);
  }
  static uint64_t list_size(uint64_t element_size, uint32_t count) {
    return (element_size | (uint64_t{count} << 3)) << 32;
  }
  Placed allocate(Place ref, uint32_t words) {
    Segment &s = segments_[ref.segment];
    if (s.room() < words) [[unlikely]]
      return allocate_elsewhere(ref, words);
    uint64_t *object = s.start + s.used;
    s.used += words;
    return {{object, ref.segment}, ref.word};
  }
  Placed allocate_elsewhere(Place ref, uint32_t words);
  // A new segment of at least `minimum` words; returns its first word.
  uint64_t *add_segment(uint32_t minimum);

  std::shared_ptr<SegmentBuffers> buffers_;
  std::vector<Segment> segments_;
  uint32_t next_size_ = 1024;
};

} // namespace torvane::corvik
