/*
 * Turns the Display page's state into texts, then positions for a 16:9 or a 4:3 design, then draw
 * calls and click answers. The text stage reads the home and fills one plain struct; the layout
 * stage measures and places those texts without looking at the home; drawing and the hit test each
 * rebuild both stages on their own stack, so what is clicked matches what is drawn. The layout
 * starts zeroed, and whatever the open section does not lay keeps a zero size, which the drawing
 * helpers skip and the hit test cannot match. The order is therefore fixed: texts, layout, then
 * use, with the texts staying in place as long as the pointers taken from them. Beyond the stack,
 * the one thing calls share is the pixel buffer of the Text section's preview.
 */
#include "pages/display_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "core/message.h"
#include "pages/cartridge.h"
#include "pages/display.h"
#include "pages/display_text_layout.h"

// At 4:3 this line stands where the Window chips would be. window_4_3 measures it and row_note
// hands the same constant to the drawing, so the two must keep naming one string.
const char *const kestrin_display_one_size_note = "One size only here; Scaling in Picture can fill the screen.";
const char *const kestrin_ui_scaling_note = "Fill applies in fullscreen.";

namespace {

constexpr const char *window_note = "Each step is a whole multiple of the game's picture, so pixels stay sharp.";
constexpr const char *window_follows = "Window sizes follow the view: a farther view makes a larger window.";
// Serves as the Core row's note when neither a pause nor a missing core claims that line, and as
// the detail under the Core help in the 4:3 head.
constexpr const char *core_note = "Save states keep their core.";
constexpr const char *transitions_note = "A savestate taken with this on is refused with it off.";
constexpr const char *paused_notice = "Greyed rows change from the home screen; the rest applies at once.";
// Over a game that cannot play Enhanced most greyed rows change nowhere for it.
constexpr const char *paused_faithful_notice =
    "Greyed rows do not change for this game here; the rest applies at once.";

// The 4:3 design's short help by row id ("" where the row's help comes from elsewhere).
constexpr const char *help_4_3[kestrin_display_row_count] = {
    "",
    "",
    "Whole multiples of the picture: pixels stay sharp.",
    "How much of the world shows; farther asks more.",
    "Wide layout: hearts left, items right.",
    "",
    "",
    "Core, transitions, Vsync, workers, camera.",
    "Accurate: the reference. Fast: lighter.",
    "Rooms scroll into one another, swimming too.",
    "Auto: follows a display near 60 Hz.",
    "Two fill the view faster, on one more core.",
    "Sharp: exact pixels. Fill: the whole screen.",
    "Smooth: diagonal walks glide.",
    "Keeps the picture clear of hidden screen edges.",
    "",
    "",
    "",
    "",
    "Scaling, margin, colors, menus and scenes.",
    "Large: menus and scenes at their largest scale.",
    "Fitted: a Far made for this screen.",
    "Hidden: rooms you never entered stay dark.",
};

// Turns a null text into an empty one, so that later code can compare, measure and format it
// without a check; head_4_3, for one, hands the over line straight to strcmp.
const char *or_none(const char *text) { return text != nullptr ? text : ""; }
bool has_text(const char *text) { return text != nullptr && text[0] != 0; }

// 16:9 page constants.
constexpr float column_x = pl_column_x_16_9, column_width = pl_column_width_16_9;
// content_x is row_x plus 20, the same inset that kestrin_ui_display_row adds by itself. Rows
// built by hand and rows built there line up only while 909 + 20 = 929 holds, so move them
// together.
constexpr float row_x = 909.0f, row_width = 922.0f, label_x = pl_label_x_16_9, content_x = 929.0f;
constexpr float content_right = pl_right_16_9;
constexpr float first_row_y = pl_first_row_16_9, row_gap = pl_row_gap_16_9;
// 4:3 page constants.
constexpr float head_x_4_3 = pl_row_x_4_3, head_y_4_3 = 28.0f, rows_y_4_3 = pl_first_row_4_3;
constexpr float row_gap_4_3 = pl_row_gap_4_3;
// Chips start at 408 and wrap before 1356. The diagram and the wrapped notice use the farther
// edge, 1376.
constexpr float chips_x_4_3 = 408.0f, chips_right_4_3 = 1356.0f, right_4_3 = 1376.0f;
// The least room between a head line and the block at the upper right, and below the head before the rows.
constexpr float head_gap_4_3 = 24.0f;

// ---- Texts ----

double diagram_width_of(const kestrin_home *home) {
  // Gives the width of a box 243 high with the screen's proportions: 432 is 243 x 16/9 and 324 is
  // 243 x 4/3. A 1280x1024 screen gives 1280 x 243 / 1024 = 303.75, rounded to 304.
  if (kestrin_display_screen_4_3(home) == 0) return 432.0;
  const double w = home->display.screen_width, h = home->display.screen_height;
  // Without a known screen the box is a plain 4:3 one, which also keeps the division below away
  // from zero.
  if (!(w > 0 && h > 0)) return 324.0;
  // Long side over short side makes a portrait screen give the same box as a landscape one. The
  // cap matters when 4:3 is forced on a wide screen: 1920x1080 would give 432 and is held to 324.
  return std::min(324.0, std::floor(std::max(w, h) * 243.0 / std::min(w, h) + 0.5));
}

// Fills the Window row's texts and the left column's diagram. help_of and row layouts read
// reduced, one_size and diagram_caption afterwards, so this has to run before them.
void window_texts(const kestrin_home *home, kestrin_display_texts *t) {
  for (int32_t i = 0; i < kestrin_display_window_count; ++i) {
    // kestrin_display_window_texts takes one size for both of its buffers, so the chip text goes
    // to a local as large as the size text and is then copied with the chip field's own size.
    char chip[sizeof t->window_sizes[0]];
    kestrin_display_window_texts(home, i, chip, t->window_sizes[i], sizeof t->window_sizes[i]);
    kestrin_ui_copy_whole(t->window_chips[i], sizeof t->window_chips[i], chip);
    // The longest size text over Faithful and the three views becomes the chip's least width, so
    // the Window chips do not change width when the profile or the view changes.
    t->window_size_lengths[i] = kestrin_display_window_size_length(home, i);
  }
  // The usual note promises sharp pixels, which does not hold while Fill shows the picture at a
  // scale that is not whole; the Fill note replaces it then.
  t->window_note = kestrin_display_fill_softer(home) != 0 ? kestrin_display_fill_note : window_note;
  kestrin_display_reduced(home, t->reduced, sizeof t->reduced);
  // In Faithful the picture is 160x144 whatever the view.
  const char *follows = kestrin_display_played_profile(home) == 1 ? window_follows : "";
  // A window that was reduced, refused or limited to one size is the more pressing news, so the
  // hint that windows follow the view shows only when reduced is empty.
  t->window_fit = t->reduced[0] != 0 ? t->reduced : follows;
  t->one_size = kestrin_display_one_size(home);
  t->diagram_width = diagram_width_of(home);
  // The box passed here is the same diagram_width by 243 that the layouts draw around the picture.
  // Another height here would put the picture out of proportion with its frame.
  kestrin_display_diagram(home, t->diagram_width, 243.0, &t->diagram_picture_width, &t->diagram_picture_height,
                          t->diagram_caption, sizeof t->diagram_caption);
}

// Picks each row's one note line. For a row that locks in a pause, the reason it is locked takes
// the place of its usual note. Reads t->paused, which must be set before the call.
void row_notes(const kestrin_home *home, kestrin_display_texts *t) {
  const bool paused = t->paused != 0;
  const char *absent = kestrin_display_core_note(home);
  t->view_note = paused ? kestrin_display_pause_note(home, kestrin_display_row_view) : "";
  // The pause comes first: while paused the row is locked whatever the build offers, so the
  // missing core is reported only outside a pause.
  t->core_note = paused              ? kestrin_display_pause_note(home, kestrin_display_row_core)
                 : has_text(absent) ? absent
                                    : core_note;
  // A game that plays Faithful keeps no savestate with transitions on.
  const char *savestates = kestrin_display_played_profile(home) == 1 ? transitions_note : "";
  t->transitions_note = paused ? kestrin_display_pause_note(home, kestrin_display_row_transitions) : savestates;
  t->workers_note = paused ? kestrin_display_pause_note(home, kestrin_display_row_workers) : "";
  // Vsync and Camera are not among the rows a pause locks, so neither takes a pause note: Vsync
  // has no note at all, and Camera keeps its own in and out of a pause.
  t->vsync_note = "";
  t->camera_note = or_none(kestrin_display_camera_note(home));
}

void explanations(const kestrin_home *home, kestrin_display_texts *t) {
  t->colour_explanation = kestrin_display_colour_explanation(home, 0);
  t->transitions_explanation = kestrin_display_explanation(kestrin_display_row_transitions);
  t->vsync_explanation = kestrin_display_explanation(kestrin_display_row_vsync);
  t->core_explanation = kestrin_display_explanation(kestrin_display_row_core);
  t->workers_explanation = kestrin_display_explanation(kestrin_display_row_workers);
  t->scaling_explanation = kestrin_display_explanation(kestrin_display_row_scaling);
  t->hud_explanation = kestrin_display_explanation(kestrin_display_row_hud);
  t->margin_explanation = kestrin_display_explanation(kestrin_display_row_margin);
  t->text_link_explanation = kestrin_display_text_explanation(kestrin_display_row_text_link, 0);
  t->picture_explanation = kestrin_display_explanation(kestrin_display_row_picture);
  t->view_explanation = kestrin_display_explanation(kestrin_display_row_view);
  t->camera_explanation = kestrin_display_explanation(kestrin_display_row_camera);
  // The Text rows have consecutive ids, 15 to 18, and these arrays are indexed by id minus 15.
  // Placing another id between them would shift every entry.
  for (int32_t i = 0; i < kestrin_display_text_row_count; ++i) {
    t->text_explanations[i] = kestrin_display_text_explanation(kestrin_display_row_text + i, 0);
    t->text_notes[i] = kestrin_display_text_note(home, kestrin_display_row_text + i);
  }
  // Indexed by id minus kestrin_display_row_menus: Menus & scenes 0, Far size 1, Unvisited rooms
  // 2. This is the id order, not the order in which the rows are drawn.
  for (int32_t i = 0; i < kestrin_display_size_row_count; ++i) {
    t->size_explanations[i] = kestrin_display_explanation(kestrin_display_row_menus + i);
    kestrin_display_size_note(home, kestrin_display_row_menus + i, t->size_notes[i], sizeof t->size_notes[i]);
  }
}

void chip_texts(const kestrin_home *home, kestrin_display_texts *t) {
  for (int32_t i = 0; i < kestrin_display_quality_count; ++i)
    kestrin_display_quality_sets(home, i, t->quality_sets[i], sizeof t->quality_sets[i]);
  for (int32_t i = 0; i < 3; ++i) {
    kestrin_display_workers_choice(home, i, t->worker_chips[i], sizeof t->worker_chips[i]);
    kestrin_display_view_size(home, i, t->view_sizes[i], sizeof t->view_sizes[i]);
  }
  // The index has two meanings here: 0 or 1 is Sharp or Fill for the scaling size, and Faithful or
  // Enhanced for the profile size.
  for (int32_t i = 0; i < 2; ++i) {
    kestrin_display_scaling_size(home, i, t->scaling_sizes[i], sizeof t->scaling_sizes[i]);
    kestrin_profile_size(home, i, t->profile_sizes[i], sizeof t->profile_sizes[i]);
  }
}

// The focused row's help and its detail (Part of the 4:3 head).
void help_of(const kestrin_home *home, kestrin_display_texts *t) {
  // The focus is used as an index into the help table, so an id outside it is treated as Profile
  // instead of being read past the end.
  const int32_t f = home->focus_row >= 0 && home->focus_row < kestrin_display_row_count ? home->focus_row
                                                                                        : kestrin_display_row_profile;
  // Start from the table and an empty detail; the cases below replace what depends on the current
  // state. Rows without a case keep exactly these two values.
  t->help = help_4_3[f];
  t->help_detail = "";
  char *buffer = t->help_buffer;
  const size_t size = sizeof t->help_buffer;
  switch (f) {
    case kestrin_display_row_profile:
      // When the game plays Faithful for a reason of its own, the help gives that reason. A
      // refused game outside a pause gets it only if Enhanced was chosen, since otherwise nothing
      // the player asked for is missing.
      if (kestrin_display_enhanced_falls_back(home) != 0 ||
          (home->paused != 0 && kestrin_display_enhanced_refused(home) != 0))
        t->help = kestrin_display_profile_note(home);
      else
        t->help =
            kestrin_display_played_profile(home) == 1 ? "The wide world, drawn back." : "The game as it was, 160×144.";
      break;
    case kestrin_display_row_quality:
      // The short line needs a buffer of its own because quality_line already holds the long form,
      // which the 16:9 row shows.
      kestrin_display_quality_text(home, 1, t->short_quality_line, sizeof t->short_quality_line);
      t->help = t->short_quality_line;
      t->help_detail = kestrin_display_quality_note(home, 1);
      break;
    case kestrin_display_row_window:
      if (kestrin_display_fill_softer(home) != 0) t->help = kestrin_display_fill_note;
      t->help_detail = t->reduced;
      // The reduced note is the detail unless there is none or just one size fits. In the second
      // case the 4:3 row itself already carries the one-size note, so the diagram's caption is
      // more useful here.
      if (t->reduced[0] == 0 || t->one_size != 0) {
        kestrin_message_set(buffer, size, "%s.", t->diagram_caption);
        t->help_detail = buffer;
      }
      break;
    case kestrin_display_row_view:
      kestrin_display_far_note(home, buffer, size);
      // The far note may be empty, which leaves the buffer an empty string and the detail line
      // undrawn.
      t->help_detail = buffer;
      break;
    case kestrin_display_row_text_link:
      t->help = kestrin_display_text_explanation(kestrin_display_row_text_link, 1);
      // Uses text_summary, so the summary has to be written before help_of runs.
      kestrin_message_set(buffer, size, "%s.", t->text_summary);
      t->help_detail = buffer;
      break;
    case kestrin_display_row_colour:
      t->help = kestrin_display_colour_explanation(home, 1);
      break;
    case kestrin_display_row_core:
      t->help_detail = core_note;
      break;
    case kestrin_display_row_transitions:
      if (kestrin_display_played_profile(home) == 1) t->help_detail = "Savestates with it on need it on.";
      break;
    case kestrin_display_row_scaling:
      t->help_detail = kestrin_ui_scaling_note;
      break;
    case kestrin_display_row_camera:
      t->help_detail = t->camera_note;
      break;
    case kestrin_display_row_text:
    case kestrin_display_row_text_box:
    case kestrin_display_row_text_size:
    case kestrin_display_row_text_speed:
      t->help = kestrin_display_text_explanation(f, 1);
      t->help_detail = t->text_notes[f - kestrin_display_row_text];
      break;
    case kestrin_display_row_menus:
    case kestrin_display_row_far_size:
    case kestrin_display_row_unvisited:
      t->help_detail = t->size_notes[f - kestrin_display_row_menus];
      break;
    default:
      break;
  }
  // Runs after the switch so that a locked row's detail is the pause note whatever its case chose.
  // That note may be empty, and then the row shows no detail.
  if (kestrin_display_pause_locked(home, f) != 0) t->help_detail = kestrin_display_pause_note(home, f);
}

}  // namespace

// Fills every text the page can show, whichever section is open, except the preview. Several
// pointers in the result lead to buffers inside the same struct, such as help_detail to
// help_buffer or window_fit to reduced, so a copy would still point into the original.
void kestrin_ui_display_texts(const kestrin_home *home, kestrin_display_texts *t) {
  // Zeroing makes the strings empty and the pointers null, so that a member not filled below, such
  // as the preview while the Text section is closed, is not left with stack contents.
  std::memset(t, 0, sizeof *t);
  t->section = kestrin_display_section(home);
  t->advanced_open = home->advanced_open;
  t->picture_open = home->picture_open;
  t->text_open = home->text_open;
  t->far_size_shown = kestrin_display_far_size_shown(home);
  // Set before row_notes and the quality note, which read the pause from this struct rather than
  // from the home.
  t->paused = home->paused;
  t->notice = kestrin_display_enhanced_refused(home) != 0 ? paused_faithful_notice : paused_notice;
  const int32_t hero = kestrin_home_hero(home);
  t->over = or_none(kestrin_home_over(hero));
  t->title = or_none(kestrin_home_title(hero));
  window_texts(home, t);
  t->profile_note = kestrin_display_profile_note(home);
  kestrin_display_quality_text(home, 0, t->quality_line, sizeof t->quality_line);
  t->quality_note = t->paused != 0 ? kestrin_display_pause_note(home, kestrin_display_row_quality)
                                   : kestrin_display_quality_note(home, 0);
  explanations(home, t);
  row_notes(home, t);
  chip_texts(home, t);
  kestrin_display_text_summary(home, t->text_summary, sizeof t->text_summary);
  kestrin_display_picture_summary(home, t->picture_summary, sizeof t->picture_summary);
  if (t->text_open != 0) kestrin_display_text_preview(home, &t->preview);
  // Last, because the help reuses reduced, one_size, the diagram caption, the text summary, the
  // camera note and the Text and size notes filled above.
  help_of(home, t);
}

// Gives a row's chip names and details and returns their number, 0 for the links and unknown ids.
// Details are null where the row has none; names past the count are left unwritten. Texts that
// depend on the state point into t, so they last only as long as t does.
int32_t kestrin_display_row_chips(const kestrin_display_texts *t, int32_t row,
                                  const char *names[kestrin_display_chip_limit],
                                  const char *details[kestrin_display_chip_limit]) {
  const char *const *list = nullptr;
  int32_t count = 0;
  // All entries are cleared, not just the row's own, because options_4_3 looks at details[0] to
  // decide whether the chips have a second line.
  for (int32_t i = 0; i < kestrin_display_chip_limit; ++i) details[i] = nullptr;
  auto from = [&](const char *const *choices, int32_t n) {
    list = choices;
    count = n;
  };
  switch (row) {
    case kestrin_display_row_profile:
      from(kestrin_profile_names, 2);
      for (int32_t i = 0; i < 2; ++i) details[i] = t->profile_sizes[i];
      break;
    case kestrin_display_row_quality:
      from(kestrin_display_quality_names, kestrin_display_quality_count);
      for (int32_t i = 0; i < kestrin_display_quality_count; ++i) details[i] = t->quality_sets[i];
      break;
    case kestrin_display_row_window:
      // The names are buffers in t instead of a constant table, so this row fills them directly
      // and returns before the copy loop at the end, where list would still be null. The workers
      // row does the same.
      count = kestrin_display_window_count;
      for (int32_t i = 0; i < kestrin_display_window_count; ++i) {
        names[i] = t->window_chips[i];
        details[i] = t->window_sizes[i];
      }
      return count;
    case kestrin_display_row_view:
      from(kestrin_display_view_names, 3);
      for (int32_t i = 0; i < 3; ++i) details[i] = t->view_sizes[i];
      break;
    case kestrin_display_row_hud:
      from(kestrin_display_hud_choices, 3);
      break;
    case kestrin_display_row_colour:
      from(kestrin_display_colour_choices, 2);
      break;
    case kestrin_display_row_core:
      from(kestrin_display_core_choices, 2);
      break;
    case kestrin_display_row_transitions:
      from(kestrin_ui_transition_choices, 2);
      break;
    case kestrin_display_row_vsync:
      from(kestrin_display_vsync_choices, 3);
      break;
    case kestrin_display_row_workers:
      count = 3;
      for (int32_t i = 0; i < 3; ++i) names[i] = t->worker_chips[i];
      return count;
    case kestrin_display_row_scaling:
      from(kestrin_display_scaling_choices, 2);
      for (int32_t i = 0; i < 2; ++i) details[i] = t->scaling_sizes[i];
      break;
    case kestrin_display_row_camera:
      from(kestrin_display_camera_choices, 2);
      break;
    case kestrin_display_row_margin:
      from(kestrin_display_margin_choices, 4);
      break;
    case kestrin_display_row_text:
    case kestrin_display_row_text_box:
    case kestrin_display_row_text_size:
    case kestrin_display_row_text_speed: {
      // The number of choices differs between the Text rows and comes from the module that owns
      // them.
      int32_t n = 0;
      const char *const *choices = kestrin_display_text_row_choices(row, &n);
      from(choices, n);
      break;
    }
    case kestrin_display_row_menus:
      from(kestrin_display_menus_choices, 2);
      break;
    case kestrin_display_row_far_size:
      from(kestrin_display_far_size_choices, 2);
      break;
    case kestrin_display_row_unvisited:
      from(kestrin_display_unvisited_choices, 2);
      break;
    default:
      return 0;
  }
  for (int32_t i = 0; i < count; ++i) names[i] = list[i];
  return count;
}

// ---- Row builders ----

float kestrin_ui_display_row(float x, float y, float width, const char *label, float label_x_, const char *explanation,
                             float minimum_text, const char *const *notes, int note_count, const char *const *names,
                             const char *const *details, int chip_count, kestrin_display_row_layout *out) {
  // Both insets are 20. For the page's own rows, x 909 and width 922 give the text from 929 to
  // 1811.
  const float right = x + width - 20.0f, text_x = x + 20.0f;
  kestrin_ui_wrap(&kestrin_ui_row_label, label, 200.0f, label_x_, y + 18.0f, &out->label);
  // Starting 24 beyond the right edge cancels the 24 gap subtracted from the wrap width, so a row
  // without chips wraps its explanation over the full 882.
  float chips_height = 0.0f, chips_left = right + 24.0f;
  if (chip_count > 0) {
    // The chips go first because the explanation wraps in whatever width they leave: from the
    // text's left edge to 24 before the first chip.
    pl_choices(names, details, chip_count, right, y + 14.0f, out->chips);
    chips_left = out->chips[0].box.x;
    for (int i = 0; i < chip_count; ++i) chips_height = pl_max_f(chips_height, out->chips[i].box.height);
  }
  out->chip_count = chip_count;
  kestrin_ui_wrap(&kestrin_ui_row_text, explanation, chips_left - 24.0f - text_x, text_x, y + 14.0f,
                  &out->explanation);
  // A short explanation still takes the minimum height, so the note below it stays at the same
  // distance in rows of one and of two lines.
  const float block = pl_max_f(out->explanation.height, minimum_text);
  float content = block;
  // Every note adds its height plus 2 to the content, but only the first is kept in the layout to
  // be drawn.
  for (int i = 0; i < note_count; ++i) {
    kestrin_ui_line line;
    pl_line_at(&line, &kestrin_ui_row_note, notes[i], text_x, 0.0f, 0.0f);
    if (i == 0) out->note = line;
    content += line.height + 2.0f;
  }
  // The taller of text and chips sets the inner height and the other is centered in it. With 58 of
  // text, no note and chips 90 high, inner is 90, the text starts at y + 14 + 16 = y + 30, and the
  // box is 90 + 28 = 118 high.
  const float inner = pl_max_f(content, chips_height);
  const float top = y + 14.0f + (inner - content) / 2.0f;
  pl_move_wrapped(&out->explanation, top);
  if (note_count > 0) pl_move_line(&out->note, text_x, top + block + 2.0f);
  for (int i = 0; i < chip_count; ++i) pl_shift_option(&out->chips[i], 0.0f, (inner - chips_height) / 2.0f);
  pl_box(&out->box, x, y, width, inner + 28.0f);
  // The result is how far the row reaches below y, not a position. A label of several lines can be
  // taller than the box, which does not grow with it, so the next row has to start from this
  // value.
  return pl_max_f(inner + 28.0f, out->label.height + 18.0f);
}

// Lays the label and the box of a 4:3 row around an item of the given height and returns the y at
// which the item is centered. The row's bottom has to be read from the box.
float kestrin_ui_display_row_4_3(float y, const char *label, float item_height, kestrin_display_row_layout *out) {
  kestrin_ui_wrap(&kestrin_ui_row_label_4_3, label, 300.0f, pl_label_x_4_3, 0.0f, &out->label);
  // At least 90, so rows with small items keep the height of a usual chip. An item of 192 beside a
  // label of 40 at y 200 gives a box 202 high, the label at 281 and 205 returned.
  const float k = std::max({90.0f, out->label.height, item_height});
  pl_box(&out->box, head_x_4_3, y, pl_row_width_4_3, k + 10.0f);
  pl_move_wrapped(&out->label, y + 5.0f + (k - out->label.height) / 2.0f);
  return y + 5.0f + (k - item_height) / 2.0f;
}

namespace {

// How a 4:3 row lays its chips: the detail style, the padding around the widest text, the gap between chips
// (and lines) and the least detail width in characters.
struct chips_4_3 {
  const kestrin_ui_style *detail_style;
  float padding, gap;
};
// The padding counts both sides together, because the text is centered in the chip: 48 leaves 24
// left and right of the widest line. The Quality row's tighter form needs less width for its five
// cards.
constexpr chips_4_3 option_chips_4_3 = {&kestrin_ui_option_size_4_3, 48.0f, 12.0f};
constexpr chips_4_3 quality_chips_4_3 = {&kestrin_ui_quality_sets_4_3, 28.0f, 10.0f};

// Lays the chips left to right from x 408 at y 0; returns their total height.
float lay_chips_4_3(const chips_4_3 &form, const char *const *names, const char *const *details,
                    const int *minimum_characters, int count, kestrin_ui_chip *chips) {
  // Lines fill from left to right and break before a chip would pass 1356. Five chips 200 wide
  // start at 408, 620, 832 and 1044; the fifth would end at 1456, so it goes to 408 on a second
  // line at 102, and the total height is 192.
  float x = chips_x_4_3, line_y = 0.0f, line_height = 0.0f;
  for (int i = 0; i < count; ++i) {
    kestrin_ui_chip &chip = chips[i];
    // Clearing the chip leaves the detail at zero size when the row has no details, and the
    // widths, heights and the move below rely on that.
    chip = {};
    pl_line_at(&chip.name, &kestrin_ui_row_button_4_3, names[i], 0.0f, 0.0f, 0.0f);
    const char *detail = details != nullptr ? details[i] : nullptr;
    if (details != nullptr) pl_line_at(&chip.detail, form.detail_style, or_none(detail), 0.0f, 0.0f, 0.0f);
    float widest = pl_max_f(chip.name.width, chip.detail.width);
    // The reserved width is measured in the detail style, so a chip is as wide as its longest
    // possible size text even while a shorter one is shown.
    if (minimum_characters != nullptr)
      widest = pl_max_f(widest, pl_characters(form.detail_style, minimum_characters[i]));
    const float width = pl_max_f(110.0f, widest + form.padding);
    const float text_height = chip.name.height + chip.detail.height;
    const float height = pl_max_f(90.0f, text_height + 12.0f);
    // The first chip of a line is placed even when it is too wide by itself; without this test it
    // would open one empty line after another line.
    if (x > chips_x_4_3 && x + width > chips_right_4_3) {
      x = chips_x_4_3;
      line_y += line_height + form.gap;
      line_height = 0.0f;
    }
    pl_box(&chip.box, x, line_y, width, height);
    const float text_top = line_y + (height - text_height) / 2.0f;
    pl_move_line(&chip.name, x + (width - chip.name.width) / 2.0f, text_top);
    if (chip.detail.height > 0.0f)
      pl_move_line(&chip.detail, x + (width - chip.detail.width) / 2.0f, text_top + chip.name.height);
    // The line is as high as its tallest chip, and the next line starts below that plus the gap.
    line_height = pl_max_f(line_height, height);
    x += width + form.gap;
  }
  return count > 0 ? line_y + line_height : 0.0f;
}

// Lays the chips at y 0 first, because the row can be sized and centered only once their total
// height is known, and then moves them into place. Returns the row's bottom, without a gap.
float chips_row_4_3(const chips_4_3 &form, float y, int32_t row, const char *const *names, const char *const *details,
                    const int *minimum_characters, int count, kestrin_display_layout *layout) {
  kestrin_display_row_layout &r = layout->rows[row];
  const float height = lay_chips_4_3(form, names, details, minimum_characters, count, r.chips);
  r.chip_count = count;
  const float top = kestrin_ui_display_row_4_3(y, kestrin_display_labels[row], height, &r);
  for (int i = 0; i < count; ++i) pl_shift_option(&r.chips[i], 0.0f, top);
  return r.box.y + r.box.height;
}

}  // namespace

float kestrin_ui_display_options_row_4_3(float y, int32_t row, const char *const *names, const char *const *details,
                                         const int *minimum_characters, int chip_count,
                                         kestrin_display_layout *layout) {
  return chips_row_4_3(option_chips_4_3, y, row, names, details, minimum_characters, chip_count, layout);
}

namespace {

// ---- 16:9 ----

// A row by the page's three forms: chips (with their details when the row has them), the explanation at least
// minimum tall, and a note line (kept even when empty for form 1, only when present otherwise).
float form_row(const kestrin_display_texts *t, int32_t row, float y, const char *explanation, float minimum,
               const char *note, bool always_note, kestrin_display_layout *layout) {
  // Only positions go into the layout. The names and details are measured and dropped here, and
  // the drawing asks kestrin_display_row_chips for them again.
  const char *names[kestrin_display_chip_limit], *details[kestrin_display_chip_limit];
  const int count = kestrin_display_row_chips(t, row, names, details);
  // An always_note row reserves the note's line even when the text is empty, so Core and
  // Continuous transitions keep their height when a note comes or goes.
  const int notes = always_note || has_text(note) ? 1 : 0;
  const char *note_text = or_none(note);
  return kestrin_ui_display_row(row_x, y, row_width, kestrin_display_labels[row], label_x, explanation, minimum,
                                &note_text, notes, names, details, count, &layout->rows[row]);
}

void label_16_9(int32_t row, float y, kestrin_display_row_layout *r) {
  kestrin_ui_wrap(&kestrin_ui_row_label, kestrin_display_labels[row], 200.0f, label_x, y + 18.0f, &r->label);
}

// The height of the tallest chip, for chips on a single line; 0 for a row without chips.
float chips_height_of(const kestrin_display_row_layout &r) {
  float h = 0.0f;
  for (int i = 0; i < r.chip_count; ++i) h = pl_max_f(h, r.chips[i].box.height);
  return h;
}

// Chips laid from the right edge at y, then moved to start at x 929.
void chips_from_left(const kestrin_display_texts *t, int32_t row, float y, kestrin_display_row_layout *r) {
  const char *names[kestrin_display_chip_limit], *details[kestrin_display_chip_limit];
  r->chip_count = kestrin_display_row_chips(t, row, names, details);
  pl_choices(names, details, r->chip_count, content_right, y, r->chips);
  // One shift for all chips keeps the distances that pl_choices gave them. It is taken from the
  // first chip, so this is for rows that have at least one.
  const float dx = content_x - r->chips[0].box.x;
  for (int i = 0; i < r->chip_count; ++i) pl_shift_option(&r->chips[i], dx, 0.0f);
}

// Lays framed chips 14 below the row's top and returns the height they take. The minimum holds a
// least detail length per chip, or is null when the widths may follow the texts.
float framed_row(const kestrin_display_texts *t, int32_t row, float y, const int *minimum,
                 kestrin_display_row_layout *r) {
  const char *names[kestrin_display_chip_limit], *details[kestrin_display_chip_limit];
  r->chip_count = kestrin_display_row_chips(t, row, names, details);
  return pl_framed(names, details, minimum, r->chip_count, content_x, y + 14.0f, r->chips);
}

float profile_16_9(const kestrin_display_texts *t, kestrin_display_layout *layout) {
  kestrin_display_row_layout &r = layout->rows[kestrin_display_row_profile];
  label_16_9(kestrin_display_row_profile, first_row_y, &r);
  const float chips = framed_row(t, kestrin_display_row_profile, first_row_y, nullptr, &r);
  const float note_y = first_row_y + 14.0f + chips + 10.0f;
  pl_line_at(&r.text, &kestrin_ui_row_text, t->profile_note, content_x, note_y, 32.0f);
  // The note gets 64, twice its pitch of 32, and 14 below it. With chips 100 high the box is 14 +
  // 100 + 10 + 64 + 14 = 202, whatever the note says.
  pl_box(&r.box, row_x, first_row_y, row_width, note_y + 64.0f + 14.0f - first_row_y);
  return pl_max_f(r.box.height, r.label.height + 18.0f);
}

float quality_16_9(const kestrin_display_texts *t, float y, kestrin_display_layout *layout) {
  kestrin_display_row_layout &r = layout->rows[kestrin_display_row_quality];
  label_16_9(kestrin_display_row_quality, y, &r);
  chips_from_left(t, kestrin_display_row_quality, y + 14.0f, &r);
  pl_line_at(&r.text, &kestrin_ui_row_text, t->quality_line, content_x, y + 14.0f + chips_height_of(r) + 10.0f,
             32.0f);
  pl_line_at(&r.note, &kestrin_ui_row_note, t->quality_note, content_x, r.text.y + r.text.height + 2.0f, 28.0f);
  // The height follows the stacked lines themselves: it ends 14 below the note's bottom.
  pl_box(&r.box, row_x, y, row_width, r.note.y + r.note.height + 14.0f - y);
  return pl_max_f(r.box.height, r.label.height + 18.0f);
}

float window_16_9(const kestrin_display_texts *t, float y, kestrin_display_layout *layout) {
  kestrin_display_row_layout &r = layout->rows[kestrin_display_row_window];
  label_16_9(kestrin_display_row_window, y, &r);
  // No note is laid in this row. At 16:9 the window's notes stand in the left column under the
  // diagram.
  const float chips = framed_row(t, kestrin_display_row_window, y, t->window_size_lengths, &r);
  pl_box(&r.box, row_x, y, row_width, chips + 28.0f);
  return pl_max_f(r.box.height, r.label.height + 18.0f);
}

float margin_16_9(const kestrin_display_texts *t, float y, kestrin_display_layout *layout) {
  kestrin_display_row_layout &r = layout->rows[kestrin_display_row_margin];
  label_16_9(kestrin_display_row_margin, y, &r);
  // This row uses 8 above and below instead of the 14 of the others, and puts its explanation
  // under the chips, where it can take the full 882.
  chips_from_left(t, kestrin_display_row_margin, y + 8.0f, &r);
  const float chips = chips_height_of(r);
  kestrin_ui_wrap(&kestrin_ui_row_text, t->margin_explanation, 882.0f, content_x, y + 8.0f + chips + 6.0f,
                  &r.explanation);
  // The explanation counts for at least 58, and the 16 is the two insets of 8. Chips 50 high with
  // a short explanation give 58 + 6 + 50 + 16 = 130.
  pl_box(&r.box, row_x, y, row_width, pl_max_f(58.0f, r.explanation.height) + 6.0f + chips + 16.0f);
  return pl_max_f(r.box.height, r.label.height + 18.0f);
}

// Each builder returns its height, so y moves on by that and the gap. The last row adds no gap:
// the result is the bottom edge that the panel is drawn to.
float main_rows_16_9(const kestrin_display_texts *t, kestrin_display_layout *layout) {
  float y = first_row_y + profile_16_9(t, layout) + row_gap;
  y += quality_16_9(t, y, layout) + row_gap;
  y += window_16_9(t, y, layout) + row_gap;
  y += form_row(t, kestrin_display_row_view, y, t->view_explanation, 0.0f, t->view_note, false, layout) + row_gap;
  y += form_row(t, kestrin_display_row_hud, y, t->hud_explanation, 0.0f, nullptr, false, layout) + row_gap;
  y += kestrin_ui_text_link_16_9(t, row_x, y, row_width, label_x, layout) + row_gap;
  return y + kestrin_ui_picture_link_16_9(t, row_x, y, row_width, label_x, layout);
}

float advanced_rows_16_9(const kestrin_display_texts *t, kestrin_display_layout *layout) {
  float y = first_row_y;
  y += form_row(t, kestrin_display_row_core, y, t->core_explanation, 58.0f, t->core_note, true, layout) + row_gap;
  y += form_row(t, kestrin_display_row_transitions, y, t->transitions_explanation, 58.0f, t->transitions_note, true,
                layout) +
       row_gap;
  y += form_row(t, kestrin_display_row_vsync, y, t->vsync_explanation, 58.0f, nullptr, false, layout) + row_gap;
  y += form_row(t, kestrin_display_row_workers, y, t->workers_explanation, 58.0f, t->workers_note, false, layout) +
       row_gap;
  return y + form_row(t, kestrin_display_row_camera, y, t->camera_explanation, 58.0f, t->camera_note, false, layout);
}

// The Advanced and Picture sections' rows in their order.
constexpr int32_t advanced_rows[] = {kestrin_display_row_core, kestrin_display_row_transitions,
                                     kestrin_display_row_vsync, kestrin_display_row_workers,
                                     kestrin_display_row_camera};
// Far size is part of this list even when it is hidden. Code that walks the list tests
// far_size_shown or relies on the row's zero box.
constexpr int32_t picture_rows[] = {kestrin_display_row_scaling, kestrin_display_row_margin,
                                    kestrin_display_row_colour,  kestrin_display_row_far_size,
                                    kestrin_display_row_menus,   kestrin_display_row_unvisited};
// The three size rows in their drawing order, Far size only while it shows.
constexpr int32_t size_rows[kestrin_display_size_row_count] = {kestrin_display_row_far_size, kestrin_display_row_menus,
                                                               kestrin_display_row_unvisited};

float picture_rows_16_9(const kestrin_display_texts *t, kestrin_display_layout *layout) {
  float y = first_row_y;
  y += form_row(t, kestrin_display_row_scaling, y, t->scaling_explanation, 58.0f, kestrin_ui_scaling_note, true,
                layout) +
       row_gap;
  y += margin_16_9(t, y, layout) + row_gap;
  // From here bottom is the end of the last row laid and the gap goes before the next one, so
  // hiding Far size leaves neither a hole nor a trailing gap.
  float bottom = y + form_row(t, kestrin_display_row_colour, y, t->colour_explanation, 58.0f, nullptr, false, layout);
  for (const int32_t row : size_rows) {
    if (row == kestrin_display_row_far_size && t->far_size_shown == 0) continue;
    y = bottom + row_gap;
    // The drawing order differs from the id order: Far size comes first here but has entry 1,
    // because the arrays are indexed from Menus & scenes.
    const int32_t i = row - kestrin_display_row_menus;
    bottom = y + form_row(t, row, y, t->size_explanations[i], 58.0f, t->size_notes[i], false, layout);
  }
  return bottom;
}

// The left column's diagram, its caption and the window notes from y; returns the window note's bottom.
float diagram_16_9(const kestrin_display_texts *t, float y, kestrin_display_layout *layout) {
  const float outer_w = t->diagram_width > 0 ? static_cast<float>(t->diagram_width) : 432.0f;
  pl_box(&layout->diagram_outer, column_x, y, outer_w, 243.0f);
  // At least 1 of the frame stays visible on each side when the picture fills the screen: a width
  // of 432 is drawn 430 wide, starting 1 further in.
  const float pw = std::min(static_cast<float>(t->diagram_picture_width), outer_w - 2.0f);
  const float ph = static_cast<float>(t->diagram_picture_height);
  pl_box(&layout->diagram_picture, column_x + (outer_w - pw) / 2.0f, y + (243.0f - ph) / 2.0f, pw, ph);
  pl_line_at(&layout->diagram_caption, &kestrin_ui_diagram_label, t->diagram_caption, column_x, y + 243.0f + 12.0f,
             0.0f);
  const float caption_bottom = layout->diagram_caption.y + layout->diagram_caption.height;
  pl_wrap_pretty_lines(&kestrin_ui_diagram_label, t->window_note, column_width, column_x, caption_bottom + 12.0f,
                       29.0f, &layout->window_note);
  const float note_bottom = caption_bottom + 12.0f + layout->window_note.height;
  pl_wrap_pretty_lines(&kestrin_ui_row_note, t->window_fit, column_width, column_x, note_bottom + 12.0f, 29.0f,
                       &layout->window_fit);
  // The window_fit note is left out of the result on purpose: advanced_link_16_9 reserves room for
  // that note itself.
  return note_bottom;
}

void advanced_link_16_9(float note_bottom, kestrin_display_layout *layout) {
  // The fit note counts for at least 58, two lines at its pitch of 29. The link thus stays where
  // it is while that note appears, changes or vanishes within two lines.
  const float u = note_bottom + 12.0f + pl_max_f(layout->window_fit.height, 58.0f) + 40.0f;
  pl_line_at(&layout->link_label, &kestrin_ui_row_label, kestrin_display_labels[kestrin_display_row_advanced], column_x,
             0.0f, 0.0f);
  // The label and the mark are both centered in this height, so they share a middle line whichever
  // is taller.
  const float w = pl_max_f(12.0f, layout->link_label.height);
  pl_move_line(&layout->link_label, column_x, u + 8.0f + (w - layout->link_label.height) / 2.0f);
  const float mark_x = column_x + layout->link_label.width + 14.0f;
  pl_box(&layout->link_mark, mark_x, u + 8.0f + (w - 12.0f) / 2.0f, 9.0f, 12.0f);
  // The focus box is wider than its content: it runs from 84 to 12 beyond the mark, and reaches 8
  // above and below.
  pl_box(&layout->rows[kestrin_display_row_advanced].box, 84.0f, u, mark_x + 9.0f + 12.0f - 84.0f, w + 16.0f);
}

void display_16_9(const kestrin_display_texts *t, kestrin_display_layout *layout) {
  kestrin_ui_layout_page_head(0, t->section, t->over, t->title, nullptr, &layout->head);
  const kestrin_ui_wrapped &title = layout->head.title;
  // The column continues below the title's last line, or below the line over it when the title has
  // no lines of its own.
  float e = title.count > 0 ? title.boxes[0].y + title.height : layout->head.over.y + layout->head.over.height;
  if (t->paused != 0) {
    pl_wrap_pretty_lines(&kestrin_ui_row_note, t->notice, column_width, column_x, e + 20.0f, 29.0f,
                         &layout->notice);
    e += 20.0f + layout->notice.height;
  }
  const float y0 = 56.0f + e;
  // Has to be set by hand: the zero left by memset is the id of Profile, and the drawing would
  // take that for the link's row.
  layout->link_row = kestrin_display_link_none;
  float bottom = 0.0f;
  if (t->text_open != 0) {
    bottom = kestrin_ui_text_page_16_9(t, y0, row_x, first_row_y, row_width, label_x, layout);
  } else {
    // The diagram is laid for every section but Text. Only the main section has the Advanced link
    // below it.
    const float note_bottom = diagram_16_9(t, y0, layout);
    if (t->advanced_open != 0) {
      bottom = advanced_rows_16_9(t, layout);
    } else if (t->picture_open != 0) {
      bottom = picture_rows_16_9(t, layout);
    } else {
      layout->link_row = kestrin_display_row_advanced;
      advanced_link_16_9(note_bottom, layout);
      bottom = main_rows_16_9(t, layout);
    }
  }
  // The panel comes last because its height depends on where the open section's rows end.
  pl_panel_16_9(&layout->panel, bottom);
}

// ---- 4:3 ----

// The boxes at the upper right that the head's lines keep clear of: the diagram and the Advanced button.
struct head_block_4_3 {
  kestrin_ui_box boxes[2];
  int count;
};

// A head line at (64, y); one that would reach into a box of the block (or come nearer to it than the head gap)
// goes below that box, where it is checked again. The line's bottom.
float head_line_4_3(kestrin_ui_line *line, const kestrin_ui_style *style, const char *text, float y, float pitch,
                    const head_block_4_3 &block) {
  pl_line_at(line, style, text, head_x_4_3, y, pitch);
  for (bool moved = line->width > 0.0f; moved;) {
    moved = false;
    for (int i = 0; i < block.count; ++i) {
      const kestrin_ui_box &b = block.boxes[i];
      if (line->y < b.y + b.height && b.y < line->y + line->height &&
          head_x_4_3 + line->width > b.x - head_gap_4_3) {
        pl_move_line(line, head_x_4_3, b.y + b.height + 4.0f);
        moved = true;
      }
    }
  }
  return line->y + line->height;
}

// The head: the section and title on one baseline, then the focused row's help, its detail and, while paused, the
// notice, each 4 below the one before and clear of the block at the upper right. Returns the head's bottom.
float head_4_3(const kestrin_display_texts *t, const head_block_4_3 &block, kestrin_display_layout *layout) {
  kestrin_ui_line lines[2];
  // The section is measured first because the title starts 24 after its right end. pl_baseline_row
  // then sets the two, which differ in style, on one baseline.
  pl_line_at(&lines[0], &kestrin_ui_page_section_4_3, t->section, head_x_4_3, head_y_4_3, 0.0f);
  // That one over text is joined with the title into one line. For another over text the 4:3 head
  // shows the title alone. The joined text is kept in the layout because the drawing needs it too.
  if (std::strcmp(t->over, "Oracle of") == 0)
    kestrin_message_set(layout->title_text, sizeof layout->title_text, "%s %s", t->over, t->title);
  else
    kestrin_ui_copy_whole(layout->title_text, sizeof layout->title_text, t->title);
  pl_line_at(&lines[1], &kestrin_ui_display_title_4_3, layout->title_text,
             head_x_4_3 + lines[0].width + 24.0f, head_y_4_3, 0.0f);
  const float b = pl_baseline_row(lines, 2, head_y_4_3);
  layout->head.section = lines[0];
  layout->title_line = lines[1];
  float bottom = head_line_4_3(&layout->help, &kestrin_ui_help_4_3, t->help, b + 4.0f, 47.0f, block);
  bottom = head_line_4_3(&layout->help_detail, &kestrin_ui_row_note_4_3, t->help_detail, bottom + 4.0f, 40.0f, block);
  if (t->paused != 0) {
    // This line is only a probe. It finds the y at which the notice is clear of the block, and the
    // notice is then wrapped from there across 1312, the width from 64 to 1376.
    kestrin_ui_line first;
    const float y = head_line_4_3(&first, &kestrin_ui_page_note_4_3, t->notice, bottom + 4.0f, 33.0f, block) -
                    first.height;
    pl_wrap_lines(&kestrin_ui_page_note_4_3, t->notice, 1312.0f, head_x_4_3, y, 33.0f, &layout->notice);
    bottom = y + layout->notice.height;
  }
  return bottom;
}

// Halves rounded up.
float half_up(double v) { return static_cast<float>(std::floor(v / 2.0 + 0.5)); }

// The 16:9 diagram at half size: 432 by 243 becomes 216 by 122, as 121.5 rounds up. Returns the
// frame's width, which the Advanced button needs to stand left of it.
float diagram_4_3(const kestrin_display_texts *t, kestrin_display_layout *layout) {
  const float bw = t->diagram_width > 0 ? half_up(t->diagram_width) : 216.0f;
  pl_box(&layout->diagram_outer, right_4_3 - bw, head_y_4_3, bw, 122.0f);
  const float pw = std::min(bw - 2.0f, half_up(t->diagram_picture_width));
  const float ph = half_up(t->diagram_picture_height);
  // Rounding the margins up puts the picture's corner on a whole unit when the difference in size
  // is odd.
  pl_box(&layout->diagram_picture, right_4_3 - bw + std::ceil((bw - pw) / 2.0f),
         head_y_4_3 + std::ceil((122.0f - ph) / 2.0f), pw, ph);
  return bw;
}

void advanced_button_4_3(float bw, kestrin_display_layout *layout) {
  kestrin_ui_line &text = layout->link_label;
  pl_line_at(&text, &kestrin_ui_row_label_4_3, kestrin_display_labels[kestrin_display_row_advanced], 0.0f, 0.0f, 0.0f);
  kestrin_ui_box &box = layout->rows[kestrin_display_row_advanced].box;
  // The 81 is what surrounds the label: 26 before it, 16 to the mark, the mark's 13 and 26 after
  // it. The button ends 24 left of the diagram.
  pl_box(&box, right_4_3 - bw - 24.0f - (text.width + 81.0f), head_y_4_3, text.width + 81.0f, 90.0f);
  pl_move_line(&text, box.x + 26.0f, box.y + (90.0f - text.height) / 2.0f);
  // The y of 64 centers a mark 18 high in the button: 28 + (90 - 18) / 2. It has to change with
  // head_y_4_3 or the button's height.
  pl_box(&layout->link_mark, text.x + text.width + 16.0f, 64.0f, 13.0f, 18.0f);
  layout->link_row = kestrin_display_row_advanced;
}

float options_4_3(const kestrin_display_texts *t, float y, int32_t row, const int *minimum,
                  kestrin_display_layout *layout) {
  const char *names[kestrin_display_chip_limit], *details[kestrin_display_chip_limit];
  const int count = kestrin_display_row_chips(t, row, names, details);
  // A row has details for all of its chips or for none, so the first entry decides. Passing null
  // keeps the chips from taking a second line.
  const bool with_details = details[0] != nullptr;
  return kestrin_ui_display_options_row_4_3(y, row, names, with_details ? details : nullptr, minimum, count, layout) +
         row_gap_4_3;
}

float window_4_3(const kestrin_display_texts *t, float y, kestrin_display_layout *layout) {
  // With a choice of sizes this is a usual row of chips. With just one size the note takes their
  // place and chip_count stays 0, so there is no chip to draw or to click, while the row's box can
  // still be focused.
  if (t->one_size == 0) return options_4_3(t, y, kestrin_display_row_window, t->window_size_lengths, layout);
  kestrin_display_row_layout &r = layout->rows[kestrin_display_row_window];
  const float item_y = kestrin_ui_display_row_4_3(y, kestrin_display_labels[kestrin_display_row_window], 90.0f, &r);
  pl_line_at(&r.note, &kestrin_ui_row_note_4_3, kestrin_display_one_size_note, chips_x_4_3, 0.0f, 0.0f);
  pl_move_line(&r.note, chips_x_4_3, item_y + (90.0f - r.note.height) / 2.0f);
  return r.box.y + r.box.height + row_gap_4_3;
}

float quality_4_3(const kestrin_display_texts *t, float y, kestrin_display_layout *layout) {
  const char *names[kestrin_display_chip_limit], *details[kestrin_display_chip_limit];
  const int count = kestrin_display_row_chips(t, kestrin_display_row_quality, names, details);
  return chips_row_4_3(quality_chips_4_3, y, kestrin_display_row_quality, names, details, nullptr, count, layout) +
         row_gap_4_3;
}

// Lays the open section's rows from y in the order of the lists. Each builder includes the gap
// after its row, so the final one is taken off again at the end.
float rows_4_3(const kestrin_display_texts *t, float y, kestrin_display_layout *layout) {
  if (t->advanced_open != 0) {
    for (const int32_t row : advanced_rows) y = options_4_3(t, y, row, nullptr, layout);
  } else if (t->picture_open != 0) {
    for (const int32_t row : picture_rows)
      if (row != kestrin_display_row_far_size || t->far_size_shown != 0) y = options_4_3(t, y, row, nullptr, layout);
  } else {
    y = options_4_3(t, y, kestrin_display_row_profile, nullptr, layout);
    y = quality_4_3(t, y, layout);
    y = window_4_3(t, y, layout);
    y = options_4_3(t, y, kestrin_display_row_view, nullptr, layout);
    y = options_4_3(t, y, kestrin_display_row_hud, nullptr, layout);
    y = kestrin_ui_text_link_4_3(t, y, layout) + row_gap_4_3;
    y = kestrin_ui_picture_link_4_3(t, y, layout) + row_gap_4_3;
  }
  return y - row_gap_4_3;
}

// The block at the upper right is laid first: the head's lines keep clear of it, and the rows start below the
// head when it grows past their usual place.
void display_4_3(const kestrin_display_texts *t, kestrin_display_layout *layout) {
  layout->link_row = kestrin_display_link_none;
  // With no boxes in the block the Text section's head lines may use the whole width; neither the
  // diagram nor the button is laid there.
  head_block_4_3 block{};
  if (t->text_open != 0) {
    head_4_3(t, block, layout);
    kestrin_ui_text_page_4_3(t, layout);
    return;
  }
  const float bw = diagram_4_3(t, layout);
  block.boxes[block.count++] = layout->diagram_outer;
  if (t->advanced_open == 0 && t->picture_open == 0) {
    // The button's box joins the block only in the main section, so in the others the help line
    // can run up to the diagram.
    advanced_button_4_3(bw, layout);
    block.boxes[block.count++] = layout->rows[kestrin_display_row_advanced].box;
  }
  const float bottom = head_4_3(t, block, layout);
  // The rows keep their usual start while the head is short. A line pushed below the block or a
  // wrapped notice moves them down instead of overlapping them.
  rows_4_3(t, std::max(rows_y_4_3, bottom + row_gap_4_3), layout);
}

}  // namespace

// Design 1 is the 4:3 page and any other value the 16:9 one. The texts must be complete, as
// nothing here reads the home.
void kestrin_ui_layout_display(int design, const kestrin_display_texts *texts, kestrin_display_layout *layout) {
  // The zeros carry meaning: chip counts of 0, lines without height and boxes without width stand
  // for everything the open section does not have.
  std::memset(layout, 0, sizeof *layout);
  if (design == 1)
    display_4_3(texts, layout);
  else
    display_16_9(texts, layout);
}

// ---- Drawing and hit test ----

namespace {

// Slots of the page styles (kestrin_ui_page_styles).
constexpr int slot_page_note = 4, slot_label = 5, slot_text = 9, slot_note = 10, slot_chip = 15, slot_diagram = 16,
              slot_help = 17, slot_second = 18, slot_sets = 22;

// These colors are plain RGB and get their alpha from kestrin_ui_rgb or kestrin_ui_rgba at the
// point of use. The accent is handed to the drawing as it comes.
constexpr uint32_t label_colour = 0xA19EAA;  // labels, explanations, link texts at rest, diagram caption
constexpr uint32_t note_colour = 0x8F8C98;   // notes, the notice, quality descriptions, preview note
constexpr uint32_t help_colour = 0xC9C6CF;
constexpr uint32_t title_colour = 0xD6D3DC;
constexpr uint32_t panel_colour = 0x0A090D;
constexpr uint32_t white = 0xFFFFFF;
constexpr uint32_t card_selected = 0xEFEDF2, card_idle = 0x8A8793;
constexpr uint32_t preview_surface = 0x4A4F58, preview_uncovered = 0x050507, preview_band = 0x2A2D33;
constexpr float dimmed = 0.4f;

// The preview picture: one buffer for the process, rewritten by every Text section draw (main thread only).
uint32_t picture[kestrin_text_picture_width * kestrin_text_picture_height];
// Background, ink and arrow of the preview picture (ARGB words).
constexpr uint32_t colors[4] = {0xFF000000u, 0xFFFFFFFFu, 0xFFE0302Au, 0u};

// The Advanced link is absent because it stands outside the panel's rows and is drawn by
// advanced_link.
constexpr int32_t main_rows[] = {
    kestrin_display_row_profile, kestrin_display_row_quality,   kestrin_display_row_window, kestrin_display_row_view,
    kestrin_display_row_hud,     kestrin_display_row_text_link, kestrin_display_row_picture};
constexpr int32_t text_rows[kestrin_display_text_row_count] = {kestrin_display_row_text, kestrin_display_row_text_box,
                                                               kestrin_display_row_text_size,
                                                               kestrin_display_row_text_speed};

// The texts and the layout of one call, built together on the caller's stack.
struct built {
  // Has pointers into its own buffers, and the page struct refers to both members, so a filled
  // object has to stay where it is until the call is done.
  kestrin_display_texts texts;
  kestrin_display_layout layout;
};

// Costs a full pass of formatting and measuring for each draw and each hit test. In return there
// is no cached layout that could lag behind a setting, the focus or the screen size.
void build(const kestrin_home *home, built *b) {
  kestrin_ui_display_texts(home, &b->texts);
  kestrin_ui_layout_display(home->design, &b->texts, &b->layout);
}

struct page {
  kestrin_ui_draw *draw;
  const kestrin_home *home;
  // These are references into the caller's built object, so a page must not outlive it.
  const kestrin_display_texts &t;
  const kestrin_display_layout &l;
  const kestrin_ui_style *const *styles;
  const kestrin_ui_page_look &look;
  uint32_t accent;
};

void line(const page &p, const kestrin_ui_style *style, const kestrin_ui_line &at, const char *text, uint32_t colour) {
  // The height test lets callers draw a line without knowing whether the current design laid it; a
  // line left at zero is passed over even when its text is set.
  if (text == nullptr || text[0] == 0 || at.height <= 0.0f) return;
  kestrin_ui_draw_text(p.draw, style, at.x, at.baseline, text, colour);
}

void line(const page &p, int slot, const kestrin_ui_line &at, const char *text, uint32_t colour) {
  line(p, p.styles[slot], at, text, colour);
}

void wrapped(const page &p, int slot, const kestrin_ui_wrapped &w, uint32_t colour) {
  // Bounded by the array's size as well as by the count, so a larger count cannot read past the
  // boxes.
  for (uint32_t i = 0; i < w.count && i < kestrin_ui_wrap_line_count; ++i) line(p, slot, w.boxes[i], w.lines[i], colour);
}

bool fixed(const kestrin_home *home, int32_t row) { return kestrin_display_row_fixed(home, row) != 0; }

// The rows whose settings take effect only in Enhanced (Text speed and the Text link's other rows play in both).
bool enhanced_only(int32_t row) {
  switch (row) {
    case kestrin_display_row_quality:
    case kestrin_display_row_view:
    case kestrin_display_row_hud:
    case kestrin_display_row_transitions:
    case kestrin_display_row_camera:
    case kestrin_display_row_menus:
    case kestrin_display_row_far_size:
    case kestrin_display_row_unvisited:
    case kestrin_display_row_text:
    case kestrin_display_row_text_box:
    case kestrin_display_row_text_size:
      return true;
    default:
      return false;
  }
}

// 1 when the row can change now and takes effect in the game the page is for, 0.4 when not.
float row_alpha(const page &p, int32_t row) {
  const kestrin_home *h = p.home;
  const bool falls_back = kestrin_display_enhanced_falls_back(h) != 0;
  // Comes before the row's own test: these rows stay settable for other games when this one falls
  // back to Faithful, yet they have no effect in it and are drawn faded.
  if (falls_back && enhanced_only(row)) return dimmed;
  bool live = true;
  switch (row) {
    case kestrin_display_row_quality:
      live = kestrin_display_quality_applies(h) != 0;
      break;
    case kestrin_display_row_window:
      live = p.t.one_size == 0;
      break;
    case kestrin_display_row_view:
    case kestrin_display_row_transitions:
      // View shares this test with Continuous transitions: Enhanced has to be chosen, and neither
      // a pause nor the command line may hold the row.
      live = kestrin_display_transitions_apply(h) != 0 && !fixed(h, row);
      break;
    case kestrin_display_row_hud:
      live = kestrin_display_hud_applies(h) != 0;
      break;
    case kestrin_display_row_text_link:
      // In a fallback the first three Text rows are faded, so the link is worth opening only if
      // Text speed can change.
      live = falls_back ? kestrin_display_text_row_live(h, kestrin_display_row_text_speed) != 0
                        : kestrin_display_text_link_applies(h) != 0;
      break;
    case kestrin_display_row_camera:
      live = kestrin_display_camera_applies(h) != 0;
      break;
    case kestrin_display_row_colour:
    case kestrin_display_row_scaling:
    case kestrin_display_row_picture:
      live = true;
      break;
    case kestrin_display_row_menus:
    case kestrin_display_row_far_size:
    case kestrin_display_row_unvisited:
      live = kestrin_display_size_row_live(h, row) != 0;
      break;
    case kestrin_display_row_text:
    case kestrin_display_row_text_box:
    case kestrin_display_row_text_size:
    case kestrin_display_row_text_speed:
      live = kestrin_display_text_row_live(h, row) != 0;
      break;
    default:  // Profile, Core, Vsync, Neighbor workers, Screen margin
      live = !fixed(h, row);
      break;
  }
  return live ? 1.0f : dimmed;
}

bool focused(const page &p, int32_t row) { return p.home->focus_row == row; }

void highlight(const page &p, const kestrin_ui_box &box, float alpha) {
  kestrin_ui_fill_round_rect(p.draw, box.x, box.y, box.width, box.height, p.look.highlight_radius,
                             kestrin_ui_rgba(white, 0.055f * alpha));
}

void highlight_and_label(const page &p, int32_t row) {
  const float alpha = row_alpha(p, row);
  const kestrin_display_row_layout &r = p.l.rows[row];
  if (focused(p, row)) highlight(p, r.box, alpha);
  wrapped(p, slot_label, r.label, kestrin_ui_rgba(label_colour, alpha));
}

// A filled triangle: the box's upper left corner, the middle of its right side and its lower left corner.
void mark(const page &p, const kestrin_ui_box &box, uint32_t colour) {
  // A mark the layout did not place has no width, and a polygon without area is not sent.
  if (box.width <= 0.0f) return;
  const float points[3][2] = {
      {box.x, box.y}, {box.x + box.width, box.y + box.height / 2.0f}, {box.x, box.y + box.height}};
  kestrin_ui_fill_polygon(p.draw, points, 3, colour);
}

// The note lines a row's layout holds are its own texts: View, Core, ... by row id.
const char *row_note(const kestrin_display_texts &t, int32_t row) {
  switch (row) {
    // Holds for the 4:3 row with one window size. Otherwise the row's note was not laid and its
    // zero height keeps this text off the screen.
    case kestrin_display_row_window:
      return kestrin_display_one_size_note;
    case kestrin_display_row_view:
      return t.view_note;
    case kestrin_display_row_core:
      return t.core_note;
    case kestrin_display_row_transitions:
      return t.transitions_note;
    case kestrin_display_row_vsync:
      return t.vsync_note;
    case kestrin_display_row_workers:
      return t.workers_note;
    case kestrin_display_row_scaling:
      return kestrin_ui_scaling_note;
    case kestrin_display_row_camera:
      return t.camera_note;
    case kestrin_display_row_text:
    case kestrin_display_row_text_box:
    case kestrin_display_row_text_size:
    case kestrin_display_row_text_speed:
      return t.text_notes[row - kestrin_display_row_text];
    case kestrin_display_row_menus:
    case kestrin_display_row_far_size:
    case kestrin_display_row_unvisited:
      return t.size_notes[row - kestrin_display_row_menus];
    default: return nullptr;
  }
}

void notes(const page &p, int32_t row) {
  const char *text = row_note(p.t, row);
  if (text != nullptr) line(p, slot_note, p.l.rows[row].note, text, kestrin_ui_rgba(note_colour, row_alpha(p, row)));
}

// A chip the current game cannot take: a refused window size, or Enhanced for a ROM that cannot play it.
bool refused_chip(const kestrin_home *home, int32_t row, int32_t chip) {
  // One bit for each window choice: a value of 4 has bit 2 set, so the third chip, 4x, is refused
  // and the others are not.
  if (row == kestrin_display_row_window) return (home->display.refused_windows >> chip & 1) != 0;
  // Asks what the game would play if Enhanced were chosen; an answer of 0 means Faithful. The
  // question is put only outside a pause.
  return row == kestrin_display_row_profile && chip == 1 && home->paused == 0 &&
         kestrin_page_profile(kestrin_page_game_const(home), 1) == 0;
}

// The row's explanation, note and chips (framed for Profile and Window, whose refused choices fade to 0.4).
void row_body(const page &p, int32_t row) {
  const float alpha = row_alpha(p, row);
  const kestrin_display_row_layout &r = p.l.rows[row];
  wrapped(p, slot_text, r.explanation, kestrin_ui_rgba(label_colour, alpha));
  notes(p, row);
  const char *names[kestrin_display_chip_limit], *details[kestrin_display_chip_limit];
  kestrin_display_row_chips(&p.t, row, names, details);
  // The shown value rather than the stored one: a game that falls back to Faithful has the
  // Faithful chip selected although the setting still says Enhanced.
  const int32_t value = kestrin_display_shown_value(p.home, row);
  const bool framed = row == kestrin_display_row_profile || row == kestrin_display_row_window;
  // The layout's count decides, not the one kestrin_display_row_chips returns: with one window
  // size at 4:3 there are four names but no chips laid.
  for (int32_t i = 0; i < r.chip_count; ++i) {
    float fade = alpha;
    // Replaces the row's alpha instead of multiplying it, so a refused chip in a faded row is
    // drawn at 0.4 and not at 0.16.
    if (refused_chip(p.home, row, i)) fade = dimmed;
    option(p.draw, p.styles, &p.look, &r.chips[i], framed ? 1 : 0, names[i], details[i], i == value ? 1 : 0,
           focused(p, row) ? 1 : 0, p.accent, kestrin_ui_rgb(framed ? label_colour : card_idle), fade);
  }
}

void quality_cards(const page &p) {
  const int32_t q = kestrin_display_quality(p.home);
  const float alpha = row_alpha(p, kestrin_display_row_quality);
  const kestrin_display_row_layout &r = p.l.rows[kestrin_display_row_quality];
  const bool on_row = focused(p, kestrin_display_row_quality);
  for (int32_t i = 0; i < std::min(r.chip_count, kestrin_display_quality_count); ++i) {
    const bool custom = i == kestrin_display_quality_custom;
    // The Custom card appears only while no preset matches. Its place is laid out all the same, so
    // the other cards do not move when it comes or goes.
    if (custom && q != kestrin_display_quality_custom) continue;
    // Custom is a state and not a choice, so it is weaker than the presets and has a dashed
    // outline. In a faded row it comes to 0.4 x 0.6 = 0.24.
    const float fade = custom ? alpha * 0.6f : alpha;
    uint32_t outline = kestrin_ui_rgba(white, 0.1f), name = kestrin_ui_rgb(card_idle);
    if (i == q) {
      outline = on_row ? p.accent : kestrin_ui_rgba(white, 0.4f);
      name = on_row ? p.accent : kestrin_ui_rgb(card_selected);
    }
    const kestrin_ui_chip &c = r.chips[i];
    if (custom)
      kestrin_ui_stroke_dashed_rect(p.draw, c.box.x, c.box.y, c.box.width, c.box.height, p.look.chip_radius,
                                    p.look.outline_width, kestrin_ui_fade(outline, fade));
    else
      kestrin_ui_stroke_round_rect(p.draw, c.box.x, c.box.y, c.box.width, c.box.height, p.look.chip_radius,
                                   p.look.outline_width, kestrin_ui_fade(outline, fade));
    line(p, slot_chip, c.name, kestrin_display_quality_names[i], kestrin_ui_fade(name, fade));
    line(p, slot_sets, c.detail, p.t.quality_sets[i], kestrin_ui_fade(kestrin_ui_rgb(note_colour), fade));
  }
  // These two lines are laid by the 16:9 row. At 4:3 they have no height, and the head's help and
  // detail carry the short forms when the row is focused.
  line(p, slot_text, r.text, p.t.quality_line, kestrin_ui_rgba(label_colour, alpha));
  line(p, slot_note, r.note, p.t.quality_note, kestrin_ui_rgba(note_colour, alpha));
}

// The Text or Picture link: explanation, value and mark; the Text link's value fades with its row.
void link_row(const page &p, int32_t row, const char *value, bool fades) {
  const float alpha = row_alpha(p, row);
  const kestrin_display_row_layout &r = p.l.rows[row];
  wrapped(p, slot_text, r.explanation, kestrin_ui_rgba(label_colour, alpha));
  uint32_t colour = focused(p, row) ? p.accent : kestrin_ui_rgb(label_colour);
  if (fades) colour = kestrin_ui_fade(colour, alpha);
  line(p, slot_chip, r.value, value, colour);
  mark(p, r.mark, colour);
}

void main_section(const page &p) {
  // All highlights and labels are drawn before any row's content, so the focused row's highlight
  // cannot cover text that belongs to a neighbor.
  for (const int32_t row : main_rows) highlight_and_label(p, row);
  row_body(p, kestrin_display_row_profile);
  // The profile note lies in the row's text line and not in its explanation, so row_body does not
  // draw it.
  line(p, slot_text, p.l.rows[kestrin_display_row_profile].text, p.t.profile_note,
       kestrin_ui_rgba(label_colour, row_alpha(p, kestrin_display_row_profile)));
  quality_cards(p);
  row_body(p, kestrin_display_row_window);
  row_body(p, kestrin_display_row_view);
  row_body(p, kestrin_display_row_hud);
  link_row(p, kestrin_display_row_text_link, p.t.text_summary, true);
  link_row(p, kestrin_display_row_picture, p.t.picture_summary, false);
}

void rows_of(const page &p, const int32_t *rows, int count) {
  for (int i = 0; i < count; ++i) highlight_and_label(p, rows[i]);
  for (int i = 0; i < count; ++i) row_body(p, rows[i]);
}

void picture_section(const page &p) {
  // Six places are enough: three fixed rows and at most the three size rows. Another row in this
  // section needs to be added to picture_rows too, which sizes the array and drives the 4:3 layout
  // and the hit test.
  int32_t rows[std::size(picture_rows)];
  int count = 0;
  for (const int32_t row : {kestrin_display_row_scaling, kestrin_display_row_margin, kestrin_display_row_colour})
    rows[count++] = row;
  for (const int32_t row : size_rows)
    if (row != kestrin_display_row_far_size || p.t.far_size_shown != 0) rows[count++] = row;
  rows_of(p, rows, count);
}

// Serves both designs: display_16_9 lays the panel and head_4_3 the two help lines, and a part
// that was not laid is skipped.
void panel_and_help(const page &p) {
  const kestrin_ui_box &b = p.l.panel;
  if (b.width > 0.0f) {
    kestrin_ui_fill_round_rect(p.draw, b.x, b.y, b.width, b.height, 10.0f, kestrin_ui_rgba(panel_colour, 0.92f));
    kestrin_ui_stroke_round_rect(p.draw, b.x, b.y, b.width, b.height, 10.0f, 1.0f, kestrin_ui_rgba(white, 0.07f));
  }
  line(p, slot_help, p.l.help, p.t.help, kestrin_ui_rgb(help_colour));
  line(p, slot_second, p.l.help_detail, p.t.help_detail, kestrin_ui_rgb(note_colour));
}

// Goes from whole output pixels to scene units, where x0 and y0 are the scene position of output
// pixel 0,0 and d is the size of one pixel.
void scene_rect(const kestrin_ui_pixel_rect &r, float x0, float y0, float d, float out[4]) {
  out[0] = x0 + d * static_cast<float>(r.x);
  out[1] = y0 + d * static_cast<float>(r.y);
  out[2] = d * static_cast<float>(r.width);
  out[3] = d * static_cast<float>(r.height);
}

// A rectangle of whole output pixels, cut to another, filled in scene units; nothing when the cut is empty.
void fill_cut(const page &p, const kestrin_ui_pixel_rect &r, const kestrin_ui_pixel_rect &frame, float x0, float y0,
              float d, uint32_t colour) {
  // Right and bottom edges are exclusive. A rectangle from 10 to 30 in a frame from 0 to 20 is cut
  // to 10 to 20; one that starts at 20 leaves nothing.
  const int32_t left = std::max(r.x, frame.x), right = std::min(r.x + r.width, frame.x + frame.width);
  const int32_t top = std::max(r.y, frame.y), bottom = std::min(r.y + r.height, frame.y + frame.height);
  if (left >= right || top >= bottom) return;
  const kestrin_ui_pixel_rect cut{left, top, right - left, bottom - top};
  float rect[1][4];
  scene_rect(cut, x0, y0, d, rect[0]);
  kestrin_ui_fill_rects(p.draw, rect, 1, colour);
}

// Places the preview on whole output pixels. The frame is converted from scene units to pixels,
// fitted there, and the resulting rectangles are converted back for drawing.
void text_preview(const page &p) {
  const kestrin_display_preview_layout &pv = p.l.preview;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  kestrin_ui_draw_to_scene(p.draw, 0.0f, 0.0f, &x0, &y0);
  kestrin_ui_draw_to_scene(p.draw, 1.0f, 1.0f, &x1, &y1);
  // The scene size of one output pixel, taken along x and used for both axes. With d 0.5 and x0 0,
  // a frame at x 100 begins at pixel 200.
  const float d = x1 - x0;
  // Without a positive scale the divisions below make no sense, so the picture is left out; the
  // outline, caption and note are still drawn.
  if (d > 0.0f) {
    const float frame_px[4] = {(pv.frame.x - x0) / d, (pv.frame.y - y0) / d, pv.frame.width / d, pv.frame.height / d};
    kestrin_text_preview_pixels g;
    kestrin_ui_text_preview_pixels(&p.t.preview, frame_px, pv.box_scale / d, &g);
    float frame[4], box[4];
    scene_rect(g.frame, x0, y0, d, frame);
    kestrin_ui_fill_round_rect(p.draw, frame[0], frame[1], frame[2], frame[3], 4.0f,
                               kestrin_ui_rgb(g.uncovered != 0 ? preview_uncovered : preview_surface));
    // The order of these fills matters, as each covers the one before: the frame, the game's
    // surface when it does not cover the frame, the band, and the text picture on top.
    if (g.uncovered != 0) fill_cut(p, g.surface, g.frame, x0, y0, d, kestrin_ui_rgb(preview_surface));
    fill_cut(p, g.band, g.frame, x0, y0, d, kestrin_ui_rgb(preview_band));
    // Writes the shared buffer anew and returns the width used in it. The frame is passed along
    // with the box when the picture is drawn.
    const int32_t width = kestrin_ui_text_preview_picture(&p.t.preview, colors, picture);
    scene_rect(g.box, x0, y0, d, box);
    kestrin_ui_draw_picture(p.draw, picture, width, kestrin_text_picture_height, box, frame);
  }
  kestrin_ui_stroke_round_rect(p.draw, pv.frame.x, pv.frame.y, pv.frame.width, pv.frame.height, 4.0f, 1.0f,
                               kestrin_ui_rgba(white, 0.3f));
  line(p, slot_diagram, pv.caption, p.t.preview.caption, kestrin_ui_rgb(label_colour));
  line(p, slot_page_note, pv.note, p.t.preview.note, kestrin_ui_rgb(note_colour));
}

void text_section(const page &p) {
  // The panel has to come before the rows, since it is a nearly opaque fill that would cover them.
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
  // The window note and the fit note have lines only at 16:9; at 4:3 their counts are 0 and
  // nothing is drawn.
  wrapped(p, slot_diagram, p.l.window_note, kestrin_ui_rgb(label_colour));
  wrapped(p, slot_note, p.l.window_fit, kestrin_ui_rgb(note_colour));
}

// The Advanced link: the 16:9 left column's or the 4:3 button left of the diagram.
void advanced_link(const page &p, int design) {
  const int32_t row = p.l.link_row;
  // Leaves sections without the link. This relies on kestrin_display_link_none being no less than
  // the row count; otherwise it would be used as an index just below.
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

// Draws the page for the home's current state and changes nothing in it. The accent marks the
// focus, the selection and the diagram's picture.
void kestrin_ui_display_draw(kestrin_ui_draw *draw, const kestrin_home *home, uint32_t accent) {
  // The same rule as in kestrin_ui_layout_display, where everything but 1 is 16:9, so the styles
  // and the look match the layout.
  const int design = home->design == 1 ? 1 : 0;
  built b;
  build(home, &b);
  const page p{draw,  home, b.texts, b.layout, kestrin_ui_page_styles(design), design == 1 ? look_4_3 : look_16_9,
               accent};
  head(draw, p.styles, &p.l.head, p.t.section, p.t.over, nullptr, accent);
  // Draws at 4:3 only: display_16_9 leaves title_text empty, and its title is part of the head's
  // layout.
  line(p, &kestrin_ui_display_title_4_3, p.l.title_line, p.l.title_text, kestrin_ui_rgb(title_colour));
  if (p.t.paused != 0) wrapped(p, slot_page_note, p.l.notice, kestrin_ui_rgb(note_colour));
  if (p.t.text_open != 0) {
    // The Text section shows the preview where the others have the diagram and the link, so it
    // ends here.
    text_section(p);
    return;
  }
  diagram(p);
  advanced_link(p, design);
  panel_and_help(p);
  if (p.t.advanced_open != 0)
    rows_of(p, advanced_rows, std::size(advanced_rows));
  else if (p.t.picture_open != 0)
    picture_section(p);
  else
    main_section(p);
}

namespace {

// Right and bottom edges are outside, so a point on the border of two touching boxes belongs to
// one of them, and a box of zero size contains no point.
bool contains(const kestrin_ui_box &b, float x, float y) {
  return x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
}

}  // namespace

// Returns the row under a point in layout units, or -1, and sets choice to the chip hit or to -1
// when the point is on the row beside its chips. A null choice is allowed.
int32_t kestrin_ui_display_hit(const kestrin_home *home, float x, float y, int32_t *choice) {
  int32_t ignored = -1;
  if (choice == nullptr) choice = &ignored;
  *choice = -1;
  built b;
  build(home, &b);
  const kestrin_display_texts &t = b.texts;
  const kestrin_display_layout &l = b.layout;
  // Color correction has no box in the main section's layout, so its entry cannot match there. The
  // Text and Picture links are listed here but not among the chips, since they have none.
  static constexpr int32_t main_boxes[] = {
      kestrin_display_row_profile, kestrin_display_row_quality,  kestrin_display_row_window,
      kestrin_display_row_view,    kestrin_display_row_hud,      kestrin_display_row_text_link,
      kestrin_display_row_colour,  kestrin_display_row_advanced, kestrin_display_row_picture};
  static constexpr int32_t main_chips[] = {kestrin_display_row_profile, kestrin_display_row_quality,
                                           kestrin_display_row_window, kestrin_display_row_view,
                                           kestrin_display_row_hud};
  const int32_t *chips = main_chips, *boxes = main_boxes;
  int chip_rows = std::size(main_chips), box_rows = std::size(main_boxes);
  if (t.text_open != 0) {
    chips = boxes = text_rows;
    chip_rows = box_rows = std::size(text_rows);
  } else if (t.picture_open != 0) {
    chips = boxes = picture_rows;
    chip_rows = box_rows = std::size(picture_rows);
  } else if (t.advanced_open != 0) {
    chips = boxes = advanced_rows;
    chip_rows = box_rows = std::size(advanced_rows);
  }
  // Chips are tested before row boxes because they lie inside them; the other way round, every
  // click on a chip would come back as a click on its row.
  for (int i = 0; i < chip_rows; ++i) {
    const int32_t row = chips[i];
    if (row == kestrin_display_row_far_size && t.far_size_shown == 0) continue;
    const kestrin_display_row_layout &r = l.rows[row];
    // The Custom card cannot be picked, so a click on it goes on to the row's box and returns
    // Quality without a choice.
    const int32_t count = row == kestrin_display_row_quality ? std::min(r.chip_count, kestrin_display_quality_custom)
                                                             : r.chip_count;  // never the Custom card
    for (int32_t c = 0; c < count; ++c)
      if (contains(r.chips[c].box, x, y)) {
        *choice = c;
        return row;
      }
  }
  // Far size needs no test of its own here, since a hidden row keeps its zero box and no point
  // lies in it.
  for (int i = 0; i < box_rows; ++i)
    if (contains(l.rows[boxes[i]].box, x, y)) return boxes[i];
  return -1;
}
