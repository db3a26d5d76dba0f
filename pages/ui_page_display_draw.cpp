/*
 * Paints the Display page and finds the row and chip under a point, both from texts and a layout
 * that build makes for that one call. Drawing gathers them with the styles and the accent in a
 * page, which the helpers take by reference. Row ids index the layout's rows and tie together
 * label, note, chips and focus, and row_alpha turns a row's state into its fade. Head, title and
 * notice come first; then the Text section stands alone, or diagram, link and help panel precede
 * the Advanced, Picture or main rows. A row hidden in drawing needs the same condition in the hit
 * test.
 */
#include "pages/ui_page_display_draw.h"

#include <algorithm>

#include "pages/ui_page.h"
#include "pages/ui_page_display.h"
#include "pages/ui_page_display_layout.h"

namespace {

// Slots of the page styles (kestrin_ui_page_styles).
constexpr int slot_page_note = 4, slot_label = 5, slot_text = 9, slot_note = 10, slot_chip = 15, slot_diagram = 16,
              slot_help = 17, slot_second = 18, slot_sets = 22;

// These are plain RGB values without alpha, so they go through kestrin_ui_rgb or kestrin_ui_rgba
// before a draw call. The accent is already a colour word and is passed as it is.
constexpr uint32_t label_colour = 0xA19EAA;  // labels, explanations, link texts at rest, diagram caption
constexpr uint32_t note_colour = 0x8F8C98;   // notes, the notice, quality descriptions, preview note
constexpr uint32_t help_colour = 0xC9C6CF;
constexpr uint32_t title_colour = 0xD6D3DC;
constexpr uint32_t panel_colour = 0x0A090D;
constexpr uint32_t white = 0xFFFFFF;
constexpr uint32_t card_selected = 0xEFEDF2, card_idle = 0x8A8793;
constexpr uint32_t preview_surface = 0x4A4F58, preview_uncovered = 0x050507, preview_band = 0x2A2D33;
// The alpha of a row that cannot change now, and of a refused window size.
constexpr float dimmed = 0.4f;

// The preview picture: one buffer for the process, rewritten by every Text section draw (main thread only).
uint32_t picture[kestrin_text_picture_width * kestrin_text_picture_height];
// Background, ink and arrow of the preview picture (ARGB words).
constexpr uint32_t colors[4] = {0xFF000000u, 0xFFFFFFFFu, 0xFFE0302Au, 0u};

// The rows whose highlight and label main_section paints. The hit test's main list also holds 6
// and 7, which are absent here because the link the layout names is painted by advanced_link.
constexpr int32_t main_rows[7] = {0, 1, 2, 3, 4, 5, 19};
constexpr int32_t advanced_rows[5] = {8, 9, 10, 11, 13};
// Serves the hit test; picture_section builds its own list from the same ids, so a row added to
// one must be added to the other.
constexpr int32_t picture_rows[6] = {12, 14, 6, 21, 20, 22};
// Used by both the drawing and the hit test. The ids run without a gap because row_note turns them
// into an index by subtracting 15.
constexpr int32_t text_rows[4] = {15, 16, 17, 18};
// The Picture section draws its size rows in this order.
constexpr int32_t size_rows[3] = {21, 20, 22};

// The texts and the layout of one call, built together on the caller's stack.
struct built {
  kestrin_display_texts texts;
  kestrin_display_layout layout;
};

// The texts must be filled first, since the layout is computed from them. The home pointer must
// not be null: its design is read here.
void build(const kestrin_home *home, built *b) {
  kestrin_ui_display_texts(home, &b->texts);
  kestrin_ui_layout_display(home->design, &b->texts, &b->layout);
}

// What one draw call hands to its helpers. The texts and layout are references into the caller's
// built, so a page must not outlive it.
struct page {
  kestrin_ui_draw *draw;
  const kestrin_home *home;
  const kestrin_display_texts &t;
  const kestrin_display_layout &l;
  const kestrin_ui_style *const *styles;
  const kestrin_ui_page_look &look;
  uint32_t accent;
};

// Null or empty text and a line without height draw nothing. Callers can therefore pass optional
// texts unchecked, and the layout can suppress a line by giving it no height.
void line(const page &p, const kestrin_ui_style *style, const kestrin_ui_line &at, const char *text, uint32_t colour) {
  if (text == nullptr || text[0] == 0 || at.height <= 0.0f) return;
  kestrin_ui_draw_text(p.draw, style, at.x, at.baseline, text, colour);
}

// Looks the style up by slot. The title calls the other overload directly because its style is not
// taken from the slot table.
void line(const page &p, int slot, const kestrin_ui_line &at, const char *text, uint32_t colour) {
  line(p, p.styles[slot], at, text, colour);
}

// The second bound keeps a count above the line limit from reading past the boxes and lines.
void wrapped(const page &p, int slot, const kestrin_ui_wrapped &w, uint32_t colour) {
  for (uint32_t i = 0; i < w.count && i < kestrin_ui_wrap_line_count; ++i) line(p, slot, w.boxes[i], w.lines[i], colour);
}

bool fixed(const kestrin_home *home, int32_t row) { return kestrin_display_row_fixed(home, row) != 0; }

// 1 when the row can change now, 0.4 when not.
float row_alpha(const page &p, int32_t row) {
  const kestrin_home *h = p.home;
  bool live = true;
  // A row missing from these cases falls to the default and fades just when it is fixed, so a new
  // row with another condition needs its own case.
  switch (row) {
    case 1: live = kestrin_display_quality_applies(h) != 0; break;
    case 2: live = p.t.one_size == 0; break;
    case 3:
    // Both conditions count here: transitions must apply, and the row itself must not be fixed.
    case 9: live = kestrin_display_transitions_apply(h) != 0 && !fixed(h, row); break;
    case 4: live = kestrin_display_hud_applies(h) != 0; break;
    case 5: live = kestrin_display_text_link_applies(h) != 0; break;
    case 13: live = kestrin_display_camera_applies(h) != 0; break;
    case 6:
    case 12:
    case 19: live = true; break;
    case 20:
    case 21:
    case 22: live = kestrin_display_size_row_live(h, row) != 0; break;
    case 15:
    case 16:
    case 17:
    case 18: live = kestrin_display_text_row_live(h, row) != 0; break;
    default: live = !fixed(h, row); break;  // 0, 8, 10, 11, 14
  }
  return live ? 1.0f : dimmed;
}

bool focused(const page &p, int32_t row) { return p.home->focus_row == row; }

// The faint white is scaled by the row's alpha, so a dimmed row in focus gets 0.055 * 0.4 = 0.022.
void highlight(const page &p, const kestrin_ui_box &box, float alpha) {
  kestrin_ui_fill_round_rect(p.draw, box.x, box.y, box.width, box.height, p.look.highlight_radius,
                             kestrin_ui_rgba(white, 0.055f * alpha));
}

// The highlight goes down before the label, which would otherwise lie under it.
void highlight_and_label(const page &p, int32_t row) {
  const float alpha = row_alpha(p, row);
  const kestrin_display_row_layout &r = p.l.rows[row];
  if (focused(p, row)) highlight(p, r.box, alpha);
  wrapped(p, slot_label, r.label, kestrin_ui_rgba(label_colour, alpha));
}

// A filled triangle: the box's upper left corner, the middle of its right side and its lower left corner.
void mark(const page &p, const kestrin_ui_box &box, uint32_t colour) {
  // A box without width means the row has no mark, so no flat polygon is sent.
  if (box.width <= 0.0f) return;
  const float points[3][2] = {
      {box.x, box.y}, {box.x + box.width, box.y + box.height / 2.0f}, {box.x, box.y + box.height}};
  kestrin_ui_fill_polygon(p.draw, points, 3, colour);
}

// The note lines a row's layout holds are its own texts: View, Core, ... by row id.
const char *row_note(const kestrin_display_texts &t, int32_t row) {
  // Consecutive ids index the note arrays from zero: row 17 reads text_notes[2] and row 21 reads
  // size_notes[1]. Rows that return null here have no note in row_body; Quality's note is drawn by
  // quality_cards.
  switch (row) {
    // This text is the same whatever the state; whether it appears depends on the layout giving
    // the note line a height.
    case 2: return kestrin_display_one_size_note;
    case 3: return t.view_note;
    case 8: return t.core_note;
    case 9: return t.transitions_note;
    case 10: return t.vsync_note;
    case 11: return t.workers_note;
    case 12: return kestrin_ui_scaling_note;
    case 13: return t.camera_note;
    case 15:
    case 16:
    case 17:
    case 18: return t.text_notes[row - 15];
    case 20:
    case 21:
    case 22: return t.size_notes[row - 20];
    default: return nullptr;
  }
}

void notes(const page &p, int32_t row) {
  const char *text = row_note(p.t, row);
  if (text != nullptr) line(p, slot_note, p.l.rows[row].note, text, kestrin_ui_rgba(note_colour, row_alpha(p, row)));
}

// The row's explanation, note and chips (framed for Profile and Window, whose refused sizes fade to 0.4).
void row_body(const page &p, int32_t row) {
  const float alpha = row_alpha(p, row);
  const kestrin_display_row_layout &r = p.l.rows[row];
  wrapped(p, slot_text, r.explanation, kestrin_ui_rgba(label_colour, alpha));
  notes(p, row);
  // The arrays start unfilled and are read up to the layout's chip_count, so that count must not
  // exceed what kestrin_display_row_chips fills for the row.
  const char *names[kestrin_display_chip_limit], *details[kestrin_display_chip_limit];
  kestrin_display_row_chips(&p.t, row, names, details);
  // The selected chip is the one whose index equals this value; a value outside the chip range
  // selects none.
  const int32_t value = display_value(p.home, row);
  const bool framed = row == 0 || row == 2;
  for (int32_t i = 0; i < r.chip_count; ++i) {
    float fade = alpha;
    // Bit i refuses window size i: a mask of 5 fades chips 0 and 2. The fade is replaced, not
    // multiplied, so a refused size in a dimmed row stays at 0.4 and does not sink to 0.16.
    if (row == 2 && (p.home->display.refused_windows >> i & 1) != 0) fade = dimmed;
    option(p.draw, p.styles, &p.look, &r.chips[i], framed ? 1 : 0, names[i], details[i], i == value ? 1 : 0,
           focused(p, row) ? 1 : 0, p.accent, kestrin_ui_rgb(framed ? label_colour : card_idle), fade);
  }
}

// Paints the presets from the layout's chip boxes without going through option, because the Custom
// card has its own outline, fade and rule for being shown.
void quality_cards(const page &p) {
  const int32_t q = kestrin_display_quality(p.home);
  const float alpha = row_alpha(p, 1);
  const kestrin_display_row_layout &r = p.l.rows[1];
  // The limit of five matches the length of the names table, whatever count the layout gives.
  for (int32_t i = 0; i < std::min(r.chip_count, 5); ++i) {
    // Custom appears just while the settings match no preset; it reports a state and cannot be
    // picked.
    if (i == 4 && q != 4) continue;
    // Custom is fainter than the presets even when selected: 0.6 in a live row, 0.4 * 0.6 = 0.24
    // in a dimmed one.
    const float fade = i == 4 ? alpha * 0.6f : alpha;
    uint32_t outline = kestrin_ui_rgba(white, 0.1f), name = kestrin_ui_rgb(card_idle);
    // Selection shows in both outline and name. It takes the accent while the row has focus and a
    // neutral light tone otherwise, so the accent marks where input goes.
    if (i == q) {
      outline = focused(p, 1) ? p.accent : kestrin_ui_rgba(white, 0.4f);
      name = focused(p, 1) ? p.accent : kestrin_ui_rgb(card_selected);
    }
    const kestrin_ui_chip &c = r.chips[i];
    if (i == 4)
      kestrin_ui_stroke_dashed_rect(p.draw, c.box.x, c.box.y, c.box.width, c.box.height, p.look.chip_radius,
                                    p.look.outline_width, kestrin_ui_fade(outline, fade));
    else
      kestrin_ui_stroke_round_rect(p.draw, c.box.x, c.box.y, c.box.width, c.box.height, p.look.chip_radius,
                                   p.look.outline_width, kestrin_ui_fade(outline, fade));
    line(p, slot_chip, c.name, kestrin_display_quality_names[i], kestrin_ui_fade(name, fade));
    line(p, slot_sets, c.detail, p.t.quality_sets[i], kestrin_ui_fade(kestrin_ui_rgb(note_colour), fade));
  }
  line(p, slot_text, r.text, p.t.quality_line, kestrin_ui_rgba(label_colour, alpha));
  line(p, slot_note, r.note, p.t.quality_note, kestrin_ui_rgba(note_colour, alpha));
}

// The Text or Picture link: explanation, value and mark; the Text link's value fades with its row.
void link_row(const page &p, int32_t row, const char *value, bool fades) {
  const float alpha = row_alpha(p, row);
  const kestrin_display_row_layout &r = p.l.rows[row];
  wrapped(p, slot_text, r.explanation, kestrin_ui_rgba(label_colour, alpha));
  // One colour serves value and mark, so they always match. Focus picks the accent first and the
  // fade follows, which keeps a focused but dead Text link dim. Row 19 is always live, so its
  // alpha would be 1 anyway.
  uint32_t colour = focused(p, row) ? p.accent : kestrin_ui_rgb(label_colour);
  if (fades) colour = kestrin_ui_fade(colour, alpha);
  line(p, slot_chip, r.value, value, colour);
  mark(p, r.mark, colour);
}

void main_section(const page &p) {
  // All highlights and labels go down before any row's body, so a highlight cannot cover the text
  // or chips of a neighbouring row.
  for (const int32_t row : main_rows) highlight_and_label(p, row);
  row_body(p, 0);
  line(p, slot_text, p.l.rows[0].text, p.t.profile_note, kestrin_ui_rgba(label_colour, row_alpha(p, 0)));
  quality_cards(p);
  row_body(p, 2);
  row_body(p, 3);
  row_body(p, 4);
  link_row(p, 5, p.t.text_summary, true);
  link_row(p, 19, p.t.picture_summary, false);
}

// Two passes for the same reason as in the main section: highlights first, then the bodies over
// them.
void rows_of(const page &p, const int32_t *rows, int count) {
  for (int i = 0; i < count; ++i) highlight_and_label(p, rows[i]);
  for (int i = 0; i < count; ++i) row_body(p, rows[i]);
}

void picture_section(const page &p) {
  // Room for three fixed rows and three size rows; grow it with either list.
  int32_t rows[6];
  int count = 0;
  for (const int32_t row : {12, 14, 6}) rows[count++] = row;
  for (const int32_t row : size_rows)
    if (row != 21 || p.t.far_size_shown != 0) rows[count++] = row;
  rows_of(p, rows, count);
}

void panel_and_help(const page &p) {
  const kestrin_ui_box &b = p.l.panel;
  // A panel without width is left out, while the help lines below are still drawn if the layout
  // gives them height.
  if (b.width > 0.0f) {
    kestrin_ui_fill_round_rect(p.draw, b.x, b.y, b.width, b.height, 10.0f, kestrin_ui_rgba(panel_colour, 0.92f));
    kestrin_ui_stroke_round_rect(p.draw, b.x, b.y, b.width, b.height, 10.0f, 1.0f, kestrin_ui_rgba(white, 0.07f));
  }
  line(p, slot_help, p.l.help, p.t.help, kestrin_ui_rgb(help_colour));
  line(p, slot_second, p.l.help_detail, p.t.help_detail, kestrin_ui_rgb(note_colour));
}

// Turns whole output pixels into scene units: x0 and y0 are the scene position of pixel 0, d the
// scene length of one pixel. With x0 = -10 and d = 0.5, a rectangle at pixel 40, 100 wide, starts
// at 10 and is 50 wide.
void scene_rect(const kestrin_ui_pixel_rect &r, float x0, float y0, float d, float out[4]) {
  out[0] = x0 + d * static_cast<float>(r.x);
  out[1] = y0 + d * static_cast<float>(r.y);
  out[2] = d * static_cast<float>(r.width);
  out[3] = d * static_cast<float>(r.height);
}

// A rectangle of whole output pixels, cut to another, filled in scene units; nothing when the cut is empty.
void fill_cut(const page &p, const kestrin_ui_pixel_rect &r, const kestrin_ui_pixel_rect &frame, float x0, float y0,
              float d, uint32_t colour) {
  // The cut takes the larger of the near edges and the smaller of the far ones: pixels 10 to 60
  // against a frame from 20 to 50 leave 20 to 50, so 30 wide. Rectangles that just touch leave
  // nothing.
  const int32_t left = std::max(r.x, frame.x), right = std::min(r.x + r.width, frame.x + frame.width);
  const int32_t top = std::max(r.y, frame.y), bottom = std::min(r.y + r.height, frame.y + frame.height);
  if (left >= right || top >= bottom) return;
  const kestrin_ui_pixel_rect cut{left, top, right - left, bottom - top};
  float rect[1][4];
  scene_rect(cut, x0, y0, d, rect[0]);
  kestrin_ui_fill_rects(p.draw, rect, 1, colour);
}

// Converts the frame to output pixels, lets kestrin_ui_text_preview_pixels place surface, band and
// box there as whole pixels, and converts the results back for drawing. That keeps the edges of
// these parts on pixel boundaries.
void text_preview(const page &p) {
  const kestrin_display_preview_layout &pv = p.l.preview;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  kestrin_ui_draw_to_scene(p.draw, 0.0f, 0.0f, &x0, &y0);
  kestrin_ui_draw_to_scene(p.draw, 1.0f, 1.0f, &x1, &y1);
  // The length of one output pixel in scene units, measured along x and used for both axes, so the
  // mapping must scale them equally.
  const float d = x1 - x0;
  // Guards the divisions by d. Without a usable scale the picture is skipped, but outline, caption
  // and note still appear.
  if (d > 0.0f) {
    const float frame_px[4] = {(pv.frame.x - x0) / d, (pv.frame.y - y0) / d, pv.frame.width / d, pv.frame.height / d};
    kestrin_text_preview_pixels g;
    kestrin_ui_text_preview_pixels(&p.t.preview, frame_px, pv.box_scale / d, &g);
    float frame[4], box[4];
    scene_rect(g.frame, x0, y0, d, frame);
    // Paint order matters from here on: frame, surface, band, then the text box on top. When the
    // surface leaves part of the frame uncovered, the frame gets the dark colour and the surface
    // is filled separately.
    kestrin_ui_fill_round_rect(p.draw, frame[0], frame[1], frame[2], frame[3], 4.0f,
                               kestrin_ui_rgb(g.uncovered != 0 ? preview_uncovered : preview_surface));
    if (g.uncovered != 0) fill_cut(p, g.surface, g.frame, x0, y0, d, kestrin_ui_rgb(preview_surface));
    fill_cut(p, g.band, g.frame, x0, y0, d, kestrin_ui_rgb(preview_band));
    // Rewrites the shared picture just before it is drawn; the returned width goes with it because
    // the box may be Standard or Wide.
    const int32_t width = kestrin_ui_text_preview_picture(&p.t.preview, colors, picture);
    scene_rect(g.box, x0, y0, d, box);
    kestrin_ui_draw_picture(p.draw, picture, width, kestrin_text_picture_height, box, frame);
  }
  // Drawn last so the outline stays visible over fills that reach the frame's edge.
  kestrin_ui_stroke_round_rect(p.draw, pv.frame.x, pv.frame.y, pv.frame.width, pv.frame.height, 4.0f, 1.0f,
                               kestrin_ui_rgba(white, 0.3f));
  line(p, slot_diagram, pv.caption, p.t.preview.caption, kestrin_ui_rgb(label_colour));
  line(p, slot_page_note, pv.note, p.t.preview.note, kestrin_ui_rgb(note_colour));
}

void text_section(const page &p) {
  panel_and_help(p);
  for (const int32_t row : text_rows) {
    highlight_and_label(p, row);
    row_body(p, row);
  }
  text_preview(p);
}

void diagram(const page &p) {
  const kestrin_ui_box &o = p.l.diagram_outer, &i = p.l.diagram_picture;
  kestrin_ui_fill_round_rect(p.draw, o.x, o.y, o.width, o.height, 4.0f, kestrin_ui_rgba(panel_colour, 0.8f));
  kestrin_ui_stroke_round_rect(p.draw, o.x, o.y, o.width, o.height, 4.0f, 1.0f, kestrin_ui_rgba(white, 0.3f));
  kestrin_ui_fill_rect(p.draw, i.x, i.y, i.width, i.height, kestrin_ui_rgba(white, 0.07f));
  kestrin_ui_stroke_round_rect(p.draw, i.x, i.y, i.width, i.height, 0.0f, 2.0f, p.accent);
  line(p, slot_diagram, p.l.diagram_caption, p.t.diagram_caption, kestrin_ui_rgb(label_colour));
  wrapped(p, slot_diagram, p.l.window_note, kestrin_ui_rgb(label_colour));
  wrapped(p, slot_note, p.l.window_fit, kestrin_ui_rgb(note_colour));
}

// The Advanced link: the 16:9 left column's or the 4:3 button left of the diagram.
void advanced_link(const page &p, int design) {
  const int32_t row = p.l.link_row;
  // An id past the last row means the layout has no link; returning here also keeps the id from
  // indexing the rows and labels.
  if (row >= kestrin_display_row_count) return;
  const kestrin_ui_box &box = p.l.rows[row].box;
  const bool focus = focused(p, row);
  if (focus) highlight(p, box, 1.0f);
  const uint32_t colour = focus ? p.accent : kestrin_ui_rgb(label_colour);
  if (design == 1)
    kestrin_ui_stroke_round_rect(p.draw, box.x, box.y, box.width, box.height, p.look.highlight_radius,
                                 p.look.outline_width, focus ? p.accent : kestrin_ui_rgba(white, 0.14f));
  line(p, slot_label, p.l.link_label, kestrin_display_labels[row], colour);
  mark(p, p.l.link_mark, colour);
}

}  // namespace

void kestrin_ui_display_draw(kestrin_ui_draw *draw, const kestrin_home *home, uint32_t accent) {
  // Any design other than 1 takes the 16:9 styles and look.
  const int design = home->design == 1 ? 1 : 0;
  built b;
  build(home, &b);
  const page p{draw,  home, b.texts, b.layout, kestrin_ui_page_styles(design), design == 1 ? look_4_3 : look_16_9,
               accent};
  head(draw, p.styles, &p.l.head, p.t.section, p.t.over, nullptr, accent);
  line(p, &kestrin_ui_display_title_4_3, p.l.title_line, p.l.title_text, kestrin_ui_rgb(title_colour));
  if (p.t.paused != 0) wrapped(p, slot_page_note, p.l.notice, kestrin_ui_rgb(note_colour));
  // The Text section paints its own help panel and has no diagram or link, so it returns before
  // those are drawn.
  if (p.t.text_open != 0) {
    text_section(p);
    return;
  }
  diagram(p);
  advanced_link(p, design);
  panel_and_help(p);
  if (p.t.advanced_open != 0)
    rows_of(p, advanced_rows, 5);
  else if (p.t.picture_open != 0)
    picture_section(p);
  else
    main_section(p);
}

namespace {

// The left and top edges belong to the box, the right and bottom ones do not: a box at 10 with
// width 20 takes 10 up to just below 30. Adjoining boxes never both match, and an empty box
// matches nothing.
bool contains(const kestrin_ui_box &b, float x, float y) {
  return x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
}

}  // namespace

int32_t kestrin_ui_display_hit(const kestrin_home *home, float x, float y, int32_t *choice) {
  // Stands in for a null choice, so the code below can write through the pointer without checking.
  int32_t ignored = -1;
  if (choice == nullptr) choice = &ignored;
  *choice = -1;
  built b;
  build(home, &b);
  const kestrin_display_texts &t = b.texts;
  const kestrin_display_layout &l = b.layout;
  // Rows 6 and 7 are tried by box alone, as they have no chips in the main section.
  static constexpr int32_t main_boxes[9] = {0, 1, 2, 3, 4, 5, 6, 7, 19};
  static constexpr int32_t main_chips[5] = {0, 1, 2, 3, 4};
  const int32_t *chips = main_chips, *boxes = main_boxes;
  int chip_rows = 5, box_rows = 9;
  if (t.text_open != 0) {
    chips = boxes = text_rows;
    chip_rows = box_rows = 4;
  } else if (t.picture_open != 0) {
    chips = boxes = picture_rows;
    chip_rows = box_rows = 6;
  } else if (t.advanced_open != 0) {
    chips = boxes = advanced_rows;
    chip_rows = box_rows = 5;
  }
  // Chips of every listed row are tried before any row box, so a point where a chip overlaps a box
  // reports the chip. Dimmed and refused chips are reported too; the caller decides whether the
  // choice is allowed.
  for (int i = 0; i < chip_rows; ++i) {
    const int32_t row = chips[i];
    // Matches picture_section, which leaves this row out under the same condition.
    if (row == 21 && t.far_size_shown == 0) continue;
    const kestrin_display_row_layout &r = l.rows[row];
    const int32_t count = row == 1 ? std::min(r.chip_count, 4) : r.chip_count;  // never the Custom card
    for (int32_t c = 0; c < count; ++c)
      if (contains(r.chips[c].box, x, y)) {
        *choice = c;
        return row;
      }
  }
  for (int i = 0; i < box_rows; ++i)
    if (contains(l.rows[boxes[i]].box, x, y)) return boxes[i];
  return -1;
}
