#include "launcher/home_frame.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

#include "game/whole_file.h"

namespace {

// A side is read up to this (its digits held in 32 bits), so that one over the limit is told as such.
constexpr uint32_t kSideRead = 99999999;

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

// The first bytes of a file too long to be a picture, where its header would be, and its size: false (with the
// reader's error number) when it cannot be read.
bool read_head(const char *path, uint8_t (&head)[kestrin_home_frame_header_limit], size_t *length, uint64_t *size,
               int *error) {
  FILE *file = kestrin_file_open_plain(path, error);
  if (file == nullptr) return false;
  struct stat info {};
  const bool stated = ::fstat(::fileno(file), &info) == 0;
  *size = stated ? static_cast<uint64_t>(info.st_size) : 0;
  *length = std::fread(head, 1, sizeof head, file);
  *error = !stated ? errno : std::ferror(file) != 0 ? EIO : 0;
  std::fclose(file);
  return *error == 0;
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

int kestrin_home_frame_read(const char *path, kestrin_home_frame *out, int *error, uint64_t *size) {
  *out = {};
  if (size != nullptr) *size = 0;
  const kestrin_file_held held = kestrin_file_hold(path, kestrin_home_frame_file_limit);
  int oversized = 0, read = 0, failure = held.error;
  if (held.bytes) {
    read = kestrin_home_frame_parse(held.bytes.get(), held.length, out, &oversized);
    if (size != nullptr) *size = held.length;
  } else if (held.error == EFBIG) {
    // Too long for any picture: only its header tells whether it asks for more pixels than taken.
    uint8_t head[kestrin_home_frame_header_limit];
    size_t length = 0;
    uint64_t file_size = 0;
    if (read_head(path, head, &length, &file_size, &failure)) {
      kestrin_home_frame unread;
      kestrin_home_frame_parse(head, length, &unread, &oversized);
      kestrin_home_frame_free(&unread);  // a head that is a picture by itself is still not the file
      if (size != nullptr) *size = file_size;
    }
  }
  if (error != nullptr) *error = failure != 0 ? failure : oversized != 0 ? EFBIG : 0;
  return read;
}

void kestrin_home_frame_free(kestrin_home_frame *frame) {
  if (frame == nullptr) return;
  std::free(frame->pixels);
  *frame = {};
}
