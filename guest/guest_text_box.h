// The text aids on the game's own text routines.
//
// Language serving: a composed language bank in the ROM image ("KESTRIN LANGUAGE", version 2, at the start of
// the profile's language bank) holds, per text group from 4 on, one 3-byte entry per text: a bank byte and a
// word (bits 0-14 the text's address in that bank, bit 15 set when the language laid the text out itself).
// When the game's text lookup routine returns, the guest points A, HL and the game's text bank at the entry's
// text. An entry of bank 0 and value 1 leaves the game's own text; any other unusable entry is a miss.
//
// Instant text: while on, the game's wait for the player reads A as pressed, and its reveal loop does not stop
// after a voiced position.
//
// Both live in the guest's language slot (events 41, 54, 55). Guest addresses are those of guest/profile.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "game/text.h"
#include "guest/guest.h"

// Event types of the text aids.
enum : uint32_t {
  kestrin_guest_event_text_looked_up = 41,  // return of the text lookup routine
  kestrin_guest_event_text_skip_test = 54,  // the wait routine tests the new keys
  kestrin_guest_event_text_skip_loop = 55,  // the reveal loop tests its byte's bit 0
};

// ---- Language serving

inline constexpr size_t kestrin_language_header_size = 32;
inline constexpr uint32_t kestrin_language_version = 2;

// What the language bank says of one text.
enum : uint32_t {
  kestrin_language_unchanged = 0,  // group below 4, or an entry whose address lies below 0x4000
  kestrin_language_served = 1,
  kestrin_language_kept = 2,  // bank 0 and value 1: the game's own text
  kestrin_language_missed = 3,
};

struct kestrin_language_text {
  uint32_t verdict;  // one of the four above
  uint8_t bank;      // served: the text's bank and address, and whether the language laid it out
  uint16_t address;
  uint8_t laid_out;
};

// Whether the image holds a composed language in `bank`: 1 with its code (8 bytes, the eighth 0) when the magic
// and version 2 are there, 0 without a language (bank 0, an image too short to hold the bank, no magic), -1
// for another version. `code` may be none.
int kestrin_guest_language_header(std::span<const uint8_t> rom, uint32_t bank, char *code);
// Looks text (group, index) up in the language bank of the image: groups below 4 are unchanged; a group not
// below the bank's count, an index not below its group's, a group whose entries pass the bank's end, or an
// entry naming a bank the image does not hold is missed. Never reads outside the image.
kestrin_language_text kestrin_guest_language_lookup(std::span<const uint8_t> rom, uint32_t bank, uint32_t group,
                                                    uint32_t index);

// 0 when there is no composed language, and when armed; -1 when the bank's version is not 2, the lookup
// routine is absent, the text bank variable is not in WRAM bank 7, or the hook (event 41) is refused.
int kestrin_guest_arm_language(kestrin_guest *guest);
// The language code once armed, else "".
const char *kestrin_guest_language(const kestrin_guest *guest);
// Texts served, kept as the game has them and missed; outputs optional, 0 without a guest or language.
void kestrin_guest_language_counts(const kestrin_guest *guest, uint32_t *served, uint32_t *kept, uint32_t *missed);
// Served texts the language laid out itself.
uint32_t kestrin_guest_language_laid_out(const kestrin_guest *guest);
// The work at event 41.
void kestrin_guest_serve_text(kestrin_guest *guest);

// ---- Instant text

// Switching off, or on once armed, sets the flag (0). The first switch-on needs the profile's text_instant
// flag, the two text routines, the per-position bytes and the reveal position, finds both hook points and installs
// them (events 54, 55); -1 on any failure (instant text then stays unarmed). -1 without a guest.
int kestrin_guest_set_text_instant(kestrin_guest *guest, int on);
int kestrin_guest_text_instant(const kestrin_guest *guest);
int kestrin_guest_text_instant_armed(const kestrin_guest *guest);
// A presses added and waits let go; 0 without a guest.
void kestrin_guest_text_instant_counts(const kestrin_guest *guest, uint32_t *presses, uint32_t *waits);
// The work at events 54 and 55.
void kestrin_guest_text_skip_point(kestrin_guest *guest, uint32_t event);

// The two decisions: a press is added when A & 3 is 0; after a voiced position (voice byte not 0) the loop's
// bit 0 is cleared.
int kestrin_guest_text_skip_press(uint8_t a);
uint8_t kestrin_guest_text_skip_flags(uint8_t a, uint8_t voice);
// The hook points: LD A,(joypad); AND 3 in the first 64 positions of the wait routine (at the AND), and
// LD E,loop variable; LD A,(DE); BIT 0,A in the first 96 of the loop routine (at the BIT); 0 when not found
// exactly once.
uint16_t kestrin_guest_find_text_skip_test(const kestrin_guest_table_set *tables, const uint8_t *rom, size_t length);
uint16_t kestrin_guest_find_text_skip_loop(const kestrin_guest_table_set *tables, const uint8_t *rom, size_t length);

// ---- Compact text
//
// The game draws a line as 16 cells of 8 pixels, one character each. With compact text the guest catches each
// character the game draws (its glyph and its four per-position bytes, drawn into position 15 of the work
// area), and when the line routine returns lays the characters out in the font's own widths, composes them
// into the line's 16 tile columns and hands the game reveal groups in place of positions: the game then
// reveals group by group, and at each vblank the guest writes the revealed part of the composed tiles into
// video memory. A line is active from the line routine's entry (event 47) to its return (49); characters are
// caught at 48, the cursor moved at 50 and the tile map fixed at 51. The compact text slot holds the state.

inline constexpr uint32_t kestrin_compact_max_characters = 64;
inline constexpr uint32_t kestrin_compact_max_groups = 16;
inline constexpr uint32_t kestrin_compact_max_width = 256;

enum : uint32_t {
  kestrin_guest_event_line_start = 47,
  kestrin_guest_event_character = 48,
  kestrin_guest_event_line_end = 49,
  kestrin_guest_event_cursor_place = 50,
  kestrin_guest_event_reveal = 51,
};

// One character caught on a line (38 bytes, as a savestate keeps it).
struct kestrin_compact_record {
  uint8_t code;
  uint8_t kept;  // stays in a cell of its own: a control code, after the cursor, or from the kept buffer
  uint8_t attribute, delay, style, voice;
  uint8_t glyph[32];  // an 8x16 cell: two 8x8 tiles of 16 bytes, two bit planes a row
};
static_assert(sizeof(kestrin_compact_record) == 38);

// A line laid out on a width of at most 256 pixels.
struct kestrin_compact_layout {
  uint16_t x[kestrin_compact_max_characters];
  uint8_t glyph_column[kestrin_compact_max_characters];
  uint8_t width[kestrin_compact_max_characters];
  uint32_t placed;     // characters placed, from the first
  uint32_t left_over;  // characters that did not fit
  uint32_t pen;        // after the last placed character
  uint32_t columns;    // tile columns used: the end of the last inked character, rounded up to 8
  uint8_t attributes[kestrin_compact_max_width / 8];  // per tile column of the width
  uint32_t groups;                                    // reveal groups, at most 16
  uint8_t order[kestrin_compact_max_groups + 1];      // each group's first character, then `placed`
};

struct kestrin_compact_counts {
  uint32_t lines, characters, columns, cursors, long_lines, not_placed;
  uint32_t checks, partial_columns, missing_ink, early_ink, states_loaded;
};

// Layout of `count` records (at most 64 read) on `width` pixels (at most 256) or on 128. Characters are
// placed with kestrin_text_place; the first whose x reaches the width or whose ink passes it, and all after
// it, are left over. With more than 16 placed, zero-width characters join the group before them and then the
// adjacent pair of groups of the smallest span merges, pairs whose second group starts with a control code
// last, until 16 remain.
void kestrin_guest_compact_layout_at(const kestrin_compact_record *records, uint32_t count,
                                     const kestrin_game_font *font, uint32_t width, kestrin_compact_layout *layout);
void kestrin_guest_compact_layout(const kestrin_compact_record *records, uint32_t count, const kestrin_game_font *font,
                                  kestrin_compact_layout *layout);
// The placed glyphs on paper (colour 3): width / 8 columns of 32 bytes.
void kestrin_guest_compact_compose_at(const kestrin_compact_layout *layout, const kestrin_compact_record *records,
                                      uint32_t width, uint8_t *tiles);
void kestrin_guest_compact_compose(const kestrin_compact_layout *layout, const kestrin_compact_record *records,
                                   uint8_t *tiles);
// The pixel up to which groups 0..group are shown: the next group's first x, or the used columns' end,
// whichever is smaller; kestrin_guest_compact_shown in whole columns.
uint32_t kestrin_guest_compact_boundary(const kestrin_compact_layout *layout, uint32_t group);
uint32_t kestrin_guest_compact_shown(const kestrin_compact_layout *layout, uint32_t group);
// From a boundary byte: shown = ((boundary & 0x7F) + 7) / 8; columns = shown when whole, else
// (boundary >> 3) & 0xF.
void kestrin_guest_compact_step_columns(uint8_t boundary, int whole, uint32_t *columns, uint32_t *shown);
// A column's 32 bytes with the pixels from `shift` on set to colour 3.
void kestrin_guest_compact_mask(const uint8_t *tile, uint32_t shift, uint8_t *out);
// The hook points in the reveal and cursor routines; 0 when not found exactly once.
uint16_t kestrin_guest_find_reveal_point(const kestrin_guest_table_set *tables, const uint8_t *rom, size_t length);
uint16_t kestrin_guest_find_cursor_place_point(const kestrin_guest_table_set *tables, const uint8_t *rom,
                                               size_t length);

// 0 when armed (also already); -1 without the profile's compact_text flag, an entry (the line, character,
// cursor and reveal routines, the font, the tile list, the work area), a hook point, the font or a hook.
int kestrin_guest_arm_compact_text(kestrin_guest *guest);
int kestrin_guest_compact_text_armed(const kestrin_guest *guest);
// The work at events 47..51 and at vblank.
void kestrin_guest_compact_text_point(kestrin_guest *guest, uint32_t event);
void kestrin_guest_compact_vblank(kestrin_guest *guest);
// Zeros without a guest.
void kestrin_guest_compact_counts(const kestrin_guest *guest, kestrin_compact_counts *counts);

// The savestate block (version 1): version, flags (bit 0 pending, bit 1 cursor placed), characters, the line
// routine's return address and the stack address after it (little-endian), then the records (characters +
// pending). Saving answers the size, or 0 when not armed, no line is active or the buffer is short.
// The check answers whether a block is well formed: 1 for version 1 with at most 64 records and the size they
// make, else 0. It reads the block into a copy and needs no guest: a session asks it before anything is loaded.
// Loading answers 0, or -1 when not armed, when the check refuses the block, or when the guest cannot await
// one more return; it marks the line active and awaits the line routine's return, where the line is composed.
size_t kestrin_guest_compact_save_state(kestrin_guest *guest, uint8_t *buffer, size_t size);
int kestrin_guest_compact_state_valid(const uint8_t *block, size_t size);
int kestrin_guest_compact_load_state(kestrin_guest *guest, const uint8_t *block, size_t size);

// ---- Host text box
//
// The wide view draws the game's text box itself, 128 to 256 pixels wide. The guest keeps six line slots:
// slot 0 the line composed last (on the box's width, from compact text's records or, without compact text,
// from the game's own 16 cells), slots 1 and 2 the box's two lines as the game copies lines into video memory
// this frame, slot 3 a copy of slot 0 made at a reset or a load, and slots 4 and 5 slots 1 and 2 as of the last
// vblank, which the view draws. Texts not laid out again for the box are centred in a box at least 16 pixels
// wider than the game's. The text box slot holds the state (events 47, 49, 52, 53).

inline constexpr uint32_t kestrin_text_box_slots = 6;

enum : uint32_t {
  kestrin_guest_event_line_copy = 52,     // the copy routine: A = 0 first line, 2 second, with the LCD off
  kestrin_guest_event_copy_request = 53,  // the video memory copy request routine
};

struct kestrin_text_box_character {
  uint8_t code, kept, attribute, delay, glyph_column, width;
  uint16_t x;  // centring shift included
};

struct kestrin_text_box_line {
  uint8_t present;
  uint8_t columns;  // the box's width / 8
  uint8_t attributes[32];
  uint8_t tiles[32 * 32];  // only the first `columns` columns are used
  uint8_t placed;
  uint8_t groups;
  uint8_t shift;  // centring, in pixels (a multiple of 8)
  uint8_t order[kestrin_compact_max_groups + 1];
  uint16_t boundaries[kestrin_compact_max_groups];  // centring shift included
  kestrin_text_box_character characters[kestrin_compact_max_characters];
};

struct kestrin_text_box_reveal_state {
  uint8_t line;      // 0 none, 1 or 2
  uint8_t position;  // 0..16
  uint8_t progress;  // frames spent on the position
};

struct kestrin_text_box_counts {
  uint32_t lines, copied, reveals, differing, control_characters, long_lines, not_placed, centred, columns_copied;
};

// A width of 128 to 256; over 128 also the profile's host_text_box flag and a multiple of 8. Needs the line
// routine, the two copy routines and the delay counter. Once armed: 0 for the same width, -1 for another.
int kestrin_guest_arm_text_box(kestrin_guest *guest, uint32_t width);
// Arms a box wider than 128 and compact text with it; with `fixed_font` compact text lays out with every
// character in a cell of its own. -1 for 128 or less, when compact text is armed with the other font choice,
// or when either arming fails.
int kestrin_guest_arm_wide_text_box(kestrin_guest *guest, uint32_t width, int fixed_font);
int kestrin_guest_text_box_armed(const kestrin_guest *guest);
uint32_t kestrin_guest_text_box_pixels(const kestrin_guest *guest);  // the width, 0 when not armed
// The box's own font: codes from 16 on 8 pixels of ink from column 0, advancing 8 (768 bytes).
void kestrin_guest_text_box_fixed_font(kestrin_game_font *font);
// The pages laid out again for the box: `count` pairs of ROM offsets (start, end), sorted. Replaces the list
// with a copy (0), empties it for count 0; -1 when out of memory (the list is then empty).
int kestrin_guest_set_text_box_pages(kestrin_guest *guest, const uint32_t *pairs, size_t count);
// The page list as it was given: its pairs and their count (none and 0 when empty).
const uint32_t *kestrin_guest_text_box_pages(const kestrin_guest *guest, size_t *count);
// 1 when start <= offset < end for one of the sorted pairs.
int kestrin_guest_text_box_in_pages(const uint32_t *pairs, size_t count, uint32_t offset);
// What the view draws: 0 the line composed last, 1 and 2 the box's lines as of the last vblank; none when not
// armed or i is over 2.
const kestrin_text_box_line *kestrin_guest_text_box_line(const kestrin_guest *guest, uint32_t i);
// Slots 0..2 as they are being prepared.
const kestrin_text_box_line *kestrin_guest_text_box_next(const kestrin_guest *guest, uint32_t i);
void kestrin_guest_text_box_reveal_state(const kestrin_guest *guest, kestrin_text_box_reveal_state *out);
// The pixel x up to which a line is shown at a reveal position and its progress: 0 at position 0, 0xFFFF at
// or past the line's groups.
uint32_t kestrin_guest_text_box_reveal_pixels(const kestrin_text_box_line *line, uint32_t position, uint32_t progress);
void kestrin_guest_text_box_counts(const kestrin_guest *guest, kestrin_text_box_counts *counts);

// Composes slot 0 from a layout on the box's width and its tiles (`records` the laid-out characters).
void kestrin_guest_text_box_compose(kestrin_guest *guest, const kestrin_compact_layout *layout,
                                    const kestrin_compact_record *records, const uint8_t *tiles);
// The work at events 47, 49, 52 and 53.
void kestrin_guest_text_box_point(kestrin_guest *guest, uint32_t event);
// Copies columns 0..columns-1 of slot 0 (but those of `mask`) into slot `line` (1 or 2), and with a shift of 7
// or less the next column with the pixels from the shift on set to colour 3.
void kestrin_guest_text_box_reveal(kestrin_guest *guest, uint32_t line, uint32_t columns, uint32_t shift,
                                   uint32_t mask);
void kestrin_guest_text_box_vblank(kestrin_guest *guest);
void kestrin_guest_text_box_reset(kestrin_guest *guest);
// The savestate block (version 2), 1705 + 99 x (width / 8) bytes: the size written, or 0 when not armed or the
// buffer is short. The check answers 1 when the box is armed and the block is well formed for its width (size,
// version, columns, reveal state and each slot's counts, groups, shift and positions within the box), else 0; it
// reads the block into a copy and changes nothing. Loading answers 0, or -1 (leaving an empty box) when not armed
// or the check refuses the block.
size_t kestrin_guest_text_box_save_state(kestrin_guest *guest, uint8_t *buffer, size_t size);
int kestrin_guest_text_box_state_valid(const kestrin_guest *guest, const uint8_t *block, size_t size);
int kestrin_guest_text_box_load_state(kestrin_guest *guest, const uint8_t *block, size_t size);
// The block's size for a width; 0 when the width is not one a box can have.
size_t kestrin_guest_text_box_state_size(uint32_t width);
