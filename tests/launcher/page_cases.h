// The launcher pages' picture cases: a page in a state of the fake games host, reached by screenshot inputs, drawn
// through the screenshot mode in both designs and probed at boxes its layout gives for the colours of the pages'
// tables (status tones, dimmed rows, the accent). The gallery draws them all for people to look at; the states
// only a gallery would draw are also drawn by a unit test, so that the sanitized run draws them too.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pages/home.h"
#include "launcher/home_screenshot.h"
#include "pages/cartridge.h"
#include "pages/cheats.h"
#include "pages/display.h"
#include "pages/display_layout.h"
#include "pages/mods_layout.h"
#include "pages/cartridge_layout.h"
#include "platform/sdl_test_kit.h"
#include "support/fake_games_host.h"
#include "support/gallery_picture.h"
#include "pages/mods.h"

namespace page_cases {

using kestrin::test::games_case;

using picture = kestrin::test::gallery_picture;

inline kestrin_ui_box box_of(const kestrin_ui_line &line) { return {line.x, line.y, line.width, line.height}; }

using probe = std::function<void(const kestrin_home &, const picture &)>;

struct gallery_case {
  const char *name;
  games_case files;
  const char *inputs;
  probe check;
};

using kestrin::test::cartridge_of;

inline std::unique_ptr<kestrin_ui_mods_layout> mods_of(const kestrin_home &home) {
  auto out = std::make_unique<kestrin_ui_mods_layout>();
  kestrin_ui_layout_mods(home.design, &home, out.get());
  return out;
}

inline void rom_dot_is(const kestrin_home &home, const picture &p, uint32_t colour) {
  ASSERT_EQ(home.state, 1);
  EXPECT_EQ(p.centre(cartridge_of(home)->layout.rom_dot), colour);
}

inline const std::vector<gallery_case> &cases() {
  static const std::vector<gallery_case> list = {
      {"cartridge-ages", games_case::ready, "down,ok",
       [](const kestrin_home &h, const picture &p) { rom_dot_is(h, p, 0x76CF8A); }},
      {"cartridge-refused", games_case::refused, "down,ok",
       [](const kestrin_home &h, const picture &p) { rom_dot_is(h, p, 0xF97770); }},
      {"cartridge-fan-no-patch", games_case::fan_no_patch, "right,right,down,ok,down,ok",
       [](const kestrin_home &h, const picture &p) {
         ASSERT_EQ(h.state, 1);
         auto c = cartridge_of(h);
         ASSERT_EQ(c->texts.fan, 1);
         EXPECT_EQ(p.centre(c->layout.patch_dot), 0x6F6C78u);
         EXPECT_EQ(p.centre(c->layout.image_dot), 0x6F6C78u);
         EXPECT_EQ(p.centre(c->layout.rom_dot), 0x76CF8Au);
       }},
      {"cartridge-european", games_case::european, "down,ok",
       [](const kestrin_home &h, const picture &p) {
         ASSERT_EQ(h.state, 1);
         auto c = cartridge_of(h);
         EXPECT_EQ(p.centre(c->layout.eu_dot), 0x76CF8Au);
         // The chosen French chip outlined in white at 0.4, the others at 0.1.
         const kestrin_ui_box &french = c->layout.languages[2].box, &german = c->layout.languages[3].box;
         EXPECT_GT(p.at(french.x + french.width / 2, french.y) >> 16,
                   (p.at(german.x + german.width / 2, german.y) >> 16) + 30);
       }},
      {"import", games_case::unrecognized, "down,ok,import",
       [](const kestrin_home &h, const picture &p) {
         ASSERT_EQ(h.dialog_state, 1);
         kestrin_ui_import_layout d;
         kestrin_ui_layout_import(h.design, h.dialog_name, h.dialog_folder, h.dialog_case, &d);
         EXPECT_STREQ(d.labels[0], "Import");
         // The title and the chosen confirm button in Ages' accent, blue over red.
         const uint32_t edge = p.at(d.buttons[0].x + d.buttons[0].width / 2, d.buttons[0].y);
         EXPECT_GT(edge & 0xFF, (edge >> 16) + 60);
         EXPECT_GT(p.brightest(box_of(d.title)), 0x50);
         // The backdrop darkens the page outside the dialog.
         EXPECT_LT(p.at(d.dialog.x - 20, 540) >> 16, 0x08u);
       }},
      {"mods-import", games_case::ready, "mods,down,ok,import",
       [](const kestrin_home &h, const picture &p) {
         ASSERT_EQ(h.dialog_case, kestrin_home_import_replace_mods);
         kestrin_ui_import_layout d;
         kestrin_ui_layout_import(h.design, h.dialog_name, h.dialog_folder, h.dialog_case, &d);
         EXPECT_STREQ(d.labels[0], "Replace");
         EXPECT_GT(p.brightest(box_of(d.question.boxes[0])), 0xA0);
       }},
      {"imported", games_case::ready, "down,ok,imported",
       [](const kestrin_home &h, const picture &p) {
         ASSERT_EQ(h.dialog_state, 2);
         auto c = cartridge_of(h);
         EXPECT_EQ(p.centre(c->layout.save.result_dot), 0x76CF8Au);
         EXPECT_GT(c->layout.save.second.count, 0u);
       }},
      {"android-cartridge", games_case::ready, "android,down,ok",
       [](const kestrin_home &h, const picture &p) {
         ASSERT_EQ(h.mobile, 1);
         auto c = cartridge_of(h);
         EXPECT_STREQ(c->texts.save_buttons[0], "Export save\xE2\x80\xA6");
         EXPECT_EQ(p.brightest(box_of(c->layout.save.labels[0])), 0xDC);
       }},
      // Faithful, Window Fullscreen, then Fill in the Picture section, back to the Window row: the picture at 7.5
      // times, the note under the diagram (16:9) and the row's help (4:3) say what Fill does.
      {"display-fill", games_case::ready,
       "down,down,down,ok,left,down,down,right,down,down,down,down,ok,right,back,up,up,up,up",
       [](const kestrin_home &h, const picture &p) {
         ASSERT_EQ(h.state, 2);
         ASSERT_EQ(h.focus_row, kestrin_display_row_window);
         ASSERT_EQ(kestrin_display_fill_softer(&h), 1);
         const auto texts = std::make_unique<kestrin_display_texts>();
         kestrin_ui_display_texts(&h, texts.get());
         const auto layout = std::make_unique<kestrin_display_layout>();
         kestrin_ui_layout_display(h.design, texts.get(), layout.get());
         constexpr const char *fill = "Fill: the whole screen, pixels slightly softer.";
         if (h.design == 1) {
           EXPECT_STREQ(texts->help, fill);
           EXPECT_GT(p.brightest(box_of(layout->help)), 0xB0);
         } else {
           EXPECT_STREQ(texts->window_note, fill);
           ASSERT_GT(layout->window_note.count, 0u);
           EXPECT_NEAR(p.brightest(box_of(layout->window_note.boxes[0])), 0xA1, 6);
         }
       }},
      {"cheats", games_case::ready, "down,down,down,down,down,ok",
       [](const kestrin_home &h, const picture &p) {
         ASSERT_EQ(h.state, 5);
         kestrin_ui_list_layout l;
         kestrin_ui_layout_cheats(h.design, &h, &l);
         EXPECT_NEAR(p.brightest(box_of(l.labels[1])), 0xA1, 6);
       }},
      {"cheats-locked", games_case::cheats_locked, "down,down,down,down,down,ok",
       [](const kestrin_home &h, const picture &p) {
         ASSERT_EQ(h.state, 5);
         kestrin_ui_list_layout l;
         kestrin_ui_layout_cheats(h.design, &h, &l);
         // At 0.4 the label stays below 0x70 (0xA1 at 0.4 over the page, a dimmed motif line at most).
         EXPECT_LT(p.brightest(box_of(l.labels[1])), 0x70);
       }},
      {"about-newer", games_case::newer_version, "up,ok",
       [](const kestrin_home &h, const picture &p) {
         ASSERT_EQ(h.state, 7);
         char version[256];
         kestrin_ui_list_layout l;
         kestrin_ui_layout_about(h.design, &h, "v1.4.0", version, sizeof version, &l);
         EXPECT_STREQ(version, "v1.4.0 \xC2\xB7 v1.5.0 available");
         EXPECT_GT(p.brightest(box_of(l.message.boxes[0])), 0x70);
         // "On" selected and focused: the accent.
         const kestrin_ui_box &on = l.chips[0][0].box;
         const uint32_t edge = p.at(on.x + on.width / 2, on.y);
         EXPECT_GT(edge & 0xFF, (edge >> 16) + 60);
       }},
      {"mods-empty", games_case::ready, "down,down,down,down,ok",
       [](const kestrin_home &h, const picture &p) {
         ASSERT_EQ(h.state, 4);
         auto m = mods_of(h);
         ASSERT_GT(m->empty.count, 0u);
         EXPECT_NEAR(p.brightest(box_of(m->empty.boxes[0])), 0xD6, 6);
       }},
      {"mods-ten", games_case::ten_mods, "down,down,down,down,ok,down,down,down,down,down,down,down,down,down",
       [](const kestrin_home &h, const picture &p) {
         ASSERT_EQ(h.state, 4);
         ASSERT_EQ(h.focus_row, kestrin_mods_row_first_mod + 8);
         auto m = mods_of(h);
         ASSERT_EQ(m->placed, h.design == 1 ? 3u : 6u);
         EXPECT_EQ(m->rows[m->placed - 1].index, 8u);
         // The fourth and fifth mods are on: their dots green when placed; the focused last row highlighted.
         for (uint32_t i = 0; i < m->placed; ++i) {
           const uint32_t index = m->rows[i].index;
           EXPECT_EQ(p.centre(m->rows[i].dot), index == 3 || index == 4 ? 0x76CF8Au : 0x6F6C78u) << index;
         }
       }},
      {"mods-refused", games_case::ten_mods, "down,down,down,down,ok",
       [](const kestrin_home &h, const picture &p) {
         ASSERT_EQ(h.state, 4);
         auto m = mods_of(h);
         ASSERT_GE(m->placed, 2u);
         EXPECT_EQ(p.centre(m->rows[1].dot), 0xF97770u);
         EXPECT_EQ(p.centre(m->rows[0].dot), 0x76CF8Au);
         EXPECT_STREQ(m->rows[1].description.lines[0], "Refused: main.lua is missing");
       }},
  };
  return list;
}

// The case drawn in the design into base.ppm and probed.
inline void draw_and_probe(const gallery_case &c, int design, const std::string &base) {
  const int width = design ? 1440 : 1920;
  games_case files = c.files;
  const kestrin_home_host host = kestrin::test::fake_games_host(&files);
  char message[256];
  ASSERT_EQ(
      kestrin_home_screenshot(&host, (base + ".ppm").c_str(), width, 1080, c.inputs, nullptr, message, sizeof message),
      0)
      << message;
  picture p;
  ASSERT_TRUE(p.read(base + ".ppm", width, 1080));
  ASSERT_EQ(p.bytes.size(), 17u + static_cast<size_t>(width) * 1080u * 3u);
  auto home = std::make_unique<kestrin_home>();
  ASSERT_EQ(kestrin_home_screenshot_model(&host, width, 1080, c.inputs, home.get(), message, sizeof message), 0);
  ASSERT_EQ(home->design, design);
  c.check(*home, p);
}

}  // namespace page_cases
