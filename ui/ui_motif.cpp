/*
 * Rasterises a vertical slice of an SVG drawing into a new RGBA buffer. A motif number picks a
 * bundled document, whose text goes through the same path as any other: check the size, parse,
 * allocate, draw. The outputs are cleared first and set only after drawing, so a failure leaves a
 * null buffer and a size of 0.
 */
#include "ui/ui_motif.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ui/ui_assets.h"

#define NANOSVG_IMPLEMENTATION
#define NANOSVGRAST_IMPLEMENTATION
#include <nanosvg.h>
#include <nanosvgrast.h>

namespace {

constexpr const char *kMotifAssets[] = {"ages.svg", "seasons.svg", "fan.svg"};
constexpr float kCanvasLeft = -1000.0f;  // the viewBox's left edge, where nanosvg's output starts
constexpr float kCanvasHeight = 1080.0f;
// Far beyond any renderer's texture limit; keeps width x height x 4 well inside memory.
constexpr double kMaxSide = 32768.0;

struct image_deleter {
  void operator()(NSVGimage *image) const { nsvgDelete(image); }
};
struct rasterizer_deleter {
  void operator()(NSVGrasterizer *r) const { nsvgDeleteRasterizer(r); }
};

}  // namespace

int kestrin_ui_svg_raster(const char *svg, float scale, float x0, float x1, uint8_t **pixels, int *width, int *height) {
  *pixels = nullptr;
  *width = *height = 0;
  // The negated comparisons also turn away NaN, which a plain "scale <= 0" would let through.
  if (svg == nullptr || !(scale > 0.0f) || !(x0 < x1)) return 0;
  const double w = std::ceil((static_cast<double>(x1) - x0) * scale);
  const double h = std::ceil(static_cast<double>(kCanvasHeight) * scale);
  if (!(w >= 1.0 && h >= 1.0 && w <= kMaxSide && h <= kMaxSide)) return 0;
  std::string text(svg);  // the parser writes into its input
  std::unique_ptr<NSVGimage, image_deleter> image(nsvgParse(text.data(), "px", 96.0f));
  std::unique_ptr<NSVGrasterizer, rasterizer_deleter> rasterizer(nsvgCreateRasterizer());
  if (image == nullptr || rasterizer == nullptr) return 0;
  const int iw = static_cast<int>(w), ih = static_cast<int>(h);
  auto *buffer = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(iw) * static_cast<size_t>(ih), 4));
  if (buffer == nullptr) return 0;
  // The shift brings x0 to column 0: with x0 = 800 and scale 0.5 it is -(800 + 1000) x 0.5 = -900
  // pixels.
  nsvgRasterize(rasterizer.get(), image.get(), -(x0 - kCanvasLeft) * scale, 0.0f, scale, buffer, iw, ih, 4 * iw);
  *pixels = buffer;
  *width = iw;
  *height = ih;
  return 1;
}

int kestrin_ui_motif_raster(int motif, float scale, float x0, float x1, uint8_t **pixels, int *width, int *height) {
  *pixels = nullptr;
  *width = *height = 0;
  if (motif < 0 || motif >= 3) return 0;
  const kestrin_ui_asset_row *asset = kestrin_ui_asset(kMotifAssets[motif]);
  if (asset == nullptr) return 0;
  // The bytes are read as a C string, so the asset's data must end in a zero byte.
  return kestrin_ui_svg_raster(reinterpret_cast<const char *>(asset->bytes), scale, x0, x1, pixels, width, height);
}
