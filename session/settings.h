// The user's settings: settings.txt in the settings folder, and in memory the one kestrin_settings record of
// the run. The launcher, its pages, the pause menu and the session read and change the record and store it
// (kestrin_settings_store, settings_store.h: the file on the disk) after each change.
//
// The file holds one setting a line: a key, "=", a value. Keys are compared without regard to ASCII case,
// keys and values are trimmed of spaces and tabs, choices are compared in small letters; lines without "=" are
// skipped and not kept. A known key with a value outside its values leaves the setting as it was (screen_margin
// becomes off); so does a path of 4096 bytes or more and a name of 32 or more. A cheat list keeps the cheats it
// names that this version knows. Lines of keys this version does not know and the user's comment lines ("#"
// first) are kept (at most 128, within 16 KiB) and written back after the known key they followed; the
// program's own comments (those the store writes) are not kept, the store writing them again. Numbers are whole
// decimal numbers ("-" allowed), nothing else.
//
// Games are indexed 0 Ages, 1 Seasons; fan games 0 to 2 as the launcher's fan-games table orders them
// (kinomi, moonrise, temple). In a build without SameBoy the Fast core (mGBA) is the default wherever
// SameBoy would be: an unset or "sameboy" core counts as mGBA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "session/settings_store.h"

// One item-hotkey slot: four bytes in this order.
struct kestrin_hotkey_slot {
  uint8_t assigned;  // 0 or 1
  uint8_t item;      // the item kind, 1 to 255 when assigned
  uint8_t variant;   // the variant item's value to set; 0xFF for any variant
  uint8_t button;    // 0 B, 1 A
};

// A slot line: "hotkey_<game>_<1-4>=" then "-" for an empty slot, else "<a|b>:<item xx>:<variant xx or -->".
// The key is compared without regard to case, hexadecimal digits of either case are read. 1 when the key is a
// slot line and the value valid (game 0 or 1, slot 0 to 3 and the record filled), else 0 and the outs as
// they were.
int kestrin_hotkey_line_parse(const char *key, const char *value, uint32_t *game, uint32_t *slot,
                              kestrin_hotkey_slot *record);
// Writes the line (key, "=", value, no line end) and answers its length; 0 for a game over 1, a slot over 3
// or a line whose length is not below the size (the buffer then holds nothing usable).
size_t kestrin_hotkey_line_format(char *buffer, size_t size, uint32_t game, uint32_t slot,
                                  const kestrin_hotkey_slot *record);

inline constexpr size_t kestrin_settings_path_size = 4096;
inline constexpr size_t kestrin_settings_name_size = 32;
inline constexpr size_t kestrin_settings_mods_size = 512;
inline constexpr size_t kestrin_settings_mod_name_size = 64;
inline constexpr size_t kestrin_settings_mods_max = 8;
inline constexpr size_t kestrin_settings_other_size = 16384;
inline constexpr uint32_t kestrin_settings_other_lines = 128;
// A line holds at most this many bytes before its line end; a longer one is skipped whole.
inline constexpr size_t kestrin_settings_line_max = 4159;
// The most a settings file holds: many times what a store writes (its paths, names and kept lines at their
// longest). A longer file is no settings file.
inline constexpr size_t kestrin_settings_file_max = size_t{1} << 20;

// A byte that may not stand in a setting's value: a control byte (below 0x20) or DEL (0x7F), which would end or
// split its line in settings.txt or come back otherwise than it was written. Every place that takes a value to
// be stored (a path chosen, dropped or typed, a key or button name) refuses a value holding one; the reader drops
// a line holding one (the tab aside, the file's own spacing) and names it.
inline constexpr bool kestrin_settings_foreign_byte(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }
// The first such byte of the text, or none (also for no text).
const char *kestrin_settings_foreign(const char *text);

// A setting line as the record last read or stored it: the hashes of its key and of the whole line.
struct kestrin_settings_mark {
  uint64_t key;
  uint64_t line;
};
// More than the setting lines a store writes.
inline constexpr size_t kestrin_settings_marks_max = 192;

// Allocate zeroed (about 74 KiB), then kestrin_settings_defaults.
struct kestrin_settings {
  char path[kestrin_settings_path_size];  // settings.txt; empty: nothing is read or written
  uint32_t colour_correction;
  char vsync[8];    // "on", "off" or "auto"
  uint32_t camera;  // camera profile 1 or 2
  uint32_t link_phase;
  int32_t subpixel_camera;                   // -1: no line in the file (the platform's default), else 0 or 1
  char keys[8][kestrin_settings_name_size];  // right, left, up, down, A, B, select, start
  char pads[4][kestrin_settings_name_size];  // A, B, select, start
  char menu_pad[kestrin_settings_name_size];
  char hotkey_keys[4][kestrin_settings_name_size];
  char hotkey_pads[4][kestrin_settings_name_size];
  char bind_b_key[kestrin_settings_name_size];
  char bind_a_key[kestrin_settings_name_size];
  kestrin_hotkey_slot hotkey_slots[2][4];  // [game][slot]
  char rom[2][kestrin_settings_path_size];
  char patch[3][kestrin_settings_path_size];   // by fan game
  char eu_rom[2][kestrin_settings_path_size];  // a file or a folder
  uint32_t language[5];  // Ages, Seasons, then the fan games; 0 to 5 (kestrin_settings_language_names)
  uint32_t profile;      // 0 faithful, 1 enhanced
  uint32_t transitions;
  uint32_t swim_hold;
  uint32_t compact_text;
  uint32_t text_size;   // 0 normal, 1 large, 2 xlarge
  uint32_t text_speed;  // 0 classic, 1 instant
  uint32_t wide_text_box;
  uint32_t view;  // 0 near, 1 medium, 2 far
  int32_t core;   // -1 unset, 0 SameBoy, 1 mGBA
  uint32_t large_menus;
  uint32_t hud;     // 0 original, 1 full, 2 wide
  uint32_t ghosts;  // 0 auto, 1, 2
  uint32_t aspect;  // 0 auto, 1 16:9, 2 4:3
  uint32_t unvisited_hidden;
  uint32_t far_fixed;
  uint32_t item_hotkeys[2];                  // 0 off, 1 use, 2 equip
  char mods[2][kestrin_settings_mods_size];  // sorted names joined by ","
  uint32_t cheats[2];                        // cheat bits
  uint32_t fan_cheats[3];                    // cheat bits
  int32_t launcher_window[2];                // width, height
  uint32_t window_scale;                     // 0 full, 2, 3, 4
  uint32_t fill;                             // 0 sharp, 1 fill
  uint32_t screen_margin;                    // 0 off, 1 auto, 2 small, 3 large
  int32_t menu_tip;                          // -1 off, else 0 to 9
  int32_t hotkeys_tip;                       // -1 off, else 0 to 2
  uint32_t update_check;
  int32_t quality_hint;    // -1 none, else 0 to 4
  uint32_t first_opening;  // 1 when the load found no file
  uint32_t unreadable;     // 1 when a file is there that the load could not read: it is never stored over
  // For each line of another key or user's comment: the last known key read before it ("" before any), a tab,
  // the line, "\n".
  char other_lines[kestrin_settings_other_size];
  // For each known key whose lines hold no value this version takes: the key, a tab, its last such line as read,
  // "\n". The text of the record writes it in place of the key's line (a store: while this run leaves the setting).
  char kept_values[kestrin_settings_other_size];
  // The setting lines last read from the file or stored (kestrin_settings_load, kestrin_settings_store); none on a
  // record never read, every setting of which is then its own change.
  uint32_t mark_count;
  kestrin_settings_mark marks[kestrin_settings_marks_max];
};

// Name tables.
extern const char *const kestrin_settings_quality_names[5];       // low, medium, high, max, custom
extern const char *const kestrin_settings_core_names[2];          // sameboy, mgba
extern const char *const kestrin_settings_aspect_names[3];        // auto, 16:9, 4:3
extern const char *const kestrin_settings_hud_names[3];           // original, full, wide
extern const char *const kestrin_settings_view_names[3];          // near, medium, far
extern const char *const kestrin_settings_text_size_names[3];     // normal, large, xlarge
extern const char *const kestrin_settings_hotkeys_mode_names[3];  // off, use, equip
extern const char *const kestrin_settings_language_names[6];      // en, en-eu, fr, de, it, es

// The record's defaults; the path and the other texts become empty.
void kestrin_settings_defaults(kestrin_settings *settings);
// Reads a settings file's contents, bytes in memory, over the record; first_opening is left alone. A known key's
// line whose value is none of the key's (and no line of that key's was taken) is kept as written, said on stderr
// with its number: the setting plays its default and the store writes the line back in place of the record's.
void kestrin_settings_load_text(kestrin_settings *settings, const char *text, size_t length);
// The same, saying nothing of the lines it drops or refuses when quiet is non-zero (a store reading the file
// again, a run reading only what the file names: the start's read said it).
void kestrin_settings_read_text(kestrin_settings *settings, const char *text, size_t length, int quiet);
// The key of a line as the reader takes it (trimmed, in small letters), or "" for a line that sets nothing (a
// comment, a line without "=").
std::string kestrin_settings_line_key(std::string_view line);
// The text kestrin_settings_store writes, cut to the size (always terminated when size > 0); answers its
// whole length, so that (null, 0) measures it.
size_t kestrin_settings_text(const kestrin_settings *settings, char *buffer, size_t size);

// Quality presets: 0 low (near, mGBA, ghosts auto), 1 medium (medium, mGBA, auto), 2 high (far, mGBA, auto),
// 3 max (far, the default core, 2 ghosts); 4 custom is any other combination. A core kind other than 1
// counts as the default core.
uint32_t kestrin_settings_quality(const kestrin_settings *settings);
uint32_t kestrin_settings_quality_of(uint32_t view, int32_t core_kind, uint32_t ghosts);
// The same with the default core given (kestrin_core_kind_sameboy or _mgba), whatever this build holds.
uint32_t kestrin_settings_quality_for(uint32_t view, int32_t core_kind, uint32_t ghosts, int32_t default_kind);
// A preset's view, core and ghosts (Max with the default core given); 0 and nothing written for a quality
// above 3.
int kestrin_settings_quality_preset(uint32_t quality, int32_t default_kind, uint32_t *view, int32_t *core,
                                    uint32_t *ghosts);
// Sets the preset's view, core and ghosts (an unset core stays unset when the preset's core is the default);
// a quality above 3 does nothing.
void kestrin_settings_apply_quality(kestrin_settings *settings, uint32_t quality);
// The first opening's quality: max on a platform that is not fullscreen-only; else high with more than 7
// processor threads and more than 5631 MB of memory, medium otherwise.
uint32_t kestrin_settings_default_quality(int fullscreen_only, int32_t threads, int32_t memory_mb);
// 1 when the flag is 0 and the display refreshes at 59 to 61 Hz: vsync "auto" is then on.
int kestrin_settings_auto_vsync(float refresh_rate, int flag);
// The next lighter preset: 1 to 3 give one less, anything else 4.
uint32_t kestrin_settings_lighter_quality(uint32_t quality);
// 1 when an Enhanced run of at least 3584 frames had more than one frame in 50 late.
int kestrin_settings_ran_slowly(int enhanced, uint32_t frames, uint32_t late_frames);
// What to suggest after a slow run: a preset one lower (out quality, 1), for custom with a medium or far view
// the nearer view (out quality 4 and out view, 1); 0 when nothing is lighter.
int kestrin_settings_lighter(const kestrin_settings *settings, uint32_t *quality, uint32_t *view);
// 1 when a slow run with a medium or far view is to be told of a lighter quality now: once a quality, which
// quality_hint remembers.
int kestrin_settings_slow_hint(kestrin_settings *settings, int enhanced, uint32_t frames, uint32_t late_frames);
// Forgets quality_hint when the view, the core in use or the ghosts differ from these (their values before a
// change). The core is 1 for mGBA; any other value (a flag 0, the setting's -1 or 0) is the default core.
void kestrin_settings_quality_changed(kestrin_settings *settings, uint32_t view, int32_t core, uint32_t ghosts);
// 1 when the game runs on mGBA: the core set so, or in a build without SameBoy always; 0 otherwise.
int kestrin_settings_core(const kestrin_settings *settings);
// The sub-pixel camera: the setting, or the platform's default without a line (on for this desktop build).
int kestrin_settings_subpixel_camera(const kestrin_settings *settings, uint32_t whole_scale);
// On when the whole scale is above 2 or the platform is not fullscreen-only.
int kestrin_settings_default_subpixel_camera(int fullscreen_only, uint32_t whole_scale);
// Which default the camera follows without a line: 0, the desktop's.
int kestrin_settings_subpixel_default_from();
// The display name of the item a hotkey slot holds (game 0 Ages, 1 Seasons; slot 0..3), as its slot line's
// comment names it: empty for an empty slot, an item id above 31, an item its game does not name, or a game
// or slot out of range.
const char *kestrin_settings_slot_item(const kestrin_settings *settings, uint32_t game, uint32_t slot);
// 1 for "use", 2 for "equip", 0 otherwise (also for no text).
uint32_t kestrin_settings_hotkeys_mode(const char *text);
const char *kestrin_settings_profile_name(uint32_t index);  // faithful, enhanced (0 and any other)
const char *kestrin_settings_game_name(uint32_t index);     // ages, seasons (0 and any other)

// Mods lists: names of 1 to 63 characters of a-z, 0-9, "_" and "-", separated by ","; other, repeated and
// ninth-or-later names are skipped; kept sorted in byte order.
// The list's names, sorted, at most the capacity of them; answers the count.
size_t kestrin_settings_mod_names(const char *list, char (*names)[kestrin_settings_mod_name_size], size_t capacity);
int kestrin_settings_mod_active(const char *list, const char *name);
// Adds (on) or removes the name and rebuilds the list sorted; 0 only when a ninth name would be added (the
// list unchanged), else 1 (an invalid name changes nothing).
int kestrin_settings_mod_set(char list[kestrin_settings_mods_size], const char *name, int on);

// Paths beside the settings file: its folder (the path up to its last "/" or "\", kept) followed by "mods",
// or "language-%s.pack" with the game's or fan game's name; empty without a folder. Cut to the size.
void kestrin_settings_mods_folder(const kestrin_settings *settings, char *out, size_t size);
void kestrin_settings_language_pack(const char *settings_path, uint32_t game, char *out, size_t size);
void kestrin_settings_fan_language_pack(const char *settings_path, uint32_t fan_game, char *out, size_t size);

#if KESTRIN_TEST_SEAMS
struct kestrin_guest_table_set;
// The table sets whose item names the slot comments take, in place of Ages' and Seasons' (none: theirs).
void kestrin_settings_test_item_tables(const kestrin_guest_table_set *ages, const kestrin_guest_table_set *seasons);
#endif
