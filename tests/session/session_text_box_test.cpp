// The enlarged text box through a windowed session: the fixture world with its status bar and the games' box
// layout, the view at 480 x 270 in SDL's offscreen window at a whole scale of 2 on the software renderer, the
// host loop's text box callback the view's. Each presentation that drew an enlarged box is read back just before
// it is shown: the box the view offered, at the factor its text size and menus ask for, where the presenter places
// it.
#include "session_windowed.h"

#include "session/session_view.h"
#include "view/view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace kestrin::test {
// Named, not anonymous: the folder's tests are compiled several to a unit.
namespace session_text_box {

constexpr uint32_t view_width = 480, view_height = 270;

// The presentations with an enlarged box: how many, how many were the view's offer, how many of the box width
// expected, how many at the factor expected with the offered rectangle's pixels in place, and the first difference.
struct EnlargedBox {
  kestrin_session *session = nullptr;
  bool twice = false;  // the factor expected: twice the whole scale, else one and a half times it
  uint32_t expected_width = 0, expected_scale = 0;
  uint32_t boxes = 0, offered = 0, expected = 0, matched = 0, mismatches = 0;
  std::string first_mismatch;

  static int overlay(void *user, SDL_Renderer *renderer) {
    auto *p = static_cast<EnlargedBox *>(user);
    const kestrin_sdl_context *c = sdl_test::context(p->session->backend);
    const kestrin_backend_frame &frame = c->shown_box;
    const kestrin_frame_rect box = frame.text_box;
    if (box.width == 0 || box.height == 0) return 1;
    ++p->boxes;
    // The rectangle is the view's offer: the callback's answer for this frame.
    kestrin_frame_rect offer{};
    uint32_t anchor = 0, extent = 0, scale = 0;
    if (kestrin_enhanced_view_text_box_enlarged(p->session->view, &offer, &anchor, &extent, &scale) == 1 &&
        offer.x == box.x && offer.y == box.y && offer.width == box.width && offer.height == box.height &&
        anchor == frame.box_shown && scale == frame.box_scale)
      ++p->offered;
    if (box.width == p->expected_width && frame.box_scale == p->expected_scale) ++p->expected;
    SDL_FRect target{};
    if (!SDL_GetRenderLogicalPresentationRect(renderer, &target)) return 1;
    const SDL_FRect source = c->crop_shown
                                 ? c->shown_crop
                                 : SDL_FRect{0, 0, static_cast<float>(frame.width), static_cast<float>(frame.height)};
    const double b = target.w / source.w;
    const int k = static_cast<int>(std::floor(b + 1e-6));
    const int f = p->twice ? 2 * k : k + (k + 1) / 2;
    const double bx = box.x, by = box.y, bw = box.width, bh = box.height;
    const int left = static_cast<int>(std::round((bw / 2 + bx - std::trunc(source.x)) * b + target.x - bw * f / 2));
    const int upper =
        static_cast<int>(std::round(frame.box_shown ? (by + bh - std::trunc(source.y)) * b + target.y - bh * f
                                                    : (by - std::trunc(source.y)) * b + target.y));
    int w = 0, h = 0;
    const std::vector<uint32_t> out = sdl_test::read_output(renderer, &w, &h);
    if (left < 0 || upper < 0 || left + int(box.width) * f > w || upper + int(box.height) * f > h) {
      if (p->mismatches++ == 0) p->first_mismatch = "the box at factor " + std::to_string(f) + " leaves the output";
      return 1;
    }
    const uint32_t *surface = kestrin_enhanced_view_surface(p->session->view);
    uint32_t wrong = 0;
    for (int r = 0; r < int(box.height) * f; ++r) {
      for (int q = 0; q < int(box.width) * f; ++q) {
        const uint32_t want = surface[(box.y + r / f) * view_width + box.x + q / f] & 0xFFFFFF;
        if (out[static_cast<size_t>(upper + r) * w + left + q] == want) continue;
        if (wrong++ == 0 && p->mismatches == 0)
          p->first_mismatch =
              "output " + std::to_string(left + q) + "," + std::to_string(upper + r) + " factor " + std::to_string(f);
      }
    }
    if (wrong == 0) {
      ++p->matched;
    } else {
      ++p->mismatches;
    }
    return 1;
  }
};

class SessionTextBoxTest : public WindowedWorldTest {
 protected:
  SessionTextBoxTest() : WindowedWorldTest(world_host_text_box()) {}
  // The overlay put in at frame 2; a text shown on the game's frame after frame 40 (for 30 frames, its box held
  // two more).
  void show_text(EnlargedBox &check) {
    overlay(check);
    script.at[40] = [](kestrin_session *session) { session_poke(session, world_text_delay, 1); };
  }
  // A windowed run of 100 frames of the far view fitted to a 1920 x 1080 screen, at a whole scale of 2.
  int run_windowed(std::unique_ptr<SessionRun> &run, uint32_t text_size, uint32_t text_box, uint32_t large_menus) {
    run = windowed(100);
    run->options.view = 3;
    run->options.screen_width = 1920;
    run->options.screen_height = 1080;
    run->options.ghosts = 2;
    run->options.text_size = text_size;
    run->options.text_box = text_box;
    run->settings->large_menus = large_menus;
    return run->run();
  }
};

// Large text in the world with the wide box: the host box (208 x 40) at its size, offered for three halves. In the
// frames after the text, while the game puts the room's cells back, the game's own box is offered instead.
TEST_F(SessionTextBoxTest, TheWideBoxIsShownAtThreeHalvesInTheWorld) {
  EnlargedBox check;
  check.expected_width = 208;
  check.expected_scale = 1;
  show_text(check);
  script.at[3] = [](kestrin_session *session) {
    ASSERT_EQ(kestrin_enhanced_view_width(session->view), view_width);
    ASSERT_EQ(kestrin_enhanced_view_height(session->view), view_height);
  };
  std::unique_ptr<SessionRun> run;
  ASSERT_EQ(run_windowed(run, 2, 2, 0), 0) << run->err;
  EXPECT_TRUE(run->has_line("kestrin: wide text box on: 192 pixels of text a line, the classic text")) << run->err;
  // The world's texts are laid out again for the wide box before the core starts.
  EXPECT_EQ(run->lines_starting("kestrin: classic text: the en texts laid out again on 192 pixels a line, ").size(), 1u)
      << run->err;
  EXPECT_GE(check.boxes, 30u) << "presentations with an enlarged box";
  EXPECT_EQ(check.offered, check.boxes);
  EXPECT_GE(check.expected, 30u) << "of them with the box expected";
  EXPECT_EQ(check.matched, check.boxes);
  EXPECT_EQ(check.mismatches, 0u) << check.first_mismatch;
}

// Very large text over the framed picture (F3) with large menus: the game's box offered for twice its size in the
// crop the presenter widens for it.
TEST_F(SessionTextBoxTest, TheGamesBoxIsShownAtTwiceOverTheFramedPictureWithLargeMenus) {
  EnlargedBox check;
  check.twice = true;
  check.expected_width = 144;
  check.expected_scale = 2;
  show_text(check);
  script.at[5] = [](kestrin_session *session) { kestrin_session_toggle_view(session); };
  std::unique_ptr<SessionRun> run;
  ASSERT_EQ(run_windowed(run, 3, 1, 1), 0) << run->err;
  EXPECT_GE(check.boxes, 30u) << "presentations with an enlarged box";
  EXPECT_EQ(check.offered, check.boxes);
  EXPECT_GE(check.expected, 30u) << "of them with the box expected";
  EXPECT_EQ(check.matched, check.boxes);
  EXPECT_EQ(check.mismatches, 0u) << check.first_mismatch;
}

}  // namespace session_text_box
}  // namespace kestrin::test
