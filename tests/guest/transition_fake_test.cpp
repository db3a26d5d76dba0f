// The transition policy's action paths on the fake core: every input at a known address of the synthetic
// tables, scripted policies, and all of work RAM, high RAM and OAM compared whole around each call.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "guest/guest.h"
#include "guest/guest_transaction.h"
#include "support/fake_core.h"
#include "support/synthetic_profile.h"

namespace kestrin::test {
// Named, not anonymous: the folder's tests are compiled several to a unit.
namespace transition_fake {

using Action = kestrin_transition_action;
using Snapshot = kestrin_transition_snapshot;

// A place in memory: WRAM by its offset in the 32 KiB region, HRAM and OAM by their own offsets.
enum : uint32_t { in_wram = 0, in_hram = 1 << 16, in_oam = 2 << 16 };
// Bank 0 starts at C000, so 0xC0E0 becomes offset 0xE0.
constexpr uint32_t bank0(uint16_t address) { return in_wram | (address - 0xC000u); }
// Bank 1 follows bank 0 in the region, so D000 maps to offset 0x1000 and Link's byte at D00D to
// 0x100D.
constexpr uint32_t bank1(uint16_t address) { return in_wram | (0x1000u + address - 0xD000u); }
// FF80 is offset 0 of high RAM. The area bit keeps its places apart from work RAM, whose offsets
// stay below 0x8000.
constexpr uint32_t high(uint16_t address) { return in_hram | (address - 0xFF80u); }
// Four bytes make one sprite entry, so offset 5 is the second byte of the second entry.
constexpr uint32_t oam(uint32_t offset) { return in_oam | offset; }

using Writes = std::map<uint32_t, uint8_t>;

// memory() copies by the sizes of these arrays, so none may be larger than the array of the fake
// core it is filled from.
struct Memory {
  std::array<uint8_t, 32768> wram;
  std::array<uint8_t, 127> hram;
  std::array<uint8_t, 160> oam;
};

// The policy's script: the answer it gives, and what it was asked.
struct Script {
  // Stays in force from call to call until a test changes it, so a second apply() gives the same
  // answer again.
  Action answer{};
  std::vector<Snapshot> asked;
  // The owner is the address registered in SetUp. The snapshot is copied by value, but pointers
  // inside it still lead to the guest's live memory, so what they point at can change after the
  // call.
  static void policy(void *owner, const Snapshot *snapshot, Action *action) {
    auto *script = static_cast<Script *>(owner);
    script->asked.push_back(*snapshot);
    *action = script->answer;
  }
};

// Each test gets a core, a guest and a script of its own. Steps within one test share them, so a
// field set for one step stays set for the next unless it is put back.
class TransitionFake : public testing::Test {
 protected:
  // The order matters: the guest attaches to an existing core, and playing() writes through the
  // guest, so it has to come last.
  void SetUp() override {
    const std::vector<uint8_t> rom = kestrin_fake_core_rom();
    core = kestrin_fake_core_create(rom.data(), rom.size(), nullptr, 0);
    ASSERT_NE(core, nullptr);
    fake = kestrin_fake_core_of(core);
    // Zero is the starting value that the tests rely on: playing() sets just the bytes that must
    // differ from zero, and the expected writes are worked out from there.
    std::memset(fake->wram, 0, sizeof fake->wram);
    std::memset(fake->hram, 0, sizeof fake->hram);
    std::memset(fake->oam, 0, sizeof fake->oam);
    guest = kestrin_guest_attach(core, &game.compat);
    ASSERT_NE(guest, nullptr);
    // The guest keeps the address of the script, which therefore has to stay where it is until the
    // guest is detached.
    kestrin_guest_set_transition_policy(guest, Script::policy, nullptr, &script);
    playing();
  }
  // The guest is released first, while the core it is attached to still exists.
  void TearDown() override {
    kestrin_guest_detach(guest);
    kestrin_core_destroy(core);
  }

  // The result is not checked, so set() needs an entry that resolves to memory. Tests that make an
  // entry absent or move it change the table and do not write through it here.
  uint8_t *at(uint32_t entry) { return kestrin_guest_ptr(guest, entry, 1); }
  void set(uint32_t entry, uint8_t value) { *at(entry) = value; }
  // Object 0 of the first kind lies at D000 in bank 1, which is why the expected writes name
  // Link's bytes as bank1(0xD0xx).
  uint8_t *link() { return kestrin_guest_object(guest, 0, 0); }
  // Positions are 16-bit with the pixel in the high byte and 1/256 pixels in the low one, stored
  // low byte first: 0x5080 is pixel 0x50 and a half. Y lies at bytes 10 and 11, before X at 12 and
  // 13.
  void link_at(uint16_t x, uint16_t y) {
    link()[12] = static_cast<uint8_t>(x);
    link()[13] = static_cast<uint8_t>(x >> 8);
    link()[10] = static_cast<uint8_t>(y);
    link()[11] = static_cast<uint8_t>(y >> 8);
  }
  uint16_t link_x() { return static_cast<uint16_t>(link()[12] | link()[13] << 8); }
  uint16_t link_y() { return static_cast<uint16_t>(link()[10] | link()[11] << 8); }

  // Link walks in a room in normal play: every standing test passes, he is unhindered and on foot.
  void playing() {
    // Nothing is cleared here. A test that sets some other byte in a loop has to restore that byte
    // itself.
    const kestrin_guest_table_set &t = game.tables;
    set(t.game_state, 2);
    set(t.play_submode, 1);
    set(t.link_slot_page, 0xD0);
    set(t.policy_input_11, 0x80);
    set(t.link_mode, 16);
    set(t.transition_state, 2);
    set(t.scroll_mode, 1);
    set(t.bound_x, 0x90);
    set(t.bound_y, 0x70);
    link()[0] = 1;  // enabled
    link()[4] = 1;  // in play
    // Pixel 0x50, 0x40 is well inside the bounds 0x90 and 0x70, so no edge rule applies unless a
    // test moves him.
    link_at(0x5000, 0x4000);
  }
  // A transition scrolling: state `state`, scroll mode 4.
  void scrolling(uint8_t state = 4) {
    set(game.tables.transition_state, state);
    set(game.tables.scroll_mode, 4);
  }

  // The I/O registers are not part of the copy, so a write to them would not show in a comparison.
  Memory memory() const {
    Memory m{};
    std::memcpy(m.wram.data(), fake->wram, m.wram.size());
    std::memcpy(m.hram.data(), fake->hram, m.hram.size());
    std::memcpy(m.oam.data(), fake->oam, m.oam.size());
    return m;
  }

  // Applies the policy once and answers the bytes that changed, by place.
  Writes apply(int reason) {
    // Reason 0 is the call at the game's routine and reason 1 the call at a vblank. The copy has
    // to be taken before the call, since the policy's answer is applied to the live memory within
    // it.
    const Memory before = memory();
    kestrin_guest_apply_transition_policy(guest, reason);
    return changes(before, memory());
  }

  // Lists a byte when its value differs, not when it was written. Storing the value already there
  // leaves no trace, so tests of a refusal ask for a value unlike the current one or look at a
  // counter.
  static Writes changes(const Memory &before, const Memory &after) {
    Writes out;
    const auto compare = [&out](const uint8_t *a, const uint8_t *b, size_t size, uint32_t place) {
      for (size_t i = 0; i < size; ++i) {
        if (a[i] != b[i]) {
          // The OR works as an addition because the areas are 64 KiB apart and an index never
          // reaches that far: OAM byte 5 gives 0x20005.
          out[place | static_cast<uint32_t>(i)] = b[i];
        }
      }
    };
    compare(before.wram.data(), after.wram.data(), before.wram.size(), in_wram);
    compare(before.hram.data(), after.hram.data(), before.hram.size(), in_hram);
    compare(before.oam.data(), after.oam.data(), before.oam.size(), in_oam);
    return out;
  }

  static uint16_t address(uint32_t entry) { return kestrin_guest_address_of(entry); }

  // Tests change these tables after the guest is attached and expect the next call to follow, so
  // the guest reads them in place and the object must outlive it.
  SyntheticGame game;
  kestrin_core *core = nullptr;
  kestrin_fake_core *fake = nullptr;
  kestrin_guest *guest = nullptr;
  Script script;
};

TEST_F(TransitionFake, ScrollRequestIsClearedOnceTheNextRoomIsSetUp) {
  const uint32_t request = game.tables.scroll_request;
  set(request, 0x80);
  // The helper also sets scroll mode 4, so the first call sees the request byte with a mode in
  // which it has to stay.
  scrolling(3);
  EXPECT_EQ(apply(0), Writes{}) << "scroll mode 4";
  set(game.tables.scroll_mode, 8);
  // The policy's answer is empty here, so the clearing does not depend on what the policy asks
  // for.
  EXPECT_EQ(apply(0), (Writes{{bank0(address(request)), 0}}));
  set(request, 0x81);
  // With mode 8 still set, 0x81 stays although its top bit is set: the byte has to equal 0x80
  // exactly.
  EXPECT_EQ(apply(0), Writes{});
  // The policy is asked in each of the three calls, whether or not the request was cleared.
  EXPECT_EQ(script.asked.size(), 3u);
}

TEST_F(TransitionFake, HramBitsOnlyInQuietPlayWithTheirByteInHighRam) {
  struct gate {
    const char *name;
    // A pointer to a member picks the table entry to spoil. Null leaves everything as it is, which
    // gives the one row where the write is expected.
    uint32_t kestrin_guest_table_set::*entry;
    uint8_t value;
    bool written;
  };
  const gate gates[] = {
      {"quiet play", nullptr, 0, true},
      {"not playing", &kestrin_guest_table_set::game_state, 3, false},
      {"cutscene", &kestrin_guest_table_set::play_submode, 2, false},
      {"state 3", &kestrin_guest_table_set::transition_state, 3, false},
      {"state 4", &kestrin_guest_table_set::transition_state, 4, false},
      {"state 5", &kestrin_guest_table_set::transition_state, 5, false},
      {"palette thread busy", &kestrin_guest_table_set::palette_thread_mode, 1, false},
      {"palettes differ", &kestrin_guest_table_set::tileset_palette, 8, false},
  };
  for (const gate &g : gates) {
    SCOPED_TRACE(g.name);
    // Puts back the game state, submode and transition state that an earlier row may have changed.
    // The palette bytes and the flags are outside its reach and are reset separately.
    playing();
    set(game.tables.palette_thread_mode, 0);
    set(game.tables.tileset_palette, 3);
    set(game.tables.loaded_tileset_palette, 3);
    set(game.tables.hram_flags, 0x01);
    if (g.entry) {
      set(game.tables.*g.entry, g.value);
    }
    script.answer = Action{};
    script.answer.hram_bits = 0xF7;
    const Writes written = apply(0);
    // The answer 0xF7 has bit 1 set, yet the result 0xF5 has it clear, as it was in the old value
    // 0x01. The policy cannot change that bit, while the other bits end up as it asked.
    const Writes expected = g.written ? Writes{{high(synthetic_hram_flags), 0xF5}} : Writes{};
    EXPECT_EQ(written, expected);
  }
  // The flags byte must lie in high RAM; elsewhere it is not written.
  game.tables.hram_flags = kestrin_guest_address(0xC0E0, 0);
  set(game.tables.tileset_palette, 3);
  // The last row left the palettes different, so they are made equal again first. The address in
  // work RAM is then the one condition that fails.
  EXPECT_EQ(apply(0), Writes{});
}

TEST_F(TransitionFake, CarriedWalkingWithinTheLimitOnly) {
  scrolling();
  struct move {
    // Signed distances in 1/256 pixels, so 256 is one whole pixel.
    int16_t dx, dy;
    uint16_t x, y;
  };
  // The limit of 256 is inclusive and holds for each axis in both directions. One axis beyond it
  // refuses the whole move: with 100, 257 the X coordinate stays at 0x5000 too.
  const move moves[] = {{256, 0, 0x5100, 0x4000},  {257, 0, 0x5000, 0x4000},   {0, -256, 0x5000, 0x3F00},
                        {-257, 0, 0x5000, 0x4000}, {100, 257, 0x5000, 0x4000}, {-256, 80, 0x4F00, 0x4050}};
  for (const move &m : moves) {
    SCOPED_TRACE(testing::Message() << m.dx << "," << m.dy);
    link_at(0x5000, 0x4000);
    script.answer = Action{};
    script.answer.dx = m.dx;
    script.answer.dy = m.dy;
    const Writes written = apply(0);
    EXPECT_EQ(link_x(), m.x);
    EXPECT_EQ(link_y(), m.y);
    // The position may touch Link's four coordinate bytes D00A to D00D and nothing else. A
    // coordinate byte that keeps its value is simply not listed.
    for (const auto &[place, value] : written) {
      EXPECT_TRUE(place >= bank1(0xD00A) && place <= bank1(0xD00D)) << std::hex << place;
    }
  }
  // This counter needs a sprite shift in the answer; moves alone leave it at zero.
  EXPECT_EQ(kestrin_guest_transition_carried(guest), 0u) << "no sprite shift asked";
}

TEST_F(TransitionFake, NotCarriedOutsideATransitionOrWhenHindered) {
  struct setup {
    const char *name;
    uint32_t kestrin_guest_table_set::*entry;
    uint8_t value;
  };
  const setup setups[] = {
      {"no transition", &kestrin_guest_table_set::transition_state, 2},
      {"scroll mode 1", &kestrin_guest_table_set::scroll_mode, 1},
      {"menu", &kestrin_guest_table_set::text_state, 1},
      {"control lock", &kestrin_guest_table_set::policy_input_8, 1},
      {"not taking part", &kestrin_guest_table_set::policy_input_11, 0},
      {"busy", &kestrin_guest_table_set::policy_input_16, 1},
      {"blocked word", &kestrin_guest_table_set::policy_input_23, 1},
      {"object slots", &kestrin_guest_table_set::policy_input_24, 1},
      {"timer 27", &kestrin_guest_table_set::policy_input_27, 1},
      {"swimming without the switch", &kestrin_guest_table_set::link_flags, 0x40},
  };
  for (const setup &s : setups) {
    SCOPED_TRACE(s.name);
    playing();
    // Has to follow playing(), which sets the transition state back to 2 and the scroll mode to 1.
    // The row's own byte comes last, or these two calls would overwrite it in the first two rows.
    scrolling();
    set(game.tables.*s.entry, s.value);
    script.answer = Action{};
    // A sixteenth of a pixel is far within the walking limit, so distance is not what refuses the
    // move.
    script.answer.dx = 16;
    EXPECT_EQ(apply(0), Writes{});
  }
}

TEST_F(TransitionFake, CarriedSwimmingWithTheSwitch) {
  scrolling();
  set(game.tables.link_flags, 0x40);
  kestrin_guest_set_transition_swim(guest, 1);
  // The swimmer's limit is 352, or 0x160, against 256 on foot: 0x5000 becomes 0x5160, and 353 is
  // refused.
  script.answer.dx = 352;
  apply(0);
  EXPECT_EQ(link_x(), 0x5000 + 352);
  script.answer.dx = 353;
  EXPECT_EQ(apply(0), Writes{});
  set(game.tables.link_flags, 0);
  set(game.tables.link_mode, 11);
  set(game.tables.swim_mode, 0x13);  // & 0x4F = 3
  // The second way to count as a swimmer: Link's mode 11 with a swim mode whose masked value is 3,
  // while the flag is clear. The refused 353 left him at 0x5160, so the move back ends at 0x5000
  // again.
  script.answer.dx = -352;
  apply(0);
  EXPECT_EQ(link_x(), 0x5000);
}

// Link's sprites in a 40-entry copy of OAM: two of his next to him, one far away, one of another tile.
void place_sprites(uint8_t *entries, uint8_t x, uint8_t y) {
  // An entry is Y, X, tile and attributes. The third has the tile of the first but stands 40
  // pixels away, and the fourth is level with Link but has tile 0x20, so a match on tile or on
  // closeness alone would move one too many.
  const uint8_t sprites[4][4] = {
      {static_cast<uint8_t>(y + 24), x, 0x70, 0x08},
      {static_cast<uint8_t>(y + 24), static_cast<uint8_t>(x + 8), 0x72, 0x08},
      {static_cast<uint8_t>(y + 60), static_cast<uint8_t>(x + 40), 0x70, 0x08},
      {static_cast<uint8_t>(y + 24), static_cast<uint8_t>(x + 30), 0x20, 0x00},
  };
  std::memcpy(entries, sprites, sizeof sprites);
}

TEST_F(TransitionFake, SpritesFollowTheMoveInTheBufferAtTheRoutine) {
  scrolling();
  set(game.tables.policy_input_11, 0x80);
  // Buffer and OAM start out equal, so the result tells which of the two was shifted.
  place_sprites(kestrin_guest_ptr(guest, game.tables.sprite_buffer, 160), 0x50, 0x40);
  place_sprites(fake->oam, 0x50, 0x40);
  link_at(0x50C0, 0x4000);
  script.answer.dx = 0x80;  // half a pixel that crosses into the next whole pixel
  // Link's Y goes from 0x4000 to 0x3F00, one pixel up, while X goes from 0x50C0 to 0x5140. The
  // sprites follow whole pixels and so shift by +1 and -1, although X moved by just half a pixel.
  script.answer.dy = -0x100;
  script.answer.shift_sprites = 1;
  const Writes written = apply(0);
  const uint16_t buffer = synthetic_sprite_buffer;
  // Byte D00A is not listed because the low byte of Y stays 0. The third and fourth sprites, from
  // buffer offset 8 on, are not listed either.
  EXPECT_EQ(written, (Writes{{bank1(0xD00B), 0x3F},
                             {bank1(0xD00C), 0x40},
                             {bank1(0xD00D), 0x51},
                             {bank0(buffer + 0), 0x40 + 24 - 1},
                             {bank0(buffer + 1), 0x51},
                             {bank0(buffer + 4), 0x40 + 24 - 1},
                             {bank0(buffer + 5), 0x59}}))
      << "OAM is left alone at the routine";
  EXPECT_EQ(kestrin_guest_transition_carried(guest), 1u);
}

TEST_F(TransitionFake, SpritesFollowFromThePendingPositionAtVblank) {
  scrolling(4);
  place_sprites(kestrin_guest_ptr(guest, game.tables.sprite_buffer, 160), 0x4E, 0x40);
  place_sprites(fake->oam, 0x4E, 0x40);
  // The sprites on show were drawn for pixel 0x4E while Link already stands at 0x50, so the shift
  // has to be measured from here and not from his position.
  kestrin_guest_set_link_pending(guest, 0x4E00, 0x4000);
  script.answer.dx = 0x100;
  script.answer.shift_sprites = 1;
  // At a vblank both copies are shifted: OAM for the picture now, and the buffer so that a later
  // copy to OAM does not undo it.
  const Writes written = apply(1);
  const uint16_t buffer = synthetic_sprite_buffer;
  // From the pending pixel 0x4E to the new 0x51: three pixels.
  EXPECT_EQ(written, (Writes{{bank1(0xD00D), 0x51},
                             {bank0(buffer + 1), 0x51},
                             {bank0(buffer + 5), 0x59},
                             {oam(1), 0x51},
                             {oam(5), 0x59}}));
  // The pending position moves along with the sprites. If it stayed at 0x4E, the next vblank would
  // shift them by the same three pixels again.
  uint16_t x = 0, y = 0;
  kestrin_guest_link_pending(guest, &x, &y);
  EXPECT_EQ(x, 0x5100);
  EXPECT_EQ(y, 0x4000);
  // One counter for each transition state from 0 to 7, so the array needs eight places.
  uint32_t counts[8];
  kestrin_guest_vblank_write_counts(guest, counts);
  EXPECT_EQ(counts[4], 1u);
}

TEST_F(TransitionFake, SpritesCatchUpBySmallShiftsOnlyWithoutAMove) {
  struct shift {
    uint16_t pending_x, pending_y;
    bool moves;
  };
  // Link stands at pixel 0x50, 0x40 throughout. A gap of 2 pixels is made up, on both axes at once
  // if need be; 3 pixels on either axis is too much, and no gap gives no write.
  const shift shifts[] = {{0x4E00, 0x4000, true},
                          {0x5200, 0x3E00, true},
                          {0x5000, 0x4000, false},
                          {0x4D00, 0x4000, false},
                          {0x5000, 0x4300, false}};
  for (const shift &s : shifts) {
    SCOPED_TRACE(testing::Message() << std::hex << s.pending_x << "," << s.pending_y);
    scrolling(3);
    const auto px = static_cast<uint8_t>(s.pending_x >> 8);
    const auto py = static_cast<uint8_t>(s.pending_y >> 8);
    uint8_t *buffer = kestrin_guest_ptr(guest, game.tables.sprite_buffer, 160);
    place_sprites(buffer, px, py);
    place_sprites(fake->oam, px, py);
    // The sprites are placed at this same pixel, so they count as next to Link as he was when they
    // were drawn.
    kestrin_guest_set_link_pending(guest, s.pending_x, s.pending_y);
    const Writes written = apply(1);
    if (s.moves) {
      // The difference wraps in a byte: from 0x52 to 0x50 it is 0xFE, and adding that to 0x52
      // gives 0x50 again.
      const auto dx = static_cast<uint8_t>(0x50 - px);
      const auto dy = static_cast<uint8_t>(0x40 - py);
      EXPECT_EQ(buffer[0], static_cast<uint8_t>(py + 24 + dy));
      EXPECT_EQ(buffer[1], static_cast<uint8_t>(px + dx));
      EXPECT_EQ(fake->oam[5], static_cast<uint8_t>(px + 8 + dx));
      // Two entries, in the buffer and in OAM, each moved along the axes that changed.
      EXPECT_EQ(written.size(), 4u * ((dx != 0) + (dy != 0)));
      // After the shift the pending position has caught up with Link. Y is not wanted, and null is
      // accepted for it.
      uint16_t x = 0;
      kestrin_guest_link_pending(guest, &x, nullptr);
      EXPECT_EQ(x, 0x5000);
    } else {
      EXPECT_EQ(written, Writes{});
    }
  }
}

TEST_F(TransitionFake, AThirdSpriteNextToLinkStopsTheShift) {
  scrolling();
  uint8_t *buffer = kestrin_guest_ptr(guest, game.tables.sprite_buffer, 160);
  place_sprites(buffer, 0x50, 0x40);
  // Level with the first two, 6 pixels to the right and with the same attributes. Its tile 0x74
  // differs from both of theirs, so matching tiles are not needed for it to count.
  const uint8_t third[4] = {0x40 + 24, 0x50 + 6, 0x74, 0x08};
  std::memcpy(buffer + 16, third, 4);
  script.answer.dx = 0x100;
  script.answer.shift_sprites = 1;
  const Writes written = apply(0);
  // Just the sprites are left alone: Link's own move from 0x50 to 0x51 still goes through.
  EXPECT_EQ(written, (Writes{{bank1(0xD00D), 0x51}}));
}

TEST_F(TransitionFake, AVblankOutsideStatesThreeAndFourIsSkippedAndCounted) {
  set(game.tables.transition_state, 2);
  // Goes through the core's own frame, not apply(), so these calls reach the policy the way they
  // do in play.
  kestrin_core_run_frame(core);
  kestrin_core_run_frame(core);
  EXPECT_TRUE(script.asked.empty());
  EXPECT_EQ(kestrin_guest_vblank_policy_skipped(guest), 2u);
  set(game.tables.transition_state, 3);
  kestrin_core_run_frame(core);
  ASSERT_EQ(script.asked.size(), 1u);
  // The count is handed over with the next call that does reach the policy, and starts again from
  // zero after it.
  EXPECT_EQ(script.asked[0].skipped_vblanks, 2u);
  EXPECT_EQ(script.asked[0].link_object, nullptr) << "none at a vblank call";
  kestrin_core_run_frame(core);
  ASSERT_EQ(script.asked.size(), 2u);
  EXPECT_EQ(script.asked[1].skipped_vblanks, 0u);
}

TEST_F(TransitionFake, VblankWriteCountsByState) {
  // A quarter of a pixel, within the walking limit, so each vblank call in state 3 or 4 really
  // changes Link's position.
  script.answer.dx = 0x40;
  for (uint8_t state : {uint8_t{3}, uint8_t{4}, uint8_t{4}, uint8_t{5}}) {
    scrolling(state);
    apply(1);
  }
  set(game.tables.scroll_request, 0x80);
  set(game.tables.scroll_mode, 8);
  script.answer.dx = 0;
  // The helper puts the scroll mode back to 4, so mode 8 has to be set again after it or the
  // request would not be cleared.
  scrolling(3);
  set(game.tables.scroll_mode, 8);
  apply(1);  // the scroll request is a change
  script.answer = Action{};
  // The scroll request is already 0 and the answer is empty. A call that changes nothing must not
  // raise a count.
  apply(1);  // nothing changed
  uint32_t counts[8];
  kestrin_guest_vblank_write_counts(guest, counts);
  EXPECT_EQ(counts[3], 2u) << "a move, then the scroll request";
  EXPECT_EQ(counts[4], 2u);
  EXPECT_EQ(counts[5], 0u) << "a vblank in state 5 is skipped";
  kestrin_guest_set_transition_last_state(guest, 7);
  set(game.tables.transition_state, 0x0C);  // a state the game never uses: 0x0C & 7 = 4
  // Link still stands where the vblank moves left him and the answer asks for nothing.
  apply(0);
  kestrin_guest_vblank_write_counts(guest, counts);
  EXPECT_EQ(counts[4], 2u) << "only vblank calls count";
}

TEST_F(TransitionFake, EdgeModeTwoCancelsTheGamesRequest) {
  kestrin_guest_set_transition_swim(guest, 1);
  set(game.tables.transition_direction, 0x82);
  script.answer.edge_mode = 2;
  script.answer.edge_direction = 2;
  const Writes written = apply(0);
  // The top bit is the request and the low bits are the direction. Cancelling clears the first and
  // keeps the second, so 0x82 becomes 0x02.
  EXPECT_EQ(written, (Writes{{bank0(synthetic_transition_direction), 0x02}}));
  EXPECT_EQ(apply(0), Writes{}) << "no request left";
  set(game.tables.transition_direction, 0x81);
  kestrin_guest_set_transition_swim(guest, 0);
  EXPECT_EQ(apply(0), Writes{}) << "neither the swim switch nor the line";
  EXPECT_EQ(apply(1), Writes{}) << "edge modes act only at the routine";
}

TEST_F(TransitionFake, EdgeModeOnePushesASwimmingLinkAcrossAtTheEdge) {
  kestrin_guest_set_transition_swim(guest, 1);
  set(game.tables.link_flags, 0x40);  // on the water's surface
  set(game.tables.steering, 0x80);    // the phase test passes
  script.answer.edge_mode = 1;
  struct edge {
    uint8_t direction;
    uint16_t x, y;
    bool pushed;
  };
  // Without the line the edge is 6 pixels wide and the right edge starts at the bound itself; the surface
  // swim is pushed only with the narrow edge, so these are refused: the line is off.
  const edge refused[] = {{0, 0x5000, 0x0300, false}, {1, 0x9000, 0x4000, false}};
  // Both places would pass with the wide edge used for diving below, so the refusal depends on the
  // kind of swimming and not on the distance.
  for (const edge &e : refused) {
    link_at(e.x, e.y);
    script.answer.edge_direction = e.direction;
    EXPECT_EQ(apply(0), Writes{});
  }
  // Diving (swim mode 3, action 11) is pushed at the wide edge with the phase of the stroke.
  set(game.tables.link_flags, 0);
  set(game.tables.link_mode, 11);
  set(game.tables.swim_mode, 3);
  // The rows sit on both sides of each limit: pixel 6 passes at the top and 7 does not, 0x90
  // passes on the right and 0x8F does not. At the bottom 0x70 passes but 0xC0 is refused, so being
  // beyond the bound is not enough there.
  const edge pushed[] = {{0, 0x5000, 0x0600, true},  {0, 0x5000, 0x0700, false}, {1, 0x9000, 0x4000, true},
                         {1, 0x8F00, 0x4000, false}, {2, 0x4000, 0x7000, true},  {2, 0x4000, 0xC000, false},
                         {3, 0x0000, 0x4000, true},  {3, 0x0700, 0x4000, false}};
  // The request byte is cleared for each row, since one left by the row before would hide an equal
  // write or add a change of its own.
  for (const edge &e : pushed) {
    SCOPED_TRACE(testing::Message() << int{e.direction} << " " << std::hex << e.x << "," << e.y);
    set(game.tables.transition_direction, 0);
    link_at(e.x, e.y);
    script.answer.edge_direction = e.direction;
    const Writes written = apply(0);
    const Writes expected =
        e.pushed ? Writes{{bank0(synthetic_transition_direction), uint8_t(0x80 | e.direction)}} : Writes{};
    EXPECT_EQ(written, expected);
  }
  EXPECT_EQ(kestrin_guest_transition_back_forced(guest), 0u) << "the line is off";
  // The stroke's phase: with the wide edge, (angle - 8d - 8) & 15 must be 0.
  link_at(0x5000, 0x0600);
  // Direction 0 makes the test (angle - 8) & 15: angle 0x18 gives 0 and passes, 0x19 gives 1 and
  // is refused. The 0x80 used so far would give 8 by that rule and is accepted all the same.
  script.answer.edge_direction = 0;
  set(game.tables.transition_direction, 0);
  set(game.tables.steering, 0x18);
  EXPECT_EQ(apply(0), (Writes{{bank0(synthetic_transition_direction), 0x80}}));
  set(game.tables.transition_direction, 0);
  set(game.tables.steering, 0x19);
  EXPECT_EQ(apply(0), Writes{});
}

TEST_F(TransitionFake, RespawnAfterAScrollWithSteps) {
  kestrin_guest_set_transition_steps(guest, 1);
  // State 5 as the last state and state 2 now is what marks a call as the one right after a
  // scroll. It is set again before each call that has to count as such, and the value 2 near the
  // end takes the mark away.
  kestrin_guest_set_transition_last_state(guest, 5);
  set(game.tables.transition_state, 2);
  set(game.tables.scroll_mode, 1);
  kestrin_guest_apply_transition_entry(guest);  // the entry flag: the call right after a scroll
  ASSERT_EQ(script.asked.size(), 1u);
  kestrin_guest_set_transition_last_state(guest, 5);
  script.answer.set_respawn = 1;
  script.answer.respawn_1 = 0x30;
  // Equal to bound_x, the highest value allowed; 0x91 is refused further down, and the first byte
  // is then not written either.
  script.answer.respawn_2 = 0x90;
  const uint16_t respawn = address(game.tables.respawn_point);
  // Still after the scroll (the entry flag stays until the routine returns).
  Writes written = apply(0);
  EXPECT_EQ(written, (Writes{{bank0(respawn), 0x30}, {bank0(respawn + 1), 0x90}}));
  EXPECT_EQ(kestrin_guest_transition_respawns(guest), 1u);
  kestrin_guest_set_transition_last_state(guest, 5);
  EXPECT_EQ(apply(0), Writes{});
  EXPECT_EQ(kestrin_guest_transition_respawns(guest), 1u) << "equal bytes are written without counting";
  kestrin_guest_set_transition_last_state(guest, 5);
  script.answer.respawn_2 = 0x91;  // beyond bound_x
  EXPECT_EQ(apply(0), Writes{});
  kestrin_guest_set_transition_last_state(guest, 2);
  // Within the bound and unlike the stored 0x90, so a write would show if the call were still
  // taken for one after a scroll.
  script.answer.respawn_2 = 0x20;
  EXPECT_EQ(apply(0), Writes{}) << "not right after a scroll";
}

TEST_F(TransitionFake, FacingWithStepsForACarriedLink) {
  scrolling();
  script.answer.set_facing = 1;
  script.answer.facing = 3;
  EXPECT_EQ(apply(0), Writes{}) << "steps off";
  kestrin_guest_set_transition_steps(guest, 1);
  EXPECT_EQ(apply(0), (Writes{{bank1(0xD008), 3}}));
  // The four directions are 0 to 3, so 4 is refused.
  script.answer.facing = 4;
  EXPECT_EQ(apply(0), Writes{});
  // Unlike the 3 stored earlier, so a wrong write could not pass unseen.
  script.answer.facing = 1;
  set(game.tables.policy_input_11, 0);  // hindered: not carried
  EXPECT_EQ(apply(0), Writes{});
}

TEST_F(TransitionFake, AnimationWrittenForACarriedLinkWithAPointerInTheBankWindow) {
  scrolling();
  script.answer.set_scroll = 1;
  script.answer.scroll_bytes[0] = 1;
  script.answer.scroll_bytes[1] = 2;
  script.answer.scroll_bytes[2] = 3;
  script.answer.scroll_pointer = 0x4567;
  // The three bytes are followed by the pointer, low byte first, in one run from D090 to D094.
  EXPECT_EQ(
      apply(0),
      (Writes{
          {bank1(0xD090), 1}, {bank1(0xD091), 2}, {bank1(0xD092), 3}, {bank1(0xD093), 0x67}, {bank1(0xD094), 0x45}}));
  // The nearest addresses below and above the window 4000 to 7FFF. A bad pointer also holds back
  // the three bytes before it.
  for (uint16_t pointer : {uint16_t{0x3FFF}, uint16_t{0x8000}}) {
    // Clears the bytes of the accepted write, or the same three values would be written again
    // without showing.
    std::memset(link() + 0x90, 0, 5);
    script.answer.scroll_pointer = pointer;
    EXPECT_EQ(apply(0), Writes{}) << std::hex << pointer;
  }
  // The last address inside the window, so the absent table is the one reason left to refuse.
  script.answer.scroll_pointer = 0x7FFF;
  game.tables.rom_addresses[0] = kestrin_guest_absent;
  EXPECT_EQ(apply(0), Writes{}) << "without the animation table";
}

TEST_F(TransitionFake, AWriteWhoseEntryIsAbsentOrOutOfItsAreaIsSkippedAndTheRestGoesOn) {
  scrolling();
  kestrin_guest_set_transition_steps(guest, 1);
  script.answer.dx = 0x100;
  script.answer.set_facing = 1;
  script.answer.facing = 2;
  script.answer.set_scroll = 1;
  script.answer.scroll_pointer = 0x4000;
  // Its own variable is in place, but the 9 is not written: one variable off Link's page holds
  // back the whole animation group.
  script.answer.scroll_bytes[0] = 9;
  script.answer.shift_sprites = 1;
  game.tables.sprite_buffer = kestrin_guest_address(0xCF80, 0);        // 160 bytes would leave C000-CFFF
  game.tables.scroll_variables[1] = kestrin_guest_address(0xD180, 1);  // off Link's page
  const Writes written = apply(0);
  EXPECT_EQ(written, (Writes{{bank1(0xD00D), 0x51}, {bank1(0xD008), 2}}));
  // The carry is counted because a shift was asked for, although the buffer's bad place kept the
  // sprites where they were.
  EXPECT_EQ(kestrin_guest_transition_carried(guest), 1u);
}

TEST_F(TransitionFake, SnapshotCopiesEveryInputFromItsPlace) {
  const kestrin_guest_table_set &t = game.tables;
  // Each byte input holds a value of its own.
  uint8_t value = 0x10;
  // The fill runs from 0x10 to 0x5F without a repeat, so a field read from the wrong input shows
  // up. It comes before the single settings below, which it could otherwise overwrite.
  for (uint16_t a = synthetic_policy_inputs; a < synthetic_policy_inputs + 0x50; ++a) {
    fake->wram[a - 0xC000] = value++;
  }
  set(t.transition_state, 3);
  set(t.scroll_mode, 8);
  set(t.transition_direction, 0x83);
  fake->io[0x43] = 0x2D;  // SCX
  fake->io[0x42] = 0x11;  // SCY
  set(t.policy_input_44, 0x99);
  apply(0);
  ASSERT_EQ(script.asked.size(), 1u);
  const Snapshot &s = script.asked[0];
  EXPECT_EQ(s.family, 1u);
  EXPECT_EQ(s.large_room, kestrin_guest_read8(guest, t.large_room));
  EXPECT_EQ(s.play_mode, kestrin_guest_read8(guest, t.game_state));
  EXPECT_EQ(s.input_6, kestrin_guest_read8(guest, t.policy_input_6));
  EXPECT_EQ(s.input_32, kestrin_guest_read8(guest, t.steering));
  EXPECT_EQ(s.bound_y, kestrin_guest_read8(guest, t.bound_y));
  EXPECT_EQ(s.input_49, kestrin_guest_read8(guest, t.policy_input_49));
  EXPECT_EQ(s.input_44, 0x99);
  // The low bits of 0x83 without the request bit; the whole byte is handed over beside it.
  EXPECT_EQ(s.direction, 3);
  EXPECT_EQ(s.direction_byte, 0x83);
  // The two scroll registers differ in their low three bits, 5 for SCX and 1 for SCY, so the check
  // tells which was read. Direction 3 is a move across.
  EXPECT_EQ(s.fine_scroll, 0x2D & 7) << "SCX across";
  EXPECT_EQ(s.link_state, 1);
  EXPECT_EQ(s.link_x, 0x5000);
  // The snapshot holds a pointer into work RAM and not a copy of the tiles.
  EXPECT_EQ(s.room_tiles_a, kestrin_guest_ptr(guest, t.room_tiles, 176));
  EXPECT_EQ(s.room_tiles_b, kestrin_guest_ptr(guest, t.room_tiles_b, 176));
  EXPECT_EQ(s.entered_tiles_a, nullptr);
  EXPECT_EQ(s.link_object, kestrin_guest_wram(guest, 1));
  EXPECT_EQ(s.table_address_bank, 3);
  EXPECT_EQ(s.table_address, 0x5000);
  EXPECT_EQ(s.rom_addresses[2][0], 2);
  EXPECT_EQ(s.rom_addresses[2][1], 0x4A00);
  // Six set bits, one for each of the six bytes.
  EXPECT_EQ(s.six_bytes_read, 0x3F);
  EXPECT_EQ(s.flags_c_length, 16);
  EXPECT_EQ(s.flags_c, kestrin_guest_ptr(guest, t.flags_c.start, 16));
  EXPECT_EQ(s.table_constant, 0x01020304u);
  EXPECT_EQ(s.table_constants_16[1], 0x0708);
  EXPECT_EQ(s.map_width, 14);
  EXPECT_EQ(s.ages_water_rules, 0);
  EXPECT_EQ(s.room_code_replay, 1);
  // At a vblank in state 3 the transition's tables are not handed over yet.
  apply(1);
  ASSERT_EQ(script.asked.size(), 2u);
  EXPECT_EQ(script.asked[1].room_tiles_a, nullptr);
  EXPECT_EQ(script.asked[1].link_object, nullptr);
}

TEST_F(TransitionFake, SwimSpedByTheVariableOrTheFlagBit) {
  // Equality counts here, so 0x41 fails although it is just one less.
  game.tables.swim_speed_value = 0x42;
  set(game.tables.swim_speed_variable, 0x42);
  EXPECT_TRUE(kestrin_guest_swim_sped(guest));
  set(game.tables.swim_speed_variable, 0x41);
  EXPECT_FALSE(kestrin_guest_swim_sped(guest));
  game.tables.swim_speed_bit = 19;  // byte 2, bit 3 of the fourth flag range
  uint8_t *flags = kestrin_guest_ptr(guest, game.tables.flags_d.start, 16);
  flags[2] = 0x08;
  EXPECT_TRUE(kestrin_guest_swim_sped(guest));
  // All bits but bit 3, so a test of the whole byte or of a neighbouring bit would be caught. The
  // variable still holds 0x41 and cannot give a yes by itself.
  flags[2] = 0xF7;
  EXPECT_FALSE(kestrin_guest_swim_sped(guest));
  game.tables.swim_speed_bit = 128;  // beyond the range's 16 bytes
  // With every byte of the range full, a bit number cut down to fit the range would find a set
  // bit.
  std::memset(flags, 0xFF, 16);
  EXPECT_FALSE(kestrin_guest_swim_sped(guest));
  game.tables.swim_speed_bit = 0xFF;
  game.tables.swim_speed_variable = kestrin_guest_absent;
  // A missing variable read as 0 would equal this value, so a no shows that absence is tested
  // before the compare.
  game.tables.swim_speed_value = 0;
  EXPECT_FALSE(kestrin_guest_swim_sped(guest)) << "absent";
  EXPECT_FALSE(kestrin_guest_swim_sped(nullptr));
}

// With the continuous line: the edge routine's four compares placed in the fake's ROM so that the line arms.
class TransitionLine : public TransitionFake {
 protected:
  void SetUp() override {
    TransitionFake::SetUp();
    const uint16_t bx = address(game.tables.bound_x);
    const uint16_t by = address(game.tables.bound_y);
    // The bounds' addresses are put in low byte first from the tables, so the bytes stay right if
    // the synthetic game places its bounds elsewhere.
    const uint8_t compares[] = {0x2E,        0x0B,
                                0x3E,        0x05,
                                0xBE,        0x30,
                                0x00,        0xFA,
                                uint8_t(bx), uint8_t(bx >> 8),
                                0xBE,        0x38,
                                0x00,        0xFA,
                                uint8_t(by), uint8_t(by >> 8),
                                0xBE,        0x38,
                                0x00,        0x2E,
                                0x0D,        0x3E,
                                0x05,        0xBE,
                                0x30,        0x00,
                                0xC9};
    std::copy(std::begin(compares), std::end(compares), fake->rom.begin() + 0x0400);
    // Has to name the place the bytes were copied to, and both have to be there before the line is
    // switched on below.
    game.tables.edge_routine = kestrin_guest_address(0x0400, 0);
    // Zero means the line is armed. Any other answer ends the setup, as the tests below would run
    // under the rules without it.
    ASSERT_EQ(kestrin_guest_set_transition_line(guest, 1), 0);
  }
  // The call right after a scroll: the routine's entry with steps on, which sets the entry flag.
  void after_scroll() {
    kestrin_guest_set_transition_steps(guest, 1);
    kestrin_guest_set_transition_last_state(guest, 5);
    set(game.tables.transition_state, 2);
    set(game.tables.scroll_mode, 1);
    // The entry asks the policy too. The test's answer is set aside for that call, or its move or
    // edge action would already take place here and not in the call under test.
    const Action answer = script.answer;
    script.answer = Action{};
    kestrin_guest_apply_transition_entry(guest);
    script.answer = answer;
    kestrin_guest_set_transition_last_state(guest, 5);  // the next call is still the one right after the scroll
  }
};

TEST_F(TransitionLine, WiderLimitsWithTheLine) {
  scrolling();
  // The line widens the walking limit from 256 to 384, and the swimmer's from 352 to 480.
  script.answer.dx = 384;
  apply(0);
  EXPECT_EQ(link_x(), 0x5000 + 384);
  script.answer.dx = 385;
  EXPECT_EQ(apply(0), Writes{});
  kestrin_guest_set_transition_swim(guest, 1);
  set(game.tables.link_flags, 0x40);
  script.answer.dx = -480;
  apply(0);
  // The swimmer starts from the 384 of the step before: 384 - 480 = -96.
  EXPECT_EQ(link_x(), 0x5000 - 96);
  script.answer.dx = -481;
  EXPECT_EQ(apply(0), Writes{});
}

TEST_F(TransitionLine, StartingTheCrossingFromTheLine) {
  link_at(0x9000, 0x4000);
  script.answer.edge_mode = 3;
  script.answer.edge_direction = 1;
  script.answer.dx = 0x0600;  // pixel 0x96: past the line at bound_x + 5
  after_scroll();
  // No coordinate is in the list: the crossing starts from where Link stands, and the move that
  // led over the line is dropped.
  EXPECT_EQ(apply(0), (Writes{{bank0(synthetic_scroll_mode), 4},
                              {bank0(synthetic_transition_state), 3},
                              {bank0(synthetic_transition_direction), 1},
                              {bank0(address(game.tables.scroll_request)), 0x80}}));
  EXPECT_EQ(kestrin_guest_transition_cross_started(guest), 1u);
  // Not safe to cross (transitions disabled): Link is put back on the line instead, not moved.
  after_scroll();
  set(game.tables.policy_input_37, 1);
  // The line on the right is at 0x90 + 5 = 0x95. The low byte of X was already 0, so one byte
  // changes.
  EXPECT_EQ(apply(0), (Writes{{bank1(0xD00D), 0x95}}));
  EXPECT_EQ(kestrin_guest_transition_put_back(guest), 1u);
  EXPECT_EQ(kestrin_guest_transition_cross_started(guest), 1u);
  // Inside the line nothing happens.
  script.answer.dx = 0x0400;
  EXPECT_EQ(apply(0), Writes{});
}

TEST_F(TransitionLine, PushAcrossFromTheLineAndPutBack) {
  link_at(0x4000, 0x0200);
  script.answer.edge_mode = 1;
  script.answer.edge_direction = 0;
  script.answer.dy = -0x0300;  // above the room: pixel 0xFF
  after_scroll();
  // The pushed Link keeps his old Y as well; just the request for direction 0 is written.
  EXPECT_EQ(apply(0), (Writes{{bank0(synthetic_transition_direction), 0x80}}));
  EXPECT_EQ(kestrin_guest_transition_back_forced(guest), 1u);
  set(game.tables.transition_direction, 0);
  set(game.tables.large_room, 1);  // neither pushed nor put back in a large room
  EXPECT_EQ(apply(0), Writes{});
  set(game.tables.large_room, 0);
  set(game.tables.policy_input_37, 1);
  // The line at the top is pixel 0. The target 0xFF is a position above the room wrapped round in
  // the byte, so it is taken as beyond the line and not as far below it.
  EXPECT_EQ(apply(0), (Writes{{bank1(0xD00B), 0x00}}));
  EXPECT_EQ(kestrin_guest_transition_put_back(guest), 1u);
}

TEST_F(TransitionLine, CancelPutsLinkBackWithoutAMove) {
  link_at(0x4000, 0x7800);  // below the line at bound_y + 6
  set(game.tables.transition_direction, 0x82);
  script.answer.edge_mode = 2;
  script.answer.edge_direction = 2;
  script.answer.dy = -0x4000;  // ignored: the put-back is made with no move
  // The line at the bottom is 0x70 + 6 = 0x76, and Link at 0x78 is set on it in the same call that
  // drops the request.
  EXPECT_EQ(apply(0), (Writes{{bank0(synthetic_transition_direction), 0x02}, {bank1(0xD00B), 0x76}}));
  EXPECT_EQ(kestrin_guest_transition_put_back(guest), 1u);
}

TEST_F(TransitionLine, SwimStepWritesTheStrokeForACarriedSwimmer) {
  scrolling();
  kestrin_guest_set_transition_swim(guest, 1);
  set(game.tables.link_flags, 0x40);
  // A reference, so the changes made below reach the policy's script directly.
  Action &a = script.answer;
  a.set_swim = 1;
  a.swim_angle = 8;
  a.swim_speed = 65;
  a.swim_1 = 65;
  a.swim_2 = 2;
  a.swim_3 = 3;
  a.swim_4 = 4;
  a.swim_53 = 2;
  a.swim_counter = 6;
  // Link's object takes the angle, speed, counter and byte 0x35, which is 53; the four numbered
  // values go to the separate swim variables in bank 1.
  EXPECT_EQ(apply(0), (Writes{{bank1(0xD009), 8},
                              {bank1(0xD010), 65},
                              {bank1(0xD035), 2},
                              {bank1(0xD006), 6},
                              {bank1(synthetic_swim_variables), 65},
                              {bank1(synthetic_swim_variables + 1), 2},
                              {bank1(synthetic_swim_variables + 2), 3},
                              {bank1(synthetic_swim_variables + 3), 4}}));
  EXPECT_EQ(kestrin_guest_transition_swim_steps(guest), 1u);
  // Each change goes one beyond what is accepted: speeds up to 65, the value for byte 53 up to 2,
  // angles below 32. The plus sign turns each lambda into a plain function pointer, so the list
  // has a single element type.
  for (auto change : {+[](Action &x) { x.swim_speed = 66; }, +[](Action &x) { x.swim_1 = 66; },
                      +[](Action &x) { x.swim_53 = 3; }, +[](Action &x) { x.swim_angle = 32; }}) {
    // The good answer is restored after each change, so one value at a time is out of range.
    Action saved = a;
    change(a);
    EXPECT_EQ(apply(0), Writes{});
    a = saved;
  }
  set(game.tables.link_flags, 0);  // walking: not carried swimming
  EXPECT_EQ(apply(0), Writes{});
  // The other values are already in memory and would be rewritten without a trace. The unchanged
  // count is what shows that the whole step was refused each time.
  EXPECT_EQ(kestrin_guest_transition_swim_steps(guest), 1u);
}

TEST_F(TransitionFake, TheScrollStepAtTheEndOfAScroll) {
  struct step {
    const char *name;
    uint8_t state, substate, speed, scroll_end;
    bool written;
  };
  // Substate 2 is a scroll across and 1 a scroll down. The speeds 8 and 0xFC, which is -4 as a
  // signed byte, are accepted, and 6 is not.
  const step steps[] = {
      {"scrolling across", 5, 2, 8, 1, true},   {"scrolling down", 5, 1, 0xFC, 1, true},
      {"not asked", 5, 1, 8, 0, false},         {"a step the game does not use", 5, 1, 6, 1, false},
      {"not scrolling yet", 4, 1, 8, 1, false}, {"no axis", 5, 0, 8, 1, false},
  };
  for (const step &s : steps) {
    SCOPED_TRACE(s.name);
    scrolling(s.state);
    set(game.tables.transition_substate, s.substate);
    set(game.tables.speed, 4);
    script.answer = Action{};
    script.answer.scroll_end = s.scroll_end;
    script.answer.walk_speed = s.speed;
    // The speed starts from 4 in each row, unlike every value asked for, so an unwanted write
    // would show.
    const Writes expected = s.written ? Writes{{bank0(address(game.tables.speed)), s.speed}} : Writes{};
    EXPECT_EQ(apply(0), expected);
  }
}

TEST_F(TransitionFake, RoomFlagsOfTheGroupsPage) {
  // Room for four pages of 256 flags, one for each group.
  game.tables.flag_ranges[1] = {kestrin_guest_address(synthetic_room_flags, 0), 1024};
  set(game.tables.active_group, 1);  // page 1
  set(game.tables.active_room, 0x23);
  // The group picks the page and the room the byte in it: 1 * 256 + 0x23 = 0x123.
  fake->wram[synthetic_room_flags - 0xC000 + 256 + 0x23] = 0x5A;
  apply(0);
  // A length of 0x123 makes 0x122 the last offset inside, so the room's byte is the first one out.
  game.tables.flag_ranges[1].length = 256 + 0x23;  // the room's byte lies just outside the range
  apply(0);
  ASSERT_EQ(script.asked.size(), 2u);
  EXPECT_EQ(script.asked[0].room_flag, 0x5A);
  EXPECT_EQ(script.asked[0].room_flags,
            kestrin_guest_ptr(guest, kestrin_guest_address(synthetic_room_flags + 256, 0), 1));
  // The pointer starts at the group's page, but the length is that of the whole range. It was
  // copied at the first call, so the shorter length set afterwards does not change it.
  EXPECT_EQ(script.asked[0].room_flags_length, 1024);
  EXPECT_EQ(script.asked[1].room_flag, 0);
  // The page itself starts within the range, yet no pointer is given once the room's own byte is
  // outside.
  EXPECT_EQ(script.asked[1].room_flags, nullptr);
}

TEST_F(TransitionLine, EndStepsCountMovesAfterTheScroll) {
  script.answer.dx = 0x100;
  script.answer.end_check = 1;
  after_scroll();
  // The transition state is 2 here, where a move is otherwise refused. The end check right after a
  // scroll, with the line on, lets it through.
  EXPECT_EQ(apply(0), (Writes{{bank1(0xD00D), 0x51}}));
  EXPECT_EQ(kestrin_guest_transition_end_steps(guest), 1u);
  scrolling();
  apply(0);
  EXPECT_EQ(kestrin_guest_transition_end_steps(guest), 1u) << "a move inside the transition is no end step";
}

TEST_F(TransitionLine, FacingOfASwimmerOutsideATransition) {
  kestrin_guest_set_transition_steps(guest, 1);
  kestrin_guest_set_transition_swim(guest, 1);
  set(game.tables.link_flags, 0x40);
  script.answer.set_facing = 1;
  script.answer.facing = 2;
  // The state is still 2 from normal play, so Link is not carried; swimming with the line on is
  // enough for the turn.
  EXPECT_EQ(apply(0), (Writes{{bank1(0xD008), 2}}));
  ASSERT_EQ(kestrin_guest_set_transition_line(guest, 0), 0);
  // Unlike the 2 just written, so a turn made without the line would be seen.
  script.answer.facing = 1;
  EXPECT_EQ(apply(0), Writes{}) << "without the line only a carried Link turns";
}
}  // namespace transition_fake
}  // namespace kestrin::test
