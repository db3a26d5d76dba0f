// Damaged and borrowed savestates through the session's real load path, from F7 and from the pause menu's Load
// state, in a launcher game: the fixture world as Oracle of Ages in the Enhanced view (far) with continuous
// transitions and a mod whose storage holds a slot, started by the real games host. A savestate taken while Link
// crosses into the next room is damaged block by block; each load is refused with its sentence (the game, the
// mods' storage file and settings.txt as they were) or taken with its block's fallback (the camera following Link
// within a second of play, Link inside his room once the crossing is over), and none asks for a restart, not even
// one whose Display choices differ too.
#include "launcher_world_kit.h"
#include "session_mods.h"

#include "engine/mods/mod_session.h"
#include "game/file_names.h"
#include "game/state.h"
#include "guest/guest.h"
#include "view/view.h"
#include "world/camera.h"
#include "world/room_transition.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace kestrin::test {
namespace session_state_damage {

using namespace launcher_game;
using bytes = std::vector<uint8_t>;

// ---- The container's fields, to damage a savestate block by block

constexpr size_t header_size = 13;
constexpr size_t field_count = 10;
enum field : size_t {
  rom_field = 2,
  identity_field = 3,
  core_field = 4,
  view_field = 5,
  mods_field,
  transition_field,
  compact_field,
  text_box_field
};

struct fields {
  bytes header;
  std::array<bytes, field_count> all;
};

fields split(const bytes &state) {
  fields out;
  out.header.assign(state.begin(), state.begin() + header_size);
  size_t at = header_size;
  for (bytes &field : out.all) {
    const size_t length = state[at] | state[at + 1] << 8 | state[at + 2] << 16 | size_t{state[at + 3]} << 24;
    field.assign(state.begin() + static_cast<long>(at + 4), state.begin() + static_cast<long>(at + 4 + length));
    at += 4 + length;
  }
  return out;
}

bytes join(const fields &f) {
  bytes out = f.header;
  for (const bytes &field : f.all) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(field.size() >> (8 * i)));
    out.insert(out.end(), field.begin(), field.end());
  }
  return out;
}

// Where field n (0-based) begins in the joined savestate.
size_t field_start(const fields &f, size_t n) {
  size_t at = header_size;
  for (size_t i = 0; i < n; ++i) at += 4 + f.all[i].size();
  return at;
}

std::string text_of(const bytes &field) { return std::string(field.begin(), field.end()); }

// The lines of settings.txt that hold Display's choices (the tips' counters move from one start to the next).
std::string display_lines(const std::string &settings) {
  static const char *const keys[] = {
      "profile=", "core=", "transitions=", "text=", "text_box=", "view=", "far=", "screen_margin=", "aspect="};
  std::istringstream in(settings);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    for (const char *key : keys) {
      if (line.rfind(key, 0) == 0) out += line + "\n";
    }
  }
  return out;
}
bytes bytes_of(const std::string &text) { return bytes(text.begin(), text.end()); }

// ---- The world

constexpr uint32_t walk_from = 5;        // Right held from here on while the savestate is taken
constexpr uint32_t load_at = 20;         // F7 or Escape pushed at this frame's begin: the load at the next
constexpr uint32_t second = 60;          // frames of play in which the camera must follow Link
constexpr uint32_t crossing_over = 120;  // frames after the load by which the crossing is over
constexpr uint32_t compared = 10;        // frames after a refused load whose game memory is compared
constexpr int32_t with_mods = 12;        // the home's command: Ages started with its mods
const std::string slot_value = "{s5:counti3;}";

WorldStart near_the_right_edge() {
  WorldStart start;
  start.x = 0x88;
  start.status_bar = true;  // with the items: the aids, which arm the game's calls the mods need
  start.items = true;
  return start;
}

// What one start saw.
struct seen {
  start_result run;
  std::string toast;                // the pause menu's toast after its Load state
  std::string notice;               // the notice over the game after F7
  std::vector<std::string> memory;  // the game's memory hashes from the load on, a frame each
  uint32_t camera_moves = 0;        // frames of the second after the load whose camera state differs from the last
  bool link_inside = false;         // Link inside his room, the game at rest, after the crossing
  std::string settings_text;        // Display's lines of settings.txt after the start
  std::string store_text;
};

class SessionStateDamageTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(e.ready) << e.fixture.error << e.w.why;
    ASSERT_TRUE(win.ok()) << SDL_GetError();
    kestrin_guest_table_set &t = e.fixture.game.tables;  // the mods follow the game's file routine
    t.file_routine = e.fixture.game.guest_address(synthetic_routine_name(Routine::save));
    t.active_file = kestrin_guest_address(mods_active_file, 0);
    kestrin_settings *s = e.w.settings.get();
    s->view = 2;  // far
    s->transitions = 1;
    char folder[kestrin_home_path_size];
    kestrin_settings_mods_folder(s, folder, sizeof folder);
    write_mod(folder, "keeper", "mod.description('keeps a count')\n");
    std::snprintf(s->mods[0], sizeof s->mods[0], "keeper");
    ASSERT_EQ(kestrin_settings_store(s), 1);
    store_text = "kestrin-mod-storage 1\nslot keeper 0 " + std::to_string(slot_value.size()) + "\n" + slot_value + "\n";
    char save[kestrin_session_path_size], store[kestrin_session_path_size];
    ASSERT_TRUE(kestrin_session_default_save_path(e.w.rom.c_str(), save, sizeof save));
    sav_path = save;
    sav_path.insert(sav_path.size() - 4, ".mods");  // the game's files with mods
    ASSERT_EQ(kestrin_file_beside_save(save, ".mods.store", store, sizeof store), 0);
    ASSERT_TRUE(write_bytes(store, bytes_of(store_text)));
    take_savestate();
    ASSERT_EQ(store_path, store);
  }

  // F5's operation while Link crosses into the next room, the transition taken over; the files as they are then
  // are what every start begins with.
  void take_savestate() {
    int saved = 0;
    uint32_t crossing = 0;
    e.w.frames.at[walk_from] = [](kestrin_session *) { sdl_test::push_key(SDLK_RIGHT, true); };
    for (uint32_t f = walk_from + 1; f < 60; ++f) {
      e.w.frames.at[f] = [&](kestrin_session *s) {
        state_path = s->state_path;
        store_path = s->store_path;
        if (saved || !s->transitions || !s->transitions->crossing || ++crossing < 6) return;
        char message[256];
        saved = kestrin_session_save_state(s, message, sizeof message);
        kestrin_state_writer_settle(s->state_writer);
        sdl_test::push_key(SDLK_RIGHT, false);
      };
    }
    e.w.options.frames = 60;
    const start_result run = e.w.start(win, with_mods);
    ASSERT_EQ(run.answer, 0) << run.message << run.log;
    ASSERT_EQ(saved, 1) << run.log;
    savestate = read_bytes(state_path);
    ASSERT_FALSE(savestate.empty());
    settings_text = display_lines(text_of(read_bytes(e.w.settings->path)));
    ASSERT_NE(settings_text.find("view=far\n"), std::string::npos) << settings_text;
    store_text = text_of(read_bytes(store_path));
    sav = read_bytes(sav_path);
    e.w.frames.at = {};
  }

  // One start: the savestate as given, F7 (or the pause menu's Load state, then Resume when the load is
  // refused) after `load_at` frames, Right held for the second after it.
  seen start(const bytes &state, bool menu, bool refused) {
    if (state.empty()) {
      std::remove(state_path.c_str());
    } else {
      EXPECT_TRUE(write_bytes(state_path, state));
    }
    EXPECT_TRUE(write_bytes(store_path, bytes_of(store_text)));
    if (sav.empty()) {
      std::remove(sav_path.c_str());
    } else {
      EXPECT_TRUE(write_bytes(sav_path, sav));
    }
    seen out;
    kestrin_e11_state last{};
    e.w.frames.at = {};
    e.w.pauses.clear();
    e.w.handed.clear();
    e.w.frames.at[load_at] = [menu](kestrin_session *) { menu ? push_escape() : push_key_press(SDLK_F7); };
    if (menu) {
      e.w.pauses.push_back([refused](kestrin_pause *pause, const kestrin_pause_callbacks &) {
        std::vector<int> a = open_item(pause, 12);
        if (refused) a.push_back(5);
        push_menu(a);
      });
    }
    const uint32_t run_frames = load_at + 2 + (refused ? compared : crossing_over);
    for (uint32_t f = load_at + 1; f < run_frames; ++f) {
      e.w.frames.at[f] = [&, f, run_frames](kestrin_session *s) {
        if (f == load_at + 1) {
          out.toast = s->pause ? s->pause->loop.scene.toast_text : "";
          out.notice = s->pause ? s->pause->notice : "";
          sdl_test::push_key(SDLK_RIGHT, true);
        }
        if (f == load_at + 1 + second) sdl_test::push_key(SDLK_RIGHT, false);
        std::ostringstream memory;
        memory << kestrin_guest_hash(kestrin_guest_wram(s->guest, 0), 0x1000, 0) << ' '
               << kestrin_guest_hash(kestrin_guest_wram(s->guest, 1), 0x1000, 0);
        out.memory.push_back(memory.str());
        const kestrin_e11_state now = *kestrin_enhanced_camera_state(kestrin_enhanced_view_camera(s->view));
        if (f > load_at + 1 && f <= load_at + 1 + second && std::memcmp(&now, &last, sizeof now) != 0) {
          ++out.camera_moves;
        }
        last = now;
        if (f + 1 == run_frames) {
          const uint8_t *bank1 = kestrin_guest_wram(s->guest, 1);
          const uint8_t state_byte = kestrin_guest_wram(s->guest, 0)[synthetic_transition_state - 0xC000];
          const int x = bank1[world_link_x + 1 - 0xD000], y = bank1[world_link_y + 1 - 0xD000];
          out.link_inside = state_byte == 2 && x < 160 && y < 128;
        }
      };
    }
    e.w.options.frames = run_frames;
    out.run = e.w.start(win, with_mods);
    out.settings_text = display_lines(text_of(read_bytes(e.w.settings->path)));
    out.store_text = text_of(read_bytes(store_path));
    return out;
  }

  enhanced_world e{near_the_right_edge()};
  window win;
  std::string state_path, store_path, sav_path, settings_text, store_text;
  bytes savestate, sav;
};

// A damage of the savestate, what the load does with it and the log line that says so.
struct damage {
  const char *what;
  std::function<void(fields &)> edit;
  const char *refusal;  // the player's sentence; none: the load is taken
  const char *line;     // a line the log holds
  int cut_field = -1;   // the file cut inside this field (0-based) after the edit, 4 bytes into its bytes (which
                        // the edit gives it when it has fewer)
};

const char *const fallback_camera =
    "kestrin: the savestate carries no usable Enhanced camera state; the camera restarts";
const char *const fallback_transition =
    "kestrin: the savestate's transitions' state is refused: a transition it was saved in is left to the game's scroll";
const char *const truncated = "Refused: the savestate is truncated";

void set_be64(bytes &block, size_t at, uint64_t value) {
  for (int i = 7; i >= 0; --i, value >>= 8) block[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value);
}

std::vector<damage> damages() {
  const auto in_mods = [](fields &f, const std::function<void(std::string &)> &change) {
    std::string part = text_of(f.all[mods_field]);
    change(part);
    f.all[mods_field] = bytes_of(part);
  };
  std::vector<damage> all = {
      // 1: a slot value (a save file's mod data) with one flipped bit never reaches the disk.
      {"a flipped bit of a slot value",
       [&](fields &f) { in_mods(f, [](std::string &part) { part[part.find("i3;}")] ^= 0x01; }); }, truncated,
       "kestrin: the savestate's mods' storage is damaged (mod keeper: the storage of file 1 cannot be read: the "
       "storage has a bad value): nothing is loaded"},
      // 2: camera numbers no observation reaches: the camera restarts rather than freezing.
      {"the camera's epoch at 2^64-1", [](fields &f) { set_be64(f.all[view_field], 167, UINT64_MAX); }, nullptr,
       fallback_camera},
      {"the camera's ordinal at 2^64-1", [](fields &f) { set_be64(f.all[view_field], 222, UINT64_MAX); }, nullptr,
       fallback_camera},
      {"the camera's area kind changed", [](fields &f) { f.all[view_field][175] ^= 0x03; }, nullptr, fallback_camera},
      // 3: a broken "SIZE" tag is no block taken in Near: the camera restarts, Display stays Far.
      {"a flipped byte of the SIZE tag", [](fields &f) { f.all[view_field][624] ^= 0x01; }, nullptr, fallback_camera},
      // 4: a crossing direction the game is not crossing in: the transition is left to the game's scroll.
      {"the crossing's direction reversed", [](fields &f) { f.all[transition_field][37] ^= 0x02; }, nullptr,
       fallback_transition},
      // 5: what was a partial load: the mods' part refused or missing records, a file cut inside fields 7-10.
      {"a mods' part cut in a line",
       [&](fields &f) { in_mods(f, [](std::string &part) { part.resize(part.find("live keeper") + 9); }); }, truncated,
       "kestrin: the savestate's mods' storage is damaged (a line of the storage is cut short): nothing is loaded"},
      {"a mods' part without the running mod's live record",
       [&](fields &f) { in_mods(f, [](std::string &part) { part.resize(part.find("live keeper")); }); }, truncated,
       "kestrin: the savestate's mods' storage is damaged (mod keeper: the storage has no live value): nothing is "
       "loaded"},
      {"a mods' part of no records", [&](fields &f) { in_mods(f, [](std::string &part) { part.resize(22); }); },
       truncated,
       "kestrin: the savestate's mods' storage is damaged (mod keeper: the storage has no live value): nothing is "
       "loaded"},
  };
  const char *names[] = {"cut inside field 7 (the mods' part)", "cut inside field 8 (the transitions' chunk)",
                         "cut inside field 9 (the compact text)", "cut inside field 10 (the text box)"};
  for (size_t n = 0; n < 4; ++n) {
    const size_t cut = mods_field + n;
    all.push_back({names[n],
                   [cut](fields &f) {
                     if (f.all[cut].size() < 8) f.all[cut].resize(8, 0x5A);
                   },
                   truncated, "kestrin: the savestate is truncated", static_cast<int>(cut)});
  }
  // 6: another ROM's savestate, its Display choices other too (taken without the transitions): the ROM is named.
  all.push_back({"another ROM's, taken without the transitions",
                 [](fields &f) {
                   f.all[rom_field] = bytes_of("0123456789012345678901234567890123456789");
                   std::string identity = text_of(f.all[identity_field]);
                   identity.erase(0, identity.find(',') + 1);  // "continuous-transitions," first
                   f.all[identity_field] = bytes_of(identity);
                 },
                 "Refused: the savestate was made with another ROM", nullptr});
  // 7: taken without the transitions (Display's choice, which a restart could give), its core state one byte
  // short: the core's refusal, before the pause menu's Load rewrites Display or asks for a restart.
  all.push_back({"taken without the transitions, its core state one byte short",
                 [](fields &f) {
                   std::string identity = text_of(f.all[identity_field]);
                   identity.erase(0, identity.find(',') + 1);
                   f.all[identity_field] = bytes_of(identity);
                   f.all[core_field].pop_back();
                 },
                 "Refused: the core refused the guest state", nullptr});
  return all;
}

TEST_F(SessionStateDamageTest, EachDamageIsRefusedWithItsSentenceOrTakesItsFallback) {
  // The savestate as taken loads from either road, the camera following Link and Link inside his room after it.
  for (const bool menu : {false, true}) {
    const seen whole = start(savestate, menu, false);
    ASSERT_EQ(whole.run.answer, 0) << whole.run.log;
    ASSERT_TRUE(whole.run.has_line("kestrin: state loaded from " + state_path)) << whole.run.log;
    EXPECT_GT(whole.camera_moves, second - 5) << whole.run.log;
    EXPECT_TRUE(whole.link_inside) << whole.run.log;
  }
  // The game as it goes on when nothing loads ("No savestate yet"): what a refused load must leave.
  const seen untouched = start({}, false, true);
  ASSERT_EQ(untouched.notice, "No savestate yet") << untouched.run.log;

  for (const damage &d : damages()) {
    fields f = split(savestate);
    ASSERT_EQ(text_of(f.all[identity_field]).rfind("continuous-transitions,", 0), 0u);
    d.edit(f);
    bytes damaged = join(f);
    if (d.cut_field >= 0) damaged.resize(field_start(f, static_cast<size_t>(d.cut_field)) + 8);
    for (const bool menu : {false, true}) {
      SCOPED_TRACE(std::string(d.what) + (menu ? ", the pause menu's Load state" : ", F7"));
      const seen got = start(damaged, menu, d.refusal != nullptr);
      EXPECT_EQ(got.run.answer, 0) << got.run.message << got.run.log;  // no restart asked
      EXPECT_EQ(got.settings_text, settings_text);
      EXPECT_EQ(got.store_text, store_text);
      if (d.line) {
        EXPECT_TRUE(got.run.has_line(d.line)) << got.run.log;
      }
      if (d.refusal) {
        EXPECT_EQ(menu ? got.toast : got.notice, d.refusal) << got.run.log;
        EXPECT_FALSE(got.run.has_line("kestrin: state loaded from " + state_path)) << got.run.log;
        EXPECT_EQ(got.memory, untouched.memory) << "the refused load changed the game";
        continue;
      }
      EXPECT_TRUE(got.run.has_line("kestrin: state loaded from " + state_path)) << got.run.log;
      EXPECT_EQ(menu ? got.toast : got.notice, "");
      EXPECT_GT(got.camera_moves, second - 5) << "the camera does not follow Link";
      EXPECT_TRUE(got.link_inside) << got.run.log;
    }
  }
}

}  // namespace session_state_damage
}  // namespace kestrin::test
