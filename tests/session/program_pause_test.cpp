// The launcher screenshot mode's pause road as a user runs it: the program's own "--screenshot" of a fixture game
// run windowless, read back by "--launcher-frame" and drawn under the pause menu and under the menu reminder.
#include "session_fixture.h"

#include "launcher/home_frame.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kestrin::test {
namespace program_pause {

// 0xRRGGBB of a pixel of a 1920x1080 picture the launcher wrote.
uint32_t launcher_pixel(const std::vector<uint8_t> &bytes, int x, int y) {
  const size_t at = 17 + (static_cast<size_t>(y) * 1920 + static_cast<size_t>(x)) * 3;
  return static_cast<uint32_t>(bytes[at]) << 16 | static_cast<uint32_t>(bytes[at + 1]) << 8 | bytes[at + 2];
}

int red(uint32_t c) { return static_cast<int>(c >> 16 & 0xFF); }

TEST(ProgramPauseTest, TheSessionsScreenshotIsDrawnUnderThePauseMenu) {
  ScratchDir dir, logs;
  ASSERT_FALSE(dir.path.empty());
  const std::string rom = dir.file("fixture.gbc"), settings = dir.file("settings");
  ASSERT_TRUE(write_bytes(rom, session_plain_rom()));
  std::filesystem::create_directory(settings);
  const std::vector<std::string> environment = {"KESTRIN_SETTINGS_DIR=" + settings};
  const std::string game = dir.file("game.ppm");
  program_result run = run_program({KESTRIN_PROGRAM, "--rom", rom, "--core", "mgba", "--no-window", "--frames", "60",
                                    "--screenshot", game},
                                   environment, logs.file("game"));
  ASSERT_EQ(run.status, 0) << run.output;
  kestrin_home_frame picture;
  ASSERT_EQ(kestrin_home_frame_read(game.c_str(), &picture), 1);
  ASSERT_EQ(picture.width, 160);
  ASSERT_EQ(picture.height, 144);
  // A pixel of the picture and where it lands at scale 7 from (400, 36).
  const int px = 80, py = 72, x = 400 + 7 * px + 3, y = 36 + 7 * py + 3;
  const uint32_t under = picture.pixels[py * 160 + px] & 0xFFFFFFu;
  kestrin_home_frame_free(&picture);

  const std::string menu = dir.file("menu.ppm"), reminder = dir.file("reminder.ppm");
  run = run_program({KESTRIN_PROGRAM, "--launcher-screenshot", menu, "--launcher-frame", game}, environment,
                    logs.file("menu"));
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<uint8_t> bytes = read_bytes(menu);
  ASSERT_EQ(bytes.size(), 17u + 1920u * 1080u * 3u);
  // Under the veil, (6, 6, 9) at an alpha from 158 at the left edge to 230 at the right.
  const float alpha = 158.0f + 72.0f * static_cast<float>(x) / 1920.0f;
  EXPECT_NEAR(red(launcher_pixel(bytes, x, y)),
              (6.0f * alpha + static_cast<float>(red(under)) * (255.0f - alpha)) / 255.0f, 3.0f);

  run = run_program({KESTRIN_PROGRAM, "--launcher-screenshot", reminder, "--launcher-frame", game, "--launcher-input",
                     "reminder"},
                    environment, logs.file("reminder"));
  ASSERT_EQ(run.status, 0) << run.output;
  bytes = read_bytes(reminder);
  ASSERT_EQ(bytes.size(), 17u + 1920u * 1080u * 3u);
  EXPECT_EQ(launcher_pixel(bytes, x, y), under);

  // Words of the pause road without a picture say where they apply.
  for (const char *word : {"moonrise", "reminder"}) {
    run = run_program({KESTRIN_PROGRAM, "--launcher-screenshot", menu, "--launcher-input", word}, environment,
                      logs.file(std::string("unknown-") + word));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(std::string("kestrin: input '") + word + "' applies only over a game's picture"),
              std::string::npos)
        << run.output;
  }
  // A picture that is not one: the mode's sentence.
  run = run_program({KESTRIN_PROGRAM, "--launcher-screenshot", menu, "--launcher-frame", rom}, environment,
                    logs.file("not-a-picture"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("kestrin: cannot read the game's image " + rom + " (a binary PPM, as --screenshot writes)"),
            std::string::npos)
      << run.output;
}

}  // namespace program_pause
}  // namespace kestrin::test
