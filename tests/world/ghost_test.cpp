// The ghost's tests of the game before a run, on the fake core's memory through a passive guest.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "guest/guest.h"
#include "support/fake_guest.h"
#include "world/ghost.h"

namespace ghost_test {
namespace {

// Checks the two questions asked of a game before a run, primeable and prerunnable, by writing
// state bytes into fake memory and comparing both the answer and the reason given for a refusal.
// The fixture binds the byte addresses to the table entries the queries read, then puts the game
// into normal play. Each test changes some bytes and asks again. Bytes persist between queries
// within a test, so a step must restore what an earlier one changed. The last test covers calls
// without a guest and the bank 0 address check.
constexpr uint16_t game_state_at = 0xC0A0, cutscene_at = 0xC0A1, trigger_at = 0xC0A2, scroll_at = 0xC0A3,
                   transition_at = 0xC0A4, text_at = 0xC0A5, menu_at = 0xC0A6, disabled_at = 0xC0A7, forced_at = 0xC0A8,
                   season_at = 0xC0A9, warp_at = 0xC0AA;

constexpr uint32_t w(uint16_t address) { return kestrin_guest_address(address, 0); }

struct GhostTests : ::testing::Test {
  void SetUp() override {
    ASSERT_NE(g.guest, nullptr);
    auto &tables = g.game.tables;
    tables.game_state = w(game_state_at);
    tables.play_submode = w(cutscene_at);
    tables.cutscene_trigger = w(trigger_at);
    tables.scroll_mode = w(scroll_at);
    tables.transition_state = w(transition_at);
    tables.text_state = w(text_at);
    tables.menu_state = w(menu_at);
    tables.policy_input_37 = w(disabled_at);
    tables.link_state_forced = w(forced_at);
    tables.season_reload = w(season_at);
    tables.policy_input_47 = w(warp_at);
    // On by default so that the season row of the first test can refuse; that test turns it off
    // again at its end.
    g.game.compat.seasons_rules = 1;
    guest = g.guest;
    play();
  }
  uint8_t &at(uint16_t address) { return *g.at(address); }
  // Normal play: playing, cutscene state 1, scroll mode 1 (bit 7 ignored), no transition.
  void play() {
    // Resets just these four bytes. Text, menu, warp and the other flags keep their values, so
    // tests that set them clear them themselves.
    at(game_state_at) = 2;
    at(cutscene_at) = 1;
    at(scroll_at) = 0x81;
    at(transition_at) = 2;
  }
  std::string primeable(int expected) {
    // Starts at null so that a reason never written reads "(none)" and cannot pass for the empty
    // string expected on success.
    const char *reason = nullptr;
    EXPECT_EQ(kestrin_ghost_primeable(guest, &reason), expected);
    return reason ? reason : "(none)";
  }
  std::string prerunnable(int expected) {
    const char *reason = nullptr;
    EXPECT_EQ(kestrin_ghost_prerunnable(guest, &reason), expected);
    return reason ? reason : "(none)";
  }

  kestrin::test::FakeGuest g;
  kestrin_guest *guest = nullptr;
};

TEST_F(GhostTests, PrimeableReasonsInTheirOrder) {
  struct Row {
    uint16_t address;
    uint8_t value;
    const char *reason;
  };
  // The order of the rows is the order of the checks: when several conditions hold, the earliest
  // row's reason is reported.
  const Row rows[] = {
      {game_state_at, 3, "game state is not 2 (playing)"},
      {cutscene_at, 2, "a cutscene is running"},
      {cutscene_at, 0, "a room is loading"},
      {trigger_at, 1, "a cutscene is triggered"},
      {scroll_at, 0x84, "scroll mode is not 1 (normal play)"},
      {transition_at, 3, "a transition is in progress"},
      {text_at, 1, "text is active"},
      {menu_at, 1, "a menu is open"},
      {disabled_at, 1, "transitions are disabled"},
      {forced_at, 1, "Link's state is forced"},
      {season_at, 1, "a season change is reloading the room"},
  };
  EXPECT_EQ(primeable(1), "");
  const size_t n = std::size(rows);
  for (size_t i = 0; i < n; ++i) {
    play();
    for (const uint16_t a : {trigger_at, text_at, menu_at, disabled_at, forced_at, season_at}) at(a) = 0;
    // Every test from this row on fails (the cutscene rows are one byte: only the first of them is set).
    for (size_t j = n; j-- > i;)
      if (!(rows[j].address == cutscene_at && j != i)) at(rows[j].address) = rows[j].value;
    EXPECT_EQ(primeable(0), rows[i].reason) << i;
  }
  // The season reload counts only with season rules.
  play();
  for (const uint16_t a : {trigger_at, text_at, menu_at, disabled_at, forced_at}) at(a) = 0;
  at(season_at) = 1;
  g.game.compat.seasons_rules = 0;
  EXPECT_EQ(primeable(1), "");
}

TEST_F(GhostTests, Prerunnable) {
  struct Row {
    uint8_t game_state, text, cutscene, scroll, transition, warp;
    int answer;
    const char *reason;
  };
  // Being in motion is what allows a prerun: cutscene state 0, a scroll mode other than 1, a
  // transition state other than 2, or a warp byte that is not 0.
  const Row rows[] = {
      {3, 0, 0, 1, 2, 0, 0, "game state is not 2 (playing)"},
      {2, 1, 0, 1, 2, 0, 0, "text is active"},
      {2, 0, 0, 1, 2, 0, 1, ""},                       // a room is loading
      {2, 0, 1, 1, 2, 0, 0, "no room is loading"},     // standing in normal play
      {2, 0, 1, 1, 2, 6, 1, ""},                       // a warp is asked
      {2, 0, 1, 4, 2, 0, 1, ""},                       // scrolling
      {2, 0, 1, 1, 5, 0, 1, ""},                       // a transition runs
      {2, 0, 3, 1, 2, 0, 0, "a cutscene is running"},  // a cutscene, not moving
      {2, 0, 3, 1, 3, 0, 1, ""},                       // a cutscene while moving
  };
  for (const Row &r : rows) {
    // All six bytes are written for each row, so nothing carries over from the row before.
    at(game_state_at) = r.game_state;
    at(text_at) = r.text;
    at(cutscene_at) = r.cutscene;
    at(scroll_at) = r.scroll;
    at(transition_at) = r.transition;
    at(warp_at) = r.warp;
    EXPECT_EQ(prerunnable(r.answer), r.reason) << r.reason;
  }
}

TEST_F(GhostTests, NoTablesAndBankZeroSymbols) {
  const char *reason = nullptr;
  // Without a guest the answer is the first refusal, as if the game were not playing, and the
  // reason pointer itself may be null.
  EXPECT_EQ(kestrin_ghost_primeable(nullptr, &reason), 0);
  EXPECT_STREQ(reason, "game state is not 2 (playing)");
  EXPECT_EQ(kestrin_ghost_prerunnable(nullptr, nullptr), 0);
  // The accepted range is 0xC000 to 0xCFFF with bank 0. An address inside it with bank 0xFF is
  // refused, as are the neighbours on both sides.
  EXPECT_EQ(kestrin_ghost_bank0_symbol(w(0xC000)), 1);
  EXPECT_EQ(kestrin_ghost_bank0_symbol(w(0xCFFF)), 1);
  EXPECT_EQ(kestrin_ghost_bank0_symbol(kestrin_guest_address(0xD000, 1)), 0);
  EXPECT_EQ(kestrin_ghost_bank0_symbol(w(0xBFFF)), 0);
  EXPECT_EQ(kestrin_ghost_bank0_symbol(kestrin_guest_address(0xC100, 0xFF)), 0);
}

}  // namespace
}  // namespace ghost_test
