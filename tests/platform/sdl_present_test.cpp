// Presentation read back from SDL's software renderer on the offscreen video driver.
#include "platform/sdl_present.h"

#include "sdl_test_kit.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sdl_test;

namespace {

// A picture whose every pixel says where it is: red = x, green = y.
std::vector<uint32_t> coordinate_picture(uint32_t w = 160, uint32_t h = 144) {
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) pixels[y * w + x] = 0xFF000040u | (x << 16) | (y << 8);
  }
  return pixels;
}

uint32_t at(uint32_t x, uint32_t y) { return 0x000040u | (x << 16) | (y << 8); }

// Rows 16..143 shifted by half a picture pixel to the left.
kestrin_subpixel_frame band_shift() {
  kestrin_subpixel_frame sp{};
  sp.shift_x = 128;
  sp.band_row = 16;
  sp.band_height = 128;
  return sp;
}

// The renderer's whole output, 0x00RRGGBB, read with the logical presentation switched off for the read.
struct picture {
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  uint32_t operator()(int x, int y) const { return pixels[static_cast<size_t>(y) * w + x] & 0xFFFFFFu; }
};

picture read_output(SDL_Renderer *renderer) {
  SDL_FlushRenderer(renderer);  // queued draws keep the presentation they were queued under
  int lw = 0, lh = 0;
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
  SDL_GetRenderLogicalPresentation(renderer, &lw, &lh, &mode);
  kestrin_sdl_logical_presentation(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
  picture out;
  if (SDL_Surface *read = SDL_RenderReadPixels(renderer, nullptr)) {
    if (SDL_Surface *argb = SDL_ConvertSurface(read, SDL_PIXELFORMAT_ARGB8888)) {
      out.w = argb->w;
      out.h = argb->h;
      out.pixels.resize(static_cast<size_t>(out.w) * out.h);
      for (int y = 0; y < out.h; ++y) {
        const auto *row = reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(argb->pixels) +
                                                             static_cast<size_t>(y) * argb->pitch);
        std::copy(row, row + out.w, out.pixels.begin() + static_cast<ptrdiff_t>(y) * out.w);
      }
      SDL_DestroySurface(argb);
    }
    SDL_DestroySurface(read);
  }
  kestrin_sdl_logical_presentation(renderer, lw, lh, mode);
  return out;
}

int capture_overlay(void *user, SDL_Renderer *renderer) {
  *static_cast<picture *>(user) = read_output(renderer);
  return 1;
}

// A backend in a 480 x 432 launcher window (scale 3) on the software renderer; every frame is read back by
// the overlay just before it is presented.
class SdlPresent : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_drivers();
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO));
    window_ = SDL_CreateWindow("present", 480, 432, 0);
    ASSERT_NE(window_, nullptr);
    renderer_ = SDL_CreateRenderer(window_, SDL_SOFTWARE_RENDERER);
    ASSERT_NE(renderer_, nullptr);
  }
  void TearDown() override {
    if (started_) backend_.stop(backend_.context);
    kestrin_sdl_backend_release(&backend_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }
  void start(kestrin_sdl_config config = {}) {
    config.window = window_;
    config.renderer = renderer_;
    config.window_scale = 3;
    config.overlay = capture_overlay;
    config.overlay_user = &shot_;
    ASSERT_EQ(kestrin_sdl_backend_init(&backend_, &config), 1);
    started_ = true;
    ASSERT_EQ(backend_.start(backend_.context, 160, 144, 48000, 0), 1) << SDL_GetError();
  }
  int present(const kestrin_backend_frame &f) { return backend_.present_frame(backend_.context, &f); }
  kestrin_backend_frame frame() {
    kestrin_backend_frame f{};
    f.pixels = pixels_.data();
    f.width = 160;
    f.height = 144;
    f.pitch = 640;
    return f;
  }

  SDL_Window *window_ = nullptr;
  SDL_Renderer *renderer_ = nullptr;
  kestrin_backend backend_{};
  bool started_ = false;
  picture shot_;
  std::vector<uint32_t> pixels_ = coordinate_picture();
};

TEST_F(SdlPresent, SharpWholeScale) {
  start();
  ASSERT_EQ(present(frame()), 1);
  ASSERT_EQ(shot_.w, 480);
  EXPECT_EQ(shot_(0, 0), at(0, 0));
  EXPECT_EQ(shot_(5, 8), at(1, 2));
  EXPECT_EQ(shot_(479, 431), at(159, 143));
}

TEST_F(SdlPresent, SubpixelShiftMovesTheBandOnly) {
  start();
  kestrin_subpixel_frame sp = band_shift();  // half a picture pixel: two of the three output pixels
  sp.fixed_count = 1;
  sp.fixed[0] = {8, 100, 40, 20};
  kestrin_backend_frame f = frame();
  f.subpixel = &sp;
  ASSERT_EQ(present(f), 1);
  ASSERT_EQ(shot_.w, 480);
  // Status rows (picture rows 0..15) stay still.
  EXPECT_EQ(shot_(1, 10), at(0, 3));
  EXPECT_EQ(shot_(3, 10), at(1, 3));
  EXPECT_EQ(shot_(479, 10), at(159, 3));
  // The band moved left by two output pixels.
  EXPECT_EQ(shot_(0, 100), at(0, 33));
  EXPECT_EQ(shot_(1, 100), at(1, 33));
  EXPECT_EQ(shot_(4, 100), at(2, 33));
  EXPECT_EQ(shot_(474, 100), at(158, 33));
  // The uncovered right edge repeats the band's last column.
  EXPECT_EQ(shot_(477, 100), at(159, 33));
  EXPECT_EQ(shot_(478, 100), at(159, 33));
  EXPECT_EQ(shot_(479, 100), at(159, 33));
  // The screen-fixed rectangle stays still inside the band.
  EXPECT_EQ(shot_(31, 330), at(10, 110));
  EXPECT_EQ(shot_(31, 100), at(11, 33));
  EXPECT_EQ(context(backend_)->drawn_subpixel, 1);
}

// A frame may claim more screen-fixed rectangles than it holds: 16 are taken, each drawn unshifted; the pause
// menu's replacement rectangles are cut to 16 the same way.
TEST_F(SdlPresent, OnlySixteenFixedRectanglesAreTaken) {
  start();
  kestrin_subpixel_frame sp = band_shift();
  sp.fixed_count = 20;
  for (uint32_t i = 0; i < kestrin_subpixel_fixed_max; ++i) {
    sp.fixed[i] = {10 * i + 5, 40, 1, 1};
  }
  kestrin_backend_frame f = frame();
  f.subpixel = &sp;
  ASSERT_EQ(present(f), 1);
  for (uint32_t i = 0; i < kestrin_subpixel_fixed_max; ++i) {
    const int x = static_cast<int>(3 * (10 * i + 5) + 1);
    EXPECT_EQ(shot_(x, 121), at(10 * i + 5, 40)) << i;      // still
    EXPECT_EQ(shot_(x, 124), at(10 * i + 5 + 1, 41)) << i;  // the band beside it moved
  }
  kestrin_sdl_context *c = context(backend_);
  std::vector<kestrin_frame_rect> rects(20);
  for (uint32_t i = 0; i < 20; ++i) {
    rects[i] = {i, i, 2, 2};
  }
  kestrin_sdl_backend_pause_fixed(&backend_, rects.data(), 20);
  ASSERT_EQ(c->subpixel.fixed_count, 16u);
  EXPECT_EQ(c->subpixel.fixed[15].x, 15u);
  kestrin_sdl_backend_pause_fixed(&backend_, nullptr, 5);
  EXPECT_EQ(c->subpixel.fixed_count, 0u);
  // Without a sub-pixel frame drawn last, nothing is stored.
  ASSERT_EQ(present(frame()), 1);
  kestrin_sdl_backend_pause_fixed(&backend_, rects.data(), 3);
  EXPECT_EQ(c->subpixel.fixed_count, 0u);
}

// The sub-pixel shift is shown only at two or more output pixels a picture pixel. Below that a shifted frame
// is the plain picture: into a pause target under 320 pixels wide, and in a window at scale 1.
TEST_F(SdlPresent, BelowScaleTwoAShiftedFrameIsDrawnUnshifted) {
  start();
  kestrin_subpixel_frame sp = band_shift();
  sp.shift_y = 128;
  kestrin_backend_frame f = frame();
  f.subpixel = &sp;
  ASSERT_EQ(present(f), 1);
  kestrin_sdl_context *c = context(backend_);
  ASSERT_EQ(c->drawn_subpixel, 1);
  int logical_w = 0, logical_h = 0;
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
  SDL_GetRenderLogicalPresentation(renderer_, &logical_w, &logical_h, &mode);
  kestrin_sdl_logical_presentation(renderer_, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 255, 255);
  const auto draw = [&](float width, bool paused) {
    SDL_RenderClear(renderer_);
    const SDL_FRect target{0, 0, width, width * 144 / 160};
    if (paused) {
      EXPECT_EQ(kestrin_sdl_backend_pause_image(&backend_, &target), 1);
    } else {
      EXPECT_TRUE(SDL_RenderTexture(renderer_, c->game_texture, nullptr, &target));
    }
    return read_output(renderer_);
  };
  for (const float width : {160.0f, 240.0f, 318.0f}) {
    EXPECT_EQ(draw(width, true).pixels, draw(width, false).pixels) << width;
  }
  const picture one = draw(160, true);
  EXPECT_EQ(one(0, 100), at(0, 100));
  EXPECT_EQ(one(159, 100), at(159, 100));
  // At 320 pixels (scale 2) the band moves by one output pixel each way.
  const picture two = draw(320, true);
  EXPECT_NE(two.pixels, draw(320, false).pixels);
  EXPECT_EQ(two(2, 200), at(1, 100));

  // In a window at scale 1 the whole output is the picture, the band unshifted.
  kestrin_sdl_logical_presentation(renderer_, logical_w, logical_h, mode);
  kestrin_sdl_backend_set_window(&backend_, 0, 1);
  ASSERT_EQ(present(f), 1);
  ASSERT_EQ(shot_.w, 160);
  ASSERT_EQ(shot_.h, 144);
  EXPECT_EQ(c->drawn_subpixel, 1);
  const auto rgb = [](std::vector<uint32_t> pixels) {
    for (uint32_t &p : pixels) p &= 0xFFFFFFu;
    return pixels;
  };
  EXPECT_EQ(rgb(shot_.pixels), rgb(pixels_));
}

TEST_F(SdlPresent, SpriteLayerOverThePatchClippedToTheBand) {
  start();
  constexpr uint32_t side = 64;
  constexpr uint32_t sprite = 0xFFFF00FFu, under = 0xFF0000FFu;
  std::vector<uint32_t> layer(side * side, 0), patch(side * side, under);
  for (uint32_t y = 0; y < 16; ++y) layer[y * side + 4] = sprite;  // one opaque column, x = 4
  kestrin_subpixel_frame sp = band_shift();  // hx = round(1.5) / 3: two output pixels
  sp.sprite_layer = layer.data();
  sp.patch = patch.data();
  sp.layer_x = 40;
  sp.layer_y = 10;  // six rows above the band are cut
  sp.layer_width = 16;
  sp.layer_height = 16;
  sp.side = side;
  kestrin_backend_frame f = frame();
  f.subpixel = &sp;
  ASSERT_EQ(present(f), 1);
  EXPECT_EQ(context(backend_)->layer_uploaded, 1);
  // The patch moves with the band (output x 118..165); rows above the band stay the picture's.
  EXPECT_EQ(shot_(118, 60), under & 0xFFFFFFu);
  EXPECT_EQ(shot_(165, 60), under & 0xFFFFFFu);
  EXPECT_EQ(shot_(120, 45), at(40, 15));
  // Without its own offset the sprite layer stays put: column 4 at output x 132..134.
  EXPECT_EQ(shot_(132, 60), sprite & 0xFFFFFFu);
  EXPECT_EQ(shot_(134, 60), sprite & 0xFFFFFFu);
  EXPECT_EQ(shot_(131, 60), under & 0xFFFFFFu);
  EXPECT_EQ(shot_(135, 60), under & 0xFFFFFFu);
  // With an offset of one pixel it lands at floor((256 + 128) / 256 x 3) / 3 - 2 / 3 = 2 / 3: x 134..136.
  sp.layer_offset_x = 256;
  ASSERT_EQ(present(f), 1);
  EXPECT_EQ(shot_(133, 60), under & 0xFFFFFFu);
  EXPECT_EQ(shot_(134, 60), sprite & 0xFFFFFFu);
  EXPECT_EQ(shot_(136, 60), sprite & 0xFFFFFFu);
  EXPECT_EQ(shot_(137, 60), under & 0xFFFFFFu);
}

TEST_F(SdlPresent, SubpixelShiftDownRepeatsTheLastBandRow) {
  start();
  kestrin_subpixel_frame sp{};
  sp.shift_y = -128;  // the band moves down two output pixels
  sp.band_row = 16;
  sp.band_height = 120;  // rows 136..143 below the band stay still
  kestrin_backend_frame f = frame();
  f.subpixel = &sp;
  ASSERT_EQ(present(f), 1);
  EXPECT_EQ(shot_(0, 47), at(0, 15));  // status row
  EXPECT_EQ(shot_(0, 48), at(0, 16));  // the uncovered first row repeats the band's first row
  EXPECT_EQ(shot_(0, 49), at(0, 16));
  EXPECT_EQ(shot_(0, 52), at(0, 16));  // the band itself, from output row 50
  EXPECT_EQ(shot_(0, 53), at(0, 17));
  EXPECT_EQ(shot_(0, 408), at(0, 136));  // below the band: unshifted, covering what the band pushed in
}

TEST_F(SdlPresent, CropWinsOverTheShiftAndPauseSizeFollowsIt) {
  start();
  kestrin_subpixel_frame sp = band_shift();
  kestrin_backend_frame f = frame();
  f.subpixel = &sp;
  f.crop = {16, 0, 128, 144};
  ASSERT_EQ(present(f), 1);
  // 128 x 144 at scale 3: 384 x 432 centred, 48 pixels each side.
  EXPECT_EQ(shot_(47, 100), 0u);
  EXPECT_EQ(shot_(48, 100), at(16, 33));
  EXPECT_EQ(shot_(49, 100), at(16, 33));
  EXPECT_EQ(context(backend_)->drawn_subpixel, 0);
  int w = 0, h = 0;
  kestrin_sdl_backend_pause_size(&backend_, &w, &h);
  EXPECT_EQ(w, 128);
  EXPECT_EQ(h, 144);
  kestrin_sdl_backend_pause_crop(&backend_, nullptr);
  kestrin_sdl_backend_pause_size(&backend_, &w, &h);
  EXPECT_EQ(w, 160);
}

TEST_F(SdlPresent, EnlargedBoxDrawnInWholeOutputPixels) {
  start();
  kestrin_backend_frame f = frame();
  f.text_box = {48, 112, 64, 16};
  f.box_shown = 1;
  f.box_scale = 1;  // whole scale 3: five times, 320 x 80 at (80, 304)
  ASSERT_EQ(present(f), 1);
  EXPECT_EQ(shot_(80, 304), at(48, 112));
  EXPECT_EQ(shot_(84, 308), at(48, 112));
  EXPECT_EQ(shot_(85, 308), at(49, 112));
  EXPECT_EQ(shot_(399, 383), at(111, 127));
  EXPECT_EQ(shot_(79, 304), at(79 / 3, 304 / 3));  // outside: the picture
  EXPECT_EQ(context(backend_)->shown_box.text_box.width, 64u);
}

TEST_F(SdlPresent, PausePictureRedrawsTheLastFrame) {
  start();
  kestrin_subpixel_frame sp = band_shift();
  kestrin_backend_frame f = frame();
  f.subpixel = &sp;
  f.text_box = {48, 112, 64, 16};
  f.box_shown = 1;
  f.box_scale = 1;
  ASSERT_EQ(present(f), 1);
  picture presented = shot_;
  pixels_.assign(pixels_.size(), 0xFFFF0000u);  // the session's buffer moves on; the texture keeps the frame

  kestrin_sdl_logical_presentation(renderer_, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 255, 255);
  SDL_RenderClear(renderer_);
  SDL_FRect target{0, 0, 480, 432};
  ASSERT_EQ(kestrin_sdl_backend_pause_image(&backend_, &target), 1);
  picture paused = read_output(renderer_);
  ASSERT_EQ(paused.w, presented.w);
  EXPECT_EQ(paused.pixels, presented.pixels);

  // A box moved by the pause menu is drawn where it now lies.
  kestrin_frame_rect box{24, 112, 64, 16};  // five times: 320 x 80 at (8, 304)
  kestrin_sdl_backend_pause_box(&backend_, &box, 1, 0, 1);
  SDL_RenderClear(renderer_);
  ASSERT_EQ(kestrin_sdl_backend_pause_image(&backend_, &target), 1);
  paused = read_output(renderer_);
  EXPECT_EQ(paused(8, 304), at(24, 112));
  EXPECT_EQ(paused(12, 304), at(24, 112));
  EXPECT_EQ(paused(13, 304), at(25, 112));
  // A box outside the picture clears it.
  kestrin_frame_rect outside{150, 112, 64, 16};
  kestrin_sdl_backend_pause_box(&backend_, &outside, 1, 0, 1);
  EXPECT_EQ(context(backend_)->last_frame.text_box.width, 0u);
}

TEST_F(SdlPresent, PausePixelsReplaceThePicture) {
  start();
  ASSERT_EQ(present(frame()), 1);
  std::vector<uint32_t> red(160 * 144, 0xFFFF0000u);
  kestrin_sdl_backend_pause_pixels(&backend_, red.data());
  kestrin_sdl_logical_presentation(renderer_, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
  SDL_FRect target{0, 0, 160, 144};
  ASSERT_EQ(kestrin_sdl_backend_pause_image(&backend_, &target), 1);
  EXPECT_EQ(read_output(renderer_)(10, 10), 0xFF0000u);
}

TEST_F(SdlPresent, ScreenMarginKeepsThePictureInTheBand) {
  kestrin_sdl_config config{};
  config.screen_margin = 3;  // large: 48 pixels above and below at scale 1
  start(config);
  ASSERT_EQ(present(frame()), 1);
  // Band 480 x 336 from y 48: whole scale 2, 320 x 288 at (80, 24 + 48).
  EXPECT_EQ(shot_(80, 72), at(0, 0));
  EXPECT_EQ(shot_(79, 72), 0u);
  EXPECT_EQ(shot_(80, 71), 0u);
  EXPECT_EQ(shot_(399, 359), at(159, 143));
  EXPECT_EQ(shot_(80, 360), 0u);
  EXPECT_EQ(context(backend_)->touch.presentation_taken, 1);
  EXPECT_EQ(kestrin_sdl_backend_whole_scale(&backend_), 2);
}

TEST_F(SdlPresent, FillSamplesAWholeEnlargement) {
  start();
  ASSERT_EQ(present(frame()), 1);
  kestrin_sdl_context *c = context(backend_);
  c->fill_chosen = 1;
  c->fill_in_force = 1;              // as in a fullscreen window
  SDL_FRect target{0, 0, 400, 360};  // 2.5 output pixels a picture pixel
  kestrin_sdl_logical_presentation(renderer_, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
  SDL_RenderClear(renderer_);
  ASSERT_EQ(kestrin_sdl_backend_pause_image(&backend_, &target), 1);
  EXPECT_EQ(c->prescale_factor, 3);
  picture out = read_output(renderer_);
  // Inside a picture pixel the colour is exact; only the output pixel on an edge may blend.
  EXPECT_EQ(out(1, 1), at(0, 0));
  EXPECT_EQ(out(6, 6), at(2, 2));
  EXPECT_EQ(out(398, 358), at(159, 143));
}

TEST_F(SdlPresent, OverlayAnsweringZeroIsRetired) {
  start();
  static int calls;
  calls = 0;
  context(backend_)->overlay = [](void *, SDL_Renderer *) {
    ++calls;
    return 0;
  };
  ASSERT_EQ(present(frame()), 1);
  ASSERT_EQ(present(frame()), 1);
  EXPECT_EQ(calls, 1);
  uint32_t frames = 0;
  double seconds = 0;
  const char *name = nullptr;
  int vsync = 0;
  kestrin_sdl_backend_present_report(&backend_, &frames, &seconds, &name, &vsync);
  EXPECT_EQ(frames, 2u);
  EXPECT_STREQ(name, "software");
}

TEST_F(SdlPresent, FillFollowsTheWindowAtTheNextPresent) {
  start();
  ASSERT_EQ(present(frame()), 1);
  int fill_chosen = 9, fill_in_force = 9;
  EXPECT_EQ(kestrin_sdl_backend_scaling(&backend_, &fill_chosen, &fill_in_force), 0);
  EXPECT_EQ(fill_chosen, 0);
  kestrin_sdl_backend_set_fill(&backend_, 1);
  ASSERT_TRUE(SDL_SetWindowFullscreen(window_, true));
  SDL_SyncWindow(window_);
  if (!(SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN)) GTEST_SKIP() << "no fullscreen on this driver";
  ASSERT_EQ(present(frame()), 1);
  EXPECT_EQ(kestrin_sdl_backend_scaling(&backend_, &fill_chosen, &fill_in_force), 1);
  EXPECT_EQ(fill_chosen, 1);
  int w = 0, h = 0;
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
  SDL_GetRenderLogicalPresentation(renderer_, &w, &h, &mode);
  EXPECT_EQ(mode, SDL_LOGICAL_PRESENTATION_LETTERBOX);
  kestrin_sdl_backend_set_fill(&backend_, 0);
  ASSERT_EQ(present(frame()), 1);
  SDL_GetRenderLogicalPresentation(renderer_, &w, &h, &mode);
  EXPECT_EQ(mode, SDL_LOGICAL_PRESENTATION_INTEGER_SCALE);
}

TEST_F(SdlPresent, TouchControlsDrawOverThePictureAndTakeThePresentation) {
  kestrin_sdl_config config{};
  config.touch_controls = 1;
  start(config);
  kestrin_touch_geometry g;
  kestrin_touch_layout(480, 432, &g);
  push_finger(SDL_EVENT_FINGER_DOWN, 1, g.a_x, g.a_y, 480, 432);
  EXPECT_EQ(drain(backend_), (std::vector<kestrin_backend_event>{button(16, true)}));
  ASSERT_EQ(present(frame()), 1);
  EXPECT_EQ(context(backend_)->touch.presentation_taken, 1);
  int lw = 0, lh = 0;
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_LETTERBOX;
  SDL_GetRenderLogicalPresentation(renderer_, &lw, &lh, &mode);
  EXPECT_EQ(mode, SDL_LOGICAL_PRESENTATION_DISABLED);
  int x = static_cast<int>(g.a_x), y = static_cast<int>(g.a_y);
  EXPECT_NE(shot_(x, y), at(static_cast<uint32_t>(x / 3), static_cast<uint32_t>(y / 3)));  // a pressed disc over it
  EXPECT_EQ(shot_(240, 20), at(80, 6));                                                    // no control there
}

}  // namespace
