// The screenshot mode's pause road: the pause menu over a game picture in both designs and the narrow form, over
// Moonrise Regalia, the menu reminder over the picture, and the pages opened from the pause, written to the build's
// gallery folder for people to look at and probed where the pause menu's numbers put things: the picture at its
// place, the veil's two alphas, the 4:3 page fill, the reminder's box, the narrow menu anchored at its corner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "launcher/home_frame.h"
#include "launcher/home_screenshot.h"
#include "pages/home_layout.h"
#include "launcher/home_nav.h"
#include "pages/display.h"
#include "pages/display_layout.h"
#include "pause_kit.h"
#include "support/fake_games_host.h"
#include "support/temp_dir.h"

namespace pause_gallery_test {

using kestrin::test::games_case;
using kestrin::test::temp_dir;

// A picture as the session's --screenshot writes it; each pixel from the function.
template <typename Pixel>
void write_frame(const std::string &path, int width, int height, Pixel pixel, int maximum = 255) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << " " << height << "\n" << maximum << "\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t c = pixel(x, y);
      const char rgb[3] = {static_cast<char>(c >> 16), static_cast<char>(c >> 8), static_cast<char>(c)};
      out.write(rgb, 3);
    }
}

// A picture the screenshot wrote, read back as the pause road reads a game picture.
struct picture {
  kestrin_home_frame frame{};
  picture() = default;
  picture(const picture &) = delete;
  picture &operator=(const picture &) = delete;
  picture(picture &&other) noexcept : frame(other.frame) { other.frame = {}; }
  ~picture() { kestrin_home_frame_free(&frame); }
  bool empty() const { return frame.pixels == nullptr; }
  // 0xRRGGBB at a pixel.
  uint32_t at(int x, int y) const { return frame.pixels[static_cast<size_t>(y) * frame.width + x] & 0xFFFFFFu; }
  bool operator==(const picture &o) const {
    const size_t n = static_cast<size_t>(frame.width) * frame.height;
    return frame.width == o.frame.width && frame.height == o.frame.height &&
           std::equal(frame.pixels, frame.pixels + n, o.frame.pixels);
  }
};

using pause_kit::brightness;
using pause_kit::red;

// The frames the cases draw over, written once per test into its folder.
struct frames {
  temp_dir dir{"kestrin-pause-gallery"};
  std::string game = dir.file("game.ppm"), white_16_9 = dir.file("white-16x9.ppm"),
              white_4_3 = dir.file("white-4x3.ppm"), black = dir.file("black.ppm");
  frames() {
    write_frame(game, pause_kit::kPictureWidth, pause_kit::kPictureHeight, pause_kit::picture_pixel);
    write_frame(white_16_9, 480, 270, [](int, int) { return 0xFFFFFFu; });
    write_frame(white_4_3, 480, 360, [](int, int) { return 0xFFFFFFu; });
    write_frame(black, pause_kit::kPictureWidth, pause_kit::kPictureHeight, [](int, int) { return 0u; });
  }
};

// The screenshot at that size over the frame after the inputs, into the gallery under the name (and as PNG where
// netpbm's pnmtopng is installed).
picture shoot(const std::string &name, int width, int height, const std::string &frame, const char *inputs,
              games_case files = games_case::ready) {
  sdl_test::headless_drivers();
  const std::filesystem::path folder = KESTRIN_GALLERY_DIR;
  std::filesystem::create_directories(folder);
  const std::string path = (folder / (name + ".ppm")).string();
  const kestrin_home_host host = kestrin::test::fake_games_host(&files);
  char message[256];
  picture out;
  if (kestrin_home_screenshot(&host, path.c_str(), width, height, inputs, frame.c_str(), message, sizeof message) !=
      0) {
    ADD_FAILURE() << message;
    return out;
  }
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  EXPECT_EQ(std::filesystem::file_size(path),
            header.size() + static_cast<uintmax_t>(width) * static_cast<uintmax_t>(height) * 3u);
  EXPECT_EQ(kestrin_home_frame_read(path.c_str(), &out.frame), 1);
  if (std::system("command -v pnmtopng >/dev/null 2>&1") == 0) {
    const std::string base = (folder / name).string();
    EXPECT_EQ(std::system(("pnmtopng '" + base + ".ppm' > '" + base + ".png' 2>/dev/null").c_str()), 0);
  }
  return out;
}

std::unique_ptr<kestrin_home> model_of(int width, int height, const char *inputs, int32_t *reminder = nullptr,
                                       games_case files = games_case::ready) {
  auto home = std::make_unique<kestrin_home>();
  const kestrin_home_host host = kestrin::test::fake_games_host(&files);
  char message[256];
  EXPECT_EQ(kestrin_home_screenshot_pause_model(&host, width, height, inputs, home.get(), reminder, message,
                                                sizeof message),
            0)
      << message;
  return home;
}

// The veil, (6, 6, 9) at alpha 158 on the left edge and 230 on the right, over white; then, on a 4:3 page, the
// page's (9, 8, 12) at alpha 219.
int veiled(int alpha, int under = 255) { return (6 * alpha + under * (255 - alpha)) / 255; }
int page_filled(int under) { return (9 * 219 + under * (255 - 219)) / 255; }

TEST(PauseGalleryTest, ThePauseMenuOverAGamePictureInBothDesigns) {
  frames f;
  for (const int design : {0, 1}) {
    const int width = design ? 1440 : 1920;
    const std::string suffix = design ? "-4x3" : "-16x9";
    SCOPED_TRACE(suffix);
    const picture p = shoot("pause" + suffix, width, 1080, f.game, nullptr);
    ASSERT_FALSE(p.empty());
    const auto home = model_of(width, 1080, nullptr);
    EXPECT_EQ(home->design, design);
    EXPECT_EQ(home->state, 6);
    EXPECT_EQ(kestrin_home_game(home.get()), 0);
    // The picture at its largest whole scale (7), centred, under the veil: a square's colour darkened, not lost.
    const int left = (width - 7 * pause_kit::kPictureWidth) / 2;
    const uint32_t under = pause_kit::picture_pixel(8, 120);
    const uint32_t seen = p.at(left + 7 * 8 + 3, 36 + 7 * 120 + 3);
    EXPECT_LT(red(seen), red(under));
    EXPECT_GT(static_cast<int>(seen & 0xFF), static_cast<int>(seen >> 8 & 0xFF) / 4);
    // The veil over the bars beside the picture: black made barely lighter.
    EXPECT_LE(red(p.at(2, 540)), 5);
    // Over white filling the output: 158 at the left edge, 230 at the right.
    const picture w = shoot("pause-white" + suffix, width, 1080, design ? f.white_4_3 : f.white_16_9, nullptr);
    EXPECT_NEAR(red(w.at(0, 540)), veiled(158), 2);
    EXPECT_NEAR(red(w.at(width - 1, 4)), veiled(230), 2);
    EXPECT_NEAR(red(w.at(width / 2, 4)), veiled(194), 2);
  }
  // Moonrise Regalia's menu.
  const picture m = shoot("pause-moonrise-16x9", 1920, 1080, f.game, "moonrise", games_case::fan_games);
  ASSERT_FALSE(m.empty());
  const auto moonrise = model_of(1920, 1080, "moonrise");
  EXPECT_EQ(kestrin_home_game(moonrise.get()), 3);
  EXPECT_EQ(moonrise->state, 6);
  const picture ages = shoot("pause-16x9", 1920, 1080, f.game, nullptr, games_case::fan_games);
  EXPECT_FALSE(m == ages);
}

TEST(PauseGalleryTest, TheReminderOverThePictureAtItsLargestWholeScale) {
  frames f;
  struct reminder_case {
    const char *name, *inputs, *text;
  };
  for (const reminder_case c : {reminder_case{"pause-reminder", "reminder", "Esc opens the menu"},
                                {"pause-reminder-pad", "pad,reminder", "L3 opens the menu"}}) {
    SCOPED_TRACE(c.name);
    const picture p = shoot(c.name, 1920, 1080, f.game, c.inputs);
    ASSERT_FALSE(p.empty());
    int32_t reminder = 0;
    model_of(1920, 1080, c.inputs, &reminder);
    EXPECT_EQ(reminder, 1);
    // No veil: the picture's own colours at scale 7 from (400, 36).
    EXPECT_EQ(p.at(400 + 7 * 100 + 3, 36 + 7 * 130 + 3), pause_kit::picture_pixel(100, 130) & 0xFFFFFFu);
    EXPECT_EQ(p.at(200, 540), 0u);
    // The box 16 game pixels below the picture's top, as wide as its text.
    kestrin_ui_toast_layout toast;
    kestrin_ui_layout_pad_toast(0, c.text, 36.0f + 16.0f * 7.0f, &toast);
    const int y = static_cast<int>(toast.box.y + toast.box.height / 2);
    EXPECT_EQ(p.at(static_cast<int>(toast.box.x) + 4, y), 0x1C1B22u);
    EXPECT_EQ(p.at(static_cast<int>(toast.box.x + toast.box.width) - 5, y), 0x1C1B22u);
    const int after = static_cast<int>(toast.box.x + toast.box.width) + 3;
    EXPECT_EQ(p.at(after, y), pause_kit::picture_pixel((after - 400) / 7, (y - 36) / 7) & 0xFFFFFFu);
  }
}

TEST(PauseGalleryTest, UnderNinehundredSixtyPixelsTheMenuIsShortAndAnchoredAtItsCorner) {
  frames f;
  const picture p = shoot("pause-narrow", 800, 450, f.black, nullptr);
  ASSERT_FALSE(p.empty());
  const auto home = model_of(800, 450, nullptr);
  EXPECT_EQ(home->design, 0);
  EXPECT_EQ(home->narrow, 1);
  kestrin_home_item items[kestrin_home_items_max];
  ASSERT_EQ(kestrin_home_items(home.get(), items), 4);
  // At the minimum scale of 0.5 the 960 x 540 scene overflows 800 x 450: anchored at the lower right it starts at
  // (-160, -90). The focused item's highlight is brighter than the same place of the next item.
  const char *labels[kestrin_home_items_max], *notes[kestrin_home_items_max];
  int pills[kestrin_home_items_max] = {};
  for (int i = 0; i < 4; ++i) {
    labels[i] = items[i].label;
    notes[i] = items[i].value != nullptr ? items[i].value : "";
  }
  kestrin_ui_menu_item_layout boxes[kestrin_home_items_max];
  kestrin_ui_layout_menu(0, labels, pills, notes, 4, nullptr, boxes);
  const auto pixel = [](float scene, float origin) { return static_cast<int>(origin + scene * 0.5f); };
  const kestrin_ui_box &focused = boxes[0].box, &next = boxes[1].box;
  const int x = pixel(focused.x + 12.0f, -160.0f);
  EXPECT_GE(x, 0);
  EXPECT_GT(brightness(p.at(x, pixel(focused.y + focused.height / 2, -90.0f))),
            brightness(p.at(x, pixel(next.y + next.height / 2, -90.0f))) + 20);
  // Centred instead, the highlight would stand 80 pixels further left: there is only the veil.
  EXPECT_LE(red(p.at(x - 80, pixel(focused.y + focused.height / 2, -90.0f))), 4);
}

TEST(PauseGalleryTest, PagesOpenedFromThePauseAndThe4To3PageFill) {
  frames f;
  struct page_case {
    const char *name;
    const char *inputs;
    int32_t state;
  };
  for (const page_case c : {page_case{"pause-controls", "down,down,down,ok", 3},
                            {"pause-display", "down,down,down,down,ok", 2},
                            {"pause-cheats", "down,down,down,down,down,ok", 5}}) {
    for (const int design : {0, 1}) {
      const int width = design ? 1440 : 1920;
      const std::string name = std::string(c.name) + (design ? "-4x3" : "-16x9");
      SCOPED_TRACE(name);
      const auto home = model_of(width, 1080, c.inputs);
      ASSERT_EQ(home->state, c.state);
      ASSERT_EQ(home->paused, 1);
      const picture p = shoot(name, width, 1080, f.game, c.inputs);
      ASSERT_FALSE(p.empty());
      // Over white: the veil's edges, with the page's fill over them in the 4:3 design only.
      const picture w = shoot(name + "-white", width, 1080, design ? f.white_4_3 : f.white_16_9, c.inputs);
      const int left = veiled(158), right = veiled(230);
      EXPECT_NEAR(red(w.at(1, 600)), design ? page_filled(left) : left, 2);
      EXPECT_NEAR(red(w.at(width - 2, 600)), design ? page_filled(right) : right, 2);
    }
  }
}

// A ROM the program does not know plays Faithful though Enhanced is chosen, as the menu's head says: its Display page
// frames Faithful (the chip the cursor is on) and gives the reason, as the home's page does.
TEST(PauseGalleryTest, TheDisplayPageOverAnUnknownRomFramesWhatTheGamePlays) {
  ASSERT_EQ(kestrin_ui_fonts_load(), 1);  // the page's layout below measures its texts
  frames f;
  const char *inputs = "down,down,down,down,ok";
  for (const int design : {0, 1}) {
    const int width = design ? 1440 : 1920;
    const std::string name = std::string("pause-display-unrecognized") + (design ? "-4x3" : "-16x9");
    SCOPED_TRACE(name);
    const auto home = model_of(width, 1080, inputs, nullptr, games_case::unrecognized);
    ASSERT_EQ(home->state, 2);
    ASSERT_EQ(home->paused_profile, 0);
    ASSERT_EQ(home->display.profile, 1);
    ASSERT_EQ(home->focus_row, kestrin_display_row_profile);
    const auto texts = std::make_unique<kestrin_display_texts>();
    kestrin_ui_display_texts(home.get(), texts.get());
    constexpr const char *reason = "Enhanced needs an original ROM: this game plays in Faithful.";
    EXPECT_STREQ(texts->profile_note, reason);
    if (design == 1) {
      EXPECT_STREQ(texts->help, reason);
    }
    const auto layout = std::make_unique<kestrin_display_layout>();
    kestrin_ui_layout_display(home->design, texts.get(), layout.get());
    const picture p = shoot(name, width, 1080, f.black, inputs, games_case::unrecognized);
    ASSERT_FALSE(p.empty());
    // The Faithful chip selected under the cursor: its outline in Ages' blue accent; Enhanced's a faint grey.
    const auto blueness = [&](int chip) {
      const kestrin_ui_box &b = layout->rows[kestrin_display_row_profile].chips[chip].box;
      int most = -255;
      for (int y = static_cast<int>(b.y) - 1; y <= static_cast<int>(b.y) + 1; ++y) {
        const uint32_t c = p.at(static_cast<int>(b.x + b.width / 2), y);
        most = std::max(most, static_cast<int>(c & 0xFF) - red(c));
      }
      return most;
    };
    EXPECT_GT(blueness(0), 30);
    EXPECT_LT(blueness(1), 10);
  }
}

TEST(PauseGalleryTest, PicturesTooLargeOrDeepAreRefused) {
  frames f;
  struct refused {
    const char *name;
    int width, height, maximum;
    std::string why;  // after the path
  };
  for (const refused &r : {refused{"wide.ppm", 4097, 1, 255, ": larger than 4096 pixels on a side, the most it takes"},
                           {"deep.ppm", 16, 16, 65535, " (a binary PPM, as --screenshot writes)"}}) {
    SCOPED_TRACE(r.name);
    const std::string frame = f.dir.file(r.name);
    write_frame(frame, r.width, r.height, [](int, int) { return 0x808080u; }, r.maximum);
    const std::string out = f.dir.file("out.ppm");
    char message[256];
    EXPECT_EQ(kestrin_home_screenshot(nullptr, out.c_str(), 320, 180, nullptr, frame.c_str(), message, sizeof message),
              1);
    EXPECT_EQ(std::string(message), "cannot read the game's image " + frame + r.why);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // An unknown input is told before the picture is read.
  char message[256];
  EXPECT_EQ(kestrin_home_screenshot(nullptr, f.dir.file("out.ppm").c_str(), 320, 180, "reminder,sideways",
                                    f.dir.file("missing.ppm").c_str(), message, sizeof message),
            1);
  EXPECT_EQ(std::string(message).rfind("unknown input 'sideways' (", 0), 0u) << message;
}

}  // namespace pause_gallery_test
