// The files compiled into the program for the launcher: its five faces and three background motifs. The table is
// generated at build time (the faces from scripts/deps.sh's fonts folder, the motifs from assets/*.svg); these
// bytes are the only ones the font and SVG parsers ever read.
#pragma once

#include <cstddef>
#include <cstdint>

struct kestrin_ui_asset_row {
  const char *name;      // the file name, e.g. "Marcellus-Regular.ttf"
  const uint8_t *bytes;  // followed by one zero byte not counted in size
  size_t size;
};

inline constexpr int kestrin_ui_asset_count = 8;
// In this order: "Marcellus-Regular.ttf", "AlegreyaSans-Regular.ttf", "AlegreyaSans-Medium.ttf",
// "AlegreyaSans-Italic.ttf", "JetBrainsMono-Regular.ttf", "ages.svg", "seasons.svg", "fan.svg".
extern const kestrin_ui_asset_row kestrin_ui_assets[kestrin_ui_asset_count];

// The row whose name equals the given one exactly, or null.
const kestrin_ui_asset_row *kestrin_ui_asset(const char *name);
