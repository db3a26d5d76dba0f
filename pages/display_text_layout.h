// The Display page's Text section laid out in both designs, with its preview's geometry, and the main section's
// Text and Picture link rows (their summary as the value, a forward mark after it). Every function writes into
// the page's layout record (pages/display_layout.h) from its texts record; scene units. Main thread only.
#pragma once

#include "pages/display_layout.h"

// 16:9 link rows at (x, y) of the width, label at label x: the value box (value text and a 9x12 mark) ends at
// x + width - 20, the explanation wraps from x + 20 to 24 left of it. Return the row's height.
float kestrin_ui_text_link_16_9(const kestrin_display_texts *texts, float x, float y, float width, float label_x,
                                kestrin_display_layout *layout);
float kestrin_ui_picture_link_16_9(const kestrin_display_texts *texts, float x, float y, float width, float label_x,
                                   kestrin_display_layout *layout);
// 4:3 link rows at y: the value from x 408 with a 13x18 mark. Return the row box's bottom.
float kestrin_ui_text_link_4_3(const kestrin_display_texts *texts, float y, kestrin_display_layout *layout);
float kestrin_ui_picture_link_4_3(const kestrin_display_texts *texts, float y, kestrin_display_layout *layout);

// The Text section. 16:9: the preview in the left column from y (within 520x293 at x 96, caption and note
// under it), the four rows on the right from first row y. 4:3: the preview from y 208 within 314x236 with
// caption and note right of it, the rows under it. Return the bottom of the last row.
float kestrin_ui_text_page_16_9(const kestrin_display_texts *texts, float column_y, float row_x, float first_row_y,
                                float row_width, float label_x, kestrin_display_layout *layout);
float kestrin_ui_text_page_4_3(const kestrin_display_texts *texts, kestrin_display_layout *layout);

// The preview's surface fitted into width x height at (x, y) (scale o = the smaller ratio; 1 for an empty
// surface), its status band inside a 1-unit border, the box at o x the preview's scale, centred, its bottom 8
// game pixels above the surface's, with its text origin and page-turn mark.
void preview_frame(const kestrin_text_preview *preview, float x, float y, float width, float height,
                   kestrin_display_preview_layout *out);
