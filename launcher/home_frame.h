// The game picture the launcher's screenshot mode draws the pause menu over: a binary PPM as the session's
// "--screenshot" writes it. "P6", then the width, the height and the maximum value 255, each a run of decimal digits
// after white space, one white-space byte, then exactly width x height pixels of three bytes (red, green, blue).
// Width and height are 1 to 4096; anything else is refused. Numbers are read digit by digit with a bound, never
// past the bytes given.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int32_t kestrin_home_frame_side_limit = 4096;
// The longest file read whole: the largest picture's pixels and room for its header's white space and digits.
inline constexpr uint64_t kestrin_home_frame_header_limit = 4096;
inline constexpr uint64_t kestrin_home_frame_file_limit =
    static_cast<uint64_t>(kestrin_home_frame_side_limit) * kestrin_home_frame_side_limit * 3 +
    kestrin_home_frame_header_limit;

struct kestrin_home_frame {
  int32_t width, height;
  uint32_t *pixels;  // 0xFFRRGGBB, rows of width; owned (kestrin_home_frame_free)
};

// 1 with the picture in out; 0 with out empty when the bytes are not such a picture or memory runs out. On 0,
// *oversized (when given) is 1 when the header names a side over the limit, else 0.
int kestrin_home_frame_parse(const uint8_t *bytes, size_t size, kestrin_home_frame *out, int *oversized = nullptr);
// The same for a plain file, read whole and opened without blocking; a file longer than
// kestrin_home_frame_file_limit only has its first kestrin_home_frame_header_limit bytes read (its header), never
// its whole. On 0, *error (when given) is the reader's error number when the file cannot be read
// (kestrin_file_read_reason words it); EFBIG when its header names a side over the limit; or 0 when its bytes are
// not such a picture. *size (when given) is then the file's size in bytes (0 when it cannot be read).
int kestrin_home_frame_read(const char *path, kestrin_home_frame *out, int *error = nullptr, uint64_t *size = nullptr);
void kestrin_home_frame_free(kestrin_home_frame *frame);
