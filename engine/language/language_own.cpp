/*
 * Encodes the readable text syntax into the game font's bytes and finds the program's own texts by
 * row number or by key and language. The encoder walks the source from left to right and sends
 * each piece down one of three paths: escape, ASCII or UTF-8. Each path reports how many
 * characters it read, 0 meaning failure, and writes through a bounded writer. The own-text table
 * has no index, so own_row scans it from the start on each call. Keys and texts found there are
 * views into the table, to be read by their lengths.
 */
#include "engine/language/language_own.h"

#include <array>
#include <cstring>
#include <string_view>

#include "engine/language/language.h"
#include "engine/language/language_config.h"
#include "engine/language/language_table.h"

namespace {

// The font's codes 0x80 to 0xDF by character; 0 where a code has none.
constexpr std::array<char32_t, 96> letters = {
    U'À', U'Â', U'Ä', U'Æ', U'Ç', U'È', U'É', U'Ê', U'Ë', U'Î', U'Ï', U'Ñ', U'Ö', U'Œ', U'Ù', U'Û',  // 0x80
    U'Ü', U'ß', 0,    0,    0,    0,    0,    0,    U'¡', U'¿', 0,    0,    0,    0,    0,    0,     // 0x90
    U'à', U'â', U'ä', U'æ', U'ç', U'è', U'é', U'ê', U'ë', U'î', U'ï', U'ñ', U'ö', U'œ', U'ù', U'û',  // 0xA0
    U'ü', U'´', 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,     // 0xB0
    U'Ô', U'°', U'Á', U'Í', U'Ó', U'Ú', U'Ì', U'Ò', U'Å', 0,    0,    0,    0,    0,    0,    0,     // 0xC0
    U'ô', U'ª', U'á', U'í', U'ó', U'ú', U'ì', U'ò', U'å', 0,    0,    0,    0,    0,    0,    0,     // 0xD0
};
// The code of letters[0]; index i stands for code 0x80 + i, so U'à' at index 32 is 0xA0.
constexpr uint8_t first_letter_code = 0x80;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two hexadecimal digits at the text's start, or -1.
int hex_byte(std::string_view text) {
  if (text.size() < 2) return -1;
  const int high = hex_digit(text[0]), low = hex_digit(text[1]);
  return high < 0 || low < 0 ? -1 : high << 4 | low;
}

struct Writer {
  uint8_t *output;
  size_t capacity;
  size_t length = 0;
  bool put(uint8_t byte) {
    // A full output refuses the byte but keeps those already written; with capacity 0 the output
    // pointer is not touched.
    if (length == capacity) return false;
    output[length++] = byte;
    return true;
  }
};

// An escape at the text's start (after its backslash): the bytes written and the characters read, or 0 read.
size_t encode_escape(std::string_view text, Writer &out) {
  // Only the start is compared, so "\now" is a line break followed by "ow".
  if (text.starts_with("n")) return out.put(0x01) ? 1 : 0;
  if (text.starts_with("\\")) return out.put('\\') ? 1 : 0;
  if (text.starts_with("stop")) return out.put(0x0C) && out.put(0x18) ? 4 : 0;
  // The size test comes first so that text[6] exists. "col(1F)" writes 0x09 0x1F and reads 7
  // characters.
  if (text.starts_with("col(") && text.size() >= 7 && text[6] == ')') {
    const int value = hex_byte(text.substr(4));
    return value >= 0 && out.put(0x09) && out.put(static_cast<uint8_t>(value)) ? 7 : 0;
  }
  if (text.starts_with("x")) {
    const int value = hex_byte(text.substr(1));
    // Above 0 refuses both bad digits (-1) and "00", because 0x00 ends an encoded text.
    return value > 0 && out.put(static_cast<uint8_t>(value)) ? 3 : 0;
  }
  return 0;
}

// One UTF-8 character of two to four bytes at the text's start: the characters read (0 for a sequence cut
// short, a byte that is not a continuation, a lead byte that starts none, or a longer form than needed).
size_t decode_utf8(std::string_view text, char32_t *character) {
  // The text must not be empty. For the bytes C3 A0 the lead gives 3, and 3 << 6 | 0x20 is U+00E0.
  const auto lead = static_cast<uint8_t>(text[0]);
  size_t size = 0;
  char32_t value = 0, least = 0;
  if ((lead & 0xE0) == 0xC0) {
    size = 2, value = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    size = 3, value = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    size = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < size) return 0;
  for (size_t i = 1; i < size; ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if ((byte & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte & 0x3F);
  }
  // Refuses longer forms: C1 81 decodes to 0x41, below the 0x80 that two bytes are needed for.
  if (value < least) return 0;
  *character = value;
  return size;
}

bool encode_character(char32_t character, Writer &out) {
  if (character >= 0x20 && character <= 0x7E) return out.put(static_cast<uint8_t>(character));
  // Must come before the search: 0 marks the table's gaps, so U+0000 would otherwise match the
  // first gap and encode as 0x92.
  if (character == 0) return false;
  for (size_t i = 0; i < letters.size(); ++i) {
    if (letters[i] == character) return out.put(static_cast<uint8_t>(first_letter_code + i));
  }
  return false;
}

struct OwnRow {
  std::string_view key, text;
  uint32_t language = 0;
};

// The n-th row: 1 with it, 0 for a row that is not one, -1 past the last row.
int own_row(uint32_t n, OwnRow *row) {
  language_line_reader reader{kestrin_language_own_texts};
  std::string_view line;
  uint32_t seen = 0;
  while (reader.next(&line)) {
    // The order of the two tests matters: seen goes up only for lines that are not comments.
    if (language_line_is_comment(line) || seen++ != n) continue;
    std::string_view rest = line, code;
    if (!language_next_field(&rest, &row->key) || !language_next_field(&rest, &code)) return 0;
    // The text is all that is left, not a third field, so a further tab stays in it; the encoder
    // has no byte for a tab.
    row->text = rest;
    if (code.empty() || code.size() > 7 || language_code_parse(code, &row->language) != 0) return 0;
    return 1;
  }
  return -1;
}

}  // namespace

int language_text_encode(const char *text, size_t length, uint8_t *output, size_t capacity, size_t *out_length) {
  *out_length = 0;
  if (text == nullptr && length != 0) return -1;
  const std::string_view source(text != nullptr ? text : "", length);
  // Without an output the capacity is 0, so the first put fails and the call returns -1.
  Writer out{output, output != nullptr ? capacity : 0};
  size_t at = 0;
  while (at < source.size()) {
    size_t read = 0;
    const auto byte = static_cast<uint8_t>(source[at]);
    if (byte == '\\') {
      read = encode_escape(source.substr(at + 1), out);
      // Adds the backslash to the count while keeping 0 as the failure: "\stop" reads 4 + 1 = 5.
      read = read == 0 ? 0 : read + 1;
    } else if (byte < 0x80) {
      read = encode_character(byte, out) ? 1 : 0;
    } else {
      char32_t character = 0;
      read = decode_utf8(source.substr(at), &character);
      if (read != 0 && !encode_character(character, out)) read = 0;
    }
    if (read == 0) return -1;
    at += read;
  }
  // The final 0x00 needs room too: "ab" takes a capacity of 3.
  if (!out.put(0)) return -1;
  *out_length = out.length;
  return 0;
}

int language_own_nth(uint32_t n, const char **key, size_t *key_length, uint32_t *language, const char **text,
                     size_t *text_length) {
  OwnRow row;
  // A bad row and the end of the table both give -1, so a caller cannot take -1 as the end.
  if (own_row(n, &row) != 1) return -1;
  *key = row.key.data();
  *key_length = row.key.size();
  *language = row.language;
  *text = row.text.data();
  *text_length = row.text.size();
  return 0;
}

int language_own_text(const char *key, uint32_t language, uint8_t *output, size_t capacity, size_t *out_length) {
  *out_length = 0;
  if (key == nullptr) return -1;
  const std::string_view wanted(key);
  OwnRow row;
  int found = 0;
  for (uint32_t n = 0; (found = own_row(n, &row)) >= 0; ++n) {
    // A bad row may have set its key while the language is still an earlier row's, so only a
    // result of 1 may be compared. Bad rows are passed over; the search ends at -1.
    if (found == 1 && row.language == language && row.key == wanted) {
      return language_text_encode(row.text.data(), row.text.size(), output, capacity, out_length);
    }
  }
  return -1;
}
