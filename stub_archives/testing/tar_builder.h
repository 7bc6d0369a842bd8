// File: stub_archives/testing/tar_builder.h
//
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
    if (path.size() > 100) {
      std::string name(path);
      name.push_back('\0');
      header("././@LongLink", name.size(), 'L');
      pad_data(name);
      path = path.substr(0, 100);
    }
    header(path, data.size(), type);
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
};

} // namespace torvane::testing_support
