/*
 * Formats messages into caller-supplied buffers of fixed size without splitting well-formed UTF-8
 * characters. The plain entry points format the whole text on the heap first, then copy it in,
 * trimming its end if it is too long. The path variant instead shortens the middle of the path, so
 * the words around it survive, and falls back to trimming the end when too little room is left. A
 * null or zero-sized buffer is left untouched.
 */
#include "core/message.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr char ellipsis[] = "\xE2\x80\xA6";  // U+2026
constexpr size_t ellipsis_length = 3;
// The least of a path kept on each side of the ellipsis; with less room the sentence is cut at its end instead.
constexpr size_t least_kept = 1;

bool continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The text into the buffer; one too long is cut at a character start and marked with the ellipsis where the
// buffer holds one, so that a cut sentence never reads as a whole one.
void fit(char *msg, size_t msg_size, const std::string &text) {
  if (text.size() < msg_size) {
    std::memcpy(msg, text.c_str(), text.size() + 1);
    return;
  }
  // The mark needs its three bytes, the terminator and at least one byte of text. With 8 bytes and
  // a 10-byte ASCII text, 4 bytes are kept, then 3 of ellipsis and the NUL; with 4 bytes, 3 are
  // kept unmarked.
  const size_t mark = msg_size > ellipsis_length + 1 ? ellipsis_length : 0;
  size_t kept = msg_size - 1 - mark;
  while (kept > 0 && continuation(text[kept])) --kept;
  std::memcpy(msg, text.data(), kept);
  std::memcpy(msg + kept, ellipsis, mark);
  msg[kept + mark] = '\0';
}

// The arguments formatted whole, however long.
std::string formatted(const char *format, va_list args) {
  // Measuring uses up args, so the second pass needs its own copy. A format error gives an empty
  // string.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

// The text is complete before the buffer is written, so an argument may point into msg itself.
void write(char *msg, size_t msg_size, const char *format, va_list args) {
  if (msg == nullptr || msg_size == 0) return;
  fit(msg, msg_size, formatted(format, args));
}

}  // namespace

void kestrin_message_set(char *msg, size_t msg_size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  write(msg, msg_size, format, args);
  va_end(args);
}

void kestrin_message_vset(char *msg, size_t msg_size, const char *format, va_list args) {
  write(msg, msg_size, format, args);
}

// Returns -1 even when there is no buffer, so a caller can report and fail in one statement.
int kestrin_message_refuse(char *msg, size_t msg_size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  write(msg, msg_size, format, args);
  va_end(args);
  return -1;
}

// The destination must hold length - cut + 4 bytes, with cut first limited to length. Moving both
// edges outward to character starts only shortens the result.
void kestrin_message_cut_middle(const char *source, size_t length, size_t cut, char *destination) {
  cut = std::min(cut, length);
  const size_t first_head = (length - cut) / 2;
  size_t head = first_head;
  while (head > 0 && head < length && continuation(source[head])) --head;
  size_t tail = first_head + cut;
  while (tail < length && continuation(source[tail])) ++tail;
  std::memcpy(destination, source, head);
  std::memcpy(destination + head, ellipsis, ellipsis_length);
  std::memcpy(destination + head + ellipsis_length, source + tail, length - tail);
  destination[head + ellipsis_length + length - tail] = '\0';
}

void kestrin_message_path(char *msg, size_t msg_size, const char *before, const char *path, const char *after, ...) {
  va_list args;
  va_start(args, after);
  kestrin_message_vpath(msg, msg_size, before, path, after, args);
  va_end(args);
}

void kestrin_message_vpath(char *msg, size_t msg_size, const char *before, const char *path, const char *after,
                           va_list args) {
  if (msg == nullptr || msg_size == 0) return;
  // Only the text after the path is a format; a percent sign in before or path is copied as it
  // stands.
  const std::string rest = formatted(after, args);
  if (before == nullptr) before = "";
  if (path == nullptr) path = "";
  const size_t length = std::strlen(path);
  const size_t fixed = std::strlen(before) + rest.size();
  const size_t room = msg_size - 1;
  if (fixed + length <= room || fixed + ellipsis_length + 2 * least_kept > room) {
    fit(msg, msg_size, before + std::string(path) + rest);
    return;
  }
  const size_t kept = room - fixed;  // the path's bytes, the ellipsis counted
  std::string shortened(kept + 1, '\0');
  // The ellipsis takes three of the kept bytes, so three more are cut: a 20-byte path with 14 kept
  // loses 9, leaving 5 + 3 + 6.
  kestrin_message_cut_middle(path, length, length - kept + ellipsis_length, shortened.data());
  std::snprintf(msg, msg_size, "%s%s%s", before, shortened.c_str(), rest.c_str());
}

// Gives "a", "a and b" or "a, b and c"; an empty list gives an empty string.
std::string kestrin_message_names(std::span<const char *const> names) {
  std::string joined;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) joined += i + 1 == names.size() ? " and " : ", ";
    joined += names[i];
  }
  return joined;
}
