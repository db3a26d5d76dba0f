// Routes in a running session, in-process on the windowless backend with the synthetic game: a hand-written
// route replayed and recorded twice over, the replay check's refusals and adjustments, and what the route
// does at its frames.
#include "session_fixture.h"

#include "core/core.h"
#include "game/sha1.h"
#include "guest/guest.h"
#include "guest/guest_call.h"
#include "guest/guest_text_box.h"
#include "guest/guest_transaction.h"
#include "platform/run_signals.h"
#include "session/session_route.h"
#include "support/failing_file_ops.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <sstream>

namespace kestrin::test {
namespace {

// Runs whole sessions from routes written as text and compares what each leaves behind: exit
// status, stderr lines, the recorded route with its companions, and guest state sampled on the
// way. route_text() builds a route from a RouteHeader, session() sets up a SessionRun over it, and
// script() hooks a FrameScript into the frame seam so that lambdas see the live session at their
// frames. The seams for frames, file operations and failing steps outlive a run, so they must be
// put back. Recordings are built in temporaries, which is why many tests look for leftovers and
// compare earlier files.
bool write_text(const std::string &path, const std::string &text) {
  return write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string read_text(const std::string &path) {
  const std::vector<uint8_t> bytes = read_bytes(path);
  return {bytes.begin(), bytes.end()};
}

// The lines after "inputs".
std::vector<std::string> input_lines(const std::string &path) {
  std::istringstream in(read_text(path));
  std::vector<std::string> lines;
  bool inputs = false;
  for (std::string line; std::getline(in, line);) {
    // The flag is tested before it is set, so the "inputs" line itself is not collected. A text
    // without that line gives an empty list.
    if (inputs) lines.push_back(line);
    inputs = inputs || line == "inputs";
  }
  return lines;
}

// Counts newlines, so a last line without one would not be counted.
size_t line_count(const std::string &text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// The defaults describe a route recorded on mGBA without a starting SRAM. In the core text "mgba"
// names the core, and without it the route counts as SameBoy's; an empty text leaves the whole
// line out, which stands for SameBoy with its joypad bouncing.
struct RouteHeader {
  unsigned format = 2;
  std::string rom;
  std::string sram = "none";
  std::string options;
  std::string core = "joypad-bouncing-off,mgba";
};

// The core keeps its default here; a test that needs another one changes the field afterwards.
RouteHeader head(unsigned format, const std::string &rom, const std::string &sram = "none",
                 const std::string &options = "") {
  RouteHeader h;
  h.format = format;
  h.rom = rom;
  h.sram = sram;
  h.options = options;
  return h;
}

std::string route_text(const RouteHeader &h, const std::string &inputs) {
  std::string text =
      "kestrin-route " + std::to_string(h.format) + "\ngame ages\nrom_sha1 " + h.rom + "\nsram_sha1 " + h.sram + "\n";
  if (!h.options.empty()) text += "options " + h.options + "\n";
  if (!h.core.empty()) text += "core " + h.core + "\n";
  return text + "inputs\n" + inputs;
}

// Each test gets its own folder with the synthetic ROM in it, and a header that already matches
// that ROM.
class SessionRouteTest : public testing::Test {
 protected:
  // The ROM is named game.gbc, and the session derives game.sav and game.state beside it, the
  // names the tests look for. The header takes the ROM's digest, without which the replay check
  // would refuse a route built from it.
  void SetUp() override {
    ASSERT_FALSE(dir.path.empty());
    ASSERT_TRUE(game.ok);
    rom = dir.file("game.gbc");
    ASSERT_TRUE(write_bytes(rom, game.image));
    header.rom = game.game.digest;
  }
  // The hook points at a FrameScript on a test's stack. It is cleared here too, so a test left
  // early by a failed assertion does not pass a dead pointer on to the next one.
  void TearDown() override { kestrin_session_seam_frame(nullptr, nullptr); }
  // The seam keeps the address, so the script must live until the run is over or the hook is
  // cleared.
  void script(FrameScript &frames) { kestrin_session_seam_frame(FrameScript::call, &frames); }
  // A run of the game with the route options given (null: not given).
  std::unique_ptr<SessionRun> session(const std::string &play, const std::string &record, uint32_t frames) {
    auto run = std::make_unique<SessionRun>(rom);
    // The options hold bare C strings into this container. A deque keeps its elements where they
    // are when more are appended, so pointers from earlier runs stay valid; a vector could move
    // them.
    paths.push_back(play);
    paths.push_back(record);
    // The record path was pushed last, so the play path is the one before it. An empty text
    // becomes null, which is how an option not given looks.
    run->options.play = play.empty() ? nullptr : paths[paths.size() - 2].c_str();
    run->options.record = record.empty() ? nullptr : paths.back().c_str();
    run->options.frames = frames;
    return run;
  }
  ScratchDir dir;
  SessionGame game;
  std::string rom;
  RouteHeader header;
  std::deque<std::string> paths;  // the texts the options borrow
};

// R0, written by hand, is replayed into R1 while recording, then R1 into R2: the two recordings, their
// fingerprints and their last pictures are the same, the starting battery RAM goes along, and no replay
// stores a battery save.
TEST_F(SessionRouteTest, ARouteReplayedAndRecordedTwiceGivesTheSameRun) {
  // Seven changes, the last at frame 599, so the route is over at frame 600. The 700 frames asked
  // for leave 100 without input after it.
  const std::string inputs =
      "0 keys 00\n100 keys 11\n200 keys 00\n300 keys 24\n400 keys 00\n450 keys 80\n599 keys 00\n";
  for (const bool with_sram : {true, false}) {
    SCOPED_TRACE(with_sram ? "R0 names its starting SRAM" : "R0 started without SRAM");
    const std::string r0 = dir.file("r0.route"), r1 = dir.file("r1.route"), r2 = dir.file("r2.route");
    std::vector<uint8_t> sram(8192);
    // A pattern that changes from byte to byte, so a shifted or partial copy would differ; the
    // game's own save is all 0x5a and cannot be mistaken for it.
    for (size_t i = 0; i < sram.size(); ++i) sram[i] = static_cast<uint8_t>(i * 7 + 3);
    RouteHeader h = header;
    const std::vector<uint8_t> save(8192, 0x5a);
    if (with_sram) {
      char digest[41];
      kestrin_sha1_hex(sram.data(), sram.size(), digest);
      h.sram = digest;
      ASSERT_TRUE(write_bytes(r0 + ".sram", sram));
      ASSERT_TRUE(write_bytes(dir.file("game.sav"), save));  // the game's own save: never touched
    } else {
      // Both passes share one folder, so the files of the pass with SRAM have to go before this
      // one starts.
      std::filesystem::remove(r0 + ".sram");
      std::filesystem::remove(dir.file("game.sav"));
      ASSERT_TRUE(write_bytes(r1 + ".sram", sram));  // stale: the recording removes it
    }
    ASSERT_TRUE(write_text(r0, route_text(h, inputs)));

    auto first = session(r0, r1, 700);
    const std::string shot_1 = dir.file("one.ppm"), shot_2 = dir.file("two.ppm");
    first->options.diagnostics = 1;
    first->options.screenshot = shot_1.c_str();
    FrameScript frames;
    uint8_t keys_at_150 = 0, keys_at_350 = 0;
    // Sampled in the middle of each held stretch. The game keeps the two halves of the byte the
    // other way round: route 11 reads as 0x11 and cannot show it, route 24 reads as 0x42 and does.
    frames.at[150] = [&](kestrin_session *s) { keys_at_150 = kestrin_core_peek(s->core, session_keys); };
    frames.at[350] = [&](kestrin_session *s) { keys_at_350 = kestrin_core_peek(s->core, session_keys); };
    script(frames);
    ASSERT_EQ(first->run(), 0) << first->err;
    // The second run is not sampled, so the script comes off first.
    kestrin_session_seam_frame(nullptr, nullptr);
    EXPECT_EQ(keys_at_150, 0x11);  // route A and right: the game's A and Right bits
    EXPECT_EQ(keys_at_350, 0x42);  // route B and up
    EXPECT_TRUE(
        first->has_line("kestrin: replaying 7 input changes from " + r0 + "; the session's save file is not touched"))
        << first->err;
    const std::string finished = "kestrin: route finished at frame 600; without a window the game runs on without input";
    EXPECT_TRUE(first->has_line(finished)) << first->err;
    EXPECT_TRUE(first->has_line("kestrin: route recording finished, written to " + r1)) << first->err;
    EXPECT_TRUE(first->has_line("kestrin: 700 frames, 0 late, 0 resyncs, 0 saves written to " + dir.file("game.sav")))
        << first->err;
    EXPECT_EQ(first->result.route_written, 1u);

    // The recording is now the input. Anything lost or moved by a frame in the first recording
    // would show as a difference between r1 and r2.
    auto second = session(r1, r2, 700);
    second->options.diagnostics = 1;
    second->options.screenshot = shot_2.c_str();
    ASSERT_EQ(second->run(), 0) << second->err;
    EXPECT_TRUE(second->has_line(finished)) << second->err;

    // Against the hand-written route just the inputs are compared; the two recordings have to
    // match in full, header included.
    const std::vector<std::string> expected_inputs = input_lines(r0);
    EXPECT_EQ(input_lines(r1), expected_inputs);
    EXPECT_EQ(read_text(r1), read_text(r2));
    EXPECT_NE(read_text(r1).find("sram_sha1 " + h.sram + "\n"), std::string::npos);
    const std::string tsv_1 = read_text(r1 + ".session.tsv");
    // One fingerprint row a frame: 700 rows numbered from 0, so the last is 699.
    EXPECT_EQ(line_count(tsv_1), 700u);
    EXPECT_EQ(tsv_1.rfind("699\t", std::string::npos) != std::string::npos, true);
    EXPECT_EQ(tsv_1, read_text(r2 + ".session.tsv"));
    EXPECT_FALSE(read_bytes(shot_1).empty());
    EXPECT_EQ(read_bytes(shot_1), read_bytes(shot_2));
    if (with_sram) {
      // Both copies are the SRAM the route started from, handed on from r0 to r1 and from r1 to
      // r2, while the 0x5a save beside the ROM keeps its bytes.
      EXPECT_EQ(read_bytes(r1 + ".sram"), sram);
      EXPECT_EQ(read_bytes(r2 + ".sram"), sram);
      EXPECT_EQ(read_bytes(dir.file("game.sav")), save);
    } else {
      EXPECT_FALSE(file_exists(r1 + ".sram"));
      EXPECT_FALSE(file_exists(r2 + ".sram"));
      EXPECT_FALSE(file_exists(dir.file("game.sav")));
    }
  }
}

// The replay check's refusals, and the recording's, one row a case.
TEST_F(SessionRouteTest, TheChecksRefusals) {
  const std::string route = dir.file("r.route");
  const std::string out = dir.file("out.route");
  const std::string digest = game.game.digest;
  // As long as a real digest but not that of the ROM or of any save here.
  const std::string zeros(40, '0');
  const std::string keys = "0 keys 00\n10 keys 01\n";
  ASSERT_EQ(link(rom.c_str(), dir.file("hard.gbc").c_str()), 0);
  // A symlink may point at a name that does not exist yet, a hard link may not, so the route is
  // created between the two calls.
  ASSERT_EQ(symlink(route.c_str(), dir.file("soft.route").c_str()), 0);
  ASSERT_TRUE(write_text(route, ""));  // rewritten in place by each case: the hard link stays one file with it
  ASSERT_EQ(link(route.c_str(), dir.file("hard.route").c_str()), 0);
  std::filesystem::create_directory(dir.file("sub"));
  std::filesystem::create_directory_symlink(dir.path, dir.file("folder-link"));
  // An empty record means no --record. The profile function takes a feature away from the game
  // before the run, and save has a default so that most rows can leave it out.
  struct Case {
    const char *name;
    RouteHeader header;
    std::string inputs;
    std::string record;
    std::function<void(kestrin_compat &)> profile;
    std::string expected;
    std::string save = "";  // "--save"
  };
  const auto no_profile = [](kestrin_compat &) {};
  const std::vector<Case> cases = {
      {"another ROM", head(2, zeros), keys, "", no_profile,
       "the route was recorded with another ROM or another starting SRAM (route: rom " + zeros +
           ", sram none; now: rom " + digest + ", sram none: there is no " + route + ".sram)"},
      {"the route's .sram missing", head(2, digest, zeros), keys, "", no_profile,
       "the route's starting save " + route + ".sram is missing (the route started from sram " + zeros + ")"},
      {"a route that does not read", head(2, digest, "none", "swim-hold"), keys, "", no_profile,
       "route " + route + ", line 5: the swim-hold option needs format 5"},
      {"--play and --record the same text", head(2, digest), keys, route, no_profile,
       "--play and --record name the same route"},
      {"--record a hard link to the played route", head(2, digest), keys, dir.file("hard.route"), no_profile,
       "--play and --record name the same route"},
      {"--record a symlink to the played route", head(2, digest), keys, dir.file("soft.route"), no_profile,
       "--play and --record name the same route"},
      {"extending a route with an item action", head(14, digest), keys + "20 use b 05\n", out, no_profile,
       route + " has inventory exchanges, which an extension would not carry: it cannot be extended"},
      {"extending a route from before scene walks", head(15, digest, "none", "continuous-transitions"), keys, out,
       no_profile, route + " was written before scene walks were left to the game (format 15): it cannot be extended"},
      {"--record names the ROM through a hard link", head(2, digest), keys, dir.file("hard.gbc"), no_profile,
       "--record names a file of this game or of its settings (" + rom + ")"},
      {"--record names the save", head(2, digest), keys, dir.file("game.sav"), no_profile,
       "--record names a file of this game or of its settings (" + dir.file("game.sav") + ")"},
      {"--record names the save not there yet, another way", head(2, digest), keys, dir.file("sub/../game.sav"),
       no_profile, "--record names a file of this game or of its settings (" + dir.file("game.sav") + ")"},
      {"--record names the savestate through a link to its folder", head(2, digest), keys,
       dir.file("folder-link/game.state"), no_profile,
       "--record names a file of this game or of its settings (" + dir.file("game.state") + ")"},
      {"the recording's .sram would be the save", head(2, digest), keys, dir.file("game"), no_profile,
       "--record names a file of this game or of its settings (" + dir.file("game.sram") + ")", dir.file("game.sram")},
      {"a continuous option the profile lacks", head(6, digest, "none", "continuous-transitions,continuous-diagonal"),
       keys, "", [](kestrin_compat &c) { c.continuous_diagonal = 0; },
       "the route was recorded with --continuous-diagonal, which Synthetic game does not support"},
      {"swim hold the profile lacks", head(5, digest, "none", "swim-hold"), keys, "",
       [](kestrin_compat &c) { c.swim_hold = 0; },
       "the route was recorded with --swim-hold, which Synthetic game does not support"},
      {"a swim hold change the profile lacks", head(10, digest), keys + "20 set swim-hold on\n", "",
       [](kestrin_compat &c) { c.swim_hold = 0; },
       "the route changes the swim's hold, which Synthetic game does not support"},
      {"instant text the profile lacks", head(12, digest), keys + "20 set text-speed instant\n", "",
       [](kestrin_compat &c) { c.text_instant = 0; },
       "the route was recorded with the instant text, which Synthetic game does not support"},
      {"a cheat this version does not know", head(7, digest, "none", "cheat-ammo,cheat-flying"), keys, "", no_profile,
       "the route was recorded with a cheat this version does not know (cheat-ammo,cheat-flying)"},
      {"cheats the profile lacks", head(7, digest, "none", "cheat-ammo"), keys, "",
       [](kestrin_compat &c) { c.cheats = 0; },
       "the route was recorded with --cheats, which Synthetic game does not support"},
      {"a cheat change this version does not know", head(8, digest), keys + "20 cheat flying on\n", "", no_profile,
       "the route changes a cheat this version does not know (flying)"},
      {"a cheat change the profile lacks", head(8, digest), keys + "20 cheat ammo on\n", "",
       [](kestrin_compat &c) { c.cheats = 0; }, "the route changes a cheat, which Synthetic game does not support"},
      {"a language", head(4, digest, "none", "language-fr"), keys, "", no_profile,
       "the route was played in a language (fr): replay it with --language fr and its European ROM"},
      {"a language code too long to be one", head(4, digest, "none", "language-abcdefgh"), keys, "", no_profile,
       "the route was played in a language (abcdefgh): replay it with --language abcdefgh and its European ROM"},
      {"item-hotkey events the profile lacks", head(14, digest), keys + "20 sound 4c\n", "",
       [](kestrin_compat &c) { c.item_hotkeys = 0; }, "Synthetic game does not support the item hotkeys yet"},
  };
  // The rows edit the fixture's one game, so its profile is copied here and put back before each
  // row and after the last.
  const kestrin_compat original = game.game.compat;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    game.game.compat = original;
    c.profile(game.game.compat);
    ASSERT_TRUE(write_text(route, route_text(c.header, c.inputs)));
    // No row may find a save left by another: the messages say "sram none", and one row needs the
    // save not to exist yet.
    std::filesystem::remove(dir.file("game.sav"));
    // Five frames are enough, since none of these runs should start; one that did would end soon
    // by itself.
    auto run = session(route, c.record, 5);
    if (!c.save.empty()) run->options.save = c.save.c_str();
    EXPECT_EQ(run->run(), 1) << run->err;
    // The message sits in a fixed buffer. The folder's path can make a text longer than that, so
    // the expected one is cut at the same length.
    EXPECT_EQ(run->result.message, c.expected.substr(0, sizeof run->result.message - 1));
    EXPECT_TRUE(run->has_line("kestrin: " + std::string(run->result.message))) << run->err;
    EXPECT_FALSE(file_exists(out)) << "a refused recording writes no route";
  }
  game.game.compat = original;
}

// What the replay check brings in line with the route, one row a case: each with its line.
TEST_F(SessionRouteTest, TheChecksAdjustmentsWithTheirLines) {
  const std::string route = dir.file("r.route");
  const std::string keys = "0 keys 00\n10 keys 01\n";
  const std::string mgba = std::string("kestrin: core ") + kestrin_core_version_mgba;
  // Whether SameBoy is built in changes what two rows expect: without it one has no difference to
  // report and the other ends in a refusal.
  const bool sameboy = kestrin_core_kind_available(kestrin_core_kind_sameboy) != 0;
  struct Case {
    const char *name;
    RouteHeader header;
    std::function<void(SessionRun &)> set;
    std::vector<std::string> lines;
    uint32_t swim_hold = 0, cheats = 0, instant = 0;  // the guest's at frame 5
    // Null means the run has to succeed. Otherwise the lines still come, and then the start fails
    // with this text.
    const char *refusal = nullptr;
  };
  const auto plain = [](SessionRun &) {};
  // "mgba" left out makes this a SameBoy route; the one after it has no core line at all, so it
  // counts as recorded with the joypad bouncing.
  RouteHeader sameboy_route = head(2, header.rom);
  sameboy_route.core = "joypad-bouncing-off";
  RouteHeader bouncing_route = head(2, header.rom);
  bouncing_route.core = "";
  const std::vector<Case> cases = {
      {"the route's swim hold turned on",
       head(5, header.rom, "none", "swim-hold"),
       plain,
       {"kestrin: the route was recorded with --swim-hold: the replay plays with it",
        "kestrin: swim's hold on: a direction held swims as the best tapping does"},
       1},
      {"swim hold turned off for a route without it",
       head(5, header.rom),
       [](SessionRun &r) { r.options.swim_hold = 1; },
       {"kestrin: the route was recorded without --swim-hold: the replay plays without it"}},
      {"the route's cheats turned on",
       head(7, header.rom, "none", "cheat-no-damage"),
       plain,
       {"kestrin: the route was recorded with --cheats no-damage: the replay plays with them",
        "kestrin: cheats on: no-damage"},
       0,
       kestrin_cheat_no_damage},
      {"cheats turned off for a route without them",
       head(7, header.rom),
       [](SessionRun &r) {
         r.options.cheats = kestrin_cheat_no_damage;
         r.options.cheats_given = 1;
       },
       {"kestrin: the route was recorded without cheats: the replay plays without them"}},
      {"the route's core (mGBA) without --core", head(2, header.rom),
       [](SessionRun &r) {
         // 0 stands for no --core, which leaves the settings' core to be overruled by the route's.
         r.options.core = 0;
         r.settings->core = kestrin_core_kind_sameboy;
       },
       // The settings' SameBoy is mGBA in a build without SameBoy: then the cores do not differ.
       sameboy ? std::vector<std::string>{"kestrin: the route was recorded on mGBA: it replays on it", mgba}
               : std::vector<std::string>{mgba}},
      {"the route's core (SameBoy) without --core",
       sameboy_route,
       [](SessionRun &r) {
         r.options.core = 0;
         r.settings->core = kestrin_core_kind_mgba;
       },
       {"kestrin: the route was recorded on SameBoy: it replays on it"},
       0,
       0,
       0,
       sameboy ? nullptr : kestrin_core_sameboy_absent},
      {"the route's instant text turned on",
       head(12, header.rom, "none", "text-instant"),
       plain,
       {"kestrin: the route was recorded with the instant text speed: the replay plays with it",
        "kestrin: text speed instant: each line of the text box whole"},
       0,
       0,
       1},
      {"instant text turned off for a route without it",
       head(12, header.rom),
       [](SessionRun &r) { r.options.text_speed = 2; },
       {"kestrin: the route was recorded with the classic text speed: the replay plays with it"}},
      // The route's text layout is taken, then checked as the options are: it needs the Enhanced view.
      {"the route's compact text",
       head(9, header.rom, "none", "text-compact"),
       plain,
       {"kestrin: the route was recorded with the compact text: the replay plays with it"},
       0,
       0,
       0,
       "--text compact plays in Enhanced alone, on Ages, Seasons and the fan games made on them"},
      {"the route's wide text box",
       head(11, header.rom, "none", "text-box-wide"),
       plain,
       {"kestrin: the route was recorded with the wide text box: the replay plays with it"},
       0,
       0,
       0,
       "--text-box wide plays in Enhanced alone, on Ages, Seasons and the fan games made on them"},
      {"joypad bouncing that mGBA does not emulate",
       bouncing_route,
       plain,
       {std::string("kestrin: the route was recorded with SameBoy's joypad bouncing, which ") +
        kestrin_core_version_mgba + " does not emulate: replayed without it"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_text(route, route_text(c.header, keys)));
    auto run = session(route, "", 20);
    run->options.diagnostics = 1;
    c.set(*run);
    FrameScript frames;
    // Starting values that no row expects, so a run that never reaches frame 5 fails the
    // comparisons instead of passing by chance.
    int swim_hold = -1;
    uint32_t cheats = 99;
    int instant = -1;
    frames.at[5] = [&](kestrin_session *s) {
      swim_hold = kestrin_guest_swim_hold(s->guest);
      cheats = kestrin_guest_cheats(s->guest);
      instant = kestrin_guest_text_instant(s->guest);
    };
    script(frames);
    const int status = run->run();
    // Checked before the refusal, because the adjustments are printed even when the start fails
    // after them.
    for (const std::string &line : c.lines) EXPECT_TRUE(run->has_line(line)) << line << "\n" << run->err;
    if (c.refusal) {
      EXPECT_EQ(status, 1);
      EXPECT_STREQ(run->result.message, c.refusal);
      // A refused run plays no frame, so the three values were never sampled.
      continue;
    }
    ASSERT_EQ(status, 0) << run->err;
    EXPECT_EQ(swim_hold, static_cast<int>(c.swim_hold));
    EXPECT_EQ(cheats, c.cheats);
    EXPECT_EQ(instant, static_cast<int>(c.instant));
  }
}

// The route's cheat and setting changes apply at their frames and are written again into the recording;
// the buttons of the last "keys" line hold until the route's last line of any kind.
TEST_F(SessionRouteTest, ChangesApplyAtTheirFramesAndTheRouteEndsAfterItsLastLine) {
  const std::string route = dir.file("r.route"), out = dir.file("out.route");
  // The last line is at 900, so the route ends at 901, long after its last keys. The window choice
  // at 700 is checked through the recorded lines at the end, not through a line on stderr.
  const std::string inputs =
      "0 keys 00\n"
      "100 keys 01\n"
      "300 cheat no-damage on\n"
      "500 keys 00\n"
      "600 set swim-hold on\n"
      "650 set text-speed instant\n"
      "700 set window 3\n"
      "900 cheat no-damage off\n";
  ASSERT_TRUE(write_text(route, route_text(head(12, header.rom), inputs)));
  auto run = session(route, out, 950);
  FrameScript frames;
  std::map<uint32_t, uint32_t> cheats;
  std::map<uint32_t, int> swim_hold, instant;
  std::map<uint32_t, uint8_t> keys;
  // The frames lie on both sides of the changes at 300, 600 and 900; 601 and 899 enclose the one
  // at 650, and 450 is inside the stretch where right is held.
  for (uint32_t frame : {299u, 301u, 450u, 599u, 601u, 899u, 901u}) {
    // The frame is captured by value because the loop reuses its variable; the maps are captured
    // by reference and filled during the run.
    frames.at[frame] = [&, frame](kestrin_session *s) {
      cheats[frame] = kestrin_guest_cheats(s->guest);
      swim_hold[frame] = kestrin_guest_swim_hold(s->guest);
      instant[frame] = kestrin_guest_text_instant(s->guest);
      keys[frame] = kestrin_core_peek(s->core, session_keys);
    };
  }
  script(frames);
  ASSERT_EQ(run->run(), 0) << run->err;
  // Comparing whole maps also shows that each sampled frame was reached, since a missing one would
  // leave out its entry.
  EXPECT_EQ(cheats,
            (std::map<uint32_t, uint32_t>{{299, 0}, {301, 1}, {450, 1}, {599, 1}, {601, 1}, {899, 1}, {901, 0}}));
  EXPECT_EQ(swim_hold, (std::map<uint32_t, int>{{299, 0}, {301, 0}, {450, 0}, {599, 0}, {601, 1}, {899, 1}, {901, 1}}));
  EXPECT_EQ(instant, (std::map<uint32_t, int>{{299, 0}, {301, 0}, {450, 0}, {599, 0}, {601, 0}, {899, 1}, {901, 1}}));
  EXPECT_EQ(keys[450], 0x10);  // right, held from frame 100
  EXPECT_EQ(keys[599], 0x00);
  // No line of the start for aids that only the route turns on later.
  EXPECT_TRUE(run->lines_starting("kestrin: cheats on").empty()) << run->err;
  EXPECT_TRUE(run->lines_starting("kestrin: swim's hold on:").empty()) << run->err;
  EXPECT_TRUE(run->lines_starting("kestrin: text speed instant:").empty()) << run->err;
  const std::vector<std::string> changes = {
      "kestrin: cheats from frame 300: no-damage", "kestrin: swim's hold on from frame 600",
      "kestrin: text speed instant from frame 650", "kestrin: cheats from frame 900: none",
      "kestrin: route finished at frame 901; without a window the game runs on without input"};
  // Each line must be found after the one before it, so this checks the order as well as the
  // presence.
  size_t at = 0;
  for (const std::string &line : changes) {
    const size_t found = run->err.find(line + "\n");
    ASSERT_NE(found, std::string::npos) << line << "\n" << run->err;
    EXPECT_GT(found, at) << line;
    at = found;
  }
  // An extension of a route with changes is written at format 16, its lines the route's own.
  EXPECT_EQ(read_text(out).rfind("kestrin-route 16\n", 0), 0u);
  EXPECT_EQ(input_lines(out), input_lines(route));
}

// Without a window and without a frame limit nobody can take the controls once the route's buttons end: the run
// ends there, its frames the route's, with its line and its summary. A route without a key change is over at its
// first frame. With a frame limit the run goes on to it without input (no keys to speak of).
TEST_F(SessionRouteTest, AWindowlessReplayWithoutAFrameLimitEndsWithItsRoute) {
  const std::string route = dir.file("short.route");
  // frames is the limit given, with 0 for none, and ran is how many frames were played. Keys that
  // end at frame 149 make 150 frames, counted from 0, and the end is announced at 150. The empty
  // route is announced at frame 0 but still plays that one frame.
  struct Case {
    const char *name;
    std::string inputs;
    uint32_t frames;  // "--frames"
    uint32_t ran;
    std::string line;
    unsigned format = 2;
  };
  const std::vector<Case> cases = {
      {"keys to frame 149", "0 keys 00\n40 keys 11\n149 keys 00\n", 0, 150,
       "kestrin: route finished at frame 150; without a window nobody takes the controls: the run ends"},
      {"a setting changed after the last keys", "0 keys 10\n100 keys 00\n200 set window 3\n", 0, 201,
       "kestrin: route finished at frame 201; without a window nobody takes the controls: the run ends", 10},
      {"no key change", "", 0, 1,
       "kestrin: route finished at frame 0; without a window nobody takes the controls: the run ends"},
      {"a frame limit", "0 keys 00\n40 keys 11\n149 keys 00\n", 300, 300,
       "kestrin: route finished at frame 150; without a window the game runs on without input"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RouteHeader h = header;
    h.format = c.format;
    ASSERT_TRUE(write_text(route, route_text(h, c.inputs)));
    FrameScript frames;
    // A run that does not end by itself is ended as a signal ends it, and fails.
    frames.at[5000] = [](kestrin_session *) {
      ADD_FAILURE() << "the replay runs past its route";
      std::raise(SIGTERM);
    };
    script(frames);
    auto run = session(route, "", c.frames);
    ASSERT_EQ(run->run(), 0) << run->err;
    // The script dies with this turn of the loop, so the hook is cleared before the next. When the
    // assertion above fails instead, TearDown does it.
    kestrin_session_seam_frame(nullptr, nullptr);
    EXPECT_EQ(run->result.frames, c.ran) << run->err;
    EXPECT_TRUE(run->has_line(c.line)) << run->err;
    // Exactly one such line, whether the run stops there or goes on to its limit.
    EXPECT_EQ(run->lines_starting("kestrin: route finished").size(), 1u) << run->err;
    // The summary comes after the route's end.
    const size_t summary =
        run->err.find("kestrin: " + std::to_string(c.ran) + (c.ran == 1 ? " frame" : " frames") + ", 0 late");
    // The summary is searched with the noun's form that fits the count, "1 frame" for the empty
    // route.
    ASSERT_NE(summary, std::string::npos) << run->err;
    EXPECT_GT(summary, run->err.find(c.line));
  }
}

// A change from the pause that differs from the current choice ends the replay before it applies; a window
// choice does not end it and is recorded; a change to the choice in force does nothing.
TEST_F(SessionRouteTest, APendingChangeEndsTheReplayAWindowChoiceDoesNot) {
  const std::string route = dir.file("r.route"), out = dir.file("out.route");
  // The cheat line at 50 switches off what is already off. It does not end the replay, and the
  // expected recording has no line for it.
  ASSERT_TRUE(write_text(
      route, route_text(head(8, header.rom), "0 keys 00\n50 cheat no-damage off\n100 keys 01\n500 keys 00\n")));
  // applied is the line printed when the change takes effect, recorded the line it leaves in the
  // new route.
  struct Case {
    const char *what;
    std::function<void(kestrin_session *)> change;
    std::string applied, recorded;
  };
  const std::vector<Case> cases = {
      {"the cheats changed",
       [](kestrin_session *s) {
         // The first member says that a choice is waiting, the second is the choice; {1, 0}
         // further down is therefore a request for "off" and not an empty one.
         s->pending_cheats = {1, kestrin_cheat_no_damage};
       },
       "kestrin: cheats from frame 200: no-damage", "200 cheat no-damage on"},
      {"the swim's hold changed",
       [](kestrin_session *s) {
         s->pending_swim_hold = {1, 1};
       },
       "kestrin: swim's hold on from frame 200", "200 set swim-hold on"},
      {"the text speed changed",
       [](kestrin_session *s) {
         // Instant is 1 here, while the options' text_speed takes 2 for it.
         s->pending_text_speed = {1, 1};
       },
       "kestrin: text speed instant from frame 200", "200 set text-speed instant"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto run = session(route, out, 300);
    FrameScript frames;
    // Placed 50 frames before the change under test, so the replay still being on at frame 199
    // shows that the window choice did not end it.
    frames.at[150] = [](kestrin_session *s) { s->window_to_record = 3; };
    frames.at[160] = [](kestrin_session *s) {
      s->pending_cheats = {1, 0};  // all as they are: nothing
      s->pending_swim_hold = {1, 0};
      s->pending_text_speed = {1, 0};
    };
    frames.at[200] = c.change;
    // Both start at the opposite of what is expected, so a frame that is never reached fails the
    // test.
    uint32_t replaying_at_199 = 0, replaying_at_201 = 1;
    frames.at[199] = [&](kestrin_session *s) { replaying_at_199 = s->replaying; };
    frames.at[201] = [&](kestrin_session *s) { replaying_at_201 = s->replaying; };
    script(frames);
    ASSERT_EQ(run->run(), 0) << run->err;
    EXPECT_EQ(replaying_at_199, 1u);
    EXPECT_EQ(replaying_at_201, 0u);
    // Both lines name frame 200, so their order in the text is what shows that the replay stops
    // before the change applies.
    const size_t stopped = run->err.find("kestrin: route replay stopped by " + std::string(c.what) +
                                         " at frame 200; without a window the game runs on without input\n");
    const size_t applied = run->err.find(c.applied + "\n");
    ASSERT_NE(stopped, std::string::npos) << run->err;
    ASSERT_NE(applied, std::string::npos) << run->err;
    EXPECT_LT(stopped, applied);
    // A replay that was stopped must not be reported as finished too, although the run goes on
    // past frame 200.
    EXPECT_TRUE(run->lines_starting("kestrin: route finished").empty()) << run->err;
    EXPECT_EQ(run->lines_starting("kestrin: route replay stopped").size(), 1u) << run->err;
    // From frame 200 the player's buttons (none) are recorded.
    EXPECT_EQ(input_lines(out),
              (std::vector<std::string>{"0 keys 00", "100 keys 01", "150 set window 3", c.recorded, "200 keys 00"}));
  }
}

// Without "--core" the route's core wins over the settings', with a line when the two differ; an unreadable
// route leaves the choice to the replay check's refusal.
TEST_F(SessionRouteTest, TheRoutesCoreWinsWithItsLine) {
  const std::string route = dir.file("r.route");
  RouteHeader on_sameboy = head(2, header.rom);
  on_sameboy.core = "joypad-bouncing-off";
  // Two kinds of route against two settings. The expected core follows the route in all four rows,
  // and the line stays empty where the settings agree with it.
  struct Case {
    RouteHeader header;
    int32_t settings, expected;
    std::string line;
  };
  const std::vector<Case> cases = {
      {head(2, header.rom), kestrin_core_kind_sameboy, kestrin_core_kind_mgba,
       "kestrin: the route was recorded on mGBA: it replays on it\n"},
      {head(2, header.rom), kestrin_core_kind_mgba, kestrin_core_kind_mgba, ""},
      {on_sameboy, kestrin_core_kind_mgba, kestrin_core_kind_sameboy,
       "kestrin: the route was recorded on SameBoy: it replays on it\n"},
      {on_sameboy, kestrin_core_kind_sameboy, kestrin_core_kind_sameboy, ""},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(write_text(route, route_text(c.header, "0 keys 00\n")));
    testing::internal::CaptureStderr();
    // Called directly, without a session: it reads the route's header and answers with a core
    // kind, so SameBoy need not be built in for these rows.
    EXPECT_EQ(kestrin_session_route_core(route.c_str(), c.settings), c.expected);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(kestrin_session_route_core(dir.file("missing.route").c_str(), kestrin_core_kind_sameboy),
            kestrin_core_kind_sameboy);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A recording from the game's own save: the header names the game, the ROM, the save's digest, the options
// and the core; the save goes beside the route. Without a guest, or when the fingerprint file cannot be
// opened, the route is recorded without fingerprints.
TEST_F(SessionRouteTest, ARecordingWritesItsHeaderAndStartingSram) {
  const std::string out = dir.file("out.route");
  std::vector<uint8_t> save(8192);
  for (size_t i = 0; i < save.size(); ++i) save[i] = static_cast<uint8_t>(i ^ 0x3c);
  char digest[41];
  kestrin_sha1_hex(save.data(), save.size(), digest);
  for (const bool guest : {false, true}) {
    SCOPED_TRACE(guest ? "with a guest, the fingerprint file a folder" : "without a guest");
    ASSERT_TRUE(write_bytes(dir.file("game.sav"), save));  // the run stores the game's save again at its end
    // The folder takes the name of the fingerprint file, which makes it impossible to open as one.
    // It has to be still there after the run, as the recording must not remove what is not a plain
    // file.
    std::filesystem::remove_all(out + ".session.tsv");
    if (guest) std::filesystem::create_directory(out + ".session.tsv");
    auto run = session("", out, 30);
    // The aids are what bring a guest in. With all three off the route is written in format 2,
    // with them in format 12.
    run->options.swim_hold = guest ? 1 : 0;
    run->options.cheats = guest ? uint32_t{kestrin_cheat_no_damage} : 0u;
    run->options.text_speed = guest ? 2 : 0;
    ASSERT_EQ(run->run(), 0) << run->err;
    EXPECT_EQ(run->result.route_written, 1u);
    // The header has its own order of options, the instant text before the cheat, whatever the
    // order they were set in above.
    const std::string options = guest ? "options swim-hold,text-instant,cheat-no-damage\n" : "";
    // Nobody presses a button in the 30 frames, so the inputs are the one opening line. The digest
    // is that of the save as the run found it.
    EXPECT_EQ(read_text(out), "kestrin-route " + std::string(guest ? "12" : "2") + "\ngame ages\nrom_sha1 " +
                                  header.rom + "\nsram_sha1 " + digest + "\n" + options +
                                  "core joypad-bouncing-off,mgba\ninputs\n0 keys 00\n");
    EXPECT_EQ(read_bytes(out + ".sram"), save);
    EXPECT_EQ(std::filesystem::is_directory(out + ".session.tsv"), guest);
    EXPECT_EQ(run->has_line("kestrin: the route is recorded without its fingerprints: " + out +
                            ".session.tsv is not a plain file"),
              guest)
        << run->err;
  }
  // The fingerprints' temporary cannot be made: the line names the file with the reason.
  std::filesystem::remove_all(out + ".session.tsv");
  ASSERT_TRUE(write_bytes(dir.file("game.sav"), save));
  // A copy of the system's operations with one replaced, so everything but the fingerprints'
  // temporary is written for real and the route itself still succeeds.
  kestrin_file_ops refused = kestrin_file_ops_system;
  refused.open = [](const char *path) -> FILE * {
    if (std::strstr(path, ".session.tsv.partial-") == nullptr) return kestrin_file_ops_system.open(path);
    // The reported reason is taken from errno, so it has to be set for the line to end in
    // "Permission denied".
    errno = EACCES;
    return nullptr;
  };
  kestrin_session_seam_route_file_ops(&refused);
  auto run = session("", out, 30);
  // Without an aid there would be no guest, and so no fingerprint file to open.
  run->options.swim_hold = 1;
  const int status = run->run();
  // The seam holds the address of a local, so it is cleared before the assertion that could leave
  // the test.
  kestrin_session_seam_route_file_ops(nullptr);
  ASSERT_EQ(status, 0) << run->err;
  EXPECT_TRUE(run->has_line("kestrin: the route is recorded without its fingerprints: cannot write " + out +
                            ".session.tsv: Permission denied"))
      << run->err;
  EXPECT_FALSE(file_exists(out + ".session.tsv"));
}

// A start that fails after --record (at each later step) leaves an earlier route at that path and its
// ".sram" byte for byte, and says nothing was written.
// A recording ended before its first frame (a signal during the start) has nothing to write: it says so, as
// every other end does, and leaves the route named as it was.
TEST_F(SessionRouteTest, ARecordingEndedBeforeItsFirstFrameSaysSo) {
  const std::string out = dir.file("out.route");
  const std::string earlier = route_text(header, "0 keys 00\n40 keys 10\n90 keys 00\n");
  // The handler must be in place before the raise below, since SIGTERM would otherwise end the
  // test program itself.
  kestrin_run_signals_catch();
  for (const bool with_earlier : {false, true}) {
    SCOPED_TRACE(with_earlier ? "an earlier route" : "no route yet");
    std::filesystem::remove(out);
    if (with_earlier) {
      ASSERT_TRUE(write_text(out, earlier));
    }
    // Raised anew for each pass, as one signal ends one run.
    ASSERT_EQ(std::raise(SIGTERM), 0);  // noted before the first frame
    auto run = session("", out, 30);
    // Being ended by a signal is a normal end with status 0, even with nothing recorded.
    EXPECT_EQ(run->run(), 0) << run->err;
    EXPECT_EQ(run->result.frames, 0u);
    EXPECT_EQ(run->result.route_written, 0u);
    const std::string said = with_earlier ? "nothing was recorded; the earlier route at " + out + " stays"
                                          : "nothing was recorded; no route was written to " + out;
    EXPECT_TRUE(run->has_line("kestrin: route recording finished, no frame played: " + said)) << run->err;
    if (with_earlier) {
      EXPECT_EQ(read_text(out), earlier);
    } else {
      EXPECT_FALSE(std::filesystem::exists(out));
    }
    EXPECT_EQ(temporaries_of(out, ".partial"), 0);
  }
}

// The earlier route and its SRAM are written afresh for each step. The old SRAM is all 0x21 and
// the game's save all 0x42, so a recording that had put its own in place would show at once.
TEST_F(SessionRouteTest, AFailedStartLeavesAnEarlierRecordingAsItWas) {
  const std::string out = dir.file("out.route");
  const std::string earlier = route_text(header, "0 keys 00\n40 keys 10\n90 keys 00\n");
  const std::vector<uint8_t> earlier_sram(8192, 0x21), save(8192, 0x42);
  // These numbers go straight to the seam, so they have to follow any renumbering of the start's
  // steps.
  for (const int step : {19, 20, 23, 25, 26, 28}) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(write_text(out, earlier));
    ASSERT_TRUE(write_bytes(out + ".sram", earlier_sram));
    ASSERT_TRUE(write_bytes(dir.file("game.sav"), save));
    kestrin_session_seam_fail_at(step);
    auto run = session("", out, 30);
    // This gives the run a guest and with it a fingerprint file, whose temporary is looked for
    // below along with the route's.
    run->options.swim_hold = 1;
    EXPECT_EQ(run->run(), 1) << run->err;
    // 0 switches the failure off again, before the next turn sets its own step.
    kestrin_session_seam_fail_at(0);
    EXPECT_EQ(read_text(out), earlier);
    EXPECT_EQ(read_bytes(out + ".sram"), earlier_sram);
    EXPECT_EQ(run->result.route_written, 0u);
    EXPECT_TRUE(run->lines_starting("kestrin: route recording").empty()) << run->err;
    EXPECT_EQ(temporaries_of(out, ".partial"), 0);
    EXPECT_EQ(temporaries_of(out + ".session.tsv", ".partial"), 0);
  }
}

// A recording whose file cannot be finished (a write that stops half way, as on a full disk, a failed flush,
// sync, close or rename) says so with the reason, is not put in place, and fails the run; the earlier route
// stays.
TEST_F(SessionRouteTest, ARecordingThatCannotBeFinishedFailsTheRunAndKeepsTheEarlierRoute) {
  const std::string out = dir.file("out.route");
  const std::string earlier = route_text(header, "0 keys 00\n");
  // Opening is not in the list: these are the steps that come once the temporary exists, where a
  // half-written file could be left over or put in place.
  for (const file_step step :
       {file_step::write, file_step::flush, file_step::sync, file_step::close, file_step::rename}) {
    SCOPED_TRACE(static_cast<int>(step));
    ASSERT_TRUE(write_text(out, earlier));
    // Each step starts without a save, whatever the run before it left.
    std::filesystem::remove(dir.file("game.sav"));
    failing_step = step;
    kestrin_session_seam_route_file_ops(&failing_file_ops);
    auto run = session("", out, 30);
    const int status = run->run();
    // Both the operations and the failing step are put back before the checks, so a failed check
    // cannot leave them set for another test.
    kestrin_session_seam_route_file_ops(nullptr);
    failing_step = file_step::none;
    EXPECT_EQ(status, 1) << run->err;
    // The reason after the colon differs from step to step, so the line is matched by its start,
    // and there must be exactly one.
    EXPECT_EQ(run->lines_starting("kestrin: cannot finish writing " + out + ": ").size(), 1u) << run->err;
    EXPECT_TRUE(run->lines_starting("kestrin: route recording").empty()) << run->err;
    EXPECT_EQ(run->result.route_written, 0u);
    EXPECT_EQ(read_text(out), earlier);
    EXPECT_EQ(temporaries_of(out, ".partial"), 0);
  }
}

// Without an earlier route at the name, the files at its companions' names that the new set does not write are
// none of the recording's: they stay byte for byte.
TEST_F(SessionRouteTest, WithoutAnEarlierRouteFilesAtItsCompanionsNamesStay) {
  const std::string out = dir.file("x.route");
  const std::vector<uint8_t> store = {'s', 't', 'o', 'r', 'e'}, trace = {'t', 'r', 'a', 'c', 'e'};
  // Both names are ones a recording could use beside its route, but this run has nothing to write
  // to either.
  ASSERT_TRUE(write_bytes(out + ".store", store));
  ASSERT_TRUE(write_bytes(out + ".mod.tsv", trace));
  auto run = session("", out, 30);
  ASSERT_EQ(run->run(), 0) << run->err;
  // Shows that a route really was put in place, so the two files stayed through a complete
  // recording and not through one that gave up early.
  EXPECT_TRUE(run->has_line("kestrin: route recording finished, written to " + out)) << run->err;
  EXPECT_EQ(read_bytes(out + ".store"), store);
  EXPECT_EQ(read_bytes(out + ".mod.tsv"), trace);
}

}  // namespace
}  // namespace kestrin::test
