// The options of one run or one game start: what the command line (or the launcher's games host) asks of a
// session. Texts are borrowed (command-line arguments, or the launcher's buffers) and must outlive the
// session; choices are small numbers with 0 meaning not given. Fill with kestrin_session_defaults first.
#pragma once

#include "platform/sdl_backend.h"

#include <cstdint>

struct kestrin_pause;          // the launcher's pause menu of one game
struct kestrin_state_display;  // display choices a savestate needs

inline constexpr uint32_t kestrin_session_mods_max = 8;

struct kestrin_session_options {
  const char *rom;                             // a ROM file or a zip holding one
  const char *patch;                           // BPS patch applied to the ROM in memory
  const char *save;                            // battery save path; null: derived from the patch or the ROM
  const char *screenshot;                      // PPM written at the end
  const char *record;                          // route file to record
  const char *play;                            // route file to replay
  const char *item_hotkeys;                    // "off", "use" or "equip"
  const char *mods[kestrin_session_mods_max];  // mod folders
  uint32_t mod_count;                          // 0 to 8
  const char *start_at_house;                  // mod house name, "NAME" or "MOD/NAME"
  const char *language;                        // language code
  const char *eu_rom;                          // European ROM file or folder
  const char *language_pack;                   // language pack file
  const char *colour_correction;               // "on" or "off"
  const char *vsync;                           // "auto", "on" or "off"
  uint32_t frames;                             // frame limit; 0 none
  uint32_t no_window;                          // windowless backend, no audio, no settings file
  uint32_t mute;                               // no audio
  uint32_t diagnostics;                        // the game event log
  uint32_t native_renderer;                    // the frame check and its picture
  uint32_t enhanced;                           // play in the Enhanced view
  uint32_t zoom_out;                           // the view drawn back (far)
  uint32_t continuous;                         // continuous room transitions
  uint32_t view;                               // 1 near, 2 medium, 3 far
  uint32_t view_4_3;                           // the view's shape is 4:3 (settled before the start)
  uint32_t screen_width;                       // the screen the far view is fitted to, in pixels; 0: no screen found
  uint32_t screen_height;
  uint32_t margin_height;  // the screen's height less the height of the band kept to
  uint32_t aspect;         // 1 auto, 2 16:9, 3 4:3
  uint32_t ghosts;         // 1 auto, 2 one, 3 two
  uint32_t core;           // 1 SameBoy, 2 mGBA
  uint32_t screen_margin;  // 1 off, 2 auto, 3 small, 4 large
  uint32_t continuous_swim;
  uint32_t continuous_diagonal;
  uint32_t continuous_steps;
  uint32_t continuous_line;
  uint32_t swim_hold;
  uint32_t cheats;           // 1 no-damage, 2 ammo, 4 rupees
  uint32_t cheats_given;     // "--cheats" was given
  uint32_t text;             // 1 classic, 2 compact
  uint32_t text_size;        // 1 normal, 2 large, 3 xlarge
  uint32_t text_speed;       // 1 classic, 2 instant
  uint32_t unvisited_rooms;  // 1 shown, 2 hidden
  uint32_t text_box;         // 1 standard, 2 wide
  uint32_t neighbours;       // neighbour objects (1 by default)
  uint32_t camera;           // camera profile 1 or 2; 0: the settings' camera
  uint32_t pretend_slow;     // the run counts as one that ran slowly
  // The backend's part: window scale (4 by default), fullscreen, the launcher's window and renderer to reuse
  // (none from the command line), vsync, bindings, pause available, touch controls, fill, screen margin and
  // overlay. A start whose window is the launcher's is a start under the launcher.
  kestrin_sdl_config sdl;
  kestrin_pause *pause;  // the launcher's pause menu for this game; none from the command line
  const kestrin_session_options *launcher_options;  // the launcher's own copy; the session never reads it
  uint32_t profile_allowed;                         // the launcher's own
  uint32_t load_at_start;          // a savestate is loaded at the first frame (a restart asked by the pause menu)
  const char *notice;              // the pause menu's notice shown with that load
  kestrin_state_display *display;  // the display choices to put back if that load is refused after all
};

// Zeroes the record, then neighbour objects on and the window scale 4.
void kestrin_session_defaults(kestrin_session_options *options);
