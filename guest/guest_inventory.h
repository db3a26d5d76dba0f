// The guest's side of the inventory and its item buttons: the game's side of the item hotkeys and the hotbar.
//
// A snapshot (kestrin_inventory_state, 96 bytes) holds the inventory and every game state that decides whether
// an inventory operation may be applied now; kestrin_guest_inventory_check turns a snapshot and an operation
// into one of the verdicts below. The policy that decides what to do (the item hotkeys) is installed on a
// guest; the guest asks it at the one place in the game's code where an operation is written (the return of
// the call-hook routine to the call site) and writes what was allowed there. The tests of the item buttons
// and of thrown items, and the item icons read from the ROM, serve the hotbar.
//
// Contract in short: snapshots are zeroed before they are filled, unreadable bytes read 0 (the slots 0xFF);
// nothing here writes game memory except the write point, which checks every address first and writes all or
// nothing. All functions accept none where they take a pointer.
#pragma once

#include <cstdint>

struct kestrin_guest;

// Event types of the inventory's hooks.
enum : uint32_t {
  kestrin_guest_event_write_point = 35,       // the call-hook routine returned to the call site
  kestrin_guest_event_inventory_change = 36,  // entry of the inventory-change routine
  kestrin_guest_event_item_use = 37,          // entries of the two item-use routines
  kestrin_guest_event_item_use_2 = 38,
};

struct kestrin_inventory_state {
  uint32_t family;    // 1 Ages, 2 Seasons
  uint32_t frame;     // the guest's frame number
  uint8_t slots[18];  // B, A, storage 0..15; all 0xFF when the inventory cannot be read as one run
  uint8_t variant_1, variant_2, variant_3;  // satchel's seed, shooter's seed, harp's tune (0xFF: none)
  uint8_t seeds_owned;                      // bit i: seed treasure i obtained (0..4)
  uint8_t tunes_owned;                      // bit i: tune i obtained (0..2)
  uint8_t game_state, play_state;
  uint8_t menu;  // the open menu, 0 none
  uint8_t text;  // not 0 while a text is shown
  uint8_t death;
  uint8_t intro_done;       // 0 or 1
  uint8_t simulated_input;  // only bit 1 may be set for play
  uint8_t boxing;
  uint8_t minigame;  // 1 while the minigame object exists
  uint8_t scroll;
  uint8_t menu_disabled, collisions_disabled, instrument, status_bar_hidden;
  uint8_t refresh;
  uint8_t item_objects[5][4];  // in use, kind, button bits (bit 0 A, bit 1 B), state
  uint8_t gates[14];           // item-button gates 1..14
  // Constants of the game, copied from its table set.
  uint8_t item_limit;
  uint8_t biggoron;
  uint8_t variant_item_1, variant_item_2, variant_item_3;
  uint8_t play_value, play_value_seasons;
  uint8_t throwable_1, throwable_2;
  uint8_t button_bit, button_bit_2;  // bits of gate 8; 0xFF none
  uint8_t inventory_menu;
  uint8_t object_kind, object_kind_ages;
  uint8_t scroll_play_value;
  uint8_t spare;
};
static_assert(sizeof(kestrin_inventory_state) == 96);

// What a policy asks for; zeroed before it is asked.
struct kestrin_inventory_operation {
  uint8_t has_slots;       // not 0: exchange the items of slot_1 and slot_2
  uint8_t slot_1, slot_2;  // 0 B, 1 A, 2..17 storage
  uint8_t expect;          // not 0: the slots must hold item_1 and item_2 now
  uint8_t item_1, item_2;
  uint8_t variant;  // 0 none; 1..3 write variant 1..3
  uint8_t variant_value;
};

enum : int {
  kestrin_inventory_applied = 0,
  kestrin_inventory_nothing = 1,
  kestrin_inventory_not_in_play = 2,
  kestrin_inventory_menu_open = 3,
  kestrin_inventory_text = 4,
  kestrin_inventory_death = 5,
  kestrin_inventory_intro = 6,
  kestrin_inventory_simulated_input = 7,
  kestrin_inventory_minigame = 8,
  kestrin_inventory_boxing = 9,
  kestrin_inventory_biggoron = 10,
  kestrin_inventory_inconsistent = 11,
  kestrin_inventory_bad_operation = 12,
  kestrin_inventory_expectation = 13,
  kestrin_inventory_bad_variant = 14,
  kestrin_inventory_scroll = 15,  // 15..21 postpone: the operation may succeed a little later
  kestrin_inventory_menu_disabled = 16,
  kestrin_inventory_collisions_disabled = 17,
  kestrin_inventory_instrument = 18,
  kestrin_inventory_item_in_use = 19,
  kestrin_inventory_status_bar_hidden = 20,
  kestrin_inventory_no_button = 21,  // given by the item hotkeys themselves
};

using kestrin_inventory_decide_fn = void (*)(void *user, const kestrin_inventory_state *snapshot,
                                             kestrin_inventory_operation *operation);
using kestrin_inventory_report_fn = void (*)(void *user, const kestrin_inventory_state *snapshot,
                                             const kestrin_inventory_operation *operation, int verdict);
using kestrin_inventory_reset_fn = void (*)(void *user);

// Snapshots. The full one reads everything; the item-button one only the gates and the constants from
// button_bit on (the rest of `snapshot` is left as it is).
void kestrin_guest_inventory_state(kestrin_guest *guest, kestrin_inventory_state *snapshot);
void kestrin_guest_item_buttons_state(kestrin_guest *guest, kestrin_inventory_state *snapshot);

// The first refusal of the play tests (2..11), or 0.
int kestrin_guest_inventory_refusal(const kestrin_inventory_state *snapshot);
// The verdict of an operation on a snapshot (0..20).
int kestrin_guest_inventory_check(const kestrin_inventory_state *snapshot, const kestrin_inventory_operation *op);
// 1 when no non-zero item kind occurs twice among the 18 slots.
int kestrin_guest_inventory_consistent(const uint8_t slots[18]);
// The verdict's name ("applied", ...); "?" over 21. Postpones: 1 for 15..21.
const char *kestrin_guest_inventory_verdict_name(int verdict);
int kestrin_guest_inventory_verdict_postpones(int verdict);

// Installs the policy: the call site is found as the game-routine calls find it, and hooks go on the call-hook
// routine (return event 35, the write point), the inventory-change routine (36) and the two item-use routines
// (37, 38). A null decide removes the policy (0). -1 without a guest, without the profile's item_hotkeys flag,
// when the call site is not found or a hook is refused.
int kestrin_guest_set_inventory_policy(kestrin_guest *guest, kestrin_inventory_decide_fn decide,
                                       kestrin_inventory_report_fn report, kestrin_inventory_reset_fn reset,
                                       void *user);
// The write point (run by the guest at event 35 when the return goes to the call site).
void kestrin_guest_apply_inventory_policy(kestrin_guest *guest);
// Operations applied, and applied operations that left a kind twice in the inventory; either may be absent.
void kestrin_guest_inventory_counts(const kestrin_guest *guest, uint32_t *applied, uint32_t *inconsistent);

// 0 when the item buttons cannot act now; else bit 0 the A button can, bit 1 the B button can.
int kestrin_guest_item_buttons(const kestrin_inventory_state *snapshot);
// 0 when no thrown item is under way; else 1 (it belongs to A) or 2 (to B).
int kestrin_guest_item_throw(const kestrin_inventory_state *snapshot);
// The variant byte of a variant item; -1 for item 0 or any other item.
int kestrin_guest_item_variant(const kestrin_inventory_state *snapshot, uint8_t item);
// 1 with the slot (2..17) when the inventory menu is open on its item page with the cursor on a storage slot.
int kestrin_guest_inventory_cursor(kestrin_guest *guest, uint32_t *slot);

// An item's icon as the game's status bar draws it: one or two 8x16 sprites (at x 0 and 8).
struct kestrin_item_icon {
  uint8_t count;             // sprites, 1 or 2; 0 for no icon
  uint8_t attributes[2];     // OAM attribute bytes
  uint8_t shift;             // horizontal shift of the picture in pixels (0 or 8)
  uint8_t extra_type;        // status-bar tiles drawn over the icon (see item_extra_tiles); 0xFF none
  uint8_t counted_treasure;  // the treasure whose count those tiles show, 0 none
  uint8_t tiles[2][32];      // each sprite's two 8x8 tiles, 16 bytes each in the 2-bit planar format
};

// One status-bar tile drawn over an icon.
struct kestrin_item_extra_tile {
  uint8_t tile;
  uint8_t attribute;  // 0x80
  uint8_t column;     // 1..3
  uint8_t row;        // 0..1
};

// 1 with the icon of an item (variant 0xFF: the game's own variant byte), else 0 with the icon zeroed.
int kestrin_guest_item_sprites(kestrin_guest *guest, uint8_t item, uint8_t variant, kestrin_item_icon *icon);
// The tiles drawn over an icon for its extra type and counted treasure (an icon whose count is 0 asks for
// none): their number, 0..4.
int kestrin_guest_item_extra_tiles(kestrin_guest *guest, const kestrin_item_icon *icon,
                                   kestrin_item_extra_tile tiles[4]);
