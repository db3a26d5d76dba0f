/*
 * Replays one frame's journalled register writes in the order they take effect and records the
 * values in force on each screen line. bucket_of assigns an entry to a line,
 * kestrin_line_registers groups the entries by that bucket without losing their order, and Walk
 * carries the running values from bucket to bucket, to be copied out after each line.
 * kestrin_line_registers_now feeds the same walk from a running guest.
 */
#include "view/line_registers.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr uint32_t lines = kestrin_ppu_height;
// Buckets of the walk: 0 the vertical blank before the frame, 1 + i line i, lines + 1 no line.
constexpr uint32_t bucket_count = lines + 2;

enum : uint8_t {
  reg_lcdc = 0x40,
  reg_scy = 0x42,
  reg_scx = 0x43,
  reg_dma = 0x46,
  reg_wy = 0x4A,
  reg_wx = 0x4B,
  reg_hdma5 = 0x55,
  reg_bcpd = 0x69,
  reg_ocpd = 0x6B,
};

uint32_t bucket_of(const kestrin_guest_journal_entry &e) {
  if (e.ly >= lines) {
    return 0;
  }
  return 1u + e.ly + (e.mode == 0 ? 1u : 0u);
}

// The walk's running values.
struct Walk {
  kestrin_ppu_line registers;
  uint8_t written = 0;
  kestrin_line_marks *marks;

  // One entry that belongs to line `line`, or to the vertical blank before the frame with line -1.
  void apply(const kestrin_guest_journal_entry &e, int32_t line) {
    switch (e.reg) {
      case reg_lcdc:
        set(registers.lcdc, kestrin_line_wrote_lcdc, e.value);
        return;
      case reg_wy:
        set(registers.wy, kestrin_line_wrote_wy, e.value);
        return;
      case reg_wx:
        set(registers.wx, kestrin_line_wrote_wx, e.value);
        return;
      case reg_scy:
      case reg_scx: {
        uint8_t &value = e.reg == reg_scy ? registers.scy : registers.scx;
        // Must run before set below, while value is still the one in force: rewriting the same
        // value counts as a write but leaves no mark.
        if (line >= 0 && marks) {
          ++marks->scroll_writes;
          if (e.mode == 3 && e.value != value) {
            // Relies on hblank_write being filled before the walk starts. A mode 0 entry for any
            // register on the previous line counts, not just a scroll write.
            const bool late = line > 0 && marks->hblank_write[line - 1];
            uint8_t &mark = marks->scroll[line];
            mark = std::max<uint8_t>(mark, late ? kestrin_line_late : kestrin_line_from_pixel_8);
          }
        }
        set(value, e.reg == reg_scy ? kestrin_line_wrote_scy : kestrin_line_wrote_scx, e.value);
        return;
      }
      case reg_dma:
      case reg_hdma5:
      case reg_bcpd:
      case reg_ocpd:
        if (line >= 0 && marks) {
          marks->mid_scan = 1;
        }
        return;
      default:
        return;
    }
  }

  void set(uint8_t &field, uint8_t bit, uint8_t value) {
    field = value;
    written = static_cast<uint8_t>(written | bit);
  }
};

}  // namespace

void kestrin_line_registers(const kestrin_guest_journal_entry *journal, size_t count, kestrin_ppu_line start,
                            kestrin_ppu_line *out, uint8_t *written, kestrin_line_marks *marks) {
  // The cap keeps the indexes inside order; without a journal each line simply gets the start
  // values.
  count = journal ? std::min<size_t>(count, kestrin_guest_journal_capacity) : 0;
  if (marks) {
    std::memset(marks, 0, sizeof *marks);
    for (size_t i = 0; i < count; ++i) {
      if (journal[i].ly < lines && journal[i].mode == 0) {
        marks->hblank_write[journal[i].ly] = 1;
      }
    }
  }
  // A stable counting sort of the entries by bucket keeps journal order inside each bucket.
  std::array<uint16_t, bucket_count + 1> first{};
  // Counts go in one place up so that the running sum turns first[b] into the start of bucket b:
  // sizes 2, 0, 3 become 0, 2, 2, 5.
  for (size_t i = 0; i < count; ++i) {
    ++first[bucket_of(journal[i]) + 1];
  }
  for (uint32_t b = 0; b < bucket_count; ++b) {
    first[b + 1] = static_cast<uint16_t>(first[b + 1] + first[b]);
  }
  std::array<uint16_t, kestrin_guest_journal_capacity> order;
  std::array<uint16_t, bucket_count> next;
  // next moves on as entries are placed, while first has to keep the bucket bounds for the walk.
  std::copy(first.begin(), first.end() - 1, next.begin());
  for (size_t i = 0; i < count; ++i) {
    order[next[bucket_of(journal[i])]++] = static_cast<uint16_t>(i);
  }
  Walk walk{start, 0, marks};
  for (uint32_t b = 0; b <= lines; ++b) {
    for (uint32_t k = first[b]; k < first[b + 1]; ++k) {
      walk.apply(journal[order[k]], static_cast<int32_t>(b) - 1);
    }
    if (b > 0) {
      out[b - 1] = walk.registers;
      if (written) {
        written[b - 1] = walk.written;
      }
    }
  }
}

int kestrin_line_registers_now(kestrin_guest *guest, kestrin_ppu_line *out) {
  const uint8_t *io = kestrin_guest_io(guest);
  if (!io) {
    return 0;
  }
  const kestrin_ppu_line now{io[reg_lcdc], io[reg_scy], io[reg_scx], io[reg_wy], io[reg_wx]};
  size_t count = 0;
  const kestrin_guest_journal_entry *journal = kestrin_guest_journal(guest, &count);
  kestrin_line_registers(journal, count, now, out, nullptr, nullptr);
  return 1;
}
