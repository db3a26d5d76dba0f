/*
 * Fills a kestrin_controls with default bindings, switches the home to the controls page and turns
 * gamepad button names into short labels. The names are copied into fixed slots inside the
 * caller's struct, and the label table is constant, so nothing is kept here between calls. Opening
 * the page resets the cursor, capture and tab but leaves the bindings as they are.
 */
#include "pages/ui_controls.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/sdl_input.h"

namespace {

struct button_label {
  const char *name;
  const char *label;
};

constexpr button_label labels[13] = {
    {"a", "A"},
    {"b", "B"},
    {"x", "X"},
    {"y", "Y"},
    {"back", "Back"},
    {"start", "Start"},
    {"guide", "Guide"},
    {"leftshoulder", "LB"},
    {"rightshoulder", "RB"},
    {"lefttrigger", "LT"},
    {"righttrigger", "RT"},
    {"leftstick", "L3"},
    {"rightstick", "R3"},
};

// A name into its 32 bytes, longer names cut.
void set_name(char (&slot)[kestrin_controls_name_size], const char *name) {
  // snprintf ends the slot with a zero even when it cuts, so a stored name has at most one
  // character less than the slot size.
  std::snprintf(slot, sizeof slot, "%s", name);
}

bool same_name(const char *a, const char *b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(*a) != lower(*b)) return false;
  }
  // The loop stops at the first end, so this is true only when both names end together; "left"
  // does not match "leftstick".
  return *a == *b;
}

}  // namespace

void kestrin_controls_defaults(kestrin_controls *c) {
  if (c == nullptr) return;
  for (int i = 0; i < 8; ++i) set_name(c->keys[i], kestrin_sdl_default_key_names[i]);
  for (int i = 0; i < 4; ++i) set_name(c->pads[i], kestrin_sdl_default_pad_names[i]);
  for (int i = 0; i < 4; ++i) set_name(c->hotkey_keys[i], kestrin_sdl_default_hotkey_key_names[i]);
  // The two bind keys share the array with the four hotkeys, in slots 4 and 5.
  for (int i = 0; i < 2; ++i) set_name(c->hotkey_keys[4 + i], kestrin_sdl_default_bind_key_names[i]);
  for (int i = 0; i < 4; ++i) set_name(c->hotkey_pads[i], kestrin_sdl_default_hotkey_pad_names[i]);
  set_name(c->menu_pad, kestrin_sdl_default_menu_pad_name);
  std::memset(c->item_names, 0, sizeof c->item_names);
  c->swim_hold = 0;
  c->menu_tip = 0;
  c->hotkeys_tip = 0;
  c->cursor_column = 0;
  c->cursor_row = 0;
  c->capture = 0;
  c->tab = 0;
}

void kestrin_controls_open(kestrin_home *home) {
  if (home == nullptr) return;
  home->state = 3;
  home->controls.cursor_column = 0;
  home->controls.cursor_row = 0;
  home->controls.capture = 0;
  home->controls.tab = 0;
}

const char *kestrin_controls_button_label(const char *name) {
  if (name == nullptr) return "";
  for (const button_label &l : labels) {
    if (same_name(name, l.name)) return l.label;
  }
  // An unknown name comes back as the caller's own pointer, so the result lives no longer than the
  // argument.
  return name;
}
