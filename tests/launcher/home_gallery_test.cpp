// The launcher's picture gallery: every home picture drawn through the screenshot mode in both designs, written
// to the build's gallery folder as PPM (and PNG where netpbm's pnmtopng is installed) for people to look at, and
// probed at places the home's numbers give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/home_screenshot.h"
#include "pages/home_layout.h"
#include "ui/ui_layout.h"
#include "pages/controls.h"
#include "pages/controls_layout.h"
#include "pages/display.h"
#include "pages/display_layout.h"
#include "platform/sdl_test_kit.h"
#include "support/fake_games_host.h"
#include "support/temp_dir.h"

namespace home_gallery_test {

using kestrin::test::games_case;

struct picture {
  std::vector<uint8_t> bytes;
  int width = 0, height = 0;
  // 0xRRGGBB at a pixel.
  uint32_t at(int x, int y) const {
    const size_t header = bytes.size() - static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    const uint8_t *p = bytes.data() + header + (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 3;
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  }
};

struct gallery_case {
  const char *name;
  games_case files;
  const char *inputs;
};

const gallery_case kCases[] = {
    {"ages", games_case::ready, nullptr},
    {"seasons", games_case::ready, "right"},
    {"fan-games", games_case::fan_games, "right,right"},
    {"moonrise", games_case::fan_games, "right,right,down,ok"},
    {"moonrise-refused", games_case::fan_refused, "right,right,down,ok"},
    {"no-rom", games_case::none, nullptr},
    {"key", games_case::ready, "key"},
    {"pad", games_case::ready, "pad"},
    {"slow", games_case::ready, "slow"},
    {"android", games_case::ready, "android"},
    {"cartridge", games_case::ready, "down,ok"},
    {"controls", games_case::ready, "down,down,ok"},
    {"controls-key", games_case::ready, "key,down,down,ok"},
    {"controls-pad", games_case::ready, "pad,down,down,ok"},
    {"controls-capture", games_case::ready, "key,down,down,ok,ok"},
    {"controls-hotkeys", games_case::ready, "down,down,ok,up,right"},
    {"controls-in-game", games_case::ready, "down,down,ok,up,right,right"},
};

// Draws into the file at path, its folder made first: a probe may run before (or without) the gallery test that
// makes the folder.
picture draw(const gallery_case &c, int width, int height, const std::string &path) {
  sdl_test::headless_drivers();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  games_case files = c.files;
  const kestrin_home_host host = kestrin::test::fake_games_host(&files);
  char message[256];
  picture out;
  if (kestrin_home_screenshot(&host, path.c_str(), width, height, c.inputs, nullptr, message, sizeof message) != 0) {
    ADD_FAILURE() << message;
    return out;
  }
  out.bytes = kestrin::test::read_bytes(path);
  out.width = width;
  out.height = height;
  return out;
}

int red(uint32_t c) { return static_cast<int>(c >> 16 & 0xFF); }

// base + ".png" from base + ".ppm" where netpbm's pnmtopng is installed.
void write_png(const std::filesystem::path &base) {
  if (std::system("command -v pnmtopng >/dev/null 2>&1") != 0) return;
  const std::string b = base.string();
  EXPECT_EQ(std::system(("pnmtopng '" + b + ".ppm' > '" + b + ".png' 2>/dev/null").c_str()), 0);
}
int blue(uint32_t c) { return static_cast<int>(c & 0xFF); }

TEST(HomeGalleryTest, EveryPictureInBothDesigns) {
  const std::filesystem::path folder = KESTRIN_GALLERY_DIR;
  std::filesystem::create_directories(folder);
  for (const gallery_case &c : kCases) {
    for (const int design : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (design ? "-4x3" : "-16x9"));
      const int width = design ? 1440 : 1920;
      const std::string base = (folder / (std::string(c.name) + (design ? "-4x3" : "-16x9"))).string();
      const picture p = draw(c, width, 1080, base + ".ppm");
      ASSERT_EQ(p.bytes.size(), 17u + static_cast<size_t>(width) * 1080u * 3u);
      write_png(base);
      // The motif under the scene: Ages' hue is blue, Seasons' warm (a corner no text reaches).
      const uint32_t corner = p.at(width - 20, 20);
      if (std::string(c.name) == "ages") {
        EXPECT_GT(blue(corner), red(corner));
      }
      if (std::string(c.name) == "seasons") {
        EXPECT_GT(red(corner), blue(corner));
      }
      // The 16:9 home's diagonal panel, 0x08080A at 0.94, over the motif at the lower left.
      if (design == 0 && c.inputs == nullptr) {
        const uint32_t panel = p.at(60, 760);
        EXPECT_LE(red(panel), 10);
        EXPECT_GE(blue(panel), red(panel));
      }
    }
  }
}

// The home model the screenshot drew.
std::unique_ptr<kestrin_home> model_of(const gallery_case &c, int width) {
  auto home = std::make_unique<kestrin_home>();
  games_case files = c.files;
  const kestrin_home_host host = kestrin::test::fake_games_host(&files);
  char message[256];
  EXPECT_EQ(kestrin_home_screenshot_model(&host, width, 1080, c.inputs, home.get(), message, sizeof message), 0)
      << message;
  return home;
}

int green(uint32_t c) { return static_cast<int>(c >> 8 & 0xFF); }

// The accent of Ages (0x6BCBF7): blue well above red.
bool accented(uint32_t c) { return blue(c) > red(c) + 60 && green(c) > red(c) + 30; }

// A neutral grey at least this bright.
bool grey(uint32_t c, int at_least) { return red(c) >= at_least && std::abs(red(c) - blue(c)) < 24; }

int at(float v) { return static_cast<int>(v); }

// Whether one of the pixels from x - 1 to x + 1 on row y passes: an outline one unit wide falls on one or two
// pixels with its soft edge.
template <typename Test>
bool near(const picture &p, int x, int y, Test test) {
  return test(p.at(x - 1, y)) || test(p.at(x, y)) || test(p.at(x + 1, y));
}

// The Controls pictures, probed at the boxes the page's layout gives: the dark panels, the accent of the focused
// or captured cell, the 4:3 tab bar, the chips' outlines, the prompt, the fixed keys shown only with keys in use.
TEST(HomeGalleryTest, TheControlsPicturesShowWhatTheirLayoutPlaces) {
  const std::filesystem::path folder = KESTRIN_GALLERY_DIR;
  std::filesystem::create_directories(folder);
  for (const gallery_case &c : kCases) {
    const std::string name = c.name;
    if (name.rfind("controls", 0) != 0) continue;
    for (const int design : {0, 1}) {
      SCOPED_TRACE(name + (design ? "-4x3" : "-16x9"));
      const int width = design ? 1440 : 1920;
      const picture p = draw(c, width, 1080, (folder / (name + "-probe.ppm")).string());
      ASSERT_FALSE(p.bytes.empty());
      const auto home = model_of(c, width);
      ASSERT_EQ(home->state, 3);
      kestrin_ui_controls_layout o;
      kestrin_ui_layout_controls(design, home.get(), &o);
      if (design == 0) {
        // The left panel, 0x0A090D at 0.92, left of Reset to defaults.
        const uint32_t panel = p.at(110, at(o.reset.y + o.reset.height / 2));
        EXPECT_LE(red(panel), 24);
        EXPECT_GT(o.right_panel.width, 0.0f);
        // The Item hotkeys part: "Off" selected and not focused, outlined in white at 0.4.
        const kestrin_ui_box &off = o.hotkeys_chips[0].box;
        EXPECT_TRUE(near(p, at(off.x), at(off.y + off.height / 2), [](uint32_t v) { return grey(v, 45); }));
        EXPECT_EQ(kestrin_controls_hotkeys_off_line(home.get()), 1);
        EXPECT_GT(o.off_line.height, 0.0f);
      }
      const int32_t column = home->controls.cursor_column, row = home->controls.cursor_row;
      if (row >= 0 && row <= 7 && (column < 2 || kestrin_controls_hotkeys_on(home.get()))) {
        // The focused cell's outline in the accent (2 units while captured); the hotkey grid is faded while item
        // hotkeys are off.
        const kestrin_ui_box &cell = o.cells[column][row];
        EXPECT_TRUE(near(p, at(cell.x) + (home->controls.capture ? 1 : 0), at(cell.y + cell.height / 2), accented));
      }
      if (home->controls.capture != 0) {
        int accent_pixels = 0;
        for (int y = at(o.prompt.y); y < at(o.prompt.y + o.prompt.height); ++y)
          for (int x = at(o.prompt.x); x < at(o.prompt.x + o.prompt.width); ++x) accent_pixels += accented(p.at(x, y));
        EXPECT_GT(accent_pixels, 200);
        EXPECT_EQ(o.tabs[kestrin_controls_tab_buttons].width, 0.0f);
      }
      if (design == 1 && home->controls.capture == 0) {
        // The shown tab's bar in the accent.
        const int shown = kestrin_controls_tab(home.get());
        const kestrin_ui_box &bar = o.tab_bars[shown];
        EXPECT_TRUE(accented(p.at(at(bar.x + bar.width / 2), at(bar.y + 1))));
        const kestrin_ui_box &other = o.tab_bars[(shown + 1) % 3];
        EXPECT_FALSE(accented(p.at(at(other.x + other.width / 2), at(other.y + 1))));
      }
      if (design == 1 && kestrin_controls_tab(home.get()) == kestrin_controls_tab_in_game) {
        // "Tap" chosen, outlined in white at 0.4, two units wide.
        const kestrin_ui_box &tap = o.swim_chips[0].box;
        EXPECT_TRUE(near(p, at(tap.x) + 1, at(tap.y + tap.height / 2), [](uint32_t v) { return grey(v, 45); }));
        EXPECT_GT(o.key_boxes[0].width, 0.0f);
      }
      // The 16:9 footer lists the fixed keys only while keys are in use.
      if (design == 0) {
        EXPECT_EQ(o.key_boxes[0].width > 0.0f, name != "controls-pad");
      }
    }
  }
}

TEST(HomeGalleryTest, TheFourThreeDesignOnAWideOutputIsClearedBesideTheScene) {
  const std::filesystem::path folder = KESTRIN_GALLERY_DIR;
  std::filesystem::create_directories(folder);
  const gallery_case c{"ages-4x3-design-on-wide", games_case::ready, nullptr};
  // 1600 x 1080 is narrower than the designs' mean aspect: the 4:3 design, centred.
  const picture p = draw(c, 1600, 1080, (folder / "ages-4x3-on-1600x1080.ppm").string());
  ASSERT_FALSE(p.bytes.empty());
  EXPECT_EQ(model_of(c, 1600)->design, 1);
  // The scene, 1440 units at a scale of 1, leaves bars of 80 pixels: (5, 5, 7) in them, the scene from its edge.
  const int bar = (1600 - kestrin_ui_scene_width(1)) / 2;
  ASSERT_EQ(bar, 80);
  for (const int x : {0, bar / 2, bar - 1, 1600 - bar, 1600 - bar / 2, 1599}) {
    EXPECT_EQ(p.at(x, 540), 0x050507u) << x;
    EXPECT_EQ(p.at(x, 20), 0x050507u) << x;
  }
  for (const int x : {bar, 1600 - bar - 1}) EXPECT_NE(p.at(x, 20), 0x050507u) << x;
}

// The home's menu boxes as the scene lays them out for the model.
std::vector<kestrin_ui_menu_item_layout> menu_boxes(const kestrin_home *home) {
  kestrin_home_item items[kestrin_home_items_max];
  const int count = kestrin_home_items(home, items);
  const char *labels[kestrin_home_items_max], *notes[kestrin_home_items_max];
  int pills[kestrin_home_items_max] = {};
  for (int i = 0; i < count; ++i) {
    labels[i] = items[i].label;
    notes[i] = items[i].value != nullptr ? items[i].value : "";
  }
  std::vector<kestrin_ui_menu_item_layout> out(static_cast<size_t>(count));
  kestrin_ui_layout_menu(home->design, labels, pills, notes, count, nullptr, out.data());
  return out;
}

int brightness(uint32_t c) { return red(c) + green(c) + blue(c); }

TEST(HomeGalleryTest, TheHomesFocusedItemAndMotifsShowWhereTheLayoutPlacesThem) {
  for (const int design : {0, 1}) {
    const int width = design ? 1440 : 1920;
    for (const gallery_case &c : {kCases[0], kCases[1], kCases[2]}) {
      SCOPED_TRACE(std::string(c.name) + (design ? "-4x3" : "-16x9"));
      const std::filesystem::path base =
          std::filesystem::path(KESTRIN_GALLERY_DIR) / (std::string(c.name) + (design ? "-4x3" : "-16x9"));
      const picture p = draw(c, width, 1080, base.string() + "-probe.ppm");
      ASSERT_FALSE(p.bytes.empty());
      const std::unique_ptr<kestrin_home> home = model_of(c, width);
      ASSERT_EQ(home->design, design);
      // The focused item's highlight (white at 0.07) over its box, brighter than the same corner of the next item,
      // which has none.
      const std::vector<kestrin_ui_menu_item_layout> boxes = menu_boxes(home.get());
      const int32_t focus = kestrin_home_focus(home.get());
      ASSERT_GE(focus, 0);
      ASSERT_LT(static_cast<size_t>(focus) + 1, boxes.size());
      const kestrin_ui_box &lit = boxes[static_cast<size_t>(focus)].box;
      const kestrin_ui_box &next = boxes[static_cast<size_t>(focus) + 1].box;
      EXPECT_GT(brightness(p.at(at(lit.x) + 4, at(lit.y) + 4)), brightness(p.at(at(next.x) + 4, at(next.y) + 4)));
      // The motif's background, opaque over the whole scene, where nothing else is drawn (the upper right).
      const uint32_t backgrounds[3] = {0x090E12, 0x110C08, 0x0E090F};  // the Ages, Seasons and fan games motifs
      EXPECT_EQ(p.at(width - 20, 20), backgrounds[home->hero]);
    }
  }
}

// Under a page the motif dims to 0.5 (0.35 under Controls) over the scene's fill (12, 11, 15), which shows through
// it: each channel within 2 of the mix, where nothing else is drawn. Only there does the fill show, the motifs
// being opaque.
TEST(HomeGalleryTest, UnderAPageTheSceneFillShowsThroughTheDimmedMotif) {
  for (const int design : {0, 1}) {
    const int width = design ? 1440 : 1920;
    for (const gallery_case &c : {kCases[10], kCases[11]}) {
      SCOPED_TRACE(std::string(c.name) + (design ? "-4x3" : "-16x9"));
      const std::filesystem::path path =
          std::filesystem::path(KESTRIN_GALLERY_DIR) / (std::string(c.name) + "-fill-probe.ppm");
      const picture p = draw(c, width, 1080, path.string());
      ASSERT_FALSE(p.bytes.empty());
      const float dim = model_of(c, width)->state == 3 ? 0.35f : 0.5f;
      const uint32_t motif = 0x090E12, fill = 0x0C0B0F;
      const uint32_t seen = p.at(width - 20, 20);
      for (const int shift : {16, 8, 0}) {
        const float mix = static_cast<float>(motif >> shift & 0xFF) * dim +
                          static_cast<float>(fill >> shift & 0xFF) * (1.0f - dim);
        EXPECT_NEAR(static_cast<float>(seen >> shift & 0xFF), mix, 2.0f) << shift;
      }
      EXPECT_NE(seen, motif);
    }
  }
}

// ---- The Display page ----

const gallery_case kDisplayCases[] = {
    {"display", games_case::ready, "down,down,down,ok"},
    {"display-advanced", games_case::ready, "down,down,down,ok,down,down,down,down,down,down,down,ok"},
    {"display-picture", games_case::ready, "down,down,down,ok,down,down,down,down,down,down,ok"},
    {"display-text", games_case::ready, "down,down,down,ok,down,down,down,down,down,ok"},
    {"display-text-bars", games_case::none, "down,down,down,ok,down,down,down,down,down,ok"},
    {"display-faithful", games_case::ready, "down,down,down,ok,left"},
};

// The model and layout the screenshot drew.
struct display_model {
  std::unique_ptr<kestrin_home> home = std::make_unique<kestrin_home>();
  std::unique_ptr<kestrin_display_texts> texts = std::make_unique<kestrin_display_texts>();
  std::unique_ptr<kestrin_display_layout> layout = std::make_unique<kestrin_display_layout>();
};

display_model display_model_of(const gallery_case &c, int width, int height) {
  display_model m;
  games_case files = c.files;
  const kestrin_home_host host = kestrin::test::fake_games_host(&files);
  char message[256];
  EXPECT_EQ(kestrin_home_screenshot_model(&host, width, height, c.inputs, m.home.get(), message, sizeof message), 0)
      << message;
  kestrin_ui_display_texts(m.home.get(), m.texts.get());
  kestrin_ui_layout_display(m.home->design, m.texts.get(), m.layout.get());
  return m;
}

int brightest(const picture &p, const kestrin_ui_box &b) {
  int most = 0;
  for (int y = static_cast<int>(b.y); y < static_cast<int>(b.y + b.height); ++y)
    for (int x = static_cast<int>(b.x); x < static_cast<int>(b.x + b.width); ++x) most = std::max(most, red(p.at(x, y)));
  return most;
}

kestrin_ui_box label_box(const kestrin_ui_wrapped &label) {
  return {label.boxes[0].x, label.boxes[0].y, label.width, label.height};
}

// The preview's pixel geometry on a 1:1 output.
kestrin_text_preview_pixels preview_pixels(const display_model &m) {
  const kestrin_display_preview_layout &pv = m.layout->preview;
  const float frame[4] = {pv.frame.x, pv.frame.y, pv.frame.width, pv.frame.height};
  kestrin_text_preview_pixels g;
  kestrin_ui_text_preview_pixels(&m.texts->preview, frame, pv.box_scale, &g);
  return g;
}

// The output pixel of the box picture's texel (column, row).
uint32_t texel(const picture &p, const display_model &m, int column, int row) {
  const kestrin_text_preview_pixels g = preview_pixels(m);
  const double sx = static_cast<double>(g.box.width) / m.texts->preview.box_width, sy = g.box.height / 40.0;
  return p.at(g.box.x + static_cast<int>(std::floor((column + 0.5) * sx)),
              g.box.y + static_cast<int>(std::floor((row + 0.5) * sy)));
}

TEST(HomeGalleryTest, TheDisplayPageInBothDesigns) {
  ASSERT_EQ(kestrin_ui_fonts_load(), 1);
  const std::filesystem::path folder = KESTRIN_GALLERY_DIR;
  std::filesystem::create_directories(folder);
  for (const gallery_case &c : kDisplayCases) {
    for (const int design : {0, 1}) {
      const std::string name = std::string(c.name) + (design ? "-4x3" : "-16x9");
      SCOPED_TRACE(name);
      const int width = design ? 1440 : 1920;
      const picture p = draw(c, width, 1080, (folder / (name + ".ppm")).string());
      ASSERT_FALSE(p.bytes.empty());
      write_png(folder / name);
      const display_model m = display_model_of(c, width, 1080);
      ASSERT_EQ(m.home->state, 2);
      ASSERT_EQ(m.home->design, design);
      const kestrin_display_layout &l = *m.layout;
      const std::string which = c.name;
      if (which == "display-text" || which == "display-text-bars") {
        ASSERT_EQ(m.home->text_open, 1);
        const kestrin_text_preview_pixels g = preview_pixels(m);
        // The status band and the surface under it (16:9, where the surface fills the frame).
        if (design == 0) {
          EXPECT_EQ(p.at(g.band.x + 20, g.band.y + g.band.height / 2), 0x2A2D33u);
          EXPECT_EQ(p.at(g.surface.x + 20, g.band.y + g.band.height + 10), 0x4A4F58u);
        }
        // 'L' of the game's font inks its column 1 from row 3; a bar of the word starts on row 6.
        const bool font = which == "display-text";
        EXPECT_EQ(texel(p, m, 8 + 1, 4 + 3), font ? 0xFFFFFFu : 0x000000u);
        EXPECT_EQ(texel(p, m, 8 + 0, 4 + 7), font ? 0x000000u : 0xFFFFFFu);
        EXPECT_EQ(texel(p, m, m.texts->preview.box_width - 6, 36), 0xE0302Au);  // the page-turn arrow
        EXPECT_GT(brightest(p, label_box(l.rows[kestrin_display_row_text].label)), 140);
        continue;
      }
      // The diagram's picture box is outlined in Ages' accent.
      const kestrin_ui_box &picture_box = l.diagram_picture;
      EXPECT_EQ(p.at(static_cast<int>(std::ceil(picture_box.x)), static_cast<int>(picture_box.y + picture_box.height / 2)),
                0x6BCBF7u);
      if (design == 0) {
        // The panel: 0x0A090D at 0.92 over the dimmed motif.
        const uint32_t panel = p.at(static_cast<int>(l.panel.x) + 14, static_cast<int>(l.panel.y + l.panel.height) - 8);
        EXPECT_LE(red(panel), 16);
      }
      // The focused row's highlight: white at 0.055 over the page, beside its label.
      const int32_t focus = m.home->focus_row;
      const kestrin_ui_box &row = l.rows[focus].box;
      ASSERT_GT(row.width, 0.0f) << focus;
      if (which == "display-faithful") {
        EXPECT_EQ(m.home->display.profile, 0);
        EXPECT_LE(brightest(p, label_box(l.rows[kestrin_display_row_view].label)), 100);     // View at 0.4
        EXPECT_LE(brightest(p, label_box(l.rows[kestrin_display_row_quality].label)), 100);  // Quality
        EXPECT_GE(brightest(p, label_box(l.rows[kestrin_display_row_profile].label)), 140);  // Profile stays
      } else {
        for (int32_t r = 0; r < kestrin_display_row_count; ++r)
          if (l.rows[r].box.width > 0.0f && l.rows[r].label.count > 0) {
            EXPECT_GE(brightest(p, label_box(l.rows[r].label)), 140) << r;
          }
      }
    }
  }
}

TEST(HomeGalleryTest, TheDisplayPagesPictureSectionOnA1280x960Screen) {
  ASSERT_EQ(kestrin_ui_fonts_load(), 1);
  const std::filesystem::path folder = KESTRIN_GALLERY_DIR;
  std::filesystem::create_directories(folder);
  const gallery_case c{"display-picture-1280x960", games_case::ready,
                       "down,down,down,ok,down,down,down,down,down,down,ok"};
  const picture p = draw(c, 1280, 960, (folder / "display-picture-1280x960.ppm").string());
  ASSERT_FALSE(p.bytes.empty());
  write_png(folder / "display-picture-1280x960");
  const display_model m = display_model_of(c, 1280, 960);
  ASSERT_EQ(m.home->picture_open, 1);
  ASSERT_EQ(m.texts->far_size_shown, 1);
  const kestrin_display_row_layout &far = m.layout->rows[21];
  ASSERT_GT(far.box.width, 0.0f);
  // 1440x1080 scene units on 1280x960 pixels: the Far size label lit where the layout put it.
  const float k = 960.0f / 1080.0f;
  const kestrin_ui_box label = label_box(far.label);
  const kestrin_ui_box at{label.x * k, label.y * k, label.width * k, label.height * k};
  EXPECT_GE(brightest(p, at), 140);
}

}  // namespace home_gallery_test
