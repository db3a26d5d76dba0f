// The registers in force on each screen line, rebuilt from the guest's journal of one frame's video-register
// writes.
//
// The walk: writes made during the vertical blank before the frame (LY 144 and above) act first, in journal
// order; then, line by line, the writes that belong to line i act in journal order: those made on line i
// outside the horizontal blank (STAT modes 1-3) and those made in the horizontal blank (mode 0) of line i - 1,
// since the hardware reads them for the next line. Mode-0 writes of line 143 belong to no line. The caller
// gives the values the frame starts from; the walk can also tell which registers were written and mark what the
// frame check needs to know about scroll and mid-frame writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "guest/guest.h"
#include "render/ppu.h"

// Per-line scroll marks.
enum : uint8_t {
  kestrin_line_from_pixel_8 = 1,  // SCY or SCX changed while the line was drawn (mode 3): its first 8 pixels
                                  // may show either value
  kestrin_line_late = 2,          // ... and the line before had a horizontal-blank write, which the change
                                  // landed behind: the line cannot be rebuilt
};

// Bits of the written masks, one per register of kestrin_ppu_line.
enum : uint8_t {
  kestrin_line_wrote_lcdc = 1,
  kestrin_line_wrote_scy = 2,
  kestrin_line_wrote_scx = 4,
  kestrin_line_wrote_wy = 8,
  kestrin_line_wrote_wx = 16,
};

struct kestrin_line_marks {
  uint32_t scroll_writes;  // SCY and SCX writes that belong to a line (vertical-blank writes count none)
  uint32_t mid_scan;       // 1 when OAM DMA, HDMA5 or palette data was written while lines were drawn
  uint8_t hblank_write[kestrin_ppu_height];  // 1 when the line has some journal entry made in mode 0
  uint8_t scroll[kestrin_ppu_height];        // 0 or a kestrin_line_* mark
};

// Fills lines[0..143] (the registers of each line) starting from `start`. `written`, when given, receives per
// line the kestrin_line_wrote_* bits of the registers written at or before that line in the walk (vertical-
// blank writes included); `marks`, when given, is filled whole. At most kestrin_guest_journal_capacity entries
// are read.
void kestrin_line_registers(const kestrin_guest_journal_entry *journal, size_t count, kestrin_ppu_line start,
                            kestrin_ppu_line *lines, uint8_t *written, kestrin_line_marks *marks);

// The registers each line of the frame just run was drawn with, on the running game: the walk above starting
// from the IO registers as they are now (LCDC, SCY, SCX, WY, WX) over the guest's journal of the frame, into
// out[0..143]. 0, out untouched, when the guest has no IO registers.
int kestrin_line_registers_now(kestrin_guest *guest, kestrin_ppu_line *out);
