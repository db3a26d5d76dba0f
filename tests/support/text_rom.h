// Game text tables written into test images, in the layout the text readers take (game/text.h).
//
//   std::vector<uint8_t> image(0x10000, 0);
//   kestrin::test::TextTable texts(image, 0x1000, {0, 0, 0, 0, 3, 2});   // groups 0 to 5; groups 4 and 5 hold texts
//   texts.text(4, 1, {'H', 'i', 0});                                       // group 4, index 1
//   const kestrin_text_tables tables = texts.tables();                     // every group from base0
//
// At `table` stand the group words (offsets from the table), then each group's list of 16-bit text offsets from
// base0, counts[g] words each, one list after the other; base0 follows the last list. Texts are stored from
// base0 on, one after the other; a list entry never pointed at reads 0 (the first text stored). A group after
// group 3 needs a count of 1 or more: an empty list in the middle would read as the next one. Every write is
// bounds-checked (std::vector::at). No GoogleTest here: the fuzz build links this kit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/text.h"

namespace kestrin::test {

struct TextTable {
  TextTable(std::vector<uint8_t> &image, uint64_t table, std::vector<uint32_t> counts);

  uint32_t groups() const { return static_cast<uint32_t>(counts_.size()); }
  uint64_t list_start(uint32_t group) const;
  uint64_t base0() const { return list_start(groups()); }
  // The end of the bytes written so far (the next text's place).
  uint64_t end() const { return next_text_; }

  void word(uint64_t at, uint16_t value);
  void put(uint64_t at, const std::vector<uint8_t> &data);
  // Stores a text's bytes after the previous one and points the group's list entry at it (from base0): the text's
  // image offset.
  uint64_t text(uint32_t group, uint32_t index, const std::vector<uint8_t> &data);
  // Stores a text's bytes after the previous one without pointing at it: its offset from base0.
  uint16_t store(const std::vector<uint8_t> &data);
  // Points a list entry at an offset from base0 (a text stored before, or anything).
  void point(uint32_t group, uint32_t index, uint16_t offset);

  kestrin_text_tables tables() const { return {table_, base0(), base0(), base0(), 256, 256}; }

 private:
  std::vector<uint8_t> *image_;
  uint64_t table_;
  std::vector<uint32_t> counts_;
  uint64_t next_text_;
};

// A small image holding one text table at 0x100 with `groups` groups of 16 texts each.
struct TextRom {
  static constexpr uint64_t table = 0x100;
  static constexpr uint32_t list_texts = 16;

  explicit TextRom(uint32_t group_count = 6, size_t size = 0x2000);
  TextRom(const TextRom &) = delete;
  TextRom &operator=(const TextRom &) = delete;

  uint64_t list_start(uint32_t group) const { return layout.list_start(group); }
  uint64_t base0() const { return layout.base0(); }
  void word(uint64_t at, uint16_t value) { layout.word(at, value); }
  void put(uint64_t at, const std::vector<uint8_t> &data) { layout.put(at, data); }
  uint64_t text(uint32_t group, uint32_t index, const std::vector<uint8_t> &data) {
    return layout.text(group, index, data);
  }

  kestrin_rom_image image() const { return {bytes.data(), bytes.size()}; }
  kestrin_text_tables tables() const { return layout.tables(); }

  std::vector<uint8_t> bytes;
  uint32_t groups;
  TextTable layout;
};

}  // namespace kestrin::test
