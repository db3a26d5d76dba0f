// Item hotkeys in a running session on mGBA: the synthetic game's inventory write point runs once a frame, the
// hotkeys' commands come from a scripted backend.
#include "session_fixture.h"

#include "core/core.h"
#include "guest/guest.h"
#include "support/fake_backend.h"

#include <gtest/gtest.h>

namespace kestrin::test {
namespace {

// Feeds key commands into whole in-process sessions and judges them by the inventory read from
// work RAM, the report on standard error and the recorded route. A test sets the slots and mode,
// calls commands() for the scripted keys and watch() for the frames to sample, then run(); `seen`
// is filled by the frame callbacks during the run. The replay tests record a route first, then
// play it through the same two seams with a different script. Both seams are global to the session
// code and point into the fixture, so SetUp and TearDown bracket each test.
constexpr uint8_t sword = 0x05, shield = 0x01, boomerang = 0x06;
// An index that counts B and A as 0 and 1, so 4 is storage slot 2, which the route's lines call
// s2.
constexpr uint32_t storage_boomerang = 4;  // the boomerang's slot in session_inventory

// Each slot owns eight codes, so an action must stay below 8. Action 0 releases the key, 1 presses
// it, 3 binds the item of B and 5 the item of A: hotkey(2, 3) is 256 + 16 + 3 = 275.
uint32_t hotkey(uint32_t slot, uint32_t action) { return 256 + 8 * slot + action; }

class SessionHotkeysRunTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(game.ok);
    rom = dir.file("game.gbc");
    ASSERT_TRUE(write_bytes(rom, game.image));
    run = std::make_unique<SessionRun>(rom);
    kestrin_session_seam_frame(FrameScript::call, &frames);
  }
  void TearDown() override {
    // The seams hold pointers to members of this fixture, so they are cleared before those members
    // are destroyed.
    kestrin_session_seam_frame(nullptr, nullptr);
    kestrin_session_seam_backend(nullptr);
  }
  // Appends to the events already scripted; a second run in the same test must reset `fake` first
  // or the earlier keys come again. The table is a member because the seam is handed its address
  // and the run uses it later.
  void commands(const std::vector<std::pair<uint32_t, uint32_t>> &at) {
    for (const auto &[frame, code] : at) fake.events.push_back({frame, {kestrin_event_command, 0, 0, code}});
    backend = kestrin_fake_backend_table(&fake);
    kestrin_session_seam_backend(&backend);
  }
  // The inventory (B, A, storage) at a frame's begin.
  void watch(uint32_t frame) {
    // Copies the bytes, since the game goes on changing the memory behind the pointer. A key must
    // come some frames before the watched one, as its exchange waits for the inventory's write
    // point.
    frames.at[frame] = [this, frame](kestrin_session *s) {
      uint64_t size = 0;
      uint16_t bank = 0;
      const uint8_t *wram = kestrin_core_memory(s->core, kestrin_core_region_wram, &size, &bank);
      const uint8_t *inventory = wram + (synthetic_inventory - 0xC000);
      seen[frame] = std::vector<uint8_t>(inventory, inventory + session_inventory.size());
    };
  }
  // The inventory after one exchange, built from the starting one: inventory(boomerang, shield, 4,
  // sword) gives 06 01 03 00 05 00 from 05 01 03 00 06 00. The replaced item has to be named in
  // the slot it went to.
  std::vector<uint8_t> inventory(uint8_t b, uint8_t a, uint32_t moved_slot, uint8_t moved) const {
    std::vector<uint8_t> out(session_inventory.begin(), session_inventory.end());
    out[0] = b;
    out[1] = a;
    out[moved_slot] = moved;
    return out;
  }
  // The second true adds the aids, without which the game has no inventory write point to call the
  // hotkeys from.
  SessionGame game{true, true};
  ScratchDir dir;
  std::string rom;
  std::unique_ptr<SessionRun> run;
  FrameScript frames;
  kestrin_fake_backend fake;
  kestrin_backend backend{};
  std::map<uint32_t, std::vector<uint8_t>> seen;
};

TEST_F(SessionHotkeysRunTest, UseModePressesExchangesAndReturns) {
  // The last field is the target, 0 for B and 1 for A. Slots count from 0 here, but from 1 in the
  // report and the settings file.
  run->settings->hotkey_slots[0][0] = {1, boomerang, 0xFF, 0};
  run->settings->hotkey_slots[0][1] = {1, sword, 0xFF, 0};
  run->options.item_hotkeys = "use";
  run->options.frames = 260;
  // The sword is on B already: pressed without an exchange. The boomerang goes onto B, and the sword comes
  // back once the use ended (31 frames after the key's release) and 30 quiet write points passed.
  commands({{20, hotkey(1, 1)}, {22, hotkey(1, 0)}, {80, hotkey(0, 1)}, {82, hotkey(0, 0)}});
  // The release at 82 ends the use near frame 113, and 30 write points at one a frame put the
  // return near 143. So 90 and 130 must still show the boomerang on B, and 250 the sword back.
  for (uint32_t frame : {30u, 90u, 130u, 250u}) watch(frame);
  ASSERT_EQ(run->run(), 0) << run->err;
  const std::vector<uint8_t> start(session_inventory.begin(), session_inventory.end());
  EXPECT_EQ(seen[30], start);
  EXPECT_EQ(seen[90], inventory(boomerang, shield, storage_boomerang, sword));
  EXPECT_EQ(seen[130], inventory(boomerang, shield, storage_boomerang, sword));
  EXPECT_EQ(seen[250], start);
  EXPECT_TRUE(run->has_line("kestrin: item hotkeys on, mode use: keys " + std::string(run->settings->hotkey_keys[0]) +
                            " " + run->settings->hotkey_keys[1] + " " + run->settings->hotkey_keys[2] + " " +
                            run->settings->hotkey_keys[3] + "; held with " + run->settings->bind_b_key + " or " +
                            run->settings->bind_a_key +
                            " a key takes the item of B or of A, in the inventory the item under the cursor"))
      << run->err;
  // Two exchanges are the boomerang's way onto B and back; the sword's press counts as a use
  // without one.
  EXPECT_TRUE(
      run->has_line("kestrin: item hotkeys: 2 key presses, 2 exchanges applied, 2 uses, 1 return (0 given "
                    "up, 0 still waiting at the end, the latest 0 write points after its quiet spell), 0 "
                    "requests dropped after waiting, 0 refused, 0 equip sounds; inventory violations 0"))
      << run->err;
}

TEST_F(SessionHotkeysRunTest, ARecordingWritesTheHotkeysActions) {
  // The options keep only the pointer, so the string must outlive the run.
  const std::string record = dir.file("run.route");
  run->options.record = record.c_str();
  run->settings->hotkey_slots[0][0] = {1, boomerang, 0xFF, 0};
  run->options.item_hotkeys = "use";
  run->options.frames = 200;
  commands({{80, hotkey(0, 1)}, {82, hotkey(0, 0)}});
  ASSERT_EQ(run->run(), 0) << run->err;
  const std::vector<uint8_t> bytes = read_bytes(record);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("16"), std::string::npos) << text;
  EXPECT_NE(text.find(" use b 06\n"), std::string::npos) << text;
  size_t equips = 0;
  for (size_t at = text.find(" equip "); at != std::string::npos; at = text.find(" equip ", at + 1)) ++equips;
  EXPECT_EQ(equips, 2u) << text;  // onto B, and back
}

// A recording in use mode, then (after a mode change from the pause) in equip mode with its sounds.
class SessionHotkeysReplayTest : public SessionHotkeysRunTest {
 protected:
  static constexpr uint32_t recorded_frames = 300;
  void record() {
    run->options.record = route.c_str();
    run->settings->hotkey_slots[0][0] = {1, boomerang, 0xFF, 0};
    run->settings->hotkey_slots[0][2] = {1, boomerang, 0xFF, 1};  // on A
    run->options.item_hotkeys = "use";
    run->options.frames = recorded_frames;
    commands({{80, hotkey(0, 1)},
              {82, hotkey(0, 0)},
              {220, hotkey(2, 1)},
              {221, hotkey(2, 0)},
              {250, hotkey(2, 1)},
              {251, hotkey(2, 0)}});
    // Asks for the mode change between the boomerang's return (near 143) and the first equip key
    // at 220, so the route holds two exchanges of each mode.
    frames.at[200] = [](kestrin_session *s) { s->pending_hotkeys = {1, 2}; };
    ASSERT_EQ(run->run(), 0) << run->err;
    const std::vector<uint8_t> bytes = read_bytes(route);
    text = std::string(bytes.begin(), bytes.end());
    const std::vector<uint8_t> recorded = read_bytes(route + ".session.tsv");
    fingerprints = std::string(recorded.begin(), recorded.end());
    // Drops the mode change and the keys of the recording, so that whatever the replay does to the
    // inventory comes from the route. The empty commands() installs the backend again with no
    // events.
    frames.at.clear();
    fake = kestrin_fake_backend{};
    commands({});
  }
  // A replay of the route with the player's hotkeys off, writing the fingerprint line of each frame (at the
  // next frame's begin, before anything changes the game) as the recording did.
  std::unique_ptr<SessionRun> replay(std::FILE *file) {
    auto replayed = std::make_unique<SessionRun>(rom);
    replayed->options.play = route.c_str();
    replayed->options.frames = recorded_frames + 1;
    for (uint32_t frame = 1; frame <= recorded_frames; ++frame) {
      // The file must stay open until the run has ended. A caller that passes null must clear
      // these callbacks before running.
      frames.at[frame] = [file, frame](kestrin_session *s) {
        kestrin_guest_write_fingerprint(s->guest, s->core, frame - 1, file);
      };
    }
    return replayed;
  }
  std::string route = dir.file("run.route");
  std::string text, fingerprints;
};

TEST_F(SessionHotkeysReplayTest, TheReplayAppliesEveryDecisionAndWritesTheSameFingerprints) {
  record();
  // An equip line names the items found before the exchange: "b=05 s2=06" puts the boomerang on B,
  // and "b=06 s2=05" is the way back.
  for (const char *line : {" equip b=05 s2=06\n", " use b 06\n", " equip b=06 s2=05\n", " set item-hotkeys equip\n",
                           " equip a=01 s2=06\n", " sound 01\n", " equip a=06 s2=01\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  const std::string replayed_path = dir.file("replayed.tsv");
  std::FILE *file = std::fopen(replayed_path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::unique_ptr<SessionRun> replayed = replay(file);
  commands({{100, hotkey(1, 3)}, {101, hotkey(1, 0)}});  // no binding while the route plays
  const int status = replayed->run();
  // Closed before the status is asserted, so the lines are on disk for the comparison and a failed
  // run does not leave the file open.
  std::fclose(file);
  ASSERT_EQ(status, 0) << replayed->err;
  const std::vector<uint8_t> bytes = read_bytes(replayed_path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), fingerprints);
  EXPECT_TRUE(
      replayed->has_line("kestrin: item hotkeys: 4 exchanges and 2 sounds of the route applied, 0 not "
                         "applied as noted"))
      << replayed->err;
  // The route's mode change is taken: equip mode's live hotkeys play on after the route.
  EXPECT_TRUE(
      replayed->has_line("kestrin: item hotkeys: 0 key presses, 0 exchanges applied, 0 uses, 0 returns (0 "
                         "given up, 0 still waiting at the end, the latest 0 write points after its quiet "
                         "spell), 0 requests dropped after waiting, 0 refused, 0 equip sounds; inventory "
                         "violations 0"))
      << replayed->err;
  EXPECT_EQ(replayed->lines_starting("kestrin: route finished at frame ").size(), 1u) << replayed->err;
  // The bind key pressed at frame 100 was for slot 1, which a report would call hotkey 2.
  EXPECT_TRUE(replayed->lines_starting("kestrin: item hotkey 2:").empty()) << replayed->err;
}

TEST_F(SessionHotkeysReplayTest, ADecisionWhoseItemsMovedIsNotApplied) {
  record();
  // Before the first decision the boomerang moves to the next storage slot: every exchange expects it where it
  // was recorded and is refused; the sounds still play.
  std::unique_ptr<SessionRun> replayed = replay(nullptr);
  // Removes the fingerprint callbacks, which hold the null file.
  frames.at.clear();
  frames.at[50] = [](kestrin_session *s) {
    uint64_t size = 0;
    uint16_t bank = 0;
    uint8_t *inventory =
        kestrin_core_memory(s->core, kestrin_core_region_wram, &size, &bank) + (synthetic_inventory - 0xC000);
    // Storage slot 2 now holds 00 instead of 06, so the first exchange finds the wrong item. The
    // return then expects 06 on B, where 05 still is, and the equip pair fails in the same way on
    // A, which makes 4.
    std::swap(inventory[storage_boomerang], inventory[storage_boomerang + 1]);
  };
  ASSERT_EQ(replayed->run(), 0) << replayed->err;
  EXPECT_TRUE(
      replayed->has_line("kestrin: item hotkeys: 0 exchanges and 2 sounds of the route applied, 4 not "
                         "applied as noted"))
      << replayed->err;
}

TEST_F(SessionHotkeysRunTest, EquipModeTogglesBack) {
  run->settings->hotkey_slots[0][2] = {1, boomerang, 0xFF, 1};  // on A
  run->options.item_hotkeys = "equip";
  run->options.frames = 80;
  commands({{20, hotkey(2, 1)}, {21, hotkey(2, 0)}, {40, hotkey(2, 1)}, {41, hotkey(2, 0)}});
  for (uint32_t frame : {30u, 50u}) watch(frame);
  ASSERT_EQ(run->run(), 0) << run->err;
  // The shield takes the boomerang's place in storage: 05 06 03 00 01 00. In equip mode it stays
  // so until the key is pressed again, with no return after a release.
  EXPECT_EQ(seen[30], inventory(sword, boomerang, storage_boomerang, shield));
  EXPECT_EQ(seen[50], std::vector<uint8_t>(session_inventory.begin(), session_inventory.end()));
}

TEST_F(SessionHotkeysRunTest, TheBindKeysStoreTheSlotLines) {
  const std::string settings = dir.file("settings.txt");
  // A run has no settings path by default, and the stored lines could not be read back without
  // one.
  std::snprintf(run->settings->path, sizeof run->settings->path, "%s", settings.c_str());
  run->options.item_hotkeys = "use";
  run->options.frames = 40;
  // Slot 2 takes the item on B (05) and slot 3 the one on A (01); each binding also takes that
  // button as its target.
  commands({{20, hotkey(2, 3)}, {21, hotkey(2, 0)}, {22, hotkey(3, 5)}, {23, hotkey(3, 0)}});
  ASSERT_EQ(run->run(), 0) << run->err;
  EXPECT_TRUE(run->has_line("kestrin: item hotkey 3: item 05, target B")) << run->err;
  EXPECT_TRUE(run->has_line("kestrin: item hotkey 4: item 01, target A")) << run->err;
  const std::vector<uint8_t> stored = read_bytes(settings);
  const std::string text(stored.begin(), stored.end());
  EXPECT_NE(text.find("hotkey_ages_3=b:05:--\n"), std::string::npos) << text;
  EXPECT_NE(text.find("hotkey_ages_4=a:01:--\n"), std::string::npos) << text;
  EXPECT_EQ(run->settings->hotkey_slots[0][2].item, sword);
}

// A command line start that asks for the hotkeys fails with status 1, while a launcher start drops
// them, plays on and says so in its result. Both reasons, a missing write point and an unqualified
// game, are tried each way.
TEST_F(SessionHotkeysRunTest, AStartThatCannotHonourTheHotkeys) {
  SessionGame plain;  // a profile with item hotkeys, but no call site in the game
  ASSERT_TRUE(plain.ok);
  const std::string plain_rom = dir.file("plain.gbc");
  ASSERT_TRUE(write_bytes(plain_rom, plain.image));
  struct Case {
    const char *name;
    bool launcher;
    bool qualified;
    int status;
    const char *line;
  };
  const Case cases[] = {
      {"command line", false, true, 1,
       "kestrin: the item hotkeys cannot find the inventory's write point in this ROM; --item-hotkeys=off to play "
       "without them"},
      {"launcher", true, true, 0,
       "kestrin: the item hotkeys cannot find the inventory's write point in this ROM; this game plays without the "
       "item hotkeys"},
      {"not qualified, command line", false, false, 1, "kestrin: Synthetic game does not support the item hotkeys yet"},
      {"not qualified, launcher", true, false, 0,
       "kestrin: the item hotkeys are not qualified for this game; this game plays without the item hotkeys"},
  };
  int window = 0;
  for (const Case &c : cases) {
    // Changed on the enrolled game before each run, so one ROM file serves all four cases.
    plain.game.compat.item_hotkeys = c.qualified ? 1 : 0;
    SessionRun r(plain_rom);
    r.options.item_hotkeys = "equip";
    r.options.frames = 2;
    // A window pointer that is not null makes the run a launcher start. It points to a plain int,
    // so nothing in these runs may use it as a window.
    if (c.launcher) r.options.sdl.window = reinterpret_cast<SDL_Window *>(&window);
    EXPECT_EQ(r.run(), c.status) << c.name << r.err;
    EXPECT_TRUE(r.has_line(c.line)) << c.name << r.err;
    EXPECT_EQ(r.result.item_hotkeys_dropped, c.launcher ? 1u : 0u) << c.name;
  }
}

}  // namespace
}  // namespace kestrin::test
