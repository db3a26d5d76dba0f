/*
 * Checks the arithmetic that fits the picture and its enlarged box to the screen, with plain
 * numbers and rectangles and no window opened. Widening a crop makes room for the enlarged box,
 * and placing the box turns picture coordinates into output pixels. The other tests cover subpixel
 * offsets, the choice of SDL presentation and the detection of 4:3 screens.
 */
#include "platform/sdl_backend.h"
#include "platform/sdl_present.h"

#include <gtest/gtest.h>

namespace {

struct widen_case {
  kestrin_frame_rect crop;
  uint32_t extent, box_scale, frame_width;
  float band_w, band_h;
  int fill;
  int widened;
  uint32_t x, width;
};

TEST(PresentMath, CropWidensForTheEnlargedBox) {
  // In the first case s is the smaller of 1280 / 160 = 8 and 720 / 144 = 5. The 96 extra columns
  // are split evenly, so x = 160 - 48 = 112. Taking off 1e-6 before the floor keeps an exact 256
  // from becoming 257.
  const widen_case cases[] = {
      // s = 5, one and a half times 5 = 8: floor(160 x 8 / 5 - 1e-6) + 1 = 256, centred.
      {{160, 0, 160, 144}, 160, 1, 480, 1280, 720, 0, 1, 112, 256},
      {{0, 0, 160, 144}, 160, 1, 480, 1280, 720, 0, 1, 0, 256},      // clamped at the left
      {{320, 0, 160, 144}, 160, 1, 480, 1280, 720, 0, 1, 224, 256},  // and at the right
      // Twice 5 needs 320 x 5 > 1280 pixels: falls back to one and a half times.
      {{160, 0, 160, 144}, 160, 2, 480, 1280, 720, 0, 1, 112, 256},
      // Twice 5 fits a wider band: 320.
      {{160, 0, 160, 144}, 160, 2, 480, 1920, 720, 0, 1, 80, 320},
      // Fill: s = 7.5, k = 7, factor 11: 235 widened to an even 236.
      {{160, 0, 160, 144}, 160, 1, 480, 1920, 1080, 1, 1, 122, 236},
      // Without fill the scale is whole: 7, factor 11 -> floor(160 x 11 / 7 - 1e-6) + 1 = 252.
      {{160, 0, 160, 144}, 160, 1, 480, 1920, 1080, 0, 1, 114, 252},
      {{160, 0, 160, 144}, 0, 1, 480, 1280, 720, 0, 0, 160, 160},    // no extent
      {{160, 0, 160, 144}, 160, 1, 200, 1280, 720, 0, 0, 160, 160},  // wider than the picture
      {{160, 0, 160, 144}, 160, 1, 480, 100, 100, 0, 0, 160, 160},   // band below scale 1
  };
  for (const widen_case &c : cases) {
    kestrin_frame_rect out{};
    int widened =
        kestrin_sdl_widen_crop(&c.crop, c.extent, c.box_scale, c.frame_width, c.band_w, c.band_h, c.fill, &out);
    EXPECT_EQ(widened, c.widened) << c.crop.x << " " << c.band_w;
    // When nothing is widened, out still receives the crop's own x and width, as the rows ending
    // in 160, 160 require.
    EXPECT_EQ(out.x, c.x) << c.crop.x << " " << c.band_w;
    EXPECT_EQ(out.width, c.width) << c.crop.x << " " << c.band_w;
    EXPECT_EQ(out.y, c.crop.y);
    EXPECT_EQ(out.height, c.crop.height);
  }
}

struct box_case {
  kestrin_frame_rect box;
  uint32_t shown, scale;
  int placed;
  SDL_FRect out;
};

TEST(PresentMath, BoxEnlargedByWholeFactors) {
  SDL_FRect source{0, 0, 160, 144};
  SDL_FRect target{0, 0, 480, 432};  // whole scale 3
  // At scale 3 the first box covers x 144 to 336 and y 336 to 384. Five times makes it 320 x 80
  // around the same centre: x = 240 - 160 = 80. With shown 1 the bottom stays at 384, so y = 304;
  // with 0 the top stays at 336. The box at 100 has its centre at 408, so even 360 pixels would
  // pass the right edge at 480: it is refused, not shifted.
  const box_case cases[] = {
      {{48, 112, 64, 16}, 1, 1, 1, {80, 304, 320, 80}},  // 5 times, grown upward
      {{48, 112, 64, 16}, 0, 1, 1, {80, 336, 320, 80}},  // 5 times, grown downward
      {{48, 112, 64, 16}, 1, 2, 1, {48, 288, 384, 96}},  // 6 times
      {{36, 112, 88, 16}, 1, 2, 1, {20, 304, 440, 80}},  // 6 does not fit: 5
      {{100, 112, 72, 16}, 1, 2, 0, {0, 0, 0, 0}},       // neither fits
      {{150, 112, 20, 16}, 1, 1, 0, {0, 0, 0, 0}},       // outside the source
      {{48, 112, 0, 16}, 1, 1, 0, {0, 0, 0, 0}},         // empty
  };
  for (const box_case &c : cases) {
    SDL_FRect out{};
    int placed = kestrin_sdl_place_box(&c.box, c.shown, c.scale, &source, 0, &target, &out);
    EXPECT_EQ(placed, c.placed) << c.box.x << " " << c.box.width << " scale " << c.scale;
    if (!placed) continue;
    EXPECT_FLOAT_EQ(out.x, c.out.x) << c.box.x << " " << c.box.width;
    EXPECT_FLOAT_EQ(out.y, c.out.y) << c.box.x << " " << c.box.width;
    EXPECT_FLOAT_EQ(out.w, c.out.w) << c.box.x << " " << c.box.width;
    EXPECT_FLOAT_EQ(out.h, c.out.h) << c.box.x << " " << c.box.width;
  }
}

TEST(PresentMath, BoxOutsideAShownCropIsNotDrawn) {
  SDL_FRect crop{160, 0, 160, 144};
  SDL_FRect target{100, 0, 480, 432};
  kestrin_frame_rect inside{200, 112, 64, 16};
  // Columns 160 to 214 of this box lie inside the crop, but starting left of 160 is enough to
  // refuse it.
  kestrin_frame_rect left_of_crop{150, 112, 64, 16};
  SDL_FRect out{};
  ASSERT_EQ(kestrin_sdl_place_box(&inside, 1, 1, &crop, 1, &target, &out), 1);
  // Centre (32 + 200 - 160) x 3 + 100 = 316; less half of 320.
  EXPECT_FLOAT_EQ(out.x, 156.0f);
  EXPECT_EQ(kestrin_sdl_place_box(&left_of_crop, 1, 1, &crop, 1, &target, &out), 0);
}

TEST(PresentMath, SubpixelShiftRoundsToOutputPixels) {
  // Offsets are in 1/256 of a picture pixel: 128 at scale 3 is 1.5 output pixels, rounded away
  // from zero to 2, then divided by 3. An offset of 40 is 0.47 output pixels and rounds to none.
  EXPECT_FLOAT_EQ(kestrin_sdl_subpixel_offset(128, 3.0f), 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(kestrin_sdl_subpixel_offset(128, 2.0f), 0.5f);
  EXPECT_FLOAT_EQ(kestrin_sdl_subpixel_offset(-128, 3.0f), -2.0f / 3.0f);
  EXPECT_FLOAT_EQ(kestrin_sdl_subpixel_offset(40, 3.0f), 0.0f);
  EXPECT_FLOAT_EQ(kestrin_sdl_subpixel_offset(256 * 3, 4.0f), 3.0f);
}

TEST(PresentMath, PresentationModes) {
  SDL_RendererLogicalPresentation mode;
  SDL_ScaleMode scale;
  // With the first argument at 1, the second picks letterbox or whole scaling; with the first at
  // 0, the result is 0 even though the second is 1.
  EXPECT_EQ(kestrin_sdl_presentation(1, 1, &mode, &scale), 2);
  EXPECT_EQ(mode, SDL_LOGICAL_PRESENTATION_LETTERBOX);
  EXPECT_EQ(kestrin_sdl_presentation(1, 0, &mode, &scale), 0);
  EXPECT_EQ(mode, SDL_LOGICAL_PRESENTATION_INTEGER_SCALE);
  EXPECT_EQ(scale, SDL_SCALEMODE_NEAREST);
  EXPECT_EQ(kestrin_sdl_presentation(0, 1, &mode, &scale), 0);
}

TEST(PresentMath, FourThreeScreens) {
  EXPECT_EQ(kestrin_sdl_size_is_4_3(1024, 768), 1);
  EXPECT_EQ(kestrin_sdl_size_is_4_3(1440, 1080), 1);
  // A 4:3 screen turned on its side counts as well.
  EXPECT_EQ(kestrin_sdl_size_is_4_3(768, 1024), 1);
  EXPECT_EQ(kestrin_sdl_size_is_4_3(1920, 1080), 0);
  EXPECT_EQ(kestrin_sdl_size_is_4_3(2560, 1600), 0);
}

}  // namespace
