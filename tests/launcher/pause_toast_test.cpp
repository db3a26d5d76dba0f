// The toasts the pause record draws over a running game: the notice first, the reminder once the session gives the
// go-ahead and no notice shows, each 4000 ms at full opacity and gone after a 600 ms fade; their place, text and
// the renderer as they leave it. On a software canvas at 1920x1080 over the test picture at its largest whole scale,
// with the pause menu's clock in the test's hand.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pages/home_layout.h"
#include "pause_kit.h"
#include "support/allocation_watch.h"
#include "support/ui_canvas.h"

namespace pause_toast_test {

double clock_now = 1000.0;
double test_clock() { return clock_now; }

struct pause_free {
  void operator()(kestrin_pause *p) const { kestrin_pause_destroy(p); }
};

// The canvas, the picture and a pause record for it; the clock set to 1000 ms and given back at the end.
struct over_game {
  ui_test::canvas canvas{1920, 1080};
  SDL_Texture *picture = nullptr;
  std::unique_ptr<kestrin_pause, pause_free> pause;
  kestrin_pause_game_frame frame{1, -1, pause_kit::kPictureWidth, pause_kit::kPictureHeight, 0};

  explicit over_game(int32_t device = 1) {
    clock_now = 1000.0;
    kestrin_pause_test_clock(test_clock);
    if (!canvas.ok()) return;
    picture = pause_kit::make_picture(canvas.renderer);
    kestrin_home launcher{};
    kestrin_home_init(&launcher);
    launcher.device = device;
    pause.reset(kestrin_pause_create(canvas.draw, nullptr, 0, 1, 0, 0, &launcher));
    kestrin_pause_prepare(pause.get(), canvas.renderer);
  }
  ~over_game() {
    if (picture != nullptr) SDL_DestroyTexture(picture);
    kestrin_pause_test_clock(nullptr);
  }
  // One game frame at the time: the picture at scale 7 (1120x1008 from (400, 36)), then the overlay.
  int frame_at(double t) {
    clock_now = t;
    SDL_SetRenderDrawColor(canvas.renderer, 0, 0, 0, 255);
    SDL_RenderClear(canvas.renderer);
    const SDL_FRect place{400.0f, 36.0f, 1120.0f, 1008.0f};
    SDL_RenderTexture(canvas.renderer, picture, nullptr, &place);
    return kestrin_pause_overlay(pause.get(), canvas.renderer, &frame);
  }
  uint32_t at(int x, int y) { return canvas.at(x, y) & 0xFFFFFFu; }
};

// A toast 16 game pixels (112 output pixels at scale 7) below the picture's upper edge, at a scene scale of 1.
constexpr float kToastY = 36.0f + 16.0f * 7.0f;
constexpr uint32_t kBoxFill = 0x1C1B22u;

kestrin_ui_box pad_box(const char *text) {
  kestrin_ui_toast_layout toast;
  kestrin_ui_layout_pad_toast(0, text, kToastY, &toast);
  return toast.box;
}

kestrin_ui_box notice_box(const char *text) {
  kestrin_ui_notice_layout notice;
  kestrin_ui_layout_notice(0, text, kToastY, &notice);
  return notice.box;
}

// A point inside the box's left end, clear of its rounded corners and of the text.
SDL_Point inside(const kestrin_ui_box &b) { return {static_cast<int>(b.x) + 4, static_cast<int>(b.y + b.height / 2)}; }

uint32_t picture_at(int x, int y) { return pause_kit::picture_pixel((x - 400) / 7, (y - 36) / 7) & 0xFFFFFFu; }

int red(uint32_t c) { return static_cast<int>(c >> 16 & 0xFF); }

#define REQUIRE_OVER(g) ASSERT_TRUE((g).canvas.ok() && (g).pause != nullptr) << SDL_GetError()

constexpr char kNotice[] = "The game stopped: the save could not be written.";
constexpr char kKeys[] = "Esc opens the menu";

TEST(PauseToastTest, TheNoticeShowsFirstForItsTimeFadesAndGoes) {
  over_game g;
  REQUIRE_OVER(g);
  kestrin_pause_reminder(g.pause.get(), "leftstick");
  kestrin_pause_notice(g.pause.get(), kNotice);
  EXPECT_EQ(kestrin_pause_overlay_pending(g.pause.get()), 1);
  const SDL_Point n = inside(notice_box(kNotice));
  const SDL_Point beside = {static_cast<int>(notice_box(kNotice).x) - 6, n.y};
  ASSERT_NE(picture_at(n.x, n.y), kBoxFill);

  for (const double t : {1000.0, 2000.0, 4999.0}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(g.frame_at(t), 1);
    EXPECT_EQ(g.at(n.x, n.y), kBoxFill);
    EXPECT_EQ(g.at(beside.x, beside.y), picture_at(beside.x, beside.y));
    EXPECT_EQ(kestrin_pause_reminder_drawn(g.pause.get()), 0);  // waiting behind the notice
  }
  // Half way through the fade: between the box and the picture.
  EXPECT_EQ(g.frame_at(5300.0), 1);
  const int half = red(g.at(n.x, n.y));
  EXPECT_GT(half, std::min(red(kBoxFill), red(picture_at(n.x, n.y))) + 2);
  EXPECT_LT(half, std::max(red(kBoxFill), red(picture_at(n.x, n.y))) - 2);
  EXPECT_EQ(g.frame_at(5599.0), 1);
  EXPECT_NE(g.at(n.x, n.y), kBoxFill);
  // Gone at 4600 ms: the reminder's turn, its timer starting now.
  EXPECT_EQ(g.frame_at(5600.0), 1);
  EXPECT_EQ(g.pause->notice[0], '\0');
  EXPECT_EQ(kestrin_pause_reminder_drawn(g.pause.get()), 1);
  EXPECT_EQ(g.pause->reminder_start, 5600.0);
  const SDL_Point r = inside(pad_box(kKeys));
  EXPECT_EQ(g.at(r.x, r.y), kBoxFill);
  EXPECT_EQ(g.frame_at(10199.0), 1);
  EXPECT_EQ(g.frame_at(10200.0), 0);
  EXPECT_EQ(g.at(r.x, r.y), picture_at(r.x, r.y));
  EXPECT_EQ(kestrin_pause_overlay_pending(g.pause.get()), 0);
  EXPECT_EQ(kestrin_pause_reminder_pending(g.pause.get()), 0);
}

TEST(PauseToastTest, TheReminderWaitsForTheGoAheadAndStandsStillWhileANoticeShows) {
  over_game g;
  REQUIRE_OVER(g);
  kestrin_pause_reminder(g.pause.get(), "leftstick");
  const SDL_Point r = inside(pad_box(kKeys));
  g.frame.go_ahead = 0;
  EXPECT_EQ(g.frame_at(1000.0), 1);
  EXPECT_EQ(g.at(r.x, r.y), picture_at(r.x, r.y));
  EXPECT_EQ(g.pause->reminder_start, 0.0);
  EXPECT_EQ(kestrin_pause_reminder_drawn(g.pause.get()), 0);
  g.frame.go_ahead = 1;
  EXPECT_EQ(g.frame_at(2000.0), 1);
  EXPECT_EQ(g.at(r.x, r.y), kBoxFill);
  EXPECT_EQ(kestrin_pause_reminder_drawn(g.pause.get()), 1);
  // 2000 ms in, a notice takes the screen until 4600 ms later.
  kestrin_pause_notice(g.pause.get(), kNotice);
  const SDL_Point n = inside(notice_box(kNotice));
  EXPECT_EQ(g.frame_at(4000.0), 1);
  EXPECT_EQ(g.at(n.x, n.y), kBoxFill);
  EXPECT_EQ(g.frame_at(8599.0), 1);
  EXPECT_NE(g.pause->notice[0], '\0');
  // Then the reminder goes on from its 2000 ms: full for 2000 ms more, faded 600 ms after.
  EXPECT_EQ(g.frame_at(8600.0), 1);
  EXPECT_EQ(g.pause->notice[0], '\0');
  EXPECT_EQ(g.at(r.x, r.y), kBoxFill);
  EXPECT_EQ(g.frame_at(10599.0), 1);
  EXPECT_EQ(g.at(r.x, r.y), kBoxFill);
  EXPECT_EQ(g.frame_at(10900.0), 1);
  EXPECT_NE(g.at(r.x, r.y), kBoxFill);
  EXPECT_EQ(g.frame_at(11200.0), 0);
  EXPECT_EQ(kestrin_pause_reminder_pending(g.pause.get()), 0);
  // Armed again, it starts over.
  kestrin_pause_reminder(g.pause.get(), "leftstick");
  EXPECT_EQ(kestrin_pause_reminder_drawn(g.pause.get()), 0);
  EXPECT_EQ(g.frame_at(20000.0), 1);
  EXPECT_EQ(g.pause->reminder_start, 20000.0);
}

// The reminder's text, told by its box: as wide as the text's layout, ending there.
TEST(PauseToastTest, TheReminderNamesTheKeyOrTheMenuPad) {
  struct text_case {
    int32_t record_device, frame_device;
    const char *menu_pad;
    const char *text;
  };
  for (const text_case c : {text_case{1, -1, "leftstick", "Esc opens the menu"},
                            {2, -1, "leftstick", "L3 opens the menu"},
                            {1, 2, "back", "Back opens the menu"},
                            {2, 1, "leftstick", "Esc opens the menu"},
                            {2, -1, "", "Guide opens the menu"}}) {
    SCOPED_TRACE(c.text);
    over_game g(c.record_device);
    REQUIRE_OVER(g);
    kestrin_pause_reminder(g.pause.get(), c.menu_pad);
    g.frame.input_device = c.frame_device;
    EXPECT_EQ(g.frame_at(1000.0), 1);
    const kestrin_ui_box box = pad_box(c.text);
    const int y = static_cast<int>(box.y + box.height / 2);
    const int right = static_cast<int>(box.x + box.width);
    EXPECT_EQ(g.at(static_cast<int>(box.x) + 4, y), kBoxFill);
    EXPECT_EQ(g.at(right - 5, y), kBoxFill);
    EXPECT_EQ(g.at(right + 3, y), picture_at(right + 3, y));
    EXPECT_EQ(g.at(static_cast<int>(box.x) - 3, y), picture_at(static_cast<int>(box.x) - 3, y));
  }
}

TEST(PauseToastTest, WithoutAPictureSizeTheToastsSitAtTheTop) {
  over_game g;
  REQUIRE_OVER(g);
  g.frame.width = g.frame.height = 0;
  kestrin_pause_notice(g.pause.get(), kNotice);
  EXPECT_EQ(g.frame_at(1000.0), 1);
  kestrin_ui_notice_layout top;
  kestrin_ui_layout_notice(0, kNotice, 0.0f, &top);
  const SDL_Point p = inside(top.box);
  EXPECT_EQ(g.at(p.x, p.y), kBoxFill);
}

TEST(PauseToastTest, ToastFramesAllocateNothingAndLeaveTheRendererAsTheGameHadIt) {
  over_game g;
  REQUIRE_OVER(g);
  SDL_Renderer *r = g.canvas.renderer;
  kestrin_pause_reminder(g.pause.get(), "leftstick");
  kestrin_pause_notice(g.pause.get(), kNotice);
  g.frame_at(1000.0);
  g.frame_at(6000.0);  // the reminder's first frame
  SDL_FlushRenderer(r);
  kestrin::test::allocations_counted = 0;
  kestrin::test::allocations_watched = true;
  kestrin_pause_notice(g.pause.get(), kNotice);
  for (double t = 7000.0; t < 7000.0 + 5000.0; t += 250.0) g.frame_at(t);  // the notice
  for (double t = 12000.0; t < 12000.0 + 3000.0; t += 250.0) g.frame_at(t);  // the reminder again
  kestrin::test::allocations_watched = false;
  EXPECT_EQ(kestrin::test::allocations_counted.load(), 0u);

  pause_kit::dress_renderer(r);
  kestrin_pause_notice(g.pause.get(), kNotice);
  clock_now = 20000.0;
  EXPECT_EQ(kestrin_pause_overlay(g.pause.get(), r, &g.frame), 1);
  pause_kit::expect_given_back(r);
}

// A notice longer than three lines gives up its paths' middles, then its own middle, never its last words (what the
// player may do), in either design; its frames allocate nothing.
TEST(PauseToastTest, ALongNoticeKeepsItsLastWordsAndAllocatesNothing) {
  const std::string path = "/home/player/" + std::string(150, 'g') +
                           "/Game Boy Color/Legend of Zelda, The - Oracle of Ages (USA, Australia).sav";
  const std::string text = "The battery save could not be stored in " + path +
                           ": No space left on device; the game goes on, and the next save tries again.";
  for (const int design : {0, 1}) {
    SCOPED_TRACE(design);
    kestrin_ui_notice_layout notice;
    kestrin_ui_layout_notice(design, text.c_str(), kToastY, &notice);
    std::string joined;
    for (uint32_t i = 0; i < notice.count; ++i) joined += std::string(i > 0 ? " " : "") + notice.lines[i];
    EXPECT_EQ(joined.rfind("The battery save could not be stored in /", 0), 0u) << joined;
    EXPECT_NE(joined.find("\xE2\x80\xA6"), std::string::npos) << joined;
    EXPECT_TRUE(joined.ends_with("sav: No space left on device; the game goes on, and the next save tries again."))
        << joined;
  }
  over_game g;
  REQUIRE_OVER(g);
  kestrin_pause_notice(g.pause.get(), text.c_str());
  EXPECT_TRUE(std::string(g.pause->notice).ends_with("the next save tries again.")) << g.pause->notice;
  g.frame_at(1000.0);
  kestrin::test::allocations_counted = 0;
  kestrin::test::allocations_watched = true;
  for (double t = 1250.0; t < 4000.0; t += 250.0) g.frame_at(t);
  kestrin::test::allocations_watched = false;
  EXPECT_EQ(kestrin::test::allocations_counted.load(), 0u);
  const SDL_Point n = inside(notice_box(g.pause->notice));
  EXPECT_EQ(g.at(n.x, n.y), kBoxFill);
}

TEST(PauseToastTest, WithoutARecordNothingIsShown) {
  EXPECT_EQ(kestrin_pause_overlay(nullptr, nullptr, nullptr), 0);
  kestrin_pause_notice(nullptr, "x");
  kestrin_pause_reminder(nullptr, "x");
  EXPECT_EQ(kestrin_pause_overlay_pending(nullptr), 0);
  EXPECT_EQ(kestrin_pause_reminder_pending(nullptr), 0);
  EXPECT_EQ(kestrin_pause_reminder_drawn(nullptr), 0);
  EXPECT_EQ(kestrin_pause_late_glyphs(nullptr), 0u);
  kestrin_pause_prepare(nullptr, nullptr);
  EXPECT_EQ(kestrin_pause_run(nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr), 0);
  kestrin_pause_destroy(nullptr);
  // Texts are cut to their room at a character start.
  kestrin_pause *pause = kestrin_pause_create(nullptr, nullptr, 0, 1, 0, 0, nullptr);
  ASSERT_NE(pause, nullptr);
  kestrin_pause_reminder(pause, "a-menu-pad-name-longer-than-thirty-one-bytes");
  EXPECT_EQ(std::string(pause->reminder_text), "a-menu-pad-name-longer-than-thi");
  // A notice longer than its room keeps its start and its end around a mark.
  const std::string long_notice = std::string(150, 'n') + " " + std::string(149, 'e');
  kestrin_pause_notice(pause, long_notice.c_str());
  const std::string kept = pause->notice;
  EXPECT_LT(kept.size(), 256u);
  EXPECT_TRUE(kept.starts_with("nnn") && kept.ends_with("eee")) << kept;
  EXPECT_NE(kept.find("\xE2\x80\xA6"), std::string::npos) << kept;
  kestrin_pause_notice(pause, nullptr);
  EXPECT_EQ(kestrin_pause_overlay_pending(pause), 1);  // the reminder
  kestrin_pause_destroy(pause);
}

}  // namespace pause_toast_test
