// Input routes: a text file holding what the player did in one run, frame by frame (joypad changes, item-hotkey
// actions, cheats switched, settings changed) under a header naming the game, the ROM and starting battery RAM
// digests, the play-changing options, the core's settings and the mods. Formats 1 to 16; each later format
// added options and verbs, and a file using one before its format is refused.
//
// The reader works on bytes in memory and never keeps a half-read route: on failure the record is zeroed and
// the message is "route line %u: <sentence>" ("route PATH, line %u: <sentence>" for a file). A line ends at its line
// feed, a carriage return before it taken with it; a line holding any other carriage return or a NUL byte is
// damaged and refused with its number, as every other damaged line is. The writer writes one line
// a call through a buffered stream into a partial file that takes the route's place when it is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "game/whole_file.h"
#include "guest/guest_inventory.h"

inline constexpr uint32_t kestrin_route_format_max = 16;
inline constexpr size_t kestrin_route_list_max = 200000;  // entries of one list
// The most bytes a route file may hold: the header and every list full of its longest lines fit, with room to
// spare. A longer file is refused before it is read.
inline constexpr size_t kestrin_route_file_max = size_t{32} << 20;

// Joypad mask bits: 1 right, 2 left, 4 up, 8 down, 16 A, 32 B, 64 select, 128 start.
struct kestrin_route_key_change {
  uint32_t frame;
  uint32_t mask;  // 0 to 255
};

// One item-hotkey action; fields a kind does not use are 0.
struct kestrin_route_action {
  uint32_t frame;
  uint32_t kind;      // 1 equip, 2 use, 3 sound, 4 throw
  uint8_t has_slots;  // equip: the two slot pairs are given
  uint8_t slot_1;     // equip: 0 the item on B, 1 the item on A, 2 to 17 the storage slots 0 to 15
  uint8_t item_1;
  uint8_t slot_2;
  uint8_t item_2;
  uint8_t variant;  // equip: 0 none, 1 satchel, 2 shooter, 3 harp
  uint8_t variant_value;
  uint8_t button;  // use and throw: 0 B, 1 A
  uint8_t value;   // use: the item; sound: the sound id (1 to 255)
};

struct kestrin_route_cheat {
  uint32_t frame;
  char name[16];  // 1 to 15 characters, no blanks
  uint32_t on;    // 1 on, 0 off
};

enum : uint32_t {
  kestrin_route_setting_swim_hold = 0,     // 0 off, 1 on
  kestrin_route_setting_item_hotkeys = 1,  // 0 off, 1 use, 2 equip
  kestrin_route_setting_window = 2,        // 0 full, 2, 3 or 4 (1 has no word)
  kestrin_route_setting_text_speed = 3,    // 0 classic, 1 instant
};

struct kestrin_route_setting {
  uint32_t frame;
  uint32_t setting;
  uint32_t value;
};

struct kestrin_route {
  char game[16];       // "ages", "seasons" or "unknown" as written, at most 15 characters
  char rom_sha1[41];   // 40 lower-case hexadecimal digits
  char sram_sha1[41];  // or "none"
  char options[192];   // comma-separated option words
  char core[48];       // comma-separated core words ("mgba", "joypad-bouncing-off")
  // The Enhanced view it was recorded in, comma-separated: its distance ("near", "medium", "far") and its camera
  // ("smooth" with the sub-pixel camera, "pixel" without); "" when not recorded (no view, or an older route).
  char view[48];
  char mods[1024];      // the mods' identity; "" without mods
  char store_sha1[41];  // the mods' starting storage, "none", or "" when not given
  uint32_t format;      // 1 to 16
  // Heap arrays (malloc'd) with their counts and capacities; each sorted by frame.
  kestrin_route_key_change *keys;
  size_t key_count, key_capacity;
  kestrin_route_action *actions;
  size_t action_count, action_capacity;
  kestrin_route_cheat *cheats;
  size_t cheat_count, cheat_capacity;
  kestrin_route_setting *settings;
  size_t setting_count, setting_capacity;
};

// Reads a route from bytes in memory into route (zeroed first). 0, or -1 with the route zeroed and
// "route line %u: %s" in message (when message is given and size is non-zero).
int kestrin_route_read_text(const char *text, size_t length, kestrin_route *route, char *message, size_t size);
// Reads the file at path: the message then names it, "route PATH, line %u: %s". A file that cannot be read gives
// "cannot open the route file PATH: REASON" (a FIFO or a device is refused as not a plain file, without waiting
// for a writer), one over kestrin_route_file_max "cannot read the route file PATH: it holds more than 32 MiB,
// more than a route", read no further than that.
int kestrin_route_read(const char *path, kestrin_route *route, char *message, size_t size);
// Frees the four lists and zeroes the record; a zeroed route can be freed again.
void kestrin_route_free(kestrin_route *route);

// Queries on a read route.
int kestrin_route_has_option(const kestrin_route *route, const char *word);  // a whole item of the options
// The code of the first "language-" option whose code is shorter than size; "" when none. Returns out.
char *kestrin_route_language(const kestrin_route *route, char *out, size_t size);
// 1 when the route names no language, or its code equals the one asked (none and "en" count as the same).
// A code longer than 7 characters matches no language: a replay must refuse it.
int kestrin_route_language_matches(const kestrin_route *route, const char *language);
int kestrin_route_joypad_bouncing(const kestrin_route *route);  // 0 with "joypad-bouncing-off", else 1
int kestrin_route_core_mgba(const kestrin_route *route);        // 1 when recorded on mGBA
int kestrin_route_has_cheat(const kestrin_route *route);        // a "cheat-NAME" option
int kestrin_route_view_distance(const kestrin_route *route);    // 0 near, 1 medium, 2 far; -1 not recorded
int kestrin_route_subpixel_camera(const kestrin_route *route);  // 1 smooth, 0 pixel; -1 not recorded
// 1 when a route is given, its format is 15 or below and it holds "continuous-transitions": those routes were
// recorded with the transitions taking the game's scene walks.
int kestrin_route_scene_walks_taken(const kestrin_route *route);
int kestrin_route_sets(const kestrin_route *route, uint32_t setting);  // any change of that setting
// The number of entries at the frame; first (when given) gets the index of the first entry at or after it.
size_t kestrin_route_actions_at(const kestrin_route *route, uint32_t frame, size_t *first);
size_t kestrin_route_cheats_at(const kestrin_route *route, uint32_t frame, size_t *first);
size_t kestrin_route_settings_at(const kestrin_route *route, uint32_t frame, size_t *first);
// The largest frame of the four lists' last entries; 0 for empty lists.
uint32_t kestrin_route_last_frame(const kestrin_route *route);
// 0 when the route has no key change or the frame is past its last frame; else 1 with the mask of the last key
// change at or before the frame (0 before the first).
int kestrin_route_mask_at(const kestrin_route *route, uint32_t frame, uint32_t *mask);
const char *kestrin_route_setting_name(uint32_t setting);                   // none above 3
const char *kestrin_route_setting_value(uint32_t setting, uint32_t value);  // none out of range, window 1

// One route being recorded. The lines go to a partial file beside the route (its path and ".partial"); the
// route at the path is untouched until close puts the partial in its place whole.
struct kestrin_route_writer {
  kestrin_file_stream stream;  // the partial file; its `file` is none when closed, its `error` the first failure
  uint32_t last_mask;          // the last mask written
  uint32_t mask_written;       // a mask was written yet
  uint32_t format;             // the format written
  uint32_t last_mask_frame;    // the frame of the last "keys" line
  uint32_t last_frame;         // the last frame recorded
  // The lines written of each list (keys, actions, cheats, settings): a route holds at most
  // kestrin_route_list_max of each, so the writer stops where the reader would.
  size_t lines[4];
  uint32_t full;  // a list is full: nothing more is written, and the recording is to end
};

// Clears the writer, opens the partial file through the operations given (the system's for the two without
// them), writes the header's text fields (empty ones are left out) and "inputs". The format is picked from the
// header's options and mods, at least minimum. 0, or -1 when the file cannot be opened.
int kestrin_route_writer_open(kestrin_route_writer *writer, const char *path, const kestrin_route *header);
int kestrin_route_writer_open_format(kestrin_route_writer *writer, const char *path, const kestrin_route *header,
                                     uint32_t minimum);
int kestrin_route_writer_open_with(kestrin_route_writer *writer, const kestrin_file_ops *ops, const char *path,
                                   const kestrin_route *header, uint32_t minimum);
// The format the writer picks for a header's options and mods.
uint32_t kestrin_route_format_for(const kestrin_route *header);
// Every operation below does nothing and answers 0 on a closed writer. -1: the line cannot be written in this
// format (nothing is written). A failed write is kept in the stream's error and fails the close.
void kestrin_route_writer_record(kestrin_route_writer *writer, uint32_t frame, uint32_t mask);  // on a change
int kestrin_route_writer_action(kestrin_route_writer *writer, const kestrin_route_action *action);
int kestrin_route_writer_cheat(kestrin_route_writer *writer, uint32_t frame, const char *name, uint32_t on);
int kestrin_route_writer_set(kestrin_route_writer *writer, uint32_t frame, uint32_t setting, uint32_t value);
// 1 once a list holds as many lines as a route may (the keys keep one for the close): from then on every
// operation above writes nothing (the line methods answer -1), and the recording is to end, the route replaying
// to its last line.
int kestrin_route_writer_full(const kestrin_route_writer *writer);
// Hands the lines written so far to the system (once a frame): 0, or -1 when a write or the flush failed.
int kestrin_route_writer_flush(kestrin_route_writer *writer);
// Ends the route: a key still held gets its mask again at the last frame of any line written (so that a replay
// holds it to the end), then the partial file takes the route's place. 0, or -1 with the route as it was, the partial
// removed and the reason in the stream's error.
int kestrin_route_writer_close(kestrin_route_writer *writer);
// The close in two steps, for a route put in place with its companions: ready ends the route's lines and makes
// its partial file whole on the disk (0, or -1 with it removed); kestrin_file_stream_place on the writer's
// stream then renames it over the route.
int kestrin_route_writer_ready(kestrin_route_writer *writer);
// Closes and removes the partial file: the route at the path stays as it was.
void kestrin_route_writer_abandon(kestrin_route_writer *writer);

// What the item hotkeys replay of a route. A decision is one equip action as the exchange the item hotkeys
// apply: both slot codes and their items expected in place (expect 1), the variant and its value.
struct kestrin_route_decision {
  uint32_t frame;
  kestrin_inventory_operation exchange;
};

struct kestrin_route_sound {
  uint32_t frame;
  uint8_t sound;  // 1 to 255
};

// The route's equip actions as decisions, in route order, in a new zeroed array (malloc'd; the caller frees
// it) put in out: their number, or 0 with none when there is none or memory runs out.
size_t kestrin_route_effects(const kestrin_route *route, kestrin_route_decision **out);
// The route's sound actions, the same way.
size_t kestrin_route_sounds(const kestrin_route *route, kestrin_route_sound **out);
// The equip action (kind 1) of an exchange the item hotkeys applied: the frame from the inventory snapshot;
// with slots, both slot codes from the exchange and, as items, what the snapshot holds at those slots; the
// variant and its value from the exchange. Slot codes past the 18 slots give the item 0.
void kestrin_route_action_of_exchange(const kestrin_inventory_state *inventory,
                                      const kestrin_inventory_operation *exchange, kestrin_route_action *action);
