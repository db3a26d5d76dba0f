// The view's mode decision, the band's per-line scroll and the live screen kept in place before a framed screen.
#include "view/view_mode.h"

#include "guest/profile.h"
#include "view/line_registers.h"
#include "view/view_map.h"

#include <algorithm>

namespace {

// Decides for each composition whether the wide world or the framed game screen is shown, and
// keeps the live screen in place while a framed screen is waited for. Registers, game variables
// and the frame's journal are gathered into one inputs record, which the decision compares with
// the observation's camera. The decision leaves its result in the view's mode state, where
// framed_wait is the link to ev_load_band. That function must therefore run after the decision, on
// the same view.
constexpr uint32_t band_first = kestrin_enhanced_bar_rows;  // the band's first screen line
constexpr uint32_t overlay_menus_lcd_off = 11;              // the overlay menus that count with the display off
constexpr uint8_t no_menu = 0xFF;

// A missing guest or an absent address both give the caller's default, so a lookup needs no check
// of its own.
uint32_t read_or(const kestrin_enhanced_view *view, uint32_t address, uint32_t missing) {
  return view->guest && kestrin_guest_present(address) ? kestrin_guest_read8(view->guest, address) : missing;
}

// The scroll the game's camera asks for: its scroll plus its screen offsets.
int32_t base_x(const kestrin_enhanced_view *view) {
  return view->observation.camera_x + view->observation.screen_offset_x;
}
int32_t base_y(const kestrin_enhanced_view *view) {
  return view->observation.camera_y + view->observation.screen_offset_y;
}

struct band_lines {
  kestrin_ppu_line lines[kestrin_ppu_height];
  uint8_t written[kestrin_ppu_height];
  // Both scroll registers must have been written. The walk starts from zeroed registers, so an
  // unwritten scroll would otherwise pass for a real scroll of 0.
  bool known(uint32_t line) const {
    constexpr uint8_t both = kestrin_line_wrote_scx | kestrin_line_wrote_scy;
    return (written[line] & both) == both;
  }
};

void walk(const kestrin_enhanced_mode_inputs *inputs, band_lines *band) {
  kestrin_line_registers(inputs->journal, inputs->journal_count, kestrin_ppu_line{}, band->lines, band->written,
                         nullptr);
}

// The difference is taken modulo 256 and read as signed, because the register holds only the low
// byte of the camera: scx 2 against a base of 510 gives -508, which becomes 4.
int16_t dx_of(const kestrin_enhanced_view *view, const kestrin_ppu_line &line) {
  return static_cast<int8_t>(static_cast<uint8_t>(line.scx - base_x(view)));
}
// The 16 makes a band scrolled to base_y - 16 count as offset 0: base 0 with scy 240 gives 256,
// which wraps to 0.
int16_t dy_of(const kestrin_enhanced_view *view, const kestrin_ppu_line &line) {
  return static_cast<int8_t>(static_cast<uint8_t>(line.scy - base_y(view) + 16));
}

// no_menu is refused before the search, so an absent menu variable cannot match a 0xFF entry in a
// table.
bool listed(const uint8_t *values, uint32_t count, uint32_t value) {
  return value != no_menu && std::find(values, values + count, value) != values + count;
}

// Step 4: the screens that are framed whatever the band shows.
bool forced_framed(const kestrin_enhanced_view *view, const kestrin_enhanced_mode_inputs &in) {
  const kestrin_guest_table_set *t = view->guest ? kestrin_guest_tables(view->guest) : nullptr;
  const bool playing = view->observation.playing != 0;
  if (in.screen_mode == 5 || in.screen_mode == 6 || in.fade != 0) return true;
  if (t && playing && listed(t->full_menus, 4, in.menu)) return true;
  // With the display off only the first 11 entries of the overlay list count, so the order of that
  // table matters.
  const uint32_t overlays = in.lcdc & kestrin_lcdc_display ? 14 : overlay_menus_lcd_off;
  if (t && playing && listed(t->overlay_menus, overlays, in.menu) && in.window_line >= 0 &&
      (in.window_line == 0 || in.window_line >= 144)) {
    return true;
  }
  // The window layer can appear only with WY below 144 and WX at most 166; a window parked beyond
  // either does not force the frame.
  return (in.lcdc & kestrin_lcdc_window) && in.wy < 144 && in.wx <= 166;
}

// Step 6: the band's lines against line 16; answers whether they differ (a shake counts).
bool scan_band(kestrin_enhanced_view *view, const kestrin_enhanced_mode_inputs &in) {
  kestrin_enhanced_view_mode &mode = view->mode;
  band_lines band;
  walk(&in, &band);
  std::fill(std::begin(mode.dx), std::end(mode.dx), int16_t{0});
  std::fill(std::begin(mode.dy), std::end(mode.dy), int16_t{0});
  mode.per_line_effect = 0;
  // Without a known scroll the offsets stay at the zeros just filled in, and the band counts as
  // uniform.
  if (!band.known(band_first)) return false;
  const int16_t first_dx = dx_of(view, band.lines[band_first]), first_dy = dy_of(view, band.lines[band_first]);
  bool differ = false;
  for (uint32_t line = band_first; line < kestrin_ppu_height; ++line) {
    const int16_t dx = dx_of(view, band.lines[line]), dy = dy_of(view, band.lines[line]);
    mode.dx[line - band_first] = dx;
    mode.dy[line - band_first] = dy;
    differ = differ || dx != first_dx || dy != first_dy;
  }
  mode.per_line_effect = differ ? 1 : 0;
  if (differ) return true;
  // The history still holds earlier decisions only, since the caller shifts this one in after the
  // scan. A shake thus counts for four more decisions after its counters reach 0.
  const bool shook = in.shaking || (mode.shake_history & 0xF) != 0;
  const bool small = first_dx >= -3 && first_dx <= 3 && first_dy >= -3 && first_dy <= 3;
  // A uniform offset passes as a shake only within 3 pixels; it answers true while per_line_effect
  // stays 0.
  if (shook && (first_dx != 0 || first_dy != 0) && small) {
    ++view->counters.shake_frames;
    return true;
  }
  return false;
}

}  // namespace

void kestrin_enhanced_mode_read(const kestrin_enhanced_view *view, kestrin_enhanced_mode_inputs *inputs) {
  *inputs = kestrin_enhanced_mode_inputs{};
  // These defaults stand for "none" when the guest or its tables are absent, as zero would be a
  // possible menu and a window at the top line.
  inputs->menu = no_menu;
  inputs->window_line = -1;
  if (!view->guest) return;
  const kestrin_guest_table_set *t = kestrin_guest_tables(view->guest);
  if (const uint8_t *io = kestrin_guest_io(view->guest)) {
    inputs->lcdc = io[0x40];
    inputs->wy = io[0x4A];
    inputs->wx = io[0x4B];
  }
  inputs->journal = kestrin_guest_journal(view->guest, &inputs->journal_count);
  if (!t) return;
  inputs->menu = read_or(view, t->view_menu, no_menu);
  inputs->screen_mode = read_or(view, t->screen_mode, 0);
  inputs->fade = read_or(view, t->fade_variable, 0);
  if (const uint8_t *window = kestrin_guest_ptr(view->guest, t->window_record, 6)) inputs->window_line = window[5];
  inputs->shaking = read_or(view, t->shake_counters[0], 0) != 0 || read_or(view, t->shake_counters[1], 0) != 0;
}

// Judges the first band line alone and walks the journal itself, because the decision needs the
// answer even when scan_band was skipped. An unknown scroll answers 0.
int area_drawn_off_camera(const kestrin_enhanced_view *view, const kestrin_enhanced_mode_inputs *inputs) {
  band_lines band;
  walk(inputs, &band);
  if (!band.known(band_first)) return 0;
  return dx_of(view, band.lines[band_first]) != 0 || dy_of(view, band.lines[band_first]) != 0 ? 1 : 0;
}

int ev_choose_mode(kestrin_enhanced_view *view, int world_allowed) {
  kestrin_enhanced_mode_inputs inputs;
  kestrin_enhanced_mode_read(view, &inputs);
  return ev_choose_mode_with(view, &inputs, world_allowed);
}

int ev_choose_mode_with(kestrin_enhanced_view *view, const kestrin_enhanced_mode_inputs *inputs, int world_allowed) {
  kestrin_enhanced_view_mode &mode = view->mode;
  const kestrin_enhanced_observation &o = view->observation;
  const kestrin_enhanced_mode_inputs &in = *inputs;
  // Taken before framed_wait is rewritten below: it records that the previous composition was
  // already framed with nothing waiting.
  mode.framed_without_wait = !view->composed.last_world && !mode.framed_wait ? 1 : 0;
  const bool playing = o.playing != 0;
  const bool held = o.not_at_rest && !o.in_transition;
  bool pending = false;
  if (held) {
    const bool elsewhere = o.group != view->observer.group || o.room != view->observer.room;
    pending = !(in.lcdc & kestrin_lcdc_display) || !ev_on_grid(view) || elsewhere;
  }
  // Pending always ends framed, so a dungeon never gets the world here.
  pending = pending || o.in_dungeon || ev_maku_pending(view);
  const bool forced = forced_framed(view, in);
  bool wanted = false, differ = false;
  if (forced) {
    wanted = true;
  } else if (!playing || pending) {
    wanted = pending;
  } else {
    differ = scan_band(view, in);
  }
  mode.lines_differ = differ ? 1 : 0;
  mode.shake_history = mode.shake_history << 1 | (in.shaking ? 1 : 0);
  const bool off_camera = area_drawn_off_camera(view, inputs) != 0;
  // A uniform offset of 8 with Link at rest lands in the else branch and is framed; an offset of 2
  // during a shake sets differ and may still show the world.
  if (held || differ || !off_camera) {
    if (view->framed_only) {
      mode.framed_wait = 0;
      return 1;
    }
    if (forced) {
      mode.framed_wait = 0;
      if (!playing) return 1;
    } else if (o.state_one) {
      mode.framed_wait = 1;
      if (!playing) return 1;
    } else if (!playing) {
      mode.framed_wait = 0;
      return 1;
    } else {
      // This wait lasts only if the answer is framed; the world path below clears it again.
      mode.framed_wait = pending || held || o.link_state_10 ? 1 : 0;
    }
  } else {
    ++view->counters.off_camera_frames;
    mode.framed_wait = 0;
    if (view->framed_only || !playing) return 1;
    wanted = true;
  }
  if (!world_allowed || wanted) return 1;
  mode.framed_wait = 0;
  if (o.sub_state && !differ && off_camera) ++view->counters.world_off_camera_frames;
  return 0;
}

int ev_load_band(kestrin_enhanced_view *view, kestrin_enhanced_composition *composition, int world_allowed,
                 int32_t camera_x, int32_t camera_y, const uint32_t *live) {
  kestrin_enhanced_view_mode &mode = view->mode;
  mode.band_loaded = 0;
  // The live screen's place inside the view. The y carries 16 extra, which is taken off again when
  // screen_y is set.
  const int32_t live_x = view->observation.scroll_x - camera_x, live_y = view->observation.scroll_y - camera_y + 16;
  // Each world composition refreshes the remembered place, so the first framed one after it finds
  // where the screen last stood.
  if (composition->mode != 1) {
    mode.band_source = 1;
    mode.band_x = live_x;
    mode.band_y = live_y;
    return 0;
  }
  if (!mode.framed_wait) {
    mode.band_source = 0;
    return 0;
  }
  int32_t x = mode.band_x, y = mode.band_y;
  if (!mode.band_source) {
    // In large rooms the place follows the camera and is not stored, so it is worked out anew each
    // time. Otherwise the centre is stored: a 256x224 view gives x 48 and y 56, hence screen_y 40.
    if (world_allowed && view->observation.large_rooms) {
      x = live_x;
      y = live_y;
    } else {
      x = mode.band_x = static_cast<int32_t>(view->width - 160) / 2;
      y = mode.band_y = static_cast<int32_t>(view->height - 144) / 2 + 16;
      mode.band_source = 1;
    }
  }
  const size_t pixels = size_t{kestrin_ppu_width} * kestrin_ppu_height;
  // One pixel unlike the first means the old picture is still up, so it is shown in place; a
  // one-colour picture ends the hold.
  if (std::any_of(live, live + pixels, [&](uint32_t p) { return p != live[0]; })) {
    composition->mode = 0;
    composition->camera_x = composition->camera_y = 0;
    composition->areas = nullptr;
    composition->area_count = 0;
    composition->screen_x = x;
    composition->screen_y = y - 16;
    ++view->counters.band_loads;
    mode.band_loaded = 1;
    return 1;
  }
  ++view->counters.band_waits;
  mode.band_source = 0;
  // The wait is dropped here only if it began from a composition already framed without one.
  if (mode.framed_without_wait) mode.framed_wait = 0;
  return 0;
}
