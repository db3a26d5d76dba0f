// The Cartridge page's layouts (home state 1): its texts built from the home model, its rows laid out in the 16:9
// and 4:3 designs (ROM, Patch, Save, European ROM, Language, Play), the Save row with its two buttons and its note
// or result lines, and the "Import save" confirmation dialog centred in the scene. The texts record is fitted in
// place by the layout (file names, folders, one-line statuses), so each draw and hit test builds its own. Scene
// units, y downwards. Main thread only (the page kit's fit cache).
#pragma once

#include <cstdint>

#include "pages/cartridge.h"
#include "pages/home.h"
#include "pages/page_kit.h"

// The dialog's own styles.
inline constexpr kestrin_ui_style import_title_4_3 = {0, 30.0f, 0.2f, 1};
inline constexpr kestrin_ui_style import_question = {1, 26.0f, 0.0f, 0};
inline constexpr kestrin_ui_style import_question_4_3 = {1, 33.0f, 0.0f, 0};
inline constexpr kestrin_ui_style import_button = {0, 26.0f, 0.0f, 0};

// The page's texts: from the page logic (pages/cartridge.h) for the current game, with the tone of each status.
enum kestrin_ui_game_tone : int32_t {
  kestrin_ui_game_tone_rom = 0,
  kestrin_ui_game_tone_patch = 1,
  kestrin_ui_game_tone_image = 2,
  kestrin_ui_game_tone_eu = 3,
  kestrin_ui_game_tone_save = 4,  // the save result
};
inline constexpr int32_t kestrin_ui_game_tone_count = 5;
struct kestrin_ui_game_texts {
  const char *over, *title;
  char state[64];
  int32_t fan;
  char rom_file[256], rom_folder[1024], rom_status[256];
  char patch_file[256], patch_folder[1024], patch_status[256], image_status[256];
  char save_file[256], save_line[256];
  const char *save_buttons[kestrin_page_save_buttons];
  const char *save_note;
  const char *save_result;  // none without a result; the second line none when empty
  const char *save_second;
  const char *rom_note, *hotkeys_note, *play_note;
  int32_t eu_shown, language_shown;
  char eu_file[256], eu_folder[1024], eu_status[256];
  int32_t eu_count;
  const char *eu_buttons[2];
  char language_explanation[256];
  char language_note[256];
  int32_t tones[kestrin_ui_game_tone_count];
};

// The Save row: the file name, two buttons (hit boxes from label to marker), the save line, the note (one line in
// 4:3) or the result with its dot and its second line.
struct kestrin_ui_save_row_layout {
  kestrin_ui_line label;  // 4:3: "Save" on the row's baseline (the 16:9 page places its label itself)
  kestrin_ui_line file;
  kestrin_ui_line labels[kestrin_page_save_buttons], dots[kestrin_page_save_buttons];
  kestrin_ui_box buttons[kestrin_page_save_buttons];
  kestrin_ui_line save_line;
  kestrin_ui_wrapped note;
  kestrin_ui_box result_dot;
  kestrin_ui_wrapped result, second;
};

// Rows by their kestrin_cartridge_row: ROM, Patch, Save, European ROM, Language, Play; a row not shown has a zero
// box and lines.
struct kestrin_ui_game_layout {
  kestrin_ui_page_head head;
  kestrin_ui_box panel;  // 16:9 only
  // Every row but Play: "ROM" or "Base ROM", "Patch", "Save", "European ROM", "Language".
  kestrin_ui_line labels[kestrin_page_rows - 1];
  kestrin_ui_box rows[kestrin_page_rows];
  kestrin_ui_line rom_file, rom_folder;
  kestrin_ui_box rom_dot;
  kestrin_ui_wrapped rom_status, rom_note, hotkeys_note;
  kestrin_ui_line rom_button, rom_marker;
  kestrin_ui_line patch_file, patch_status;
  kestrin_ui_box patch_dot;
  kestrin_ui_line patch_button, patch_marker, patch_folder, image_status;
  kestrin_ui_box image_dot;
  kestrin_ui_save_row_layout save;
  kestrin_ui_line eu_file;
  kestrin_ui_line eu_labels[2], eu_dots[2];
  kestrin_ui_box eu_buttons[2];
  kestrin_ui_line eu_folder, eu_status;
  kestrin_ui_box eu_dot;
  kestrin_ui_chip languages[kestrin_page_language_count];
  kestrin_ui_line explanation, note;
  kestrin_ui_line play_note, play, play_marker;
};

// The texts of the home's current game.
void kestrin_ui_game_texts_of(const kestrin_home *home, kestrin_ui_game_texts *out);
// Zeroes the layout and lays the page out for design 1 (4:3) or any other (16:9), fitting the texts in place.
void kestrin_ui_layout_game(int design, kestrin_ui_game_texts *texts, kestrin_ui_game_layout *out);
// The Save row at y: 16:9 at x and width (the page uses 949 and 882), 4:3 across the 4:3 row; each returns the
// row box through out.
void pl_save_row_16_9(kestrin_ui_box *out, kestrin_ui_game_texts *texts, float x, float width, float y,
                      kestrin_ui_save_row_layout *layout);
void pl_save_row_4_3(kestrin_ui_box *out, kestrin_ui_game_texts *texts, float y, kestrin_ui_save_row_layout *layout);

// The import dialog: the backdrop over the whole scene, the dialog box, the title, the file's description and
// folder (fitted; the folder line left out when empty), the question by kind (0 "Import", any other the
// "Replace" questions, kind 2 with mods), and the confirm and "Cancel" buttons, "Cancel" rightmost.
struct kestrin_ui_import_layout {
  kestrin_ui_box backdrop;
  kestrin_ui_box dialog;
  kestrin_ui_line title;
  kestrin_ui_line description, folder;
  char description_text[256];
  char folder_text[1024];
  kestrin_ui_wrapped question;
  const char *question_text;
  const char *labels[2];  // confirm, "Cancel"
  kestrin_ui_box buttons[2];
  kestrin_ui_line label_lines[2];
};

// 0 the title, 1 the question, 2 the buttons, of design 1 (4:3) or any other (16:9).
const kestrin_ui_style *kestrin_ui_import_style(int design, int which);
void kestrin_ui_layout_import(int design, const char *description, const char *folder, int32_t kind,
                              kestrin_ui_import_layout *out);
