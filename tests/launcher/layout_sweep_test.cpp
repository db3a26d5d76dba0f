// The layout sweep: every page of the home and of the pause menu, in both designs, with a toast shown over each,
// drawn through the screenshot mode at the window sizes the launcher and the game windows allow, while the draw
// context records what it drew. No text may be drawn over another text, nor cross the edge of a box or lie under a
// box drawn after it; no box may cross the scene's edge, where the drawing is cut. The toast is a layer of its own
// over the page: the page is checked beneath it, the toast by itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "pages/home.h"
#include "launcher/home_screenshot.h"
#include "launcher/pause.h"
#include "ui/ui_draw.h"
#include "ui/ui_layout.h"
#include "platform/sdl_test_kit.h"
#include "support/fake_games_host.h"
#include "support/gallery_picture.h"
#include "support/sanitized_share.h"
#include "support/temp_dir.h"

namespace layout_sweep_test {
namespace {

using kestrin::test::games_case;

// Anti-aliased edges may touch: an overlap counts from this many pixels both ways.
constexpr float kSlack = 1.0f;
// A text beside a box keeps this many scene units from its edge (closer, it reads as running into it).
constexpr float kClearance = 6.0f;

struct page {
  const char *name;
  const char *inputs;  // from the home (or the pause menu) as it opens
  int32_t state;       // the home's page state they lead to
  games_case files = games_case::ready;
  const char *shows = nullptr;  // a text the page draws in this state (its start), when given
};

// The launcher's windows: at least 960 x 540, of the shapes desktops have, wide ones (the 16:9 design) and
// squarer ones (the 4:3 design).
constexpr int kWideSizes[][2] = {{960, 540},   {1024, 600},  {1280, 720},  {1366, 768}, {1440, 900},
                                 {1920, 1080}, {1920, 1200}, {2560, 1440}, {3440, 1440}};
constexpr int kSquareSizes[][2] = {{960, 720},   {1024, 768},  {1152, 864}, {1280, 1024},
                                   {1440, 1080}, {1600, 1200}, {1080, 1080}};

// The game windows the pause menu opens in: 2x to 4x of the Faithful picture and of the Enhanced views, and the
// fullscreen shapes.
constexpr int kPauseSizes[][2] = {{320, 288},  {480, 432},   {640, 576},   {640, 480},  {800, 600},
                                  {960, 720},  {512, 288},   {768, 432},   {800, 450},  {1024, 576},
                                  {960, 540},  {1280, 720},  {1024, 768},  {1440, 1080}, {1920, 1080},
                                  {1280, 1024}, {2560, 1440}, {1920, 1200}};

const std::vector<page> &home_pages() {
  static const std::vector<page> list = {
      {"home", "", 0},
      {"cartridge", "down,ok", 1},
      {"import", "down,ok,import", 1},
      {"controls", "down,down,ok", 3},
      {"display", "down,down,down,ok", 2},
      {"display-faithful", "down,down,down,ok,left", 2},
      {"display-header-only", "down,down,down,ok,right", 2, games_case::unrecognized},
      {"display-advanced", "down,down,down,ok,down,down,down,down,down,down,down,ok", 2},
      {"display-picture", "down,down,down,ok,down,down,down,down,down,down,ok", 2},
      {"display-text", "down,down,down,ok,down,down,down,down,down,ok", 2},
      {"mods", "down,down,down,down,ok", 4},
      {"cheats", "down,down,down,down,down,ok", 5},
      {"about", "up,ok", 7},
      // States the galleries picture, swept here too (the sanitized run leaves the galleries out).
      {"home-newer", "", 0, games_case::newer_version, "v1.5.0 available"},
      {"about-newer", "up,ok", 7, games_case::newer_version, "v1.4.0 \xC2\xB7 v1.5.0 available"},
      {"cartridge-fan-no-patch", "right,right,down,ok,down,ok", 1, games_case::fan_no_patch,
       "No patch: the BPS patch of"},
      {"cheats-locked", "down,down,down,down,down,ok", 5, games_case::cheats_locked},
  };
  return list;
}

const std::vector<page> &pause_pages() {
  static const std::vector<page> list = {
      {"pause", "", 6},
      {"pause-saved", "saved", 6},
      {"pause-controls", "down,down,down,ok", 3},
      {"pause-display", "down,down,down,down,ok", 2},
      {"pause-display-header-only", "down,down,down,down,ok,right", 2, games_case::unrecognized},
      {"pause-cheats", "down,down,down,down,down,ok", 5},
  };
  return list;
}

float overlap(float a0, float a1, float b0, float b1) { return std::min(a1, b1) - std::max(a0, b0); }

bool meet(const kestrin_ui_drawn &a, const kestrin_ui_drawn &b, float margin = 0.0f) {
  return overlap(a.left, a.right, b.left - margin, b.right + margin) > kSlack &&
         overlap(a.top, a.bottom, b.top - margin, b.bottom + margin) > kSlack;
}

bool inside(const kestrin_ui_drawn &t, const kestrin_ui_drawn &box) {
  return t.left >= box.left - kSlack && t.right <= box.right + kSlack && t.top >= box.top - kSlack &&
         t.bottom <= box.bottom + kSlack;
}

std::string describe(const kestrin_ui_drawn &d) {
  static const char *kinds[] = {"text", "box", "outline", "polygon", "picture"};
  char out[160];
  std::snprintf(out, sizeof out, "%s '%s' (%.0f, %.0f)-(%.0f, %.0f)", kinds[d.kind], d.text, d.left, d.top, d.right,
                d.bottom);
  return out;
}

// The drawn things within the output, clipped to it.
std::vector<kestrin_ui_drawn> visible(const std::vector<kestrin_ui_drawn> &drawn, int width, int height) {
  std::vector<kestrin_ui_drawn> out;
  for (kestrin_ui_drawn d : drawn) {
    d.left = std::max(d.left, 0.0f), d.top = std::max(d.top, 0.0f);
    d.right = std::min(d.right, static_cast<float>(width)), d.bottom = std::min(d.bottom, static_cast<float>(height));
    if (d.right - d.left > kSlack && d.bottom - d.top > kSlack) out.push_back(d);
  }
  return out;
}

// A fill over the whole scene (1920 or 1440 x 1080 units fitted into the output): the scene's fill, or a veil
// that puts what was drawn before it behind (a dialog's backdrop).
bool veil(const kestrin_ui_drawn &d, float scene_width, float scene_height) {
  return d.kind == kestrin_ui_drawn_fill && d.bottom - d.top >= scene_height - kSlack &&
         d.right - d.left >= scene_width - kSlack;
}

// Every text drawn over another text, across a box's edge or under a box drawn after it, from the last veil on,
// in an output of the size in the design.
std::vector<std::string> collisions(float width, float height, int design, const std::vector<kestrin_ui_drawn> &all) {
  const float scene = design == 1 ? 1440.0f : 1920.0f, scale = std::min(width / scene, height / 1080.0f);
  size_t first = 0;
  for (size_t i = 0; i < all.size(); ++i)
    if (veil(all[i], scene * scale, 1080.0f * scale)) first = i + 1;
  const std::vector<kestrin_ui_drawn> drawn(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
  std::vector<std::string> out;
  for (size_t i = 0; i < drawn.size(); ++i) {
    const kestrin_ui_drawn &t = drawn[i];
    if (t.kind != kestrin_ui_drawn_text) continue;
    for (size_t j = 0; j < drawn.size(); ++j) {
      const kestrin_ui_drawn &o = drawn[j];
      const bool box = o.kind == kestrin_ui_drawn_fill || o.kind == kestrin_ui_drawn_stroke;
      if (j == i || !meet(t, o, box ? kClearance * scale : 0.0f)) continue;
      if (o.kind == kestrin_ui_drawn_text) {
        if (j > i) out.push_back(describe(t) + " under " + describe(o));
      } else if (box) {
        if (!inside(t, o))
          out.push_back(describe(t) + " across or against the edge of " + describe(o));
        else if (j > i && o.kind == kestrin_ui_drawn_fill)
          out.push_back(describe(t) + " under " + describe(o));
      }
    }
  }
  return out;
}

// The scene fitted into an output of the size in the design, in output pixels.
struct scene_rect {
  float left, top, right, bottom;
};
scene_rect scene_in(float width, float height, int design) {
  const float scene = design == 1 ? 1440.0f : 1920.0f, scale = std::min(width / scene, height / 1080.0f);
  const float left = (width - scene * scale) / 2.0f, top = (height - 1080.0f * scale) / 2.0f;
  return {left, top, left + scene * scale, top + 1080.0f * scale};
}

// Every box (fill, outline, polygon, picture) that crosses the edge of the scene fitted into the output, where the
// draw context cuts it.
std::vector<std::string> edge_crossings(float width, float height, int design,
                                        const std::vector<kestrin_ui_drawn> &all) {
  const scene_rect s = scene_in(width, height, design);
  std::vector<std::string> out;
  for (const kestrin_ui_drawn &d : all)
    if (d.kind != kestrin_ui_drawn_text && (d.left < s.left - kSlack || d.top < s.top - kSlack ||
                                            d.right > s.right + kSlack || d.bottom > s.bottom + kSlack))
      out.push_back(describe(d) + " across the edge of the scene");
  return out;
}

// The index of the toast's box (the last fill holding the toast's text), where the toast's layer begins; the
// list's size when no toast was drawn.
size_t toast_layer(const std::vector<kestrin_ui_drawn> &drawn) {
  for (size_t i = drawn.size(); i-- > 0;) {
    if (drawn[i].kind != kestrin_ui_drawn_text || std::strncmp(drawn[i].text, kestrin_pause_saved_text, 11) != 0)
      continue;
    for (size_t j = i; j-- > 0;)
      if (drawn[j].kind == kestrin_ui_drawn_fill && inside(drawn[i], drawn[j])) return j;
  }
  return drawn.size();
}

// The collisions of the page beneath the toast and of the toast by itself.
std::vector<std::string> layered_collisions(float width, float height, int design,
                                            const std::vector<kestrin_ui_drawn> &drawn) {
  const auto split = drawn.begin() + static_cast<std::ptrdiff_t>(toast_layer(drawn));
  std::vector<std::string> out = collisions(width, height, design, {drawn.begin(), split});
  for (const std::string &c : collisions(width, height, design, {split, drawn.end()})) out.push_back("toast: " + c);
  return out;
}

// A 160 x 144 mid-grey game picture, as --screenshot writes it.
std::string write_picture(const kestrin::test::temp_dir &dir) {
  const std::string path = dir.file("game.ppm");
  std::ofstream out(path, std::ios::binary);
  out << "P6\n160 144\n255\n" << std::string(160 * 144 * 3, '\x50');
  return path;
}

// The things drawn for the page at the size into the picture at path, with the "State saved" toast over it unless
// told, over the game picture when given (the pause menu), as drawn (not cut to the output). Nothing for a page the
// short pause menu of a narrow window does not offer. overflowing: the narrow pause menu's scene is larger than the
// window (drawn at half size at least, anchored at its corners).
std::vector<kestrin_ui_drawn> drawn_at(const std::string &path, const page &p, int width, int height,
                                       const std::string &picture, int32_t *design, bool *overflowing = nullptr,
                                       bool toast = true) {
  games_case files = p.files;
  const kestrin_home_host host = kestrin::test::fake_games_host(&files);
  const std::string inputs = std::string(p.inputs) + (!toast ? "" : p.inputs[0] != 0 ? ",saved" : "saved");
  const char *words = inputs.empty() ? nullptr : inputs.c_str();
  char message[256];
  kestrin_home home{};
  if (picture.empty())
    EXPECT_EQ(kestrin_home_screenshot_model(&host, width, height, words, &home, message, sizeof message), 0);
  else
    EXPECT_EQ(kestrin_home_screenshot_pause_model(&host, width, height, words, &home, nullptr, message,
                                                  sizeof message),
              0);
  *design = home.design;
  const scene_rect fitted = scene_in(static_cast<float>(width), static_cast<float>(height), home.design);
  if (overflowing != nullptr) *overflowing = home.narrow != 0 && fitted.right - fitted.left < 1920.0f * 0.5f - kSlack;
  EXPECT_EQ(home.paused, picture.empty() ? 0 : 1) << p.name;
  if (home.paused && home.narrow && p.state != 6) return {};
  EXPECT_EQ(home.state, p.state) << p.name;
  std::vector<kestrin_ui_drawn> drawn(4096);
  int count = 0;
  kestrin_ui_draw_seam_record(drawn.data(), static_cast<int>(drawn.size()), &count);
  const int result = kestrin_home_screenshot(&host, path.c_str(), width, height, words,
                                             picture.empty() ? nullptr : picture.c_str(), message, sizeof message);
  kestrin_ui_draw_seam_record(nullptr, 0, nullptr);
  EXPECT_EQ(result, 0) << message;
  EXPECT_LE(count, static_cast<int>(drawn.size()));
  drawn.resize(static_cast<size_t>(std::min(count, static_cast<int>(drawn.size()))));
  return drawn;
}

// Every fault of the drawing at the size: collisions in what the output shows, and boxes across the scene's edge
// unless the scene overflows the window by design.
std::vector<std::string> faults(int width, int height, int design, bool overflowing,
                                const std::vector<kestrin_ui_drawn> &drawn) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  std::vector<std::string> out = layered_collisions(w, h, design, visible(drawn, width, height));
  if (!overflowing)
    for (const std::string &c : edge_crossings(w, h, design, drawn)) out.push_back(c);
  return out;
}

// Sweeps the pages over the sizes, naming every collision with its page and size; the designs met, design d as
// bit d.
int sweep(const std::vector<page> &pages, const int (*sizes)[2], size_t size_count, bool paused) {
  sdl_test::headless_drivers();
  const kestrin::test::temp_dir dir("kestrin-layout-sweep");
  const std::string picture = paused ? write_picture(dir) : std::string();
  int designs = 0;
  // A sanitized build draws every other size, the last one too: the layout's arithmetic is the same in every
  // build, and the Release run draws them all.
  const size_t stride = static_cast<size_t>(kestrin::test::sanitized_share(1, 2));
  for (size_t s = 0; s < size_count; ++s) {
    if (s % stride != 0 && s + 1 != size_count) continue;
    for (const page &p : pages) {
      const int width = sizes[s][0], height = sizes[s][1];
      int32_t design = 0;
      bool overflowing = false;
      const std::vector<kestrin_ui_drawn> drawn =
          drawn_at(dir.file("shot.ppm"), p, width, height, picture, &design, &overflowing);
      if (drawn.empty() && paused && p.state != 6) continue;  // not offered in a narrow window
      designs |= design == 1 ? 2 : 1;
      size_t texts = 0;
      bool shown = p.shows == nullptr, toast = false;
      for (const kestrin_ui_drawn &d : drawn) {
        texts += d.kind == kestrin_ui_drawn_text;
        shown = shown || (d.kind == kestrin_ui_drawn_text && std::strstr(d.text, p.shows) != nullptr);
        toast = toast || (d.kind == kestrin_ui_drawn_text && std::strcmp(d.text, kestrin_pause_saved_text) == 0);
      }
      EXPECT_GT(texts, 3u) << p.name << " at " << width << "x" << height;
      EXPECT_TRUE(shown) << p.name << " at " << width << "x" << height << " draws no '" << p.shows << "'";
      EXPECT_TRUE(toast) << p.name << " at " << width << "x" << height << " draws no toast";
      for (const std::string &c : faults(width, height, design, overflowing, drawn))
        ADD_FAILURE() << p.name << " at " << width << "x" << height << " (design " << design << "): " << c;
    }
  }
  return designs;
}

TEST(LayoutSweepTest, TheCheckSeesTextOverTextAndTextUnderOrAcrossABox) {
  const auto text = [](float l, float t, float r, float b) {
    return kestrin_ui_drawn{kestrin_ui_drawn_text, l, t, r, b, {}};
  };
  const auto box = [](int kind, float l, float t, float r, float b) { return kestrin_ui_drawn{kind, l, t, r, b, {}}; };
  // A text inside a box drawn before it, one 10 units beside it and one touching that one by a pixel: clear.
  EXPECT_TRUE(collisions(1920, 1080, 0, {box(kestrin_ui_drawn_fill, 0, 0, 100, 40), text(10, 10, 90, 30), text(110, 10, 150, 30), text(149, 10, 190, 30)})
                  .empty());
  // Two texts crossing; a text crossing a box's edge or 3 units from it; a box drawn over a text; an outline
  // over one is clear.
  EXPECT_EQ(collisions(1920, 1080, 0, {text(0, 0, 50, 20), text(40, 10, 90, 30)}).size(), 1u);
  EXPECT_EQ(collisions(1920, 1080, 0, {box(kestrin_ui_drawn_stroke, 0, 0, 100, 40), text(80, 10, 120, 30)}).size(), 1u);
  EXPECT_EQ(collisions(1920, 1080, 0, {box(kestrin_ui_drawn_stroke, 0, 0, 100, 40), text(103, 10, 150, 30)}).size(), 1u);
  EXPECT_EQ(collisions(1920, 1080, 0, {text(10, 10, 90, 30), box(kestrin_ui_drawn_fill, 0, 0, 100, 40)}).size(), 1u);
  EXPECT_TRUE(collisions(1920, 1080, 0, {text(10, 10, 90, 30), box(kestrin_ui_drawn_stroke, 0, 0, 100, 40)}).empty());
  // A veil puts what was drawn before it behind: a dialog's box over the page's texts.
  EXPECT_TRUE(collisions(1920, 1080, 0,
                         {text(10, 10, 90, 30), box(kestrin_ui_drawn_fill, 0, 0, 1920, 1080),
                          box(kestrin_ui_drawn_fill, 0, 0, 100, 40)})
                  .empty());
}

TEST(LayoutSweepTest, TheCheckSeesABoxAcrossTheScenesEdgeAndTheToastAsALayer) {
  const auto text = [](const char *t, float l, float top, float r, float b) {
    kestrin_ui_drawn d{kestrin_ui_drawn_text, l, top, r, b, {}};
    std::snprintf(d.text, sizeof d.text, "%s", t);
    return d;
  };
  const auto fill = [](float l, float t, float r, float b) {
    return kestrin_ui_drawn{kestrin_ui_drawn_fill, l, t, r, b, {}};
  };
  // The 4:3 scene in a 640 x 480 output fills it; in 800 x 480 it is centred, 80 pixels from each side.
  EXPECT_TRUE(edge_crossings(640, 480, 1, {fill(126, 436, 246, 476)}).empty());
  EXPECT_EQ(edge_crossings(640, 480, 1, {fill(126, 456, 246, 496)}).size(), 1u);
  EXPECT_EQ(edge_crossings(800, 480, 1, {fill(60, 436, 246, 476)}).size(), 1u);
  EXPECT_TRUE(edge_crossings(800, 480, 1, {text("wide", 0, 0, 800, 20)}).empty());
  // A toast over a page's text hides it: the page beneath and the toast are checked apart. A toast text out of its
  // box makes no layer: everything is seen.
  const std::vector<kestrin_ui_drawn> page = {text("Row", 100, 100, 200, 120)};
  std::vector<kestrin_ui_drawn> toasted = page;
  toasted.insert(toasted.end(), {fill(90, 90, 300, 130), text(kestrin_pause_saved_text, 110, 100, 250, 120)});
  EXPECT_EQ(toast_layer(toasted), 1u);
  EXPECT_TRUE(layered_collisions(1920, 1080, 0, toasted).empty());
  EXPECT_EQ(collisions(1920, 1080, 0, toasted).size(), 2u);  // one layer: the row under the toast's box and text
  toasted.back().right = 320;
  EXPECT_EQ(toast_layer(toasted), toasted.size());
  EXPECT_EQ(layered_collisions(1920, 1080, 0, toasted).size(), 3u);
  EXPECT_EQ(toast_layer(page), page.size());
}

TEST(LayoutSweepTest, NoTextOverAnotherOrABoxOnAnyHomePageInAWideWindow) {
  EXPECT_EQ(sweep(home_pages(), kWideSizes, std::size(kWideSizes), false), 1);
}

TEST(LayoutSweepTest, NoTextOverAnotherOrABoxOnAnyHomePageInASquarerWindow) {
  EXPECT_EQ(sweep(home_pages(), kSquareSizes, std::size(kSquareSizes), false), 2);
}

TEST(LayoutSweepTest, NoTextOverAnotherOrABoxInThePauseMenuWithItsToastAtAnySize) {
  EXPECT_EQ(sweep(pause_pages(), kPauseSizes, std::size(kPauseSizes), true), 3);
}

// The mended places in the gallery, to be looked at: the Display page of a ROM that plays only Faithful in the
// 4:3 game windows and on the home with Enhanced chosen (fallen back to Faithful), the 4:3 pause menu's hints, the
// pause menu's toast in the 3x window, and a few other sizes; each also checked.
TEST(LayoutSweepTest, TheMendedPlacesInTheGallery) {
  sdl_test::headless_drivers();
  const kestrin::test::gallery_folder gallery(KESTRIN_GALLERY_DIR);
  const kestrin::test::temp_dir dir("kestrin-layout-gallery");
  const std::string game = write_picture(dir);
  struct shot {
    const char *name;
    page p;
    int width, height;
    bool paused;
  };
  const page display{"display", "down,down,down,ok,right", 2, games_case::unrecognized};
  const page pause_display{"pause-display", "down,down,down,down,ok", 2, games_case::unrecognized};
  const page saved{"pause-saved", "saved", 6};
  const page fallen_back{"display", "down,down,down,ok", 2, games_case::unrecognized};
  const page pause{"pause", "", 6};
  for (const shot &s : {shot{"sweep-display-640x480", pause_display, 640, 480, true},
                        {"sweep-display-800x600", pause_display, 800, 600, true},
                        {"sweep-home-display-1024x768", display, 1024, 768, false},
                        {"sweep-display-fallen-back-1920x1080", fallen_back, 1920, 1080, false},
                        {"sweep-display-fallen-back-1024x768", fallen_back, 1024, 768, false},
                        {"sweep-pause-640x480", pause, 640, 480, true},
                        {"sweep-pause-1440x1080", pause, 1440, 1080, true},
                        {"sweep-pause-saved-480x432", saved, 480, 432, true},
                        {"sweep-pause-saved-1440x1080", saved, 1440, 1080, true},
                        {"sweep-pause-saved-1280x720", saved, 1280, 720, true},
                        {"sweep-controls-960x540", page{"controls", "down,down,ok", 3}, 960, 540, false},
                        {"sweep-pause-saved-320x288", saved, 320, 288, true}}) {
    SCOPED_TRACE(s.name);
    const std::string base = gallery.base(s.name);
    int32_t design = 0;
    bool overflowing = false;
    const std::vector<kestrin_ui_drawn> drawn =
        drawn_at(base + ".ppm", s.p, s.width, s.height, s.paused ? game : std::string(), &design, &overflowing, false);
    EXPECT_EQ(gallery.png_of(base), 0);
    for (const std::string &c : faults(s.width, s.height, design, overflowing, drawn)) ADD_FAILURE() << c;
  }
}

}  // namespace
}  // namespace layout_sweep_test
