// A fake core with a passive guest (kestrin_guest_reader) of a synthetic game, for tests that write game memory
// straight into the fake and read it through the guest. The guest reads the game's table set through its
// profile, so tables changed after creation count. An attached guest (kestrin_guest_attach) instead hooks the
// fake, so that the fake's frames (kestrin_core_run_frame) are vblanks it sees.
//
//   kestrin::test::FakeGuest g;                     // g.game.tables: name the variables
//   *g.at(0xC0A0) = 3; g.object(2, 5)[0] = 1;       // WRAM bank 0, an enemy's record
//   kestrin_enhanced_observe(g.guest, ...);
#pragma once

#include <cstdint>

#include "core/core.h"
#include "guest/guest.h"
#include "support/fake_core.h"
#include "support/synthetic_profile.h"

namespace kestrin::test {

struct FakeGuest {
  explicit FakeGuest(bool attached = false);
  ~FakeGuest();
  FakeGuest(const FakeGuest &) = delete;
  FakeGuest &operator=(const FakeGuest &) = delete;

  // The byte at a Game Boy address: C000-CFFF WRAM bank 0, D000-DFFF WRAM bank `bank` (1..7), FF80-FFFE HRAM.
  uint8_t *at(uint16_t address, uint8_t bank = 1);
  // The game's 64-byte record of an object (slot 0..15, class 0..3) in WRAM bank 1.
  uint8_t *object(uint32_t object_class, uint32_t slot);

  SyntheticGame game;
  kestrin_core *core = nullptr;
  kestrin_fake_core *fake = nullptr;
  kestrin_guest *guest = nullptr;  // none only when the fake could not be made
};

// A guest event as a hook delivers it: its type, registers H and L, and the address reached.
inline kestrin_guest_event hook_event(uint32_t type, uint8_t h = 0, uint8_t l = 0, uint16_t address = 0) {
  kestrin_guest_event e{};
  e.type = type;
  e.address = address;
  e.hl[0] = h;
  e.hl[1] = l;
  return e;
}

}  // namespace kestrin::test
