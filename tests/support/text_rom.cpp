/*
 * Lays out a text table inside an image the caller owns. The constructor writes the group words
 * from the list sizes, and the lists' total length fixes base0. After that each stored text moves
 * next_text_ forward, and point() writes its offset into a list.
 */
#include "support/text_rom.h"

#include <algorithm>
#include <utility>

namespace kestrin::test {

TextTable::TextTable(std::vector<uint8_t> &image, uint64_t table, std::vector<uint32_t> counts)
    : image_(&image), table_(table), counts_(std::move(counts)), next_text_(0) {
  for (uint32_t g = 0; g < groups(); ++g) word(table_ + 2 * g, static_cast<uint16_t>(list_start(g) - table_));
  next_text_ = base0();
}

uint64_t TextTable::list_start(uint32_t group) const {
  // With the table at 0x1000 and counts {0, 0, 0, 0, 3, 2}, group 4's list starts at 0x100C, group
  // 5's at 0x1012, and base0 is 0x1016.
  uint64_t at = table_ + 2ull * groups();
  for (uint32_t g = 0; g < group && g < groups(); ++g) at += 2ull * counts_[g];
  return at;
}

void TextTable::word(uint64_t at, uint16_t value) {
  image_->at(at) = static_cast<uint8_t>(value);
  image_->at(at + 1) = static_cast<uint8_t>(value >> 8);
}

void TextTable::put(uint64_t at, const std::vector<uint8_t> &data) {
  // Without this, size() - 1 below would wrap for empty data.
  if (data.empty()) return;
  image_->at(at + data.size() - 1);  // the range's last byte must lie in the image
  std::copy(data.begin(), data.end(), image_->begin() + static_cast<std::ptrdiff_t>(at));
}

uint16_t TextTable::store(const std::vector<uint8_t> &data) {
  const uint64_t at = next_text_;
  put(at, data);
  next_text_ += data.size();
  return static_cast<uint16_t>(at - base0());
}

uint64_t TextTable::text(uint32_t group, uint32_t index, const std::vector<uint8_t> &data) {
  const uint16_t offset = store(data);
  point(group, index, offset);
  return base0() + offset;
}

void TextTable::point(uint32_t group, uint32_t index, uint16_t offset) {
  word(list_start(group) + 2ull * index, offset);
}

TextRom::TextRom(uint32_t group_count, size_t size)
    : bytes(size, 0), groups(group_count), layout(bytes, table, std::vector<uint32_t>(group_count, list_texts)) {}

}  // namespace kestrin::test
