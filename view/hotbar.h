// Hotbar drawing: the four item-hotkey slots in the 16 status-bar rows of the wide picture, beside the game's
// own status bar. Two looks: compact slots 24 pixels wide with a 3x5 font, and game-style slots 38 pixels wide
// with brackets and a 5x7 font in the manner of the game's bar. Also the layout answers other parts of the view
// ask (widths, whether the hotbar fits, where a slot lies).
//
// Only writes pixels into the caller's strip (16 rows, stride = the view width); owns no state. A slot's pixels
// outside the strip are not drawn. Characters: '0'-'9', 'A'-'Z' (lower case as upper case) and '-' in both fonts;
// a space draws nothing; any other character draws a question mark.
#pragma once

#include <cstdint>

inline constexpr uint32_t kestrin_hotbar_rows = 16;
inline constexpr uint32_t kestrin_hotbar_slots = 4;

// The two fonts as the slots draw them. 3x5 glyphs of '0'-'9' then 'A'-'Z': bit 14 - (3 row + column) set where
// there is ink; '-' and the question mark have their own.
// clang-format off
inline constexpr uint16_t kestrin_hotbar_small_glyphs[36] = {
    31599, 11415, 29671, 29391, 23497, 31183, 31215, 29330, 31727, 31695,
    11245, 27566, 14627, 27502, 31143, 31140, 14699, 23533, 29847, 4714,
    23469, 18727, 24557, 27501, 11114, 27556, 11131, 27565, 14478, 29842,
    23407, 23402, 23549, 23213, 23186, 29351,
};
inline constexpr uint16_t kestrin_hotbar_small_minus = 448;
inline constexpr uint16_t kestrin_hotbar_small_question = 29314;

// 5x7 letters: the character, its width, then 7 rows from the top, bit 4 the leftmost pixel. A character
// without a letter draws the question mark's (kestrin_hotbar_question_letter).
struct kestrin_hotbar_letter {
  char c;
  uint8_t width;
  uint8_t rows[7];
};
inline constexpr kestrin_hotbar_letter kestrin_hotbar_letters[38] = {
    {'-', 4, {0x00, 0x00, 0x00, 0x1e, 0x00, 0x00, 0x00}}, {'0', 4, {0x0c, 0x12, 0x16, 0x12, 0x1a, 0x12, 0x0c}},
    {'1', 3, {0x08, 0x18, 0x08, 0x08, 0x08, 0x08, 0x1c}}, {'2', 4, {0x0c, 0x12, 0x02, 0x04, 0x08, 0x10, 0x1e}},
    {'3', 4, {0x1c, 0x02, 0x02, 0x0c, 0x02, 0x02, 0x1c}}, {'4', 4, {0x12, 0x12, 0x12, 0x1e, 0x02, 0x02, 0x02}},
    {'5', 4, {0x1e, 0x10, 0x10, 0x1c, 0x02, 0x02, 0x1c}}, {'6', 4, {0x0c, 0x10, 0x10, 0x1c, 0x12, 0x12, 0x0c}},
    {'7', 4, {0x1e, 0x02, 0x02, 0x04, 0x04, 0x08, 0x08}}, {'8', 4, {0x0c, 0x12, 0x12, 0x0c, 0x12, 0x12, 0x0c}},
    {'9', 4, {0x0c, 0x12, 0x12, 0x0e, 0x02, 0x02, 0x0c}}, {'?', 4, {0x0c, 0x12, 0x02, 0x04, 0x04, 0x00, 0x04}},
    {'A', 4, {0x0c, 0x12, 0x12, 0x1e, 0x12, 0x12, 0x12}}, {'B', 4, {0x1c, 0x12, 0x12, 0x1c, 0x12, 0x12, 0x1c}},
    {'C', 4, {0x0e, 0x10, 0x10, 0x10, 0x10, 0x10, 0x0e}}, {'D', 4, {0x1c, 0x12, 0x12, 0x12, 0x12, 0x12, 0x1c}},
    {'E', 4, {0x1e, 0x10, 0x10, 0x1c, 0x10, 0x10, 0x1e}}, {'F', 4, {0x1e, 0x10, 0x10, 0x1c, 0x10, 0x10, 0x10}},
    {'G', 4, {0x0e, 0x10, 0x10, 0x16, 0x12, 0x12, 0x0e}}, {'H', 4, {0x12, 0x12, 0x12, 0x1e, 0x12, 0x12, 0x12}},
    {'I', 3, {0x1c, 0x08, 0x08, 0x08, 0x08, 0x08, 0x1c}}, {'J', 4, {0x02, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0c}},
    {'K', 4, {0x12, 0x14, 0x18, 0x18, 0x14, 0x12, 0x12}}, {'L', 4, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1e}},
    {'M', 5, {0x11, 0x1b, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', 4, {0x12, 0x1a, 0x1a, 0x16, 0x16, 0x12, 0x12}},
    {'O', 4, {0x0c, 0x12, 0x12, 0x12, 0x12, 0x12, 0x0c}}, {'P', 4, {0x1c, 0x12, 0x12, 0x1c, 0x10, 0x10, 0x10}},
    {'Q', 4, {0x0c, 0x12, 0x12, 0x12, 0x12, 0x14, 0x0a}}, {'R', 4, {0x1c, 0x12, 0x12, 0x1c, 0x14, 0x12, 0x12}},
    {'S', 4, {0x0e, 0x10, 0x10, 0x0c, 0x02, 0x02, 0x1c}}, {'T', 5, {0x1f, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', 4, {0x12, 0x12, 0x12, 0x12, 0x12, 0x12, 0x0c}}, {'V', 5, {0x11, 0x11, 0x11, 0x0a, 0x0a, 0x04, 0x04}},
    {'W', 5, {0x11, 0x11, 0x11, 0x15, 0x15, 0x1b, 0x11}}, {'X', 4, {0x12, 0x12, 0x0c, 0x0c, 0x0c, 0x12, 0x12}},
    {'Y', 5, {0x11, 0x11, 0x0a, 0x04, 0x04, 0x04, 0x04}}, {'Z', 4, {0x1e, 0x02, 0x04, 0x08, 0x10, 0x10, 0x1e}},
};
// clang-format on
inline constexpr int kestrin_hotbar_question_letter = 11;

// Words are RGB555 with bit 15 set where drawn; a word without bit 15 is transparent.
struct kestrin_hotbar_slot {
  const uint16_t *icon;     // 16 x 16 words, row by row, or none
  const uint16_t *picture;  // 24 x 16 words: the item as the game's bar shows it (game style), or none
  const char *text;         // shown without an icon: up to 4 characters, or none
  const char *label;        // the key label: up to 2 characters, or none
  uint8_t letter;           // 0, or the button letter ('A' or 'B') the item is equipped on
  uint32_t dimmed;          // not in the inventory: the icon blends toward the background
  uint32_t pending;         // the pending underline (game style)
  uint32_t state;           // 0 plain, 1 unassigned (dotted frame), 2 highlighted, 3 just used (flash)
};

// What the item hotkeys tell the view of their four slots each frame.
struct kestrin_hotbar_entry {
  uint8_t assigned;
  uint8_t item;
  uint8_t variant;  // 0xFF: any
  char label[3];    // up to two characters
  uint8_t pending;  // a request of this slot is pending
  uint32_t drops;   // changes each time one of the slot's requests is dropped (or the slot's item is used)
};
struct kestrin_hotbar_description {
  kestrin_hotbar_entry slots[kestrin_hotbar_slots];
};

struct kestrin_hotbar_style {
  uint32_t background, ink, dim, badge, badge_letter, flash;
  uint32_t (*colour)(void *user, uint16_t colour);  // RGB555 to a pixel; none: c x 255 / 31 per channel
  void *user;
};

uint32_t kestrin_hotbar_slot_width(int look);                                // 38 for look 1 (game style), else 24
uint32_t kestrin_hotbar_width(int look);                                     // 156 for look 1, else 96
int kestrin_hotbar_fits(uint32_t view_width, uint32_t screen_width);         // view >= screen + 96
int kestrin_hotbar_gutter_look(uint32_t view_width, uint32_t screen_width);  // 1 when view >= screen + 160
// Slot 0..3's x as kestrin_hotbar_draw places it.
int32_t kestrin_hotbar_slot_x(uint32_t slot, uint32_t view_width, uint32_t screen_width);
// The game-style slot's left bracket x: 6, or the label's first 5x7 character's width + 2 when that is 4 or more.
uint32_t kestrin_hotbar_game_bracket(const char *label);
// The middle of the label's first 5x7 character: 2 without a label, else (width - 1) / 2 + 1.
uint32_t kestrin_hotbar_game_letter_middle(const char *label);

// The hotbar split around the game's centred status bar (nothing when the view is narrower than screen + 96);
// unchanged_bar is 1 when the status bar is the game's own (mode 0).
void kestrin_hotbar_draw(uint32_t *strip, uint32_t view_width, uint32_t screen_width, int unchanged_bar,
                         const kestrin_hotbar_slot *slots, const kestrin_hotbar_style *style);
// The hotbar as one block at x (any x; clipped to the strip).
void kestrin_hotbar_draw_at(uint32_t *strip, uint32_t view_width, int32_t x, int look, const kestrin_hotbar_slot *slots,
                            const kestrin_hotbar_style *style);
