// The Cartridge page as the program draws it from a settings folder: Ages ready, Seasons with a refused ROM and
// Gifts of Kinomi with its patch set, through the entry's launcher screenshot road (the real games host over
// settings.txt), in both designs. Written to the build's gallery folder as PPM (and PNG where netpbm's pnmtopng
// is installed) and probed at the status dots the page's layout gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/home_games.h"
#include "launcher/home_screenshot.h"
#include "pages/cartridge_layout.h"
#include "platform/sdl_test_kit.h"
#include "app/main.h"
#include "session/session_options.h"
#include "session/settings.h"
#include "support/gallery_picture.h"
#include "support/game_files.h"
#include "support/temp_dir.h"

namespace cartridge_gallery_test {
namespace {

using bytes = std::vector<uint8_t>;
using kestrin::test::Game;
using picture = kestrin::test::gallery_picture;

constexpr uint32_t kGreen = 0x76CF8A, kRed = 0xF97770;

// The player's files: the two Oracles' ROMs (Seasons' slot holding an Ages ROM), Gifts of Kinomi's patch, and
// settings.txt naming them in a settings folder of its own.
struct player_files {
  kestrin::test::temp_dir dir{"kestrin-cartridge"};
  kestrin::test::known_releases known;
  std::string settings_folder = dir.file("settings");

  player_files() {
    const bytes ages = kestrin::test::oracle_rom(Game::ages, 1);
    bytes kinomi = ages;
    kinomi[0x9000] = 5;
    known.add(ages, 1, 1);
    known.add(kinomi, 1, 5);
    std::filesystem::create_directories(settings_folder);
    const std::string text = "rom_ages=" + dir.write("Oracle of Ages (USA).gbc", ages) +
                             "\nrom_seasons=" + dir.write("Oracle of Seasons (USA).gbc", kestrin::test::oracle_rom(Game::ages, 2)) +
                             "\npatch_kinomi=" + dir.write("Gifts of Kinomi.bps", kestrin::test::bps_patch(ages, kinomi)) +
                             "\n";
    dir.write("settings/settings.txt", bytes(text.begin(), text.end()));
  }
  std::string settings_text() const {
    const bytes data = kestrin::test::read_bytes(settings_folder + "/settings.txt");
    return {data.begin(), data.end()};
  }
};

// The program's screenshot road with the settings folder: its status, and what it wrote on stderr.
int run_program(const player_files &files, const std::string &out, int width, const char *inputs, std::string *log) {
  const std::string size = std::to_string(width) + "x1080";
  std::vector<std::string> arguments = {"the-kestrin-project", "--launcher-screenshot", out, "--launcher-size", size,
                                        "--launcher-input", inputs};
  std::vector<char *> argv;
  for (std::string &argument : arguments) argv.push_back(argument.data());
  setenv("KESTRIN_SETTINGS_DIR", files.settings_folder.c_str(), 1);
  testing::internal::CaptureStderr();
  const int status = kestrin_main(static_cast<int>(argv.size()), argv.data());
  *log = testing::internal::GetCapturedStderr();
  unsetenv("KESTRIN_SETTINGS_DIR");
  return status;
}

// The model that picture shows, made by the same host over the same settings.
std::unique_ptr<kestrin_home> model_of(const player_files &files, int width, const char *inputs) {
  auto settings = std::make_unique<kestrin_settings>();
  kestrin_settings_defaults(settings.get());
  std::snprintf(settings->path, sizeof settings->path, "%s/settings.txt", files.settings_folder.c_str());
  kestrin_settings_load(settings.get());
  kestrin_session_options options;
  kestrin_session_defaults(&options);
  auto games = std::make_unique<kestrin_home_games>();
  games->settings = settings.get();
  games->options = &options;
  kestrin_home_host host;
  kestrin_home_games_host(games.get(), &host);
  auto home = std::make_unique<kestrin_home>();
  char message[256];
  testing::internal::CaptureStderr();
  const int made = kestrin_home_screenshot_model(&host, width, 1080, inputs, home.get(), message, sizeof message);
  testing::internal::GetCapturedStderr();
  kestrin_home_games_end(games.get());
  EXPECT_EQ(made, 0) << message;
  return home;
}

using kestrin::test::cartridge_of;

struct gallery_case {
  const char *name;
  const char *inputs;
  std::function<void(const kestrin_home &, const picture &, const std::string &log)> check;
};

const std::vector<gallery_case> &cases() {
  static const std::vector<gallery_case> list = {
      {"cartridge-files-ages", "down,ok",
       [](const kestrin_home &h, const picture &p, const std::string &) {
         ASSERT_EQ(h.state, 1);
         ASSERT_EQ(kestrin_home_game(&h), 0);
         EXPECT_EQ(h.games[0].ready, 1);
         EXPECT_EQ(h.games[0].font_present, 1);
         EXPECT_EQ(p.centre(cartridge_of(h)->layout.rom_dot), kGreen);
       }},
      {"cartridge-files-seasons-refused", "right,down,ok",
       [](const kestrin_home &h, const picture &p, const std::string &log) {
         ASSERT_EQ(h.state, 1);
         ASSERT_EQ(kestrin_home_game(&h), 1);
         EXPECT_STREQ(h.games[1].rom_message, "the header says Oracle of Ages, not Oracle of Seasons");
         EXPECT_NE(log.find("kestrin: Oracle of Seasons ROM "), std::string::npos);
         EXPECT_EQ(p.centre(cartridge_of(h)->layout.rom_dot), kRed);
       }},
      {"cartridge-files-kinomi", "right,right,ok,down,ok",
       [](const kestrin_home &h, const picture &p, const std::string &) {
         ASSERT_EQ(h.state, 1);
         ASSERT_EQ(kestrin_home_game(&h), 2);
         auto c = cartridge_of(h);
         ASSERT_EQ(c->texts.fan, 1);
         EXPECT_EQ(h.games[2].ready, 1);
         EXPECT_EQ(p.centre(c->layout.rom_dot), kGreen);
         EXPECT_EQ(p.centre(c->layout.patch_dot), kGreen);
         EXPECT_EQ(p.centre(c->layout.image_dot), kGreen);
       }},
  };
  return list;
}

TEST(CartridgeGalleryTest, ThePagesOfASettingsFolderThroughTheProgramsScreenshotRoad) {
  const kestrin::test::gallery_folder gallery(KESTRIN_GALLERY_DIR);
  sdl_test::headless_drivers();
  player_files files;
  const std::string settings_before = files.settings_text();
  for (const gallery_case &c : cases()) {
    for (const int design : {0, 1}) {
      const std::string name = std::string(c.name) + (design ? "-4x3" : "-16x9");
      SCOPED_TRACE(name);
      const int width = design ? 1440 : 1920;
      const std::string base = gallery.base(name);
      std::string log;
      ASSERT_EQ(run_program(files, base + ".ppm", width, c.inputs, &log), 0) << log;
      picture p;
      ASSERT_TRUE(p.read(base + ".ppm", width, 1080));
      EXPECT_EQ(gallery.png_of(base), 0);
      const auto home = model_of(files, width, c.inputs);
      ASSERT_EQ(home->design, design);
      c.check(*home, p, log);
    }
  }
  EXPECT_EQ(files.settings_text(), settings_before);  // the screenshot road stores nothing
}

}  // namespace
}  // namespace cartridge_gallery_test
