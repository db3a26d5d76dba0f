#include "game/text.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr uint64_t kBankSize = 0x4000;

// References nest at most this many levels below the text being decoded.
constexpr int kMaxReferenceDepth = 4;

// The game's texts and dictionary entries are a few hundred bytes; a decode that reads more source bytes
// than this is a hostile chain of references that expand to nothing and is refused.
constexpr uint64_t kDecodeReadBudget = uint64_t{1} << 20;

// The number of groups the table's first word gives, or 0 when the word is not a valid table length.
int groups_of_first_word(uint16_t first) {
  if ((first & 1u) != 0 || first < 8 || first > 512) return 0;
  return first / 2;
}

int table_groups(const kestrin_rom_image *image, const kestrin_text_tables *tables) {
  uint16_t first = 0;
  if (tables == nullptr || kestrin_rom_read16le(image, tables->table, &first) != 0) return 0;
  return groups_of_first_word(first);
}

uint64_t group_base(const kestrin_text_tables *tables, uint32_t group) {
  if (group < tables->threshold1) return tables->base0;
  if (group < tables->threshold2) return tables->base1;
  return tables->base2;
}

// The start of a group's list (table + its word), or -1 when the word is unreadable.
int64_t list_start(const kestrin_rom_image *image, const kestrin_text_tables *tables, uint32_t group) {
  uint16_t word = 0;
  if (kestrin_rom_read16le(image, tables->table + 2 * uint64_t{group}, &word) != 0) return -1;
  return static_cast<int64_t>(tables->table + word);
}

bool is_command(uint8_t byte) { return byte >= 6 && byte <= 15; }
bool is_reference(uint8_t byte) { return byte >= 2 && byte <= 5; }

class TextDecoder {
 public:
  TextDecoder(const kestrin_rom_image *image, const kestrin_text_tables *tables, uint8_t *output, size_t capacity)
      : image_(image), tables_(tables), output_(output), capacity_(capacity) {}

  // Copies the text at offset; at level 0 its byte 0 is copied and ends the text, deeper it ends a reference.
  int walk(uint64_t offset, int level) {
    for (;;) {
      uint8_t byte = 0;
      if (!spend()) return -2;
      if (kestrin_rom_read8(image_, offset, &byte) != 0) return -1;
      if (byte == 0) return level == 0 ? put(&byte, 1) : 0;
      if (is_reference(byte)) {
        const int result = follow(byte, offset, level);
        if (result != 0) return result;
        offset += 2;
        continue;
      }
      if (is_command(byte)) {
        uint8_t pair[2] = {byte, 0};
        if (!spend()) return -2;
        if (kestrin_rom_read8(image_, offset + 1, &pair[1]) != 0) return -1;
        if (const int result = put(pair, 2); result != 0) return result;
        offset += 2;
        continue;
      }
      if (const int result = put(&byte, 1); result != 0) return result;
      offset += 1;
    }
  }

  size_t length() const { return length_; }

 private:
  int follow(uint8_t byte, uint64_t offset, int level) {
    uint8_t index = 0;
    if (!spend()) return -2;
    if (kestrin_rom_read8(image_, offset + 1, &index) != 0) return -2;
    if (level >= kMaxReferenceDepth) return -2;
    const int64_t address = kestrin_text_address(image_, tables_, byte - 2u, index);
    if (address < 0) return static_cast<int>(address);
    return walk(static_cast<uint64_t>(address), level + 1);
  }

  bool spend() { return ++reads_ <= kDecodeReadBudget; }

  int put(const uint8_t *bytes, size_t count) {
    if (capacity_ - length_ < count) return -3;
    std::memcpy(output_ + length_, bytes, count);
    length_ += count;
    return 0;
  }

  const kestrin_rom_image *image_;
  const kestrin_text_tables *tables_;
  uint8_t *output_;
  size_t capacity_;
  size_t length_ = 0;
  uint64_t reads_ = 0;
};

// Walks a decoded text's meaningful commands in order.
class CommandCursor {
 public:
  CommandCursor(const uint8_t *text, size_t length) : text_(text), length_(length) {}

  bool next(uint8_t *command, uint8_t *parameter) {
    while (!done_ && position_ < length_) {
      const uint8_t byte = text_[position_];
      if (!is_command(byte)) {
        position_ += 1;
        continue;
      }
      if (length_ - position_ < 2) break;  // a command without its parameter ends the list
      const uint8_t value = text_[position_ + 1];
      position_ += 2;
      if (!meaningful(byte, value)) continue;
      done_ = byte == 7 || byte == 8;  // the rest of the text is not read
      *command = byte;
      *parameter = value;
      return true;
    }
    done_ = true;
    return false;
  }

 private:
  // Colours, the player's names and the box-end command do not change what a text does.
  static bool meaningful(uint8_t command, uint8_t parameter) {
    if (command == 9) return false;
    if (command == 10 && parameter <= 1) return false;
    if (command == 12 && parameter == 24) return false;
    return true;
  }

  const uint8_t *text_;
  size_t length_;
  size_t position_ = 0;
  bool done_ = false;
};

// Cells a command takes in the classic box: a symbol 1, a name 5, a number 2, a choice marker 1.
size_t command_cells(uint8_t command, uint8_t parameter) {
  if (command == 6) return 1;
  if (command == 10 && parameter <= 1) return 5;
  if (command == 12) {
    if ((parameter >= 8 && parameter <= 15) || (parameter >= 48 && parameter <= 55)) return 2;
    if (parameter >= 16 && parameter <= 23) return 1;
  }
  return 0;
}

constexpr uint32_t kCellPixels = 8;
constexpr uint32_t kPenCells = 32;

uint32_t next_cell_edge(uint32_t x) { return (x + kCellPixels - 1) & ~(kCellPixels - 1); }

void mark_cell(kestrin_text_pen *pen, uint32_t cell, uint8_t attribute, bool ink) {
  if (cell >= kPenCells) return;
  pen->attribute[cell] = attribute;
  pen->touched[cell] = 1;
  if (ink) pen->used[cell] = 1;
}

void set_place(uint32_t *out, uint32_t value) {
  if (out != nullptr) *out = value;
}

}  // namespace

uint64_t kestrin_rom_location(uint32_t bank, uint64_t address) {
  if (bank == 0) return address;
  return (uint64_t{bank} - 1) * kBankSize + address;
}

int kestrin_rom_read_bytes(const kestrin_rom_image *image, uint64_t offset, uint8_t *out, size_t count) {
  if (image == nullptr || image->data == nullptr || offset > image->size || image->size - offset < count) return -1;
  if (count != 0) std::memcpy(out, image->data + offset, count);
  return 0;
}

int kestrin_rom_read8(const kestrin_rom_image *image, uint64_t offset, uint8_t *out) {
  return kestrin_rom_read_bytes(image, offset, out, 1);
}

int kestrin_rom_next8(const kestrin_rom_image *image, uint64_t *offset, uint8_t *out) {
  if (kestrin_rom_read8(image, *offset, out) != 0) return -1;
  *offset += 1;
  return 0;
}

int kestrin_rom_read16le(const kestrin_rom_image *image, uint64_t offset, uint16_t *out) {
  uint8_t bytes[2];
  if (kestrin_rom_read_bytes(image, offset, bytes, 2) != 0) return -1;
  *out = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  return 0;
}

int kestrin_rom_read16be(const kestrin_rom_image *image, uint64_t offset, uint16_t *out) {
  uint8_t bytes[2];
  if (kestrin_rom_read_bytes(image, offset, bytes, 2) != 0) return -1;
  *out = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
  return 0;
}

int kestrin_text_groups(const kestrin_rom_image *image, const kestrin_text_tables *tables) {
  return table_groups(image, tables);
}

int kestrin_text_count(const kestrin_rom_image *image, const kestrin_text_tables *tables, uint32_t group) {
  const int groups = table_groups(image, tables);
  if (groups == 0 || group < 4 || group >= static_cast<uint32_t>(groups)) return -2;
  const int64_t start = list_start(image, tables, group);
  if (start < 0) return -1;
  // Group 0's list begins right after the table, whose length is the first word.
  if (start == list_start(image, tables, 0)) return 0;
  // A list ends where the next list starts; the last one ends at base0.
  uint64_t end = tables->base0;
  for (uint32_t other = 4; other < static_cast<uint32_t>(groups); ++other) {
    const int64_t other_start = list_start(image, tables, other);
    if (other_start < 0) return -1;
    if (other_start > start && static_cast<uint64_t>(other_start) < end) end = static_cast<uint64_t>(other_start);
  }
  const uint64_t begin = static_cast<uint64_t>(start);
  if (end <= begin || (end - begin) % 2 != 0 || end - begin > 512) return -2;
  return static_cast<int>((end - begin) / 2);
}

int64_t kestrin_text_address(const kestrin_rom_image *image, const kestrin_text_tables *tables, uint32_t group,
                             uint32_t index) {
  const int groups = table_groups(image, tables);
  if (groups == 0 || group >= static_cast<uint32_t>(groups)) return -2;
  const int64_t start = list_start(image, tables, group);
  if (start < 0) return -1;
  // Text offsets are kept in 32 bits by the language tables and the text box; a list starting past the
  // signed 32-bit range is a structure no game has, and is refused as such.
  if (start > std::numeric_limits<int32_t>::max()) return -2;
  if (index > 255) return -1;
  uint16_t word = 0;
  if (kestrin_rom_read16le(image, static_cast<uint64_t>(start) + 2 * uint64_t{index}, &word) != 0) return -1;
  const uint64_t base = group_base(tables, group);
  if (base >= image->size || image->size - base <= word) return -1;
  return static_cast<int64_t>(base + word);
}

int kestrin_text_decode(const kestrin_rom_image *image, const kestrin_text_tables *tables, uint32_t group,
                        uint32_t index, uint8_t *output, size_t capacity, size_t *length) {
  TextDecoder decoder(image, tables, output, capacity);
  const int64_t address = kestrin_text_address(image, tables, group, index);
  const int result = address < 0 ? static_cast<int>(address) : decoder.walk(static_cast<uint64_t>(address), 0);
  if (length != nullptr) *length = decoder.length();
  return result;
}

int kestrin_text_same_commands(const uint8_t *a, size_t a_length, const uint8_t *b, size_t b_length) {
  CommandCursor first(a, a_length);
  CommandCursor second(b, b_length);
  for (;;) {
    uint8_t first_command = 0, first_parameter = 0, second_command = 0, second_parameter = 0;
    const bool first_more = first.next(&first_command, &first_parameter);
    const bool second_more = second.next(&second_command, &second_parameter);
    if (first_more != second_more) return 0;
    if (!first_more) return 1;
    if (first_command != second_command || first_parameter != second_parameter) return 0;
  }
}

size_t kestrin_text_longest_line(const uint8_t *text, size_t length) {
  size_t longest = 0;
  size_t count = 0;
  size_t position = 0;
  while (position < length) {
    const uint8_t byte = text[position];
    if (!is_command(byte)) {
      if (byte <= 1) {
        longest = std::max(longest, count);
        count = 0;
      } else if (byte >= 16) {
        count += 1;
      }
      position += 1;
      continue;
    }
    if (length - position < 2) break;  // a command cut off by the end stops the count
    const uint8_t parameter = text[position + 1];
    position += 2;
    if (byte == 7 || byte == 8) {
      longest = std::max(longest, count);
      count = 0;
    } else {
      count += command_cells(byte, parameter);
    }
  }
  return std::max(longest, count);
}

int kestrin_text_font(const kestrin_rom_image *image, uint64_t font_offset, kestrin_game_font *font) {
  *font = {};
  constexpr size_t kGlyphBytes = 16;
  constexpr size_t kFontBytes = 256 * kGlyphBytes;
  uint8_t glyphs[kFontBytes];
  if (kestrin_rom_read_bytes(image, font_offset, glyphs, kFontBytes) != 0) return -1;
  for (unsigned code = 16; code < 256; ++code) {
    // Paper is colour 3 (both planes set): a column has ink where any of the 16 bytes has a 0 bit.
    uint8_t paper = 0xFF;
    for (size_t i = 0; i < kGlyphBytes; ++i) paper &= glyphs[code * kGlyphBytes + i];
    const unsigned ink = static_cast<uint8_t>(~paper);  // bit 7 is column 0
    if (ink == 0) {
      font->advance[code] = 5;
      continue;
    }
    unsigned left = 0;
    while ((ink & (0x80u >> left)) == 0) ++left;
    unsigned last = 7;
    while ((ink & (0x80u >> last)) == 0) --last;
    const unsigned width = last - left + 1;
    font->left[code] = static_cast<uint8_t>(left);
    font->width[code] = static_cast<uint8_t>(width);
    font->advance[code] = static_cast<uint8_t>(last < 7 ? width + 1 : width);
  }
  return 0;
}

void kestrin_text_font_fixed(const kestrin_game_font *font, kestrin_game_font *fixed) {
  kestrin_game_font result = {};
  for (unsigned code = 16; code < 256; ++code) {
    result.advance[code] = 8;
    result.width[code] = font->width[code] != 0 ? 8 : 0;
  }
  *fixed = result;
}

void kestrin_text_place(kestrin_text_pen *pen, const kestrin_game_font *font, uint8_t code, uint8_t attribute, int kept,
                        uint32_t *x, uint32_t *glyph_column, uint32_t *width) {
  if (kept != 0 || code < 16) {
    pen->joined = 0;
    pen->x = next_cell_edge(pen->x);
    set_place(x, pen->x);
    set_place(glyph_column, 0);
    set_place(width, kCellPixels);
    mark_cell(pen, pen->x / kCellPixels, attribute, true);
    pen->right = pen->x + kCellPixels;
    pen->x += kCellPixels;
    return;
  }
  const uint32_t left = font->left[code];
  const uint32_t ink = font->width[code];
  const uint32_t advance = font->advance[code];
  if (ink == 0) {
    pen->joined = 0;
    set_place(x, pen->x);
    set_place(glyph_column, left);
    set_place(width, 0);
    const uint32_t cell = pen->x / kCellPixels;
    if (cell < kPenCells && pen->used[cell] == 0) mark_cell(pen, cell, attribute, false);
    pen->x += advance;
    return;
  }
  // The last glyph's ink ran to its tile's edge with no gap after it: a glyph with blank columns at its left
  // keeps one of them.
  if (pen->joined != 0 && left != 0) pen->x += 1;
  pen->joined = left + ink == kCellPixels ? 1 : 0;
  const uint32_t cell = pen->x / kCellPixels;
  if (pen->x % kCellPixels != 0 && cell < kPenCells && pen->used[cell] != 0 && pen->attribute[cell] != attribute)
    pen->x = next_cell_edge(pen->x);
  set_place(x, pen->x);
  set_place(glyph_column, left);
  set_place(width, ink);
  const uint32_t last_cell = (pen->x + ink - 1) / kCellPixels;
  for (uint32_t c = pen->x / kCellPixels; c <= last_cell && c < kPenCells; ++c) mark_cell(pen, c, attribute, true);
  pen->right = pen->x + ink;
  pen->x += advance;
}
