// The fixture world: a small overworld game for the tests that need a running core under the transitions,
// the ghosts and the view. Built with the test-ROM builder and the synthetic game kit; later fixtures grow it.
//
//   kestrin::test::FixtureWorld world({.room = world_room(0, 0), .x = 0x90, .y = 0x38});
//   ASSERT_TRUE(world.ok()) << world.error;
//   kestrin::test::WorldRun run(world);              // an mGBA core with a guest attached
//   run.play({{10, kestrin_key_right}});             // ten frames holding right
//   EXPECT_EQ(run.room(), world_room(1, 0));
//
// The world. Group 0 is a grid of world_columns x world_rows small rooms (room number 16 x row + column).
// Every room is a mode-0 layout of 10 x 8 metatiles: a floor, two solid blocks, a tile that is solid, a
// hole or half solid by its tileset, and a marker tile along the top row that makes each layout its own.
// Rows 3 and 4 and columns 4 and 5 are floor, so Link can cross every edge between two rooms there.
// Rooms alternate between two tilesets (collision sets 0 and 1) through the room tileset table. The ROM
// holds every data-table location the next-room prediction reads, in the formats the ROM readers decode
// (layout groups, room pointers, tileset records, layout chains with a metatile map and a collision table,
// metatile records), and empty lists for the game's layout changes (room codes, after-graphics codes,
// flag-dependent tiles, flag-bit lists, positions, keys, replacements, rooms), so a plain room predicts with
// verdict 0 exactly what the game loads (world_layout, world_collisions).
//
// The game. One frame of its main loop waits for vblank, writes the hardware scroll (the camera plus the
// screen offset), counts its frame counter, polls the joypad (the "joypad" routine: keys, held and newly
// pressed keys, the held angle) and then, by the transition state:
// - 2, normal play: Link (object slot 0, WRAM bank 1 at 0xD000) walks a pixel a frame (with WorldStart::speed
//   that many 1/256 pixel, his position in 8.8) toward each held direction unless the collision under his feet
//   is not 0, faces it, and steps his walk animation (or shows his standing frame) in the ROM's animation
//   format; at a room edge with a room beyond he asks for a transition (direction | 0x80). Then the "transition"
//   routine (events 1 and 27) starts an asked transition: transition state 3, scroll mode 4. A transition is primed
//   from anywhere in normal play by writing direction | 0x80 into the transition-direction variable
//   (synthetic_transition_direction).
// - 3 with scroll mode 4: the room beyond is named (active room, its tileset, layout group, collision set
//   and area flags), scroll mode 8. No transition routine this frame: the policy gets its vblank call.
// - 3 with scroll mode 8: the "room_load" routine (events 2 and 3) copies the layout into the tile buffer,
//   fills the collision grid through the tileset's collision table and draws each metatile into the
//   background map (a write between hblanks, so the load takes a few frames); then transition state 4. Across,
//   the map's 256 pixels do not hold both rooms whole: as in the games, the entered room's four metatile columns
//   that would land on the columns still shown are left out and drawn by the scroll, one each 16 px from 24 px
//   on, each once the screen has left its place and before it shows it.
// - 4: the scroll is set up: transition state 5, scroll phase 0, axis 2 (across) or 1 (down), counter 20
//   or 16, step +4 (right, down) or -4 (up, left). The transition routine runs from here on:
// - 5: phase 0 becomes 1 (the scroll's first frame, nothing moves); phase 2 moves the camera by the step,
//   Link by 96 (across) or 128 (down) in 1/256 pixel, and counts the counter down by one per 8 px scrolled;
//   at 0 the phase becomes 3, whose frame puts Link into the new room's coordinates, moves the screen offset
//   by the room, and returns to transition state 2 and scroll mode 1. Natively a crossing scrolls 40 frames
//   across (Link moves 15 px) or 32 down (16 px).
// The values of normal play make the transitions' refusal -1 (game state 2, Link's state 1, control page
// 0xD0, Link's flags 0x80, on foot, ...). Input comes only from the keys a test sets: every run is
// deterministic.
//
// With WorldStart::objects the world also has, for the object trackers, the poses and the tile animation:
// - An enemy in every room: the room load (after its body) creates it through the "enemy_slot" routine, which
//   returns Z with H = 0xD1, and fills its record at world_enemy (class 2, slot 1) from a template: identity
//   0x30, the room, 7; state 0; in odd rooms in the air (z -8) and created between the random-placement
//   routines "world_placing_begin" and "world_placing_end". The first frame after a load calls
//   "world_late_capture".
// - Each frame of the transition routine (after its body): the enemy's state becomes 1, its animation steps
//   (two poses of two sprites, frames of 8, in the object-animation ROM format of class 2), the OAM fill byte
//   goes to 0 and "world_draw_object" (HL at world_object_pointer, which holds the enemy's address) draws its
//   pose into the shadow OAM (synthetic_sprite_buffer) and, in the air on frames where (frame counter XOR 1) is
//   odd, calls "world_draw_shadow" for its one-sprite shadow; the rest of the shadow OAM is cleared. The
//   shadow OAM goes to OAM by DMA at the next vblank.
// - One animated tile stream (images 0 and 1, 12 frames each, to tile 16 of VRAM bank 0), stepped once a frame
//   in vblank by "world_tile_animation" exactly as the game's machine does, its queue in WRAM bank 2; the table
//   set names the routine, so the view counts the steps the game takes.
// The table set names all of it.
//
// For the ghost cores:
// - Priming: the values of normal play make the game primeable (game state 2, cutscene state 1, no cutscene
//   trigger, text, menu, forced state or disabled transitions). A transition-direction byte with bit 7 set
//   starts the native transition from wherever Link stands, and the edge gates let a prime put Link at
//   the edge first. While the prime lock byte is not 0 Link does not walk.
// - Text: the A button newly pressed in normal play, or the scripted text delay counting down to 0 there,
//   shows a text: the text flag reads 1 for world_text_frames frames, and Link waits.
// - Warp: in normal play a destination-group byte with bit 7 set (the first warp variable) loads the room
//   of the second warp variable in that group where the screen is, with no scroll (cutscene state 0 while it
//   loads). Group 1 is a one-room group: every one of its rooms shows the same layout (world_layout(room, 1)),
//   through tileset 2 (collision set 0, layout group 1).
// - The objects-disable byte: bit 7 holds the enemy's animation still; bit 2 without bit 7 makes
//   every frame's object update end with the late-capture routine.
// - The ROM's self-routed room table lists world_self_routed (routine 0) in group 0.
// - Every room load sets the room's visited bit (world_visited_bit) in its room-flag byte.
// - The room load's body is "world_room_load_body" (traced), its drawing "world_draw" (not traced); with
//   objects the enemy's creation (watched) reads the enemy-gone byte, a key variable.
//
// With WorldStart::switch_room the world has a switch: in normal play the B button newly pressed toggles the
// switch byte (world_switch, key variable 4), and the load of world_switch_room reads it while it builds the
// room (so a ghost's read trace holds it): with the switch on, that room has a block at world_switch_position
// (world_switched_layout). Every other room loads as before, without reading the byte.
//
// With WorldStart::effects the world has the screen effects the view must frame or reproduce (the table set
// names their variables; meant with the status bar, whose band they move):
// - A menu: Start newly pressed in normal play leaves play for game state 1 and fades the screen to black, a
//   level every world_fade_frames frames (the fade level is the first fade-state byte; with sprites object
//   palette 0 fades too); at black the menu variable takes world_menu_value (a full-screen menu), the game
//   state is 2 again and the menu's screen (the window layer over the whole screen, WY 0 and WX 7, from the
//   second background map) fades in. Start again fades to black in game state 1, takes the menu off (0xFF)
//   and fades the room back in, in play. Link holds still from the first press until the room is back.
// - A shake: Select newly pressed in normal play sets the shake counter to world_shake_frames; each frame it
//   counts down, the band's SCY is written world_shake_offset more (on frames whose counter before the count
//   has bit 1 set) or less, the LCD shadows and the camera unmoved.
// - A wave: B newly pressed in normal play turns the wave on or off (bit 6 of the effect flags; with the switch
//   it toggles the switch too). Each frame of a wave its phase counts up and every band line L (16-143) is
//   drawn with SCX = the band's scroll + the signed byte world_wave_table[(L - 32 + phase + camera y) mod 128]:
//   line 16's with the band's scroll in the horizontal blank of line 15, the others from the LCD's
//   horizontal-blank interrupt of the line before. The interrupts are on (IME) in such a world; the vertical
//   blank's handler only returns.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/core.h"
#include "game/text.h"
#include "guest/guest.h"
#include "support/item_icons.h"
#include "support/synthetic_profile.h"
#include "support/test_rom.h"

namespace kestrin::test {

inline constexpr int world_columns = 6, world_rows = 6;
constexpr uint8_t world_room(int column, int row) { return static_cast<uint8_t>(16 * row + column); }

// Link's object and the world's own variables (WRAM bank 0 unless noted).
inline constexpr uint16_t world_link = 0xD000;                                             // WRAM bank 1: slot 0, Link
inline constexpr uint16_t world_link_y = world_link + 10, world_link_x = world_link + 12;  // words, 8.8
inline constexpr uint16_t world_link_facing = world_link + 8, world_link_angle = world_link + 9;
inline constexpr uint16_t world_joypad_last = 0xC0A0;
inline constexpr uint16_t world_scroll_sub = 0xC0A1;     // pixels scrolled into the current 8 px
inline constexpr uint16_t world_draw_origin = 0xC0A2;    // 2 bytes: background map column and row of the drawing
inline constexpr uint16_t world_screen_offset = 0xC0A4;  // 2 bytes: x and y, added to the camera for SCX, SCY
inline constexpr uint16_t world_walking = 0xC0A6;
inline constexpr uint16_t world_scratch = 0xC0A8;      // 2 bytes
inline constexpr uint16_t world_draw_limits = 0xC0AA;  // 2 bytes (large room): the drawn buffer's end, a row's width
inline constexpr uint16_t world_large_flag = 0xC0AC;   // (large room) the large-room byte: not 0 in a large room
// 3 bytes: the first and the end (exclusive) of the metatile columns a horizontal crossing's room load leaves for
// the scroll to draw, and 1 + the column the drawing draws alone (0: the room, less those columns)
inline constexpr uint16_t world_draw_deferred = 0xC0AD;
// The room edges Link stops at (pixels): the inner area's right and bottom limits; left and top at 6.
inline constexpr uint8_t world_edge_right = 0x98, world_edge_bottom = 0x78, world_edge_near = 6;

// The ghost's variables (WRAM bank 0 unless noted).
inline constexpr uint16_t world_prime_lock = 0xC0D0;
inline constexpr uint16_t world_objects_disable = 0xC0D1;
inline constexpr uint16_t world_edge_gates = 0xC0D2;  // 3 bytes: the edge gates
inline constexpr uint16_t world_warp = 0xC0D5;        // 4 bytes: destination group | 0x80, room, kind, position
inline constexpr uint16_t world_text_delay = 0xC0D9;  // frames of normal play until a text shows; 0 none
inline constexpr uint16_t world_text_timer = 0xC0DA;  // frames the shown text has left
inline constexpr uint16_t world_warping = 0xC0DB;
inline constexpr uint16_t world_captured = 0xC0DC;  // 4 bytes: the captured variables
inline constexpr uint16_t world_area = 0xC0E0, world_next_area = 0xC0E1;
inline constexpr uint16_t world_cutscene_trigger = 0xC0E2, world_link_forced = 0xC0E3;
inline constexpr uint16_t world_key_variables = 0xC0E4;   // 7 bytes; the third is the enemy-gone byte
inline constexpr uint16_t world_palette_buffer = 0xDE00;  // WRAM bank 1, 64 bytes
inline constexpr uint8_t world_text_frames = 30;
inline constexpr uint16_t world_box_position = 0xC0EC;  // 2 bytes (text box)
inline constexpr uint16_t world_box_column = 0xC0EE, world_box_state = 0xC0EF;
inline constexpr uint16_t world_room_copy = 0xD000;  // WRAM bank 3 (text box)
inline constexpr uint8_t world_box_row = 10, world_box_first_column = 1, world_box_tile = 5,
                         world_box_attributes = 0x20, world_box_blank = 2, world_box_blank_attributes = 0x80;
// With the host text: the box's two lines, and where the game writes its copy request's caller (11 bytes).
inline constexpr const char *world_box_texts[2] = {"aiw mai", "wami iaw"};
inline constexpr uint16_t world_text_request = 0xC280;
inline constexpr uint8_t world_self_routed = 0x22;  // world_room(2, 2)
inline constexpr uint8_t world_visited_bit = 0x10;  // set in a room's flag byte by its load

// Where the game starts.
struct WorldStart {
  uint8_t room = world_room(0, 0);
  uint8_t x = 0x50, y = 0x38;  // Link's pixel
  uint8_t facing = 2;
  bool objects = false;  // the enemy, its drawing and the tile animation (see above)
  // A 16-line status bar as the games draw it: lines 0-15 from the second background map (its first two tile
  // rows) with scroll 0, the room from line 16 with the band's scroll written in the horizontal blank of line
  // 15 (SCY 16 above the room's first line). Without it the room's scroll is written in the vertical blank.
  bool status_bar = false;
  // Link's walk in 1/256 pixel a frame on each axis held (both at once walk diagonally); 0: a whole pixel.
  uint8_t speed = 0;
  // With objects, sprites on the display (8x16): tiles 0x20-0x2F of VRAM bank 0 and 0x70-0x73 of bank 1 solid
  // colour 3, object palette 0's colour 3 pure red (world_sprite_colour); Link drawn each frame from a pose of
  // two sprites (tiles 0x70 and 0x72 of bank 1, his left half at OAM x = his x - camera x, OAM y = his y -
  // camera y + 24); and the enemy walking right a pixel a frame until it stands wholly beyond the room's right
  // edge (x world_enemy_stop).
  bool sprites = false;
  // With objects: frames an area-name object (class 1, slot 0: world_area_name, id 0xE0) shows after each room
  // load, at x world_area_name_x and y world_area_name_y, drawn as four 8x16 sprites (tiles 0x28-0x2F) from 8
  // pixels left of its x; 0 none.
  uint8_t area_name = 0;
  // The Link position gate reads 0xFF while the main loop waits for the vertical blank with its frame done, as
  // in the games, so the guest records Link's shown position at every vertical blank; without it the gate
  // reads 0 and the shown position stays the one read at the guest's attach or last reset.
  bool link_gate = false;
  // The switch and the room that depends on it (see above).
  bool switch_room = false;
  // The menu with its fades, the shake and the wave (see above).
  bool effects = false;
  // With objects: a part (class 3, slot 0: world_part, id world_part_id) in every room, made at each room load
  // through the "part_slot" routine at (world_part_y, world_part_x) showing its first pose, and in normal play
  // (not while the screen scrolls) drawn and stepped each frame through a two-pose animation (frames of
  // world_part_frames, poses 0x4400 and 0x4410 of the pose bank after the enemy's: two sprites, the second pose
  // 4 pixels higher) in the ROM's format of class 3, which the ghosts' probe watches; every frame's object update
  // then ends with "world_late_capture", as in the games.
  bool part = false;
  // With objects: the marker tile of every room shows the animated tile (world_animated_tile, the stream's
  // destination) instead of tile 7, and the tile animation runs in normal play only (it stands while the screen
  // scrolls or a room loads, as in the games).
  bool animated_tiles = false;
  // With the status bar: the game's bar of layout 1 with its items. The bar's tile numbers and attributes lie
  // in the game's bar buffers (synthetic_bar_tiles, synthetic_bar_attributes), which the game copies into the
  // bar's map; four cells carry layout 1's signature (bar_signatures.h). The inventory is the aids'
  // (synthetic_add_aids): B holds the sword at level 1, A the shooter (variant 0), the first storage slot the
  // harp; the ROM holds the test kit's item icons (item_icons.h), and the bar shows the items on B and A from
  // those icons' tile data as OAM entries 2b and 2b + 1 (8x16 sprites on rows 0-15, the left one at screen x
  // world_bar_item_x[b]; A's second sprite blank) in the object palettes world_object_colour gives. The main
  // loop passes the aids' call site every frame (the inventory's write point); when an exchange there set bit 0
  // of the refresh byte (synthetic_refresh), the loop clears it and calls the inventory change routine, which
  // puts B's and A's looks (the sword's or the shooter's sprites, blank for any other item) into the game's copy
  // of those four OAM entries (world_item_oam), written out at each vertical blank (after the objects' DMA).
  // With objects too, the objects' drawing fills the shadow OAM from entry world_objects_first_entry on, past
  // the bar's entries, and object palette 0 is the sprites' (the items' icons keep the other seven).
  bool items = false;
  // A text draws its box into the room's background map: 5 rows of 18 cells (tile 5, attributes 0x20) from
  // the room's cell row 10, column 1, once the text shows; the cells get the room's back when it ends. The game
  // keeps a copy of the room's cells (world_room_copy: tile numbers, then attributes 0x300 on, 32 a row, WRAM
  // bank 3), written by each room load, and the box's position, first column less one and state (0 while the
  // box shows, 0xFF after) in world_box_position, world_box_column and world_box_state.
  bool text_box = false;
  // With the text box, the box as the games lay it out and its text served to a guest whose host text box is
  // armed: blank sides (world_box_blank), the first line's glyph tiles 0x40-0x5F over rows 0 and 1 and the
  // second's 0x60-0x7F over rows 2 and 3 (upper, lower half by row), a blank closing row, and a picture cell
  // (world_box_tile) at the last inner column of row 3 and at the closing row's last two columns. Before it draws
  // the box the text draws world_box_texts through the text kit's line routine (synthetic_text.h) in WRAM bank 7,
  // each line followed by its copy request (the kit's request routine: the work area's tiles to 0x9400, then to
  // 0x9600), which the guest mirrors into the box's lines and the game then carries out by the horizontal-blank
  // DMA, so the game's own box shows the lines' glyphs: the background takes its tiles from 0x9000 (tile numbers
  // 0-127, LCDC bit 4 clear, as in the games), the room's graphics and the animated tile there too. The kit's work
  // area is named in the table set, the world's text flag kept.
  bool host_text = false;
  // The large rooms' group (world_large_group, bit 2 set, no dungeon): each of its rooms loads the large layout
  // (world_large_layout: 15 x 11 metatiles, 240 x 176 pixels) drawn whole into the background map, with no
  // small room's border in its collisions, and in its normal play the camera follows Link inside the room
  // (his pixel less 80 across and 64 down, from 0 to 80 and 48). Every room load sets the large-room byte
  // (world_large_flag, named in the table set) in that group and clears it elsewhere. Reached by a warp
  // (world_warp: the group with bit 7, the room); Link keeps his place. The other groups are as before.
  bool large_room = false;
};

// The games' text box with its text served to the host box, over the status bar.
inline WorldStart world_host_text_box() {
  WorldStart start;
  start.status_bar = true;
  start.text_box = true;
  start.host_text = true;
  return start;
}

// With objects: the enemy's record (WRAM bank 1) and the words and bytes of the drawing (WRAM bank 0).
inline constexpr uint16_t world_enemy = 0xD180;
inline constexpr uint16_t world_oam_fill = 0xC2A0, world_shadow_queue = 0xC2A1, world_object_pointer = 0xC2A2;
// With objects and items: the first OAM entry the objects' drawing fills (entries 0-3 are the bar's items).
inline constexpr uint8_t world_objects_first_entry = 4;
// With objects: the tile the animation stream writes (VRAM bank 0) and the frames each image shows.
inline constexpr uint8_t world_animated_tile = 16, world_tile_frames = 12;
// With a part (see WorldStart).
inline constexpr uint16_t world_part = 0xD0C0;  // WRAM bank 1: class 3, slot 0
inline constexpr uint8_t world_part_id = 0x31, world_part_y = 0x28, world_part_x = 0x28, world_part_frames = 8;
inline constexpr uint16_t world_part_poses[2] = {0x4400, 0x4410};
// With sprites and an area name (see WorldStart).
inline constexpr uint8_t world_enemy_stop = 0xB8;
inline constexpr uint16_t world_sprite_colour = 0x001F;  // RGB555
inline constexpr uint16_t world_area_name = 0xD040;      // WRAM bank 1; byte 0x10 counts its frames down
inline constexpr uint8_t world_area_name_x = 0x58, world_area_name_y = 0x18;

// With a switch room: the switch byte, the room whose layout it changes and the tile-buffer position of the
// block it puts there (row 6, column 1: away from the crossing rows and columns).
inline constexpr uint16_t world_switch = world_key_variables + 4;
inline constexpr uint8_t world_switch_room = world_room(5, 3);
inline constexpr uint8_t world_switch_position = 0x61;
// With a large room: its group.
inline constexpr uint8_t world_large_group = 6;
// With effects: the menu, fade, shake and wave variables (WRAM bank 0) and their values.
inline constexpr uint16_t world_menu = 0xC240;        // the menu shown, 0xFF none
inline constexpr uint16_t world_menu_phase = 0xC241;  // 0 none, 1 fading out, 2 fading in, 3 up, 4 out, 5 in
inline constexpr uint16_t world_fade_level = 0xC242;  // 0 (the room's colours) to 3 (black)
inline constexpr uint16_t world_fade_timer = 0xC243;
inline constexpr uint16_t world_shake = 0xC244;         // frames of shake left
inline constexpr uint16_t world_effect_flags = 0xC245;  // bit 6: the wave
inline constexpr uint16_t world_wave_phase = 0xC246;
inline constexpr uint16_t world_scroll_deltas = 0xC247;  // 2 bytes: this frame's SCX (line 16) and SCY additions
inline constexpr uint16_t world_wave_shift = 0xC249;     // phase + camera y - 32: a line's index less the line
inline constexpr uint16_t world_wave_base = 0xC24A;      // the band's SCX without the wave
inline constexpr uint16_t world_wave_table = 0xC380;     // 128 signed bytes
inline constexpr uint8_t world_menu_value = 0x02, world_fade_frames = 4, world_shake_frames = 32,
                         world_shake_offset = 2;
// With items (see WorldStart): where the bar shows B's and A's icons, and the object palettes' colours.
inline constexpr int32_t world_bar_item_x[2] = {16, 56};
inline constexpr uint8_t world_item_b = icon_sword, world_item_a = icon_shooter, world_item_stored = icon_harp;
inline constexpr uint16_t world_item_oam = 0xC260;  // 16 bytes: OAM entries 0-3 as the next vertical blank writes them
constexpr uint16_t world_object_colour(uint32_t palette, uint32_t colour) {
  return static_cast<uint16_t>((palette * 3 + colour * 7) % 32 | (palette * 5 + colour * 11) % 32 << 5 |
                               (colour * 9 + palette) % 32 << 10);
}

// Background palettes 1 to 7 (palette 0 is the rooms' greys): colour 0 light to colour 3 dark, tinted by the
// palette's number, so that what a palette draws (the wide text box's glyphs in 3 and 4) shows ink on paper.
constexpr uint16_t world_background_colour(uint32_t palette, uint32_t colour) {
  const uint32_t v = 31 - 10 * colour;
  return static_cast<uint16_t>(v | (v > palette ? v - palette : 0) << 5 |
                               (v > 2 * palette ? v - 2 * palette : 0) << 10);
}

// Where the background's tile data begins (tile 0): 0x8000 (tile numbers 0-255), or 0x9000 with the host text
// (numbers 0-127). The animated tile lies world_animated_tile tiles on.
uint16_t world_background_tiles(const WorldStart &start);

// A cell of the box the text draws (row 0-4, column 0-17).
struct WorldBoxCell {
  uint8_t tile, attributes;
};
WorldBoxCell world_box_cell(const WorldStart &start, uint32_t row, uint32_t column);

// The 176 bytes the game loads for a room of the grid (its layout and its collision grid).
using WorldGrid = std::array<uint8_t, 176>;
// OAM's 40 entries (y, x, tile, attributes).
using WorldOam = std::array<uint8_t, 160>;
WorldGrid world_layout(uint8_t room, uint8_t group = 0);
WorldGrid world_collisions(uint8_t room, uint8_t group = 0);
// The switch room's layout with the switch on.
WorldGrid world_switched_layout();
// The layout of a large room (16 bytes a row, 15 used, 11 rows).
WorldGrid world_large_layout();

// The game's palette buffer given all the background colours the core shows (WorldRun::copy_shown_palettes).
void world_copy_shown_palettes(kestrin_core *core);

// The ROM and its synthetic game. Not copyable (the game's profile points into it); enrolled for its life.
class FixtureWorld {
 public:
  explicit FixtureWorld(const WorldStart &start = {});
  FixtureWorld(const FixtureWorld &) = delete;
  FixtureWorld &operator=(const FixtureWorld &) = delete;

  bool ok() const { return error.empty(); }
  // The ROM image as a reader takes it.
  kestrin_rom_image image() const { return {rom.image.data(), rom.image.size()}; }

  SyntheticGame game;
  TestRom rom;
  std::string error;  // the first failure of the build
};

// Keys held for a number of frames; a script is played in order.
struct WorldKeys {
  uint32_t frames;
  uint8_t keys;  // kestrin_key_*
};
using WorldScript = std::vector<WorldKeys>;

// The world running on a core of the kind given (mGBA unless asked otherwise; kestrin_core_kind_available tells
// whether SameBoy is built in, and without it ok() is false), with a guest attached (unless asked otherwise)
// whose frame number the run counts as the host loop does.
class WorldRun {
 public:
  explicit WorldRun(const FixtureWorld &world, bool attach = true, int32_t core_kind = kestrin_core_kind_mgba);
  ~WorldRun();
  WorldRun(const WorldRun &) = delete;
  WorldRun &operator=(const WorldRun &) = delete;

  bool ok() const { return core != nullptr && (guest != nullptr || !attached_); }
  // One frame with these keys held; then `each` (when given) after every frame of a script.
  // The guest's journal is cleared after each frame; with journal_kept it is cleared before each frame
  // instead, so that the frame's video-register writes can be read after it.
  void frame(uint8_t keys = 0);
  void play(const WorldScript &script, const std::function<void()> &each = {});
  // Frames with no key until the game counts its frames in normal play with the room loaded and the LCD on
  // (at most `limit`); from then on the keys of a frame reach that frame's joypad poll.
  bool settle(int limit = 120);

  // Game memory: WRAM (bank 0 at C000-CFFF, bank 1 at D000-DFFF) and HRAM.
  uint8_t byte(uint16_t address);
  void poke(uint16_t address, uint8_t value);
  uint16_t word(uint16_t address);
  // The game's palette buffer given all the background colours the screen shows (the world's start writes the
  // colours it gives there too; a test that changed the shown colours copies them again).
  void copy_shown_palettes();
  uint16_t link_x() { return word(world_link_x); }
  uint16_t link_y() { return word(world_link_y); }
  uint8_t room();
  uint8_t group();
  uint8_t transition_state();
  uint8_t scroll_mode();
  // The loaded layout (tile buffer) and collision grid.
  WorldGrid layout();
  WorldGrid collisions();
  // OAM as the core holds it (zeros when it cannot be read).
  WorldOam oam();

  const FixtureWorld &world;
  kestrin_core *core = nullptr;
  kestrin_guest *guest = nullptr;
  uint32_t frame_number = 0;
  bool journal_kept = false;

 private:
  uint8_t *at(uint16_t address);
  bool attached_;
};

// The keys that take Link from `room` toward the neighbouring room `next`: first onto the crossing row (y 0x38) or
// column (x 0x50), then over the edge between them.
uint8_t world_keys_toward(WorldRun &run, uint8_t room, uint8_t next);

}  // namespace kestrin::test
