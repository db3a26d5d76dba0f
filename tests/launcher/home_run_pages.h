// Every page of the launcher opened, changed once and left by one input, as a script of the loop driver
// (home_run_kit.h): the Cartridge page (its ROM chosen through a file dialog that answers at once), Display with
// its Advanced, Picture and Text sections, Controls, Mods, Cheats and About. After each change the home model is
// checked and the window read back where the layout puts the change.
#pragma once

#include <cctype>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "home_run_kit.h"
#include "launcher/file_dialog.h"
#include "pages/cartridge.h"
#include "pages/cheats.h"
#include "pages/controls.h"
#include "pages/display.h"
#include "pages/home_layout.h"
#include "pages/mods.h"

namespace kestrin::test::home_run {

// What one input does: a home action (0 up .. 5 back) and a press at a window point; and how the window is read
// back.
struct actor {
  input how = input::keys;
  std::function<void(int32_t action)> act;
  std::function<void(kestrin_home_loop *, SDL_FPoint)> point;
  std::function<picture(kestrin_home_loop *)> shoot = read_back;
  std::unique_ptr<sdl_test::virtual_pad> pad;  // attached while the launcher runs, for the gamepad
};

// The pushed form of each input: keys and the virtual gamepad act, the mouse clicks and the finger taps.
inline void push_inputs(actor *a) {
  a->act = [a](int32_t action) {
    if (a->how == input::pad) {
      a->pad->button(action_buttons[action], true);
      a->pad->button(action_buttons[action], false);
    } else {
      press_key(action_keys[action]);
    }
  };
  a->point = [a](kestrin_home_loop *loop, SDL_FPoint at) {
    if (a->how == input::touch)
      push_tap(loop->window, at);
    else
      push_click(at);
  };
}

// What a page case aims at: a page row (kind 4) or a Controls cell (kind 5) and its choice (-1: the row itself).
struct aim {
  int32_t kind, column, row, choice;
  bool operator()(const kestrin_home_hit &hit) const { return row_of(hit) && (choice < 0 || hit.choice == choice); }
  bool row_of(const kestrin_home_hit &hit) const {
    if (hit.kind != kind) return false;
    return kind == 5 ? hit.column == column && hit.row == row : hit.position == row;
  }
  // The row, whatever the choice.
  std::function<bool(const kestrin_home_hit &)> row_only() const {
    const aim self = *this;
    return [self](const kestrin_home_hit &hit) { return self.row_of(hit); };
  }
};

struct page_case {
  const char *name;
  int32_t item;         // the home menu item that opens the page; -1 the version line (About)
  int32_t state;        // the page state once open
  int32_t section_row;  // Display: the link row of the section; -1 none
  aim change;           // the row (or cell) changed and the choice clicked
  std::vector<int32_t> key_actions;  // the actions that change it once focused
  // The model after the change, against the model before it.
  std::function<bool(const kestrin_home &, const kestrin_home &, const counting_host &)> changed;
  bool toast = false;  // the change shows as a toast, not on its row
};

// The focus a page moves with the up and down actions.
inline int32_t focus_of(const kestrin_home &home) {
  return home.state == 3 ? home.controls.cursor_row : home.focus_row;
}

inline const std::vector<page_case> &page_cases() {
  static const std::vector<page_case> cases = {
      {"Cartridge",
       1,
       1,
       -1,
       {4, 0, kestrin_cartridge_row_rom, -1},
       {4},
       [](const kestrin_home &, const kestrin_home &, const counting_host &h) {
         return h.choose[0] == 1 && h.file_chosen == 1 && h.chosen.back() == "/fixtures/chosen.gbc";
       },
       true},
      {"Display",
       3,
       2,
       -1,
       {4, 0, kestrin_display_row_view, 1},
       {2},
       [](const kestrin_home &, const kestrin_home &home, const counting_host &) { return home.display.view == 1; }},
      {"Display Advanced",
       3,
       2,
       kestrin_display_row_advanced,
       {4, 0, kestrin_display_row_vsync, 1},
       {3},
       [](const kestrin_home &, const kestrin_home &home, const counting_host &) {
         return home.advanced_open && home.display.vsync == 1;
       }},
      {"Display Picture",
       3,
       2,
       kestrin_display_row_picture,
       {4, 0, kestrin_display_row_scaling, 1},
       {3},
       [](const kestrin_home &, const kestrin_home &home, const counting_host &) {
         return home.picture_open && home.display.scaling == 1;
       }},
      {"Display Text",
       3,
       2,
       kestrin_display_row_text_link,
       {4, 0, kestrin_display_row_text_speed, 1},
       {3},
       [](const kestrin_home &, const kestrin_home &home, const counting_host &) {
         return home.text_open && home.display.text_speed == 1;
       }},
      {"Controls",
       2,
       3,
       -1,
       {5, kestrin_controls_column_keys, kestrin_controls_row_swimming, 1},
       {3},
       [](const kestrin_home &, const kestrin_home &home, const counting_host &) {
         return home.controls.swim_hold == 1;
       }},
      {"Mods",
       4,
       4,
       -1,
       {4, 0, kestrin_mods_row_first_mod + 2, -1},
       {4},
       [](const kestrin_home &was, const kestrin_home &home, const counting_host &) {
         return home.mods[0].rows[2].on != was.mods[0].rows[2].on;
       }},
      {"Cheats",
       5,
       5,
       -1,
       {4, 0, kestrin_cheats_row_no_damage, kestrin_cheats_chip_on},
       {3},
       [](const kestrin_home &, const kestrin_home &home, const counting_host &) {
         return (home.games[0].cheats & 1) != 0;
       }},
      {"About",
       -1,
       7,
       -1,
       {4, 0, kestrin_about_row_update_check, kestrin_about_chip_off},
       {3},
       [](const kestrin_home &, const kestrin_home &home, const counting_host &) { return home.update_check == 0; }},
  };
  return cases;
}

// The chosen ROM of the Cartridge case: the file dialog answers at once with one file, as SDL's would.
inline void answer_with_a_rom(SDL_DialogFileCallback callback, void *user, SDL_PropertiesID) {
  const char *files[] = {"/fixtures/chosen.gbc", nullptr};
  callback(user, files, 0);
}

inline void choose_through_the_dialog(counting_host *host) {
  kestrin_dialog_test_show(answer_with_a_rom);
  host->on_choose = [](counting_host &, int32_t kind) { kestrin_choose_file(nullptr, kind, "", 0); };
}

// A parameterised test's name for a page and an input: "DisplayAdvancedByMouseClicks".
inline std::string page_input_name(const testing::TestParamInfo<std::tuple<input, size_t>> &param) {
  const std::string name =
      std::string(page_cases()[std::get<1>(param.param)].name) + "By" + input_name(std::get<0>(param.param));
  std::string out;
  for (const char ch : name)
    if (std::isalnum(static_cast<unsigned char>(ch))) out += ch;
  return out;
}

// The menu position of an item id on the home (the version line for -1).
inline int32_t position_of(const kestrin_home &home, int32_t item) {
  kestrin_home_item items[kestrin_home_items_max];
  const int32_t n = kestrin_home_items(&home, items);
  if (item < 0) return n + kestrin_home_update_shown(&home);
  for (int32_t i = 0; i < n; ++i)
    if (items[i].id == item) return i;
  return -1;
}

// A step that moves the focus down (up once down goes no further) until `focus` reads `target`; at most 40 moves.
inline step focus_to(actor *a, std::function<int32_t(const kestrin_home &)> focus,
                     std::function<int32_t(const kestrin_home &)> target) {
  struct state {
    int moves = 0;
    int32_t last = INT32_MIN;
    int32_t direction = 1;  // the action: 1 down, 0 up
  };
  auto st = std::make_shared<state>();
  return [=](kestrin_home_loop *loop) {
    const int32_t now = focus(loop->home), want = target(loop->home);
    if (now == want) return true;
    EXPECT_LT(++st->moves, 40) << "the focus never reached " << want;
    if (st->moves >= 40) return true;
    if (now == st->last) st->direction = 1 - st->direction;
    st->last = now;
    a->act(st->direction);
    return false;
  };
}

inline step action(actor *a, int32_t which) {
  return [=](kestrin_home_loop *) {
    a->act(which);
    return true;
  };
}

// A step that presses what the hit matches where the layout puts it.
inline step press_at(actor *a, std::function<bool(const kestrin_home_hit &)> match, std::string what,
                     std::function<bool(const kestrin_home_hit &)> near = nullptr) {
  return [=](kestrin_home_loop *loop) {
    const spot s = find_spot(&loop->home, match, near);
    EXPECT_TRUE(s.found) << "nothing on screen for " << what;
    if (s.found) a->point(loop, window_point(loop, s.x, s.y));
    return true;
  };
}

inline step check(std::function<void(kestrin_home_loop *)> f) {
  return [=](kestrin_home_loop *loop) {
    f(loop);
    return true;
  };
}

// Back until the home page: the back action, or a press on the back hint.
inline step leave(actor *a) {
  auto presses = std::make_shared<int>(0);
  return [=](kestrin_home_loop *loop) {
    if (loop->home.state == 0) return true;
    EXPECT_LT(++*presses, 4) << "the page was not left";
    if (*presses >= 4) return true;
    if (a->how == input::keys || a->how == input::pad) {
      a->act(5);
    } else {
      const spot s = find_spot(&loop->home, [](const kestrin_home_hit &h) { return h.kind == 3; });
      EXPECT_TRUE(s.found) << "no back hint";
      if (s.found) a->point(loop, window_point(loop, s.x, s.y));
    }
    return false;
  };
}

// The device the home's hints follow after each input: the pointer form after a click or a tap.
inline int32_t device_of(input how) { return how == input::keys ? 1 : how == input::pad ? 2 : 0; }

// What one page case leaves with the host once its script ran: a file chosen where the page toasts it, else a
// store of the settings; the mods read once, for the Mods page.
inline void expect_page_case_calls(const counting_host &host, const page_case &c) {
  EXPECT_EQ(host.file_chosen, c.toast ? 1 : 0);
  EXPECT_EQ(host.store, c.toast ? 0 : 1) << "a change stores the settings";
  EXPECT_EQ(host.read_mods, c.state == 4 ? 1 : 0);
}

// The script that opens, changes and leaves one page with one input.
inline void page_script(actor *a, const page_case &c, counting_host *host, std::vector<step> *script) {
  const bool pointer = a->how == input::mouse || a->how == input::touch;
  auto before = std::make_shared<picture>();
  auto model = std::make_shared<kestrin_home>();
  auto mods_read = std::make_shared<int>(0);
  const std::string name = std::string(c.name) + " by " + input_name(a->how);
  script->push_back(check([=](kestrin_home_loop *loop) {
    ASSERT_EQ(loop->home.state, 0) << name;
    *mods_read = host->read_mods;
  }));
  if (pointer) {
    script->push_back([=](kestrin_home_loop *loop) {
      const int32_t position = position_of(loop->home, c.item);
      return press_at(a, [position](const kestrin_home_hit &h) { return h.kind == 1 && h.position == position; },
                      name)(loop);
    });
  } else {
    script->push_back(focus_to(a, [](const kestrin_home &home) { return kestrin_home_focus(&home); }, [c](const kestrin_home &home) { return position_of(home, c.item); }));
    script->push_back(action(a, 4));
  }
  if (c.section_row >= 0) {
    if (pointer) {
      script->push_back(press_at(a, aim{4, 0, c.section_row, -1}, name + ": its section"));
    } else {
      script->push_back(focus_to(a, focus_of, [c](const kestrin_home &) { return c.section_row; }));
      script->push_back(action(a, 4));
    }
  }
  script->push_back(check([=](kestrin_home_loop *loop) {
    EXPECT_EQ(loop->home.state, c.state) << name;
    EXPECT_EQ(host->read_mods - *mods_read, c.state == 4 ? 1 : 0) << name << ": the mods read on entering";
    *before = a->shoot(loop);
    *model = loop->home;
  }));
  if (pointer) {
    script->push_back(press_at(a, c.change, name + ": its change", c.change.row_only()));
  } else {
    script->push_back(focus_to(a, focus_of, [c](const kestrin_home &) { return c.change.row; }));
    for (const int32_t act : c.key_actions) script->push_back(action(a, act));
  }
  script->push_back(check([=](kestrin_home_loop *loop) {
    EXPECT_TRUE(c.changed(*model, loop->home, *host)) << name << ": not changed";
    EXPECT_EQ(loop->home.state, c.state) << name;
    EXPECT_EQ(loop->home.device, device_of(a->how)) << name << ": the hints' device";
    EXPECT_EQ(loop->dialog_pending, 0) << name;
    const picture after = a->shoot(loop);
    spot where;
    if (c.toast) {
      kestrin_ui_notice_layout toast;
      kestrin_ui_layout_toast(loop->home.design, host->toast.c_str(), &toast);
      where.left = toast.box.x;
      where.top = toast.box.y;
      where.right = toast.box.x + toast.box.width;
      where.bottom = toast.box.y + toast.box.height;
    } else {
      where = find_spot(&loop->home, aim{c.change.kind, c.change.column, c.change.row, -1});
      EXPECT_TRUE(where.found) << name;
    }
    EXPECT_GT(changed_pixels(loop, *before, after, where.left, where.top, where.right + 8, where.bottom + 8), 0)
        << name << ": the window shows no change where the layout puts it";
  }));
  script->push_back(leave(a));
  script->push_back(check([=](kestrin_home_loop *loop) {
    EXPECT_EQ(loop->home.state, 0) << name << ": not left";
    EXPECT_EQ(loop->home.advanced_open + loop->home.picture_open + loop->home.text_open, 0) << name;
  }));
}

}  // namespace kestrin::test::home_run
