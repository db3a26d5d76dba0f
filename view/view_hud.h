// The status bar in the wide frame: the arithmetic of its wide placement and the picture test of ordinary play.
//
// In the wide status-bar mode the game's 160-pixel bar is taken apart: its hearts (in two rows, or in one row
// when the view is wide enough) and the money counter go to the left corner, its item boxes to the right
// corner, and the hotbar just left of the items. The bar comes in two variants: the normal one (item boxes 80
// pixels, hearts 56, one-row hearts 112) and the large one (72, 64 and 128).
//
// The first part is pure (reads and writes only what it is given). The second works on the view: the status bar
// record read from the running game, its recognition, the side fills and the wide placement handed to each
// composition, the bar drawn again in the pause, and the test of ordinary play for the session. Main thread.
#pragma once

#include <cstdint>

#include "view/compositor.h"
#include "view/status_bar.h"

struct kestrin_core;
struct kestrin_guest;
struct kestrin_enhanced_view;

// The variant of a recognised layout (1 to 3): 1 large, 0 normal; -1 when it cannot be told (layout 3 whose
// hearts-width byte could not be read: hearts_width -1) or the layout is none of the three. Layout 1 is normal,
// layout 2 large, layout 3 large when its hearts are wider than 56 pixels.
int kestrin_enhanced_hud_large_variant(int layout, int32_t hearts_width);

// What the wide placement carries across frames in which the bar is momentarily not confirmed on the picture
// (while the game redraws it, for one), until a frame finds neither the recognised nor the remembered layout.
struct kestrin_enhanced_hud_memory {
  int32_t layout;        // the layout in use, 0 none
  uint32_t large_known;  // a variant was told
  uint32_t large;        // the variant last told
};

// The layout and variant of this frame's wide placement. The layout is the one the buffers carry when the picture
// confirms it; else the layout in use when the buffers carry it too or the picture confirms it; it becomes the
// layout in use (0 when none qualifies). Its variant is remembered when it can be told (hearts_width: the game's
// hearts-width byte, -1 when unreadable), else the remembered one is taken. Answers 1 with *large set, 0 when
// there is no layout or no variant.
int kestrin_enhanced_hud_choose(kestrin_enhanced_hud_memory *memory, const kestrin_enhanced_bar_source *source,
                                kestrin_enhanced_colour_fn colour, void *context, const uint32_t *picture,
                                int32_t hearts_width, int *large);

// The wide placement in a view `view_width` pixels wide (at least 160) for a variant. The game-style hotbar
// (156 pixels) is placed when the hotbar is on and fits beside the bar's parts with 24 pixels between them;
// otherwise the compact one (96). The margin is half the width left over, at most 8. A hotbar that does not fit
// has x 0 when the items leave it no room. Answers the hotbar's look: 1 game style, 0 compact.
int kestrin_enhanced_hud_place(uint32_t view_width, int large, int hotbar_on, kestrin_enhanced_bar_placement *out);

// 1 when the game's 160x144 picture shows something in both parts: its 16 bar rows are not one colour, and
// neither is its playfield below them.
int kestrin_enhanced_bar_picture_varied(const uint32_t *picture);

// ---- On the view and the running game.

// The status bar record from the game: its tile and attribute buffers, both VRAM banks, the background palettes
// and the LCDC copy. 1 when every part is there; an unreadable LCDC copy reads 0 and answers 0.
int ev_status_bar(const kestrin_enhanced_view *view, kestrin_enhanced_bar_source *record);
// The colour function handed to the bar's functions (context: the view): RGB555 as the core shows it.
uint32_t core_colour(void *view, uint16_t colour);
// 1 when the buffers carry a known layout that the game's picture shows; a layout told once is trusted until
// the buffers carry another (the cached layout, 0 when none).
int ev_status_bar_shown(kestrin_enhanced_view *view);
// 1 when the bar is recognised and shown, neither its rows nor the playfield are one colour, and the game is in
// ordinary play (sub-state below 2, no fade holding the screen, no text shown). _drawn: without the play test.
int kestrin_enhanced_bar_in_play(kestrin_guest *guest, kestrin_core *core);
int kestrin_enhanced_bar_drawn(kestrin_guest *guest, kestrin_core *core);

// The side fills of a full or wide bar for this frame (32 pixels: left of rows 0-15, then right), or none. With
// counting (and no loading band shown) the frames filled and the sides missing are counted.
const uint32_t *ev_hud_fill(kestrin_enhanced_view *view, int framed, int counting);
// The wide placement for this frame (mode 2), or none; it also leaves the hotbar's look in the view. With
// counting (and no loading band shown) the placed, not placed and one-row frames are counted.
const kestrin_enhanced_bar_placement *ev_hud_place(kestrin_enhanced_view *view, int framed, int counting);
// In the pause, after the mode changed: the 16 bar rows and the hotbar drawn again into the surface when the
// last frame showed the world (or the loading band) and the game's picture is there. 1 when it redrew.
int kestrin_enhanced_view_redraw_hud(kestrin_enhanced_view *view);
// Counters nothing in the program reads.
void kestrin_enhanced_view_hud_counts(const kestrin_enhanced_view *view, uint32_t *filled, uint32_t *missing);
void kestrin_enhanced_view_hud_wide_counts(const kestrin_enhanced_view *view, uint32_t *placed, uint32_t *not_placed,
                                           uint32_t *one_row);
