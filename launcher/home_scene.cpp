/*
 * Draws the home, the pause menu and the pages from the home model, and tells what lies under a
 * point. Drawing and hit testing keep no layout between calls: both rebuild it from the model
 * through shared helpers such as hints_of, menu_of and others_of, so a change made there reaches
 * both. The scene holds what the model does not, the tweens and the toast. kestrin_ui_home_start
 * must come first, as it zeroes the scene; kestrin_ui_home_follow then aims the tweens at the
 * model's present state, and kestrin_ui_home_draw samples them at `now` and returns whether one it
 * read is still running.
 */
#include "launcher/home_scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pages/home_layout.h"
#include "launcher/home_nav.h"
#include "launcher/home_pages.h"
#include "core/version.h"
#include "pages/controls.h"
#include "pages/controls_layout.h"
#include "pages/cartridge.h"
#include "pages/cheats.h"
#include "pages/display_layout.h"
#include "pages/mods_layout.h"

namespace {

// A hidden hero rests this far to the right of its place, so it slides left as it fades in and
// back right as it fades out.
constexpr float kHeroSlide = 48.0f;
// The motifs' offset in every state but the home.
constexpr float kPageSlide = -860.0f;
constexpr float kRoomMargin = 24.0f;  // the version and update line keep this far from the hints

// Colours here carry no opacity; kestrin_ui_rgb or kestrin_ui_rgba turns them into drawable ones
// at the point of use.
constexpr uint32_t kAccents[3] = {0x6BCBF7, 0xEBB16C, 0xDDA7EA};  // Ages, Seasons, fan games
constexpr uint32_t kHeroOverColour = 0xD6D3DC;
constexpr uint32_t kBright = 0xF3F1F5;  // hero title, selected tab, focused version and update text
constexpr uint32_t kStateColour = 0xA19EAA;
constexpr uint32_t kPausedStateColour = 0xC9C6CF;
constexpr uint32_t kLabelEnabled = 0xDCD9E1;
constexpr uint32_t kLabelDisabled = 0x58555F;
constexpr uint32_t kLabelDisabledFocused = 0x77747F;
constexpr uint32_t kNoteColour = 0xA19EAA;
constexpr uint32_t kPanelColour = 0x08080A;
constexpr uint32_t kOtherColours[3] = {0x6F6C78, 0x8A8793, 0x7D7A86};  // over, title, state
constexpr uint32_t kDimText = 0x8A8793;                                // unselected tab, version
constexpr uint32_t kUpdateColour = 0xC9C6CF;
constexpr uint32_t kHintPill = 0x060609;
constexpr uint32_t kKeyCapOutline = 0x4A4752;
constexpr uint32_t kHintLabel = 0xA19EAA;
constexpr uint32_t kHintKey = 0xD6D3DC;
constexpr uint32_t kBoxFill = 0x1C1B22;  // toasts and notices
constexpr uint32_t kBoxText = 0xEFEDF2;
constexpr uint32_t kWhite = 0xFFFFFF;

// Corner radii of a design: 4:3 first, 16:9 second.
struct radii {
  float item, pill, hint, key_cap, toast, focus_box, notice;
};
constexpr radii kRadii[2] = {{8, 6, 9, 5, 9, 7, 9}, {6, 5, 6, 4, 8, 6, 8}};

// The row order is the reverse of the design numbers: design 1 (4:3) reads row 0, and any other
// value reads row 1.
const radii &radii_of(int design) { return kRadii[design == 1 ? 0 : 1]; }
// Folds every value but 1 into 0, so the rest of the code meets two designs: 0 for 16:9 and 1 for
// 4:3.
int design_of(const kestrin_home *home) { return home->design == 1 ? 1 : 0; }

// The clamp keeps the table read in range: a hero of 5 takes the fan games' accent, -1 that of
// Ages.
uint32_t accent_of(const kestrin_home *home) { return kAccents[std::clamp<int32_t>(home->hero, 0, 2)]; }

// Heroes 0 and 1 have a motif each and all later ones share motif 2; a negative hero falls back to
// 0. So 4 gives 2 and -1 gives 0.
int motif_of(int32_t hero) { return hero <= 1 ? std::max<int32_t>(hero, 0) : 2; }

// The left and top edges belong to the box, the right and bottom ones do not, so two boxes that
// touch never both claim a point: x 10 with width 5 takes 10 up to, but not including, 15. An
// empty box contains nothing.
bool contains(const kestrin_ui_box &box, float x, float y) {
  return x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
}

// The look the model asks for, as tween targets.
struct look {
  float hero_presence[kestrin_ui_home_hero_count];
  float hero_offset[kestrin_ui_home_hero_count];
  float motif_presence[kestrin_ui_motif_count];
  float page_slide, dim;
  float marks[kestrin_ui_home_mark_count];
  float update;
};

// Depends on the model alone and changes nothing. Start jumps to these values and follow moves
// towards them, so a new animated property needs its target here and a line in both.
look look_of(const kestrin_home *home) {
  look out{};
  const int32_t hero = kestrin_home_hero(home);
  for (int i = 0; i < kestrin_ui_home_hero_count; ++i) {
    out.hero_presence[i] = i == hero ? 1.0f : 0.0f;
    out.hero_offset[i] = i == hero ? 0.0f : kHeroSlide;
  }
  // Going from hero 2 to hero 3 leaves the motif targets as they were, since both map to motif 2:
  // the hero's text crossfades while the motif stands still.
  for (int i = 0; i < kestrin_ui_motif_count; ++i) out.motif_presence[i] = i == motif_of(hero) ? 1.0f : 0.0f;
  out.page_slide = home->state == kestrin_home_page_home ? 0.0f : kPageSlide;
  // This multiplies the motifs' opacity: full on the home, weakest behind Controls, half in every
  // other state, the pause menu included.
  out.dim = home->state == kestrin_home_page_home ? 1.0f : home->state == kestrin_home_page_controls ? 0.35f : 0.5f;
  const int32_t focus = kestrin_home_focus(home);
  // At most one mark is lit; a focus outside the range leaves all of them at 0.
  for (int i = 0; i < kestrin_ui_home_mark_count; ++i) out.marks[i] = i == focus ? 1.0f : 0.0f;
  out.update = home->newer_version[0] != 0 ? 1.0f : 0.0f;
  return out;
}

// Draws a line of text when it was placed.
void line_text(kestrin_ui_draw *draw, const kestrin_ui_style *style, const kestrin_ui_line &line, const char *value,
               uint32_t colour, float dx = 0.0f) {
  // A height of zero or less is how a layout says that a line has no place. Callers rely on this
  // and on the null and empty checks to pass optional texts without testing them first.
  if (line.height <= 0.0f || value == nullptr || value[0] == 0) return;
  kestrin_ui_draw_text(draw, style, line.x + dx, line.baseline, value, colour);
}

// What one call of kestrin_ui_home_draw hands to its helpers. It lives on that call's stack, and
// `styles` is the table of the frame's design, indexed by slot.
struct frame {
  kestrin_ui_draw *draw;
  kestrin_home_scene *scene;
  const kestrin_home *home;
  double now;
  int design;
  const kestrin_ui_style *const *styles;
  // Set by value_of and never cleared within a frame, so one running tween is enough to ask for
  // another frame.
  int animating;
};

// Tweens are to be read through here and not directly, or the frame would not report them as
// running and the animation could stop midway. A tween that is not read in a frame does not count.
float value_of(frame *f, const kestrin_ui_tween &tween) {
  if (kestrin_ui_tween_running(&tween, f->now)) f->animating = 1;
  return kestrin_ui_tween_value(&tween, f->now);
}

// The motifs and the 16:9 home's diagonal panel, which the draw context keeps while they stay as they are.
void draw_backdrop(frame *f) {
  // The key holds the slide, the dimming, whether the panel shows, then one presence per motif.
  // Whatever the backdrop's look depends on must be in it, or a kept backdrop would be shown after
  // that value changed. The tweens are read before the cache is asked, so a running one is
  // reported even when the kept backdrop serves.
  float key[3 + kestrin_ui_motif_count] = {value_of(f, f->scene->page_slide), value_of(f, f->scene->dim),
                                           f->home->state == kestrin_home_page_home && f->design != 1 ? 1.0f : 0.0f};
  for (int i = 0; i < kestrin_ui_motif_count; ++i) key[3 + i] = value_of(f, f->scene->motif_presence[i]);
  // The size is in bytes. A zero answer means the kept backdrop still fits, and then there is
  // nothing to draw or to end.
  if (!kestrin_ui_draw_backdrop(f->draw, key, static_cast<int>(sizeof key))) return;
  // A motif's opacity is its presence times the dimming: fully present on Controls it is 1 x 0.35
  // = 0.35. One at zero is skipped.
  for (int i = 0; i < kestrin_ui_motif_count; ++i)
    if (key[3 + i] * key[1] > 0.0f) kestrin_ui_draw_motif(f->draw, i, key[0], key[3 + i] * key[1]);
  // The panel is not tweened, so it comes and goes at once with the home state. Its right edge
  // slants from x 1010 at the top to x 430 at y 1080.
  if (key[2] > 0.0f) {
    const float panel[4][2] = {{0, 0}, {1010, 0}, {430, 1080}, {0, 1080}};
    kestrin_ui_fill_polygon(f->draw, panel, 4, kestrin_ui_rgba(kPanelColour, 0.94f));
  }
  kestrin_ui_draw_backdrop_end(f->draw);
}

const char *const kTabLabels[3] = {"Oracle of Ages", "Oracle of Seasons", "Fan games"};

void draw_tabs(frame *f) {
  kestrin_ui_tab_layout tabs[3];
  kestrin_ui_layout_tabs(kTabLabels, tabs);
  for (int i = 0; i < 3; ++i) {
    // The tab's index is compared with the model's hero directly, so the order of kTabLabels must
    // stay that of the hero values.
    const bool selected = i == f->home->hero;
    if (selected) {
      const kestrin_ui_box &u = tabs[i].underline;
      kestrin_ui_fill_rect(f->draw, u.x, u.y, u.width, u.height, kestrin_ui_rgb(accent_of(f->home)));
    }
    line_text(f->draw, &kestrin_ui_tab_4_3, tabs[i].text, kTabLabels[i], kestrin_ui_rgb(selected ? kBright : kDimText));
  }
}

// The other two games' texts: their hero indices, over lines, titles and state lines.
struct others_texts {
  // Menu entry values, not hero indices: others_of translates them for the texts, while a hit
  // returns them as they are.
  int32_t kinds[2];
  char states[2][64];
  // `state_ptrs` points into this same struct's `states`, so a copied others_texts would still
  // point at the original's text. Fill it in place and pass it by reference.
  const char *overs[2], *titles[2], *state_ptrs[2];
};

// Used by both draw_others and the hit test, which need the same texts because the blocks' sizes
// follow from them.
void others_of(const kestrin_home *home, others_texts *out) {
  kestrin_home_others(home, out->kinds);
  for (int i = 0; i < 2; ++i) {
    const int32_t hero = kestrin_home_entry_hero(out->kinds[i]);
    out->overs[i] = kestrin_home_over(hero);
    out->titles[i] = kestrin_home_title(hero);
    kestrin_home_state(home, hero, out->states[i]);
    out->state_ptrs[i] = out->states[i];
  }
}

void draw_others(frame *f) {
  others_texts texts;
  others_of(f->home, &texts);
  kestrin_ui_hero_layout blocks[2];
  kestrin_ui_layout_others(texts.overs, texts.titles, texts.state_ptrs, blocks);
  for (int i = 0; i < 2; ++i) {
    line_text(f->draw, &kestrin_ui_other_over, blocks[i].over, texts.overs[i], kestrin_ui_rgb(kOtherColours[0]));
    line_text(f->draw, &kestrin_ui_other_title, blocks[i].title, texts.titles[i], kestrin_ui_rgb(kOtherColours[1]));
    line_text(f->draw, &kestrin_ui_other_state, blocks[i].state, texts.states[i], kestrin_ui_rgb(kOtherColours[2]));
  }
}

// Declared ahead because the hero's check below needs it, while its body stands further down
// beside the toast that uses it too.
bool menu_block(const frame *f, kestrin_ui_box *out);

// Whether the paused hero (anchored at the upper right corner) clears the menu (anchored at the lower right): in a
// window too low for both, the menu alone is drawn.
bool hero_clears_menu(const frame *f, const kestrin_ui_hero_layout &hero) {
  kestrin_ui_box menu;
  // With no menu there is nothing to collide with.
  if (!menu_block(f, &menu)) return true;
  // The hero is measured from the upper edge and the menu from the lower one, so the menu's top is
  // first shifted into the hero's frame. Were the gap 10, a hero ending at 500 would need the menu
  // to start at 510 or lower.
  const float menu_top = menu.y + kestrin_ui_draw_anchor_shift_y(f->draw, 0.0f, 1.0f);
  return hero.box.y + hero.box.height + kestrin_ui_home_metrics_of(f->design)->item_gap <= menu_top;
}

void draw_heroes(frame *f) {
  const int paused = f->home->state == kestrin_home_page_paused;
  // All heroes are visited, not just the current one, because during a change the old one is still
  // fading out while the new one fades in.
  for (int hero = 0; hero < kestrin_ui_home_hero_count; ++hero) {
    const float p = value_of(f, f->scene->hero_presence[hero]);
    // Read before the skip below on purpose: the slide lasts 500 ms and the fade 400 ms, so a
    // leaving hero is already invisible while its slide still counts as running.
    const float dx = value_of(f, f->scene->hero_offset[hero]);
    if (!(p > 0.0f)) continue;
    char state[64];
    kestrin_home_state(f->home, hero, state);
    const char *over = kestrin_home_over(hero);
    const char *title = kestrin_home_title(hero);
    kestrin_ui_hero_layout layout;
    kestrin_ui_layout_hero(f->design, paused, over, title, state, &layout);
    // Checked against the real layout, since the hero's height depends on its texts. The menu is
    // drawn either way.
    if (paused && !hero_clears_menu(f, layout)) continue;
    line_text(f->draw, f->styles[kestrin_ui_home_slot_hero_over], layout.over, over,
              kestrin_ui_rgba(kHeroOverColour, p), dx);
    line_text(f->draw, f->styles[kestrin_ui_home_slot_hero_title], layout.title, title, kestrin_ui_rgba(kBright, p),
              dx);
    line_text(f->draw, f->styles[kestrin_ui_home_slot_hero_state], layout.state, state,
              kestrin_ui_rgba(paused ? kPausedStateColour : kStateColour, p), dx);
  }
}

// The menu's texts as the scene shows them: each item's value, or for the focused disabled item without one its
// note in a pill.
struct menu_texts {
  kestrin_home_item items[kestrin_home_items_max];
  int count;
  const char *labels[kestrin_home_items_max];
  const char *notes[kestrin_home_items_max];
  int pills[kestrin_home_items_max];
  int hotkeys_line;  // the pause menu's item hotkeys line goes below the items
};

// The focus takes part in the layout, not just in the colours: moving it onto a disabled item can
// make a pill appear. The focus must therefore be the same when drawing and when testing a hit.
void menu_of(const kestrin_home *home, menu_texts *out) {
  out->count = kestrin_home_items(home, out->items);
  out->hotkeys_line = kestrin_controls_hotkeys_line(home);
  const int32_t focus = kestrin_home_focus(home);
  for (int i = 0; i < out->count; ++i) {
    const kestrin_home_item &item = out->items[i];
    out->labels[i] = item.label;
    // An empty string stands in for a missing value, so the layout and the drawing get a valid
    // pointer for each item.
    out->notes[i] = item.value != nullptr ? item.value : "";
    out->pills[i] = 0;
    // A value wins over a note: a disabled item that has a value keeps showing it when focused,
    // and gets no pill.
    if (i == focus && item.disabled && item.value == nullptr && item.note != nullptr) {
      out->notes[i] = item.note;
      out->pills[i] = 1;
    }
  }
}

// The menu's items, and the item hotkeys line when the menu shows it (its box width 0 otherwise).
void layout_menu(int design, const menu_texts &texts, kestrin_ui_hotkeys_line_layout *line,
                 kestrin_ui_menu_item_layout *items) {
  *line = {};
  // Without the hotkeys line the layout gets null and `line` keeps the zeros written just above.
  // line_text reads its zero height, and menu_block its zero width, as not placed.
  kestrin_ui_layout_menu(design, texts.labels, texts.pills, texts.notes, texts.count,
                         texts.hotkeys_line ? line : nullptr, items);
}

// For each item the highlight and the pill are filled before the texts, which would otherwise be
// covered.
void draw_menu(frame *f) {
  menu_texts texts;
  menu_of(f->home, &texts);
  kestrin_ui_menu_item_layout items[kestrin_home_items_max];
  kestrin_ui_hotkeys_line_layout line;
  layout_menu(f->design, texts, &line, items);
  const kestrin_ui_style *line_style = f->styles[kestrin_ui_home_slot_menu_line];
  // Drawn without a test: when the hotkeys line is not shown its parts have no height and
  // line_text drops them.
  line_text(f->draw, line_style, line.lead, kestrin_ui_hotkeys_lead, kestrin_ui_rgb(kStateColour));
  line_text(f->draw, line_style, line.path, kestrin_ui_hotkeys_path, kestrin_ui_rgb(kHeroOverColour));
  const radii &r = radii_of(f->design);
  const uint32_t note_colour =
      f->home->state == kestrin_home_page_paused && f->design != 1 ? kPausedStateColour : kNoteColour;
  const uint32_t accent = accent_of(f->home);
  for (int i = 0; i < texts.count; ++i) {
    // The scene has a fixed number of marks, so an item beyond them is drawn unlit instead of
    // reading past the array.
    const float m = i < kestrin_ui_home_mark_count ? value_of(f, f->scene->marks[i]) : 0.0f;
    const kestrin_ui_menu_item_layout &item = items[i];
    // The highlight is white at 7 percent times the mark: at m = 0.5, halfway through a focus
    // change, it is 0.035. The item losing the focus fades by the same rule.
    if (m > 0.0f)
      kestrin_ui_fill_round_rect(f->draw, item.box.x, item.box.y, item.box.width, item.box.height, r.item,
                                 kestrin_ui_rgba(kWhite, 0.07f * m));
    if (item.pill.width > 0.0f)
      kestrin_ui_fill_round_rect(f->draw, item.pill.x, item.pill.y, item.pill.width, item.pill.height, r.pill,
                                 kestrin_ui_rgba(kWhite, 0.07f));
    line_text(f->draw, f->styles[kestrin_ui_home_slot_item_note], item.note, texts.notes[i],
              kestrin_ui_rgb(note_colour));
    // The label follows the mark too. An enabled one blends towards the accent, a disabled one
    // towards a lighter grey, so focus shows on both without making the disabled one look usable.
    const uint32_t label =
        texts.items[i].disabled
            ? kestrin_ui_mix(kestrin_ui_rgb(kLabelDisabled), kestrin_ui_rgb(kLabelDisabledFocused), m)
            : kestrin_ui_mix(kestrin_ui_rgb(kLabelEnabled), kestrin_ui_rgb(accent), m);
    const kestrin_ui_style *label_style = f->styles[kestrin_ui_home_slot_item_label];
    line_text(f->draw, label_style, item.label, texts.labels[i], label);
    // The marker takes the label's blended colour and appears where the layout gave it a place.
    line_text(f->draw, label_style, item.marker, kestrin_ui_item_dot, label);
  }
}

// Fills both arrays, which must hold kestrin_home_hints_max, and returns how many entries are
// valid. Drawing and hit testing share it, so a hint is hit where it is drawn.
int hints_of(const kestrin_home *home, kestrin_home_hint hints[kestrin_home_hints_max],
             kestrin_ui_hint_layout layouts[kestrin_home_hints_max]) {
  const int count = kestrin_home_hints(home, hints);
  kestrin_ui_layout_hints(home->design == 1 ? 1 : 0, hints, count, layouts);
  return count;
}

// The version line and the update pill, each drawn only when the hints leave 24 units of room right of it.
void draw_version(frame *f, float room) {
  // Everything below is measured from the lower left corner, and `room` must be given in that same
  // frame.
  kestrin_ui_draw_anchor(f->draw, 0.0f, 1.0f);
  const radii &r = radii_of(f->design);
  const uint32_t accent = kestrin_ui_rgb(accent_of(f->home));
  const kestrin_ui_style *style = f->styles[kestrin_ui_home_slot_version];
  kestrin_ui_line version;
  // Laid out even when it turns out not to fit, because the update pill's place is derived from
  // it.
  kestrin_ui_layout_version(f->design, kestrin_version_text, &version);
  // A version line at x 40 with width 60 needs `room` to be at least 40 + 60 + 24 = 124.
  if (room >= version.x + version.width + kRoomMargin) {
    const bool focused = kestrin_home_version_focused(f->home) != 0;
    if (focused) {
      kestrin_ui_box box;
      float border = 0.0f;
      kestrin_ui_layout_version_link(f->design, &version, &box, &border);
      kestrin_ui_fill_round_rect(f->draw, box.x, box.y, box.width, box.height, r.focus_box,
                                 kestrin_ui_rgba(kWhite, 0.055f));
      kestrin_ui_stroke_round_rect(f->draw, box.x, box.y, box.width, box.height, r.focus_box, border, accent);
    }
    line_text(f->draw, style, version, kestrin_version_text, kestrin_ui_rgb(focused ? kBright : kDimText));
  }
  if (!kestrin_home_update_shown(f->home)) return;
  kestrin_ui_update_layout update;
  kestrin_ui_layout_update(f->design, &version, f->home->newer_version, &update);
  // The pill lies in its own test, so in a narrow window the version can remain while the pill is
  // left out.
  if (room < update.box.x + update.box.width + kRoomMargin) return;
  // Read after both early returns, so a pill that is not drawn does not keep frames coming for its
  // fade.
  const float u = value_of(f, f->scene->update_presence);
  if (kestrin_home_update_focused(f->home)) {
    const kestrin_ui_box &box = update.box;
    kestrin_ui_fill_round_rect(f->draw, box.x, box.y, box.width, box.height, r.focus_box,
                               kestrin_ui_rgba(kWhite, 0.055f * u));
    kestrin_ui_stroke_round_rect(f->draw, box.x, box.y, box.width, box.height, r.focus_box, update.border,
                                 kestrin_ui_fade(accent, u));
    line_text(f->draw, style, update.line, update.text, kestrin_ui_rgba(kBright, u));
  } else {
    line_text(f->draw, style, update.line, update.text, kestrin_ui_rgba(kUpdateColour, u));
  }
}

void draw_hints(frame *f, const kestrin_home_hint *hints, const kestrin_ui_hint_layout *layouts, int count) {
  // The anchor stays set for later draws until another call changes it, which is why each part
  // that needs its own frame sets it first.
  kestrin_ui_draw_anchor(f->draw, 0.5f, 1.0f);
  const radii &r = radii_of(f->design);
  const uint32_t pill = kestrin_ui_rgba(kHintPill, f->design == 1 ? 0.6f : 0.55f);
  for (int i = 0; i < count; ++i) {
    const kestrin_ui_hint_layout &h = layouts[i];
    kestrin_ui_fill_round_rect(f->draw, h.box.x, h.box.y, h.box.width, h.box.height, r.hint, pill);
    kestrin_ui_stroke_round_rect(f->draw, h.cap.x, h.cap.y, h.cap.width, h.cap.height, r.key_cap, 1.0f,
                                 kestrin_ui_rgb(kKeyCapOutline));
    line_text(f->draw, f->styles[kestrin_ui_home_slot_hint_key], h.key, hints[i].key, kestrin_ui_rgb(kHintKey));
    line_text(f->draw, f->styles[kestrin_ui_home_slot_hint_label], h.label, hints[i].label, kestrin_ui_rgb(kHintLabel));
  }
}

// A box of the toasts' and notices' look at an opacity.
void notice_box(kestrin_ui_draw *draw, const kestrin_ui_box &box, float radius, float opacity) {
  // The outline's strength is scaled by the same opacity as the fill, so the two fade as one: at
  // 0.5 the outline is white at 0.05.
  kestrin_ui_fill_round_rect(draw, box.x, box.y, box.width, box.height, radius, kestrin_ui_rgba(kBoxFill, opacity));
  kestrin_ui_stroke_round_rect(draw, box.x, box.y, box.width, box.height, radius, 1.0f,
                               kestrin_ui_rgba(kWhite, 0.1f * opacity));
}

// The slow-game notice's texts: 1 when it is shown.
int slow_of(const kestrin_home *home, char *buffer, size_t size, const char **link) {
  // Other states never show the notice, even while the model's flag is set.
  if (home->state != kestrin_home_page_home || !home->slow_notice) return 0;
  // Needs both a successful answer and a sentence that is not empty, so no empty box is drawn or
  // hit.
  return kestrin_home_slow_text(home, buffer, size, link) && buffer[0] != 0;
}

void draw_slow(frame *f) {
  char sentence[kestrin_ui_notice_line_bytes];
  const char *link = "";
  if (!slow_of(f->home, sentence, sizeof sentence, &link)) return;
  kestrin_ui_draw_anchor(f->draw, 0.0f, 1.0f);
  kestrin_ui_slow_layout slow;
  kestrin_ui_layout_slow(f->design, sentence, link, &slow);
  notice_box(f->draw, slow.box, radii_of(f->design).notice, 1.0f);
  // Bounded by the array's size as well as by the count, so a larger count cannot read past the
  // lines.
  for (uint32_t i = 0; i < slow.count && i < kestrin_ui_notice_line_count; ++i)
    line_text(f->draw, f->styles[kestrin_ui_home_slot_toast], slow.boxes[i], slow.lines[i], kestrin_ui_rgb(kBoxText));
  line_text(f->draw, f->styles[kestrin_ui_home_slot_slow_path], slow.path, link, kestrin_ui_rgb(accent_of(f->home)));
}

// The menu's items and item hotkeys line together, in the menu's own frame (the pause menu's is anchored at the
// lower right corner). False when the menu is not shown.
bool menu_block(const frame *f, kestrin_ui_box *out) {
  const int32_t state = f->home->state;
  // The pages have no menu, so a toast over them is not moved and the callers must not read `out`.
  if (state != kestrin_home_page_home && state != kestrin_home_page_paused) return false;
  menu_texts texts;
  menu_of(f->home, &texts);
  kestrin_ui_menu_item_layout items[kestrin_home_items_max];
  kestrin_ui_hotkeys_line_layout line;
  layout_menu(f->design, texts, &line, items);
  // Must come before the first item is read: with no items that entry was never laid out.
  if (texts.count <= 0) return false;
  float left = items[0].box.x, top = items[0].box.y, right = left + items[0].box.width,
        bottom = top + items[0].box.height;
  // Skips boxes without a width. A hotkeys line that is not shown is all zeros, and taking it in
  // would stretch the block to the origin: items starting at x 1400 would give a left edge of 0.
  const auto take = [&](const kestrin_ui_box &b) {
    if (!(b.width > 0.0f)) return;
    left = std::min(left, b.x);
    top = std::min(top, b.y);
    right = std::max(right, b.x + b.width);
    bottom = std::max(bottom, b.y + b.height);
  };
  for (int i = 1; i < texts.count; ++i) take(items[i].box);
  take(line.box);
  *out = {left, top, right - left, bottom - top};
  return true;
}

void draw_toast(frame *f) {
  kestrin_home_scene *scene = f->scene;
  // The toast's time ends here, during a draw. Zeroing `toast_end` makes this happen once;
  // otherwise each later frame would start the fade again from its own `now`.
  if (scene->toast_end > 0.0 && f->now >= scene->toast_end) {
    scene->toast_end = 0.0;
    kestrin_ui_tween_to(&scene->toast_presence, 0.0f, f->now, kestrin_ui_home_toast_fade_ms, &kestrin_ui_ease);
  }
  const float p = value_of(f, scene->toast_presence);
  // The text is kept after the fade, so it is the presence that ends the drawing.
  if (!(p > 0.0f) || scene->toast_text[0] == 0) return;
  kestrin_ui_draw_anchor(f->draw, 0.5f, 1.0f);
  // Holds the design the text was fitted for plus one, so 0 means not fitted yet. Fitted for
  // design 0 it is 1; a change to 4:3 then compares 1 with 2 and fits again. The fit starts from
  // `toast_text`, not from the earlier result, so changing design back and forth loses no text.
  if (scene->toast_fitted != f->design + 1) {
    kestrin_ui_toast_text(f->design, scene->toast_text, scene->toast_shown, sizeof scene->toast_shown);
    scene->toast_fitted = f->design + 1;
  }
  kestrin_ui_notice_layout toast;
  kestrin_ui_layout_toast(f->design, scene->toast_shown, &toast);
  kestrin_ui_box menu;
  // The menu can reach the toast's place. The paused menu's x is first shifted from the right-hand
  // frame into the toast's middle one, or the overlap would be judged at the wrong place in a
  // window of another width.
  if (menu_block(f, &menu)) {
    // The toast is anchored at the middle of the lower edge.
    if (f->home->state == kestrin_home_page_paused) menu.x += kestrin_ui_draw_anchor_shift(f->draw, 0.5f, 1.0f);
    kestrin_ui_toast_clear(f->design, &menu, &toast);
  }
  notice_box(f->draw, toast.box, radii_of(f->design).toast, p);
  for (uint32_t i = 0; i < toast.count; ++i)
    line_text(f->draw, f->styles[kestrin_ui_home_slot_toast], toast.boxes[i], toast.lines[i],
              kestrin_ui_rgba(kBoxText, p));
}

// A Controls cell under the point: kind 5 with its column, row and choice.
kestrin_home_hit controls_hit(const kestrin_home *home, float x, float y) {
  kestrin_home_hit hit{};
  hit.choice = -1;
  // The test writes straight into the result's fields; on a miss the kind keeps its zeroed value.
  if (kestrin_ui_controls_hit(home, x, y, &hit.column, &hit.row, &hit.choice)) hit.kind = kestrin_home_hit_cell;
  return hit;
}

void draw_page(frame *f) {
  // A state without a page row, or a page without a draw function, draws nothing here; the hints
  // and the version line still follow.
  const kestrin_home_page_row *page = kestrin_home_page_of(f->home);
  if (page != nullptr && page->draw != nullptr) page->draw(f->draw, f->home, kestrin_ui_rgb(accent_of(f->home)));
}

}  // namespace

// Jumps every tween to the model's look, so the first frame appears settled instead of animating
// in from zero.
void kestrin_ui_home_start(kestrin_home_scene *scene, const kestrin_home *home) {
  // Also drops any toast: no text, no end time and no fit.
  std::memset(scene, 0, sizeof *scene);
  const look target = look_of(home);
  for (int i = 0; i < kestrin_ui_home_hero_count; ++i) {
    kestrin_ui_tween_jump(&scene->hero_presence[i], target.hero_presence[i]);
    kestrin_ui_tween_jump(&scene->hero_offset[i], target.hero_offset[i]);
  }
  for (int i = 0; i < kestrin_ui_motif_count; ++i)
    kestrin_ui_tween_jump(&scene->motif_presence[i], target.motif_presence[i]);
  kestrin_ui_tween_jump(&scene->page_slide, target.page_slide);
  kestrin_ui_tween_jump(&scene->dim, target.dim);
  for (int i = 0; i < kestrin_ui_home_mark_count; ++i) kestrin_ui_tween_jump(&scene->marks[i], target.marks[i]);
  kestrin_ui_tween_jump(&scene->toast_presence, 0.0f);
  kestrin_ui_tween_jump(&scene->update_presence, target.update);
}

// Aims the tweens without drawing, on the same millisecond clock that is passed to the draw. The
// toast is left alone, as its tween is moved by kestrin_ui_home_toast and draw_toast.
void kestrin_ui_home_follow(kestrin_home_scene *scene, const kestrin_home *home, double now) {
  const look target = look_of(home);
  for (int i = 0; i < kestrin_ui_home_hero_count; ++i) {
    kestrin_ui_tween_to(&scene->hero_presence[i], target.hero_presence[i], now, 400.0f, &kestrin_ui_ease);
    kestrin_ui_tween_to(&scene->hero_offset[i], target.hero_offset[i], now, 500.0f, &kestrin_ui_ease_swift);
  }
  for (int i = 0; i < kestrin_ui_motif_count; ++i)
    kestrin_ui_tween_to(&scene->motif_presence[i], target.motif_presence[i], now, 450.0f, &kestrin_ui_ease);
  for (int i = 0; i < kestrin_ui_home_mark_count; ++i)
    kestrin_ui_tween_to(&scene->marks[i], target.marks[i], now, 150.0f, &kestrin_ui_ease);
  kestrin_ui_tween_to(&scene->page_slide, target.page_slide, now, 550.0f, &kestrin_ui_ease_swift);
  kestrin_ui_tween_to(&scene->dim, target.dim, now, 400.0f, &kestrin_ui_ease);
  // Only ever raised. When the newer version goes away the presence stays where it is, and
  // kestrin_home_update_shown is what hides the pill.
  if (target.update > 0.0f) kestrin_ui_tween_to(&scene->update_presence, 1.0f, now, 400.0f, &kestrin_ui_ease);
}

void kestrin_ui_home_toast_keep(char *destination, size_t size, const char *text) {
  // There is no room even for a terminator, so the destination is not touched.
  if (size == 0) return;
  if (text == nullptr) text = "";
  const size_t length = std::strlen(text);
  // Strictly less, to leave a byte for the terminator: with a size of 64 a text of 63 bytes is
  // copied whole, and one of 64 takes the path below.
  if (length < size) {
    std::memcpy(destination, text, length + 1);
    return;
  }
  // A text too long for the buffer is fitted for design 0, whichever design is shown, because the
  // scene's design is not known here.
  kestrin_ui_toast_text(0, text, destination, size);
}

// Replaces a toast that is still up: there is no queue, and the time starts anew. The text is
// copied into the scene, so the caller's buffer may go afterwards.
void kestrin_ui_home_toast(kestrin_home_scene *scene, const char *text, double now) {
  kestrin_ui_home_toast_keep(scene->toast_text, sizeof scene->toast_text, text);
  // Forces a new fit; without it the next draw would show the previous toast's fitted text.
  scene->toast_fitted = 0;
  scene->toast_end = now + kestrin_ui_home_toast_ms;
  kestrin_ui_tween_to(&scene->toast_presence, 1.0f, now, kestrin_ui_home_toast_fade_ms, &kestrin_ui_ease);
}

// The moment at which a draw is needed to start the toast's fade, on the clock of `now`, or -1
// when none is waiting. A caller that stops drawing while nothing moves has to wake for it. Once
// the fade has begun this gives -1 and the draw's return value takes over.
double kestrin_ui_home_due_ms(const kestrin_home_scene *scene) {
  return scene->toast_end > 0.0 ? scene->toast_end : -1.0;
}

int kestrin_ui_home_scene(const kestrin_home *home) { return design_of(home); }

// The order is the stacking: backdrop, content, version, hints, slow notice, dialog, and the toast
// above them all. Besides drawing, it changes the scene when a toast ends or is fitted.
int kestrin_ui_home_draw(kestrin_ui_draw *draw, kestrin_home_scene *scene, const kestrin_home *home, double now) {
  frame f{draw, scene, home, now, design_of(home), kestrin_ui_home_styles(design_of(home)), 0};
  // Tests the model's `paused` flag and not the state, so the backdrop is also left out for a page
  // shown while that flag is set.
  if (!home->paused) draw_backdrop(&f);
  if (home->state == kestrin_home_page_home) {
    if (f.design == 1)
      draw_tabs(&f);
    else
      draw_others(&f);
    draw_heroes(&f);
    draw_menu(&f);
  } else if (home->state == kestrin_home_page_paused) {
    // The paused hero hangs from the upper right corner and the menu from the lower right, so
    // their distance changes with the window's height.
    kestrin_ui_draw_anchor(draw, 1.0f, 0.0f);
    draw_heroes(&f);
    kestrin_ui_draw_anchor(draw, 1.0f, 1.0f);
    draw_menu(&f);
  } else {
    draw_page(&f);
  }
  // The hints are laid out before the version line is drawn, because their left edge decides
  // whether it fits.
  kestrin_home_hint hints[kestrin_home_hints_max];
  kestrin_ui_hint_layout hint_layouts[kestrin_home_hints_max];
  const int hint_count = hints_of(home, hints, hint_layouts);
  // The first hint's left edge, or the scene's full width without hints, moved from the centred
  // frame into the left one that draw_version uses. If the centred frame lies 100 units further
  // right, an edge at 1400 becomes 1500.
  const float room = (hint_count > 0 ? hint_layouts[0].box.x : kestrin_ui_home_metrics_of(f.design)->scene_width) +
                     kestrin_ui_draw_anchor_shift(draw, 0.0f, 0.5f);
  draw_version(&f, room);
  draw_hints(&f, hints, hint_layouts, hint_count);
  draw_slow(&f);
  kestrin_ui_draw_anchor(draw, 0.5f, 0.5f);
  kestrin_ui_page_dialog_draw(draw, home, kestrin_ui_rgb(accent_of(home)));
  draw_toast(&f);
  return f.animating;
}

// The first match wins, so the order of the tests is the order of precedence: the back hint, the
// slow notice, then what the state shows. A miss leaves the kind at nothing.
kestrin_home_hit kestrin_ui_home_hit(const kestrin_home *home, float x, float y) {
  kestrin_home_hit hit{};
  // -1 means no choice, since 0 is a valid one.
  hit.choice = -1;
  const int design = design_of(home);
  kestrin_home_hint hints[kestrin_home_hints_max];
  kestrin_ui_hint_layout hint_layouts[kestrin_home_hints_max];
  const int hint_count = hints_of(home, hints, hint_layouts);
  // Hints without the back flag are labels and do not react.
  for (int i = 0; i < hint_count; ++i)
    if (hints[i].back && contains(hint_layouts[i].box, x, y)) {
      hit.kind = kestrin_home_hit_back;
      return hit;
    }
  char sentence[kestrin_ui_notice_line_bytes];
  const char *link = "";
  // Tested before the menu because the notice is drawn over it: a point on both belongs to the
  // notice.
  if (slow_of(home, sentence, sizeof sentence, &link)) {
    kestrin_ui_slow_layout slow;
    kestrin_ui_layout_slow(design, sentence, link, &slow);
    if (contains(slow.box, x, y)) {
      hit.kind = kestrin_home_hit_notice;
      return hit;
    }
  }
  // Controls answers with a column and a row, so it leaves before the pages that answer with a
  // single row.
  if (home->state == kestrin_home_page_controls) return controls_hit(home, x, y);
  if (home->state != kestrin_home_page_home && home->state != kestrin_home_page_paused) {
    const kestrin_home_page_row *page = kestrin_home_page_of(home);
    if (page == nullptr || page->hit == nullptr) return hit;
    int32_t choice = -1;
    const int32_t row = page->hit(home, x, y, &choice);
    // A negative row is a miss; `choice` is passed on only with a valid row.
    if (row >= 0) {
      hit.kind = kestrin_home_hit_row;
      hit.position = row;
      hit.choice = choice;
    }
    return hit;
  }
  menu_texts texts;
  menu_of(home, &texts);
  if (home->state == kestrin_home_page_home) {
    kestrin_ui_line version;
    kestrin_ui_layout_version(design, kestrin_version_text, &version);
    // Reduced to 0 or 1 because it is added to a position below.
    const int shown = kestrin_home_update_shown(home) != 0;
    kestrin_ui_update_layout update;
    kestrin_ui_layout_update(design, &version, home->newer_version, &update);
    kestrin_ui_box link_box;
    float border = 0.0f;
    kestrin_ui_layout_version_link(design, &version, &link_box, &border);
    // Set ahead for the two tests that follow, and taken back after them when neither matched.
    hit.kind = kestrin_home_hit_menu;
    if (shown && contains(update.box, x, y)) {
      // The update pill and the version link count as positions after the menu's items. With 6
      // items and the pill shown, the pill is 6 and the version 7; without the pill the version is
      // 6.
      hit.position = texts.count;
      return hit;
    }
    if (contains(link_box, x, y)) {
      hit.position = texts.count + shown;
      return hit;
    }
    hit.kind = kestrin_home_hit_nothing;
  }
  kestrin_ui_menu_item_layout items[kestrin_home_items_max];
  kestrin_ui_hotkeys_line_layout line;
  layout_menu(design, texts, &line, items);
  for (int i = 0; i < texts.count; ++i)
    if (contains(items[i].box, x, y)) {
      hit.kind = kestrin_home_hit_menu;
      hit.position = i;
      return hit;
    }
  // The pause menu offers no other game to choose, so the tests end here.
  if (home->state == kestrin_home_page_paused) return hit;
  if (design == 1) {
    kestrin_ui_tab_layout tabs[3];
    kestrin_ui_layout_tabs(kTabLabels, tabs);
    for (int i = 0; i < 3; ++i)
      if (contains(tabs[i].box, x, y)) {
        hit.kind = kestrin_home_hit_hero;
        // In 4:3 this is the tab's index, while the 16:9 path below gives the entry value from
        // others_of.
        hit.hero_kind = i;
        return hit;
      }
    return hit;
  }
  others_texts texts2;
  others_of(home, &texts2);
  kestrin_ui_hero_layout blocks[2];
  kestrin_ui_layout_others(texts2.overs, texts2.titles, texts2.state_ptrs, blocks);
  // Both blocks take the wider one's width, so the shorter text is as easy to hit: widths of 300
  // and 420 both react over 420.
  const float wider = std::max(blocks[0].box.width, blocks[1].box.width);
  for (int i = 0; i < 2; ++i) {
    kestrin_ui_box box = blocks[i].box;
    box.width = wider;
    if (contains(box, x, y)) {
      hit.kind = kestrin_home_hit_hero;
      hit.hero_kind = texts2.kinds[i];
      return hit;
    }
  }
  return hit;
}

// Needs no scene or model: the caller gives the height and the opacity, and so does its own timing
// and fading.
void kestrin_ui_home_pad_toast(kestrin_ui_draw *draw, int design, const char *text, float y, float opacity) {
  kestrin_ui_toast_layout toast;
  kestrin_ui_layout_pad_toast(design, text, y, &toast);
  notice_box(draw, toast.box, radii_of(design).notice, opacity);
  const kestrin_ui_style *style = kestrin_ui_home_styles(design)[kestrin_ui_home_slot_pad_toast];
  line_text(draw, style, toast.text, text, kestrin_ui_rgba(kBoxText, opacity));
}

// The counterpart for longer texts: the layout breaks the text into lines, drawn in the same style
// slot as the single-line toast above.
void kestrin_ui_home_notice(kestrin_ui_draw *draw, int design, const char *text, float y, float opacity) {
  kestrin_ui_notice_layout notice;
  kestrin_ui_layout_notice(design, text, y, &notice);
  notice_box(draw, notice.box, radii_of(design).notice, opacity);
  const kestrin_ui_style *style = kestrin_ui_home_styles(design)[kestrin_ui_home_slot_pad_toast];
  for (uint32_t i = 0; i < notice.count && i < kestrin_ui_notice_line_count; ++i)
    line_text(draw, style, notice.boxes[i], notice.lines[i], kestrin_ui_rgba(kBoxText, opacity));
}
