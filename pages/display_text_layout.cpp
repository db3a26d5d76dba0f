/*
 * Turns the section's texts and preview numbers into positioned lines and boxes for a 16:9 and a
 * 4:3 design. Text is measured before it is placed, because box widths, row heights and the
 * preview block depend on the measured sizes. Rows are stacked by feeding the bottom of one into
 * the top of the next, and the last bottom is returned. Both designs share preview_frame for the
 * preview and text_rows for the order of the rows.
 */
#include "pages/display_text_layout.h"

#include <algorithm>
#include <cmath>

#include "pages/display.h"

namespace {

// A 16:9 link row: label, explanation, and the value box (the value and a 9x12 mark) at the right.
float link_16_9(int32_t row, const char *value, const char *explanation, float x, float y, float width, float label_x,
                kestrin_display_layout *layout) {
  kestrin_display_row_layout &r = layout->rows[row];
  kestrin_ui_wrap(&kestrin_ui_row_label, kestrin_display_labels[row], 200.0f, label_x, y + 18.0f, &r.label);
  // Measured at the origin first: the value's width sets the box's width, and that sets how much
  // room the explanation has to wrap in.
  pl_line_at(&r.value, &kestrin_ui_choice, value, 0.0f, 0.0f, 0.0f);
  // The 23 units are the gap of 14 before the mark and the mark's own 9.
  const float box_width = r.value.width + 23.0f, box_x = x + width - 20.0f - box_width;
  const float text_x = x + 20.0f;
  kestrin_ui_wrap(&kestrin_ui_row_text, explanation, box_x - 24.0f - text_x, text_x, y + 14.0f, &r.explanation);
  // The taller of explanation and value box sets the height, and both are centred in it. An
  // explanation 40 high moves down 9 in a row of 86; one 90 high moves the value box down 16 in a
  // row of 118.
  const float content = pl_max_f(r.explanation.height, 58.0f);
  pl_move_wrapped(&r.explanation, y + 14.0f + (content - r.explanation.height) / 2.0f);
  const float box_y = y + 14.0f + (content - 58.0f) / 2.0f;
  pl_box(&r.value_box, box_x, box_y, box_width, 58.0f);
  pl_move_line(&r.value, box_x, box_y + (58.0f - r.value.height) / 2.0f);
  pl_box(&r.mark, box_x + r.value.width + 14.0f, box_y + 23.0f, 9.0f, 12.0f);
  pl_box(&r.box, x, y, width, content + 28.0f);
  // A label wrapped over many lines can be taller than the row's box, so the larger of the two is
  // returned.
  return pl_max_f(content + 28.0f, r.label.height + 18.0f);
}

// A 4:3 link row: the value from x 408 centred in 90 units, a 13x18 mark 20 after it.
float link_4_3(int32_t row, const char *value, float y, kestrin_display_layout *layout) {
  kestrin_display_row_layout &r = layout->rows[row];
  // The result is used as the top of the 90 unit band in which the value and mark are centred.
  const float t = kestrin_ui_display_row_4_3(y, kestrin_display_labels[row], 90.0f, &r);
  pl_line_at(&r.value, &kestrin_ui_row_button_4_3, value, 0.0f, 0.0f, 0.0f);
  pl_move_line(&r.value, 408.0f, t + (90.0f - r.value.height) / 2.0f);
  pl_box(&r.mark, 408.0f + r.value.width + 20.0f, t + 36.0f, 13.0f, 18.0f);
  // Covers the value, the gap of 20 and the mark's 13.
  pl_box(&r.value_box, 408.0f, t, r.value.width + 33.0f, 90.0f);
  return r.box.y + r.box.height;
}

// The position in this list also picks the note and explanation in the texts record, so those
// arrays must keep the same order.
constexpr int32_t text_rows[kestrin_display_text_row_count] = {kestrin_display_row_text, kestrin_display_row_text_box,
                                                               kestrin_display_row_text_size,
                                                               kestrin_display_row_text_speed};

}  // namespace

float kestrin_ui_text_link_16_9(const kestrin_display_texts *texts, float x, float y, float width, float label_x,
                                kestrin_display_layout *layout) {
  return link_16_9(kestrin_display_row_text_link, texts->text_summary, texts->text_link_explanation, x, y, width,
                   label_x, layout);
}

float kestrin_ui_picture_link_16_9(const kestrin_display_texts *texts, float x, float y, float width, float label_x,
                                   kestrin_display_layout *layout) {
  return link_16_9(kestrin_display_row_picture, texts->picture_summary, texts->picture_explanation, x, y, width,
                   label_x, layout);
}

float kestrin_ui_text_link_4_3(const kestrin_display_texts *texts, float y, kestrin_display_layout *layout) {
  return link_4_3(kestrin_display_row_text_link, texts->text_summary, y, layout);
}

float kestrin_ui_picture_link_4_3(const kestrin_display_texts *texts, float y, kestrin_display_layout *layout) {
  return link_4_3(kestrin_display_row_picture, texts->picture_summary, y, layout);
}

void preview_frame(const kestrin_text_preview *p, float x, float y, float width, float height,
                   kestrin_display_preview_layout *out) {
  const float sw = static_cast<float>(p->surface_width), sh = static_cast<float>(p->surface_height);
  // The smaller ratio keeps the whole surface inside the area: 160x144 in 520x293 takes 293 / 144,
  // about 2.03, and not 3.25. An empty surface gets 1, which avoids dividing by zero.
  const float o = sw > 0.0f && sh > 0.0f ? std::min(height / sh, width / sw) : 1.0f;
  pl_box(&out->frame, x, y, std::fabs(sw * o), std::fabs(sh * o));
  pl_box(&out->band, x + 1.0f, y + 1.0f, sw * o - 2.0f, std::floor(16.0f * o + 0.5f));
  // Scene units per box pixel: a surface scale of 2 with an enlargement of 3/2 gives 3.
  const float u = o * static_cast<float>(p->scale_numerator) / static_cast<float>(std::max(p->scale_denominator, 1));
  const float bw = static_cast<float>(p->box_width) * u, bh = 40.0f * u;
  pl_box(&out->box, x + 1.0f + std::fabs((sw * o - bw) / 2.0f), y + 1.0f + std::fabs(sh * o - 8.0f * o - bh), bw, bh);
  out->box_scale = u;
  // The same origin, column 8 and row 4, at which kestrin_ui_text_preview_picture puts the sample.
  out->text_x = out->box.x + 8.0f * u;
  out->text_y = out->box.y + 4.0f * u;
  // Never under 3 units, so the mark stays visible in a small preview. From u = 1 upwards its size
  // and margins match the arrow in the picture: 6 by 3 box pixels, 3 from the right and 2 from the
  // bottom.
  const float l = std::max(std::fabs(3.0f * u), 3.0f);
  pl_box(&out->mark, out->box.x + bw - std::fabs(3.0f * u) - 2.0f * l, out->box.y + bh - std::fabs(2.0f * u) - l,
         2.0f * l, l);
}

float kestrin_ui_text_page_16_9(const kestrin_display_texts *texts, float column_y, float row_x, float first_row_y,
                                float row_width, float label_x, kestrin_display_layout *layout) {
  constexpr float x = 96.0f;
  kestrin_display_preview_layout &pv = layout->preview;
  preview_frame(&texts->preview, x, column_y, 520.0f, 293.0f, &pv);
  pl_line_at(&pv.caption, &kestrin_ui_diagram_label, texts->preview.caption, x, pv.frame.y + pv.frame.height + 12.0f,
             0.0f);
  pl_line_at(&pv.note, &kestrin_ui_row_note, texts->preview.note, x, pv.caption.y + pv.caption.height + 12.0f, 0.0f);
  // Reserves 29 units from the note's top whether or not there is a note, so the block's height
  // does not change with the note's text.
  pl_box(&pv.block, x, column_y, 520.0f, pv.note.y + 29.0f - column_y);
  float y = first_row_y, bottom = first_row_y;
  for (int i = 0; i < kestrin_display_text_row_count; ++i) {
    const int32_t row = text_rows[i];
    int32_t count = 0;
    const char *const *names = kestrin_display_text_row_choices(row, &count);
    // A missing note becomes an empty string, and an empty one is passed with a count of 0.
    const char *note = texts->text_notes[i] != nullptr ? texts->text_notes[i] : "";
    bottom = y + kestrin_ui_display_row(row_x, y, row_width, kestrin_display_labels[row], label_x,
                                        texts->text_explanations[i], 58.0f, &note, note[0] != 0 ? 1 : 0, names,
                                        nullptr, count, &layout->rows[row]);
    // The gap goes only into the next row's top, so the returned bottom has no trailing space.
    y = bottom + 14.0f;
  }
  return bottom;
}

float kestrin_ui_text_page_4_3(const kestrin_display_texts *texts, kestrin_display_layout *layout) {
  constexpr float x = 84.0f, top = 208.0f;
  kestrin_display_preview_layout &pv = layout->preview;
  // A first pass to learn the fitted size, which the text's x and the block's height need; the
  // second call below sets the final position.
  preview_frame(&texts->preview, x, top, 314.0f, 236.0f, &pv);
  const float surface_height = pv.frame.height, text_x = x + pv.frame.width + 28.0f;
  pl_line_at(&pv.caption, &kestrin_ui_diagram_label_4_3, texts->preview.caption, text_x, 0.0f, 0.0f);
  pl_line_at(&pv.note, &kestrin_ui_page_note_4_3, texts->preview.note, text_x, 0.0f, 0.0f);
  // The text column needs the caption plus 42 units: the note starts 38 above the bottom and the
  // caption ends 4 above the note. A caption 30 high asks for at least 72.
  const float m = pl_max_f(surface_height, pv.caption.height + 42.0f);
  // A surface lower than the block moves down, so its bottom lines up with the block's.
  preview_frame(&texts->preview, x, top + m - surface_height, 314.0f, 236.0f, &pv);
  // Placed before the caption, which is positioned from the note's top.
  pl_move_line(&pv.note, text_x, top + m - 38.0f);
  pl_move_line(&pv.caption, text_x, pv.note.y - 4.0f - pv.caption.height);
  pl_box(&pv.block, 64.0f, top, 1312.0f, m);
  float y = top + m + 16.0f, bottom = y;
  for (const int32_t row : text_rows) {
    int32_t count = 0;
    const char *const *names = kestrin_display_text_row_choices(row, &count);
    // This helper's result is taken as the row's bottom, whereas the 16:9 one's is added to y as a
    // height.
    bottom = kestrin_ui_display_options_row_4_3(y, row, names, nullptr, nullptr, count, layout);
    y = bottom + 6.0f;
  }
  return bottom;
}
