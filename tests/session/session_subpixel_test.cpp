// The sub-pixel camera through a windowed session: the fixture world with its status bar and Link walking
// diagonally in fractions of a pixel, in SDL's offscreen window at a whole scale of 2 on the software renderer.
// Each presentation is read back just before it is shown.
#include "session_windowed.h"

#include "view/view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace kestrin::test {
namespace {

constexpr uint32_t view_width = 256, view_height = 144;

// What the presenter was given and what it drew, frame by frame.
struct Presented {
  kestrin_session *session = nullptr;
  uint32_t frames = 0, shifted = 0, layered = 0, matched = 0, band_moved = 0, bar_still = 0;
  uint32_t mismatches = 0;
  std::string first_mismatch;

  // The presented frame against the view: the presenter's copy of the sub-pixel frame equals the view's
  // values; the status rows are the surface's unshifted, the band's rows the surface's moved by the shift
  // rounded to whole output pixels (outside the layer's rectangle).
  static int overlay(void *user, SDL_Renderer *renderer) {
    auto *p = static_cast<Presented *>(user);
    kestrin_enhanced_view *view = p->session->view;
    const kestrin_sdl_context *c = sdl_test::context(p->session->backend);
    ++p->frames;
    const kestrin_subpixel_state &s = view->subpixel;
    if (!c->drawn_subpixel) return 1;
    ++p->shifted;
    const kestrin_subpixel_frame &f = c->subpixel;
    const bool layer = s.layer_width > 0 && s.layer_height > 0;
    if (f.shift_x == s.band_shift_x && f.shift_y == s.band_shift_y && f.band_row == 16 &&
        f.band_height == view->band_height && f.layer_width == (layer ? uint32_t(s.layer_width) : 0u) &&
        f.layer_offset_x == s.layer_offset_x && f.layer_offset_y == s.layer_offset_y &&
        f.fixed_count == s.fixed_count && f.side == (layer ? 64u : f.side))
      ++p->matched;
    if (layer) ++p->layered;
    int w = 0, h = 0;
    const std::vector<uint32_t> out = sdl_test::read_output(renderer, &w, &h);
    if (w != 2 * int(view_width) || h != 2 * int(view_height)) return 1;
    const uint32_t *surface = kestrin_enhanced_view_surface(view);
    const int hx = static_cast<int>(std::lround(f.shift_x / 256.0 * 2)),
              hy = static_cast<int>(std::lround(f.shift_y / 256.0 * 2));
    if (hx || hy) ++p->band_moved;
    bool bar = true;
    for (int oy = 0; oy < 32; ++oy)
      for (int ox = 0; ox < w; ++ox)
        bar = bar && out[oy * w + ox] == (surface[(oy / 2) * view_width + ox / 2] & 0xFFFFFF);
    if (bar) ++p->bar_still;
    for (int oy = 32; oy < h - 2; ++oy) {
      for (int ox = 0; ox < w - 2; ++ox) {
        const int px = (ox + hx) / 2, py = (oy + hy) / 2;
        if (py < 16 || py >= int(view_height) || px < 0 || px >= int(view_width)) continue;
        const int lx = ox / 2, ly = oy / 2;
        if (layer && lx >= s.layer_x - 2 && lx < s.layer_x + s.layer_width + 2 && ly >= s.layer_y - 2 &&
            ly < s.layer_y + s.layer_height + 2)
          continue;
        if (out[oy * w + ox] != (surface[py * view_width + px] & 0xFFFFFF)) {
          if (p->mismatches++ == 0)
            p->first_mismatch = "output " + std::to_string(ox) + "," + std::to_string(oy) + " shift " +
                                std::to_string(f.shift_x) + "," + std::to_string(f.shift_y);
        }
      }
    }
    return 1;
  }
};

WorldStart diagonal() {
  WorldStart start;
  start.status_bar = true;
  start.speed = 0x60;
  start.x = 0x40;
  start.y = 0x30;
  return start;
}

// The game's text box through the presenter: frames that show the box placed by the view (its screen-fixed
// rectangles) keep the rectangles' pixels where the surface has them while the band around them is shifted.
struct StillBox {
  kestrin_session *session = nullptr;
  uint32_t boxed = 0, boxed_shifted = 0, placed_right = 0, mismatches = 0;
  std::string first_mismatch;

  static int overlay(void *user, SDL_Renderer *renderer) {
    auto *p = static_cast<StillBox *>(user);
    const kestrin_sdl_context *c = sdl_test::context(p->session->backend);
    const kestrin_subpixel_frame &f = c->subpixel;
    if (!c->drawn_subpixel || f.fixed_count == 0) return 1;
    ++p->boxed;
    const int hx = static_cast<int>(std::lround(f.shift_x / 256.0 * 2)),
              hy = static_cast<int>(std::lround(f.shift_y / 256.0 * 2));
    if (hx || hy) ++p->boxed_shifted;
    // The box's five cell rows at its size, centred: (56, 96 + 8k, 144, 8).
    bool right = f.fixed_count == 5;
    for (uint32_t k = 0; right && k < 5; ++k) {
      const kestrin_frame_rect &r = f.fixed[k];
      right = r.x == 56 && r.y == 96 + 8 * k && r.width == 144 && r.height == 8;
    }
    if (right) ++p->placed_right;
    int w = 0, h = 0;
    const std::vector<uint32_t> out = sdl_test::read_output(renderer, &w, &h);
    if (w != 2 * int(view_width) || h != 2 * int(view_height)) return 1;
    const uint32_t *surface = kestrin_enhanced_view_surface(p->session->view);
    for (uint32_t i = 0; i < f.fixed_count; ++i) {
      const kestrin_frame_rect &r = f.fixed[i];
      for (uint32_t oy = 2 * r.y; oy < 2 * (r.y + r.height); ++oy) {
        for (uint32_t ox = 2 * r.x; ox < 2 * (r.x + r.width); ++ox) {
          if (out[oy * w + ox] == (surface[(oy / 2) * view_width + ox / 2] & 0xFFFFFF)) continue;
          if (p->mismatches++ == 0)
            p->first_mismatch = "output " + std::to_string(ox) + "," + std::to_string(oy) + " shift " +
                                std::to_string(f.shift_x) + "," + std::to_string(f.shift_y);
        }
      }
    }
    return 1;
  }
};

WorldStart diagonal_with_text() {
  WorldStart start = diagonal();
  start.text_box = true;
  return start;
}

// A windowed session over a world where Link walks diagonally: the overlay put in at frame 2, the walk's keys
// pressed at frame 20 and let go at `stop`, 160 frames at a whole scale of 2.
class SubpixelSession : public WindowedWorldTest {
 protected:
  explicit SubpixelSession(const WorldStart &start) : WindowedWorldTest(start) {}
  template <typename Check>
  void walk(Check &check, uint32_t stop) {
    overlay(check);
    script.at[20] = [](kestrin_session *) {
      sdl_test::push_key(SDLK_RIGHT, true);
      sdl_test::push_key(SDLK_DOWN, true);
    };
    script.at[stop] = [](kestrin_session *) {
      sdl_test::push_key(SDLK_RIGHT, false);
      sdl_test::push_key(SDLK_DOWN, false);
    };
  }
  // The session run with the script: its exit status; the standard error in `run->err`.
  int run_windowed(std::unique_ptr<SessionRun> &run) {
    run = windowed(160);
    return run->run();
  }
};

class SessionSubpixelTest : public SubpixelSession {
 protected:
  SessionSubpixelTest() : SubpixelSession(diagonal()) {}
};

TEST_F(SessionSubpixelTest, ThePresenterShiftsTheBandByTheViewsFractionAndKeepsTheStatusRowsStill) {
  Presented presented;
  walk(presented, 110);
  std::unique_ptr<SessionRun> run;
  ASSERT_EQ(run_windowed(run), 0) << run->err;
  EXPECT_TRUE(run->has_line("kestrin: camera smooth (the platform's default), the view at 2x on the screen"))
      << run->err;
  EXPECT_EQ(
      run->lines_starting("kestrin: camera smooth at the end: the band moved by a fraction of a pixel on ").size(), 1u)
      << run->err;
  EXPECT_GT(presented.frames, 150u);
  EXPECT_GT(presented.shifted, 20u) << "frames drawn with a sub-pixel shift";
  EXPECT_EQ(presented.matched, presented.shifted);
  EXPECT_GT(presented.band_moved, 10u);
  EXPECT_EQ(presented.bar_still, presented.shifted);
  EXPECT_EQ(presented.mismatches, 0u) << presented.first_mismatch;
}

class SessionSubpixelTextTest : public SubpixelSession {
 protected:
  SessionSubpixelTextTest() : SubpixelSession(diagonal_with_text()) {}
};

TEST_F(SessionSubpixelTextTest, TheGamesTextBoxStaysStillWhileTheBandShifts) {
  StillBox still;
  walk(still, 140);
  // A text shows on the game's next frame of normal play and draws its box; ten frames later its count is
  // cleared, so that Link walks on under the box with the text flag still set, the camera moving.
  script.at[60] = [](kestrin_session *session) { session_poke(session, world_text_delay, 1); };
  script.at[70] = [](kestrin_session *session) { session_poke(session, world_text_timer, 0); };
  std::unique_ptr<SessionRun> run;
  ASSERT_EQ(run_windowed(run), 0) << run->err;
  EXPECT_GT(still.boxed, 25u) << "frames presented with the box's rectangles";
  EXPECT_EQ(still.placed_right, still.boxed);
  EXPECT_GT(still.boxed_shifted, 10u) << "of them with the band shifted";
  EXPECT_EQ(still.mismatches, 0u) << still.first_mismatch;
}

}  // namespace
}  // namespace kestrin::test
