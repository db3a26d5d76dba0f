/*
 * Tests the frame check, which draws its own picture of each frame, compares it with the core's,
 * and sorts the frames into classes with counts, samples, a report and a verdict. PictureRun
 * drives it over a real mGBA core running a picture program. FakeRun drives it over a fake core,
 * where a script can alter the register writes, the vblank type and the pixels of each frame. In
 * both, start() builds core, guest and check in that order, and run() announces a frame to the
 * check before the core runs it. The tests then read the counters, the native picture, the sample
 * files, the report text or the verdict.
 */
#include "view/frame_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/core.h"
#include "guest/guest.h"
#include "support/fake_core.h"
#include "support/picture_rom.h"
#include "support/synthetic_profile.h"
#include "support/test_rom.h"

namespace frame_check_test {
namespace {

using namespace kestrin::test;

// Collects the report through a memory stream. The text pointer and size are dependable only once
// the stream is closed, so the string is built after fclose; the buffer belongs to the caller and
// is freed here.
std::string report_of(const kestrin_frame_check *check) {
  char *text = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&text, &size);
  kestrin_frame_check_report(check, stream);
  std::fclose(stream);
  std::string out(text, size);
  std::free(text);
  return out;
}

// The picture fixture on mGBA with a guest and a frame check.
struct PictureRun {
  // As a member, the ROM image outlives the core made from it: members are destroyed after the
  // destructor's body, which destroys the core.
  TestRom rom;
  SyntheticGame game;
  kestrin_core *core = nullptr;
  kestrin_guest *guest = nullptr;
  kestrin_frame_check *check = nullptr;
  uint32_t frame = 0;

  PictureRun() = default;
  // The destructor releases three raw handles, so a copy would release them a second time.
  PictureRun(const PictureRun &) = delete;
  PictureRun &operator=(const PictureRun &) = delete;
  // Teardown is the reverse of start(): the check was made from the guest and the core, and the
  // guest from the core, so each goes before what it was built on. When start() stops early, the
  // handles it did not reach are still null here.
  ~PictureRun() {
    kestrin_frame_check_stop(check);
    kestrin_guest_detach(guest);
    kestrin_core_destroy(core);
  }

  // Both the guest routines and the picture program must be in the ROM before finish() completes
  // it. A ROM that cannot be built is recorded as a test failure with its error text; a core,
  // guest or check that cannot be made shows only in the false result, so callers assert on it.
  bool start(const char *folder = nullptr, uint32_t limit = 0) {
    const bool placed = game.place_routines(rom);
    place_picture_program(rom);
    if (!placed || !rom.finish()) {
      ADD_FAILURE() << game.error << rom.error;
      return false;
    }
    const kestrin_core_options options{0, 0, kestrin_core_kind_mgba, 0};
    core = kestrin_core_create(rom.image.data(), rom.image.size(), &options);
    guest = core ? kestrin_guest_attach(core, &game.compat) : nullptr;
    check = guest ? kestrin_frame_check_start(guest, core, folder, limit) : nullptr;
    return check != nullptr;
  }
  void run(uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i) {
      // Numbers start at 0 and carry on over several calls of run(), because the counter belongs
      // to the object and not to the loop.
      kestrin_frame_check_frame_begin(check, frame++);
      kestrin_core_run_frame(core);
    }
  }
};

TEST(FrameCheckOnMgba, FixtureGameMatchesInEveryComparedClass) {
  PictureRun run;
  ASSERT_TRUE(run.start());
  run.run(600);
  const kestrin_frame_check_counts *counts = kestrin_frame_check_stats(run.check);
  // The loop ends at lcd-5-6 because the two classes after it, mid-scan and no-scan, are counted
  // but not compared.
  for (uint32_t c = 0; c <= kestrin_frame_lcd_5_6; ++c) {
    EXPECT_EQ(counts->mismatches[c], 0u) << kestrin_frame_class_name(c);
  }
  // The script's classes: the first vblank and the frames after each LCD-on; two LCD-off spells; the palette
  // writes on frames n & 63 == 10; LCD byte 1 with the STAT writes (64 frames in each 256) and byte 5.
  EXPECT_EQ(counts->frames[kestrin_frame_lcd_on_first], 4u);
  EXPECT_GE(counts->frames[kestrin_frame_lcd_off], 4u);
  EXPECT_EQ(counts->frames[kestrin_frame_mid_scan], 9u);
  EXPECT_GE(counts->frames[kestrin_frame_lcd_0_1], 120u);
  EXPECT_GE(counts->frames[kestrin_frame_lcd_5_6], 120u);
  EXPECT_GE(counts->frames[kestrin_frame_normal], 300u);
  EXPECT_GT(counts->window_frames, 500u);
  char message[256];
  // The mask has one bit per class, bit n for class n. 0x3F therefore demands at least one frame
  // in each of classes 0 to 5 and leaves out no-scan, class 6.
  EXPECT_EQ(kestrin_frame_check_verdict(run.check, 0x3F, message, sizeof message), 1) << message;
  EXPECT_STREQ(message, "");
  std::printf("%s", report_of(run.check).c_str());
}

// The fake core with a guest and a check: a script writes registers and sets the picture inside each frame.
struct FakeRun {
  std::vector<uint8_t> rom = kestrin_fake_core_rom();
  SyntheticGame game;
  kestrin_core *core = nullptr;
  kestrin_fake_core *fake = nullptr;
  kestrin_guest *guest = nullptr;
  kestrin_frame_check *check = nullptr;
  uint32_t frame = 0;
  std::function<void(FakeRun &)> script;  // runs inside each frame, after the picture was made to match

  FakeRun() = default;
  // Besides owning the handles, the object hands its own address to the fake core, so a copy would
  // leave the callback pointing at the first object.
  FakeRun(const FakeRun &) = delete;
  FakeRun &operator=(const FakeRun &) = delete;
  ~FakeRun() {
    kestrin_frame_check_stop(check);
    kestrin_guest_detach(guest);
    kestrin_core_destroy(core);
  }

  bool start(const char *folder = nullptr, uint32_t limit = 0) {
    core = kestrin_fake_core_create(rom.data(), rom.size(), nullptr, 0);
    if (!core) {
      return false;
    }
    fake = kestrin_fake_core_of(core);
    // Bit 7 of this register is the display switch. Setting it before the guest and the check
    // exist lets them start with the display on; without it the first frames would not fall into
    // the classes the tests expect.
    fake->io[0x40] = 0x91;
    // The callback is a plain function pointer, so the lambda captures nothing and finds its
    // FakeRun through the user pointer.
    fake->on_frame = [](kestrin_core *, void *user) { static_cast<FakeRun *>(user)->in_frame(); };
    fake->on_frame_user = this;
    guest = kestrin_guest_attach(core, &game.compat);
    check = guest ? kestrin_frame_check_start(guest, core, folder, limit) : nullptr;
    return check != nullptr;
  }
  // The picture the check draws from the all-zero video state: white while it has no previous vblank.
  void in_frame() {
    fake->vblank_type = kestrin_vblank_normal;
    const uint32_t colour = frame == 0 ? 0xFFFFFFFF : kestrin_core_convert_rgb555(core, 0);
    std::fill(std::begin(core->pixels), std::end(core->pixels), colour);
    // Several tests leave the script empty, and calling an empty std::function throws.
    if (script) {
      script(*this);
    }
  }
  // Performs a register write as if the display were at the given line and mode. Both are put in
  // place before the write, since the class of a frame depends on when its writes happen: mode 3
  // is while a line is drawn, mode 0 the horizontal blank, mode 1 the vertical blank.
  void write(uint8_t line, uint8_t mode, uint8_t reg, uint8_t value) {
    fake->io[0x44] = line;
    fake->io[0x41] = mode;
    kestrin_fake_core_write(core, static_cast<uint16_t>(0xFF00 | reg), value);
  }
  void run(uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i) {
      kestrin_frame_check_frame_begin(check, frame);
      kestrin_core_run_frame(core);
      // The number goes up only after the core has run, because in_frame() and the scripts read it
      // as the number of the frame in progress.
      ++frame;
    }
  }
};

// A fresh, empty folder under the system's temporary folder, named for the process (test runs of several
// trees share the folder), removed with its contents at the end.
struct TempFolder {
  std::filesystem::path path;
  explicit TempFolder(const char *name)
      : path(std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()))) {
    // Process numbers are reused, so a folder left by an earlier run that ended abruptly may have
    // this name; its files would spoil the listings.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path)) {
      names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted to be comparable with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Expands each stem to the three pictures of one sample. The result is not sorted: the suffixes
// are in alphabetical order already, and callers must list the stems in that order too, or the
// comparison with files() fails.
std::vector<std::string> sample_names(std::initializer_list<const char *> stems) {
  std::vector<std::string> names;
  for (const char *stem : stems) {
    for (const char *suffix : {"-core.ppm", "-diff.ppm", "-native.ppm"}) {
      names.push_back(std::string(stem) + suffix);
    }
  }
  return names;
}

TEST(FrameCheckSamples, AtMostTheLimitPerClassAndMatchingFramesEvery600) {
  TempFolder folder("kestrin-frame-check-samples");
  {
    // The inner scope ends the run, and with it the check, before the folder is listed.
    FakeRun run;
    run.script = [](FakeRun &r) {
      // With a limit of 2, the normal class spends one sample on its first matching frame, 1, and
      // one on its first mismatch, 10. Frames 11 and 12 still count as mismatches but leave no
      // files, and neither does the match that would be due at frame 601.
      if (r.frame >= 10 && r.frame <= 12) {
        r.core->pixels[5 * 160 + 7] = 0xFF123456;  // a mismatch
      }
      if (r.frame == 20) {
        r.write(60, 3, 0x69, 0);  // a palette write while lines are drawn
      }
    };
    ASSERT_TRUE(run.start(folder.path.c_str(), 2));
    run.run(1300);
    const kestrin_frame_check_counts *counts = kestrin_frame_check_stats(run.check);
    EXPECT_EQ(counts->mismatches[kestrin_frame_normal], 3u);
    EXPECT_EQ(counts->first_mismatch[kestrin_frame_normal], 10u);
    EXPECT_EQ(counts->frames[kestrin_frame_mid_scan], 1u);
  }
  EXPECT_EQ(folder.files(), sample_names({"lcd-on-first-000000", "mid-scan-000020", "normal-000001", "normal-000010"}));
  // The difference picture: magenta where the pictures differ, black elsewhere.
  FILE *file = std::fopen((folder.path / "normal-000010-diff.ppm").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // The header is 15 bytes long, so a buffer with 20 to spare can show a file that is too long as
  // well as one that is too short: the size after the read must be exactly 15 + 69120.
  std::vector<uint8_t> bytes(20 + 160 * 144 * 3);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
  const std::string header = "P6\n160 144\n255\n";
  ASSERT_EQ(bytes.size(), header.size() + 160 * 144 * 3);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(header.size())), header);
  for (size_t i = 0; i < 160 * 144; ++i) {
    const uint8_t *p = bytes.data() + header.size() + 3 * i;
    const bool magenta = i == 5 * 160 + 7;
    ASSERT_EQ(p[0], magenta ? 0xFF : 0) << i;
    ASSERT_EQ(p[1], 0) << i;
    ASSERT_EQ(p[2], magenta ? 0xFF : 0) << i;
  }
}

TEST(FrameCheckSamples, MatchingFramesOfAClassAreSampledEvery600Frames) {
  TempFolder folder("kestrin-frame-check-spacing");
  {
    FakeRun run;
    // The limit of 5 is not reached in 1300 frames, so the spacing alone decides: frames 1, 601
    // and 1201, with the next one due at 1801.
    ASSERT_TRUE(run.start(folder.path.c_str(), 5));
    run.run(1300);
  }
  EXPECT_EQ(folder.files(), sample_names({"lcd-on-first-000000", "normal-000001", "normal-000601", "normal-001201"}));
}

// A sample folder that cannot be written (it is gone): each sample's failure names its file and the reason, and
// the check goes on counting.
TEST(FrameCheckSamples, ASampleThatCannotBeWrittenSaysWhichAndWhy) {
  TempFolder folder("kestrin-frame-check-gone");
  const std::string gone = (folder.path / "gone").string();
  // Capture starts before the run and is collected after the run has been destroyed, so messages
  // from the check's shutdown would be included as well.
  testing::internal::CaptureStderr();
  {
    FakeRun run;
    ASSERT_TRUE(run.start(gone.c_str(), 1));
    run.run(3);
    EXPECT_EQ(kestrin_frame_check_stats(run.check)->frames[kestrin_frame_normal], 2u);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(
      err.find("kestrin: frame check: cannot write " + gone + "/normal-000001-native.ppm: No such file or directory\n"),
      std::string::npos)
      << err;
  // The empty listing also shows that the check did not create the missing folder itself.
  EXPECT_TRUE(folder.files().empty());
}

TEST(FrameCheckSamples, NoFolderWritesNothing) {
  TempFolder folder("kestrin-frame-check-none");
  const std::filesystem::path before = std::filesystem::current_path();
  // The working directory becomes the empty folder, so a sample written under a relative name
  // would show up in the listing. It is put back before the folder is removed.
  std::filesystem::current_path(folder.path);
  {
    FakeRun run;
    run.script = [](FakeRun &r) { r.core->pixels[0] = 1; };
    ASSERT_TRUE(run.start(nullptr, 2));
    run.run(700);
    // Frame 0 differs too, but it belongs to lcd-on-first, which leaves 699 of the 700 mismatches
    // to the normal class.
    EXPECT_EQ(kestrin_frame_check_stats(run.check)->mismatches[kestrin_frame_normal], 699u);
  }
  std::filesystem::current_path(before);
  EXPECT_TRUE(folder.files().empty());
}

TEST(FrameCheckClasses, VblankTypesDisplayStateLcdByteAndTheNativePicture) {
  FakeRun run;
  run.script = [](FakeRun &r) {
    switch (r.frame) {
      case 1:  // scroll writes in horizontal blanks, LCD byte 1: 16 make the frame lcd-0-1
        for (uint8_t y = 0; y < 16; ++y) {
          r.write(y, 0, 0x43, y);
        }
        // The fake's hram array begins at address 0xFF80, hence the subtraction. The value stays
        // for the next frame, so frame 2 still has LCD byte 1 and differs from frame 1 only in
        // having 15 scroll writes instead of 16.
        r.fake->hram[synthetic_lcd_byte - 0xFF80] = 1;
        break;
      case 2:  // 15 are normal
        for (uint8_t y = 0; y < 15; ++y) {
          r.write(y, 0, 0x43, y);
        }
        break;
      case 3:
        r.fake->hram[synthetic_lcd_byte - 0xFF80] = 6;
        break;
      case 4:
        r.fake->hram[synthetic_lcd_byte - 0xFF80] = 2;
        r.fake->vblank_type = kestrin_vblank_artificial;
        break;
      case 5:
        r.fake->vblank_type = kestrin_vblank_repeat;
        break;
      case 6:
        r.fake->vblank_type = kestrin_vblank_lcd_off;
        // The check's own picture is white when the display is off or has just come on. The script
        // has to match that, since these classes are compared and must end with no mismatches.
        std::fill(std::begin(r.core->pixels), std::end(r.core->pixels), 0xFFFFFFFF);
        break;
      case 7:
        // Stored directly and not through write(): what matters here is the state found at vblank.
        // It persists, so frame 8 has to switch the display on again.
        r.fake->io[0x40] = 0x11;  // the display off at vblank
        std::fill(std::begin(r.core->pixels), std::end(r.core->pixels), 0xFFFFFFFF);
        break;
      case 8:  // was off at the last vblank
        r.fake->io[0x40] = 0x91;
        std::fill(std::begin(r.core->pixels), std::end(r.core->pixels), 0xFFFFFFFF);
        break;
      case 10:  // switched off and on again within the frame
        // The register holds 0x91 at the vblanks before and after, so only the writes themselves
        // reveal the switch. They go through write() for that reason.
        r.write(100, 1, 0x40, 0x11);
        r.write(0, 1, 0x40, 0x91);
        std::fill(std::begin(r.core->pixels), std::end(r.core->pixels), 0xFFFFFFFF);
        break;
      default:
        break;
    }
  };
  ASSERT_TRUE(run.start());
  const uint32_t expected[] = {kestrin_frame_lcd_on_first, kestrin_frame_lcd_0_1,      kestrin_frame_normal,
                               kestrin_frame_lcd_5_6,      kestrin_frame_no_scan,      kestrin_frame_no_scan,
                               kestrin_frame_lcd_off,      kestrin_frame_lcd_off,      kestrin_frame_lcd_on_first,
                               kestrin_frame_normal,       kestrin_frame_lcd_on_first, kestrin_frame_normal};
  uint32_t frames[kestrin_frame_class_count] = {};
  // Runs one frame at a time and compares every class counter after it, so a frame counted in the
  // wrong class, or in two, is reported by its number.
  for (uint32_t f = 0; f < std::size(expected); ++f) {
    run.run(1);
    ++frames[expected[f]];
    const kestrin_frame_check_counts *counts = kestrin_frame_check_stats(run.check);
    for (uint32_t c = 0; c < kestrin_frame_class_count; ++c) {
      ASSERT_EQ(counts->frames[c], frames[c]) << "frame " << f << " class " << kestrin_frame_class_name(c);
    }
  }
  const kestrin_frame_check_counts *counts = kestrin_frame_check_stats(run.check);
  for (uint32_t c = 0; c < kestrin_frame_class_count; ++c) {
    EXPECT_EQ(counts->mismatches[c], 0u) << kestrin_frame_class_name(c);
  }
  EXPECT_EQ(kestrin_frame_check_native(run.check)[0], kestrin_core_convert_rgb555(run.core, 0));
  // A no-scan frame keeps the native picture; after a reset the next vblank is lcd-on-first.
  run.script = [](FakeRun &r) { r.fake->vblank_type = kestrin_vblank_artificial; };
  run.run(1);
  EXPECT_EQ(kestrin_frame_check_native(run.check)[0], kestrin_core_convert_rgb555(run.core, 0));
  kestrin_frame_check_reset(run.check);
  // After the reset the check has no previous vblank and draws white, but in_frame() does so only
  // for frame 0 and this is frame 13. The script therefore paints the white itself.
  run.script = [](FakeRun &r) { std::fill(std::begin(r.core->pixels), std::end(r.core->pixels), 0xFFFFFFFF); };
  run.run(1);
  // The reset keeps the counters: frames 0, 8 and 10 gave three, and this frame is the fourth.
  EXPECT_EQ(kestrin_frame_check_stats(run.check)->frames[kestrin_frame_lcd_on_first], 4u);
  EXPECT_EQ(kestrin_frame_check_native(run.check)[0], 0xFFFFFFFFu);
  EXPECT_EQ(kestrin_frame_check_stats(run.check)->mismatches[kestrin_frame_lcd_on_first], 0u);
}

// One differing pixel at each edge of the picture is a mismatch: the comparison covers every column and every
// line, the first and the last.
TEST(FrameCheckClasses, OnePixelAtEachEdgeOfThePictureIsAMismatch) {
  struct Edge {
    const char *what;
    uint32_t x, y;
  };
  const Edge edges[] = {{"last column", 159, 70}, {"last line", 80, 143},   {"first column", 0, 70},
                        {"first line", 80, 0},    {"last pixel", 159, 143}, {"first pixel", 0, 0}};
  for (const Edge &edge : edges) {
    SCOPED_TRACE(edge.what);
    FakeRun run;
    ASSERT_TRUE(run.start());
    run.run(2);  // lcd-on-first, then a matching normal frame
    ASSERT_EQ(kestrin_frame_check_stats(run.check)->frames[kestrin_frame_normal], 1u);
    ASSERT_EQ(kestrin_frame_check_stats(run.check)->mismatches[kestrin_frame_normal], 0u);
    // Flipping all the colour bits makes the pixel differ whatever colour it had. The script is
    // set only after two matching frames, so the mismatch can come from nothing but this pixel, in
    // frame 2.
    run.script = [&edge](FakeRun &r) { r.core->pixels[edge.y * kestrin_core_width + edge.x] ^= 0x00FFFFFF; };
    run.run(1);
    const kestrin_frame_check_counts *counts = kestrin_frame_check_stats(run.check);
    EXPECT_EQ(counts->frames[kestrin_frame_normal], 2u);
    EXPECT_EQ(counts->mismatches[kestrin_frame_normal], 1u);
    EXPECT_EQ(counts->first_mismatch[kestrin_frame_normal], 2u);
  }
}

// With the Enhanced view the check reads the journal but leaves it to the session's frame end, so the view's
// composition after the frame still finds the frame's scroll writes.
TEST(FrameCheckClasses, TheJournalIsLeftWhenAskedAndClearedOtherwise) {
  for (const int leave : {0, 1}) {
    SCOPED_TRACE(leave);
    FakeRun run;
    run.script = [](FakeRun &r) { r.write(20, 0, 0x43, 5); };
    ASSERT_TRUE(run.start());
    kestrin_frame_check_leave_journal(run.check, leave);
    // One scroll write in each of two frames: both are still in the journal when it is left alone,
    // and none when the check clears it after each frame.
    run.run(2);
    size_t count = 0;
    kestrin_guest_journal(run.guest, &count);
    EXPECT_EQ(count, leave ? 2u : 0u);
    EXPECT_EQ(kestrin_frame_check_stats(run.check)->frames[kestrin_frame_normal], 1u);
  }
}

TEST(FrameCheckReport, LinesAndShares) {
  FakeRun run;
  run.script = [](FakeRun &r) {
    if (r.frame == 2) {
      r.core->pixels[0] = 1;
      r.write(40, 3, 0x43, 9);  // compared from pixel 8
    }
    if (r.frame == 3) {
      r.write(39, 0, 0x4B, 9);
      r.write(40, 3, 0x43, 10);  // late
      // This palette write during drawing makes frame 3 mid-scan. The frame is then not compared,
      // so its late scroll write is not counted and the report shows 0 late lines.
      r.write(50, 3, 0x69, 0);
    }
    if (r.frame == 4) {
      r.fake->vblank_type = kestrin_vblank_repeat;
    }
  };
  ASSERT_TRUE(run.start());
  // Frames 0 to 4 fall into lcd-on-first, normal, normal, mid-scan and no-scan. One mid-scan frame
  // in five gives 20.00%, and together with the no-scan frame 40.00%.
  run.run(5);
  EXPECT_EQ(report_of(run.check),
            "renderer: 5 vblanks, 0 with the window scanned\n"
            "  normal              2 frames, 1 mismatch (first at frame 2)\n"
            "  lcd-off             0 frames, 0 mismatches\n"
            "  lcd-on-first        1 frame, 0 mismatches\n"
            "  lcd-0-1             0 frames, 0 mismatches\n"
            "  lcd-5-6             0 frames, 0 mismatches\n"
            "  mid-scan            1 frame, not compared; 0.0 differing pixels per frame on average\n"
            "  no-scan             1 frame, not compared\n"
            "  mid-scan frames: 20.00% of the vblanks (ceiling 2%); not compared with no-scan: 40.00% (ceiling 10%)\n"
            "  lines with a late scroll write, not compared: 0, 0.000% of the compared frames' lines (ceiling 1%)\n"
            "  lines whose scroll changed at the start of their drawing, compared from pixel 8: 1\n");
}

TEST(FrameCheckVerdict, EachTestInTurn) {
  struct Case {
    const char *name;
    std::function<void(FakeRun &)> script;
    uint32_t frames;
    // A mask of the classes that must not be empty, bit n for class n: 0x08 asks for lcd-0-1, and
    // 0x60 for mid-scan and no-scan, of which the first empty one is named.
    uint32_t expected;
    const char *message;  // empty: passes
  };
  const Case cases[] = {
      {"no vblanks", nullptr, 0, 0, ""},
      {"no vblanks, a class expected", nullptr, 0, 1, "expected class normal is empty"},
      {"mismatches first", [](FakeRun &r) { r.core->pixels[9] = r.frame > 0 ? 5 : r.core->pixels[9]; }, 3, 0x40,
       "2 mismatches in class normal"},
      {"an expected class", nullptr, 60, 0x08, "expected class lcd-0-1 is empty"},
      {"an expected class after the compared ones", nullptr, 60, 0x60, "expected class mid-scan is empty"},
      {"mid-scan above 2%",
       [](FakeRun &r) {
         // Frames 1 and 41 of 80 are mid-scan, which is 2.5%. The case below has frames 1 and 51
         // of 100, exactly 2%, and passes, so the ceiling itself is allowed.
         if (r.frame % 40 == 1) r.write(60, 3, 0x46, 0xC0);
       },
       80, 0, "mid-scan frames above 2% of the vblanks"},
      {"mid-scan at 2%",
       [](FakeRun &r) {
         if (r.frame % 50 == 1) r.write(60, 3, 0x46, 0xC0);
       },
       100, 0x20, ""},
      {"not compared above 10%",
       [](FakeRun &r) {
         // Frames 1, 10 and so on up to 82 are ten of 90, about 11.1%.
         if (r.frame % 9 == 1) r.fake->vblank_type = kestrin_vblank_repeat;
       },
       90, 0, "frames not compared above 10% of the vblanks"},
      {"late lines above 1%",
       [](FakeRun &r) {
         r.write(39, 0, 0x4B, 9);
         // The values run 0, 1, 2, 3 over the lines and frames, so no write repeats the one before
         // it. Two late lines of 144 in a frame are about 1.4%, above the ceiling; the single one
         // in the next case is about 0.7%.
         r.write(40, 3, 0x43, static_cast<uint8_t>(2 * r.frame));
         r.write(79, 0, 0x4B, 9);
         r.write(80, 3, 0x43, static_cast<uint8_t>(2 * r.frame + 1));
       },
       10, 0, "lines with a late scroll write above 1% of the compared frames' lines"},
      {"one late line a frame is within 1%",
       [](FakeRun &r) {
         r.write(39, 0, 0x4B, 9);
         r.write(40, 3, 0x43, static_cast<uint8_t>(r.frame));
       },
       10, 0x05, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakeRun run;
    run.script = c.script;
    ASSERT_TRUE(run.start());
    run.run(c.frames);
    // Starting from "x" proves that a passing verdict empties the message and does not just leave
    // it alone.
    char message[256] = "x";
    EXPECT_EQ(kestrin_frame_check_verdict(run.check, c.expected, message, sizeof message), c.message[0] ? 0 : 1);
    EXPECT_STREQ(message, c.message);
    // The same verdict is expected when the caller gives no buffer for the message.
    EXPECT_EQ(kestrin_frame_check_verdict(run.check, c.expected, nullptr, 0), c.message[0] ? 0 : 1);
    // The extra check is chosen by the case's name, so renaming a case can drop it without notice.
    // Frame 0 writes the value 0, which need not change the register, so 9 late lines in 10 frames
    // are enough.
    if (std::string(c.name).find("late") != std::string::npos) {
      EXPECT_GE(kestrin_frame_check_stats(run.check)->late_lines, 9u);
    }
  }
  // The std::string on one side makes this a comparison of text and not of pointers. A number past
  // the last class, 6, gives "?".
  EXPECT_EQ(kestrin_frame_class_name(7), std::string("?"));
  EXPECT_EQ(kestrin_frame_class_name(6), std::string("no-scan"));
}

}  // namespace
}  // namespace frame_check_test
