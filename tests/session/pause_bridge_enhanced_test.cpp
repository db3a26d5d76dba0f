// The pause bridge in Enhanced, end to end: the fixture world (its status bar, the games' text box with the host
// text) as Oracle of Ages, started by the real games host in the launcher's window, paused with Escape and changed
// through the pause menu's own pages; the paused picture read back from the game texture after each change.
#include "launcher_world_kit.h"
#include "session_mods.h"
#include "session_windowed.h"

#include "engine/mods/mod.h"
#include "engine/mods/mod_session.h"
#include "engine/mods/mod_set.h"

#include "view/view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kestrin::test {
namespace pause_bridge_enhanced {

using namespace launcher_game;

// The whole texture as the renderer samples it, 0x00RRGGBB, read through a target texture of its size.
std::vector<uint32_t> texture_pixels(SDL_Renderer *renderer, SDL_Texture *texture) {
  float w = 0, h = 0;
  if (texture == nullptr || !SDL_GetTextureSize(texture, &w, &h)) return {};
  SDL_Texture *target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                          static_cast<int>(w), static_cast<int>(h));
  if (target == nullptr) return {};
  SDL_Texture *before = SDL_GetRenderTarget(renderer);
  SDL_BlendMode blend = SDL_BLENDMODE_NONE;
  SDL_GetTextureBlendMode(texture, &blend);
  SDL_SetRenderTarget(renderer, target);
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
  SDL_RenderTexture(renderer, texture, nullptr, nullptr);
  int read_width = 0, read_height = 0;
  std::vector<uint32_t> out = sdl_test::read_output(renderer, &read_width, &read_height);
  SDL_SetTextureBlendMode(texture, blend);
  SDL_SetRenderTarget(renderer, before);
  SDL_DestroyTexture(target);
  return out;
}

std::vector<uint32_t> game_texture(kestrin_session *session) {
  const kestrin_sdl_context *c = sdl_test::context(session->backend);
  return c ? texture_pixels(c->renderer, c->game_texture) : std::vector<uint32_t>{};
}

// The view's picture as it stands, 0x00RRGGBB.
std::vector<uint32_t> view_surface(const kestrin_session *session) {
  const uint32_t *surface = kestrin_enhanced_view_surface(session->view);
  const size_t n = size_t{kestrin_enhanced_view_width(session->view)} * kestrin_enhanced_view_height(session->view);
  std::vector<uint32_t> out(surface, surface + n);
  for (uint32_t &p : out) p &= 0xFFFFFF;
  return out;
}

// From the menu as it opens: the Display page, its Text section when asked, then down to the row.
std::vector<int> to_display_row(const kestrin_pause *pause, int32_t row, bool text_section) {
  std::vector<int> a = open_item(pause, 3);
  if (text_section) {
    a = menu_actions_to(pause, a, 1, [](const kestrin_home &h) { return h.state == 2 && h.focus_row == 5; });
    a.push_back(4);
  }
  return menu_actions_to(pause, a, 1, [row](const kestrin_home &h) { return h.state == 2 && h.focus_row == row; });
}

// The pixels where two pictures of one size differ.
size_t differing(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
  if (a.size() != b.size()) return a.size() + b.size();
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i] ? 1 : 0;
  return n;
}

// The paused picture as the pause menu draws it (the game image operation, or the backend's own after the pause)
// at its largest whole scale in the middle of the output, read back; logical presentation off meanwhile.
template <typename Draw>
std::vector<uint32_t> shown_picture(SDL_Renderer *renderer, int32_t width, int32_t height, Draw draw) {
  int lw = 0, lh = 0, w = 0, h = 0;
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
  SDL_GetRenderLogicalPresentation(renderer, &lw, &lh, &mode);
  kestrin_sdl_logical_presentation(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
  std::vector<uint32_t> out;
  if (SDL_GetCurrentRenderOutputSize(renderer, &w, &h) && width > 0 && height > 0) {
    const int scale = std::max(1, std::min(w / width, h / height));
    const SDL_FRect target{static_cast<float>((w - scale * width) / 2), static_cast<float>((h - scale * height) / 2),
                           static_cast<float>(scale * width), static_cast<float>(scale * height)};
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (draw(&target)) out = sdl_test::read_output(renderer, &w, &h);
  }
  kestrin_sdl_logical_presentation(renderer, lw, lh, mode);
  return out;
}

// What the pause menu is handed to draw, as it opens.
std::vector<uint32_t> handed_picture(SDL_Renderer *renderer, const kestrin_pause_callbacks &handed) {
  int32_t width = 0, height = 0;
  handed.game_size(handed.user, &width, &height);
  return shown_picture(renderer, width, height,
                       [&](const SDL_FRect *target) { return handed.game_image(handed.user, renderer, target) != 0; });
}

// The same from the backend once the pause is over (before the next frame is presented).
std::vector<uint32_t> held_picture(kestrin_session *session) {
  kestrin_backend *backend = &session->backend;
  int width = 0, height = 0;
  kestrin_sdl_backend_pause_size(backend, &width, &height);
  return shown_picture(sdl_test::context(session->backend)->renderer, width, height,
                       [&](const SDL_FRect *target) { return kestrin_sdl_backend_pause_image(backend, target) != 0; });
}

// What one pause saw as it opened and what the first frame after it found.
struct paused_pictures {
  std::vector<uint32_t> shown_before, texture_before, shown_after, texture_after, surface_after;
  uint32_t size_before = 9, size_after = 9;
};

// A text shown over the world (from the game's frame after 40, for 30 frames) and the menu opened with Escape three
// times: twice the Text size row to its next choice (Normal to Large, Large to Very large), then Resume; the third
// time Resume alone. The first change is the presenter's (the box enlarged by three halves), the second the view's
// (the box doubled in the picture, which the bridge uploads again). Each picture the pause left is the one the game
// then shows, as the next pause finds it.
TEST(PauseBridgeEnhancedTest, ATextSizeChangedInTheMenuRedrawsThePausedPictureOverATextBox) {
  enhanced_world e(world_host_text_box());
  ASSERT_TRUE(e.ready) << e.fixture.error << e.w.why;
  e.w.settings->view = 2;  // the far view: wide enough for the host box doubled
  window win;
  ASSERT_TRUE(win.ok()) << SDL_GetError();
  kestrin_session *running = nullptr;
  paused_pictures p[3];
  e.w.frames.at[1] = [&](kestrin_session *s) { running = s; };
  e.w.frames.at[40] = [](kestrin_session *s) { session_poke(s, world_text_delay, 1); };
  e.w.frames.at[55] = [](kestrin_session *) { push_escape(); };
  for (size_t i = 0; i < 3; ++i) {
    e.w.pauses.push_back([&, i](kestrin_pause *pause, const kestrin_pause_callbacks &handed) {
      p[i].shown_before = handed_picture(win.renderer, handed);
      p[i].texture_before = game_texture(running);
      p[i].size_before = kestrin_enhanced_view_text_size(running->view);
      if (i == 2) return push_menu({5});
      std::vector<int> a = to_display_row(pause, 17, true);
      a.push_back(3);
      push_menu(then_resume(pause, a));
    });
  }
  // The first frame after each pause: what the pause left, then Escape again.
  for (uint32_t f = 56; f < 70; ++f) {
    e.w.frames.at[f] = [&](kestrin_session *s) {
      const size_t i = e.w.handed.size();
      if (i == 0 || i > 3 || !p[i - 1].texture_after.empty()) return;
      paused_pictures &q = p[i - 1];
      q.shown_after = held_picture(s);
      q.texture_after = game_texture(s);
      q.surface_after = view_surface(s);
      q.size_after = kestrin_enhanced_view_text_size(s->view);
      if (i < 3) push_escape();
    };
  }
  e.w.options.frames = 75;
  const start_result run = e.w.start(win);
  ASSERT_EQ(run.answer, 0) << run.message << run.log;
  ASSERT_EQ(e.w.handed.size(), 3u) << run.log;
  const size_t large = run.log.find("kestrin: text size large\n"),
               very = run.log.find("kestrin: text size very large\n");
  EXPECT_NE(large, std::string::npos) << run.log;
  EXPECT_NE(very, std::string::npos) << run.log;
  EXPECT_LT(large, very);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const paused_pictures &q = p[i];
    EXPECT_EQ(q.size_before, i);
    EXPECT_EQ(q.size_after, i + 1);
    ASSERT_FALSE(q.shown_before.empty());
    ASSERT_EQ(q.shown_after.size(), q.shown_before.size());
    EXPECT_GT(differing(q.shown_before, q.shown_after), 1000u) << "the paused picture stayed as it was";
    EXPECT_EQ(differing(q.shown_after, p[i + 1].shown_before), 0u) << "the game shows another picture after the pause";
    // The game texture holds the view's picture: drawn again (the box doubled) only for Very large.
    ASSERT_FALSE(q.texture_after.empty());
    EXPECT_EQ(q.texture_after, q.surface_after);
    if (i == 0) {
      EXPECT_EQ(q.texture_after, q.texture_before);
    } else {
      EXPECT_GT(differing(q.texture_before, q.texture_after), 1000u) << "the box doubled is not uploaded";
    }
  }
}

// A savestate taken from the menu with the compact text; Display's Text then set to Classic on the home screen. The
// next start's Load state asks for the game to start again with the compact text: the pause ends the run though
// the menu resumed, the start answers 2 and the games host keeps the request, and the start made again loads the
// savestate at its first frame with the notice of what Display became.
TEST(PauseBridgeEnhancedTest, ASavestateNeedingTheCompactTextStartsTheGameAgainAndLoadsAtItsFirstFrame) {
  enhanced_world e(world_host_text_box());
  ASSERT_TRUE(e.ready) << e.fixture.error << e.w.why;
  e.w.settings->compact_text = 1;
  window win;
  ASSERT_TRUE(win.ok()) << SDL_GetError();
  const std::string state = e.w.dir.file("fixture.state");
  uint32_t last_frame = 0;
  e.w.frames.at[30] = [](kestrin_session *) { push_escape(); };
  e.w.pauses.push_back([](kestrin_pause *pause, const kestrin_pause_callbacks &) {
    std::vector<int> a = open_item(pause, 11);
    a.push_back(5);
    push_menu(a);
  });
  e.w.options.frames = 40;
  const start_result saved = e.w.start(win);
  ASSERT_EQ(saved.answer, 0) << saved.message << saved.log;
  ASSERT_TRUE(file_exists(state)) << saved.log;
  EXPECT_TRUE(saved.has_line("kestrin: state saved to " + state)) << saved.log;

  e.w.settings->compact_text = 0;  // Display's Text went to Classic on the home screen
  e.w.frames.at = {};
  for (uint32_t f = 0; f < 40; ++f) e.w.frames.at[f] = [&last_frame, f](kestrin_session *) { last_frame = f; };
  e.w.frames.at[20] = [&](kestrin_session *) {
    last_frame = 20;
    push_escape();
  };
  e.w.pauses.push_back(
      [](kestrin_pause *pause, const kestrin_pause_callbacks &) { push_menu(open_item(pause, 12)); });
  e.w.options.frames = 600;
  const start_result restart = e.w.start(win);
  EXPECT_EQ(restart.answer, 2) << restart.message << restart.log;
  EXPECT_EQ(restart.message, "");
  EXPECT_EQ(last_frame, 20u) << "the game went on after the pause";
  const std::string notice = "Display set to Compact text to load this savestate";
  EXPECT_TRUE(restart.has_line("kestrin: " + notice + ": the game starts again")) << restart.log;
  EXPECT_EQ(e.w.settings->compact_text, 1u);
  EXPECT_EQ(e.w.games->restart_pending, 1);
  EXPECT_STREQ(e.w.games->restart_savestate, notice.c_str());

  std::string shown;
  int pending = -1;
  e.w.frames.at = {};
  e.w.frames.at[3] = [&](kestrin_session *s) {
    shown = s->pause ? s->pause->notice : "";
    pending = kestrin_pause_overlay_pending(s->pause);
  };
  e.w.options.frames = 10;
  const start_result again = e.w.start(win);
  EXPECT_EQ(again.answer, 0) << again.message << again.log;
  EXPECT_TRUE(again.has_line("kestrin: state loaded from " + state)) << again.log;
  EXPECT_EQ(shown, notice);
  EXPECT_EQ(pending, 1);
  EXPECT_EQ(e.w.handed.size(), 2u);
  EXPECT_EQ(e.w.games->restart_pending, 0);
}

// A mod talking over the world (its guide's conversation draws the mods' box at the middle of the view), the menu
// opened with Escape and the status bar changed on the Display page: the view draws the paused picture again, and
// the game texture the bridge fills holds the mods' overlay over it.
TEST(PauseBridgeEnhancedTest, APausedPictureDrawnAgainShowsTheModsOverlay) {
  WorldStart start;
  start.status_bar = true;
  start.items = true;  // the bar's items, and the aids the mods' game calls need
  enhanced_world e(start);
  ASSERT_TRUE(e.ready) << e.fixture.error << e.w.why;
  // Full: the Display page's next choice is Wide layout.
  e.w.settings->hud = 1;
  kestrin_guest_table_set &t = e.fixture.game.tables;  // the mods follow the game's file routine and file in play
  t.file_routine = e.fixture.game.guest_address(synthetic_routine_name(Routine::save));
  t.active_file = kestrin_guest_address(mods_active_file, 0);
  char folder[kestrin_home_path_size];
  kestrin_settings_mods_folder(e.w.settings.get(), folder, sizeof folder);
  write_mod(folder, "guide",
            "mod.npc('guide', { existing = { ages = '0/00' } }, function(talk)\n  talk:say('Welcome')\nend)\n");
  std::snprintf(e.w.settings->mods[0], sizeof e.w.settings->mods[0], "guide");
  window win;
  ASSERT_TRUE(win.ok()) << SDL_GetError();
  kestrin_session *running = nullptr;
  int talking = -1;
  paused_pictures q;
  uint32_t view_width = 0, view_height = 0;
  e.w.frames.at[100] = [&](kestrin_session *s) {
    running = s;
    kestrin_mod_set_mod(s->mods->set, 0)->pending_npc = 0;  // the guide talks as once a text of the room closed
  };
  e.w.frames.at[110] = [&](kestrin_session *s) {
    talking = kestrin_mod_session_busy(s->mods);
    push_escape();
  };
  e.w.pauses.push_back([&](kestrin_pause *pause, const kestrin_pause_callbacks &) {
    q.texture_before = game_texture(running);
    std::vector<int> a = to_display_row(pause, 4, false);
    a.push_back(3);
    push_menu(then_resume(pause, a));
  });
  for (uint32_t f = 111; f < 120; ++f) {
    e.w.frames.at[f] = [&](kestrin_session *s) {
      if (e.w.handed.empty() || !q.texture_after.empty()) return;
      q.texture_after = game_texture(s);
      q.surface_after = view_surface(s);
      view_width = kestrin_enhanced_view_width(s->view);
      view_height = kestrin_enhanced_view_height(s->view);
    };
  }
  e.w.options.frames = 120;
  const start_result run = e.w.start(win, 12);
  ASSERT_EQ(run.answer, 0) << run.message << run.log;
  ASSERT_EQ(e.w.handed.size(), 1u) << run.log;
  EXPECT_EQ(talking, 1) << run.log;
  EXPECT_TRUE(run.has_line("kestrin: status bar wide")) << run.log;
  ASSERT_FALSE(q.texture_after.empty());
  ASSERT_EQ(q.texture_after.size(), q.surface_after.size());
  EXPECT_GT(differing(q.texture_before, q.texture_after), 1000u) << "the status bar was not drawn again";
  // Over the view's picture, the guide's box of the mods' 160 x 144 screen at the view's middle: its frame and
  // inside, and nothing else.
  const uint32_t left = view_width / 2 - 80 + 4, upper = view_height / 2 - 72 + 100, box_width = 152, box_height = 40;
  size_t inside = 0, outside = 0;
  for (uint32_t y = 0; y < view_height; ++y) {
    for (uint32_t x = 0; x < view_width; ++x) {
      const size_t at = size_t{y} * view_width + x;
      if (q.texture_after[at] == q.surface_after[at]) continue;
      const bool in_box = x >= left && x < left + box_width && y >= upper && y < upper + box_height;
      ++(in_box ? inside : outside);
    }
  }
  EXPECT_GT(inside, 3000u) << "the mods' overlay is not in the paused picture";
  EXPECT_EQ(outside, 0u);
  EXPECT_EQ(q.texture_after[size_t{upper} * view_width + left], 0xF8F8F8u);
  EXPECT_EQ(q.texture_after[size_t{upper + 1} * view_width + left + box_width - 2], 0x101010u);
}

}  // namespace pause_bridge_enhanced
}  // namespace kestrin::test
