// A synthetic game run in-process: the event log, F2, the changes asked between frames and the end of a start
// that fails at each of its steps.
#include "session_fixture.h"

#include "core/core.h"
#include "guest/guest.h"
#include "guest/guest_call.h"
#include "guest/guest_text_box.h"
#include "guest/guest_transaction.h"
#include "support/fake_backend.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>

namespace kestrin::test {
namespace {

// The seams are set through free functions that take no session, so a value one test puts there
// would still be there for the next. TearDown runs after the locals of the test body are
// destroyed, and the frame and backend seams were given pointers to such locals, so they are
// cleared before another test can start a run.
class SessionLiveTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to write
    // its ROM without a scratch directory.
    ASSERT_FALSE(dir.path.empty());
    rom = dir.file("game.gbc");
  }
  void TearDown() override {
    kestrin_session_seam_frame(nullptr, nullptr);
    kestrin_session_seam_backend(nullptr);
    kestrin_session_seam_fail_at(0);
  }
  // Hands over the address of the script, not a copy, so the FrameScript and the variables its
  // lambdas capture by reference must live until run() has returned.
  void script(FrameScript &frames) { kestrin_session_seam_frame(FrameScript::call, &frames); }
  ScratchDir dir;
  std::string rom;
};

// Counts matches that do not overlap. The callers put \n at both ends of a pattern, which ties it
// to a whole line: a longer line that merely contains the text does not count.
int count_matches(const std::string &text, const std::regex &line) {
  return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator()));
}

TEST_F(SessionLiveTest, TheEventLogWritesTheGamesEventsAndItsSummary) {
  SessionGame game;
  ASSERT_TRUE(game.ok);
  ASSERT_TRUE(write_bytes(rom, game.image));
  SessionRun run(rom);
  run.options.diagnostics = 1;
  run.options.frames = 200;
  ASSERT_EQ(run.run(), 0) << run.err;
  EXPECT_TRUE(run.has_line("kestrin: Oracle of Ages, Synthetic game ROM (" + game.game.digest + ")")) << run.err;
  EXPECT_TRUE(run.has_line("kestrin: diagnostics on, hooks armed")) << run.err;
  const std::string &err = run.err;
  // Exactly one match is asked for, so an event logged twice fails as well as one not logged. The
  // frame number in brackets is left open, because only distances between frames are fixed here.
  EXPECT_EQ(count_matches(err, std::regex("\\n\\[[0-9]+\\] 1 flag write, first c100 = 01\\n")), 1) << err;
  EXPECT_EQ(count_matches(err, std::regex("\\n\\[[0-9]+\\] 2 flag writes, first c101 = 02\\n")), 1) << err;
  EXPECT_EQ(
      count_matches(err, std::regex("\\n\\[[0-9]+\\] room enter: group 0 room 00 \\(large 0, state modifier 0\\)\\n")),
      1)
      << err;
  EXPECT_EQ(count_matches(err, std::regex("\\n\\[[0-9]+\\] room initialized: 0 interactions, 0 enemies, 0 parts\\n")),
            1)
      << err;
  EXPECT_EQ(count_matches(err, std::regex("\\n\\[[0-9]+\\] palette mix: palette_thread_mode entered 8; active group 0 "
                                          "room 00, scroll_mode 0, transition_state 0, tileset_palette 0, "
                                          "loaded_tileset_palette 0\\n")),
            1)
      << err;
  // The two flag lines stand three game frames apart, as the game wrote them.
  std::smatch one, two;
  ASSERT_TRUE(std::regex_search(err, one, std::regex("\\[([0-9]+)\\] 1 flag write")));
  ASSERT_TRUE(std::regex_search(err, two, std::regex("\\[([0-9]+)\\] 2 flag writes")));
  // Only the difference is compared, so the test does not depend on how many frames pass before
  // the first flag is written.
  EXPECT_EQ(std::stoul(two[1]) - std::stoul(one[1]), session_two_flags_frame - session_one_flag_frame);
  std::smatch summary;
  // The 3 flag writes are the sum of the two lines above, 1 and 2. The zeros for dropped, lost and
  // purged are spelt out in the pattern, so one dropped register write or one lost return capture
  // fails the test, while the counts that may vary are left as digits.
  ASSERT_TRUE(std::regex_search(
      err, summary,
      std::regex("kestrin: diagnostics: ([0-9]+) game frames, vblanks normal ([0-9]+) / lcd off [0-9]+ / artificial "
                 "[0-9]+ / repeat [0-9]+, 3 flag writes, [0-9]+ journaled register writes \\(0 dropped\\), return "
                 "captures lost 0, purged 0\\n")))
      << err;
  // The run is given 200 frames. A bound of 150 proves that the counters kept running through most
  // of them without fixing the exact number.
  EXPECT_GT(std::stoul(summary[1]), 150u);
  EXPECT_GT(std::stoul(summary[2]), 150u);
  // The summary follows the last event line, and the frame report follows the summary.
  EXPECT_LT(err.find("palette mix"), err.find("kestrin: diagnostics:"));
  EXPECT_LT(err.find("kestrin: diagnostics:"), std::string::npos);
}

TEST_F(SessionLiveTest, F2TogglesTheColourCorrectionStoresAndLogs) {
  SessionGame game;
  ASSERT_TRUE(game.ok);
  ASSERT_TRUE(write_bytes(rom, game.image));
  kestrin_fake_backend fake;
  // The three commands are numbered 3, 4 and 5, between the readings the script takes at 2 and 8.
  // The first reading therefore shows the state before the toggle and the second the state after
  // it.
  fake.events.push_back({3, {kestrin_event_command, 0, 0, kestrin_command_colour_correction}});
  fake.events.push_back({4, {kestrin_event_command, 0, 0, kestrin_command_enhanced_toggle}});
  fake.events.push_back({5, {kestrin_event_command, 0, 0, kestrin_command_save_state}});
  const kestrin_backend backend = kestrin_fake_backend_table(&fake);
  kestrin_session_seam_backend(&backend);
  SessionRun run(rom);
  const std::string settings = dir.file("settings.txt");
  // Points the settings at a file in the scratch directory, so that the toggle has somewhere to
  // store its value and the test can read it back.
  std::snprintf(run.settings->path, sizeof run.settings->path, "%s", settings.c_str());
  run.options.diagnostics = 1;
  run.options.frames = 10;
  FrameScript frames;
  // Starts at -1, which is neither on nor off, so a script entry that never ran cannot pass for a
  // reading.
  int correction_before = -1, correction_after = -1;
  frames.at[2] = [&](kestrin_session *s) { correction_before = kestrin_core_colour_correction(s->core); };
  frames.at[8] = [&](kestrin_session *s) { correction_after = kestrin_core_colour_correction(s->core); };
  script(frames);
  ASSERT_EQ(run.run(), 0) << run.err;
  EXPECT_EQ(correction_before, 1);
  EXPECT_EQ(correction_after, 0);
  // The toggle has to reach three places: the core, read at frame 8, the settings in memory, and
  // the settings file read back below.
  EXPECT_EQ(run.settings->colour_correction, 0u);
  EXPECT_TRUE(run.has_line("kestrin: colour correction off")) << run.err;
  EXPECT_TRUE(run.has_line("kestrin: state saved to " + dir.file("game.state"))) << run.err;
  EXPECT_TRUE(run.lines_starting("kestrin: Enhanced").empty()) << run.err;  // F3 without the view: nothing
  const std::vector<uint8_t> stored = read_bytes(settings);
  EXPECT_NE(std::string(stored.begin(), stored.end()).find("colour_correction=0\n"), std::string::npos);
  // One start and one stop show that the run used the fake backend and closed it once at its end.
  EXPECT_EQ(fake.start_calls, 1u);
  EXPECT_EQ(fake.stop_calls, 1u);
}

TEST_F(SessionLiveTest, AFailedHostLoopFailsTheRunAndStillReports) {
  const std::vector<uint8_t> image = session_plain_rom();
  ASSERT_TRUE(write_bytes(rom, image));
  kestrin_fake_backend fake;
  // The count starts at 0: presents 0 to 4 succeed and number 5 fails, which leaves 5 frames in
  // the result although 100 were asked for.
  fake.present_fails_at = 5;
  const kestrin_backend backend = kestrin_fake_backend_table(&fake);
  kestrin_session_seam_backend(&backend);
  SessionRun run(rom);
  run.options.frames = 100;
  const std::string screenshot = dir.file("shot.ppm");
  run.options.screenshot = screenshot.c_str();
  EXPECT_EQ(run.run(), 1);
  // Checked first and fatally, because with an empty message the next line would look for nothing
  // more than the bare prefix.
  ASSERT_STRNE(run.result.message, "");
  EXPECT_TRUE(run.has_line(std::string("kestrin: ") + run.result.message)) << run.err;
  EXPECT_EQ(run.lines_starting("kestrin: version").size(), 1u) << run.err;
  EXPECT_EQ(run.lines_starting("kestrin: 5 frames, ").size(), 1u) << run.err;
  EXPECT_EQ(run.result.frames, 5u);      // the sixth picture was not shown
  EXPECT_TRUE(file_exists(screenshot));  // the loop ran: the end writes its picture
}

TEST_F(SessionLiveTest, PendingSwimHoldChangesApplyAtTheNextFrameBegin) {
  SessionGame game;
  ASSERT_TRUE(game.ok);
  ASSERT_TRUE(write_bytes(rom, game.image));
  SessionRun run(rom);
  run.options.swim_hold = 1;
  run.options.frames = 40;
  FrameScript frames;
  // Each variable starts as the opposite of what is expected, so a script entry that never ran
  // fails the test.
  bool held_at_25 = true, held_at_35 = false;
  // The first member marks a request as pending and the second is the value wanted, so {1, 0} asks
  // for off. The entry only leaves the request; the session applies it, and the log names the same
  // frame, 20.
  frames.at[20] = [](kestrin_session *s) { s->pending_swim_hold = {1, 0}; };
  frames.at[25] = [&](kestrin_session *s) { held_at_25 = kestrin_guest_swim_hold(s->guest); };
  frames.at[30] = [](kestrin_session *s) { s->pending_swim_hold = {1, 1}; };
  frames.at[32] = [](kestrin_session *s) { s->pending_swim_hold = {1, 1}; };  // as it is: nothing
  frames.at[35] = [&](kestrin_session *s) {
    held_at_35 = kestrin_guest_swim_hold(s->guest);
    // The request made at frame 32 changed nothing, yet it must be consumed too. If it stayed
    // pending, it would be looked at again on later frames.
    EXPECT_EQ(s->pending_swim_hold.pending, 0u);
  };
  script(frames);
  ASSERT_EQ(run.run(), 0) << run.err;
  EXPECT_FALSE(held_at_25);
  EXPECT_TRUE(held_at_35);
  // Comparing the whole list also proves what is absent: the repeated request at frame 32 adds no
  // fourth line.
  const std::vector<std::string> lines = run.lines_starting("kestrin: swim's hold");
  EXPECT_EQ(lines, (std::vector<std::string>{"kestrin: swim's hold on: a direction held swims as the best tapping does",
                                             "kestrin: swim's hold off from frame 20",
                                             "kestrin: swim's hold on from frame 30"}));
}

TEST_F(SessionLiveTest, CheatsAtTheStartAndChangedBetweenFrames) {
  SessionGame game;
  ASSERT_TRUE(game.ok);
  ASSERT_TRUE(write_bytes(rom, game.image));
  SessionRun run(rom);
  run.options.cheats = kestrin_cheat_no_damage;
  run.options.cheats_given = 1;
  run.options.frames = 40;
  FrameScript frames;
  uint32_t at_25 = 9, at_35 = 9;
  // The second member is the whole set of cheats wanted, not one to switch: 0 turns all of them
  // off, and frame 30 gives the full set again.
  frames.at[20] = [](kestrin_session *s) { s->pending_cheats = {1, 0}; };
  frames.at[25] = [&](kestrin_session *s) { at_25 = kestrin_guest_cheats(s->guest); };
  frames.at[30] = [](kestrin_session *s) { s->pending_cheats = {1, kestrin_cheat_no_damage}; };
  frames.at[35] = [&](kestrin_session *s) { at_35 = kestrin_guest_cheats(s->guest); };
  script(frames);
  ASSERT_EQ(run.run(), 0) << run.err;
  EXPECT_EQ(at_25, 0u);
  EXPECT_EQ(at_35, kestrin_cheat_no_damage);
  // The prefix has no colon after it, so it gathers the start line, both changes and the summary
  // of the end in one ordered list. The summary is written although its counts are all 0.
  EXPECT_EQ(run.lines_starting("kestrin: cheats"),
            (std::vector<std::string>{"kestrin: cheats on: no-damage", "kestrin: cheats from frame 20: none",
                                      "kestrin: cheats from frame 30: no-damage",
                                      "kestrin: cheats: 0 hits cost no heart, 0 seeds, bombs or Bombchus kept, 0 "
                                      "payments cost nothing (0 rupees kept), 0 payments of a mod charged"}));
  // The end's cheats line comes after the frame report.
  EXPECT_LT(run.err.find("kestrin: version"), run.err.find("kestrin: cheats: "));
}

// The game calls its text wait once a frame with nothing pressed: each call while instant text is on is a
// press of A added.
TEST_F(SessionLiveTest, InstantTextAtTheStartAndChangedBetweenFrames) {
  SessionGame game;
  ASSERT_TRUE(game.ok);
  ASSERT_TRUE(write_bytes(rom, game.image));
  SessionRun run(rom);
  // The option and the request count differently: here 2 stands for instant, while in
  // pending_text_speed 1 is instant and 0 is classic.
  run.options.text_speed = 2;
  run.options.frames = 40;
  FrameScript frames;
  // One place for each frame number from 0 to 40, so a frame can be used as the index directly.
  uint32_t presses_at[41] = {};
  // Makes a script entry that stores the running total of presses at one frame. The frame is
  // captured by value because the parameter is gone once count returns, while the array is
  // captured by reference so that the test sees the result.
  auto count = [&](uint32_t frame) {
    return [&presses_at, frame](kestrin_session *s) {
      kestrin_guest_text_instant_counts(s->guest, &presses_at[frame], nullptr);
    };
  };
  frames.at[15] = count(15);
  frames.at[20] = [&](kestrin_session *s) {
    // The total is read before the request is left, so the value for frame 20 belongs wholly to
    // the first instant stretch, frames 0 to 19.
    count(20)(s);
    s->pending_text_speed = {1, 0};
  };
  frames.at[21] = count(21);
  frames.at[29] = count(29);
  frames.at[30] = [](kestrin_session *s) { s->pending_text_speed = {1, 1}; };
  frames.at[32] = [](kestrin_session *s) { s->pending_text_speed = {1, 1}; };  // as it is: nothing
  frames.at[35] = [&](kestrin_session *s) {
    count(35)(s);
    EXPECT_EQ(s->text_instant, 1u);
    EXPECT_EQ(kestrin_guest_text_instant(s->guest), 1);
  };
  script(frames);
  ASSERT_EQ(run.run(), 0) << run.err;
  EXPECT_GT(presses_at[15], 0u);  // the game's loop waits for text from its frame 1, after its start-up
  EXPECT_GT(presses_at[20], presses_at[15]);
  // Both readings lie inside the classic stretch, which runs from frame 20 to frame 29, so an
  // equal total means that no press was added between them.
  EXPECT_EQ(presses_at[29], presses_at[21]);  // classic: the game waits as it would
  EXPECT_GT(presses_at[35], presses_at[29]);
  const std::vector<std::string> lines = run.lines_starting("kestrin: text speed");
  EXPECT_EQ(lines, (std::vector<std::string>{"kestrin: text speed instant: each line of the text box whole",
                                             "kestrin: text speed classic from frame 20",
                                             "kestrin: text speed instant from frame 30"}));
  const std::vector<std::string> end = run.lines_starting("kestrin: instant text: ");
  ASSERT_EQ(end.size(), 1u) << run.err;
  // The first digit must be 1 to 9, so a summary with 0 presses does not match.
  EXPECT_TRUE(std::regex_match(
      end[0], std::regex("kestrin: instant text: [1-9][0-9]* presses of A for the text's lines, 0 voices kept")))
      << end[0];
  EXPECT_LT(run.err.find("kestrin: version"), run.err.find("kestrin: instant text: "));
}

// Turned on between frames in a run that started without it: the guest arms it then, and the end reports it.
TEST_F(SessionLiveTest, InstantTextTurnedOnLaterIsArmedThen) {
  SessionGame game;
  ASSERT_TRUE(game.ok);
  ASSERT_TRUE(write_bytes(rom, game.image));
  SessionRun run(rom);
  run.options.diagnostics = 1;  // a guest without instant text
  run.options.frames = 20;
  FrameScript frames;
  // Both start at the wrong answer. Frame 5 lies before the request at frame 10 and frame 15 after
  // it.
  int armed_before = 1, armed_after = 0;
  frames.at[5] = [&](kestrin_session *s) { armed_before = kestrin_guest_text_instant_armed(s->guest); };
  frames.at[10] = [](kestrin_session *s) { s->pending_text_speed = {1, 1}; };
  frames.at[15] = [&](kestrin_session *s) { armed_after = kestrin_guest_text_instant(s->guest); };
  script(frames);
  ASSERT_EQ(run.run(), 0) << run.err;
  EXPECT_EQ(armed_before, 0);
  EXPECT_EQ(armed_after, 1);
  // There is a single line, with its frame number, because the run began without the option and so
  // wrote no start line.
  EXPECT_EQ(run.lines_starting("kestrin: text speed"),
            std::vector<std::string>{"kestrin: text speed instant from frame 10"});
  EXPECT_EQ(run.lines_starting("kestrin: instant text: ").size(), 1u) << run.err;
}

TEST_F(SessionLiveTest, InstantTextWithoutItsPointsFailsTheStart) {
  // With false the game is built without the text points and the swim strokes. The image is still
  // valid, so game.ok holds and the failure comes from the run itself.
  SessionGame game(false);
  ASSERT_TRUE(game.ok);
  ASSERT_TRUE(write_bytes(rom, game.image));
  SessionRun run(rom);
  run.options.text_speed = 2;
  EXPECT_EQ(run.run(), 1);
  EXPECT_STREQ(run.result.message, "the instant text cannot find its points in this ROM");
  EXPECT_TRUE(run.lines_starting("kestrin: instant text").empty()) << run.err;
}

// The synthetic profile has compact text and the host text box, but neither plays outside the Enhanced view.
TEST_F(SessionLiveTest, CompactTextAndTheWideBoxNeedTheEnhancedView) {
  SessionGame game;
  ASSERT_TRUE(game.ok);
  ASSERT_TRUE(write_bytes(rom, game.image));
  for (const bool wide : {false, true}) {
    // Each pass gets a new run, so the option set for compact text is not still set when the wide
    // box is tried.
    SessionRun run(rom);
    (wide ? run.options.text_box : run.options.text) = 2;
    EXPECT_EQ(run.run(), 1);
    EXPECT_EQ(run.result.message, std::string(wide ? "--text-box wide" : "--text compact") +
                                      " plays in Enhanced alone, on Ages, Seasons and the fan games made on them");
    // The core line is present, so the refusal comes after the core was made and not while the
    // options are read.
    EXPECT_TRUE(run.lines_starting("kestrin: core ").size() == 1u) << run.err;
  }
}

// The same missing points that fail a start when asked for in the options only bring a message
// when asked for between frames. The run goes on and returns 0, and both the session's own fields
// and the guest must still show the old state.
TEST_F(SessionLiveTest, ARefusedChangeLeavesTheGameAsItWas) {
  SessionGame game(false);  // no stroke test nor text points in this game's tables
  ASSERT_TRUE(game.ok);
  ASSERT_TRUE(write_bytes(rom, game.image));
  SessionRun run(rom);
  run.options.diagnostics = 1;
  run.options.frames = 20;
  FrameScript frames;
  bool held = true;
  uint32_t live = 1;
  frames.at[10] = [](kestrin_session *s) { s->pending_swim_hold = {1, 1}; };
  frames.at[12] = [](kestrin_session *s) { s->pending_cheats = {1, kestrin_cheat_ammo}; };  // no point for it
  frames.at[13] = [](kestrin_session *s) { s->pending_text_speed = {1, 1}; };
  // Read after all three requests, made at frames 10, 12 and 13, so one entry can check each of
  // them.
  frames.at[15] = [&](kestrin_session *s) {
    EXPECT_EQ(s->text_instant, 0u);
    EXPECT_EQ(kestrin_guest_text_instant(s->guest), 0);
    EXPECT_EQ(s->cheats, 0u);
    EXPECT_EQ(kestrin_guest_cheats(s->guest), 0u);
    held = kestrin_guest_swim_hold(s->guest);
    live = s->swim_hold;
  };
  script(frames);
  ASSERT_EQ(run.run(), 0) << run.err;
  EXPECT_FALSE(held);
  EXPECT_EQ(live, 0u);
  // A refusal begins with "kestrin: the swim's hold", which this prefix does not match. An empty
  // list therefore means that no line claimed a change, and the refusal is looked for separately.
  EXPECT_EQ(run.lines_starting("kestrin: swim's hold"), std::vector<std::string>{});
  EXPECT_TRUE(run.has_line("kestrin: the swim's hold cannot be armed (its strokes are not in this ROM): it stays off"))
      << run.err;
  EXPECT_TRUE(
      run.has_line("kestrin: the cheats cannot be armed (their points are not in this ROM): they stay as they were"))
      << run.err;
  EXPECT_TRUE(run.lines_starting("kestrin: cheats").empty()) << run.err;
  EXPECT_TRUE(run.has_line(
      "kestrin: the instant text cannot be armed (its points are not in this ROM): the text stays classic"))
      << run.err;
  EXPECT_TRUE(run.lines_starting("kestrin: text speed").empty()) << run.err;
  EXPECT_TRUE(run.lines_starting("kestrin: instant text").empty()) << run.err;
}

TEST_F(SessionLiveTest, SwimHoldWithoutItsStrokesFailsTheStart) {
  SessionGame game(false);
  ASSERT_TRUE(game.ok);
  ASSERT_TRUE(write_bytes(rom, game.image));
  SessionRun run(rom);
  // Asked for at the start, the hold is a condition of the run: without its strokes run() returns
  // 1 instead of going on with the hold off.
  run.options.swim_hold = 1;
  EXPECT_EQ(run.run(), 1);
  EXPECT_STREQ(run.result.message, "the swim's hold cannot find its strokes in this ROM");
}

// A failure at each step of the start: the end writes only the lines of the parts made, and frees them.
TEST_F(SessionLiveTest, TheEndAfterAFailureAtEachStepHasOnlyThePartsMade) {
  SessionGame game;
  ASSERT_TRUE(game.ok);
  ASSERT_TRUE(write_bytes(rom, game.image));
  const std::string screenshot = dir.file("shot.ppm");
  // The steps lie on both sides of the points where a line first appears. The ROM line is absent
  // at 4 and present at 9, the core line absent at 9 and present at 10, the diagnostics summary
  // absent at 20 and present at 23.
  for (int step : {3, 4, 9, 10, 12, 16, 19, 20, 23, 28}) {
    SCOPED_TRACE(step);
    // Set again on each pass, since the seam holds one step at a time. TearDown puts it back to 0.
    kestrin_session_seam_fail_at(step);
    SessionRun run(rom);
    run.options.diagnostics = 1;
    run.options.swim_hold = 1;
    run.options.cheats = kestrin_cheat_no_damage;
    run.options.text_speed = 2;
    run.options.frames = 10;
    run.options.screenshot = screenshot.c_str();
    EXPECT_EQ(run.run(), 1);
    EXPECT_EQ(run.result.message, "injected failure at step " + std::to_string(step));
    EXPECT_TRUE(run.has_line("kestrin: injected failure at step " + std::to_string(step)));
    EXPECT_EQ(run.lines_starting("kestrin: Oracle of Ages").size(), step > 4 ? 1u : 0u);
    EXPECT_EQ(run.lines_starting("kestrin: core ").size(), step > 9 ? 1u : 0u);
    EXPECT_EQ(run.lines_starting("kestrin: diagnostics:").size(), step > 20 ? 1u : 0u);
    // Of the steps tried, only 28 is past 23, so it alone must show the start lines of the hold,
    // the cheats and the text speed.
    EXPECT_EQ(run.lines_starting("kestrin: swim's hold on").size(), step > 23 ? 1u : 0u);
    EXPECT_EQ(run.lines_starting("kestrin: cheats on").size(), step > 23 ? 1u : 0u);
    // The colon matters: "cheats on" is the start line and may be there at step 28, while
    // "cheats:" is the summary of the end, which must be missing at every step.
    EXPECT_TRUE(run.lines_starting("kestrin: cheats:").empty());
    EXPECT_EQ(run.lines_starting("kestrin: text speed instant").size(), step > 23 ? 1u : 0u);
    EXPECT_TRUE(run.lines_starting("kestrin: instant text:").empty());
    EXPECT_TRUE(run.lines_starting("kestrin: version").empty());
    EXPECT_TRUE(run.lines_starting("kestrin: colour correction").empty());
    // The frame loop never ran, so there is no picture to write, unlike the run whose backend
    // fails in the middle. The path is the same for each pass, so a file left by one step would
    // also fail those after it.
    EXPECT_FALSE(file_exists(screenshot));
    EXPECT_FALSE(file_exists(dir.file("game.sav")));
  }
}

}  // namespace
}  // namespace kestrin::test
