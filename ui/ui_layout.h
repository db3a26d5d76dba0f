// The choice between the launcher's two designs: 0 the 16:9 design (a scene 1920 units wide), 1 the 4:3
// design (1440 wide), both 1080 units high. The aspect setting: 0 automatic, 1 16:9, 2 4:3.
#pragma once

#include <cstdint>

// 1 for the setting 2; 0 for the setting 1 or a size of 0 or less; else 1 exactly when the output is narrower
// than 8/sqrt(27) (about 1.5396, the geometric mean of 4:3 and 16:9): 27 x width^2 < 64 x height^2.
int kestrin_ui_layout_choose(int32_t width, int32_t height, uint32_t aspect);
// The pause menu's design: the choice above, but the 4:3 design only when the 1440 x 1080 scene is drawn at a
// scale of at least 0.44 (min(width / 1440, height / 1080)); a small 4:3 window gets the 16:9 menu.
int kestrin_ui_layout_pause(int32_t width, int32_t height, uint32_t aspect);
// 1 when the design is 16:9 and the output is under 960 pixels wide: the pause menu then draws at a scale of
// at least 0.5 and shortens its menu.
int kestrin_ui_layout_narrow(int design, int32_t width);
// The design's scene width in units: 1440 for design 1, else 1920.
int kestrin_ui_scene_width(int design);
// The scene's left edge on the background motifs' x axis, as an offset: -800 for design 1 (the 4:3 scene shows
// motif x 800..2240), else 0 (the 16:9 scene shows motif x 0..1920).
int kestrin_ui_motif_x(int design);
