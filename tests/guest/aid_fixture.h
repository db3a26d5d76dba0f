// The fixture game with the aids' routines, variables and tables (synthetic_add_aids) on mGBA, its main loop
// ready, the game in play and a guest attached.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "guest/guest_call.h"
#include "guest/guest_inventory.h"
#include "guest_fixture.h"

namespace kestrin::test {

// An operation that exchanges two inventory slots.
inline kestrin_inventory_operation inventory_swap(uint8_t slot_1, uint8_t slot_2) {
  kestrin_inventory_operation op{};
  op.has_slots = 1;
  op.slot_1 = slot_1;
  op.slot_2 = slot_2;
  return op;
}

class AidRun : public GuestRun {
 public:
  // The game has the aids' routines from the start; a test may replace them before start_aids.
  AidRun() { synthetic_add_aids(game); }

  // Places the routines and the aids' tables (and whatever `extra` places after them), starts the main loop
  // and puts the game in play: game state 2, play value, intro done, no text.
  bool start_aids(const std::function<void(TestRom &)> &extra = {}) {
    const bool started = start_main_loop([&](TestRom &r) {
      EXPECT_TRUE(synthetic_place_aid_tables(r));
      if (extra) {
        extra(r);
      }
    });
    if (!started || !run_until(synthetic_loop_ready, synthetic_ready_mark)) {
      ADD_FAILURE() << "the main loop did not start";
      return false;
    }
    // Work RAM starts with the console's pattern: the aids' variables and the objects' pages start cleared.
    std::fill_n(wram0() + (synthetic_menu - 0xC000), 0x100, uint8_t{0});
    std::fill_n(kestrin_guest_wram_writable(guest, 1), 0x1000, uint8_t{0});
    set(game.tables.game_state, 2);
    set(game.tables.play_state, synthetic_play_value);
    set(game.tables.global_flags, 1);  // flag 0: the intro is done
    set(game.tables.text_state, 0);
    return true;
  }

  // A byte of game memory by guest address (WRAM banks as named).
  void set(uint32_t entry, uint8_t value) {
    uint8_t *p = kestrin_guest_ptr(guest, entry, 1);
    ASSERT_NE(p, nullptr) << std::hex << entry;
    *p = value;
  }
  uint8_t get(uint32_t entry) { return kestrin_guest_read8(guest, entry); }
  // A byte of WRAM bank 0.
  void poke(uint16_t address, uint8_t value) { set(kestrin_guest_address(address, 0), value); }
  uint8_t peek(uint16_t address) { return get(kestrin_guest_address(address, 0)); }

  // The call log: (A, C, type) per call the targets saw.
  std::vector<std::array<uint8_t, 3>> log() {
    std::vector<std::array<uint8_t, 3>> out;
    for (uint8_t i = 0; i < peek(synthetic_call_log); ++i) {
      const uint16_t at = static_cast<uint16_t>(synthetic_call_log + 1 + 3 * i);
      out.push_back({peek(at), peek(static_cast<uint16_t>(at + 1)), peek(static_cast<uint16_t>(at + 2))});
    }
    return out;
  }
};

}  // namespace kestrin::test
