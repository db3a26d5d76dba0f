/*
 * Draws its own picture of the guest's screen at vblank and tallies where it departs from the
 * core's. One heap object holds the state, and the vblank hook receives it as its user pointer:
 * the hook copies video memory and the core's pixels, replays the journal into per-line registers,
 * picks a frame class, and then compares, merely counts or skips. The registers kept from one
 * vblank are the starting point for the next, so they are replaced only after the journal has been
 * read. The report and the verdict read the accumulated counts and change nothing.
 */
#include "view/frame_check.h"
#include "core/log.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/core.h"
#include "core/message.h"
#include "game/whole_file.h"
#include "guest/guest.h"
#include "render/ppu.h"
#include "view/line_registers.h"

namespace {

constexpr size_t picture_pixels = size_t{kestrin_ppu_width} * kestrin_ppu_height;
constexpr size_t folder_size = 4096;
constexpr uint32_t sample_spacing = 600;  // frames between two samples of matching frames of one class
// Marks a class without a mismatch; 0 would not do, because the frame number itself starts at 0.
constexpr uint32_t none = 0xFFFFFFFF;

constexpr const char *class_names[kestrin_frame_class_count] = {"normal",  "lcd-off",  "lcd-on-first", "lcd-0-1",
                                                                "lcd-5-6", "mid-scan", "no-scan"};

// Relies on the enum's order: classes 0 to 4 are compared, 5 and 6 are not. A class added to the
// enum has to land on the right side of this limit.
bool compared(uint32_t frame_class) { return frame_class <= kestrin_frame_lcd_5_6; }

}  // namespace

// The snapshot member points into this object's own arrays, so a check must stay where it was
// allocated; a copied or moved one would still draw from the old arrays.
struct kestrin_frame_check {
  kestrin_guest *guest;
  kestrin_core *core;
  uint32_t frame;
  kestrin_ppu_line last;
  int32_t have_previous;
  int32_t was_off;
  int32_t leave_journal;  // the caller clears the journal
  std::array<uint8_t, kestrin_ppu_vram_size> vram;
  std::array<uint8_t, 160> oam;
  std::array<uint8_t, 64> bg_palettes;
  std::array<uint8_t, 64> obj_palettes;
  std::array<uint32_t, 32768> colour_table;
  int32_t colour_mode;
  std::array<uint32_t, picture_pixels> native;
  std::array<uint32_t, picture_pixels> core_copy;
  std::array<uint32_t, picture_pixels> difference;  // scratch of the samples
  kestrin_frame_check_counts counts;
  char folder[folder_size];
  uint32_t sample_limit;
  uint32_t samples[kestrin_frame_class_count];
  uint32_t next_sample[kestrin_frame_class_count];
  kestrin_ppu_snapshot snapshot;
  kestrin_line_marks marks;
};

namespace {

// Without a view the earlier copy stays in place. The array's length decides how much is read, so
// a view must hold at least N bytes.
template <size_t N>
void copy_view(std::array<uint8_t, N> &to, const uint8_t *from) {
  if (from) {
    std::memcpy(to.data(), from, N);
  }
}

// The registers as they stand at vblank, from the guest's IO view (zero without it).
kestrin_ppu_line vblank_registers(kestrin_guest *guest) {
  // The IO view is indexed by the register's low address byte: LCDC, SCY, SCX, WY and WX. All
  // zeros leave the display bit clear, so classify takes a scanned frame without the view for
  // lcd-off.
  const uint8_t *io = kestrin_guest_io(guest);
  if (!io) {
    return {};
  }
  return {io[0x40], io[0x42], io[0x43], io[0x4A], io[0x4B]};
}

void capture(kestrin_frame_check &c) {
  copy_view(c.vram, kestrin_guest_vram(c.guest, 0));
  copy_view(c.oam, kestrin_guest_oam(c.guest));
  copy_view(c.bg_palettes, kestrin_guest_bg_palettes(c.guest));
  copy_view(c.obj_palettes, kestrin_guest_obj_palettes(c.guest));
  std::memcpy(c.core_copy.data(), kestrin_core_pixels(c.core), sizeof(uint32_t) * picture_pixels);
  const int32_t mode = kestrin_core_colour_correction(c.core);
  if (mode != c.colour_mode) {
    c.colour_mode = mode;
    for (uint32_t colour = 0; colour < c.colour_table.size(); ++colour) {
      c.colour_table[colour] = kestrin_core_convert_rgb555(c.core, static_cast<uint16_t>(colour));
    }
  }
}

// Whether an LCDC write switched the display on since the last vblank, walking from the last LCDC value.
bool switched_on(const kestrin_guest_journal_entry *journal, size_t count, uint8_t lcdc) {
  bool on = false;
  // Each LCDC write is judged against the one before it: from 0x91, writes of 0x11 and then 0x91
  // give true at the second. Writes that leave the display bit set give false, and a later
  // switch-off does not undo a true.
  for (size_t i = 0; i < count; ++i) {
    if (journal[i].reg == 0x40) {
      on = on || (!(lcdc & kestrin_lcdc_display) && (journal[i].value & kestrin_lcdc_display));
      lcdc = journal[i].value;
    }
  }
  return on;
}

uint32_t lcd_byte_class(kestrin_frame_check &c) {
  const kestrin_guest_table_set *tables = kestrin_guest_tables(c.guest);
  if (!tables || !kestrin_guest_present(tables->lcd_byte)) {
    return kestrin_frame_normal;
  }
  const uint8_t value = kestrin_guest_read8(c.guest, tables->lcd_byte);
  // The byte alone does not separate 0 and 1 from normal frames: 15 scroll writes still count as
  // normal, 16 do not. Values 2 to 4 and those above 6 are normal whatever the scrolling.
  if (value <= 1) {
    return c.marks.scroll_writes >= 16 ? kestrin_frame_lcd_0_1 : kestrin_frame_normal;
  }
  return value == 5 || value == 6 ? kestrin_frame_lcd_5_6 : kestrin_frame_normal;
}

bool window_scanned(const kestrin_ppu_snapshot &s) {
  for (uint32_t y = 0; y < kestrin_ppu_height; ++y) {
    const kestrin_ppu_line &l = s.lines[y];
    // The window's left edge is at WX - 7, so WX 166 puts it on column 159, the last one, and 167
    // is off the picture. One such line is enough.
    if ((l.lcdc & kestrin_lcdc_display) && (l.lcdc & kestrin_lcdc_window) && y >= l.wy && l.wx <= 166) {
      return true;
    }
  }
  return false;
}

// One sample picture as a binary PPM, written whole; a failure says which file and why, and the run goes on.
void write_ppm(const char *path, const uint32_t *pixels) {
  char header[32];
  const int length = std::snprintf(header, sizeof header, "P6\n%u %u\n255\n", kestrin_ppu_width, kestrin_ppu_height);
  std::vector<uint8_t> bytes(header, header + length);
  bytes.reserve(bytes.size() + 3 * picture_pixels);
  for (size_t i = 0; i < picture_pixels; ++i) {
    bytes.push_back(static_cast<uint8_t>(pixels[i] >> 16));
    bytes.push_back(static_cast<uint8_t>(pixels[i] >> 8));
    bytes.push_back(static_cast<uint8_t>(pixels[i]));
  }
  // Cleared first so that a failure without its own error code is not explained by an older one.
  errno = 0;
  if (!kestrin_session_write_file(path, bytes.data(), bytes.size()))
    kestrin_log("kestrin: frame check: cannot write %s: %s\n", path, kestrin_file_write_reason(errno));
}

void write_samples(kestrin_frame_check &c, uint32_t frame_class) {
  for (size_t i = 0; i < picture_pixels; ++i) {
    // Black means equal, grey a difference on a line that compare leaves out, magenta any other
    // difference. The first eight pixels of a line compared from pixel 8 can therefore be magenta
    // in a frame that counts as matching.
    const bool late = c.marks.scroll[i / kestrin_ppu_width] == kestrin_line_late;
    c.difference[i] = c.native[i] == c.core_copy[i] ? 0xFF000000u : late ? 0xFF808080u : 0xFFFF00FFu;
  }
  const std::pair<const char *, const uint32_t *> pictures[] = {
      {"native", c.native.data()}, {"core", c.core_copy.data()}, {"diff", c.difference.data()}};
  for (const auto &[suffix, pixels] : pictures) {
    char path[folder_size + 64];
    std::snprintf(path, sizeof path, "%s/%s-%06u-%s.ppm", c.folder, class_names[frame_class], c.frame, suffix);
    write_ppm(path, pixels);
  }
  ++c.samples[frame_class];
  // The spacing holds back matching frames only: after a sample at frame 1200 the next matching
  // one is due at 1800.
  c.next_sample[frame_class] = c.frame + sample_spacing;
}

bool may_sample(const kestrin_frame_check &c, uint32_t frame_class) {
  return c.folder[0] && c.samples[frame_class] < c.sample_limit;
}

bool due(const kestrin_frame_check &c, uint32_t frame_class) { return c.frame >= c.next_sample[frame_class]; }

// Mid-scan differences are a measure and not a mismatch: they go into a sum over the whole
// picture, late lines included, which the verdict does not read.
void check_mid_scan(kestrin_frame_check &c) {
  uint64_t differing = 0;
  for (size_t i = 0; i < picture_pixels; ++i) {
    differing += c.native[i] != c.core_copy[i];
  }
  c.counts.mid_scan_pixels += differing;
  if (may_sample(c, kestrin_frame_mid_scan) && (differing > 0 || due(c, kestrin_frame_mid_scan))) {
    write_samples(c, kestrin_frame_mid_scan);
  }
}

void compare(kestrin_frame_check &c, uint32_t frame_class) {
  bool differs = false;
  for (uint32_t y = 0; y < kestrin_ppu_height; ++y) {
    // Late lines count here too, as this is the total their share is taken from in the report and
    // the verdict.
    ++c.counts.compared_lines;
    uint32_t from = 0;
    if (c.marks.scroll[y] == kestrin_line_late) {
      ++c.counts.late_lines;
      continue;
    }
    if (c.marks.scroll[y] == kestrin_line_from_pixel_8) {
      ++c.counts.from_pixel_8_lines;
      from = 8;
    }
    const size_t row = size_t{y} * kestrin_ppu_width;
    // Once a difference is found the pixels of later lines are not looked at, but the loop goes on
    // for the line counts. A frame is one mismatch however many lines differ.
    differs = differs || !std::equal(c.native.begin() + static_cast<ptrdiff_t>(row + from),
                                     c.native.begin() + static_cast<ptrdiff_t>(row + kestrin_ppu_width),
                                     c.core_copy.begin() + static_cast<ptrdiff_t>(row + from));
  }
  if (differs) {
    ++c.counts.mismatches[frame_class];
    if (c.counts.first_mismatch[frame_class] == none) {
      c.counts.first_mismatch[frame_class] = c.frame;
    }
  }
  if (may_sample(c, frame_class) && (differs || due(c, frame_class))) {
    write_samples(c, frame_class);
  }
}

// Classes the frame and draws the check's own picture for it.
uint32_t classify(kestrin_frame_check &c, uint32_t type, const kestrin_ppu_line &now, bool on) {
  // Tested first and left without touching the picture, so the last one drawn survives.
  if (type == kestrin_vblank_artificial || type == kestrin_vblank_repeat) {
    return kestrin_frame_no_scan;
  }
  uint32_t frame_class = kestrin_frame_normal;
  if (type == kestrin_vblank_lcd_off || !(now.lcdc & kestrin_lcdc_display)) {
    frame_class = kestrin_frame_lcd_off;
  } else if (on || c.was_off || !c.have_previous) {
    frame_class = kestrin_frame_lcd_on_first;
  }
  if (frame_class != kestrin_frame_normal) {
    c.native.fill(0xFFFFFFFF);
    return frame_class;
  }
  // Needs the copies from capture and the line registers already in the snapshot. Mid-scan frames
  // are drawn as well, since their differing pixels are counted, and that class wins over the
  // game's LCD byte.
  kestrin_ppu_render(&c.snapshot, c.native.data());
  return c.marks.mid_scan ? kestrin_frame_mid_scan : lcd_byte_class(c);
}

void on_vblank(void *user, uint32_t type) {
  kestrin_frame_check &c = *static_cast<kestrin_frame_check *>(user);
  const kestrin_ppu_line now = vblank_registers(c.guest);
  capture(c);
  size_t count = 0;
  const kestrin_guest_journal_entry *journal = kestrin_guest_journal(c.guest, &count);
  // c.last must still hold the previous vblank's registers here and in the next call, because the
  // journal lists only the writes made since then.
  const bool on = switched_on(journal, count, c.last.lcdc);
  kestrin_line_registers(journal, count, c.last, c.snapshot.lines, nullptr, &c.marks);
  const uint32_t frame_class = classify(c, type, now, on);
  ++c.counts.frames[frame_class];
  if (compared(frame_class) && window_scanned(c.snapshot)) {
    ++c.counts.window_frames;
  }
  if (frame_class == kestrin_frame_mid_scan) {
    check_mid_scan(c);
  } else if (compared(frame_class)) {
    compare(c, frame_class);
  }
  c.last = now;
  c.have_previous = 1;
  c.was_off = !(now.lcdc & kestrin_lcdc_display);
  // Only after the entries have been read. When the clearing is left to the caller, it has to
  // happen before the next vblank, or the same writes are replayed again.
  if (!c.leave_journal) kestrin_guest_journal_clear(c.guest);
}

double share(double part, double whole) { return whole > 0 ? part * 100.0 / whole : 0.0; }

// Each vblank adds one to exactly one class, so the sum is the number of vblanks.
uint32_t vblanks(const kestrin_frame_check_counts &counts) {
  uint32_t v = 0;
  for (uint32_t f : counts.frames) {
    v += f;
  }
  return v;
}

}  // namespace

kestrin_frame_check *kestrin_frame_check_start(kestrin_guest *guest, kestrin_core *core, const char *folder,
                                               uint32_t sample_limit) {
  // The braces zero the whole object, which leaves every class due for a sample and no previous
  // vblank known.
  auto *c = new (std::nothrow) kestrin_frame_check{};
  if (!c) {
    return nullptr;
  }
  c->guest = guest;
  c->core = core;
  c->colour_mode = -1;
  if (folder) {
    std::snprintf(c->folder, sizeof c->folder, "%s", folder);
  }
  c->sample_limit = sample_limit;
  std::fill(std::begin(c->counts.first_mismatch), std::end(c->counts.first_mismatch), none);
  c->native.fill(0xFFFFFFFF);
  c->snapshot = {c->vram.data(),         c->oam.data(),          c->bg_palettes.data(),
                 c->obj_palettes.data(), c->colour_table.data(), {}};
  kestrin_guest_set_vblank_hook(guest, on_vblank, c);
  return c;
}

void kestrin_frame_check_stop(kestrin_frame_check *check) {
  if (!check) {
    return;
  }
  // Unhooked before the memory goes, as the hook holds this pointer.
  kestrin_guest_set_vblank_hook(check->guest, nullptr, nullptr);
  delete check;
}

void kestrin_frame_check_leave_journal(kestrin_frame_check *check, int on) {
  if (check) check->leave_journal = on ? 1 : 0;
}

void kestrin_frame_check_frame_begin(kestrin_frame_check *check, uint32_t frame) {
  if (check) {
    check->frame = frame;
  }
}

void kestrin_frame_check_reset(kestrin_frame_check *check) {
  if (check) {
    // Journal entries from before the load do not belong to the new state. The older registers in
    // last are not drawn from either: with have_previous at 0 the next vblank gets no rendering,
    // and it replaces them.
    kestrin_guest_journal_clear(check->guest);
    check->have_previous = 0;
  }
}

const uint32_t *kestrin_frame_check_native(const kestrin_frame_check *check) {
  return check ? check->native.data() : nullptr;
}

const kestrin_frame_check_counts *kestrin_frame_check_stats(const kestrin_frame_check *check) {
  return check ? &check->counts : nullptr;
}

const char *kestrin_frame_class_name(uint32_t frame_class) {
  return frame_class < kestrin_frame_class_count ? class_names[frame_class] : "?";
}

void kestrin_frame_check_report(const kestrin_frame_check *check, FILE *stream) {
  if (!check || !stream) {
    return;
  }
  const kestrin_frame_check_counts &k = check->counts;
  const uint32_t v = vblanks(k);
  kestrin_log_to(stream, "renderer: %u vblank%s, %u with the window scanned\n", v, kestrin_message_plural(v),
                 k.window_frames);
  for (uint32_t c = 0; c < kestrin_frame_class_count; ++c) {
    kestrin_log_to(stream, "  %-13s %7u frame%s", class_names[c], k.frames[c], kestrin_message_plural(k.frames[c]));
    if (compared(c)) {
      kestrin_log_to(stream, ", %u mismatch%s", k.mismatches[c], kestrin_message_plural(k.mismatches[c], "", "es"));
      if (k.mismatches[c] > 0) {
        kestrin_log_to(stream, " (first at frame %u)", k.first_mismatch[c]);
      }
    } else if (c == kestrin_frame_mid_scan && k.frames[c] > 0) {
      kestrin_log_to(stream, ", not compared; %.1f differing pixels per frame on average",
                     static_cast<double>(k.mid_scan_pixels) / k.frames[c]);
    } else {
      kestrin_log_to(stream, ", not compared");
    }
    kestrin_log_to(stream, "\n");
  }
  kestrin_log_to(stream,
                 "  mid-scan frames: %.2f%% of the vblanks (ceiling 2%%); not compared with no-scan: %.2f%% (ceiling "
                 "10%%)\n",
                 share(k.frames[kestrin_frame_mid_scan], v),
                 share(static_cast<double>(k.frames[kestrin_frame_mid_scan]) + k.frames[kestrin_frame_no_scan], v));
  kestrin_log_to(stream,
                 "  lines with a late scroll write, not compared: %u, %.3f%% of the compared frames' lines "
                 "(ceiling 1%%)\n",
                 k.late_lines, share(k.late_lines, k.compared_lines));
  kestrin_log_to(stream, "  lines whose scroll changed at the start of their drawing, compared from pixel 8: %u\n",
                 k.from_pixel_8_lines);
}

int kestrin_frame_check_verdict(const kestrin_frame_check *check, uint32_t expected, char *message, size_t size) {
  if (message && size > 0) {
    message[0] = '\0';
  }
  if (!check) {
    return 0;
  }
  const kestrin_frame_check_counts &k = check->counts;
  for (uint32_t c = 0; c < kestrin_frame_class_count; ++c) {
    if (compared(c) && k.mismatches[c] > 0) {
      kestrin_message_set(message, size, "%u mismatches in class %s", k.mismatches[c], class_names[c]);
      return 0;
    }
    // Bit c of expected stands for class c: 0x21 demands classes 0 and 5. Classes are tested in
    // ascending order, mismatches before emptiness, so the message names the lowest failing class.
    if ((expected >> c & 1) && k.frames[c] == 0) {
      kestrin_message_set(message, size, "expected class %s is empty", class_names[c]);
      return 0;
    }
  }
  const uint32_t v = vblanks(k);
  if (v > 0) {
    // Strictly above the limit fails: 2 mid-scan frames in 100 vblanks pass, 3 do not.
    if (share(k.frames[kestrin_frame_mid_scan], v) > 2.0) {
      kestrin_message_set(message, size, "mid-scan frames above 2%% of the vblanks");
      return 0;
    }
    if (share(static_cast<double>(k.frames[kestrin_frame_mid_scan]) + k.frames[kestrin_frame_no_scan], v) > 10.0) {
      kestrin_message_set(message, size, "frames not compared above 10%% of the vblanks");
      return 0;
    }
  }
  if (k.compared_lines > 0 && share(k.late_lines, k.compared_lines) > 1.0) {
    kestrin_message_set(message, size, "lines with a late scroll write above 1%% of the compared frames' lines");
    return 0;
  }
  return 1;
}
