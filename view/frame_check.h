// The frame check: the program's own renderer against the emulation core, frame by frame.
//
// Started on a guest, it holds the guest's vblank hook. At every vblank it copies the video state, rebuilds
// each line's registers from the guest's journal (view/line_registers.h), renders the frame itself, classes it
// by how well a copy taken at vblank can represent it, and compares its picture with the core's line by line.
// Counts per class, mismatches and the lines left out add up over the run for a report and a verdict; sample
// pictures (native, core, difference) of chosen frames may go to a folder.
//
// While a check exists it is the one that clears the guest's journal, at every vblank. Main thread only (the
// hook runs inside the core's frame).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct kestrin_core;
struct kestrin_guest;
struct kestrin_frame_check;

// Frame classes.
enum : uint32_t {
  kestrin_frame_normal = 0,
  kestrin_frame_lcd_off = 1,       // a display-off vblank, or the display off at vblank; own picture white
  kestrin_frame_lcd_on_first = 2,  // the display came on since the last vblank (or none is known); white
  kestrin_frame_lcd_0_1 = 3,       // the game's LCD byte 0 or 1 with 16 or more scroll writes in the frame
  kestrin_frame_lcd_5_6 = 4,       // the game's LCD byte 5 or 6
  kestrin_frame_mid_scan = 5,      // OAM, VRAM or palettes changed while lines were drawn: not compared
  kestrin_frame_no_scan = 6,       // an artificial or repeated vblank: nothing drawn, nothing compared
};
inline constexpr uint32_t kestrin_frame_class_count = 7;

struct kestrin_frame_check_counts {
  uint32_t frames[kestrin_frame_class_count];
  uint32_t mismatches[kestrin_frame_class_count];
  uint32_t first_mismatch[kestrin_frame_class_count];  // frame number; 0xFFFFFFFF while none
  uint32_t window_frames;                              // compared frames with the window scanned
  uint64_t mid_scan_pixels;                            // differing pixels summed over the mid-scan frames
  uint32_t late_lines;                                 // lines with a late scroll write (not compared)
  uint32_t from_pixel_8_lines;                         // lines compared over pixels 8..159
  uint32_t compared_lines;                             // lines of the compared frames
};

// Installs the vblank hook on the guest. `folder` (none or empty: no samples; cut at 4095 bytes) receives at most
// `sample_limit` samples per class. None when memory runs out (nothing is hooked then).
kestrin_frame_check *kestrin_frame_check_start(kestrin_guest *guest, kestrin_core *core, const char *folder,
                                               uint32_t sample_limit);
// Removes the hook and frees the check; none is ignored.
void kestrin_frame_check_stop(kestrin_frame_check *check);
// On: the check reads the journal at each vblank but leaves its clearing to the caller, whose own reader (the
// Enhanced view) comes after the vblank. Off (the default): the check clears it.
void kestrin_frame_check_leave_journal(kestrin_frame_check *check, int on);
// The host frame under way: first-mismatch frames and sample names use it.
void kestrin_frame_check_frame_begin(kestrin_frame_check *check, uint32_t frame);
// After a savestate load: clears the guest's journal and forgets the previous vblank, so that the next one is
// "lcd-on-first".
void kestrin_frame_check_reset(kestrin_frame_check *check);
// The check's own 160x144 picture (white until the first rendering; kept through "no-scan" frames).
const uint32_t *kestrin_frame_check_native(const kestrin_frame_check *check);
const kestrin_frame_check_counts *kestrin_frame_check_stats(const kestrin_frame_check *check);
// The end-of-run lines (five and one per class) to `stream`.
void kestrin_frame_check_report(const kestrin_frame_check *check, FILE *stream);
// 1 when the run passes: no mismatches in classes 0-4, every class whose bit is set in `expected` (bits 0-6)
// not empty, mid-scan frames at most 2% and frames not compared at most 10% of the vblanks, late lines at most
// 1% of the compared frames' lines. Else 0 with the first failed test's sentence in `message` (when given).
int kestrin_frame_check_verdict(const kestrin_frame_check *check, uint32_t expected, char *message, size_t size);
// "normal", "lcd-off", "lcd-on-first", "lcd-0-1", "lcd-5-6", "mid-scan", "no-scan"; "?" for another number.
const char *kestrin_frame_class_name(uint32_t frame_class);
