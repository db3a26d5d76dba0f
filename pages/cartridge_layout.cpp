/*
 * Turns the current game's record into texts, and the texts into placed lines and boxes for the
 * Cartridge page and its import dialog. kestrin_ui_game_texts_of has to run first;
 * kestrin_ui_layout_game then clears the layout and hands both to the 16:9 or the 4:3 chain. In
 * each chain a row function takes the y it starts at and gives back the y from which the next one
 * follows, so a hidden row takes no room. Layout also shortens the texts in place to the width
 * they got, so one set of texts serves one layout. The import dialog has its own path: it is
 * stacked from y 0 and moved to the middle once its height is known.
 */
#include "pages/cartridge_layout.h"

#include <cstdio>
#include <cstring>

#include "pages/home_menu.h"
#include "pages/cartridge.h"

namespace {

// Cuts a text to a width in place: the fitted form is built in a scratch array of the same size,
// then replaces the original. The full text is gone afterwards, so a wider second layout needs
// freshly made texts.
template <size_t n>
void fit(const kestrin_ui_style *style, char (&text)[n], float width) {
  char fitted[n];
  kestrin_ui_fit(style, text, width, fitted, n);
  std::memcpy(text, fitted, n);
}

// Takes the field as an array reference so its size comes from the type; a plain pointer does not
// compile here.
template <size_t n>
void copy(char (&field)[n], const char *text) {
  kestrin_ui_copy_whole(field, n, text);
}

// Null and empty both count as no text, since the optional notes are plain pointers that may be
// either.
bool has_text(const char *text) { return text != nullptr && text[0] != '\0'; }

// A box of the size centred vertically on a span from y of that height.
void centred_dot(kestrin_ui_box *out, float x, float size, float y, float height) {
  // Half of the height left over goes above the dot: a 12 dot on a 30 high span from y 100 starts
  // at 109.
  pl_box(out, x, y + (height - size) / 2.0f, size, size);
}

// A wrapped text (natural pitch) at (x, y) in a style when not empty; returns its bottom, or y without lines.
float wrapped_at(const kestrin_ui_style *style, const char *text, float width, float x, float y,
                 kestrin_ui_wrapped *out) {
  // Returning y when nothing was wrapped lets callers chain the result as their running bottom
  // without a check of their own.
  kestrin_ui_wrap(style, text, width, x, y, out);
  return out->count > 0 ? pl_bottom(*out) : y;
}

// ---- 16:9 ----

// The ROM row at 81; returns its box's bottom.
float rom_16_9(kestrin_ui_game_texts *t, kestrin_ui_game_layout *l) {
  // The texts start 12 under the row's top (81 + 12 = 93) and the label 18 under it (99), the same
  // offsets the rows below use relative to their y.
  constexpr float y = 81.0f, top = 93.0f;
  pl_line_at(&l->labels[kestrin_cartridge_row_rom], &kestrin_ui_row_label, t->fan ? "Base ROM" : "ROM", 689.0f, 99.0f,
             0.0f);
  // This first call is only for the button's width, which the texts beside it need before they can
  // be fitted. Its position is provisional, because the row's height depends on those texts in
  // turn; the second call below places it for good.
  const float button = pl_button("Choose ROM\xE2\x80\xA6", pl_right_16_9, 0.0f, 0.0f, &l->rom_button, &l->rom_marker);
  // The row's inner width is 842 (882 less 20 on each side), and 24 stay free between text and
  // button. A button 200 wide leaves 618.
  const float w = 818.0f - button;
  fit(&kestrin_ui_row_title, t->rom_file, w);
  pl_line_at(&l->rom_file, &kestrin_ui_row_title, t->rom_file, 969.0f, top, 0.0f);
  float last = pl_bottom(l->rom_file);
  float status_y = last + 4.0f;
  // A fan game's base ROM shows no folder: rom_folder stays zeroed in the layout and the status
  // moves up to 4 under the file name, instead of 6 under the folder.
  if (!t->fan) {
    fit(&kestrin_ui_row_path, t->rom_folder, w);
    pl_line_at(&l->rom_folder, &kestrin_ui_row_path, t->rom_folder, 969.0f, last + 4.0f, 0.0f);
    status_y = pl_bottom(l->rom_folder) + 6.0f;
  }
  // The status is indented by 24 to clear its dot, so it wraps 24 narrower than the other texts.
  // It may take several lines, and the dot is centred on all of them together.
  last = wrapped_at(&kestrin_ui_row_status, t->rom_status, w - 24.0f, 993.0f, status_y, &l->rom_status);
  centred_dot(&l->rom_dot, 969.0f, 12.0f, status_y, l->rom_status.height);
  if (has_text(t->rom_note)) last = wrapped_at(&kestrin_ui_row_text, t->rom_note, w, 969.0f, last + 4.0f, &l->rom_note);
  if (has_text(t->hotkeys_note))
    last = wrapped_at(&kestrin_ui_row_text, t->hotkeys_note, w, 969.0f, last + 4.0f, &l->hotkeys_note);
  // The row is as high as the taller of the button and the text column. With texts ending at 201
  // the column is 108 high, so unless the marker is higher the box gets 108 + 24 = 132 and ends at
  // 213.
  const float content = pl_max_f(l->rom_marker.height, last - top);
  // Second pass with the real top and height. It has to follow the last text, or the button would
  // not be centred on the finished row.
  pl_button("Choose ROM\xE2\x80\xA6", pl_right_16_9, top, content, &l->rom_button, &l->rom_marker);
  pl_box(&l->rows[kestrin_cartridge_row_rom], 949.0f, y, 882.0f, content + 24.0f);
  return pl_bottom(l->rows[kestrin_cartridge_row_rom]);
}

// The Patch row at y; returns where the next row starts.
float patch_16_9(kestrin_ui_game_texts *t, float y, kestrin_ui_game_layout *l) {
  // Works in the same two passes as the ROM row: button width, fitted texts, content height, final
  // button.
  const float top = y + 12.0f;
  pl_line_at(&l->labels[kestrin_cartridge_row_patch], &kestrin_ui_row_label, "Patch", 689.0f, y + 18.0f, 0.0f);
  const float button =
      pl_button("Choose patch\xE2\x80\xA6", pl_right_16_9, 0.0f, 0.0f, &l->patch_button, &l->patch_marker);
  const float w = 818.0f - button;
  fit(&kestrin_ui_row_title, t->patch_file, w);
  pl_line_at(&l->patch_file, &kestrin_ui_row_title, t->patch_file, 969.0f, top, 0.0f);
  fit(&kestrin_ui_row_status, t->patch_status, w - 24.0f);
  pl_line_at(&l->patch_status, &kestrin_ui_row_status, t->patch_status, 993.0f, pl_bottom(l->patch_file) + 4.0f, 0.0f);
  centred_dot(&l->patch_dot, 969.0f, 12.0f, l->patch_status.y, l->patch_status.height);
  const float content = pl_max_f(l->patch_marker.height, pl_bottom(l->patch_status) - top);
  pl_button("Choose patch\xE2\x80\xA6", pl_right_16_9, top, content, &l->patch_button, &l->patch_marker);
  // The box closes here, around the file and its status only. The patch folder and the patched
  // image's status come below it, outside the box, and so may use the full width without regard to
  // the button.
  pl_box(&l->rows[kestrin_cartridge_row_patch], 949.0f, y, 882.0f, content + 24.0f);
  fit(&kestrin_ui_row_path, t->patch_folder, 842.0f);
  pl_line_at(&l->patch_folder, &kestrin_ui_row_path, t->patch_folder, 969.0f,
             pl_bottom(l->rows[kestrin_cartridge_row_patch]) + 8.0f, 0.0f);
  fit(&kestrin_ui_row_status, t->image_status, 818.0f);
  pl_line_at(&l->image_status, &kestrin_ui_row_status, t->image_status, 993.0f, pl_bottom(l->patch_folder) + 8.0f,
             0.0f);
  centred_dot(&l->image_dot, 969.0f, 12.0f, l->image_status.y, l->image_status.height);
  // The start of the next row is measured from the image status, not from the row's box, because
  // the last two lines hang below that box.
  return pl_bottom(l->image_status) + 14.0f;
}

// Moves a line to x with its box centred on a band from y of that height.
void centre_on_band(kestrin_ui_line *line, float x, float y, float band) {
  pl_move_line(line, x, y + (band - line->height) / 2.0f);
}

// Places the European ROM row at y and returns where the next row starts. File name and buttons
// share one band, so they are first laid out for their sizes and then centred on it.
float eu_16_9(kestrin_ui_game_texts *t, float y, kestrin_ui_game_layout *l) {
  const float top = y + 12.0f;
  pl_line_at(&l->labels[kestrin_cartridge_row_eu], &kestrin_ui_row_label, "European ROM", 689.0f, y + 18.0f, 0.0f);
  // Whatever is not exactly 2 is treated as one button, which keeps the loops within the
  // two-element label and dot arrays.
  const int count = t->eu_count == 2 ? 2 : 1;
  const float buttons =
      pl_buttons(&kestrin_ui_row_button, t->eu_buttons, count, pl_right_16_9, 14.0f, 20.0f, l->eu_labels, l->eu_dots);
  fit(&kestrin_ui_row_title, t->eu_file, 818.0f - buttons);
  pl_line_at(&l->eu_file, &kestrin_ui_row_title, t->eu_file, 969.0f, 0.0f, 0.0f);
  // The band is as high as the taller of the file name and the first dot; the folder below starts
  // from the band, not from either of them.
  const float band = pl_max_f(l->eu_file.height, l->eu_dots[0].height);
  centre_on_band(&l->eu_file, 969.0f, top, band);
  for (int i = 0; i < count; ++i) {
    // Only y changes here; x stays as pl_buttons set it when it lined the buttons up against the
    // right edge.
    centre_on_band(&l->eu_labels[i], l->eu_labels[i].x, top, band);
    centre_on_band(&l->eu_dots[i], l->eu_dots[i].x, top, band);
  }
  // The button boxes are derived from the labels and dots, so this must come after those have been
  // moved onto the band.
  pl_button_boxes(count, l->eu_labels, l->eu_dots, l->eu_buttons);
  fit(&kestrin_ui_row_path, t->eu_folder, 842.0f);
  pl_line_at(&l->eu_folder, &kestrin_ui_row_path, t->eu_folder, 969.0f, top + band + 4.0f, 26.0f);
  fit(&kestrin_ui_row_status, t->eu_status, 818.0f);
  pl_line_at(&l->eu_status, &kestrin_ui_row_status, t->eu_status, 993.0f, pl_bottom(l->eu_folder) + 4.0f, 0.0f);
  centred_dot(&l->eu_dot, 969.0f, 12.0f, l->eu_status.y, l->eu_status.height);
  pl_box(&l->rows[kestrin_cartridge_row_eu], 949.0f, y, 882.0f, pl_bottom(l->eu_status) + 12.0f - y);
  return pl_bottom(l->rows[kestrin_cartridge_row_eu]) + 10.0f;
}

// Places the Language row at y and returns where the next row starts. The chips' height comes back
// from languages_at and pushes the rest down: with chips 100 high the explanation starts at y +
// 120. Explanation and note both get a place here, while the 4:3 form shows just one of them.
float language_16_9(kestrin_ui_game_texts *t, float y, kestrin_ui_game_layout *l) {
  pl_line_at(&l->labels[kestrin_cartridge_row_language], &kestrin_ui_row_label, "Language", 689.0f, y + 18.0f, 0.0f);
  const float chips = languages_at(&kestrin_ui_choice, 969.0f, y + 12.0f, 200.0f, 3, 5.0f, 0.0f, l->languages);
  fit(&kestrin_ui_row_text, t->language_explanation, 842.0f);
  pl_line_at(&l->explanation, &kestrin_ui_row_text, t->language_explanation, 969.0f, y + 12.0f + chips + 8.0f,
             29.0f);
  fit(&kestrin_ui_row_note, t->language_note, 842.0f);
  pl_line_at(&l->note, &kestrin_ui_row_note, t->language_note, 969.0f, pl_bottom(l->explanation) + 8.0f, 29.0f);
  pl_box(&l->rows[kestrin_cartridge_row_language], 949.0f, y, 882.0f, pl_bottom(l->note) + 12.0f - y);
  return pl_bottom(l->rows[kestrin_cartridge_row_language]) + 10.0f;
}

// Stacks the rows from top to bottom. Rows that are not shown keep the zeroed boxes and labels
// from kestrin_ui_layout_game.
void game_16_9(kestrin_ui_game_texts *t, kestrin_ui_game_layout *l) {
  pl_page_head_16_9("Cartridge", t->over, t->title, t->state, &l->head);
  // The ROM row returns the bare bottom of its box, so the gap of 10 is added here; the patch,
  // European ROM and language rows include their gap in what they return.
  float y = rom_16_9(t, l) + 10.0f;
  if (t->fan) y = patch_16_9(t, y, l);
  // The label is placed here because pl_save_row_16_9 lays out only the box and its contents and
  // leaves the layout's own label field untouched.
  pl_line_at(&l->labels[kestrin_cartridge_row_save], &kestrin_ui_row_label, "Save", 689.0f, y + 18.0f, 0.0f);
  pl_save_row_16_9(&l->rows[kestrin_cartridge_row_save], t, 949.0f, 882.0f, y, &l->save);
  y = pl_bottom(l->rows[kestrin_cartridge_row_save]) + 10.0f;
  if (t->eu_shown) y = eu_16_9(t, y, l);
  if (t->language_shown) y = language_16_9(t, y, l);
  pl_play_16_9_row(&l->rows[kestrin_cartridge_row_play], t->play_note, y, &l->play_note, &l->play, &l->play_marker);
  // The panel comes last since it depends on the bottom of the Play row, which is known only after
  // all rows above it.
  pl_panel_16_9(&l->panel, pl_bottom(l->rows[kestrin_cartridge_row_play]));
}

// ---- 4:3 ----

constexpr float label_x_4_3 = 84.0f, file_x_4_3 = 418.0f, status_x_4_3 = 444.0f;

// A label, a file name and a button on one baseline from y + 14; returns the line's bottom.
float file_line_4_3(const char *label, char *file, size_t file_size, const char *button_label, float y,
                    kestrin_ui_line *out_label, kestrin_ui_line *out_file, kestrin_ui_line *out_button,
                    kestrin_ui_line *out_marker) {
  // The button goes first because its width decides how much room the file name has.
  const float button = pl_place_button_4_3(button_label, out_button, out_marker);
  char fitted[256];
  kestrin_ui_fit(&kestrin_ui_row_title_4_3, file, pl_file_room_4_3(file_x_4_3, button), fitted, sizeof fitted);
  kestrin_ui_copy_whole(file, file_size, fitted);
  pl_line_at(out_label, &kestrin_ui_row_label_4_3, label, label_x_4_3, 0.0f, 0.0f);
  pl_line_at(out_file, &kestrin_ui_row_title_4_3, file, file_x_4_3, 0.0f, 0.0f);
  // pl_baseline_row works on one array, while these lines live in separate places of the layout.
  // They are copied in, aligned together and copied back; without the copy back the alignment
  // would be lost.
  kestrin_ui_line lines[4] = {*out_label, *out_file, *out_button, *out_marker};
  const float bottom = pl_baseline_row(lines, 4, y + 14.0f);
  *out_label = lines[0];
  *out_file = lines[1];
  *out_button = lines[2];
  *out_marker = lines[3];
  return bottom;
}

// A one-line status at (444, y) fitted to 912 with its 14 x 14 dot at 418.
void status_4_3(char *text, size_t size, float y, kestrin_ui_line *line, kestrin_ui_box *dot) {
  // The text is fitted into a scratch buffer and then written back, so the caller's text matches
  // the line that was measured. 912 is the full 938 less the 26 between the dot's x (418) and the
  // text's (444).
  char fitted[256];
  kestrin_ui_fit(&kestrin_ui_row_text_4_3, text, 912.0f, fitted, sizeof fitted);
  kestrin_ui_copy_whole(text, size, fitted);
  pl_line_at(line, &kestrin_ui_row_text_4_3, text, status_x_4_3, y, 0.0f);
  centred_dot(dot, file_x_4_3, 14.0f, line->y, line->height);
}

// Needs one pass only, unlike the 16:9 form: the button sits on the file name's baseline and does
// not depend on the height of the texts below. The return value already includes the gap of 8.
float rom_4_3(kestrin_ui_game_texts *t, kestrin_ui_game_layout *l) {
  constexpr float y = 208.0f;
  float last = file_line_4_3(t->fan ? "Base ROM" : "ROM", t->rom_file, sizeof t->rom_file, "Choose ROM\xE2\x80\xA6", y,
                             &l->labels[kestrin_cartridge_row_rom], &l->rom_file, &l->rom_button, &l->rom_marker);
  // For a fan game the folder is left out and the status follows directly under the file line.
  if (!t->fan) {
    fit(&kestrin_ui_row_path_4_3, t->rom_folder, 938.0f);
    pl_line_at(&l->rom_folder, &kestrin_ui_row_path_4_3, t->rom_folder, file_x_4_3, last + 2.0f, 0.0f);
    last = pl_bottom(l->rom_folder);
  }
  const float status_y = last + 2.0f;
  last = wrapped_at(&kestrin_ui_row_text_4_3, t->rom_status, 912.0f, status_x_4_3, status_y, &l->rom_status);
  centred_dot(&l->rom_dot, file_x_4_3, 14.0f, status_y, l->rom_status.height);
  if (has_text(t->rom_note))
    last = wrapped_at(&kestrin_ui_row_text_4_3, t->rom_note, 938.0f, file_x_4_3, last + 2.0f, &l->rom_note);
  if (has_text(t->hotkeys_note))
    last = wrapped_at(&kestrin_ui_row_text_4_3, t->hotkeys_note, 938.0f, file_x_4_3, last + 2.0f, &l->hotkeys_note);
  // The box is made last, as it spans from y down to the bottom of the last text that was placed.
  pl_row_4_3(&l->rows[kestrin_cartridge_row_rom], y, last);
  return pl_bottom(l->rows[kestrin_cartridge_row_rom]) + 8.0f;
}

// As in 16:9, the box holds just the file line and the patch status. The folder and the image
// status follow below it, and the next row starts from the image status.
float patch_4_3(kestrin_ui_game_texts *t, float y, kestrin_ui_game_layout *l) {
  const float line =
      file_line_4_3("Patch", t->patch_file, sizeof t->patch_file, "Choose patch\xE2\x80\xA6", y,
                    &l->labels[kestrin_cartridge_row_patch], &l->patch_file, &l->patch_button, &l->patch_marker);
  status_4_3(t->patch_status, sizeof t->patch_status, line + 2.0f, &l->patch_status, &l->patch_dot);
  pl_row_4_3(&l->rows[kestrin_cartridge_row_patch], y, pl_bottom(l->patch_status));
  fit(&kestrin_ui_row_path_4_3, t->patch_folder, 938.0f);
  pl_line_at(&l->patch_folder, &kestrin_ui_row_path_4_3, t->patch_folder, file_x_4_3,
             pl_bottom(l->rows[kestrin_cartridge_row_patch]) + 8.0f, 0.0f);
  status_4_3(t->image_status, sizeof t->image_status, pl_bottom(l->patch_folder) + 4.0f, &l->image_status,
             &l->image_dot);
  return pl_bottom(l->image_status) + 8.0f;
}

// Places label, file name and one or two buttons on a common baseline, then folder and status
// under them, and returns where the next row starts.
float eu_4_3(kestrin_ui_game_texts *t, float y, kestrin_ui_game_layout *l) {
  const int count = t->eu_count == 2 ? 2 : 1;
  const float buttons = pl_buttons(&kestrin_ui_row_button_4_3, t->eu_buttons, count, 1356.0f, 12.0f, 20.0f,
                                   l->eu_labels, l->eu_dots);
  fit(&kestrin_ui_row_title_4_3, t->eu_file, pl_file_room_4_3(file_x_4_3, buttons));
  pl_line_at(&l->labels[kestrin_cartridge_row_eu], &kestrin_ui_row_label_4_3, "European ROM", label_x_4_3, 0.0f, 0.0f);
  pl_line_at(&l->eu_file, &kestrin_ui_row_title_4_3, t->eu_file, file_x_4_3, 0.0f, 0.0f);
  // Fixed order: label, file, then a label and dot pair for each button, so button i is found at 2
  // + 2 * i and 3 + 2 * i. The loop that copies back relies on it.
  kestrin_ui_line lines[6] = {
      l->labels[kestrin_cartridge_row_eu], l->eu_file, l->eu_labels[0], l->eu_dots[0], l->eu_labels[1], l->eu_dots[1]};
  // One button passes 4 lines and two pass 6. With one button the last pair is neither aligned nor
  // copied back.
  const float line = pl_baseline_row(lines, 2 + 2 * count, y + 14.0f);
  l->labels[kestrin_cartridge_row_eu] = lines[0];
  l->eu_file = lines[1];
  for (int i = 0; i < count; ++i) {
    l->eu_labels[i] = lines[2 + 2 * i];
    l->eu_dots[i] = lines[3 + 2 * i];
  }
  pl_button_boxes(count, l->eu_labels, l->eu_dots, l->eu_buttons);
  fit(&kestrin_ui_row_path_4_3, t->eu_folder, 938.0f);
  pl_line_at(&l->eu_folder, &kestrin_ui_row_path_4_3, t->eu_folder, file_x_4_3, line + 2.0f, 34.0f);
  status_4_3(t->eu_status, sizeof t->eu_status, pl_bottom(l->eu_folder) + 2.0f, &l->eu_status, &l->eu_dot);
  pl_row_4_3(&l->rows[kestrin_cartridge_row_eu], y, pl_bottom(l->eu_status));
  return pl_bottom(l->rows[kestrin_cartridge_row_eu]) + 8.0f;
}

// Shows one line under the chips, not two: the note when there is one, else the explanation.
// Returns where the next row starts.
float language_4_3(kestrin_ui_game_texts *t, float y, kestrin_ui_game_layout *l) {
  pl_line_at(&l->labels[kestrin_cartridge_row_language], &kestrin_ui_row_label_4_3, "Language", label_x_4_3, y + 8.0f,
             38.0f);
  // The label stands above the chips here, not beside them, and counts as 38 high whatever its
  // glyphs measure. For y 700 it is placed at 708 and the chips at 708 + 38 + 8 = 754.
  const float chips_y = l->labels[kestrin_cartridge_row_language].y + 38.0f + 8.0f;
  const float chips =
      languages_at(&kestrin_ui_language_4_3, label_x_4_3, chips_y, 205.0f, 6, 2.0f, 90.0f, l->languages);
  if (t->language_note[0] != '\0') {
    // The note takes the explanation's place, so the explanation is emptied in the texts as well;
    // otherwise they would still hold a text whose line was never placed. This is another reason
    // not to reuse the texts for a second layout.
    t->language_explanation[0] = '\0';
    fit(&kestrin_ui_row_note_4_3, t->language_note, 1272.0f);
    pl_line_at(&l->note, &kestrin_ui_row_note_4_3, t->language_note, label_x_4_3, chips_y + chips + 8.0f, 38.0f);
    pl_box(&l->rows[kestrin_cartridge_row_language], 64.0f, y, 1312.0f, pl_bottom(l->note) + 10.0f - y);
  } else {
    fit(&kestrin_ui_row_text_4_3, t->language_explanation, 1272.0f);
    pl_line_at(&l->explanation, &kestrin_ui_row_text_4_3, t->language_explanation, label_x_4_3, chips_y + chips + 8.0f,
               38.0f);
    pl_box(&l->rows[kestrin_cartridge_row_language], 64.0f, y, 1312.0f, pl_bottom(l->explanation) + 10.0f - y);
  }
  return pl_bottom(l->rows[kestrin_cartridge_row_language]) + 8.0f;
}

// Same order of rows as 16:9, but every row function called here that returns a y includes its
// gap, and no panel is laid out.
void game_4_3(kestrin_ui_game_texts *t, kestrin_ui_game_layout *l) {
  pl_page_head_4_3("Cartridge", t->over, t->title, t->state, &l->head);
  float y = rom_4_3(t, l);
  if (t->fan) y = patch_4_3(t, y, l);
  pl_save_row_4_3(&l->rows[kestrin_cartridge_row_save], t, y, &l->save);
  // In this design the save row places its own label, since label and file name share a baseline.
  // It is copied so that the labels array is filled for this row too.
  l->labels[kestrin_cartridge_row_save] = l->save.label;
  y = pl_bottom(l->rows[kestrin_cartridge_row_save]) + 8.0f;
  if (t->eu_shown) y = eu_4_3(t, y, l);
  if (t->language_shown) y = language_4_3(t, y, l);
  pl_play_4_3_row(&l->rows[kestrin_cartridge_row_play], t->play_note, y, &l->play_note, &l->play, &l->play_marker);
}

// ---- Import dialog ----

struct import_metrics {
  // Sizes of the import dialog for one design. side and upper are paddings inside a 1 wide edge
  // that the layout adds itself; extra widens the gap above the buttons; the least sizes are lower
  // limits for a button; between separates the two buttons.
  float scene_width, width, side, upper, gap, extra, pitch, least_width, least_height, button_side, button_vertical,
      border, between;
};

// The designs size a button's height differently: here no minimum applies and label plus padding
// decide, while the 4:3 set has no vertical padding and relies on its minimum of 90.
constexpr import_metrics import_16_9 = {1920, 880, 40, 32, 16, 6, 35.1f, 150, 0, 22, 6, 1, 12};
constexpr import_metrics import_4_3 = {1440, 1040, 44, 36, 18, 8, 44.55f, 200, 90, 28, 0, 2, 16};

// The import dialog's questions by its kind.
const char *const import_questions[kestrin_home_import_kind_count] = {
    "Use this file as this game's save?",
    "Replace this game's save? The current one is kept as a backup.",
    "Replace this game's save, with mods too? What it replaces is kept as a backup.",
};

// A height of 0 marks a line that was never placed, such as the folder of a dialog without one; it
// stays at zero instead of being moved.
void move_line_down(kestrin_ui_line *line, float dy) {
  if (line->height > 0.0f) pl_move_line(line, line->x, line->y + dy);
}

}  // namespace

// Collects all the page's texts for the current game. Fields that do not apply stay zero, so a
// null pointer or an empty array means nothing to show. Notes, titles and button labels are kept
// as pointers, not copied, so what they point to must outlive the use of the texts.
void kestrin_ui_game_texts_of(const kestrin_home *home, kestrin_ui_game_texts *out) {
  std::memset(out, 0, sizeof *out);
  const kestrin_home_game_state *g = kestrin_page_game_const(home);
  const int32_t hero = kestrin_home_hero(home);
  out->over = kestrin_home_over(hero);
  out->title = kestrin_home_title(hero);
  kestrin_home_state(home, hero, out->state);
  out->fan = g->fan != nullptr ? 1 : 0;
  copy(out->rom_file, kestrin_page_rom_file(g));
  kestrin_page_folder(home->mobile, g->rom_folder, out->rom_folder, sizeof out->rom_folder);
  kestrin_page_rom_status(g, out->rom_status, sizeof out->rom_status, &out->tones[kestrin_ui_game_tone_rom]);
  // The patch texts and their two tones are filled for fan games only, the same condition under
  // which the layout places a Patch row.
  if (out->fan) {
    copy(out->patch_file, kestrin_page_patch_file(g));
    kestrin_page_folder(home->mobile, g->patch_folder, out->patch_folder, sizeof out->patch_folder);
    kestrin_page_patch_status(g, out->patch_status, sizeof out->patch_status, &out->tones[kestrin_ui_game_tone_patch]);
    kestrin_page_image_status(g, out->image_status, sizeof out->image_status, &out->tones[kestrin_ui_game_tone_image]);
  }
  copy(out->save_file, kestrin_page_save_file(g));
  kestrin_page_save_line(g, out->save_line, sizeof out->save_line);
  for (int32_t i = 0; i < kestrin_page_save_buttons; ++i) out->save_buttons[i] = kestrin_page_save_action(home, i);
  // The form of the note is settled here by the home's design, so the design later passed to
  // kestrin_ui_layout_game should be the same one.
  out->save_note = kestrin_page_save_note(home, home->design == 1 ? 1 : 0);
  // Whether this is null decides what the save row shows later: a result takes the note's place in
  // 16:9, and the place of both save line and note in 4:3.
  out->save_result = kestrin_page_save_status(home, &out->tones[kestrin_ui_game_tone_save], &out->save_second);
  out->rom_note = kestrin_page_rom_note(home);
  out->hotkeys_note = kestrin_page_rom_hotkeys_note(g);
  out->play_note = kestrin_page_play_note(home);
  // The two flags are stored because the layout tests them as well: a row is filled here and
  // placed there on the same answer.
  out->eu_shown = kestrin_page_eu_shown(g);
  out->language_shown = kestrin_page_language_shown(home, g);
  if (out->eu_shown) {
    copy(out->eu_file, kestrin_page_eu_file(g));
    kestrin_page_folder(home->mobile, g->eu_folder, out->eu_folder, sizeof out->eu_folder);
    kestrin_page_eu_status(home, out->eu_status, sizeof out->eu_status, &out->tones[kestrin_ui_game_tone_eu]);
    out->eu_count = kestrin_page_eu_buttons(g, out->eu_buttons);
  }
  if (out->language_shown) {
    copy(out->language_explanation, kestrin_page_language_explanation(g));
    kestrin_page_language_note(g, out->language_note, sizeof out->language_note);
  }
}

// Design 1 is 4:3 and any other value 16:9. The clearing matters: rows and notes that get no place
// are recognised by their zero sizes and counts. The texts are changed on the way, being cut to
// their widths.
void kestrin_ui_layout_game(int design, kestrin_ui_game_texts *texts, kestrin_ui_game_layout *out) {
  std::memset(out, 0, sizeof *out);
  if (design == 1)
    game_4_3(texts, out);
  else
    game_16_9(texts, out);
}

// Lays out the Save row's box and contents for any x and width, with 20 of padding at the sides.
// The Cartridge page passes 949 and 882, which gives contents from 969 with a width of 842.
void pl_save_row_16_9(kestrin_ui_box *out, kestrin_ui_game_texts *t, float x, float width, float y,
                      kestrin_ui_save_row_layout *l) {
  const float content_x = x + 20.0f, content = width - 40.0f, top = y + 12.0f;
  const float buttons = pl_buttons(&kestrin_ui_row_button, t->save_buttons, kestrin_page_save_buttons,
                                   content_x + content, 14.0f, 20.0f, l->labels, l->dots);
  // The file name gets what the buttons leave, less a gap of 24: with buttons 300 wide in a
  // content of 842 it has 518.
  fit(&kestrin_ui_row_title, t->save_file, content - 24.0f - buttons);
  pl_line_at(&l->file, &kestrin_ui_row_title, t->save_file, content_x, 0.0f, 0.0f);
  const float band = pl_max_f(l->file.height, l->dots[0].height);
  centre_on_band(&l->file, content_x, top, band);
  for (int i = 0; i < kestrin_page_save_buttons; ++i) {
    centre_on_band(&l->labels[i], l->labels[i].x, top, band);
    centre_on_band(&l->dots[i], l->dots[i].x, top, band);
  }
  pl_button_boxes(kestrin_page_save_buttons, l->labels, l->dots, l->buttons);
  fit(&kestrin_ui_row_text, t->save_line, content);
  pl_line_at(&l->save_line, &kestrin_ui_row_text, t->save_line, content_x, top + band + 4.0f, 0.0f);
  float last = pl_bottom(l->save_line);
  // A result is shown under the save line and suppresses the note, even if the result wraps to no
  // lines.
  if (t->save_result != nullptr) {
    pl_wrap_pretty_lines(&kestrin_ui_row_status, t->save_result, content - 24.0f, content_x + 24.0f, last + 4.0f, 0.0f,
                         &l->result);
    if (l->result.count > 0) {
      // The dot is centred on the first line of the result, not on the whole block as for the ROM
      // status, so it stays at the top when the result wraps.
      centred_dot(&l->result_dot, content_x, 12.0f, l->result.boxes[0].y, l->result.boxes[0].height);
      last = pl_bottom(l->result);
    }
    if (has_text(t->save_second)) {
      // The second text starts right at the bottom of the first, without a gap, and shares its
      // indent, so the two read as one block.
      pl_wrap_pretty_lines(&kestrin_ui_row_status, t->save_second, content - 24.0f, content_x + 24.0f, last, 0.0f,
                           &l->second);
      if (l->second.count > 0) last = pl_bottom(l->second);
    }
  } else if (has_text(t->save_note)) {
    pl_wrap_pretty_lines(&kestrin_ui_row_note, t->save_note, content, content_x, last + 4.0f, 29.0f, &l->note);
    if (l->note.count > 0) last = pl_bottom(l->note);
  }
  pl_box(out, x, y, width, last + 12.0f - y);
}

// Differs from the 16:9 form in that it places the label itself and that a result replaces the
// save line as well as the note.
void pl_save_row_4_3(kestrin_ui_box *out, kestrin_ui_game_texts *t, float y, kestrin_ui_save_row_layout *l) {
  const float buttons = pl_buttons(&kestrin_ui_row_button_4_3, t->save_buttons, kestrin_page_save_buttons, 1356.0f,
                                   12.0f, 24.0f, l->labels, l->dots);
  fit(&kestrin_ui_row_title_4_3, t->save_file, pl_file_room_4_3(file_x_4_3, buttons));
  pl_line_at(&l->label, &kestrin_ui_row_label_4_3, "Save", label_x_4_3, 0.0f, 0.0f);
  pl_line_at(&l->file, &kestrin_ui_row_title_4_3, t->save_file, file_x_4_3, 0.0f, 0.0f);
  // The array has room for exactly two buttons after label and file. The loop below indexes it by
  // kestrin_page_save_buttons, so a larger count would need a larger array and a larger line count
  // in the call.
  kestrin_ui_line lines[6] = {l->label, l->file, l->labels[0], l->dots[0], l->labels[1], l->dots[1]};
  float last = pl_baseline_row(lines, 6, y + 14.0f);
  l->label = lines[0];
  l->file = lines[1];
  for (int i = 0; i < kestrin_page_save_buttons; ++i) {
    l->labels[i] = lines[2 + 2 * i];
    l->dots[i] = lines[3 + 2 * i];
  }
  pl_button_boxes(kestrin_page_save_buttons, l->labels, l->dots, l->buttons);
  if (t->save_result != nullptr) {
    pl_wrap_pretty_lines(&kestrin_ui_row_text_4_3, t->save_result, 912.0f, status_x_4_3, last + 2.0f, 0.0f,
                         &l->result);
    if (l->result.count > 0) {
      // The dot stands on the first line's baseline: it is 14 high and starts 14 above it.
      pl_box(&l->result_dot, file_x_4_3, l->result.boxes[0].baseline - 14.0f, 14.0f, 14.0f);
      last = pl_bottom(l->result);
    }
    if (has_text(t->save_second)) {
      pl_wrap_pretty_lines(&kestrin_ui_row_text_4_3, t->save_second, 912.0f, status_x_4_3, last, 0.0f, &l->second);
      if (l->second.count > 0) last = pl_bottom(l->second);
    }
  } else {
    fit(&kestrin_ui_row_text_4_3, t->save_line, 938.0f);
    pl_line_at(&l->save_line, &kestrin_ui_row_text_4_3, t->save_line, file_x_4_3, last + 2.0f, 0.0f);
    last = pl_bottom(l->save_line);
    if (has_text(t->save_note)) {
      kestrin_ui_wrapped &note = l->note;
      // Here the note is cut to a single line instead of being wrapped. It is still stored as a
      // wrapped text, with its one line, count, width and height filled in by hand, so it can be
      // used like the wrapped note of the 16:9 form.
      kestrin_ui_fit(&kestrin_ui_page_note_4_3, t->save_note, 938.0f, note.lines[0], sizeof note.lines[0]);
      note.count = 1;
      pl_line_at(&note.boxes[0], &kestrin_ui_page_note_4_3, note.lines[0], file_x_4_3, last + 2.0f, 0.0f);
      note.width = note.boxes[0].width;
      note.height = note.boxes[0].height;
      last = pl_bottom(note);
    }
  }
  pl_row_4_3(out, y, last);
}

// Style of a part of the import dialog: which 0 is the title, 1 the question, and any other value
// the button labels.
const kestrin_ui_style *kestrin_ui_import_style(int design, int which) {
  if (design == 1) {
    if (which == 0) return &import_title_4_3;
    return which == 1 ? &import_question_4_3 : &kestrin_ui_row_button_4_3;
  }
  if (which == 0) return &kestrin_ui_page_section;
  return which == 1 ? &import_question : &import_button;
}

// Lays out the import dialog from y 0 downwards, because its height is known only after the
// question is wrapped and the buttons are measured, then shifts everything to the vertical middle.
void kestrin_ui_layout_import(int design, const char *description, const char *folder, int32_t kind,
                              kestrin_ui_import_layout *out) {
  std::memset(out, 0, sizeof *out);
  // Reduced to 0 or 1 so that the metrics and the page styles are chosen for the same design
  // whatever value comes in.
  design = design == 1 ? 1 : 0;
  const import_metrics &m = design == 1 ? import_4_3 : import_16_9;
  const kestrin_ui_style *const *styles = kestrin_ui_page_styles(design);
  pl_box(&out->backdrop, 0.0f, 0.0f, m.scene_width, kestrin_ui_scene_height);
  // The 1 is the dialog's edge. In 16:9 the content is 880 - 2 * 41 = 798 wide and starts at 520 +
  // 1 + 40 = 561; in 4:3 it is 950 wide and starts at 245.
  const float content = m.width - 2.0f * (m.side + 1.0f);
  const float x = (m.scene_width - m.width) / 2.0f + 1.0f + m.side;
  kestrin_ui_fit(styles[6], description, content, out->description_text, sizeof out->description_text);
  kestrin_ui_fit(styles[7], folder, content, out->folder_text, sizeof out->folder_text);
  pl_line_at(&out->title, kestrin_ui_import_style(design, 0), "Import save", x, m.upper + 1.0f, 0.0f);
  pl_line_at(&out->description, styles[6], out->description_text, x, pl_bottom(out->title) + m.gap, 0.0f);
  float last = pl_bottom(out->description);
  // Without a folder both the line and its gap are left out, and the question moves up under the
  // description.
  if (out->folder_text[0] != '\0') {
    pl_line_at(&out->folder, styles[7], out->folder_text, x, last + m.gap, 0.0f);
    last = pl_bottom(out->folder);
  }
  // Any kind other than the new import counts as replacing. An unexpected value thus gets the
  // plain replace question, and the index stays within import_questions.
  const bool replace = kind != kestrin_home_import_new;
  out->question_text = import_questions[kind == kestrin_home_import_replace_mods ? kestrin_home_import_replace_mods
                                        : replace                                ? kestrin_home_import_replace
                                                                                 : kestrin_home_import_new];
  pl_wrap_pretty_lines(kestrin_ui_import_style(design, 1), out->question_text, content, x, last + m.gap, m.pitch,
                       &out->question);
  const float buttons_y = pl_bottom(out->question) + m.gap + m.extra;
  // The loop below runs over 1 and 0, so the confirm and cancel choices have to be those two
  // indices.
  out->labels[kestrin_home_dialog_choice_confirm] = replace ? "Replace" : "Import";
  out->labels[kestrin_home_dialog_choice_cancel] = "Cancel";
  const kestrin_ui_style *button_style = kestrin_ui_import_style(design, 2);
  float right = x + content, tallest = 0.0f;
  // Goes from right to left: button 1 ends at the content's right edge and button 0 is set to its
  // left.
  for (int i = 1; i >= 0; --i) {
    kestrin_ui_line &label = out->label_lines[i];
    pl_line_at(&label, button_style, out->labels[i], 0.0f, 0.0f, 0.0f);
    // In 16:9 a label 60 wide would need 60 + 2 * 23 = 106 and gets the minimum of 150, while one
    // 120 wide gets 166. The label is then centred in the resulting box.
    const float w = pl_max_f(m.least_width, label.width + 2.0f * (m.button_side + m.border));
    const float h = pl_max_f(m.least_height, label.height + 2.0f * (m.button_vertical + m.border));
    pl_box(&out->buttons[i], right - w, buttons_y, w, h);
    pl_move_line(&label, right - w + (w - label.width) / 2.0f, buttons_y + (h - label.height) / 2.0f);
    tallest = pl_max_f(tallest, h);
    right -= w + m.between;
  }
  // As stacking began at 0, buttons_y is already the distance from the dialog's top; the tallest
  // button and the same padding and edge as at the top complete the height.
  const float height = buttons_y + tallest + m.upper + 1.0f;
  const float dy = (kestrin_ui_scene_height - height) / 2.0f;
  pl_box(&out->dialog, (m.scene_width - m.width) / 2.0f, dy, m.width, height);
  // All contents were placed relative to a dialog at y 0 and must each be moved by dy. The dialog
  // box was created at dy already, and the backdrop covers the scene and stays.
  move_line_down(&out->title, dy);
  move_line_down(&out->description, dy);
  move_line_down(&out->folder, dy);
  // pl_move_wrapped is given the new top rather than a distance, hence the first line's y plus dy;
  // that line exists only when the count is above 0.
  if (out->question.count > 0) pl_move_wrapped(&out->question, out->question.boxes[0].y + dy);
  for (int i = 0; i < 2; ++i) {
    out->buttons[i].y += dy;
    move_line_down(&out->label_lines[i], dy);
  }
}
