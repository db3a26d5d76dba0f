#include "core/log.h"

#include <array>
#include <cstdint>

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void append_hex_byte(std::string &out, unsigned char byte) {
  out += "\\x";
  out += hex_digits[byte >> 4];
  out += hex_digits[byte & 0xF];
}

void append_code_point(std::string &out, uint32_t code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex_digits[(code >> shift) & 0xF];
}

// The characters a terminal or a text view takes as controls though they are printable UTF-8.
constexpr bool hidden_control(uint32_t code) {
  return (code >= 0x80 && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// A UTF-8 lead byte's range, its character's length, the value bits it carries and the least code point of that
// length (a smaller one is an overlong form).
struct utf8_lead {
  unsigned char first, last;
  size_t length;
  unsigned char bits;
  uint32_t least;
};
constexpr utf8_lead utf8_leads[] = {
    {0xC2, 0xDF, 2, 0x1F, 0x80}, {0xE0, 0xEF, 3, 0x0F, 0x800}, {0xF0, 0xF4, 4, 0x07, 0x10000}};

// The length of the well-formed UTF-8 character at the start of the text (2 to 4) and its code point, or 0 when
// the bytes there are no such character (overlong forms, surrogates and values past U+10FFFF included).
size_t utf8_character(std::string_view text, uint32_t *code) {
  const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  for (const utf8_lead &lead : utf8_leads) {
    if (byte(0) < lead.first || byte(0) > lead.last) continue;
    if (text.size() < lead.length) return 0;
    uint32_t value = byte(0) & lead.bits;
    for (size_t i = 1; i < lead.length; ++i) {
      if ((byte(i) & 0xC0) != 0x80) return 0;
      value = value << 6 | (byte(i) & 0x3F);
    }
    if (value < lead.least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *code = value;
    return lead.length;
  }
  return 0;
}

void append_control(std::string &out, unsigned char byte) {
  if (byte == '\n')
    out += "\\n";
  else if (byte == '\r')
    out += "\\r";
  else
    append_hex_byte(out, byte);
}

}  // namespace

void kestrin_log_escape(std::string_view text, std::string &out) {
  out.reserve(out.size() + text.size());
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
      append_control(out, byte);
      ++i;
      continue;
    }
    if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    uint32_t code = 0;
    const size_t length = utf8_character(text.substr(i), &code);
    if (length == 0) {
      append_hex_byte(out, byte);
      ++i;
    } else {
      if (hidden_control(code))
        append_code_point(out, code);
      else
        out.append(text.substr(i, length));
      i += length;
    }
  }
}

void kestrin_log_v(std::FILE *stream, const char *format, va_list args) {
  if (stream == nullptr) return;
  // A line formats into the stack; only a longer one takes the heap.
  std::array<char, 1024> small;
  std::string large;
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small.data(), small.size(), format, args);
  std::string_view text;
  if (length < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(length) < small.size()) {
    text = std::string_view(small.data(), static_cast<size_t>(length));
  } else {
    large.resize(static_cast<size_t>(length));
    std::vsnprintf(large.data(), large.size() + 1, format, again);
    text = large;
  }
  va_end(again);
  const bool ends_line = !text.empty() && text.back() == '\n';
  if (ends_line) text.remove_suffix(1);
  std::string line;
  kestrin_log_escape(text, line);
  if (ends_line) line += '\n';
  // One write: a line never interleaves with another thread's. A failure is the reader's, and is dropped.
  if (std::fwrite(line.data(), 1, line.size(), stream) != line.size()) std::clearerr(stream);
}

void kestrin_log_to(std::FILE *stream, const char *format, ...) {
  va_list args;
  va_start(args, format);
  kestrin_log_v(stream, format, args);
  va_end(args);
}

void kestrin_log(const char *format, ...) {
  va_list args;
  va_start(args, format);
  kestrin_log_v(stderr, format, args);
  va_end(args);
}
