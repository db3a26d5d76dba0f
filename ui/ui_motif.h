// The home's background motifs (0 Ages, 1 Seasons, 2 fan games): SVG line drawings on the canvas
// viewBox "-1000 0 3920 1080", rasterised with nanosvg. The 16:9 scene shows motif x 0..1920, the 4:3 scene
// 800..2240 (kestrin_ui_motif_x); the draw context keeps their textures.
#pragma once

#include <cstdint>

// Rasterises motif x from x0 to x1 over the full height at the scale (pixels a unit) into RGBA bytes: width
// ceil((x1 - x0) x scale), height ceil(1080 x scale), motif x = x0 on pixel column 0. 1 with a buffer the caller
// frees with std::free; 0 for a missing asset, a scale of 0 or less, x0 >= x1, an empty or oversized picture,
// or a document that does not parse.
int kestrin_ui_motif_raster(int motif, float scale, float x0, float x1, uint8_t **pixels, int *width, int *height);
// The same on the SVG text of a document in the motifs' frame (only bundled documents are ever given).
int kestrin_ui_svg_raster(const char *svg, float scale, float x0, float x1, uint8_t **pixels, int *width, int *height);
