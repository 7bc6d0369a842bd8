// libFuzzer target: arbitrary bytes as a PDU, decoded with the generic value reader, the skip
// reader and the buffered reader (read back as a value), each on its own. Nothing may crash, read
// past the buffer or allocate beyond what the input justifies (ASan's allocation limit and the
// fuzzer's RSS limit enforce that). Build with -DTORVANE_FUZZ=ON (clang); run with
// watch_client/qbin/fuzz/run.sh.

#include "watch_client/qbin/value.h"

#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace torvane::qbin;
  // A copy of exactly `size` bytes, so that a read one past the end is caught.
  std::vector<uint8_t> pdu(data, data + size);
  const std::span<const uint8_t> bytes(pdu);
  {
    ValueReader value;
    (void)decode_pdu(bytes, value);
  }
  {
    SkipReader skip;
    (void)decode_pdu(bytes, skip);
  }
  {
    ContentReader content;
    if (decode_pdu(bytes, content).ok()) (void)read_content<ValueReader>(content.take());
  }
  return 0;
}
