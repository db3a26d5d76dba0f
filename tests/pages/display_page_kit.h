// The Display page as its layout and drawing tests open it: over Ages and Seasons with original ROMs (and a
// font) on a screen of the given size, and its texts laid out in the home's design.
#pragma once

#include <memory>

#include "pages/home.h"
#include "pages/display.h"
#include "pages/display_layout.h"
#include "support/fake_games_host.h"

namespace kestrin::test {

inline std::unique_ptr<kestrin_home> display_home(int design, int32_t width = 1920, int32_t height = 1080,
                                                  int32_t focus_row = 0) {
  auto home = std::make_unique<kestrin_home>();
  kestrin_home_init(home.get());
  games_case files = games_case::ready;
  const kestrin_home_host host = fake_games_host(&files);
  host.refresh(host.context, home.get(), nullptr);
  home->display.screen_width = home->display.usable_width = width;
  home->display.screen_height = height;
  home->display.usable_height = height - 64;
  home->display.accurate_offered = 1;
  home->design = design;
  home->state = 2;
  home->focus_row = focus_row;
  return home;
}

struct built_display {
  kestrin_display_texts texts;
  kestrin_display_layout layout;
};

inline std::unique_ptr<built_display> build(const kestrin_home *home) {
  auto b = std::make_unique<built_display>();
  kestrin_ui_display_texts(home, &b->texts);
  kestrin_ui_layout_display(home->design, &b->texts, &b->layout);
  return b;
}

}  // namespace kestrin::test
