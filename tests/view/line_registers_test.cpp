/*
 * Feeds hand-written journals of register writes to kestrin_line_registers and checks the
 * registers it derives for each of the 144 visible lines. An entry holds a line, a mode, a
 * register and a value, and the walk starts from a given set of registers. The tests cover when a
 * write takes effect, how scroll changes during drawing are marked, which writes the counters
 * include, the per-line written masks, and limits such as null arguments, odd bytes and an
 * overlong journal. Most of them go through walk(), which gives each call zeroed results.
 */
#include "view/line_registers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace line_registers_test {
namespace {

using Journal = std::vector<kestrin_guest_journal_entry>;

// The five values all differ, so an expectation such as 20 for SCX or 30 for WY shows that the
// register still has its start value.
constexpr kestrin_ppu_line start{0x91, 10, 20, 30, 40};

struct Walked {
  kestrin_ppu_line lines[144];
  uint8_t written[144];
  kestrin_line_marks marks;
};

Walked walk(const Journal &journal, kestrin_ppu_line from = start) {
  Walked w{};
  kestrin_line_registers(journal.data(), journal.size(), from, w.lines, w.written, &w.marks);
  return w;
}

TEST(LineRegisters, HorizontalBlankWritesActOnTheNextLine) {
  const Walked w = walk({{39, 0, 0x43, 99}});
  EXPECT_EQ(w.lines[39].scx, 20);
  EXPECT_EQ(w.lines[40].scx, 99);
  EXPECT_EQ(w.lines[143].scx, 99);
  EXPECT_EQ(w.marks.scroll_writes, 1u);
  EXPECT_EQ(w.marks.hblank_write[39], 1);
  EXPECT_EQ(w.marks.scroll[40], 0);
}

TEST(LineRegisters, ScrollChangesWhileALineIsDrawn) {
  struct Case {
    const char *name;
    Journal journal;
    uint32_t line;
    uint8_t mark;
  };
  // A mark needs a mode 3 scroll write that changes the value. Any horizontal-blank write on the
  // line above, even to another register, turns the mark from "from pixel 8" into late.
  const Case cases[] = {
      {"after a horizontal-blank write on the line above: late",
       {{39, 0, 0x4B, 50}, {40, 3, 0x43, 77}},
       40,
       kestrin_line_late},
      {"without one: compared from pixel 8", {{40, 3, 0x43, 77}}, 40, kestrin_line_from_pixel_8},
      {"SCY alike", {{39, 0, 0x40, 0x91}, {40, 3, 0x42, 11}}, 40, kestrin_line_late},
      {"the same value marks nothing", {{39, 0, 0x43, 20}, {40, 3, 0x43, 20}}, 40, 0},
      {"outside mode 3 marks nothing", {{39, 0, 0x43, 21}, {40, 2, 0x43, 22}}, 40, 0},
      {"line 0 has no line above", {{0, 3, 0x42, 1}}, 0, kestrin_line_from_pixel_8},
      {"late wins over from pixel 8", {{40, 3, 0x43, 1}, {39, 0, 0x4A, 0}, {40, 3, 0x43, 2}}, 40, kestrin_line_late},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Walked w = walk(c.journal);
    EXPECT_EQ(w.marks.scroll[c.line], c.mark);
    // Checking the other 143 lines catches a mark put on the line of the horizontal-blank write
    // instead of the line it affects.
    for (uint32_t y = 0; y < 144; ++y) {
      if (y != c.line) {
        EXPECT_EQ(w.marks.scroll[y], 0) << y;
      }
    }
  }
}

TEST(LineRegisters, VerticalBlankWritesFirstAndLine143HorizontalBlankNowhere) {
  // Journal order within a line decides; the vertical-blank write acts before line 0 wherever it stands.
  const Walked w = walk(
      {{2, 2, 0x4A, 7}, {1, 0, 0x4A, 8}, {150, 1, 0x43, 5}, {143, 0, 0x43, 66}, {143, 0, 0x69, 1}, {0, 2, 0x40, 0x81}});
  EXPECT_EQ(w.lines[0].scx, 5);
  EXPECT_EQ(w.lines[0].lcdc, 0x81);
  EXPECT_EQ(w.lines[1].wy, 30);
  EXPECT_EQ(w.lines[2].wy, 8);
  EXPECT_EQ(w.lines[143].scx, 5);
  EXPECT_EQ(w.marks.scroll_writes, 0u) << "neither counts a scroll write";
  EXPECT_EQ(w.marks.mid_scan, 0u) << "a palette write in line 143's horizontal blank belongs to no line";
}

TEST(LineRegisters, MidScanWritesAndScrollWriteCount) {
  for (uint8_t reg : {uint8_t{0x46}, uint8_t{0x55}, uint8_t{0x69}, uint8_t{0x6B}}) {
    EXPECT_EQ(walk({{60, 3, reg, 0}}).marks.mid_scan, 1u) << int{reg};
    EXPECT_EQ(walk({{150, 1, reg, 0}}).marks.mid_scan, 0u) << int{reg};
  }
  EXPECT_EQ(walk({{60, 3, 0x4F, 1}, {60, 0, 0x68, 0x80}}).marks.mid_scan, 0u) << "other registers are ignored";
  Journal journal;
  for (uint8_t y = 0; y < 16; ++y) {
    journal.push_back({y, 0, 0x43, y});
  }
  const Walked w = walk(journal);
  EXPECT_EQ(w.marks.scroll_writes, 16u);
  EXPECT_EQ(w.lines[16].scx, 15);
}

TEST(LineRegisters, WrittenMasksTellStartValuesFromWrites) {
  const Walked w = walk({{150, 1, 0x42, 3}, {10, 0, 0x43, 4}, {100, 2, 0x4B, 7}});
  EXPECT_EQ(w.written[0], kestrin_line_wrote_scy);
  EXPECT_EQ(w.written[10], kestrin_line_wrote_scy);
  EXPECT_EQ(w.written[11], kestrin_line_wrote_scy | kestrin_line_wrote_scx);
  EXPECT_EQ(w.written[100], kestrin_line_wrote_scy | kestrin_line_wrote_scx | kestrin_line_wrote_wx);
  // Without marks or masks only the lines are written.
  kestrin_ppu_line lines[144];
  const Journal journal{{5, 2, 0x4A, 9}};
  kestrin_line_registers(journal.data(), journal.size(), start, lines, nullptr, nullptr);
  EXPECT_EQ(lines[4].wy, 30);
  EXPECT_EQ(lines[5].wy, 9);
  kestrin_line_registers(nullptr, 5, start, lines, nullptr, nullptr);
  EXPECT_EQ(lines[5].wy, 30);
}

TEST(LineRegisters, AnyJournalBytesAndLengths) {
  // Entries as a core could never make them (LY past 153, modes past 3) and more than the journal holds: every
  // entry lands in some bucket and nothing past the capacity is read.
  std::mt19937 random(5);
  Journal journal(kestrin_guest_journal_capacity + 100);
  for (auto &e : journal) {
    e = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(0x40 + random() % 0x30),
         static_cast<uint8_t>(random())};
  }
  Walked w{};
  kestrin_line_registers(journal.data(), journal.size(), start, w.lines, w.written, &w.marks);
  EXPECT_LE(w.marks.scroll_writes, static_cast<uint32_t>(kestrin_guest_journal_capacity));
  // Cutting the journal to its first entries up to the capacity must change no result, which shows
  // that the 100 extra ones were ignored.
  journal.resize(kestrin_guest_journal_capacity);
  Walked capped{};
  kestrin_line_registers(journal.data(), journal.size(), start, capped.lines, capped.written, &capped.marks);
  EXPECT_EQ(std::memcmp(w.lines, capped.lines, sizeof w.lines), 0);
  EXPECT_EQ(std::memcmp(w.written, capped.written, sizeof w.written), 0);
  EXPECT_EQ(w.marks.scroll_writes, capped.marks.scroll_writes);
  EXPECT_EQ(w.marks.mid_scan, capped.marks.mid_scan);
  EXPECT_EQ(std::memcmp(w.marks.scroll, capped.marks.scroll, sizeof w.marks.scroll), 0);
  EXPECT_EQ(std::memcmp(w.marks.hblank_write, capped.marks.hblank_write, sizeof w.marks.hblank_write), 0);
}

}  // namespace
}  // namespace line_registers_test
