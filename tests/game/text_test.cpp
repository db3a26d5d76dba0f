/*
 * Checks how game text is located in a ROM image, expanded, compared, measured and placed on a
 * line of 8-pixel cells. The tests follow that path: bounded reads, the table of groups and lists,
 * the address of one text, its dictionary references, then the font metrics that move a pen.
 * TextRom supplies the image, and tests overwrite words or cut the image short to reach a chosen
 * failure. Decoding broadly answers -1 for data outside the image, -2 for a broken structure and
 * -3 for a full output, so the exact code matters as much as the failure.
 */
#include "game/text.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

#include "support/text_rom.h"

namespace {

using Bytes = std::vector<uint8_t>;

using kestrin::test::TextRom;

struct Decoded {
  int result;
  Bytes text;
};

Decoded decode(const TextRom &rom, uint32_t group, uint32_t index, size_t capacity = 256) {
  const kestrin_rom_image image = rom.image();
  const kestrin_text_tables tables = rom.tables();
  // The fill byte and the odd starting length are markers. A byte that is counted but not written
  // shows up as 0xEE, and a length the decoder fails to set resizes the result to 12345 bytes, so
  // the text comparison fails.
  Bytes out(capacity, 0xEE);
  size_t length = 12345;
  const int result = kestrin_text_decode(&image, &tables, group, index, out.data(), capacity, &length);
  // On failure too, length is the number of bytes written so far, so a caller can compare partial
  // output.
  out.resize(length);
  return {result, out};
}

TEST(TextRead, ReadersStopAtTheImageEnd) {
  const uint8_t data[] = {0x12, 0x34, 0x56};
  const kestrin_rom_image image{data, sizeof data};
  uint8_t byte = 0;
  uint16_t word = 0;
  EXPECT_EQ(kestrin_rom_read8(&image, 2, &byte), 0);
  EXPECT_EQ(byte, 0x56);
  EXPECT_EQ(kestrin_rom_read8(&image, 3, &byte), -1);
  EXPECT_EQ(kestrin_rom_read16le(&image, 1, &word), 0);
  EXPECT_EQ(word, 0x5634);
  EXPECT_EQ(kestrin_rom_read16be(&image, 1, &word), 0);
  EXPECT_EQ(word, 0x3456);
  EXPECT_EQ(kestrin_rom_read16le(&image, 2, &word), -1);
  // Adding the two bytes of the word to this offset would wrap round to 1 and look in range, so
  // the bound has to hold without that overflow. The SIZE_MAX length below does the same for a
  // byte count: 1 plus it wraps to 0.
  EXPECT_EQ(kestrin_rom_read16be(&image, std::numeric_limits<uint64_t>::max(), &word), -1);
  uint8_t three[3] = {};
  EXPECT_EQ(kestrin_rom_read_bytes(&image, 0, three, 3), 0);
  EXPECT_EQ(kestrin_rom_read_bytes(&image, 1, three, 3), -1);
  EXPECT_EQ(kestrin_rom_read_bytes(&image, 1, three, std::numeric_limits<size_t>::max()), -1);
  uint64_t offset = 2;
  EXPECT_EQ(kestrin_rom_next8(&image, &offset, &byte), 0);
  EXPECT_EQ(offset, 3u);
  // A failed read leaves the offset where it was, so a caller that stops here still knows the
  // position that could not be read.
  EXPECT_EQ(kestrin_rom_next8(&image, &offset, &byte), -1);
  EXPECT_EQ(offset, 3u);
  EXPECT_EQ(kestrin_rom_read8(nullptr, 0, &byte), -1);
}

// The values fit bank * 0x4000 + (address & 0x3FFF): bank 2 with 0x4001 gives 0x8000 + 1 = 0x8001,
// and bank 0x3F with 0x7FFF gives 0xFC000 + 0x3FFF = 0xFFFFF.
TEST(TextRead, LocationFollowsTheBankRule) {
  EXPECT_EQ(kestrin_rom_location(0, 0x1234), 0x1234u);
  EXPECT_EQ(kestrin_rom_location(1, 0x4000), 0x4000u);
  EXPECT_EQ(kestrin_rom_location(2, 0x4001), 0x8001u);
  EXPECT_EQ(kestrin_rom_location(0x3F, 0x7FFF), 0xFFFFFu);
  // The product needs more than 32 bits, so the bank must be widened before it is multiplied.
  EXPECT_EQ(kestrin_rom_location(0xFFFFFFFFu, 0x4000), 0xFFFFFFFFull * 0x4000);
}

// The first word is the start of group 0's list, counted from the table. The lists follow the
// group words, so half of it is the number of groups: 12 bytes of words make 6 groups. Accepted
// values are even and run from 8 to 512, that is 4 to 256 groups; anything else counts as no
// groups.
TEST(TextGroups, FirstWordGivesTheGroupCount) {
  struct Case {
    uint16_t first;
    int groups;
  };
  for (const Case c : {Case{7, 0}, Case{9, 0}, Case{514, 0}, Case{6, 0}, Case{8, 4}, Case{12, 6}, Case{512, 256}}) {
    TextRom rom;
    rom.word(TextRom::table, c.first);
    const kestrin_rom_image image = rom.image();
    const kestrin_text_tables tables = rom.tables();
    EXPECT_EQ(kestrin_text_groups(&image, &tables), c.groups) << c.first;
  }
  TextRom rom;
  // Only one byte of the first word is inside this image. An unreadable count is reported as 0
  // groups, not as a negative code.
  const kestrin_rom_image cut{rom.bytes.data(), TextRom::table + 1};
  const kestrin_text_tables tables = rom.tables();
  EXPECT_EQ(kestrin_text_groups(&cut, &tables), 0);
  EXPECT_EQ(kestrin_text_groups(&cut, nullptr), 0);
}

TEST(TextCount, ListsEndAtTheNextListOrBase0) {
  TextRom rom;
  const kestrin_rom_image image = rom.image();
  const kestrin_text_tables tables = rom.tables();
  // Groups 0 to 3 are the dictionaries and have no count of their own here; 6 and 300 lie past the
  // last group. Both kinds give the same -2.
  for (uint32_t group : {0u, 1u, 2u, 3u, 6u, 300u}) EXPECT_EQ(kestrin_text_count(&image, &tables, group), -2) << group;
  EXPECT_EQ(kestrin_text_count(&image, &tables, 4), 16);
  EXPECT_EQ(kestrin_text_count(&image, &tables, 5), 16);  // the last list ends at base0

  // Lists need not be in group order: group 4 placed after group 5 ends at base0.
  rom.word(TextRom::table + 8, static_cast<uint16_t>(rom.list_start(5) + 6 - TextRom::table));
  // Group 4 now starts three words into group 5's old list, so group 5 is cut to 3 texts and group
  // 4 gets the remaining 16 - 3 = 13. The end of a list is therefore the nearest higher start
  // among the groups, not the start of the next group number.
  EXPECT_EQ(kestrin_text_count(&image, &tables, 5), 3);
  EXPECT_EQ(kestrin_text_count(&image, &tables, 4), 13);
}

TEST(TextCount, BadListsAreRefused) {
  // Words relative to the table at 0x100; base0 is 0x1000, so a list from 0x200 may run to 0xE00 bytes.
  struct Case {
    const char *what;
    uint16_t group4, group5;
    int count;
  };
  // Worked from the first rows: 0x100 to 0x300 is 0x200 bytes, or 256 two-byte words, the largest
  // list allowed; 0x302 makes 257. With both starts at 0x100 neither ends the other, so the list
  // runs 0xE00 bytes to base0, which is 1792 words and too many. A start equal to group 0's own,
  // 12, marks a group with no texts and gives 0, not a failure.
  const Case cases[] = {
      {"same start as group 0", 12, 0x300, 0},
      {"256 texts", 0x100, 0x300, 256},
      {"257 texts", 0x100, 0x302, -2},
      {"odd length", 0x100, 0x103, -2},
      {"shared start runs on to base0", 0x100, 0x100, -2},
      {"list at base0", 0xF00, 0x100, -2},
      {"list past base0", 0xF10, 0x100, -2},
  };
  for (const Case &c : cases) {
    TextRom rom(6, 0x2000);
    rom.word(TextRom::table + 8, c.group4);
    rom.word(TextRom::table + 10, c.group5);
    const kestrin_rom_image image = rom.image();
    const kestrin_text_tables tables{TextRom::table, 0x1000, 0x1000, 0x1000, 256, 256};
    EXPECT_EQ(kestrin_text_count(&image, &tables, 4), c.count) << c.what;
  }
}

TEST(TextCount, UnreadableGroupWordIsOutsideTheImage) {
  TextRom rom;
  const kestrin_rom_image cut{rom.bytes.data(), TextRom::table + 10};  // words of groups 0 to 4
  const kestrin_text_tables tables = rom.tables();
  // Group 4's own word is readable, but finding where its list ends needs the starts of the other
  // groups too, and group 5's word is cut off.
  EXPECT_EQ(kestrin_text_count(&cut, &tables, 4), -1);
}

// The last two table fields are group limits: here groups below 5 use the first base, 5 and 6 the
// second, and 7 upwards the third. The address is that base plus the word in the list, so 0x1200 +
// 0x20 = 0x1220 for group 7.
TEST(TextAddress, GroupsPickTheirBase) {
  TextRom rom(8);
  rom.word(rom.list_start(4), 0x10);
  rom.word(rom.list_start(5), 0x10);
  rom.word(rom.list_start(6), 0x10);
  rom.word(rom.list_start(7) + 2 * 255, 0x20);
  const kestrin_rom_image image = rom.image();
  const kestrin_text_tables tables{TextRom::table, 0x1000, 0x1100, 0x1200, 5, 7};
  EXPECT_EQ(kestrin_text_address(&image, &tables, 4, 0), 0x1010);
  EXPECT_EQ(kestrin_text_address(&image, &tables, 5, 0), 0x1110);
  EXPECT_EQ(kestrin_text_address(&image, &tables, 6, 0), 0x1110);
  EXPECT_EQ(kestrin_text_address(&image, &tables, 7, 255), 0x1220);
  // An index over 255 is refused as -1, while a group that does not exist is -2 on the next line.
  EXPECT_EQ(kestrin_text_address(&image, &tables, 7, 256), -1);
  EXPECT_EQ(kestrin_text_address(&image, &tables, 8, 0), -2);
  const kestrin_text_tables past{TextRom::table, 0x1000, 0x1100, rom.bytes.size() - 0x20, 5, 7};
  EXPECT_EQ(kestrin_text_address(&image, &past, 7, 255), -1);  // offset exactly at the image's size
  // The largest base plus 0x20 wraps to 0x1F, which is inside the image, so the sum must be
  // checked for overflow and not just compared with the size.
  const kestrin_text_tables far{TextRom::table, 0x1000, 0x1100, std::numeric_limits<uint64_t>::max(), 5, 7};
  EXPECT_EQ(kestrin_text_address(&image, &far, 7, 255), -1);
}

// A list start past the signed 32-bit range comes back as the structure failure -2, not as a negative sum.
// The image is a sparse mapping of just over 2 GiB; only the pages written are backed.
TEST(TextAddress, ListBeyondThirtyTwoBitsIsAStructureFailure) {
  // The extra 0x20000 bytes keep the lists of groups 2 and 3 inside the image, so their refusal
  // comes from the size of the start and not from the image bound.
  constexpr size_t size = (size_t{1} << 31) + 0x20000;
  void *mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // Without the address space the case is skipped, not failed, since that says nothing about the
  // code under test.
  if (mapping == MAP_FAILED) GTEST_SKIP() << "no address space for a 2 GiB mapping";
  auto *memory = static_cast<uint8_t *>(mapping);
  const uint64_t table = 0x7FFFFFF0;
  // Four groups: 0 and 1 start at 0x7FFFFFF8, 2 at 2^31 and 3 further on.
  const uint16_t words[] = {8, 8, 0x10, 0x100};
  for (size_t i = 0; i < 4; ++i) {
    memory[table + 2 * i] = static_cast<uint8_t>(words[i]);
    memory[table + 2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
  }
  memory[table + 8] = 0x04;  // text 0 at base + 4
  const kestrin_rom_image image{memory, size};
  const kestrin_text_tables tables{table, 0x100, 0x100, 0x100, 256, 256};
  // Group 1 starts 8 bytes before 2^31 and still resolves, which puts the limit between it and
  // group 2.
  EXPECT_EQ(kestrin_text_address(&image, &tables, 1, 0), 0x104);
  EXPECT_EQ(kestrin_text_address(&image, &tables, 2, 0), -2);
  EXPECT_EQ(kestrin_text_address(&image, &tables, 3, 0), -2);
  munmap(mapping, size);
}

// Codes 0x02 to 0x05 pick dictionaries 0 to 3 and the next byte is the index, so 0x02 0x05 is text
// 5 of group 0. The end byte of the dictionary text is dropped and decoding resumes after the
// reference; only the outer end byte reaches the output.
TEST(TextDecode, DictionaryReferenceIsExpanded) {
  TextRom rom;
  rom.text(0, 5, {0x30, 0x31, 0x00});
  rom.text(4, 0, {0x20, 0x02, 0x05, 0x21, 0x00});
  const Decoded decoded = decode(rom, 4, 0);
  EXPECT_EQ(decoded.result, 0);
  EXPECT_EQ(decoded.text, (Bytes{0x20, 0x30, 0x31, 0x21, 0x00}));
}

TEST(TextDecode, CommandsNewLinesAndHighCharactersAreCopied) {
  TextRom rom;
  // A command's parameter is copied even when it looks like a reference or an end.
  rom.text(4, 3, {0x10, 0x01, 0x0C, 0x03, 0x06, 0x00, 0x80, 0xFF, 0x00, 0x41});
  const Decoded decoded = decode(rom, 4, 3);
  EXPECT_EQ(decoded.result, 0);
  EXPECT_EQ(decoded.text, (Bytes{0x10, 0x01, 0x0C, 0x03, 0x06, 0x00, 0x80, 0xFF, 0x00}));
}

// Text -> dictionary 0 -> 1 -> 2 -> 3 is four levels; one more reference in dictionary 3 is a fifth.
TEST(TextDecode, ReferencesNestFourLevels) {
  for (const bool fifth : {false, true}) {
    TextRom rom;
    rom.text(0, 1, {0x40, 0x03, 0x01, 0x00});
    rom.text(1, 1, {0x41, 0x04, 0x01, 0x00});
    rom.text(2, 1, {0x42, 0x05, 0x01, 0x00});
    // The fifth level points to a valid text in dictionary 0, so depth is the only reason for the
    // failure.
    rom.text(3, 1, fifth ? Bytes{0x43, 0x02, 0x02, 0x00} : Bytes{0x43, 0x00});
    rom.text(0, 2, {0x44, 0x00});
    rom.text(4, 0, {0x02, 0x01, 0x50, 0x00});
    const Decoded decoded = decode(rom, 4, 0);
    if (fifth) {
      EXPECT_EQ(decoded.result, -2);
    } else {
      EXPECT_EQ(decoded.result, 0);
      EXPECT_EQ(decoded.text, (Bytes{0x40, 0x41, 0x42, 0x43, 0x50, 0x00}));
    }
  }
}

TEST(TextDecode, SelfReferenceStopsAtTheDepthLimit) {
  TextRom rom;
  rom.text(0, 0, {0x02, 0x00, 0x00});
  rom.text(4, 0, {0x02, 0x00, 0x00});
  EXPECT_EQ(decode(rom, 4, 0).result, -2);
}

TEST(TextDecode, OutputTooSmallKeepsWhatWasWritten) {
  TextRom rom;
  rom.text(0, 5, {0x30, 0x31, 0x00});
  rom.text(4, 0, {0x20, 0x02, 0x05, 0x21, 0x00});
  // The expanded text is 5 bytes with its end byte. A capacity of 4 holds all the characters but
  // not the end, and that already counts as too small.
  const Decoded short_by_one = decode(rom, 4, 0, 4);
  EXPECT_EQ(short_by_one.result, -3);
  EXPECT_EQ(short_by_one.text, (Bytes{0x20, 0x30, 0x31, 0x21}));
  EXPECT_EQ(decode(rom, 4, 0, 5).result, 0);

  // A command pair is never split: with room for one byte it is refused whole.
  rom.text(4, 1, {0x20, 0x08, 0x01, 0x00});
  const Decoded pair = decode(rom, 4, 1, 2);
  EXPECT_EQ(pair.result, -3);
  EXPECT_EQ(pair.text, (Bytes{0x20}));
  EXPECT_EQ(decode(rom, 4, 1, 0).result, -3);
}

TEST(TextDecode, BadReferencesAndPointersAreRefused) {
  struct Case {
    const char *what;
    Bytes text;
    int result;
  };
  const Case cases[] = {
      {"reference to an index past the dictionary's list (into group 1's)", {0x02, 0x10, 0x00}, -1},
      {"dictionary text offset past the image", {0x03, 0x07, 0x00}, -1},
  };
  for (const Case &c : cases) {
    TextRom rom;
    // Both words lead outside the image. The index is not checked against the length of the list:
    // with 16 words per list, index 16 of dictionary 0 falls on the first word of group 1, and the
    // failure comes only from the address read there.
    rom.word(rom.list_start(1) + 2 * 7, 0xFFF0);  // dictionary 1 text 7 points far past the image
    rom.word(rom.list_start(1), 0xFFF0);          // what dictionary 0 index 16 reads
    rom.text(4, 0, c.text);
    EXPECT_EQ(decode(rom, 4, 0).result, c.result) << c.what;
  }

  // A reference whose index byte lies past the image; a text that runs off the image without an end.
  TextRom rom(6, 0x400);
  const kestrin_rom_image whole = rom.image();
  const uint64_t at = rom.text(4, 0, {0x20, 0x02});
  // The cut images point into the same bytes as the ROM, so the write to rom.bytes further down is
  // seen through them without building them again.
  const kestrin_rom_image cut{rom.bytes.data(), at + 2};
  const kestrin_text_tables tables = rom.tables();
  uint8_t out[16];
  size_t length = 0;
  // A reference that lacks its index byte is a structure failure, -2, while a text or command that
  // runs off the image gives -1. The 0x20 before it has already been written, hence the length of
  // 1.
  EXPECT_EQ(kestrin_text_decode(&cut, &tables, 4, 0, out, sizeof out, &length), -2);
  EXPECT_EQ(length, 1u);
  const kestrin_rom_image chars{rom.bytes.data(), at + 1};
  EXPECT_EQ(kestrin_text_decode(&chars, &tables, 4, 0, out, sizeof out, &length), -1);
  rom.bytes[at + 1] = 0x08;  // a command whose parameter is past the image
  EXPECT_EQ(kestrin_text_decode(&cut, &tables, 4, 0, out, sizeof out, &length), -1);
  EXPECT_EQ(kestrin_text_decode(&whole, &tables, 4, 17, out, sizeof out, &length), 0);  // word 0: base0 itself
  EXPECT_EQ(kestrin_text_decode(&whole, &tables, 4, 256, out, sizeof out, &length), -1);
  EXPECT_EQ(kestrin_text_decode(&whole, &tables, 6, 0, out, sizeof out, &length), -2);
  EXPECT_EQ(length, 0u);
}

// Four levels of 40 references each, ending in empty dictionary texts: millions of reads that produce
// nothing. The decoder gives up instead of spinning.
TEST(TextDecode, ReferencesThatExpandToNothingAreBounded) {
  // The nesting stays within four levels, so the depth limit cannot catch this. The text's 40
  // references lead to 40^4 = 2,560,000 visits to the last dictionary text. A single reference to
  // the same chain makes 64,000 and must still decode, so the bound on work has to lie between the
  // two.
  TextRom rom;
  auto references = [](uint8_t code) {
    Bytes text;
    for (int i = 0; i < 40; ++i) text.insert(text.end(), {code, 0x00});
    text.push_back(0x00);
    return text;
  };
  rom.text(3, 0, {0x00});
  rom.text(2, 0, references(0x05));
  rom.text(1, 0, references(0x04));
  rom.text(0, 0, references(0x03));
  rom.text(4, 0, references(0x02));
  rom.text(4, 1, {0x02, 0x00, 0x22, 0x00});  // the same chain once more, well inside the bound
  EXPECT_EQ(decode(rom, 4, 0).result, -2);
  const Decoded once = decode(rom, 4, 1);
  EXPECT_EQ(once.result, 0);
  EXPECT_EQ(once.text, (Bytes{0x22, 0x00}));
}

TEST(TextCommands, OnlyMeaningfulCommandsAreCompared) {
  struct Case {
    const char *what;
    Bytes a;
    Bytes b;
    int same;
  };
  // Colours, a name with parameter 1 and a box end are skipped; other commands must match in
  // value, parameter and order. Commands 7 and 8 are themselves compared and then end the
  // comparison, so what follows them has no effect. A command without its parameter byte is
  // dropped.
  const Case cases[] = {
      {"differ by a colour", {0x20, 0x09, 0x03, 0x21, 0x00}, {0x20, 0x21, 0x00}, 1},
      {"differ by a name", {0x0A, 0x01, 0x20, 0x00}, {0x20, 0x00}, 1},
      {"differ by a box end", {0x0C, 0x18, 0x20, 0x00}, {0x20, 0x00}, 1},
      {"name 2 counts", {0x0A, 0x02, 0x00}, {0x00}, 0},
      {"command 12 with another parameter counts", {0x0C, 0x08, 0x00}, {0x00}, 0},
      {"command 7 ends the text", {0x20, 0x07, 0x03, 0x0B, 0x01, 0x00}, {0x07, 0x03, 0x00}, 1},
      {"command 8 ends the text", {0x08, 0x00, 0x0B, 0x01}, {0x08, 0x00, 0x06, 0x01}, 1},
      {"command 7 with another parameter", {0x07, 0x03, 0x00}, {0x07, 0x04, 0x00}, 0},
      {"same commands in another order", {0x06, 0x01, 0x0B, 0x02}, {0x0B, 0x02, 0x06, 0x01}, 0},
      {"one more command", {0x06, 0x01, 0x00}, {0x06, 0x01, 0x06, 0x01, 0x00}, 0},
      {"a command cut off at the end", {0x06, 0x01, 0x0B}, {0x06, 0x01}, 1},
      {"a parameter that looks like a command", {0x06, 0x0B, 0x00}, {0x06, 0x0B, 0x00}, 1},
      {"characters and new lines do not matter", {0x20, 0x01, 0x21, 0x00}, {0x00}, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(kestrin_text_same_commands(c.a.data(), c.a.size(), c.b.data(), c.b.size()), c.same) << c.what;
    // The sides are swapped to show that the answer does not depend on which text comes first.
    EXPECT_EQ(kestrin_text_same_commands(c.b.data(), c.b.size(), c.a.data(), c.a.size()), c.same) << c.what;
  }
}

TEST(TextLongestLine, CountsCellsByTheClassicBoxRules) {
  struct Case {
    const char *what;
    Bytes text;
    size_t longest;
  };
  // A name counts as 5 cells, so with three characters it makes 8. The result is the longest line,
  // not the total: 2, 3 and 1 give 3. A reference is passed over together with its index byte, so
  // the 0x09 in that row is not taken for a colour.
  const Case cases[] = {
      {"a name and three characters", {0x0A, 0x00, 0x20, 0x21, 0x22, 0x00}, 8},
      {"lines end at new lines", {0x20, 0x20, 0x01, 0x20, 0x20, 0x20, 0x01, 0x20, 0x00}, 3},
      {"commands 7 and 8 end lines", {0x20, 0x20, 0x07, 0x00, 0x20, 0x08, 0x01, 0x20}, 2},
      {"symbol", {0x06, 0x05, 0x20}, 2},
      {"numbers", {0x0C, 0x08, 0x0C, 0x37, 0x0C, 0x0F}, 6},
      {"choice marker", {0x0C, 0x10, 0x0C, 0x17}, 2},
      {"other command 12 and 10 parameters count nothing", {0x0C, 0x18, 0x0C, 0x07, 0x0C, 0x38, 0x0A, 0x02}, 0},
      {"references and colours count nothing", {0x02, 0x09, 0x01, 0x20}, 1},
      {"a cut-off command stops the count", {0x20, 0x20, 0x20, 0x06}, 3},
      {"the line before the last counts", {0x20, 0x20, 0x20, 0x20, 0x00, 0x20}, 4},
      {"high characters count", {0x80, 0xFF, 0x10}, 3},
      {"empty", {}, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(kestrin_text_longest_line(c.text.data(), c.text.size()), c.longest) << c.what;
}

// A glyph with ink in the given columns (0 is the leftmost), spread over its rows and bit planes.
void draw_glyph(Bytes &font, uint8_t code, std::initializer_list<int> columns) {
  uint8_t *glyph = font.data() + 16 * code;
  // Ink is a cleared bit, so a glyph of 0xFF bytes is blank.
  std::memset(glyph, 0xFF, 16);
  int row = 0;
  // A step of 5 bytes visits 0, 5, 10, 15, 4 and so on, without repeats for eight columns. Odd and
  // even bytes both get ink, so metrics that read only one bit plane or one row would miss
  // columns.
  for (const int column : columns) glyph[(row++ * 5) % 16] &= static_cast<uint8_t>(~(0x80 >> column));
}

// 256 glyphs of 16 bytes each.
Bytes blank_font() { return Bytes(4096, 0xFF); }

// Left is the first inked column and width runs to the last one. The advance is the width plus one
// pixel of gap, but no more than what remains of the cell: left 1, width 5 advances 6, while left
// 2, width 6 advances 8 - 2 = 6. A blank glyph advances 5.
TEST(TextFont, InkColumnsGiveLeftWidthAndAdvance) {
  Bytes rom(0x100, 0x00);
  Bytes font = blank_font();
  draw_glyph(font, 0x20, {1, 2, 3, 4, 5});
  draw_glyph(font, 0x21, {2, 7});
  draw_glyph(font, 0x22, {0, 1, 2, 3, 4, 5, 6, 7});
  draw_glyph(font, 0x23, {6});
  draw_glyph(font, 0x05, {0, 7});  // control codes stay zero whatever their glyph
  rom.insert(rom.end(), font.begin(), font.end());
  const kestrin_rom_image image{rom.data(), rom.size()};
  kestrin_game_font metrics{};
  ASSERT_EQ(kestrin_text_font(&image, 0x100, &metrics), 0);
  struct Expected {
    uint8_t code, left, width, advance;
  };
  for (const Expected e :
       {Expected{0x20, 1, 5, 6}, Expected{0x21, 2, 6, 6}, Expected{0x22, 0, 8, 8}, Expected{0x23, 6, 1, 2},
        Expected{0x24, 0, 0, 5}, Expected{0xFF, 0, 0, 5}, Expected{0x05, 0, 0, 0}, Expected{0x0F, 0, 0, 0}}) {
    EXPECT_EQ(metrics.left[e.code], e.left) << int(e.code);
    EXPECT_EQ(metrics.width[e.code], e.width) << int(e.code);
    EXPECT_EQ(metrics.advance[e.code], e.advance) << int(e.code);
  }

  // The fixed font gives each character from 0x10 up a full 8-pixel advance. A blank glyph keeps
  // width 0, so it still draws nothing, and control codes stay at zero.
  kestrin_game_font fixed{};
  kestrin_text_font_fixed(&metrics, &fixed);
  for (const Expected e :
       {Expected{0x20, 0, 8, 8}, Expected{0x23, 0, 8, 8}, Expected{0x24, 0, 0, 8}, Expected{0x05, 0, 0, 0}}) {
    EXPECT_EQ(fixed.left[e.code], e.left) << int(e.code);
    EXPECT_EQ(fixed.width[e.code], e.width) << int(e.code);
    EXPECT_EQ(fixed.advance[e.code], e.advance) << int(e.code);
  }
}

TEST(TextFont, ShortImageGivesAnEmptyFont) {
  Bytes rom = blank_font();
  draw_glyph(rom, 0x20, {3});
  const kestrin_rom_image whole{rom.data(), rom.size()};
  const kestrin_rom_image short_by_one{rom.data(), rom.size() - 1};
  // This first call must succeed and fill the metrics, because the comparison with zero below then
  // proves that a failed call clears old values.
  kestrin_game_font metrics{};
  ASSERT_EQ(kestrin_text_font(&whole, 0, &metrics), 0);
  EXPECT_EQ(metrics.width[0x20], 1);
  EXPECT_EQ(kestrin_text_font(&short_by_one, 0, &metrics), -1);
  EXPECT_EQ(kestrin_text_font(&whole, std::numeric_limits<uint64_t>::max(), &metrics), -1);
  const kestrin_game_font zero{};
  EXPECT_EQ(std::memcmp(&metrics, &zero, sizeof zero), 0);
}

// The font the placement tests lay out with: 'i' (0x20) ink in column 3, 'm' (0x21) columns 0 to 6,
// 'w' (0x22) columns 1 to 7 (reaches the edge), '|' (0x23) columns 0 to 7, ' ' (0x24) blank.
kestrin_game_font placement_font() {
  Bytes font = blank_font();
  draw_glyph(font, 0x20, {3});
  // Only the outer columns are drawn, since the metrics depend on the first and last inked column:
  // {0, 6} gives left 0, width 7, advance 8. Changing a glyph here shifts the positions expected
  // in the placement tests.
  draw_glyph(font, 0x21, {0, 6});
  draw_glyph(font, 0x22, {1, 7});
  draw_glyph(font, 0x23, {0, 7});
  const kestrin_rom_image image{font.data(), font.size()};
  kestrin_game_font metrics{};
  kestrin_text_font(&image, 0, &metrics);
  return metrics;
}

struct Placed {
  uint32_t x, column, width;
};

// Returns where the glyph lands (x), which of its own columns is drawn first, and how many columns
// are drawn. The pen is changed in place, so the order of calls is part of each test.
Placed place(kestrin_text_pen &pen, const kestrin_game_font &font, uint8_t code, uint8_t attribute, int kept = 0) {
  Placed p{};
  kestrin_text_place(&pen, &font, code, attribute, kept, &p.x, &p.column, &p.width);
  return p;
}

TEST(TextPlace, ControlCodeTakesTheNextWholeCell) {
  const kestrin_game_font font = placement_font();
  kestrin_text_pen pen{};
  // From 13 the next cell boundary is 16, and the whole cell moves the pen on to 24. Cell numbers
  // are x / 8, so the marks belong in cell 2 and the skipped cell 1 stays unused.
  pen.x = 13;
  pen.joined = 1;
  const Placed p = place(pen, font, 0x03, 5);
  EXPECT_EQ(p.x, 16u);
  EXPECT_EQ(p.column, 0u);
  EXPECT_EQ(p.width, 8u);
  EXPECT_EQ(pen.x, 24u);
  EXPECT_EQ(pen.right, 24u);
  EXPECT_EQ(pen.joined, 0u);
  EXPECT_EQ(pen.attribute[2], 5);
  EXPECT_EQ(pen.used[2], 1);
  EXPECT_EQ(pen.touched[2], 1);
  EXPECT_EQ(pen.used[1], 0);
}

TEST(TextPlace, KeptCharacterTakesAWholeCell) {
  const kestrin_game_font font = placement_font();
  kestrin_text_pen pen{};
  pen.x = 16;
  // The pen is already on a boundary, so no cell is skipped. Placed normally this glyph would draw
  // one column starting at column 3; kept, it takes all 8 from column 0.
  const Placed p = place(pen, font, 0x20, 2, 1);
  EXPECT_EQ(p.x, 16u);
  EXPECT_EQ(p.column, 0u);
  EXPECT_EQ(p.width, 8u);
  EXPECT_EQ(pen.x, 24u);
  EXPECT_EQ(pen.used[2], 1);
  EXPECT_EQ(pen.attribute[2], 2);
}

TEST(TextPlace, TwoAttributesNeverShareACell) {
  const kestrin_game_font font = placement_font();
  for (const uint8_t attribute : {uint8_t{1}, uint8_t{2}}) {
    kestrin_text_pen pen{};
    // At 13 the 7 columns cover 13 to 19, in cells 1 and 2. Cell 1 already belongs to attribute 1,
    // so the same attribute may join it, but attribute 2 has to start at 16, the next free cell.
    pen.x = 13;
    pen.used[1] = 1;
    pen.touched[1] = 1;
    pen.attribute[1] = 1;
    const Placed p = place(pen, font, 0x21, attribute);  // 'm': left 0, width 7, advance 8
    EXPECT_EQ(p.x, attribute == 1 ? 13u : 16u) << int(attribute);
    EXPECT_EQ(p.width, 7u);
    EXPECT_EQ(pen.x, p.x + 8);
    EXPECT_EQ(pen.right, p.x + 7);
    EXPECT_EQ(pen.attribute[1], 1);  // the other attribute's cell keeps its own
    EXPECT_EQ(pen.attribute[2], attribute);
    EXPECT_EQ(pen.used[2], 1);
  }
}

TEST(TextPlace, BlankGlyphTouchesOnlyAFreeCell) {
  const kestrin_game_font font = placement_font();
  kestrin_text_pen pen{};
  pen.joined = 1;
  Placed p = place(pen, font, 0x24, 3);
  EXPECT_EQ(p.x, 0u);
  EXPECT_EQ(p.width, 0u);
  EXPECT_EQ(pen.x, 5u);
  EXPECT_EQ(pen.joined, 0u);
  EXPECT_EQ(pen.touched[0], 1);
  EXPECT_EQ(pen.used[0], 0);
  EXPECT_EQ(pen.attribute[0], 3);
  EXPECT_EQ(pen.right, 0u);

  // Touching alone does not claim a cell: the blank glyph's attribute 3 gives way to 4 without
  // moving the character to a new cell.
  place(pen, font, 0x20, 4);  // 'i' at 5..5 in cell 0, now used with attribute 4
  p = place(pen, font, 0x24, 6);
  EXPECT_EQ(p.x, 7u);
  EXPECT_EQ(pen.attribute[0], 4);  // a used cell keeps its attribute
  // 256 is the start of cell 32, one past the last. The pen still advances, but there is no cell
  // left to mark.
  pen.x = 256;
  place(pen, font, 0x24, 6);
  EXPECT_EQ(pen.x, 261u);
}

TEST(TextPlace, GlyphReachingTheEdgeKeepsAGapBeforeTheNext) {
  const kestrin_game_font font = placement_font();
  kestrin_text_pen pen{};
  Placed w = place(pen, font, 0x22, 0);  // 'w': left 1, width 7, ends at column 7
  EXPECT_EQ(w.x, 0u);
  EXPECT_EQ(w.column, 1u);
  EXPECT_EQ(pen.x, 7u);
  // The ink ends at the glyph's last column, so the advance of 7 leaves no gap. The joined flag
  // carries this to the next glyph, which shifts by one pixel if its own left is above 0.
  EXPECT_EQ(pen.joined, 1u);
  const Placed i = place(pen, font, 0x20, 0);  // 'i': left 3: one pixel more
  EXPECT_EQ(i.x, 8u);
  EXPECT_EQ(i.column, 3u);
  EXPECT_EQ(pen.x, 10u);
  EXPECT_EQ(pen.joined, 0u);

  pen = {};
  place(pen, font, 0x22, 0);
  // The bar covers 7 to 14, so it shares cell 0 and enters cell 1, and right becomes 15.
  const Placed bar = place(pen, font, 0x23, 0);  // '|': left 0: no gap; reaches the edge again
  EXPECT_EQ(bar.x, 7u);
  EXPECT_EQ(pen.joined, 1u);
  EXPECT_EQ(pen.used[0], 1);
  EXPECT_EQ(pen.used[1], 1);
  EXPECT_EQ(pen.used[2], 0);
  EXPECT_EQ(pen.right, 15u);
}

// A line laid out the way the compact text and the language layout lay it: positions and cells follow
// one another across attributes and kept characters, and nothing is marked past the 32nd cell.
TEST(TextPlace, LineLayoutAcrossCellsStopsMarkingAtTheLastCell) {
  const kestrin_game_font font = placement_font();
  kestrin_text_pen pen{};
  std::vector<uint32_t> xs;
  const struct {
    uint8_t code, attribute;
    int kept;
  } line[] = {{0x21, 0, 0}, {0x20, 0, 0}, {0x21, 1, 0}, {0x24, 1, 0}, {0x20, 1, 1}, {0x22, 2, 0}, {0x20, 2, 0}};
  for (const auto &c : line) xs.push_back(place(pen, font, c.code, c.attribute, c.kept).x);
  // The third glyph jumps from 10 to 16 because its attribute changes, the kept one from 29 to 32
  // to reach a whole cell, and the last from 47 to 48 for the gap after a glyph that reached the
  // edge.
  EXPECT_EQ(xs, (std::vector<uint32_t>{0, 8, 16, 24, 32, 40, 48}));
  EXPECT_EQ(pen.x, 50u);
  const uint8_t attributes[] = {0, 0, 1, 1, 1, 2, 2};
  for (int cell = 0; cell < 7; ++cell) EXPECT_EQ(pen.attribute[cell], attributes[cell]) << cell;
  EXPECT_EQ(pen.used[3], 0);  // only the blank glyph was there
  EXPECT_EQ(pen.touched[3], 1);

  pen.x = 250;
  // The glyph covers 250 to 256 and so crosses from cell 31 into cell 32; only cell 31 is marked.
  const Placed last = place(pen, font, 0x21, 7);
  EXPECT_EQ(last.x, 250u);
  EXPECT_EQ(pen.attribute[31], 7);
  const Placed beyond = place(pen, font, 0x21, 7);
  EXPECT_EQ(beyond.x, 258u);
  EXPECT_EQ(pen.x, 266u);
  // Whole cells are still rounded past the edge: 266 goes up to 272, then 8 more gives 280.
  place(pen, font, 0x03, 7, 0);
  EXPECT_EQ(pen.x, 280u);
  kestrin_text_pen reference{};
  EXPECT_EQ(std::memcmp(pen.used + 7, reference.used + 7, 24), 0);  // cells 7 to 30 untouched
}

}  // namespace
