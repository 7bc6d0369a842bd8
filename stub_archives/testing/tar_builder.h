// Builds small GNU tar streams (and their zstd compression) in memory for tests of the
// archive readers. Long names go into "././@LongLink" records, as GNU tar writes them.

#pragma once

#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::testing_support {

class TarBuilder {
public:
  TarBuilder &file(std::string_view path, std::string_view data) { return entry(path, data, '0'); }
  TarBuilder &dir(std::string_view path) { return entry(path, "", '5'); }

  TarBuilder &entry(std::string_view path, std::string_view data, char type) {
    const std::string full_path(path);
    if (path.size() > 100) {
      std::string name(path);
      name.push_back('\0');
      header("././@LongLink", name.size(), 'L');
      pad_data(name);
      path = path.substr(0, 100);
    }
    header(path, data.size(), type);
    std::string record(1, type == '0' ? 'f' : type == '5' ? 'd' : 'o');
    append_le(record, out_.size(), 4);
    append_le(record, data.size(), 4);
    append_le(record, full_path.size(), 2);
    toc_ += record + full_path;
    pad_data(data);
    return *this;
  }

  // The stream with its two closing zero blocks.
  std::string finish() const { return out_ + std::string(1024, '\0'); }

  static std::vector<uint8_t> compress(const std::string &tar) {
    std::vector<uint8_t> out(ZSTD_compressBound(tar.size()));
    size_t n = ZSTD_compress(out.data(), out.size(), tar.data(), tar.size(), 3);
    out.resize(ZSTD_isError(n) ? 0 : n);
    return out;
  }

  std::vector<uint8_t> compressed() const { return compress(finish()); }

  // The entries so far, without the closing blocks: a stretch of a larger stream.
  const std::string &stream() const { return out_; }

  // One frame per part, each recording its size, one after the other.
  static std::vector<uint8_t> compress_frames(const std::vector<std::string> &parts) {
    std::vector<uint8_t> out;
    for (const std::string &part : parts) {
      std::vector<uint8_t> frame = compress(part);
      out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
  }

  // The table-of-contents records of the entries so far (as scripts/frame_stub_archive writes
  // them), for a stream whose first byte lies at `base` in the archive.
  std::string toc(size_t base = 0) const {
    std::string out;
    for (size_t at = 0; at < toc_.size();) {
      std::string record = toc_.substr(at, 11);
      size_t offset = 0;
      for (int i = 3; i >= 0; --i) offset = offset << 8 | static_cast<unsigned char>(record[1 + i]);
      record.replace(1, 4, le(offset + base, 4));
      size_t length = static_cast<unsigned char>(toc_[at + 9]) |
                      static_cast<size_t>(static_cast<unsigned char>(toc_[at + 10])) << 8;
      out += record + toc_.substr(at + 11, length);
      at += 11 + length;
    }
    return out;
  }

  // The skippable frame that carries table-of-contents records, compressed.
  static std::vector<uint8_t> toc_frame(const std::string &records) {
    std::vector<uint8_t> payload = compress(records);
    std::string head = le(0x184D2A5E, 4) + le(payload.size(), 4);
    std::vector<uint8_t> out(head.begin(), head.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
  }

  // One frame whose header does not record its size, as a compressing pipe writes it.
  static std::vector<uint8_t> compress_without_size(const std::string &tar) {
    ZSTD_CCtx *ctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_contentSizeFlag, 0);
    std::vector<uint8_t> out(ZSTD_compressBound(tar.size()));
    ZSTD_inBuffer in{tar.data(), tar.size(), 0};
    ZSTD_outBuffer buffer{out.data(), out.size(), 0};
    size_t left = ZSTD_compressStream2(ctx, &buffer, &in, ZSTD_e_end);
    ZSTD_freeCCtx(ctx);
    out.resize(ZSTD_isError(left) || left != 0 ? 0 : buffer.pos);
    return out;
  }

private:
  static std::string le(size_t value, int bytes) {
    std::string out;
    append_le(out, value, bytes);
    return out;
  }
  static void append_le(std::string &out, size_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
  }

  void header(std::string_view name, size_t size, char type) {
    char h[512] = {};
    std::memcpy(h, name.data(), std::min<size_t>(name.size(), 100));
    std::snprintf(h + 100, 8, "%07o", 0644);
    std::snprintf(h + 108, 8, "%07o", 0);
    std::snprintf(h + 116, 8, "%07o", 0);
    std::snprintf(h + 124, 12, "%011zo", size);
    std::snprintf(h + 136, 12, "%011o", 0);
    h[156] = type;
    std::memcpy(h + 257, "ustar  ", 8);
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    std::snprintf(h + 148, 8, "%06o", sum);
    out_.append(h, sizeof(h));
  }
  void pad_data(std::string_view data) {
    out_.append(data);
    out_.append((512 - data.size() % 512) % 512, '\0');
  }

  std::string out_;
  std::string toc_;
};

} // namespace torvane::testing_support
