// The Display page (home state 2) drawn in its open section and hit-tested, in both designs, on the launcher and
// over a paused game. Each call builds the page's texts and layout afresh from the home model
// (pages/ui_page_display_layout.h), so the hit test answers for exactly the boxes that were drawn; nothing is kept
// between calls except the text preview's picture, one process-wide 208x40 buffer that every Text section draw
// rewrites before use: the drawing is not reentrant and belongs to the main thread only.
#pragma once

#include <cstdint>

#include "launcher/home.h"
#include "launcher/ui_draw.h"

// Paints the page; accent is a colour word (kestrin_ui_rgb) for the focused and selected elements.
void kestrin_ui_display_draw(kestrin_ui_draw *draw, const kestrin_home *home, uint32_t accent);
// The row id (0..22) under the scene point, or -1; choice gets the chip index under the point, or -1 when the
// point is on a row but not on a chip (and when nothing is hit). Chips are tried before row boxes; the Custom
// quality card is never a chip (its point hits the Quality row with -1).
int32_t kestrin_ui_display_hit(const kestrin_home *home, float x, float y, int32_t *choice);
