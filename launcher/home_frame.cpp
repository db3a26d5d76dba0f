#include "launcher/home_frame.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "game/whole_file.h"

namespace {

// A side is read up to this (its digits held in 32 bits), so that one over the limit is told as such.
constexpr uint32_t kSideRead = 99999999;
// Room for the header's white space and digits beside the largest picture's pixels.
constexpr size_t kHeaderLimit = 4096;
constexpr size_t kFileLimit =
    static_cast<size_t>(kestrin_home_frame_side_limit) * kestrin_home_frame_side_limit * 3 + kHeaderLimit;

bool white(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The bytes still to read.
struct cursor {
  const uint8_t *at;
  const uint8_t *end;
};

// White space, then a run of digits whose value is at most limit; false for anything else.
bool number(cursor *c, uint32_t limit, uint32_t *out) {
  const uint8_t *start = c->at;
  while (c->at < c->end && white(*c->at)) ++c->at;
  if (c->at == start || c->at == c->end || *c->at < '0' || *c->at > '9') return false;
  uint32_t value = 0;
  for (; c->at < c->end && *c->at >= '0' && *c->at <= '9'; ++c->at) {
    value = value * 10 + static_cast<uint32_t>(*c->at - '0');
    if (value > limit) return false;
  }
  *out = value;
  return true;
}

}  // namespace

int kestrin_home_frame_parse(const uint8_t *bytes, size_t size, kestrin_home_frame *out, int *oversized) {
  *out = {};
  if (oversized != nullptr) *oversized = 0;
  if (bytes == nullptr || size < 2 || bytes[0] != 'P' || bytes[1] != '6') return 0;
  cursor c{bytes + 2, bytes + size};
  uint32_t width = 0, height = 0, maximum = 0;
  if (!number(&c, kSideRead, &width) || !number(&c, kSideRead, &height) || !number(&c, 255, &maximum)) return 0;
  if (width > kestrin_home_frame_side_limit || height > kestrin_home_frame_side_limit) {
    if (oversized != nullptr) *oversized = 1;
    return 0;
  }
  if (width == 0 || height == 0 || maximum != 255 || c.at == c.end || !white(*c.at)) return 0;
  ++c.at;
  const size_t count = static_cast<size_t>(width) * height;
  if (static_cast<size_t>(c.end - c.at) != count * 3) return 0;
  auto *pixels = static_cast<uint32_t *>(std::malloc(count * sizeof(uint32_t)));
  if (pixels == nullptr) return 0;
  for (size_t i = 0; i < count; ++i, c.at += 3)
    pixels[i] = 0xFF000000u | static_cast<uint32_t>(c.at[0]) << 16 | static_cast<uint32_t>(c.at[1]) << 8 | c.at[2];
  *out = {static_cast<int32_t>(width), static_cast<int32_t>(height), pixels};
  return 1;
}

int kestrin_home_frame_read(const char *path, kestrin_home_frame *out, int *error) {
  *out = {};
  const kestrin_file_held held = kestrin_file_hold(path, kFileLimit);
  int oversized = 0;
  const int read = held.bytes ? kestrin_home_frame_parse(held.bytes.get(), held.length, out, &oversized) : 0;
  if (error != nullptr) *error = held.bytes ? (oversized != 0 ? EFBIG : 0) : held.error;
  return read;
}

void kestrin_home_frame_free(kestrin_home_frame *frame) {
  if (frame == nullptr) return;
  std::free(frame->pixels);
  *frame = {};
}
