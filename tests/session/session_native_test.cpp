// "--native-renderer" through the session, in-process on the windowless backend: the picture fixture game (a
// synthetic game through the profile seam) runs under the frame check, the loop presents the check's own
// picture, and the end writes the check's report.
#include "session_fixture.h"

#include "core/core.h"
#include "support/fake_backend.h"
#include "support/picture_rom.h"
#include "core/backend.h"
#include "view/frame_check.h"

#include <gtest/gtest.h>

#include <iterator>
#include <regex>
#include <set>
#include <sstream>

namespace kestrin::test {
namespace {

class SessionNativeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path.empty());
    path = dir.file("picture.gbc");
    std::string why;
    ASSERT_TRUE(write_picture_game(game, path, why)) << why;
  }
  void TearDown() override {
    kestrin_session_seam_frame(nullptr, nullptr);
    kestrin_session_seam_backend(nullptr);
  }
  ScratchDir dir;
  SyntheticGame game;
  std::string path;
};

// Where the pictures were at each frame's begin: the check's own and the core's.
struct Sources {
  std::set<uintptr_t> native;
  std::set<uintptr_t> core;
  static void note(void *user, kestrin_session *session, uint32_t) {
    auto *sources = static_cast<Sources *>(user);
    sources->native.insert(reinterpret_cast<uintptr_t>(kestrin_frame_check_native(session->frame_check)));
    sources->core.insert(reinterpret_cast<uintptr_t>(kestrin_core_pixels(session->core)));
  }
};

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(SessionNativeTest, TheLoopShowsTheCheckedPictureAndTheEndReportsPerClass) {
  kestrin_fake_backend fake;
  const kestrin_backend backend = kestrin_fake_backend_table(&fake);
  kestrin_session_seam_backend(&backend);
  Sources sources;
  kestrin_session_seam_frame(Sources::note, &sources);
  SessionRun run(path);
  run.options.native_renderer = 1;
  run.options.frames = 600;
  ASSERT_EQ(run.run(), 0) << run.err;
  EXPECT_TRUE(run.has_line("kestrin: native renderer on screen; the core's frame is compared with it every vblank"))
      << run.err;

  // Every frame presented is the check's picture, never the core's.
  ASSERT_EQ(fake.presents.size(), 600u);
  ASSERT_EQ(sources.native.size(), 1u);
  ASSERT_EQ(sources.core.size(), 1u);
  EXPECT_NE(*sources.native.begin(), *sources.core.begin());
  for (const kestrin_fake_present &present : fake.presents) {
    ASSERT_EQ(present.pixels_address, *sources.native.begin());
    ASSERT_EQ(present.frame.width, 160u);
    ASSERT_EQ(present.frame.height, 144u);
  }

  // The report: the vblanks, one line a class (no mismatch in the compared ones), the shares and the lines.
  const std::vector<std::string> lines = lines_of(run.err);
  const char *const expected[] = {
      R"(renderer: 600 vblanks, [1-9]\d* with the window scanned)",
      R"(  normal        +[1-9]\d* frames, 0 mismatches)",
      R"(  lcd-off       +[1-9]\d* frames, 0 mismatches)",
      R"(  lcd-on-first  +[1-9]\d* frames, 0 mismatches)",
      R"(  lcd-0-1       +[1-9]\d* frames, 0 mismatches)",
      R"(  lcd-5-6       +[1-9]\d* frames, 0 mismatches)",
      R"(  mid-scan      +[1-9]\d* frames, not compared; \d+\.\d differing pixels per frame on average)",
      R"(  no-scan       +\d+ frames, not compared)",
      R"(  mid-scan frames: \d\.\d\d% of the vblanks \(ceiling 2%\); not compared with no-scan: \d\.\d\d% \(ceiling 10%\))",
      R"(  lines with a late scroll write, not compared: \d+, \d\.\d\d\d% of the compared frames' lines \(ceiling 1%\))",
      R"(  lines whose scroll changed at the start of their drawing, compared from pixel 8: \d+)",
  };
  size_t at = 0;
  while (at < lines.size() && lines[at].rfind("renderer: ", 0) != 0) ++at;
  ASSERT_LE(at + std::size(expected), lines.size()) << run.err;
  for (const char *line : expected) {
    EXPECT_TRUE(std::regex_match(lines[at], std::regex(line))) << lines[at] << "\n against " << line;
    ++at;
  }
}

// The lcd-on-first count of the check at each frame's begin.
struct FirstFrames {
  std::vector<uint32_t> at;
  static void note(void *user, kestrin_session *session, uint32_t) {
    const kestrin_frame_check_counts *counts = kestrin_frame_check_stats(session->frame_check);
    static_cast<FirstFrames *>(user)->at.push_back(counts->frames[kestrin_frame_lcd_on_first]);
  }
};

// F5 at frame 150 and F7 at frame 200: the check forgets the frame before the load, so the vblank after it is
// "lcd-on-first", one more than the same run without the load.
TEST_F(SessionNativeTest, AStateLoadMakesTheNextVblankLcdOnFirst) {
  std::vector<uint32_t> totals;
  for (bool load : {false, true}) {
    SCOPED_TRACE(load ? "with the load" : "without");
    kestrin_fake_backend fake;
    if (load) {
      fake.events.push_back({150, {kestrin_event_command, 0, 0, kestrin_command_save_state}});
      fake.events.push_back({200, {kestrin_event_command, 0, 0, kestrin_command_load_state}});
    }
    const kestrin_backend backend = kestrin_fake_backend_table(&fake);
    kestrin_session_seam_backend(&backend);
    FirstFrames first;
    kestrin_session_seam_frame(FirstFrames::note, &first);
    SessionRun run(path);
    run.options.native_renderer = 1;
    run.options.frames = 400;
    ASSERT_EQ(run.run(), 0) << run.err;
    ASSERT_EQ(first.at.size(), 400u);
    EXPECT_EQ(run.lines_starting("kestrin: state loaded from ").size(), load ? 1u : 0u) << run.err;
    if (load) {
      EXPECT_EQ(first.at[202] - first.at[198], 1u) << "the vblank after the load";
    }
    totals.push_back(first.at.back());
  }
  EXPECT_EQ(totals[1], totals[0] + 1);
}

// The check needs the guest: on an image the program has no profile for, the start fails as for any feature
// that needs the hooks, and nothing of the check is left.
TEST_F(SessionNativeTest, WithoutAProfileTheStartFailsForTheHooks) {
  const std::string plain = dir.file("plain.gbc");
  ASSERT_TRUE(write_bytes(plain, session_plain_rom()));
  SessionRun run(plain);
  run.options.native_renderer = 1;
  run.options.frames = 10;
  EXPECT_EQ(run.run(), 1);
  EXPECT_STREQ(run.result.message, "cannot arm the hooks for this game");
  // A second line says which games the option plays on.
  EXPECT_TRUE(
      run.has_line("kestrin: --native-renderer plays only on a game this program knows: Oracle of Ages, "
                   "Oracle of Seasons (US) and the fan games made on them"))
      << run.err;
  EXPECT_TRUE(run.lines_starting("renderer: ").empty()) << run.err;
}

}  // namespace
}  // namespace kestrin::test
