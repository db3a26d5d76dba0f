// The frame report over made-up host stats, the late frames, and the PPM writer with its failures.
#include "session_fixture.h"

#include "core/core.h"
#include "session/session_view.h"
#include "view/view_hidden.h"
#include "support/core_fixtures.h"
#include "support/failing_file_ops.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrin::test {
namespace {

// Checks the session's reporting and picture output without running a session: text is captured
// from stderr or a memory stream and compared with literals, pictures are read back as bytes. The
// fixture links a live core, default settings and a measured session, so report() needs just a
// kestrin_host_stats, which stats_of() fills with values whose milliseconds are easy to follow.
// Tests change the session and settings between reports to switch lines on and off. The PPM and
// black-line tests need none of this and stand outside the fixture.
class SessionReportTest : public testing::Test {
 protected:
  // A failed assertion here returns before the session is linked, and GoogleTest then skips the
  // test body but still calls TearDown.
  void SetUp() override {
    const std::vector<uint8_t> rom = busy_rom();
    const kestrin_core_options options{0, 0, kestrin_core_kind_mgba, 1};
    core = kestrin_core_create(rom.data(), rom.size(), &options);
    ASSERT_NE(core, nullptr);
    kestrin_settings_defaults(settings.get());
    // The session borrows plain pointers to what the fixture owns. With measured at 1 the report
    // goes past its frames line.
    session->core = core;
    session->settings = settings.get();
    session->measured = 1;
    std::snprintf(session->save_path, sizeof session->save_path, "game.sav");
  }
  // The core is a C handle that nothing else releases; the two unique_ptr members go later, with
  // the fixture itself.
  void TearDown() override { kestrin_core_destroy(core); }
  // The capture opens and closes around the one call, so the string holds a single report.
  // GoogleTest allows one stderr capture at a time, so callers must not hold another.
  std::string report(const kestrin_host_stats &stats) {
    testing::internal::CaptureStderr();
    kestrin_session_report_frames(session.get(), &stats);
    return testing::internal::GetCapturedStderr();
  }
  kestrin_core *core = nullptr;
  std::unique_ptr<kestrin_settings> settings = std::make_unique<kestrin_settings>();
  std::unique_ptr<kestrin_session> session = std::make_unique<kestrin_session>();
};

// Times are in nanoseconds. The totals grow with the frame count, so the averages stay at 2.50 and
// 0.50 ms whatever count a test asks for.
kestrin_host_stats stats_of(uint32_t frames, uint32_t late) {
  kestrin_host_stats stats{};
  stats.frames = frames;
  stats.late_frames = late;
  stats.saves = 3;
  stats.resyncs = 1;
  // Widened before multiplying: 3584 frames times 2500000 is 8960000000, which does not fit 32
  // bits.
  stats.time_total = uint64_t{frames} * 2500000;  // 2.5 ms a frame
  stats.time_presenting = uint64_t{frames} * 500000;
  // The four phases of the worst frame add up to its total: 6 + 1 + 1.5 + 0.5 = 9 ms.
  stats.worst_total = 9000000;
  stats.worst_frame = 77;
  stats.worst_run = 6000000;
  stats.worst_prepare = 1000000;
  stats.worst_present = 1500000;
  stats.worst_end = 500000;
  // Each maximum may come from a different frame, so these need not add up to worst_total: 6 +
  // 1.25 + 2 + 0.75 is 10 ms, not 9.
  stats.max_run = 6000000;
  stats.max_prepare = 1250000;
  stats.max_present = 2000000;
  stats.max_end = 750000;
  stats.over_12ms = 2;
  stats.over_one_frame = 1;
  return stats;
}

// Comparing the whole text holds line order, rounding and wording at once, so a new version or
// core string has to be changed here and in the windowless test. One late frame in 1000 sits
// exactly on the allowance, hence "held".
TEST_F(SessionReportTest, TheFrameReportInItsOrder) {
  EXPECT_EQ(report(stats_of(1000, 1)),
            "kestrin: version v1.4.0, build v1.4.0-0-g017209f, core mgba-c3c8e5e8\n"
            "kestrin: 1000 frames, 1 late, 1 resync, 3 saves written to game.sav\n"
            "kestrin: frame work 2.50 ms on average, 9.00 ms at most (budget 4 ms with hooks); 0.50 ms of the average "
            "is the presentation\n"
            "kestrin: the worst frame, 77: core 6.00 ms, view 1.00 ms, present 1.50 ms, end 0.50 ms; each phase at "
            "most: core 6.00, view 1.25, present 2.00, end 0.75 ms; frames over 12 ms: 2, over one frame (16.7 ms): "
            "1\n"
            "kestrin: frame budget held: 0 frames whose work, presentation left out, took over one frame past the "
            "first second (0 allowed), 1 late of 1000 (1 in 1000 allowed; none counted when the display paces)\n");
}

// Each count picks its noun's form by itself, and zero takes the plural.
TEST_F(SessionReportTest, ACountOfOneTakesTheSingular) {
  struct Case {
    uint32_t frames, resyncs, saves, over_budget;
    const char *counts, *budget;
  };
  for (const Case &c :
       {Case{1, 1, 1, 1, "1 frame, 0 late, 1 resync, 1 save written", "NOT held: 1 frame whose work"},
        Case{2, 0, 2, 0, "2 frames, 0 late, 0 resyncs, 2 saves written", "held: 0 frames whose work"}}) {
    SCOPED_TRACE(c.counts);
    kestrin_host_stats stats = stats_of(c.frames, 0);
    stats.resyncs = c.resyncs;
    stats.saves = c.saves;
    // This count feeds the budget verdict. It is separate from over_one_frame, which stats_of()
    // sets to 1 and which ends the worst frame's line.
    stats.work_over_one_frame = c.over_budget;
    const std::string text = report(stats);
    // The leading newline and the trailing file name tie the match to a whole line, so "1 frame"
    // cannot match the tail of a larger number.
    EXPECT_NE(text.find(std::string("\nkestrin: ") + c.counts + " to game.sav\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("kestrin: frame budget ") + c.budget), std::string::npos) << text;
  }
}

// The limit is exact, not rounded: 1 late of 999 is already more than 1 in 1000, while 5 of 5000
// holds and 6 does not. One frame over budget breaks it even with no late frame.
TEST_F(SessionReportTest, TheBudgetAllowsOneLateFrameInAThousand) {
  struct Case {
    uint32_t frames, late, over_budget;
    const char *verdict;
  };
  for (const Case &c : {Case{999, 1, 0, "NOT held"}, Case{1000, 1, 0, "held"}, Case{1000, 0, 1, "NOT held"},
                        Case{5000, 5, 0, "held"}, Case{5000, 6, 0, "NOT held"}}) {
    SCOPED_TRACE(c.frames);
    kestrin_host_stats stats = stats_of(c.frames, c.late);
    stats.work_over_one_frame = c.over_budget;
    // The verdict must follow "frame budget " directly, so "held" does not match inside "NOT
    // held".
    EXPECT_NE(report(stats).find(std::string("kestrin: frame budget ") + c.verdict + ":"), std::string::npos);
  }
}

TEST_F(SessionReportTest, DisplayPacingAndWindowlessRuns) {
  session->display_paces = 1;
  EXPECT_NE(
      report(stats_of(100, 0)).find("of the average is the presentation, which waits for the display under vsync\n"),
      std::string::npos);
  session->measured = 0;  // a windowless run: nothing after the frames line
  EXPECT_EQ(report(stats_of(100, 0)),
            "kestrin: version v1.4.0, build v1.4.0-0-g017209f, core mgba-c3c8e5e8\n"
            "kestrin: 100 frames, 0 late, 1 resync, 3 saves written to game.sav\n");
  // Measured again, but with no frames there is nothing to divide the total by, so the average's
  // line is left out.
  session->measured = 1;
  EXPECT_EQ(report(stats_of(0, 0)).find("frame work"), std::string::npos);
}

// The verdict needs Enhanced, at least 3584 frames (a minute at about 59.7 a second) and 2 % of
// them late. 72 of 3584 is 2.009 %, 71 is 1.98 %; at 3583 frames even a run late throughout stays
// silent.
TEST_F(SessionReportTest, TheSlowRunVerdict) {
  session->enhanced = 1;
  // Max (far, the default core, two ghosts) suggests High.
  settings->view = 2;
  settings->ghosts = 2;
  const std::string slow = report(stats_of(3584, 72));
  EXPECT_NE(slow.find("kestrin: the game ran slowly: 72 of 3584 frames late (2.0 %, over 2 % for a minute or more), "
                      "at the Max quality: High may play smoother (Display > Quality)\n"),
            std::string::npos)
      << slow;
  EXPECT_EQ(report(stats_of(3584, 71)).find("ran slowly"), std::string::npos);
  EXPECT_EQ(report(stats_of(3583, 3583)).find("ran slowly"), std::string::npos);
  session->enhanced = 0;
  EXPECT_EQ(report(stats_of(3584, 3584)).find("ran slowly"), std::string::npos);
  // Low has nothing lighter; a custom choice names its view.
  session->enhanced = 1;
  // The preset replaces the view and ghosts set by hand above, so the report sees Low and not Max.
  kestrin_settings_apply_quality(settings.get(), 0);
  EXPECT_NE(report(stats_of(4000, 400)).find("at the Low quality; nothing lighter to suggest\n"), std::string::npos);
  // These three values together match no preset, so the quality reads Custom and the advice turns
  // from a lighter preset to a lighter view.
  settings->view = 2;
  settings->ghosts = 1;
  settings->core = 1;
  const std::string custom = report(stats_of(4000, 400));
  EXPECT_NE(custom.find("at the Custom quality in the Far view: the Medium view may play smoother (Display > View)\n"),
            std::string::npos)
      << custom;
}

// The larger count is taken, not the sum: 4 and 9 give 9, then 12 and 9 give 12.
TEST_F(SessionReportTest, LateFramesAreTheLargerOfLateAndOverBudget) {
  kestrin_host_stats stats{};
  stats.late_frames = 4;
  stats.work_over_one_frame = 9;
  EXPECT_EQ(kestrin_session_late_frames(&stats), 9u);
  stats.late_frames = 12;
  EXPECT_EQ(kestrin_session_late_frames(&stats), 12u);
}

// Pixels are 0xAARRGGBB and the alpha is dropped: 0x00708090 comes out as 70 80 90 like its opaque
// neighbours.
TEST(SessionPpm, WritesP6RowsOfRedGreenBlue) {
  ScratchDir dir;
  const std::string path = dir.file("shot.ppm");
  const uint32_t pixels[6] = {0xFF102030, 0xFF405060, 0x00708090, 0xFFA0B0C0, 0xFFD0E0F0, 0xFF010203};
  ASSERT_EQ(kestrin_session_write_ppm(&kestrin_file_ops_system, path.c_str(), pixels, 3, 2, 3), 1);
  // The picture's 18 bytes hold no zero, which would end the literal early when it is appended as
  // a C string.
  const std::string expected =
      std::string("P6\n3 2\n255\n") + "\x10\x20\x30\x40\x50\x60\x70\x80\x90\xA0\xB0\xC0\xD0\xE0\xF0\x01\x02\x03";
  const std::vector<uint8_t> bytes = read_bytes(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

// A picture written under a name that does not say PPM is told so; ".ppm" in any case says nothing.
TEST(SessionPpm, APictureNamedOtherwiseIsToldOnceWritten) {
  // The dot counts: the bare name "ppm" still gets the line.
  const std::pair<const char *, std::string> cases[] = {
      {"shot.png", "kestrin: --screenshot shot.png: written as a PPM picture, whatever its name says\n"},
      {"ppm", "kestrin: --screenshot ppm: written as a PPM picture, whatever its name says\n"},
      {"shot.PPM", ""},
      {"l.Ppm", ""},
  };
  for (const auto &[path, line] : cases) {
    testing::internal::CaptureStderr();
    kestrin_session_say_picture("--screenshot", path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line) << path;
  }
}

// Three kinds of failure: a path that cannot be opened, a writer step that fails, and a real size
// limit hit half way.
TEST(SessionPpm, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  ScratchDir dir;
  const std::vector<uint32_t> pixels(160 * 144, 0xFF336699);
  // A folder that does not exist: the file never opens.
  const std::string missing = dir.file("none/shot.ppm");
  EXPECT_EQ(kestrin_session_write_ppm(&kestrin_file_ops_system, missing.c_str(), pixels.data(), 160, 144, 160), 0);
  EXPECT_FALSE(file_exists(missing));
  // A path too long for the writer is refused before any system call, and says why rather than a stale reason.
  const std::string endless = dir.file(std::string(kestrin_file_stream_path_size, 'a'));
  // Set to another reason first, so ENAMETOOLONG below can come from this call alone.
  errno = EACCES;
  EXPECT_EQ(kestrin_session_write_ppm(&kestrin_file_ops_system, endless.c_str(), pixels.data(), 160, 144, 160), 0);
  EXPECT_EQ(errno, ENAMETOOLONG);
  // Each step of the whole-file writer failing in turn: an old picture stays byte-equal and no temporary is left.
  using step = kestrin::test::file_step;
  const std::string old_path = dir.file("old.ppm");
  // The old picture is 2 by 1 and the new one 160 by 144, so any replacement shows in the bytes.
  const uint32_t old_pixels[2] = {0xFF010203, 0xFF040506};
  ASSERT_EQ(kestrin_session_write_ppm(&kestrin_file_ops_system, old_path.c_str(), old_pixels, 2, 1, 2), 1);
  const std::vector<uint8_t> old_bytes = read_bytes(old_path);
  for (step fails : {step::open, step::write, step::flush, step::sync, step::close, step::rename}) {
    SCOPED_TRACE(static_cast<int>(fails));
    kestrin::test::failing_step = fails;
    const int written =
        kestrin_session_write_ppm(&kestrin::test::failing_file_ops, old_path.c_str(), pixels.data(), 160, 144, 160);
    // The failing step is a global, so it is switched off before anything else can meet it.
    kestrin::test::failing_step = step::none;
    EXPECT_EQ(written, 0);
    EXPECT_EQ(read_bytes(old_path), old_bytes);
    EXPECT_EQ(temporaries_of(old_path, ".tmp"), 0);
  }
  // A file cut short by the file size limit: the part written is removed. In a child, whose limit ends with it.
  const std::string cut = dir.file("cut.ppm");
  // The limit and the ignored signal belong to the process, so a child takes them and answers
  // through its exit status.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Ignored, the signal no longer kills the child, and the write past the limit fails with an
    // error the writer can handle. The picture needs 69120 bytes of pixels against a limit of
    // 4096.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    // _exit skips the exit handlers and stdio buffers the child inherited from the test program.
    _exit(kestrin_session_write_ppm(&kestrin_file_ops_system, cut.c_str(), pixels.data(), 160, 144, 160) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(file_exists(cut));
  EXPECT_EQ(temporaries_of(cut, ".tmp"), 0);
}

// The end's two black lines from the view's statistics.
TEST(SessionBlackLinesTest, TheBlackLinesOfTheEnd) {
  // open_memstream sets the text and length when the stream is flushed or closed, so both are read
  // after fclose. The buffer comes from malloc and is the caller's to free.
  const auto lines = [](const kestrin_enhanced_black_stats &stats) {
    char *text = nullptr;
    size_t length = 0;
    FILE *file = open_memstream(&text, &length);
    kestrin_session_write_black(&stats, file);
    std::fclose(file);
    std::string out(text, length);
    std::free(text);
    return out;
  };
  // With no world frames the average is printed as 0 rather than divided, and each of the seven
  // causes keeps its place in the line.
  kestrin_enhanced_black_stats none{};
  EXPECT_EQ(lines(none),
            "kestrin: black in the band: 0 pixels a world frame on average, 0 at most, over 0 world frames from the "
            "first full one (frame 0); rooms of the overworld's grid black whole (in the band by a pixel at least, "
            "nothing drawn there) for more than 120 world frames in a row: 0\n"
            "kestrin: black episodes by cause (episodes, world frames with one, the longest in frames, begun in a "
            "transition): corner 0, 0, 0, 0; neighbour 0, 0, 0, 0; cold 0, 0, 0, 0; edge 0, 0, 0, 0; ripple 0, 0, "
            "0, 0; alone 0, 0, 0, 0; other 0, 0, 0, 0\n");
  // 1002 pixels over 4 world frames is 250.5, printed as 250.
  kestrin_enhanced_black_stats s{};
  s.world_frames = 4;
  s.pixels = 1002;
  s.most_pixels = 700;
  s.first_full_frame = 12;
  s.black_rooms = 3;
  // Two runs are listed although three rooms are counted: run_count bounds the list, black_rooms
  // is the total before it.
  s.run_count = 2;
  // Read as group, room, first frame and length: {0, 0x5a, 40, 300} prints "0:5a from frame 40,
  // 300 frames".
  s.longest[0] = {0, 0x5a, 40, 300};
  s.longest[1] = {1, 0x07, 500, 130};
  // The index picks the cause in the line's order, so 0 is corner and 6 is other.
  s.causes[0] = {1, 40, 40, 0};
  s.causes[6] = {2, 9, 5, 1};
  EXPECT_EQ(lines(s),
            "kestrin: black in the band: 250 pixels a world frame on average, 700 at most, over 4 world frames from "
            "the first full one (frame 12); rooms of the overworld's grid black whole (in the band by a pixel at "
            "least, nothing drawn there) for more than 120 world frames in a row: 3 (0:5a from frame 40, 300 frames, "
            "1:07 from frame 500, 130 frames)\n"
            "kestrin: black episodes by cause (episodes, world frames with one, the longest in frames, begun in a "
            "transition): corner 1, 40, 40, 0; neighbour 0, 0, 0, 0; cold 0, 0, 0, 0; edge 0, 0, 0, 0; ripple 0, 0, "
            "0, 0; alone 0, 0, 0, 0; other 2, 9, 5, 1\n");
}

}  // namespace
}  // namespace kestrin::test
