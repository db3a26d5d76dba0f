/*
 * Computes where each part of the Mods page stands in the 16:9 and 4:3 designs, draws the page and
 * maps a pointer position to a row. The layout runs from top to bottom, each block starting from
 * the bottom of the one before, and is repeated with fewer mod rows until the page fits. Drawing
 * and hit testing each compute the layout afresh from the same home model, so what is clicked
 * matches what is seen as long as the model has not changed. Parts that do not apply stay zeroed
 * in the layout, and later steps read that as absent.
 */
#include "pages/mods_layout.h"

#include <cstring>

#include "pages/home_menu.h"
#include "pages/cartridge.h"
#include "pages/mods.h"

namespace {

// Moves a line so that its baseline is at the given one.
void onto_baseline(kestrin_ui_line *line, float x, float baseline) {
  // The distance from the line's top to its baseline is kept. A line with y 100 and baseline 130,
  // put on baseline 200, gets y 170.
  pl_move_line(line, x, baseline - (line->baseline - line->y));
}

// A box of the size centred vertically on a line (or on a span from y of that height).
void centred_box(kestrin_ui_box *out, float x, float size, float y, float height) {
  pl_box(out, x, y + (height - size) / 2.0f, size, size);
}

// Where the placed rows' texts come from.
struct mod_texts {
  // Points into the home model and is not a copy, so the home must outlive this record.
  const kestrin_home_mods *list;
  uint32_t count;
  uint32_t first, placed;
};

// The most mod rows a design places: 6 on 16:9, 3 on 4:3, one fewer with the mobile flag.
uint32_t most_rows(int design, const kestrin_home *home) {
  return (design == 1 ? 3u : 6u) - (home->mobile != 0 ? 1u : 0u);
}

// The page's last box (16:9 its panel, 4:3 its Play row) ends above this, the panel's top margin kept below it.
constexpr float page_floor = 1080.0f - 56.0f;

mod_texts texts_of(const kestrin_home *home, uint32_t most) {
  mod_texts out{};
  out.list = kestrin_mods_list_const(home);
  out.count = kestrin_mods_count_of(out.list);
  // The window follows the focus row, so it is worked out anew for each layout and each limit.
  out.first = kestrin_ui_mods_first(out.count, home->focus_row, most);
  out.placed = out.count < most ? out.count : most;
  return out;
}

// The switch and knob of a row: the switch centred in the row at x, the knob inset 4 and moved when the mod plays.
void place_switch(kestrin_ui_mod_row *row, const kestrin_home_mod &mod, float x, float width, float height,
                  float knob, float travel) {
  // Reads row->box, so the row's box must be set before this call; both row functions therefore
  // call it last.
  pl_box(&row->switch_box, x, row->box.y + (row->box.height - height) / 2.0f, width, height);
  // A refused mod shows its knob at rest even when its on flag is set. In the 16:9 row the moved
  // knob ends at 4 + 30 + 26 = 60 of the switch's 64, which leaves the same inset of 4 on the
  // right.
  const float moved = mod.on != 0 && mod.refused == 0 ? travel : 0.0f;
  pl_box(&row->knob, x + 4.0f + moved, row->switch_box.y + 4.0f, knob, knob);
}

// The row's text wrapped to width from (x, y) at the style's natural pitch, one empty line for none; a line
// wider than width (one piece that fills it, or the fourth taking the rest) is cut in its middle, keeping its
// last words.
void row_text(const kestrin_ui_style *style, const char *text, float width, float x, float y, kestrin_ui_wrapped *out) {
  kestrin_ui_wrap(style, text, width, x, y, out);
  // The row needs a first line even without text, because its height comes from the description
  // and its dot is centred on boxes[0].
  if (out->count == 0) {
    out->count = 1;
    pl_line_at(&out->boxes[0], style, "", x, y, 0.0f);
    out->height = out->boxes[0].height;
  }
  out->width = 0.0f;
  for (uint32_t i = 0; i < out->count; ++i) {
    if (out->boxes[i].width > width) {
      char line[kestrin_ui_wrap_line_bytes];
      // The cut text goes into a separate buffer first, because source and target would otherwise
      // be the same line. The width is then measured again, as the block's width is the largest of
      // its lines.
      kestrin_ui_fit(style, out->lines[i], width, line, sizeof line);
      std::memcpy(out->lines[i], line, sizeof line);
      out->boxes[i].width = kestrin_ui_text_width(style, out->lines[i]);
    }
    out->width = pl_max_f(out->width, out->boxes[i].width);
  }
}

void mod_row_16_9(const kestrin_home_mod &mod, float y, kestrin_ui_mod_row *row) {
  // Name and description share the right edge 1811 (971 + 840 and 995 + 816), 20 inside the row's
  // box, which ends at 859 + 972 = 1831.
  kestrin_ui_fit(&kestrin_ui_row_title, mod.name, 840.0f, row->name_text, sizeof row->name_text);
  pl_line_at(&row->name, &kestrin_ui_row_title, row->name_text, 971.0f, y + 12.0f, 0.0f);
  char games[64];
  kestrin_mods_games(&mod, games, sizeof games);
  const float games_x = row->name.x + row->name.width + 16.0f;
  kestrin_ui_fit(&kestrin_ui_mod_games, games, pl_right_16_9 - games_x, row->games_text, sizeof row->games_text);
  // Placed at the origin just to get its height and baseline; the next call moves it so that its
  // baseline matches that of the name.
  pl_line_at(&row->games, &kestrin_ui_mod_games, row->games_text, 0.0f, 0.0f, 0.0f);
  onto_baseline(&row->games, games_x, row->name.baseline);
  row_text(&kestrin_ui_row_text, mod.text, 816.0f, 995.0f, pl_bottom(row->name) + 4.0f, &row->description);
  // The dot belongs to the first line of the description, not to the whole block, so it stays at
  // the top when the text wraps. The text starts at 995, which is the dot's 971 plus its width of
  // 12 and a gap of 12.
  centred_box(&row->dot, 971.0f, 12.0f, row->description.boxes[0].y, row->description.boxes[0].height);
  pl_box(&row->box, 859.0f, y, 972.0f, pl_bottom(row->description) + 12.0f - y);
  place_switch(row, mod, 879.0f, 64.0f, 34.0f, 26.0f, 30.0f);
}

void mod_row_4_3(const kestrin_home_mod &mod, float y, kestrin_ui_mod_row *row) {
  kestrin_ui_fit(&kestrin_ui_row_title_4_3, mod.name, 928.0f, row->name_text, sizeof row->name_text);
  pl_line_at(&row->name, &kestrin_ui_row_title_4_3, row->name_text, 428.0f, 0.0f, 0.0f);
  char games[64];
  kestrin_mods_games(&mod, games, sizeof games);
  const float games_x = 428.0f + row->name.width + 16.0f;
  kestrin_ui_fit(&kestrin_ui_mod_games_4_3, games, 1356.0f - games_x, row->games_text, sizeof row->games_text);
  pl_line_at(&row->games, &kestrin_ui_mod_games_4_3, row->games_text, games_x, 0.0f, 0.0f);
  // pl_baseline_row works on an array, so the lines are copied in and the moved ones copied back.
  // The description can be placed only afterwards, because it starts from the bottom of this
  // shared line.
  kestrin_ui_line lines[2] = {row->name, row->games};
  const float line_bottom = pl_baseline_row(lines, 2, y + 10.0f);
  row->name = lines[0];
  row->games = lines[1];
  row_text(&kestrin_ui_row_text_4_3, mod.text, 902.0f, 454.0f, line_bottom + 2.0f, &row->description);
  centred_box(&row->dot, 428.0f, 14.0f, row->description.boxes[0].y, row->description.boxes[0].height);
  // The row is at least 100 high, so a short description does not make it smaller. A text ending
  // 80 below y would give 90 and is raised to 100; one ending at 120 gives 130.
  pl_box(&row->box, 288.0f, y, 1088.0f, pl_max_f(100.0f, pl_bottom(row->description) + 10.0f - y));
  place_switch(row, mod, 308.0f, 96.0f, 52.0f, 42.0f, 42.0f);
}

// The placed mod rows from y, 6 apart; returns the last one's bottom (y without any).
float mod_rows(int design, const mod_texts &texts, float y, kestrin_ui_mods_layout *out) {
  float bottom = y;
  out->placed = texts.placed;
  for (uint32_t i = 0; i < texts.placed; ++i) {
    kestrin_ui_mod_row *row = &out->rows[i];
    // The index in the full list is stored with the row, so drawing and hit testing find the right
    // mod when the window does not start at 0.
    row->index = texts.first + i;
    // Rows differ in height with their wrapped text, so each top is taken from the real bottom of
    // the row above. A first row from 200 to 290 puts the second at 296.
    const float top = i == 0 ? y : bottom + 6.0f;
    if (design == 1)
      mod_row_4_3(texts.list->rows[row->index], top, row);
    else
      mod_row_16_9(texts.list->rows[row->index], top, row);
    bottom = pl_bottom(row->box);
  }
  return bottom;
}

// The list between the "Mods" label's row and the count: the no-mods message or the rows; returns the count
// line's y.
float list_body(int design, const mod_texts &texts, float g, kestrin_ui_mods_layout *out) {
  if (texts.count == 0) {
    if (design == 1)
      pl_wrap_lines(&kestrin_ui_row_text_4_3, kestrin_mods_empty, 1048.0f, 308.0f, g + 14.0f, 40.5f, &out->empty);
    else
      pl_wrap_lines(&kestrin_ui_row_status, kestrin_mods_empty, 932.0f, 879.0f, g + 14.0f, 35.0f, &out->empty);
    // The message takes the place of the rows, and out->placed keeps the 0 it got when the layout
    // was cleared.
    return pl_bottom(out->empty) + 24.0f;
  }
  return mod_rows(design, texts, g, out) + 10.0f;
}

void save_texts(const kestrin_home *home, int32_t short_form, kestrin_ui_mods_layout *out) {
  const char *second = nullptr;
  // A null status means there is none, and the row then shows the save note instead. The second
  // text is asked for because the call takes it, but this page does not use it.
  out->status = kestrin_page_save_status(home, &out->tone, &second);
  out->save_note = kestrin_mods_save_note(home, short_form);
}

// The 16:9 Save row from t; returns its bottom.
float save_row_16_9(const kestrin_home *home, float t, kestrin_ui_mods_layout *out) {
  save_texts(home, 0, out);
  pl_line_at(&out->save_label, &kestrin_ui_row_label, "Save", 689.0f, t + 18.0f, 0.0f);
  // This first call is made for the button's width, which decides how much room the text has. The
  // final position follows below, once the height of the row is known.
  const float button = pl_button(kestrin_mods_save_action, pl_right_16_9, 0.0f, 0.0f, &out->save_button,
                                 &out->save_marker);
  // The text column is 932 wide, and 24 of it are kept free between text and button, which leaves
  // 908 less the button. A button of 300 leaves 608.
  const float room = 908.0f - button;
  // One of the two blocks is filled and the other stays empty from the clearing of the layout, so
  // the drawing code can pass the note on without choosing. A status gives up 24 of its room to
  // the dot in front of it.
  kestrin_ui_wrapped *block = out->status != nullptr ? &out->status_wrapped : &out->save_note_wrapped;
  if (out->status != nullptr)
    pl_wrap_pretty_lines(&kestrin_ui_row_status, out->status, room - 24.0f, 903.0f, 0.0f, 0.0f, block);
  else
    pl_wrap_pretty_lines(&kestrin_ui_row_note, out->save_note, room, 879.0f, 0.0f, 29.0f, block);
  // The taller of text and button sets the band, and both are centred in it. A text of 58 beside a
  // button of 40 gives a band of 58 and, with 12 above and below, a row of 82.
  const float band = pl_max_f(block->height, out->save_button.height);
  pl_move_wrapped(block, t + 12.0f + (band - block->height) / 2.0f);
  pl_button(kestrin_mods_save_action, pl_right_16_9, t + 12.0f, band, &out->save_button, &out->save_marker);
  // The dot is placed after the block has moved, since it takes its position from the block's
  // first line.
  if (out->status != nullptr && block->count > 0)
    centred_box(&out->save_dot, 879.0f, 12.0f, block->boxes[0].y, block->boxes[0].height);
  pl_box(&out->save_row, 859.0f, t, 972.0f, band + 24.0f);
  return pl_bottom(out->save_row);
}

// The 4:3 Save row from t; returns its bottom.
float save_row_4_3(const kestrin_home *home, float t, kestrin_ui_mods_layout *out) {
  save_texts(home, 1, out);
  pl_place_button_4_3(kestrin_mods_save_action, &out->save_button, &out->save_marker);
  pl_line_at(&out->save_label, &kestrin_ui_row_label_4_3, "Save", 84.0f, 0.0f, 0.0f);
  kestrin_ui_line lines[3] = {out->save_label, out->save_button, out->save_marker};
  const float line_bottom = pl_baseline_row(lines, 3, t + 14.0f);
  out->save_label = lines[0];
  out->save_button = lines[1];
  out->save_marker = lines[2];
  // Starts at the bottom of the label's line, so a status that wraps to no lines still leaves a
  // row with a valid height.
  float bottom = line_bottom;
  if (out->status != nullptr) {
    kestrin_ui_wrapped &status = out->status_wrapped;
    pl_wrap_pretty_lines(&kestrin_ui_row_text_4_3, out->status, 1022.0f, 334.0f, line_bottom + 2.0f, 0.0f, &status);
    if (status.count > 0) {
      // The bottom of the dot sits on the baseline of the first status line, instead of being
      // centred in the line as in the 16:9 row.
      pl_box(&out->save_dot, 308.0f, status.boxes[0].baseline - 14.0f, 14.0f, 14.0f);
      bottom = pl_bottom(status);
    }
  } else {
    kestrin_ui_wrapped &note = out->save_note_wrapped;
    // This design gives the note a single line, cut to fit. It is stored as a wrapped block with a
    // count of 1, so draw_save can treat it like the wrapped note of 16:9.
    kestrin_ui_fit(&kestrin_ui_page_note_4_3, out->save_note, 1048.0f, note.lines[0], sizeof note.lines[0]);
    note.count = 1;
    pl_line_at(&note.boxes[0], &kestrin_ui_page_note_4_3, note.lines[0], 308.0f, line_bottom + 2.0f, 0.0f);
    note.width = note.boxes[0].width;
    note.height = note.boxes[0].height;
    bottom = pl_bottom(note);
  }
  pl_row_4_3(&out->save_row, t, bottom);
  return pl_bottom(out->save_row);
}

void folder_16_9(const kestrin_home *home, kestrin_ui_mods_layout *out) {
  pl_line_at(&out->folder_label, &kestrin_ui_row_label, "Folder", 689.0f, 99.0f, 0.0f);
  // Measured here and placed for good further down: the path's room depends on the button's width,
  // while the button's height depends on the two lines of text beside it.
  const float button = pl_button("Open folder", pl_right_16_9, 0.0f, 0.0f, &out->open_label, &out->open_dot);
  char path[1024];
  kestrin_mods_folder(home, path, sizeof path);
  kestrin_ui_fit(&kestrin_ui_row_path, path, 908.0f - button, out->folder_text, sizeof out->folder_text);
  pl_line_at(&out->folder_path, &kestrin_ui_row_path, out->folder_text, 879.0f, 93.0f, 0.0f);
  pl_line_at(&out->folder_line, &kestrin_ui_row_text, kestrin_mods_folder_line(home), 879.0f,
             pl_bottom(out->folder_path) + 4.0f, 0.0f);
  const float bottom = pl_bottom(out->folder_line);
  pl_button("Open folder", pl_right_16_9, 93.0f, bottom - 93.0f, &out->open_label, &out->open_dot);
  pl_box(&out->folder_row, 859.0f, 81.0f, 972.0f, bottom + 12.0f - 81.0f);
}

void folder_4_3(const kestrin_home *home, kestrin_ui_mods_layout *out) {
  const float button = pl_place_button_4_3("Open folder", &out->open_label, &out->open_dot);
  const float room = pl_file_room_4_3(308.0f, button);
  pl_line_at(&out->folder_label, &kestrin_ui_row_label_4_3, "Folder", 84.0f, 0.0f, 0.0f);
  // The path is kept in folder_text before any fitting to the room, and the pieces that are shown
  // go to folder_wrapped. Its count above 0 is what makes draw_folder choose the wrapped lines
  // over the single one.
  kestrin_mods_folder(home, out->folder_text, sizeof out->folder_text);
  kestrin_ui_wrapped &path = out->folder_wrapped;
  kestrin_ui_mods_path_4_3(out->folder_text, room, 308.0f, 0.0f, &path);
  // The path stands in the shared baseline as one line as tall as all its lines.
  kestrin_ui_line path_line{};
  pl_line_at(&path_line, &kestrin_ui_row_path_4_3, path.count > 0 ? path.lines[0] : "", 308.0f, 0.0f, 0.0f);
  if (path.count > 1) path_line.height = path.height;
  kestrin_ui_line lines[4] = {out->folder_label, path_line, out->open_label, out->open_dot};
  const float bottom = pl_baseline_row(lines, 4, 222.0f);
  out->folder_label = lines[0];
  out->open_label = lines[2];
  out->open_dot = lines[3];
  // The path was laid out from y 0, so the whole block is now moved to where its line ended up in
  // the shared baseline row.
  pl_move_wrapped(&path, lines[1].y);
  pl_line_at(&out->folder_line, &kestrin_ui_row_text_4_3, kestrin_mods_folder_line(home), 308.0f, bottom + 2.0f,
             0.0f);
  pl_row_4_3(&out->folder_row, 208.0f, pl_bottom(out->folder_line));
}

void mods_16_9(const kestrin_home *home, uint32_t most, kestrin_ui_mods_layout *out) {
  const int32_t hero = kestrin_home_hero(home);
  // out->state is used here, so kestrin_ui_layout_mods has to fill it after clearing the layout
  // and before calling this function.
  pl_page_head_16_9("Mods", kestrin_home_over(hero), kestrin_home_title(hero), out->state, &out->head);
  folder_16_9(home, out);
  const float g = pl_bottom(out->folder_row) + 10.0f;
  pl_line_at(&out->mods_label, &kestrin_ui_row_label, "Mods", 689.0f, g + 18.0f, 0.0f);
  const float count_y = list_body(0, texts_of(home, most), g, out);
  kestrin_mods_count(home, out->count_text, sizeof out->count_text);
  pl_line_at(&out->count_line, &kestrin_ui_row_text, out->count_text, 879.0f, count_y, 0.0f);
  pl_wrap_lines(&kestrin_ui_row_note, kestrin_mods_note, 932.0f, 879.0f, pl_bottom(out->count_line) + 6.0f, 29.6875f,
                &out->note);
  float p = pl_bottom(out->note) + 10.0f;
  // Without the mobile flag the Save row takes no space and its box keeps width 0, which draw_save
  // and kestrin_ui_mods_hit check.
  if (home->mobile != 0) p = save_row_16_9(home, p, out) + 10.0f;
  out->play_note = kestrin_mods_play_note(home);
  pl_play_16_9_row(&out->play_row, out->play_note, p, &out->play_note_line, &out->play_line, &out->play_marker);
  // The panel comes last because it reaches down to the Play row. Its bottom is what the fitting
  // loop compares with the page's limit.
  pl_panel_16_9(&out->panel, pl_bottom(out->play_row));
}

void mods_4_3(const kestrin_home *home, uint32_t most, kestrin_ui_mods_layout *out) {
  const int32_t hero = kestrin_home_hero(home);
  pl_page_head_4_3("Mods", kestrin_home_over(hero), kestrin_home_title(hero), out->state, &out->head);
  folder_4_3(home, out);
  const float g = pl_bottom(out->folder_row) + 8.0f;
  pl_line_at(&out->mods_label, &kestrin_ui_row_label_4_3, "Mods", 84.0f, g + 34.0f, 0.0f);
  const float count_y = list_body(1, texts_of(home, most), g, out);
  kestrin_mods_count(home, out->count_text, sizeof out->count_text);
  pl_line_at(&out->count_line, &kestrin_ui_row_text_4_3, out->count_text, 308.0f, count_y, 0.0f);
  pl_wrap_lines(&kestrin_ui_page_note_4_3, kestrin_mods_note, 1068.0f, 308.0f, pl_bottom(out->count_line) + 6.0f,
                36.45f, &out->note);
  float p = pl_bottom(out->note) + 8.0f;
  // The same optional step as in 16:9, with a gap of 8. No panel is set in this design, so the
  // fitting loop has to measure the Play row.
  if (home->mobile != 0) p = save_row_4_3(home, p, out) + 8.0f;
  out->play_note = kestrin_mods_play_note(home);
  pl_play_4_3_row(&out->play_row, out->play_note, p, &out->play_note_line, &out->play_line, &out->play_marker);
}

// The longest run of whole characters from text (at most 159 bytes) that fits room, its first character always
// in; when text remains after it, cut back to just after its last "-" or blank if it has one. Returns its length.
size_t path_piece(const char *text, float room) {
  // One byte of the line is kept for the closing zero that path_try writes after the piece.
  constexpr size_t most = kestrin_ui_wrap_line_bytes - 1;
  const size_t length = std::strlen(text);
  char candidate[kestrin_ui_wrap_line_bytes];
  size_t taken = 0;
  while (taken < length) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so next is moved past them and a
    // piece does not end inside a character.
    size_t next = taken + 1;
    while (next < length && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    if (next > most) break;
    std::memcpy(candidate, text, next);
    candidate[next] = '\0';
    // The width is not tested for the first character. Even a very small room therefore yields a
    // piece of at least one character, and path_try moves forward with each line.
    if (taken > 0 && kestrin_ui_text_width(&kestrin_ui_row_path_4_3, candidate) > room) break;
    taken = next;
  }
  // The cut back applies only when text is left over. If "/data/my-mods" fits as far as
  // "/data/my-mo", the piece becomes "/data/my-" and the next line starts with "mods"; without a
  // break character the piece stays as it is.
  if (taken < length) {
    for (size_t i = taken; i > 0; --i)
      if (text[i - 1] == '-' || text[i - 1] == ' ') return i;
  }
  return taken;
}

// One try: the path cut to width, broken into at most four lines of room.
void path_try(const char *path, float width, float room, kestrin_ui_wrapped *out) {
  char cut[1024];
  // The cut happens before the breaking, so the shortened path as a whole is at most width wide.
  // Whatever still remains after the last permitted line is dropped.
  kestrin_ui_fit(&kestrin_ui_row_path_4_3, path, width, cut, sizeof cut);
  *out = {};
  const char *at = cut;
  while (*at != '\0' && out->count < kestrin_ui_wrap_line_count) {
    const size_t n = path_piece(at, room);
    std::memcpy(out->lines[out->count], at, n);
    out->lines[out->count][n] = '\0';
    ++out->count;
    at += n;
  }
}

// Colours, 0xRRGGBB.
constexpr uint32_t label_grey = 0xA19EAA, path_grey = 0x8F8C98, bright_path = 0xC9C6CF, empty_colour = 0xD6D3DC;
constexpr uint32_t set_white = 0xEFEDF2, button_white = 0xDCD9E1, dim_focused = 0x77747F, dim = 0x58555F;
// Page style slots.
constexpr int slot_page_note = 4, slot_label = 5, slot_title = 6, slot_path = 7, slot_status = 8, slot_text = 9,
              slot_note = 10, slot_button = 11, slot_play = 12, slot_games = 19, slot_second_status = 20,
              slot_third_note = 21;

// Carries what the drawing functions share, so they need just the layout and the focus besides.
// accent is handed on as given, while the colour constants go through kestrin_ui_rgb first, so
// accent must already be in the form the drawing calls take.
struct painter {
  kestrin_ui_draw *draw;
  const kestrin_ui_style *const *styles;
  const kestrin_ui_page_look *look;
  uint32_t accent;
};

// Focus and availability are shown separately: a focused row that can act gets the accent, a
// focused one that cannot gets a lighter grey than the unfocused one, so the focus stays visible
// on a dead button.
uint32_t live_colour(const painter &p, bool focused, bool live) {
  if (focused) return live ? p.accent : kestrin_ui_rgb(dim_focused);
  return kestrin_ui_rgb(live ? button_white : dim);
}

void draw_folder(const painter &p, const kestrin_ui_mods_layout &l, bool focused) {
  // The highlight goes under the row's texts, as on every other row.
  if (focused) kestrin_ui_page_highlight(p.draw, p.look, l.folder_row, 0.055f);
  kestrin_ui_page_text(p.draw, p.styles[slot_label], l.folder_label, "Folder", kestrin_ui_rgb(label_grey));
  kestrin_ui_page_text(p.draw, p.styles[slot_label], l.mods_label, "Mods", kestrin_ui_rgb(label_grey));
  if (l.folder_wrapped.count > 0)
    kestrin_ui_page_lines(p.draw, p.styles[slot_path], l.folder_wrapped, kestrin_ui_rgb(bright_path));
  else
    kestrin_ui_page_text(p.draw, p.styles[slot_path], l.folder_path, l.folder_text, kestrin_ui_rgb(bright_path));
  const uint32_t button = focused ? p.accent : kestrin_ui_rgb(button_white);
  kestrin_ui_page_text(p.draw, p.styles[slot_button], l.open_label, "Open folder", button);
  kestrin_ui_page_text(p.draw, p.styles[slot_button], l.open_dot, kestrin_ui_item_dot, button);
  // The message has lines only when the list is empty, so no test of the mod count is needed here.
  kestrin_ui_page_lines(p.draw, p.styles[slot_second_status], l.empty, kestrin_ui_rgb(empty_colour));
}

void draw_mod(const painter &p, const kestrin_ui_mod_row &row, const kestrin_home_mod &mod, bool focused) {
  if (focused) kestrin_ui_page_highlight(p.draw, p.look, row.box, 0.055f);
  const bool refused = mod.refused != 0;
  // The same test as in place_switch, so the colour of the switch and the position of its knob
  // agree.
  const bool active = mod.on != 0 && !refused;
  const kestrin_ui_box &s = row.switch_box;
  const kestrin_ui_box &k = row.knob;
  if (active) {
    kestrin_ui_fill_round_rect(p.draw, s.x, s.y, s.width, s.height, s.height / 2.0f, p.accent);
    kestrin_ui_stroke_round_rect(p.draw, s.x, s.y, s.width, s.height, s.height / 2.0f, p.look->outline_width,
                                 p.accent);
    kestrin_ui_fill_round_rect(p.draw, k.x, k.y, k.width, k.height, k.height / 2.0f, kestrin_ui_rgb(0x0C0B0F));
  } else {
    // A refused mod gets the colours of a switched-off one at 0.4 of their strength; its outline
    // drops from 0.16 to 0.064.
    const float alpha = refused ? 0.4f : 1.0f;
    kestrin_ui_fill_round_rect(p.draw, s.x, s.y, s.width, s.height, s.height / 2.0f,
                               kestrin_ui_rgba(0x26252C, alpha));
    kestrin_ui_stroke_round_rect(p.draw, s.x, s.y, s.width, s.height, s.height / 2.0f, p.look->outline_width,
                                 kestrin_ui_rgba(0xFFFFFF, 0.16f * alpha));
    kestrin_ui_fill_round_rect(p.draw, k.x, k.y, k.width, k.height, k.height / 2.0f, kestrin_ui_rgba(0x8A8793, alpha));
  }
  kestrin_ui_page_text(p.draw, p.styles[slot_title], row.name, row.name_text,
                       kestrin_ui_rgb(refused ? label_grey : set_white));
  kestrin_ui_page_text(p.draw, p.styles[slot_games], row.games, row.games_text, kestrin_ui_rgb(path_grey));
  kestrin_ui_page_dot(p.draw, row.dot, kestrin_ui_rgb(refused ? tone_dots[2] : active ? tone_dots[0] : tone_dots[3]));
  kestrin_ui_page_lines(p.draw, p.styles[slot_text], row.description,
                        kestrin_ui_rgb(refused ? tone_texts[2] : label_grey));
}

void draw_save(const painter &p, const kestrin_home *home, const kestrin_ui_mods_layout &l, int design) {
  // The width stays 0 when no Save row was laid out. The test also ends the function before
  // kestrin_mods_row_save is asked for a row that does not exist.
  if (!(l.save_row.width > 0.0f)) return;
  const bool focused = home->focus_row == kestrin_mods_row_save(home);
  kestrin_ui_page_text(p.draw, p.styles[slot_label], l.save_label, "Save", kestrin_ui_rgb(label_grey));
  if (focused) kestrin_ui_page_highlight(p.draw, p.look, l.save_row, 0.055f);
  const uint32_t button = live_colour(p, focused, kestrin_mods_save_live(home) != 0);
  kestrin_ui_page_text(p.draw, p.styles[slot_button], l.save_button, kestrin_mods_save_action, button);
  kestrin_ui_page_text(p.draw, p.styles[slot_button], l.save_marker, kestrin_ui_item_dot, button);
  kestrin_ui_page_lines(p.draw, p.styles[design == 1 ? slot_page_note : slot_note], l.save_note_wrapped,
                        kestrin_ui_rgb(path_grey));
  if (l.status != nullptr) {
    // A tone outside the tables falls back to 3, the tone draw_mod uses for a mod that is off, so
    // the lookups below stay in range.
    const int32_t tone = l.tone >= 0 && l.tone < kestrin_ui_tone_count ? l.tone : 3;
    kestrin_ui_page_dot(p.draw, l.save_dot, kestrin_ui_rgb(tone_dots[tone]));
    kestrin_ui_page_lines(p.draw, p.styles[slot_status], l.status_wrapped, kestrin_ui_rgb(tone_texts[tone]));
  }
}

void draw_play(const painter &p, const kestrin_home *home, const kestrin_ui_mods_layout &l) {
  const bool focused = home->focus_row == kestrin_mods_row_play(home);
  if (focused) kestrin_ui_page_highlight(p.draw, p.look, l.play_row, 0.055f);
  // An empty or null note means Play can start, as kestrin_mods_play_note gives a reason in the
  // other cases.
  const uint32_t colour = live_colour(p, focused, l.play_note == nullptr || l.play_note[0] == '\0');
  kestrin_ui_page_text(p.draw, p.styles[slot_play], l.play_line, "Play", colour);
  kestrin_ui_page_text(p.draw, p.styles[slot_play], l.play_marker, kestrin_ui_item_dot, colour);
  kestrin_ui_page_text(p.draw, p.styles[slot_text], l.play_note_line, l.play_note, kestrin_ui_rgb(label_grey));
}

}  // namespace

// Gives the index of the first mod shown, scrolling just far enough for the focused one to be the
// last in the window. With 10 mods and 6 places, focus row 8 (mod 7) gives 2, so mods 2 to 7 are
// shown. Rows after the mods, Save and Play, show the end of the list, here from 4; the folder row
// shows its start.
uint32_t kestrin_ui_mods_first(uint32_t count, int32_t focus_row, uint32_t most) {
  if (count <= most || focus_row <= kestrin_mods_row_folder) return 0;
  const uint32_t focus = static_cast<uint32_t>(focus_row);
  if (focus > count) return count - most;
  return focus > most ? focus - most : 0;
}

void kestrin_ui_mods_path_4_3(const char *path, float room, float x, float y, kestrin_ui_wrapped *out) {
  *out = {};
  if (path == nullptr || path[0] == '\0') return;
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Breaking at "-" or a blank leaves part of a line unused, so a path cut to twice the room can
    // still need three lines. Each try cuts it shorter, from 2.0 down to 1.3 times the room; for a
    // room of 500 that is 1000, 950 and so on to 650. If no try gets down to two lines, the last
    // one is kept.
    path_try(path, (2.0f - 0.1f * static_cast<float>(attempt)) * room, room, out);
    if (out->count <= 2) break;
  }
  for (uint32_t i = 0; i < out->count; ++i) {
    // path_try fills in only texts and their count, so widths and positions are added here, after
    // the final try.
    out->boxes[i].width = kestrin_ui_text_width(&kestrin_ui_row_path_4_3, out->lines[i]);
    out->width = pl_max_f(out->width, out->boxes[i].width);
  }
  float height = 0.0f, baseline = 0.0f;
  kestrin_ui_line_box(&kestrin_ui_row_path_4_3, 0.0f, &height, &baseline);
  for (uint32_t i = 0; i < out->count; ++i) {
    kestrin_ui_line &box = out->boxes[i];
    box.x = x;
    box.y = y + static_cast<float>(i) * height;
    box.height = height;
    box.baseline = box.y + baseline;
  }
  out->height = static_cast<float>(out->count) * height;
}

void kestrin_ui_layout_mods(int design, const kestrin_home *home, kestrin_ui_mods_layout *out) {
  // Rows whose texts wrap to several lines may not all fit: the window then holds one row fewer, down to one.
  for (uint32_t most = most_rows(design, home);; --most) {
    // Each try starts from a cleared layout, because one with fewer rows must not keep rows from
    // the try before, and parts that are skipped must read as empty. This also wipes the state
    // text, which is why it is filled again every time.
    std::memset(out, 0, sizeof *out);
    kestrin_home_state(home, kestrin_home_hero(home), out->state);
    if (design == 1)
      mods_4_3(home, most, out);
    else
      mods_16_9(home, most, out);
    // A single row is accepted even if the page still runs past the limit of 1024. most starts at
    // 2 or more, so the unsigned counter stops at 1 and cannot wrap below zero.
    if (most <= 1 || pl_bottom(design == 1 ? out->play_row : out->panel) <= page_floor) return;
  }
}

void kestrin_ui_mods_draw(kestrin_ui_draw *draw, const kestrin_home *home, uint32_t accent) {
  const int design = home->design == 1 ? 1 : 0;
  kestrin_ui_mods_layout layout;
  kestrin_ui_layout_mods(design, home, &layout);
  const painter p{draw, kestrin_ui_page_styles(design), kestrin_ui_page_look_of(design), accent};
  head(draw, p.styles, &layout.head, "Mods", kestrin_home_over(kestrin_home_hero(home)), layout.state, accent);
  kestrin_ui_page_panel(draw, layout.panel);
  draw_folder(p, layout, home->focus_row == kestrin_mods_row_folder);
  const kestrin_home_mods *list = kestrin_mods_list_const(home);
  for (uint32_t i = 0; i < layout.placed; ++i) {
    const kestrin_ui_mod_row &row = layout.rows[i];
    // row.index refers to the full list and is also the basis of the focus test, so the highlight
    // follows the mod and not its place in the window.
    draw_mod(p, row, list->rows[row.index],
             home->focus_row == kestrin_mods_row_first_mod + static_cast<int32_t>(row.index));
  }
  kestrin_ui_page_text(draw, p.styles[slot_text], layout.count_line, layout.count_text, kestrin_ui_rgb(label_grey));
  kestrin_ui_page_lines(draw, p.styles[slot_third_note], layout.note, kestrin_ui_rgb(path_grey));
  draw_save(p, home, layout, design);
  draw_play(p, home, layout);
}

// Returns the same row numbers that focus_row uses, so a hit can go straight to kestrin_mods_hover
// or kestrin_mods_click, which both ignore the -1 for a miss. Mods scrolled out of the window have
// no box and cannot be hit.
int32_t kestrin_ui_mods_hit(const kestrin_home *home, float x, float y) {
  kestrin_ui_mods_layout layout;
  kestrin_ui_layout_mods(home->design == 1 ? 1 : 0, home, &layout);
  if (kestrin_ui_box_holds(layout.folder_row, x, y)) return kestrin_mods_row_folder;
  for (uint32_t i = 0; i < layout.placed; ++i)
    if (kestrin_ui_box_holds(layout.rows[i].box, x, y))
      return kestrin_mods_row_first_mod + static_cast<int32_t>(layout.rows[i].index);
  // The width is tested first because a cleared box stands at the origin and means that there is
  // no Save row.
  if (layout.save_row.width > 0.0f && kestrin_ui_box_holds(layout.save_row, x, y)) return kestrin_mods_row_save(home);
  if (kestrin_ui_box_holds(layout.play_row, x, y)) return kestrin_mods_row_play(home);
  return -1;
}
