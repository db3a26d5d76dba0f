// Fixtures of the session's tests: a game that draws a known picture and writes its cartridge RAM (on the
// header road, or as a synthetic game with events for the event log and a swim stroke test), a scratch
// folder, and one in-process run of kestrin_session_run with its standard error captured.
#pragma once

#include "session/session.h"
#include "session/session_pause.h"
#include "session/settings.h"
#include "support/synthetic_profile.h"
#include "support/temp_dir.h"
#include "support/test_rom.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestrin::test {

// The picture: columns of 2 pixels in blue, red, green and white across the whole screen (tile 0 rows
// 0xF0/0xCC in palette 0: 0x7FFF, 0x001F, 0x03E0, 0x7C00).
inline constexpr uint16_t session_palette[4] = {0x7FFF, 0x001F, 0x03E0, 0x7C00};
// The game counts its frames here (WRAM) and in cartridge RAM byte 0x100.
inline constexpr uint16_t session_frame_counter = 0xC0E0;
// The synthetic game reads the joypad once a frame into this byte (1 for a pressed button: bit 0 A, 1 B,
// 2 Select, 3 Start, 4 Right, 5 Left, 6 Up, 7 Down) and scrolls the picture across by it.
inline constexpr uint16_t session_keys = 0xC0E1;
// Link's damage variable (WRAM bank 1), which the synthetic game's damage routine names.
inline constexpr uint16_t session_damage = 0xD028;
// Frames (of the game's own counter) at which the synthetic game writes one flag, two flags, loads a room,
// and sets and clears the palette thread's mix mode.
inline constexpr uint8_t session_one_flag_frame = 5, session_two_flags_frame = 8, session_room_frame = 10,
                         session_palette_mix_frame = 12, session_palette_done_frame = 14;

// The header-road game: fills cartridge RAM 0xA000-0xA0FF with 0..255, draws the picture, then counts.
std::vector<uint8_t> session_plain_rom();

// The picture game's transition lock for the ghosts (a ghost holds a transition request there while it primes
// a run; the picture game makes no transition, so none primes).
inline constexpr uint16_t session_prime_lock = 0xC0EE;

// The text wait's joypad byte (kept 0 by the game: nothing pressed) and the reveal loop's variable.
inline constexpr uint16_t session_text_joypad = 0xC0E4, session_text_loop = 0xC0E5;

// The synthetic game: the same, plus once a frame (after each vblank) a call of the transition routine and
// of the text wait, and the events named above. Its routines "flippers" (the swim's stroke test), "damage"
// (the no-damage cheat's point), "text_wait" and "text_loop" (instant text's points) are in its tables; the
// stroke test and instant text's routines only when `aid_points` is true.
// With the aids (synthetic_add_aids) the game also keeps its stack in work RAM bank 0 (C4F0 and below, where
// the game-routine calls can start), starts in ordinary play with session_inventory and, each frame, calls its
// joypad routine and the call site whose call-hook routine is the inventory's write point.
inline constexpr std::array<uint8_t, 6> session_inventory = {0x05, 0x01, 0x03, 0x00, 0x06, 0x00};  // B, A, storage
// What a test adds to the synthetic game: routines of its own (added first), code run each frame at the end of
// the frame loop, and a change to the finished image (false refuses it) before it is enrolled.
struct SessionGameExtras {
  std::function<void(SyntheticGame &)> routines;
  std::function<void(Asm &)> each_frame;
  std::function<bool(std::vector<uint8_t> &)> shape;
};
struct SessionGame {
  explicit SessionGame(bool aid_points = true, bool aids = false, const SessionGameExtras &extras = {});
  SessionGame(const SessionGame &) = delete;
  SessionGame &operator=(const SessionGame &) = delete;
  bool ok = false;
  std::vector<uint8_t> image;
  SyntheticGame game;
};

// A scratch folder under the system's temporary folder, removed with what it holds.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  std::string file(const std::string &name) const { return path + "/" + name; }
  std::string path;
};

bool write_bytes(const std::string &path, const std::vector<uint8_t> &bytes);
// The picture game as a synthetic game: the profile's routines and the picture program, enrolled through the
// profile seam (its compat row allowing zoom out when asked) and written to `path`. False with the reason in `why`.
bool write_picture_game(SyntheticGame &game, const std::string &path, std::string &why, bool zoom_out = false);
bool file_exists(const std::string &path);

// One run: options from kestrin_session_defaults with the ROM and "--no-window" set, settings from their
// defaults with no settings path. run() captures standard error into `err`.
struct SessionRun {
  explicit SessionRun(const std::string &rom);
  int run();
  // The lines of `err` that begin with the text.
  std::vector<std::string> lines_starting(const std::string &text) const;
  bool has_line(const std::string &line) const;
  std::string rom_path;
  kestrin_session_options options{};
  std::unique_ptr<kestrin_settings> settings;
  kestrin_session_result result{};
  std::string err;
};

// The run's status, its battery stores' writes failing with ENOSPC (a full disk) `failures` times (below 0:
// always).
int run_on_full_disk(SessionRun &run, int failures);

// A launcher game's pause menu (no draw context) and the launcher's operations, whose toasts over the game are
// kept in order in `toasts` (one recorder at a time) before the menu shows them.
struct LauncherToasts {
  LauncherToasts();
  ~LauncherToasts();
  LauncherToasts(const LauncherToasts &) = delete;
  LauncherToasts &operator=(const LauncherToasts &) = delete;
  void give(SessionRun &run);  // the run becomes a launcher game with this menu
  kestrin_pause *pause;
  kestrin_session_menu menu;
  static std::vector<std::string> toasts;
};

// Runs a function at chosen frames' begin with the session, through the session's frame seam
// (kestrin_session_seam_frame with FrameScript::call and the script).
struct FrameScript {
  std::map<uint32_t, std::function<void(kestrin_session *)>> at;
  static void call(void *user, kestrin_session *session, uint32_t frame) {
    auto *script = static_cast<FrameScript *>(user);
    if (auto found = script->at.find(frame); found != script->at.end()) found->second(session);
  }
};

// The core's picture and cartridge RAM after `frames` frames of the image on mGBA, as a session runs it.
struct CoreEnd {
  std::vector<uint32_t> pixels;
  std::vector<uint8_t> sram;
};
CoreEnd run_core(const std::vector<uint8_t> &image, uint32_t frames);

// The screenshot's bytes for a 160x144 picture: a P6 PPM.
std::vector<uint8_t> ppm_of(const std::vector<uint32_t> &pixels);

// The whole report of a windowless run of session_plain_rom's image, saved as fixture.gbc in `folder` and
// run to a frame limit of `frames` on mGBA: a regular expression (the number of saves is any above 0). The
// settings file read is `settings` (a pattern), none by default.
std::string header_road_report(const std::vector<uint8_t> &image, const std::string &folder, uint32_t frames,
                               const std::string &settings = "\\(no settings directory\\)");

}  // namespace kestrin::test
