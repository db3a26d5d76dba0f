// A fake game under a ghost core: the ghost is made on a fake core whose frames run a small script of the game's
// own behaviour, so the ghost's runs can be followed frame by frame without an emulator.
//
// The script: a primed direction (bit 7 of the direction byte) in normal play starts a transition; the next
// frame loads the room beyond (the room-load routine's entry and return, the room's tiles filled with its
// number, a class-1 object made through the interaction slot routine, the season routine, the traced routine
// reading the room byte twice and traced_read, and inside it the untraced routine reading untraced_read); the scroll
// takes `scroll_frames` frames, then play resumes (optionally with a text shown). A warp request (bit 7 of the warp's
// group byte) moves the game to that group and room at the next frame. While the objects-disable byte has bit 2 set
// without bit 7 (the animation probe, not the freeze), every `update_every`-th frame counts the object's animation
// counter down by `counter_step` and returns from the late-capture routine. A test may hold the script (from another
// thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "guest/guest.h"
#include "predict_fixture.h"
#include "support/fake_core.h"
#include "world/ghost.h"

namespace ghost_game {

using Bytes = std::vector<uint8_t>;

// clang-format off
constexpr uint16_t game_state_at = 0xC0A0, cutscene_at = 0xC0A1, trigger_at = 0xC0A2, scroll_at = 0xC0A3,
                   transition_at = 0xC0A4, text_at = 0xC0A5, menu_at = 0xC0A6, disabled_at = 0xC0A7,
                   forced_at = 0xC0A8, reload_at = 0xC0A9, warp_at = 0xC0AA, warp_position_at = 0xC0AB,
                   warp_other_at = 0xC0AC, direction_at = 0xC0AD, lock_at = 0xC0AE, group_at = 0xC0AF,
                   room_at = 0xC0B0, large_at = 0xC0B1, page_at = 0xC0B2, bound_x_at = 0xC0B3, bound_y_at = 0xC0B4,
                   gates_at = 0xC0B5, warp_variables_at = 0xC0B8, disable_at = 0xC0BC, season_at = 0xC0BD,
                   area_at = 0xC0BE, next_area_at = 0xC0BF, palette_thread_at = 0xC0C0, captured_at = 0xC0C1,
                   lcd_at = 0xC0C8, tiles_at = 0xC800, room_bytes_at = 0xC900, palette_buffer_at = 0xCA00;
// Code points: the twelve built-in sites, then the ghost's and the trackers' routines.
constexpr uint16_t sites_at = 0x0204, season_routine_at = 0x0240, late_capture_at = 0x0244,
                   traced_at = 0x0248, untraced_at = 0x024C;
// clang-format on
constexpr uint16_t main_sp = 0xC4F0;    // inside the main stack (C400-C500)
constexpr uint16_t link_page = 0xD000;  // WRAM bank 1
constexpr uint16_t object_at = 0xD240;  // class 1, slot 2
constexpr uint8_t object_id = 0x44;
constexpr uint16_t traced_read = 0xC123, untraced_read = 0xC124;  // read by the room load's traced routine
constexpr uint16_t areas_at = 0x6000;                             // bank 6: the season areas of group 0
constexpr uint8_t start_room = 0x11;
constexpr uint8_t lock_value = 0x37;
constexpr uint16_t red = 0x001F;  // background colour 0 of palette 0
constexpr int room_steps[4] = {-16, 1, 16, -1};

constexpr uint32_t w(uint16_t address) { return kestrin_guest_address(address, 0); }

inline kestrin_guest_table_set game_tables() {
  kestrin_guest_table_set t{};
  uint32_t *sites[] = {&t.transition_routine, &t.room_load_routine, &t.interaction_slot_routine,
                       &t.enemy_slot_routine, &t.part_slot_routine, &t.warp_routine,
                       &t.text_routine,       &t.treasure_routine,  &t.menu_routine,
                       &t.save_routine,       &t.joypad_routine,    &t.file_routine};
  uint16_t site = sites_at;
  for (uint32_t *s : sites) *s = w(std::exchange(site, static_cast<uint16_t>(site + 4)));
  t.season_routine = w(season_routine_at);
  t.late_capture_routine = w(late_capture_at);
  t.traced_routine = w(traced_at);
  t.untraced_routine = w(untraced_at);
  t.game_state = w(game_state_at);
  t.play_submode = w(cutscene_at);
  t.cutscene_trigger = w(trigger_at);
  t.scroll_mode = w(scroll_at);
  t.transition_state = w(transition_at);
  t.text_state = w(text_at);
  t.menu_state = w(menu_at);
  t.policy_input_37 = w(disabled_at);
  t.link_state_forced = w(forced_at);
  t.season_reload = w(reload_at);
  t.policy_input_47 = w(warp_at);
  t.policy_input_48 = w(warp_position_at);
  t.policy_input_49 = w(warp_other_at);
  t.transition_direction = w(direction_at);
  t.prime_lock = w(lock_at);
  t.active_group = w(group_at);
  t.active_room = w(room_at);
  t.large_room = w(large_at);
  t.link_slot_page = w(page_at);
  t.bound_x = w(bound_x_at);
  t.bound_y = w(bound_y_at);
  for (int i = 0; i < 4; ++i) t.warp_variables[i] = w(static_cast<uint16_t>(warp_variables_at + i));
  for (int i = 0; i < 4; ++i) t.captured_variables[i] = w(static_cast<uint16_t>(captured_at + i));
  t.edge_gates[0] = w(gates_at);
  t.edge_gates[1] = w(gates_at + 1);  // the third (0x80 when absent) is left to the cases
  t.objects_disable = w(disable_at);
  t.state_modifier = w(season_at);
  t.area = w(area_at);
  t.next_area = w(next_area_at);
  t.palette_thread_mode = w(palette_thread_at);
  t.lcdc_copy = w(lcd_at);
  t.room_tiles = w(tiles_at);
  t.room_tiles_b = w(room_bytes_at);
  t.palette_buffer = w(palette_buffer_at);
  const uint16_t stacks[kestrin_guest_stack_count][2] = {
      {0xC400, 0xC500}, {0xC500, 0xC540}, {0xC540, 0xC580}, {0xC580, 0xC5C0}, {0xC5C0, 0xC600}};
  for (int i = 0; i < kestrin_guest_stack_count; ++i) t.stacks[i] = {w(stacks[i][0]), w(stacks[i][1])};
  // Class 1's animation data are "present": the probe's objects count down without reading a frame.
  t.object_animations[0] = kestrin_guest_address(0x7000, 6);
  t.object_animations[1] = kestrin_guest_address(0x7100, 6);
  return t;
}

struct Game {
  Game() {
    compat.guest_tables = &tables;
    compat.data_tables = &rom.tables;
  }
  ~Game() { kestrin_ghost_destroy(ghost); }
  Game(const Game &) = delete;
  Game &operator=(const Game &) = delete;

  // The ghost on a fake core over the ROM as it stands (the scans read it now).
  bool make() {
    const kestrin_core_options options{0, 0, kestrin_core_kind_mgba, 1};
    core = kestrin_fake_core_create(rom.rom.image.data(), rom.rom.image.size(), &options, 8192);
    if (core == nullptr) return false;
    fake = kestrin_fake_core_of(core);
    fake->on_frame = [](kestrin_core *, void *user) { static_cast<Game *>(user)->frame(); };
    fake->on_frame_user = this;
    fake->registers.sp = main_sp;
    ghost = kestrin_ghost_create_on(core, rom.rom.image.data(), rom.rom.image.size(), &compat);
    return ghost != nullptr;
  }

  uint8_t &at(uint16_t address) {
    return address >= 0xD000 ? fake->wram[0x1000 + address - 0xD000] : fake->wram[address - 0xC000];
  }
  // Normal play in room 0x11 of group 0 with Link in the middle; the lock byte holds lock_value.
  void play() {
    std::memset(fake->wram, 0, sizeof fake->wram);
    at(game_state_at) = 2;
    at(cutscene_at) = 1;
    at(scroll_at) = 1;
    at(transition_at) = 2;
    at(room_at) = start_room;
    at(lock_at) = lock_value;
    at(page_at) = 0xD0;
    at(bound_x_at) = 0x98;
    at(bound_y_at) = 0x78;
    at(link_page + 0x0B) = 0x40;
    at(link_page + 0x0D) = 0x50;
    at(link_page + 0x1A) = 0x81;
    at(link_page + 0x11A) = 0x82;  // slot 1
    at(disable_at) = 0x01;
    at(lcd_at) = 0x91;
    std::memset(fake->bg_palette, 0, sizeof fake->bg_palette);
    fake->bg_palette[0] = red & 0xFF;
    fake->bg_palette[1] = red >> 8;
    fake->registers.sp = main_sp;
  }
  Bytes save() {
    Bytes state(kestrin_core_state_size(core));
    if (kestrin_core_save_state(core, state.data(), state.size()) != 0) state.clear();
    return state;
  }

  // Calls a routine as the CPU would: its entry with the return address pushed, then the return.
  void call(uint16_t routine, const std::function<void()> &body = {}) {
    const uint16_t sp = static_cast<uint16_t>(fake->registers.sp - 2);
    const uint16_t back = static_cast<uint16_t>(0x0150 + (main_sp - sp));
    at(sp) = static_cast<uint8_t>(back);
    at(static_cast<uint16_t>(sp + 1)) = static_cast<uint8_t>(back >> 8);
    fake->registers.sp = sp;
    kestrin_fake_core_execute(core, routine, 0);
    if (body) body();
    fake->registers.sp = static_cast<uint16_t>(sp + 2);
    kestrin_fake_core_execute(core, back, 0);
  }

  void frame() {
    while (hold.load()) std::this_thread::yield();
    ++frames;
    if ((at(disable_at) & 0x84) == 0x04) {  // probing, not frozen
      probe_frame();
      return;
    }
    if ((at(warp_variables_at) & 0x80) && warps) {
      at(group_at) = at(warp_variables_at) & 7;
      at(room_at) = at(warp_variables_at + 1);
      at(warp_variables_at) = 0;
      return;
    }
    if (loading) {
      load();
    } else if (scroll_left > 0 && --scroll_left == 0) {
      at(transition_at) = 2;
      at(scroll_at) = 1;
      at(cutscene_at) = 1;
      if (text_after_load) at(text_at) = 1;
    } else if (answers && at(transition_at) == 2 && (at(direction_at) & 0x80)) {
      at(direction_at) &= 0x7F;
      at(transition_at) = 3;
      at(scroll_at) = 4;
      at(cutscene_at) = 0;
      loading = true;
    }
    if (loaded_frames > 0) {
      ++loaded_frames;
      if (loaded_frames == 2) {
        disable_after_load = at(disable_at);
        drawn_after_load[0] = at(link_page + 0x1A);
        drawn_after_load[1] = at(link_page + 0x11A);
      }
    }
  }
  void load() {
    loading = false;
    call(sites_at + 4, [&] {
      const uint8_t d = at(direction_at) & 3;
      at(room_at) = static_cast<uint8_t>(at(room_at) + room_steps[d]);
      std::memset(&at(tiles_at), at(room_at), 176);
      call(sites_at + 8, [&] {
        at(object_at) = 1;
        at(object_at + 1) = object_id;
        at(object_at + 4) = 1;
        at(object_at + 0x20) = 10;
        fake->registers.af = 0x0080;  // Z
        fake->registers.hl = 0xD200;  // slot 2
      });
      call(season_routine_at);
      call(traced_at, [&] {
        for (const uint16_t a : {room_at, traced_read, room_at}) kestrin_fake_core_read(core, a);
        call(untraced_at, [&] { kestrin_fake_core_read(core, untraced_read); });
      });
    });
    at(transition_at) = 5;
    at(scroll_at) = 4;
    scroll_left = scroll_frames;
    loaded_frames = 1;
  }
  void probe_frame() {
    if (++probe_frames % update_every != 0) return;
    at(object_at + 0x20) = static_cast<uint8_t>(at(object_at + 0x20) - counter_step);
    if (identity_changes) at(object_at + 1) = object_id + 1;
    call(late_capture_at);
  }

  predict_fixture::PredictRom rom;
  kestrin_guest_table_set tables = game_tables();
  kestrin_compat compat{};
  kestrin_core *core = nullptr;
  kestrin_fake_core *fake = nullptr;
  kestrin_ghost *ghost = nullptr;

  // The script.
  bool answers = true, warps = true, text_after_load = false, identity_changes = false;
  uint32_t scroll_frames = 3, update_every = 1;
  uint8_t counter_step = 1;
  std::atomic<bool> hold{false};
  // What it saw.
  bool loading = false;
  uint32_t scroll_left = 0, loaded_frames = 0, frames = 0, probe_frames = 0;
  uint8_t disable_after_load = 0, drawn_after_load[2] = {};
};

}  // namespace ghost_game
