// The Cheats page (home state 5, also over a paused game) and the About page (home state 7): two list pages of
// one scheme, a head, a message, up to three rows of a label, an explanation and two choice chips, and two notes.
// They keep no state of their own: the cheat bits of each game's record, the cheats lock and changed mask, the
// update check switch and the newer version live in the home model (pages/home.h). Every draw and hit test
// lays the page out anew from the home, so a point is tested against exactly the boxes drawn. Actions are the
// home's (0 up, 1 down, 2 left, 3 right, 4 activate, 5 back); results are home command codes, 15 when a setting
// changed and the settings are to be stored, else 0. A negative current game counts as Ages. Main thread only.
#pragma once

#include <cstdint>

#include "pages/home.h"
#include "ui/ui_draw.h"
#include "pages/page_kit.h"

// The Cheats page's rows: row n is cheat bit n.
enum kestrin_cheats_row : int32_t {
  kestrin_cheats_row_no_damage = 0,
  kestrin_cheats_row_ammo = 1,
  kestrin_cheats_row_rupees = 2,
};
inline constexpr int kestrin_cheats_count = 3;
// The chips of a cheat's row, and of the About page's row (which lists On first).
enum kestrin_cheats_chip : int32_t {
  kestrin_cheats_chip_off = 0,
  kestrin_cheats_chip_on = 1,
};
inline constexpr int32_t kestrin_about_row_update_check = 0;  // the About page's one row
enum kestrin_about_chip : int32_t {
  kestrin_about_chip_on = 0,
  kestrin_about_chip_off = 1,
};
inline constexpr int kestrin_list_chip_count = 2;

extern const char *const kestrin_cheats_labels[kestrin_cheats_count];
extern const char *const kestrin_cheats_texts[kestrin_cheats_count];
extern const char *const kestrin_cheats_notes[kestrin_cheats_count];
extern const char *const kestrin_cheats_note;  // the Cheats page's message
extern const char *const kestrin_about_label;
extern const char *const kestrin_about_choices[kestrin_list_chip_count];  // "On", "Off"
extern const char *const kestrin_about_explanation;
extern const char *const kestrin_about_help;
extern const char *const kestrin_about_help_note;
// The About row's explanation and note in a build without an update check of its own.
extern const char *const kestrin_about_unbuilt_explanation;
extern const char *const kestrin_about_unbuilt_help;

inline constexpr int kestrin_ui_list_rows = 3;
inline constexpr int kestrin_ui_list_text_bytes = 256;

// What a list page is laid out from.
struct kestrin_ui_list_page {
  const char *section;
  const char *over;  // may be absent
  const char *title;
  int32_t count;  // rows, at most 3
  const char *message;
  const char *labels[kestrin_ui_list_rows];
  char explanations[kestrin_ui_list_rows][kestrin_ui_list_text_bytes];
  const char *const *choices;  // choice 0, choice 1
  const char *note;
  const char *second_note;
};

// A laid-out list page in scene units. The panel (16:9) has width 0 in 4:3; the explanations are placed in 16:9
// only and the note lines in 4:3 only.
struct kestrin_ui_list_layout {
  kestrin_ui_page_head head;
  kestrin_ui_wrapped message;
  kestrin_ui_box panel;
  kestrin_ui_line labels[kestrin_ui_list_rows];
  kestrin_ui_box rows[kestrin_ui_list_rows];
  kestrin_ui_wrapped explanations[kestrin_ui_list_rows];
  kestrin_ui_chip chips[kestrin_ui_list_rows][kestrin_list_chip_count];
  kestrin_ui_line note;
  kestrin_ui_line second_note;
};

// The two list layouts of a description into a zeroed layout: 16:9 rows from y 81 with labels at x 689, row
// boxes from x 1069 and the message wrapped to 520 at a pitch of 32; 4:3 rows from y 208 spanning x 64 to 1376,
// the message one unwrapped line and the two notes under the rows.
void list_16_9(const kestrin_ui_list_page *page, kestrin_ui_list_layout *layout);
void list_4_3(const kestrin_ui_list_page *page, kestrin_ui_list_layout *layout);

// The Cheats page laid out for a design (1 the 4:3 design, else 16:9).
void kestrin_ui_layout_cheats(int design, const kestrin_home *home, kestrin_ui_list_layout *layout);
// Writes the version line into buffer ("%s · %s available" with the newer version while the update check is on
// and a newer version is known, else the version alone) and lays the About page out with it as its message.
void kestrin_ui_layout_about(int design, const kestrin_home *home, const char *version, char *buffer, size_t size,
                             kestrin_ui_list_layout *layout);

// 1 when the row is a cheat's and the cheats are not locked.
int32_t kestrin_cheats_row_live(const kestrin_home *home, int32_t row);
// The row's bit of the current game's cheats; 0 beyond the last row.
int32_t kestrin_cheats_on(const kestrin_home *home, int32_t row);
// The row's note: empty beyond the last row, and for the rupees on a fan game.
const char *kestrin_cheats_row_note(const kestrin_home *home, int32_t row);
int32_t kestrin_cheats_act(kestrin_home *home, int32_t action);
// A click on a row and a chip (a kestrin_cheats_chip, -1 none).
int32_t kestrin_cheats_click(kestrin_home *home, int32_t row, int32_t choice);
int32_t kestrin_about_act(kestrin_home *home, int32_t action);
// A click on a chip (a kestrin_about_chip: On, else Off; -1 none).
int32_t kestrin_about_click(kestrin_home *home, int32_t choice);

// The pages drawn for the home's design with the accent colour (a colour word).
void kestrin_ui_cheats_draw(kestrin_ui_draw *draw, const kestrin_home *home, uint32_t accent);
void kestrin_ui_about_draw(kestrin_ui_draw *draw, const kestrin_home *home, uint32_t accent);
// The row under a scene point, or -1; the chip under it goes to choice (-1 none). Boxes are half-open.
int32_t kestrin_ui_cheats_hit(const kestrin_home *home, float x, float y, int32_t *choice);
int32_t kestrin_ui_about_hit(const kestrin_home *home, float x, float y, int32_t *choice);
