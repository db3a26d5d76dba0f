// The hotbar in the view: the item hotkeys' four slots drawn in the status-bar rows each frame, with the items'
// icons as the game itself draws them.
//
// The game has no icon sheet: an item's icon is the pair of 8x16 sprites its status bar shows for the item on B
// or A. Icons come from the ROM's tables first (kestrin_guest_item_sprites), else from those two sprites once
// the item has stayed equipped for 12 frames. They are kept as palette indices (kestrin_enhanced_view_hotbar,
// view.h) and drawn in the live object palettes, so they follow the game's fades. The wide status bar
// (view_hud.h) tells where the hotbar goes and in which look. Main thread only.
#pragma once

#include <cstdint>

#include "view/hotbar.h"

struct kestrin_enhanced_view;
struct kestrin_guest_event;
struct kestrin_inventory_state;

inline constexpr uint32_t kestrin_enhanced_capture_width = 24;  // a capture buffer: 24 x 16 icon words
inline constexpr uint32_t kestrin_enhanced_capture_words = kestrin_enhanced_capture_width * 16;
inline constexpr uint32_t kestrin_enhanced_event_inventory_change = 36;

// None turns the hotbar off (0). A description is copied and turns it on; the first time the inventory-change
// routine is hooked (event 36). 1 when that hook is in place or the view has no guest, 0 when it could not be had.
int kestrin_enhanced_view_set_hotbar(kestrin_enhanced_view *view, const kestrin_hotbar_description *description);
// Events 19 (a treasure given: icons are taken again) and 36 (the inventory changed: the watches start again,
// and icons are taken again once any came from the ROM).
void ev_hotbar_event(kestrin_enhanced_view *view, const kestrin_guest_event *event);
// Watches the item buttons for icons and draws the hotbar for this frame into the surface at the hotbar's row.
void ev_draw_hotbar(kestrin_enhanced_view *view);

// The style of this frame: the background is the most frequent of 20 pixels of the bar's first row (of the
// game's picture under the wide placement, else of the surface's centred bar), the other colours fixed shades
// moved by the fade level.
kestrin_hotbar_style ev_hotbar_style(kestrin_enhanced_view *view, const uint32_t *picture);
// Slot i's record for this frame from its description and the inventory (text: 5 bytes for a slot without an
// icon); a changed use count starts a 12-frame flash.
void ev_hotbar_slot(kestrin_enhanced_view *view, uint32_t i, const kestrin_inventory_state &snapshot, int look,
                    kestrin_hotbar_slot &out, char *text);

// Capture buffers. One 8x16 sprite from 32 bytes of tile data (upper tile, then lower) at column x.
void draw_sprite(uint16_t *capture, const uint8_t *tile_data, uint8_t attributes, int32_t x);
// One OAM entry (y, x, tile, attributes) of the given height (8 or 16) at row y - 16, column x - x_origin - 8.
void draw_object(uint16_t *capture, const uint8_t *entry, int32_t x_origin, uint32_t height, const uint8_t *bank0,
                 const uint8_t *bank1);
// The drawn part of a capture kept as the icon of (item, variant), centred in 16 x 16; 0 when the capture is
// empty, wider than 16, the item above 31 or the icons' store cannot be had.
int keep_icon(kestrin_enhanced_view *view, const uint16_t *capture, uint8_t item, uint8_t variant);
// The icon from the ROM, asked once per item and variant until a reset; 1 when one was kept.
int find_icon(kestrin_enhanced_view *view, uint8_t item, uint8_t variant);
// The variant slot of a variant: v + 1 for 0..6, else 0 (0xFF: any).
uint32_t kestrin_enhanced_variant_slot(uint8_t variant);

// The verification mode. The icon of (item, variant), in the live object palettes, compared pixel by pixel with
// the game's picture where the bar shows button b's two sprites (a ROM icon at their x plus its picture shift),
// over the bar's own pixels and their priority through the core's colours; a drawn pixel off the bar differs.
// On the watch's first comparison the slot's game-style picture is compared too. 1 alike, 0 not, -1 nothing to
// compare (no icon, bar record, picture or the sprites off the bar's rows).
int verify_icon(kestrin_enhanced_view *view, uint32_t button, uint8_t item, uint8_t variant);
// FNV-1a 64 of the surface outside the columns this frame's hotbar writes on its 16 rows.
uint64_t hash_outside_slots(const kestrin_enhanced_view *view);

// Counters and accessors nothing in the program reads.
void kestrin_enhanced_view_hotbar_counts(const kestrin_enhanced_view *view, uint32_t *from_bar, uint32_t *with_icon);
uint32_t kestrin_enhanced_view_hotbar_decoded(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_hotbar_refound(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_hotbar_drawn(const kestrin_enhanced_view *view);
// Switches the verification mode (off unless asked for): watched icons compared with the bar after 16 stable
// frames, again each frame the game is faded, and the surface outside the slots hashed around the drawing.
// Answers the mode now.
int kestrin_enhanced_view_hotbar_verify(kestrin_enhanced_view *view, int flag);
// Icons compared and those that differed; frames whose drawing changed pixels outside the slots.
void kestrin_enhanced_view_hotbar_proof(const kestrin_enhanced_view *view, uint32_t *verified, uint32_t *mismatched,
                                        uint32_t *changed);
// Slot pictures compared (once per watch) and those that differed.
void kestrin_enhanced_view_hotbar_pictures(const kestrin_enhanced_view *view, uint32_t *checked, uint32_t *mismatched);
// Icons compared while the game was faded.
uint32_t kestrin_enhanced_view_hotbar_fade_checked(const kestrin_enhanced_view *view);
// Whether the loading band is shown, with its place; its frames shown and found empty.
int kestrin_enhanced_view_load_band(const kestrin_enhanced_view *view, int32_t *x, int32_t *y);
void kestrin_enhanced_view_load_counts(const kestrin_enhanced_view *view, uint32_t *shown, uint32_t *empty);
