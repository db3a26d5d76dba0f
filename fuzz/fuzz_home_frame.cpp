// The launcher screenshot mode's game picture reader over hostile bytes: an accepted picture must be exactly its
// header and width x height x 3 bytes, within 4096 on a side, every pixel opaque and the bytes it came from.
#include <cstdio>
#include <cstdlib>

#include "launcher/home_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kestrin_home_frame frame;
  if (!kestrin_home_frame_parse(data, size, &frame)) {
    if (frame.pixels != nullptr || frame.width != 0 || frame.height != 0) std::abort();
    return 0;
  }
  const size_t count = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
  if (frame.width < 1 || frame.height < 1 || frame.width > kestrin_home_frame_side_limit ||
      frame.height > kestrin_home_frame_side_limit || count * 3 >= size) {
    std::fprintf(stderr, "home_frame: %dx%d accepted from %zu bytes\n", frame.width, frame.height, size);
    std::abort();
  }
  const uint8_t *rgb = data + size - count * 3;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t expected = 0xFF000000u | static_cast<uint32_t>(rgb[3 * i]) << 16 |
                              static_cast<uint32_t>(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    if (frame.pixels[i] != expected) std::abort();
  }
  kestrin_home_frame_free(&frame);
  return 0;
}
