/*
 * Loads a savestate into a core of its own, writes the game variables that start a room crossing
 * or a warp, and runs frames until the new room has loaded and, if asked, settled, filling a
 * result on the way. begin loads and primes, step runs the frames, and guest hooks call on_event
 * in the middle of a frame to note the load. A run ends through end_run, which puts the lock and
 * freeze bytes back. The owner can drive this directly or hand a request to a worker thread; the
 * mutex guards that handover, and pending marks the time the worker holds the run state.
 */
#include "world/ghost.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <system_error>
#include <thread>

#include "core/core.h"
#include "guest/guest.h"
#include "guest/guest_call.h"
#include "guest/guest_text_box.h"
#include "guest/profile.h"
#include "render/ppu.h"
#include "world/object_animation.h"

namespace {

using T = kestrin_guest_table_set;

constexpr uint8_t playing = 2;        // the game state of normal play
constexpr uint8_t normal_scroll = 1;  // the scroll mode (low seven bits) of normal play
constexpr uint8_t no_transition = 2;  // the transition state when none runs

constexpr const char *kGameState = "game state is not 2 (playing)";
constexpr const char *kTextActive = "text is active";
constexpr const char *kNoWarp = "the warp cannot be set";

// The text is also the verdict: an empty one answers 1, anything else 0. A caller that does not
// want the reason passes null.
int answer(const char **reason, const char *text) {
  if (reason) *reason = text;
  return text[0] == '\0' ? 1 : 0;
}

uint8_t byte(kestrin_guest *guest, uint32_t at) { return kestrin_guest_read8(guest, at); }

// The top bit of the scroll mode is ignored; it may be set during normal play.
bool normal_play(kestrin_guest *guest, const T &t) {
  return (byte(guest, t.scroll_mode) & 0x7F) == normal_scroll && byte(guest, t.transition_state) == no_transition;
}

}  // namespace

int kestrin_ghost_bank0_symbol(uint32_t guest_address) {
  // The range is the fixed bank of work RAM, where an address means the same byte whichever bank
  // is switched in above it.
  const uint16_t address = kestrin_guest_address_of(guest_address);
  return kestrin_guest_present(guest_address) && address >= 0xC000 && address <= 0xCFFF ? 1 : 0;
}

int kestrin_ghost_primeable(kestrin_guest *guest, const char **reason) {
  const T *t = kestrin_guest_tables(guest);
  if (t == nullptr) return answer(reason, kGameState);
  // The submode has three meanings here: 0 a room is loading, 1 normal play, above 1 a cutscene.
  // The checks run in order and the first that fails gives the reason, so a state with several
  // obstacles names just one.
  const uint8_t cutscene = byte(guest, t->play_submode);
  if (byte(guest, t->game_state) != playing) return answer(reason, kGameState);
  if (cutscene > 1) return answer(reason, "a cutscene is running");
  if (cutscene == 0) return answer(reason, "a room is loading");
  if (byte(guest, t->cutscene_trigger) != 0) return answer(reason, "a cutscene is triggered");
  if ((byte(guest, t->scroll_mode) & 0x7F) != normal_scroll)
    return answer(reason, "scroll mode is not 1 (normal play)");
  if (byte(guest, t->transition_state) != no_transition) return answer(reason, "a transition is in progress");
  if (byte(guest, t->text_state) != 0) return answer(reason, kTextActive);
  if (byte(guest, t->menu_state) != 0) return answer(reason, "a menu is open");
  if (byte(guest, t->policy_input_37) != 0) return answer(reason, "transitions are disabled");
  if (byte(guest, t->link_state_forced) != 0) return answer(reason, "Link's state is forced");
  // The reload byte is looked at under the Seasons rules alone.
  if (kestrin_compat_seasons_rules(kestrin_guest_profile(guest)) && byte(guest, t->season_reload) != 0)
    return answer(reason, "a season change is reloading the room");
  return answer(reason, "");
}

int kestrin_ghost_prerunnable(kestrin_guest *guest, const char **reason) {
  const T *t = kestrin_guest_tables(guest);
  if (t == nullptr || byte(guest, t->game_state) != playing) return answer(reason, kGameState);
  if (byte(guest, t->text_state) != 0) return answer(reason, kTextActive);
  // Asks whether waiting can lead to a primeable state, which holds while a room loads or
  // something is under way. Movement outranks a cutscene: submode 3 during a transition is
  // accepted, submode 3 at rest is refused.
  const bool moving = byte(guest, t->policy_input_47) != 0 || !normal_play(guest, *t);
  const uint8_t cutscene = byte(guest, t->play_submode);
  if (cutscene == 0 || moving) return answer(reason, "");
  return answer(reason, cutscene > 1 ? "a cutscene is running" : "no room is loading");
}

// ---- The ghost.

namespace {

// The settings the owner changes while the worker may run: requested under the lock, snapshotted by a
// request, taken up by the worker when it takes the request.
struct ghost_settings {
  // Frames a run may spend before it is primed. At 0 a state that cannot be primed at once is
  // refused, and so is a level change.
  uint32_t prerun = 0;
  int capture = 0;
  int probe_off = 0;
  int trace = 0;
  int32_t season = -1;  // -1 none, 0..3, -2 the game's own
  int32_t level = -1;   // -1 none, 0..7
};

// A byte the ghost saved before writing it, to be written back.
struct saved_byte {
  uint8_t *at = nullptr;
  uint8_t value = 0;
  void save(uint8_t *where) {
    at = where;
    value = where ? *where : 0;
  }
  // Forgets the place after writing, so a second restore does nothing. A byte that was not
  // reachable when saved has a null place and is skipped.
  void restore() {
    if (at) *at = value;
    at = nullptr;
  }
};

}  // namespace

// The members from the mutex on serve the handover between threads. Those above belong to the run:
// to the worker while a request is pending, to the owner otherwise. core, guest, objects and
// sprites are owned and given up in release.
struct kestrin_ghost {
  kestrin_core *core = nullptr;
  kestrin_guest *guest = nullptr;
  kestrin_objects *objects = nullptr;
  kestrin_sprites *sprites = nullptr;
  const T *tables = nullptr;
  int seasons = 0;  // the profile's season rules

  ghost_settings use;  // in use by runs
  int frozen = 0;
  saved_byte freeze_saved[3];  // the objects-disable byte, the drawn flags of Link's two slots

  int probing = 0;
  uint32_t probe_updates = 0;
  kestrin_object_animation probe_states[kestrin_ghost_max_objects] = {};
  uint8_t probe_marks[kestrin_ghost_max_objects] = {};

  size_t state_size = 0;
  // active spans a successful begin to the end of the run. room_loaded and captured mark how far
  // it has come, and settle asks step to wait for the capture.
  int active = 0, room_loaded = 0, settle = 0, captured = 0;
  const char *reason = "";
  int play_resumed = 0, lock_held = 0, primed = 0;
  int32_t season_applied = -1;
  // The group a level change must reach before priming, or -1 when the group does not matter.
  int32_t required_group = -1;
  kestrin_ghost_rooms rooms{};
  uint32_t frame_at_priming = 0, direction = 0, resumed_frame = 0;
  uint8_t lock_byte = 0;

  std::unique_ptr<uint8_t[]> settled;
  size_t settled_size = 0;
  // Null or pointing into run_colours, so the caller's table is not needed after begin.
  const uint32_t *colour_table = nullptr;
  std::unique_ptr<uint32_t[]> run_colours, request_colours;
  uint32_t frames_run = 0;
  // Borrowed from the caller. Event handlers write through it during frames, so it must outlive
  // the run.
  kestrin_ghost_result *result = nullptr;
  std::unique_ptr<uint32_t[]> render;
  kestrin_ghost_trace trace;

  // The worker.
  std::thread thread;
  mutable std::mutex mutex;
  std::condition_variable wake;
  // pending is set by a request and cleared by the worker when the result is in place. ready is
  // set with it and cleared by the poll that takes the result or by the next request.
  bool started = false, quit = false, pending = false, ready = false;
  ghost_settings requested, snapshot;
  std::unique_ptr<uint8_t[]> request_state;
  uint32_t request_direction = 0, request_budget = 0;
  int request_settle = 0, request_has_colours = 0;
  // The worker fills worker_result without the lock and copies it to slot under the lock, so poll
  // reads a finished result.
  std::unique_ptr<kestrin_ghost_result> slot, worker_result;
};

namespace {

// ---- Game memory.

uint8_t read(kestrin_ghost *g, uint32_t at) { return kestrin_guest_read8(g->guest, at); }

// The byte of a bank-0 entry the ghost may write; none when absent, elsewhere or without writable WRAM.
uint8_t *bank0(kestrin_ghost *g, uint32_t at) {
  if (!kestrin_ghost_bank0_symbol(at)) return nullptr;
  uint8_t *wram = kestrin_guest_wram_writable(g->guest, 0);
  return wram ? wram + (kestrin_guest_address_of(at) - 0xC000) : nullptr;
}

// Byte `offset` of the object at page 0xD0..0xDF (WRAM bank 1); none outside them.
uint8_t *object_byte(kestrin_ghost *g, uint8_t page, uint32_t offset) {
  if (page < 0xD0 || page > 0xDF) return nullptr;
  uint8_t *wram = kestrin_guest_wram_writable(g->guest, 1);
  // Objects lie one to a page of 256 bytes, so page 0xD1 with offset 0x1A is byte 0x11A of the
  // bank.
  return wram ? wram + (page - 0xD0) * 256u + offset : nullptr;
}

// The fill stands in for memory that cannot be reached whole, so the output has a defined value in
// either case.
void copy_or_fill(kestrin_ghost *g, uint32_t at, uint8_t *out, size_t length, uint8_t fill) {
  if (const uint8_t *p = kestrin_guest_ptr(g->guest, at, length))
    std::memcpy(out, p, length);
  else
    std::memset(out, fill, length);
}

// ---- Freeze, lock.

void freeze(kestrin_ghost *g) {
  // The byte is saved before bits are added to it, and bits the game had set stay set. If it
  // cannot be reached, freeze_saved stays empty and unfreeze skips it.
  if (uint8_t *disable = bank0(g, g->tables->objects_disable)) {
    g->freeze_saved[0].save(disable);
    *disable |= 0x8E;
  }
  for (uint32_t slot = 0; slot < 2; ++slot) {
    if (uint8_t *drawn = object_byte(g, static_cast<uint8_t>(0xD0 + slot), 0x1A)) {
      g->freeze_saved[1 + slot].save(drawn);
      *drawn &= 0x7F;
    }
  }
  g->frozen = 1;
}

void unfreeze(kestrin_ghost *g) {
  // Writes back whole bytes, so what the game stored in them during the freeze is replaced by the
  // earlier value.
  for (saved_byte &b : g->freeze_saved) b.restore();
  g->frozen = 0;
}

void release_lock(kestrin_ghost *g) {
  // The flag lets capture release the lock early and end_run call this again without a second
  // write.
  if (!g->lock_held) return;
  if (uint8_t *lock = bank0(g, g->tables->prime_lock)) *lock = g->lock_byte;
  g->lock_held = 0;
}

// ---- Prime.

constexpr int room_steps[4] = {-16, 1, 16, -1};

void prime_season(kestrin_ghost *g, uint32_t d) {
  const T &t = *g->tables;
  // Cleared first so that each early return below leaves season_hold with nothing to do.
  g->season_applied = -1;
  uint8_t *season = bank0(g, t.state_modifier);
  const uint8_t *group = bank0(g, t.active_group), *room = bank0(g, t.active_room);
  if (!g->seasons || g->use.season == -1 || !season || !group || !room || *group != 0) return;
  // Rooms are numbered 16 to a row: from 0x23, up is 0x13 and right is 0x24. A direction of 4 or
  // more is treated as right, and the sum wraps at a byte.
  const auto destination = static_cast<uint8_t>(*room + (d < 4 ? room_steps[d] : 1));
  // Setting -2 takes the season the game has now. It still counts as applied, so season_hold works
  // for it as well.
  const uint8_t applied = g->use.season == -2 ? *season : static_cast<uint8_t>(g->use.season);
  g->season_applied = applied;
  const uint8_t there = g->rooms.room_area[destination], here = g->rooms.room_area[*room];
  // The season is written unless the destination lies in the area Link is in already and that area
  // has a fixed season of its own.
  if (!(g->rooms.fixed_season[there] && there == here)) *season = applied;
}

// Moves Link to the edge he leaves by when the game would let him cross from where he stands.
void place_at_edge(kestrin_ghost *g, uint32_t d) {
  const T &t = *g->tables;
  const bool vertical = d == 0 || d == 2;
  const uint32_t limit_entry = vertical ? t.bound_y : t.bound_x;
  uint8_t *c = object_byte(g, read(g, t.link_slot_page), vertical ? 0x0B : 0x0D);
  const uint8_t *large = bank0(g, t.large_room), *limit = bank0(g, limit_entry);
  if (!c || !large || !limit) return;
  // Up and left aim at coordinate 6, down and right at the room's own limit.
  const uint8_t target = d == 0 || d == 3 ? 6 : *limit;
  // In a large room Link is moved without the nearness and gate tests below.
  if (*large) {
    *c = target;
    return;
  }
  const uint32_t l = vertical ? 16 : 15, m = vertical ? 128 : 160;
  // Computed modulo 256, so a negative value becomes a large one. Going down from y 112 gives 16 +
  // 112 - 128 = 0, which is within 5; y 110 gives -2, that is 254, and passes if the limit is
  // below 254.
  const uint32_t distance = (d == 0 || d == 3 ? *c - l + m : l + *c - m) & 0xFF;
  const bool near = distance <= 5 || *limit < distance;
  const uint8_t *beside = object_byte(g, 0xD1, 1);
  // An absent gate reads as 0x80, whose top bit closes the second way in; the object beside Link
  // must then hold 0x0A for him to be moved.
  const uint8_t gate = kestrin_guest_read8_or(g->guest, t.edge_gates[2], 0x80);
  const bool allowed =
      (beside && *beside == 0x0A) ||
      (!(gate & 0x80) && ((read(g, t.edge_gates[1]) & 0x80) || (gate != 0 && read(g, t.edge_gates[0]) == 0)));
  if (near && allowed) *c = target;
}

int prime(kestrin_ghost *g, uint32_t d) {
  const T &t = *g->tables;
  uint8_t *direction = bank0(g, t.transition_direction), *lock = bank0(g, t.prime_lock);
  // Both bytes are found before either is written, so a failure leaves the game's memory as it
  // was.
  if (!direction || !lock) return -1;
  // The old value is kept for release_lock. The lock then stays set until the capture or the end
  // of the run.
  g->lock_byte = *lock;
  *lock = 1;
  g->lock_held = 1;
  *direction = static_cast<uint8_t>((d & 3) | 0x80);
  uint8_t *request = bank0(g, t.policy_input_47), *other = bank0(g, t.policy_input_49);
  if (request && other && (*request & 0x0F) == 6) *request = *other = 0;
  // Both of these read the active room and Link's position as they are before the crossing, so
  // they have to run before the next frame.
  prime_season(g, d);
  place_at_edge(g, d);
  return 0;
}

// Asks the game to warp to the same room number in another group. This does not prime the run:
// step_blind does that once the warp has arrived.
bool set_level_change(kestrin_ghost *g, int32_t level) {
  const T &t = *g->tables;
  uint8_t *request = bank0(g, t.policy_input_47), *position = bank0(g, t.policy_input_48);
  uint8_t *group = bank0(g, t.warp_variables[0]), *room = bank0(g, t.warp_variables[1]);
  uint8_t *kind = bank0(g, t.warp_variables[2]), *source = bank0(g, t.warp_variables[3]);
  const uint8_t *here = bank0(g, t.active_room);
  // Every byte is looked up before the first write, so a refusal leaves no half-written warp.
  if (!request || !position || !group || !room || !kind || !source || !here) return false;
  *room = *here;
  *group = static_cast<uint8_t>(level | 0x80);
  *position = *source;
  *request = 0;
  *kind = 3;
  // Until the active group matches this, step_blind keeps running frames even if the game is
  // primeable, because it may still stand in the old group.
  g->required_group = level;
  return true;
}

// The run is primed now: the trace starts its lists and the key of the room's making is taken.
void mark_primed(kestrin_ghost *g) {
  g->primed = 1;
  // The step budget is counted from this frame, so the blind frames before it are free.
  g->frame_at_priming = g->frames_run;
  kestrin_ghost_trace_primed(&g->trace);
  kestrin_ghost_result *r = g->result;
  r->frame_at_priming = g->frames_run;
  // Taken after prime has written its variables, so the key includes those among them that it
  // covers.
  r->key_length = kestrin_ghost_key_snapshot(g->guest, r->key, sizeof r->key);
  r->group_at_priming = read(g, g->tables->active_group);
  r->room_at_priming = read(g, g->tables->active_room);
}

const char *primeable_reason(kestrin_ghost *g) {
  const char *reason = nullptr;
  kestrin_ghost_primeable(g->guest, &reason);
  // The reason is empty when the game could be primed but stands in the wrong group after a level
  // change; that case reads as a question mark.
  return reason && reason[0] ? reason : "?";
}

// ---- Ends.

int end_run(kestrin_ghost *g, uint32_t status) {
  // Both undo steps check their own flag, so this can follow a capture that has already released
  // the lock and the freeze.
  release_lock(g);
  if (g->frozen) unfreeze(g);
  g->active = 0;
  g->probing = 0;
  if (g->result) {
    g->result->status = status;
    g->result->frames_run = g->frames_run;
    g->result->reads_traced = g->trace.reads_traced;
  }
  // Returning -1 lets a caller end the run and report failure in one statement; finish replaces it
  // with 1.
  return -1;
}

int finish(kestrin_ghost *g) {
  end_run(g, kestrin_ghost_done);
  return 1;
}

// ---- Capture.

void render_terrain(kestrin_ghost *g, kestrin_ghost_result *r) {
  const uint8_t *shadows = kestrin_guest_ptr(g->guest, g->tables->lcdc_copy, 6);
  uint64_t vram_size = 0;
  const uint8_t *vram = kestrin_core_memory(g->core, kestrin_core_region_vram, &vram_size, nullptr);
  const uint8_t *oam = kestrin_guest_oam(g->guest);
  const uint8_t *bg = kestrin_guest_bg_palettes(g->guest), *obj = kestrin_guest_obj_palettes(g->guest);
  // The picture needs all of these sources. If one is missing the terrain is cleared, so no
  // half-drawn picture is left.
  if (!shadows || !vram || vram_size < kestrin_ppu_vram_size || !oam || !bg || !obj) {
    std::memset(r->terrain, 0, sizeof r->terrain);
    return;
  }
  if (!g->render) g->render.reset(new (std::nothrow) uint32_t[kestrin_ppu_width * kestrin_ppu_height]);
  if (!g->render) return;
  kestrin_ppu_snapshot snapshot{vram, oam, bg, obj, g->colour_table, {}};
  // Clears the sprite bit of the LCD control byte and sets the display bit, so the background is
  // drawn alone: 0xC7 becomes 0xC5.
  const kestrin_ppu_line line{static_cast<uint8_t>((shadows[0] & 0x7D) | 0x80), shadows[1], shadows[2], shadows[3],
                              shadows[4]};
  // Each scanline gets the same registers, so changes the game makes partway down the screen do
  // not show in the terrain.
  std::fill(std::begin(snapshot.lines), std::end(snapshot.lines), line);
  kestrin_ppu_render(&snapshot, g->render.get());
  // Leaves out the top 16 rows of the picture.
  std::memcpy(r->terrain, g->render.get() + 16 * kestrin_ppu_width, sizeof r->terrain);
}

// Whether the frame before the capture was one of normal play. The frame on which play resumed began in the
// transition, and the game may have drawn its objects under the transition's camera, a room away from where
// they stand: a capture on the frame after it keeps no frame before.
bool before_in_play(const kestrin_ghost *g) { return g->frames_run - g->resumed_frame >= 2; }

void capture_sprites(kestrin_ghost *g, kestrin_ghost_result *r) {
  if (const uint8_t *oam = kestrin_guest_oam(g->guest)) std::memcpy(r->oam, oam, sizeof r->oam);
  // Tags are matched to the OAM copy just taken. If none match, the tracker's current tags are
  // used in its place.
  r->tag_count = kestrin_sprites_tags_for_oam(g->sprites, r->oam, r->tags, kestrin_sprites_max_tags);
  if (r->tag_count == 0) r->tag_count = kestrin_sprites_tags(g->sprites, r->tags, kestrin_sprites_max_tags);
  // If play resumed at frame count 40, a capture at 41 has a difference of 1 and keeps no frame
  // before, while one at 42 has 2 and keeps it.
  r->tag_count_before = before_in_play(g) ? kestrin_sprites_frame_before(g->sprites, r->oam, r->oam_before,
                                                                         r->tags_before, kestrin_sprites_max_tags)
                                          : 0;
  if (const uint8_t *p = kestrin_guest_obj_palettes(g->guest)) std::memcpy(r->object_palettes, p, 64);
}

void capture_video(kestrin_ghost *g, kestrin_ghost_result *r) {
  const T &t = *g->tables;
  uint64_t size = 0;
  if (const uint8_t *vram = kestrin_core_memory(g->core, kestrin_core_region_vram, &size, nullptr);
      vram && size >= kestrin_ppu_vram_size) {
    for (int bank = 0; bank < 2; ++bank) {
      // Each video bank is 0x2000 bytes, with tile data from its start and the background maps
      // from 0x1800.
      std::memcpy(r->background_maps[bank], vram + 0x2000 * bank + 0x1800, sizeof r->background_maps[bank]);
      std::memcpy(r->tile_data[bank], vram + 0x2000 * bank, sizeof r->tile_data[bank]);
    }
  }
  if (const uint8_t *p = kestrin_guest_bg_palettes(g->guest)) std::memcpy(r->background_palettes, p, 64);
  // The fallback copies background_palettes, so those must have been filled just above.
  if (const uint8_t *p = kestrin_guest_ptr(g->guest, t.palette_buffer, 64))
    std::memcpy(r->palette_buffer, p, 64);
  else
    std::memcpy(r->palette_buffer, r->background_palettes, 64);
  r->captured_byte = read(g, t.captured_variables[0]);
  r->palette_set = read(g, t.palette_set);
  r->camera_x = kestrin_guest_read16(g->guest, t.view_x);
  r->camera_y = kestrin_guest_read16(g->guest, t.view_y);
  copy_or_fill(g, t.lcdc_copy, r->lcd_shadows, sizeof r->lcd_shadows, 0);
  copy_or_fill(g, t.room_tiles_b, r->room_bytes, sizeof r->room_bytes, 0xFF);
}

void capture_objects(kestrin_ghost *g, kestrin_ghost_result *r) {
  // Objects not latched during the frames are latched here, before the list is read out.
  kestrin_objects_latch_remaining(g->objects);
  r->object_count = kestrin_objects_latched(g->objects, r->objects, kestrin_ghost_max_objects);
  kestrin_objects_note_drawn(g->objects, r->objects, r->object_count);
  r->killed_enemies = kestrin_objects_killed_enemies(g->guest, read(g, g->tables->active_room));
}

void capture_state(kestrin_ghost *g) {
  // Cleared first, so that a failed allocation or save reports no settled state.
  g->settled_size = 0;
  if (!g->settled) g->settled.reset(new (std::nothrow) uint8_t[g->state_size]);
  if (g->settled && kestrin_core_save_state(g->core, g->settled.get(), g->state_size) == 0)
    g->settled_size = g->state_size;
}

void capture(kestrin_ghost *g) {
  kestrin_ghost_result *r = g->result;
  const T &t = *g->tables;
  // Set at the start: settle_frame will not capture twice, and step finishes on its next turn.
  g->captured = 1;
  render_terrain(g, r);
  kestrin_ghost_trace_capture(&g->trace);
  // Released before the state is saved further down, so the settled state does not carry the
  // ghost's lock. The terrain has already been drawn by then.
  release_lock(g);
  if (g->use.capture) {
    // Sprites are taken while the freeze still holds. Undoing it straight after keeps the freeze
    // bytes out of the objects' records and the saved state.
    capture_sprites(g, r);
    if (g->frozen) unfreeze(g);
  }
  capture_video(g, r);
  if (g->use.capture) capture_objects(g, r);
  const uint32_t five[5] = {t.captured_variables[1], t.captured_variables[2], t.captured_variables[3], t.state_modifier,
                            t.area};
  for (int i = 0; i < 5; ++i) r->five_bytes[i] = read(g, five[i]);
  kestrin_animation_read(g->guest, &r->animation);
  capture_state(g);
  r->primeable_after = static_cast<uint32_t>(kestrin_ghost_primeable(g->guest, nullptr));
  // Comes last because it runs more frames, which would otherwise change what the steps above
  // record.
  if (g->use.capture && !g->use.probe_off) kestrin_ghost_probe_animation(g, r);
  r->captured = 1;
}

// ---- Frames.

void run_frame(kestrin_ghost *g, uint32_t number) {
  kestrin_guest_set_frame(g->guest, number);
  kestrin_core_run_frame(g->core);
}

// The frame carries the count from before it ran, so the first frame of a run is number 0. Objects
// are latched after each one.
void game_frame(kestrin_ghost *g) {
  run_frame(g, g->frames_run);
  ++g->frames_run;
  kestrin_objects_latch(g->objects);
}

// After a frame of a loaded room with settle: 1 when the run ended (text appeared).
bool settle_frame(kestrin_ghost *g) {
  const T &t = *g->tables;
  if (!g->room_loaded || !g->settle || g->captured) return false;
  // Colours still being changed, or a season reload under the Seasons rules, put the capture off.
  const bool busy = read(g, t.palette_thread_mode) != 0 || (g->seasons && read(g, t.season_reload) != 0);
  // Tested ahead of everything else, so text ends the run even before play has resumed.
  if (read(g, t.text_state) != 0) {
    end_run(g, kestrin_ghost_text_active);
    return true;
  }
  // Waiting has two stages: first the return to normal play, then a frame that is not busy. The
  // second is tested from the following frame on, so the capture comes at least one frame after
  // play resumed.
  if (!g->play_resumed) {
    if (normal_play(g->guest, t)) {
      g->play_resumed = 1;
      g->resumed_frame = g->frames_run;
    }
  } else if (!busy) {
    capture(g);
  }
  return false;
}

// ---- The event sink.

void season_hold(kestrin_ghost *g) {
  const T &t = *g->tables;
  if (!g->active || !g->primed || g->season_applied < 0 || g->season_applied > 3) return;
  uint8_t *area = bank0(g, t.area);
  const uint8_t *next = bank0(g, t.next_area), *group = bank0(g, t.active_group);
  if (!area || !next || !group || *group != 0) return;
  if (!g->rooms.fixed_season[*next]) *area = *next;
}

void room_loaded(kestrin_ghost *g) {
  const T &t = *g->tables;
  kestrin_ghost_result *r = g->result;
  // Called from inside the frame at the return of the room load, so the freeze is in force before
  // the new objects get to move.
  if (g->use.capture && !g->frozen) freeze(g);
  g->room_loaded = 1;
  // The room's identity and tiles are read at this moment, before the frames spent settling can
  // alter them.
  r->group = read(g, t.active_group);
  r->room = read(g, t.active_room);
  r->large = read(g, t.large_room);
  copy_or_fill(g, t.room_tiles, r->tiles, sizeof r->tiles, 0);
}

void on_event(void *user, const kestrin_guest_event *event) {
  auto *g = static_cast<kestrin_ghost *>(user);
  // The two trackers see the event before the ghost acts on it.
  kestrin_objects_event(g->objects, event);
  kestrin_sprites_event(g->sprites, event);
  // True from priming to the first completed load. Loads during blind frames, or after the room
  // has loaded, are not recorded.
  const bool loading = g->active && g->primed && !g->room_loaded && g->result;
  switch (event->type) {
    case kestrin_guest_event_room_load:
      if (loading) kestrin_ghost_trace_load_begins(&g->trace);
      break;
    case kestrin_guest_event_room_loaded:
      if (loading) room_loaded(g);
      break;
    // The number add_hooks registers as season_event.
    case 28:
      if (g->seasons) season_hold(g);
      break;
    case kestrin_ghost_event_late_capture:
      kestrin_ghost_trace_event(&g->trace, event->type);
      // During a probe this event is what counts an animation update.
      if (g->probing) kestrin_ghost_probe_update(g);
      break;
    case kestrin_objects_event_placing:
    case kestrin_objects_event_placed:
    case kestrin_ghost_event_traced:
    case kestrin_ghost_event_traced_return:
    case kestrin_ghost_event_untraced:
    case kestrin_ghost_event_untraced_return:
    case kestrin_ghost_event_watch:
    case kestrin_ghost_event_watch_return:
      kestrin_ghost_trace_event(&g->trace, event->type);
      break;
    default:
      break;
  }
}

// ---- Creation.

constexpr uint32_t season_event = 28;

bool add_hooks(kestrin_ghost *g) {
  kestrin_guest *guest = g->guest;
  const T &t = *g->tables;
  // Hooks left on the guest would otherwise be added to.
  kestrin_guest_clear_hooks(guest);
  // The first rows' refusals are not counted: the ghost works without them, only less well.
  kestrin_guest_add_hook(guest, t.room_load_routine, kestrin_guest_event_room_load, kestrin_guest_event_room_loaded);
  kestrin_guest_add_hook(guest, t.traced_routine, kestrin_ghost_event_traced, kestrin_ghost_event_traced_return);
  kestrin_guest_add_hook(guest, t.interaction_slot_routine, 0, kestrin_guest_event_interaction_slot);
  kestrin_guest_add_hook(guest, t.enemy_slot_routine, 0, kestrin_guest_event_enemy_slot);
  kestrin_guest_add_hook(guest, t.part_slot_routine, 0, kestrin_guest_event_part_slot);
  kestrin_guest_add_hook(guest, t.transition_routine, kestrin_guest_event_transition,
                         kestrin_guest_event_transition_return);
  // From here on a refusal fails the creation, unlike the rows above.
  if (kestrin_objects_add_hooks(guest) != 0 || kestrin_sprites_add_hooks(guest) != 0) return false;
  if (g->seasons && kestrin_guest_add_hook(guest, t.season_routine, season_event, 0) != 0) return false;
  if (kestrin_guest_add_hook(guest, t.untraced_routine, kestrin_ghost_event_untraced,
                             kestrin_ghost_event_untraced_return) != 0)
    return false;
  // The watch routines are hooked as a set, decided by the third entry.
  if (kestrin_guest_present(t.watch_routines[2]))
    for (uint32_t routine : t.watch_routines)
      if (kestrin_guest_add_hook(guest, routine, kestrin_ghost_event_watch, kestrin_ghost_event_watch_return) != 0)
        return false;
  return true;
}

void scan_rom(kestrin_ghost *g, const kestrin_compat *profile, const uint8_t *rom, size_t size) {
  kestrin_ghost_find_fixed_seasons(&g->rooms, profile, rom, size);
  kestrin_ghost_find_open_water_rooms(&g->rooms, profile, rom, size);
  kestrin_ghost_find_map_rooms(&g->rooms, profile, rom, size);
  kestrin_ghost_find_self_routed_rooms(&g->rooms, profile, rom, size);
}

// Everything but the worker, which destroy has stopped first.
void release(kestrin_ghost *g) {
  // Taken down in the reverse order of creation: the trackers use the guest, and the guest uses
  // the core. A creation that failed partway comes here too, so some of these may be null.
  kestrin_objects_destroy(g->objects);
  kestrin_sprites_destroy(g->sprites);
  kestrin_guest_detach(g->guest);
  kestrin_core_destroy(g->core);
  delete g;
}

// ---- Runs.

void clear_run(kestrin_ghost *g, int settle, const uint32_t *colours, kestrin_ghost_result *result) {
  // Done before the state is loaded, so even a refused run hands back zeroes in the fields it did
  // not reach.
  std::memset(result, 0, sizeof *result);
  g->play_resumed = 0;
  g->settled_size = 0;
  g->colour_table = nullptr;
  g->active = g->room_loaded = g->captured = 0;
  g->settle = settle;
  if (colours) {
    if (!g->run_colours) g->run_colours.reset(new (std::nothrow) uint32_t[kestrin_ghost_colour_table_size]);
    // If the copy cannot be allocated the run goes on with a null colour table.
    if (g->run_colours) {
      std::memcpy(g->run_colours.get(), colours, kestrin_ghost_colour_table_size * sizeof *colours);
      g->colour_table = g->run_colours.get();
    }
  }
  g->frames_run = 0;
  g->result = result;
  kestrin_ghost_trace_begin(&g->trace, &result->reads, &result->watches);
}

// The game memory is the savestate's now: nothing the ghost wrote remains to be put back.
void reset_run(kestrin_ghost *g, uint32_t direction) {
  g->lock_held = 0;
  g->frozen = 0;
  for (saved_byte &b : g->freeze_saved) b = {};
  g->probing = 0;
  // The loaded state is from another moment of the game, so calls in progress and objects tracked
  // in the previous run no longer apply.
  kestrin_guest_reset_execution_state(g->guest);
  kestrin_objects_forget(g->objects);
  kestrin_sprites_forget(g->sprites);
  g->reason = "";
  g->direction = direction;
  g->primed = 0;
  g->frame_at_priming = 0;
  g->required_group = -1;
  g->season_applied = -1;
}

int refuse(kestrin_ghost *g, const char *reason) {
  // Kept for kestrin_ghost_last_reason.
  g->reason = reason;
  return end_run(g, kestrin_ghost_not_primed);
}

// Returns 0 with the run active, or -1 with the reason in the result's status. A run may begin
// without being primed; step then goes through step_blind first.
int begin(kestrin_ghost *g, const uint8_t *state, size_t size, uint32_t direction, int settle, const uint32_t *colours,
          kestrin_ghost_result *result) {
  if (result == nullptr) return -1;
  clear_run(g, settle, colours, result);
  if (state == nullptr || kestrin_core_load_state(g->core, state, size) != 0)
    return end_run(g, kestrin_ghost_state_refused);
  reset_run(g, direction);
  const char *not_primeable = nullptr;
  const bool primeable = kestrin_ghost_primeable(g->guest, &not_primeable) == 1;
  // Without a level change, a primeable state is primed at once, and one that is not is accepted
  // if prerun frames are allowed and waiting can help. A level change needs prerun frames and a
  // primeable state as well, and is primed after the warp.
  if (g->use.level == -1) {
    if (primeable) {
      if (prime(g, direction) != 0) return end_run(g, kestrin_ghost_not_primed);
      mark_primed(g);
    } else if (g->use.prerun == 0 || kestrin_ghost_prerunnable(g->guest, nullptr) != 1) {
      return refuse(g, not_primeable && not_primeable[0] ? not_primeable : "?");
    }
  } else if (g->use.prerun == 0) {
    return refuse(g, kNoWarp);
  } else if (!primeable) {
    return refuse(g, not_primeable);
  } else if (!set_level_change(g, g->use.level)) {
    return refuse(g, kNoWarp);
  }
  // Set last, so a refused run cannot be stepped.
  g->active = 1;
  return 0;
}

// One step of a run not yet primed: primes when it can (0), runs a blind frame (0), or ends the run (-1).
int step_blind(kestrin_ghost *g, uint32_t budget) {
  // The low three bits, to match the 0..7 that a level change may ask for.
  const uint8_t group = read(g, g->tables->active_group) & 7;
  if (kestrin_ghost_primeable(g->guest, nullptr) == 1 &&
      (g->required_group == -1 || g->required_group == static_cast<int32_t>(group))) {
    if (prime(g, g->direction) != 0) return end_run(g, kestrin_ghost_not_primed);
    mark_primed(g);
    // No frame has run since priming, so this ends the run just for a budget of 0.
    if (g->frames_run - g->frame_at_priming >= budget) return end_run(g, kestrin_ghost_budget_spent);
    game_frame(g);
    return 0;
  }
  // Blind frames have a limit of their own. With a prerun of 60, a run primed at frame 12 with a
  // budget of 200 may go on to frame 212.
  if (g->frames_run >= g->use.prerun) {
    g->reason = primeable_reason(g);
    return end_run(g, kestrin_ghost_budget_spent);
  }
  game_frame(g);
  return 0;
}

// Returns 1 when the run is complete, 0 when the frames asked for have run and more are needed,
// and -1 when it has ended otherwise.
int step(kestrin_ghost *g, uint32_t frames, uint32_t budget, kestrin_ghost_result *result) {
  if (!g->active || result == nullptr) return -1;
  g->result = result;
  for (uint32_t ran = 0;; ++ran) {
    // Checked before the frame count, so a room completed by the last allowed frame is reported as
    // done.
    if (g->room_loaded && (!g->settle || g->captured)) return finish(g);
    if (ran == frames) return 0;
    if (g->primed) {
      if (g->frames_run - g->frame_at_priming >= budget) return end_run(g, kestrin_ghost_budget_spent);
      game_frame(g);
    } else if (step_blind(g, budget) != 0) {
      return -1;
    }
    if (settle_frame(g)) return -1;
  }
}

// ---- Probe.

// A state from the live object of a captured record, when the slot still holds that object.
bool live_state(kestrin_ghost *g, const kestrin_object_snapshot &record, kestrin_object_animation &state) {
  const uint8_t *o = kestrin_guest_object(g->guest, record.slot, record.object_class);
  // A cleared first byte or another identity means the captured object has gone from the slot.
  if (o == nullptr || o[0] == 0 || o[1] != record.identity[0]) return false;
  kestrin_object_snapshot live = record;
  // Starts from the captured record and replaces the animation fields with the live ones, whose
  // words are stored low byte first.
  live.animation = static_cast<uint16_t>(o[0x1E] | o[0x1F] << 8);
  live.animation_counter = o[0x20];
  live.animation_parameter = o[0x21];
  live.animation_pointer = static_cast<uint16_t>(o[0x22] | o[0x23] << 8);
  kestrin_object_animation_from_record(&state, &live);
  return true;
}

// ---- The worker.

void take_up(kestrin_ghost *g, const ghost_settings &settings) {
  // The trace is switched only on a change. If that fails, the run goes ahead with the other
  // settings and without a trace.
  if (settings.trace != g->use.trace && kestrin_ghost_set_trace(&g->trace, settings.trace) != 0) {
    g->use = settings;
    g->use.trace = 0;
    return;
  }
  g->use = settings;
}

void work(kestrin_ghost *g) {
  std::unique_lock<std::mutex> lock(g->mutex);
  while (!g->quit) {
    if (!g->pending) {
      // The loop tests quit and pending again after each wake, so a wake with nothing to do is
      // harmless.
      g->wake.wait(lock);
      continue;
    }
    take_up(g, g->snapshot);
    const uint32_t direction = g->request_direction, budget = g->request_budget;
    const int settle = g->request_settle;
    const uint32_t *colours = g->request_has_colours ? g->request_colours.get() : nullptr;
    // The run itself goes without the lock, so poll and the setters do not wait for it. pending
    // stays true, which keeps new requests out.
    lock.unlock();
    kestrin_ghost_result *r = g->worker_result.get();
    begin(g, g->request_state.get(), g->state_size, direction, settle, colours, r);
    // Blind frames count towards the frames of this one step, so here they do use up the budget. A
    // step that returns 0 has run out and is ended as such; a failed begin leaves active at 0 and
    // its status in the result.
    if (g->active && step(g, budget, budget, r) == 0) end_run(g, kestrin_ghost_budget_spent);
    lock.lock();
    std::memcpy(g->slot.get(), r, sizeof *r);
    g->pending = false;
    g->ready = true;
    g->wake.notify_all();
  }
}

// Owner-thread calls: in debug builds, the worker must not hold the ghost.
void check_owner([[maybe_unused]] const kestrin_ghost *g) {
#ifndef NDEBUG
  std::lock_guard<std::mutex> lock(g->mutex);
  assert(!g->pending && "the ghost's worker owns it while a request is pending");
#endif
}

// A setting written under the lock: requested always, in use too until the worker has started.
template <class Change>
void change_setting(kestrin_ghost *g, Change change) {
  std::lock_guard<std::mutex> lock(g->mutex);
  change(g->requested);
  // Once the worker has started, use changes when the worker takes a request. A direct run after
  // that works with the settings of the latest request, not with later changes.
  if (!g->started) change(g->use);
}

template <class Buffer>
bool allocate(std::unique_ptr<Buffer[]> &buffer, size_t count) {
  // An existing buffer is kept whatever count is passed, so a given buffer must be asked for with
  // the same count each time.
  if (!buffer) buffer.reset(new (std::nothrow) Buffer[count]);
  return buffer != nullptr;
}

}  // namespace

kestrin_ghost *kestrin_ghost_create(const uint8_t *rom, size_t size, const kestrin_compat *profile, int32_t kind) {
  const kestrin_core_options options{0, 0, kind, 1};
  kestrin_core *core = kestrin_core_create(rom, size, &options);
  return core ? kestrin_ghost_create_on(core, rom, size, profile) : nullptr;
}

kestrin_ghost *kestrin_ghost_create_on(kestrin_core *core, const uint8_t *rom, size_t size,
                                       const kestrin_compat *profile) {
  // Takes the core over, on failure as well: each failing path below destroys it, and the caller
  // must not use it afterwards.
  if (core == nullptr) return nullptr;
  auto *g = new (std::nothrow) kestrin_ghost{};
  if (g == nullptr) {
    kestrin_core_destroy(core);
    return nullptr;
  }
  g->core = core;
  g->guest = kestrin_guest_attach(core, profile);
  g->tables = kestrin_compat_guest_tables(profile);
  if (g->guest == nullptr || g->tables == nullptr) {
    release(g);
    return nullptr;
  }
  g->seasons = kestrin_compat_seasons_rules(profile) ? 1 : 0;
  g->objects = kestrin_objects_create(g->guest);
  g->sprites = kestrin_sprites_create(g->guest);
  if (!add_hooks(g) || kestrin_guest_arm_language(g->guest) != 0 || !g->objects || !g->sprites) {
    release(g);
    return nullptr;
  }
  // The ghost itself is the sink's user pointer, so it must stay at this address until release
  // detaches the guest.
  kestrin_guest_set_event_sink(g->guest, on_event, g);
  // Without a ROM the room tables stay zero, which reads as no fixed seasons.
  if (rom) scan_rom(g, profile, rom, size);
  g->state_size = kestrin_core_state_size(core);
  kestrin_ghost_trace_setup(&g->trace, g->guest);
  return g;
}

void kestrin_ghost_destroy(kestrin_ghost *ghost) {
  if (ghost == nullptr) return;
  if (ghost->started) {
    {
      std::lock_guard<std::mutex> lock(ghost->mutex);
      // Set under the lock so the worker cannot miss it between its test and its wait. A run in
      // progress is finished before join returns; a request not yet taken up is dropped.
      ghost->quit = true;
      ghost->wake.notify_all();
    }
    ghost->thread.join();
  }
  release(ghost);
}

size_t kestrin_ghost_state_size(const kestrin_ghost *ghost) { return ghost ? ghost->state_size : 0; }

void kestrin_ghost_set_prerun(kestrin_ghost *ghost, uint32_t frames) {
  change_setting(ghost, [frames](ghost_settings &s) { s.prerun = frames; });
}

void kestrin_ghost_set_capture(kestrin_ghost *ghost, int on) {
  change_setting(ghost, [on](ghost_settings &s) { s.capture = on ? 1 : 0; });
}

void kestrin_ghost_set_probe(kestrin_ghost *ghost, int on) {
  // Stored inverted, so that the zeroed default means the probe is on.
  change_setting(ghost, [on](ghost_settings &s) { s.probe_off = on ? 0 : 1; });
}

int kestrin_ghost_set_trace(kestrin_ghost *ghost, int on) {
  std::lock_guard<std::mutex> lock(ghost->mutex);
  ghost->requested.trace = on ? 1 : 0;
  // After the worker has started this just records the wish. A failure then does not show here;
  // the worker runs without the trace.
  if (ghost->started) return 0;
  if (kestrin_ghost_set_trace(&ghost->trace, ghost->requested.trace) != 0) return -1;
  ghost->use.trace = ghost->requested.trace;
  return 0;
}

void kestrin_ghost_set_held_season(kestrin_ghost *ghost, int32_t season) {
  // Anything outside 0..3 and -2 turns the held season off.
  const int32_t held = (season >= 0 && season <= 3) || season == -2 ? season : -1;
  change_setting(ghost, [held](ghost_settings &s) { s.season = held; });
}

void kestrin_ghost_set_level_change(kestrin_ghost *ghost, int32_t level) {
  const int32_t held = level >= 0 && level <= 7 ? level : -1;
  change_setting(ghost, [held](ghost_settings &s) { s.level = held; });
}

int kestrin_ghost_begin_ex(kestrin_ghost *ghost, const uint8_t *state, size_t size, uint32_t direction, int settle,
                           const uint32_t *colour_table, kestrin_ghost_result *result) {
  if (ghost == nullptr) return -1;
  check_owner(ghost);
  return begin(ghost, state, size, direction, settle, colour_table, result);
}

int kestrin_ghost_begin(kestrin_ghost *ghost, const uint8_t *state, size_t size, uint32_t direction,
                        kestrin_ghost_result *result) {
  return kestrin_ghost_begin_ex(ghost, state, size, direction, 0, nullptr, result);
}

int kestrin_ghost_step(kestrin_ghost *ghost, uint32_t frames, uint32_t budget, kestrin_ghost_result *result) {
  if (ghost == nullptr) return -1;
  check_owner(ghost);
  return step(ghost, frames, budget, result);
}

int kestrin_ghost_run_ex(kestrin_ghost *ghost, const uint8_t *state, size_t size, uint32_t direction, int settle,
                         const uint32_t *colour_table, uint32_t frames, kestrin_ghost_result *result) {
  if (kestrin_ghost_begin_ex(ghost, state, size, direction, settle, colour_table, result) != 0 || !ghost->active)
    return -1;
  // The same number serves as step length and budget. A result of 0 means the frames ran out with
  // the run still active, where the worker would end it as budget spent.
  return kestrin_ghost_step(ghost, frames, frames, result);
}

int kestrin_ghost_run(kestrin_ghost *ghost, const uint8_t *state, size_t size, uint32_t direction, uint32_t frames,
                      kestrin_ghost_result *result) {
  return kestrin_ghost_run_ex(ghost, state, size, direction, 0, nullptr, frames, result);
}

int kestrin_ghost_request_ex(kestrin_ghost *ghost, const uint8_t *state, size_t size, uint32_t direction, int settle,
                             const uint32_t *colour_table, uint32_t budget) {
  // The size must match exactly, because the worker loads state_size bytes from the copy.
  if (ghost == nullptr || state == nullptr || size != ghost->state_size) return -1;
  std::lock_guard<std::mutex> lock(ghost->mutex);
  // There is room for one request; it must finish before another is accepted.
  if (ghost->pending) return -1;
  if (!allocate(ghost->request_state, size) ||
      (colour_table && !allocate(ghost->request_colours, kestrin_ghost_colour_table_size)))
    return -1;
  if (!ghost->slot) ghost->slot.reset(new (std::nothrow) kestrin_ghost_result);
  if (!ghost->worker_result) ghost->worker_result.reset(new (std::nothrow) kestrin_ghost_result);
  if (!ghost->slot || !ghost->worker_result) return -1;
  // State and colours are copied, so the caller's buffers are free again on return.
  std::memcpy(ghost->request_state.get(), state, size);
  if (colour_table)
    std::memcpy(ghost->request_colours.get(), colour_table, kestrin_ghost_colour_table_size * sizeof *colour_table);
  ghost->request_has_colours = colour_table ? 1 : 0;
  ghost->request_direction = direction;
  ghost->request_settle = settle;
  ghost->request_budget = budget;
  // Fixes the settings for this request; changes made while it runs apply to the next.
  ghost->snapshot = ghost->requested;
  if (!ghost->started) {
    try {
      // Started with the mutex held, so the worker waits at its first lock until pending is set
      // below.
      ghost->thread = std::thread(work, ghost);
    } catch (const std::system_error &) {
      return -1;
    }
    ghost->started = true;
  }
  ghost->pending = true;
  // Drops a finished result that was not polled.
  ghost->ready = false;
  ghost->wake.notify_all();
  return 0;
}

int kestrin_ghost_request(kestrin_ghost *ghost, const uint8_t *state, size_t size, uint32_t direction,
                          uint32_t budget) {
  return kestrin_ghost_request_ex(ghost, state, size, direction, 0, nullptr, budget);
}

int kestrin_ghost_poll(kestrin_ghost *ghost, kestrin_ghost_result *result) {
  if (ghost == nullptr) return -1;
  std::lock_guard<std::mutex> lock(ghost->mutex);
  if (ghost->pending) return 0;
  // Returns 0 while the request runs, 1 with the result, and -1 when there is none. A result is
  // given out once, and a null pointer still uses it up.
  if (!ghost->ready) return -1;
  if (result) std::memcpy(result, ghost->slot.get(), sizeof *result);
  ghost->ready = false;
  return 1;
}

void kestrin_ghost_wait(kestrin_ghost *ghost) {
  if (ghost == nullptr) return;
  std::unique_lock<std::mutex> lock(ghost->mutex);
  // Returns at once if nothing is pending. The result stays for a later poll.
  ghost->wake.wait(lock, [ghost] { return !ghost->pending; });
}

const char *kestrin_ghost_last_reason(const kestrin_ghost *ghost) {
  if (ghost == nullptr) return "";
  check_owner(ghost);
  return ghost->reason;
}

size_t kestrin_ghost_settled_state(const kestrin_ghost *ghost, uint8_t *buffer, size_t capacity) {
  if (ghost == nullptr) return 0;
  check_owner(ghost);
  // Copies nothing if the buffer is null or too small but returns the size regardless, so a caller
  // can ask for the size first.
  if (buffer && ghost->settled_size && capacity >= ghost->settled_size)
    std::memcpy(buffer, ghost->settled.get(), ghost->settled_size);
  return ghost->settled_size;
}

void kestrin_ghost_probe_update(kestrin_ghost *ghost) {
  // Called from the event handler during a probe's frames; after two updates further events are
  // ignored.
  if (ghost == nullptr || !ghost->probing || ghost->probe_updates >= 2 || ghost->result == nullptr) return;
  ++ghost->probe_updates;
  const std::span<const uint8_t> rom = kestrin_guest_rom(ghost->guest);
  for (uint32_t i = 0; i < ghost->result->object_count; ++i) {
    if (!ghost->probe_marks[i]) continue;
    kestrin_object_animation fresh{};
    // The object has gone from its slot, so it drops out of the probe.
    if (!live_state(ghost, ghost->result->objects[i], fresh)) {
      ghost->probe_marks[i] = 0;
      continue;
    }
    // Compares the state from the last update with the live one. The fresh state becomes the base
    // for the next update, so a mark that is still set at the end has passed both comparisons.
    ghost->probe_marks[i] = static_cast<uint8_t>(
        kestrin_object_animation_one_step(&ghost->probe_states[i], &fresh, ghost->tables, rom.data(), rom.size()));
    ghost->probe_states[i] = fresh;
  }
}

void kestrin_ghost_probe_animation(kestrin_ghost *ghost, kestrin_ghost_result *result) {
  if (ghost == nullptr || result == nullptr) return;
  kestrin_ghost *g = ghost;
  bool any = false;
  for (uint32_t i = 0; i < result->object_count; ++i) {
    kestrin_object_snapshot &record = result->objects[i];
    record.animation_probed = 0;
    // Marks the records whose class can be probed and whose live object is still there, and takes
    // the first state of each as the starting point.
    g->probe_marks[i] =
        kestrin_object_animation_probed(record.object_class) && live_state(g, record, g->probe_states[i]);
    any = any || g->probe_marks[i];
  }
  result->probe_frames = 0;
  uint8_t *disable = bank0(g, g->tables->objects_disable);
  if (!any || !disable) return;
  // The whole byte is put back after the probe's frames, so the added bit lasts no longer than
  // they do.
  const uint8_t saved = *disable;
  *disable |= 0x04;
  // Set up before the frames below, because their events lead to kestrin_ghost_probe_update. Those
  // frames stop after two updates or four frames. They are numbered on from frames_run without
  // raising it, so with a count of 120 they are 120, 121 and so on.
  g->probing = 1;
  g->probe_updates = 0;
  g->result = result;
  while (g->probe_updates < 2 && result->probe_frames < 4) run_frame(g, g->frames_run + result->probe_frames++);
  g->probing = 0;
  *disable = saved;
  // With fewer than two updates nothing was proved, so every record is reported as not probed.
  for (uint32_t i = 0; i < result->object_count; ++i)
    result->objects[i].animation_probed = g->probe_updates == 2 ? g->probe_marks[i] : 0;
}

void kestrin_ghost_sprite_stats(const kestrin_ghost *ghost, uint32_t *passes, uint32_t *mismatched, uint32_t *largest,
                                uint32_t *overflow) {
  kestrin_sprites_stats(ghost ? ghost->sprites : nullptr, passes, mismatched, largest, overflow);
}

uint32_t kestrin_ghost_frames_oam_full(const kestrin_ghost *ghost) {
  return ghost ? kestrin_sprites_frames_oam_full(ghost->sprites) : 0;
}

void kestrin_ghost_dropped_returns(const kestrin_ghost *ghost, uint32_t *dropped, uint32_t *stale) {
  kestrin_guest_dropped_returns(ghost ? ghost->guest : nullptr, dropped, stale);
}

const uint32_t *kestrin_ghost_read_counts(const kestrin_ghost *ghost) {
  return ghost ? kestrin_ghost_read_counts(&ghost->trace) : nullptr;
}

int kestrin_ghost_set_trace_load(kestrin_ghost *ghost, int on) {
  if (ghost == nullptr) return -1;
  check_owner(ghost);
  // Goes straight to the trace and not through the settings, so it takes effect at once and needs
  // the worker to be idle.
  return kestrin_ghost_set_trace_load(&ghost->trace, on);
}

const uint32_t *kestrin_ghost_load_read_counts(const kestrin_ghost *ghost) {
  return ghost ? kestrin_ghost_load_read_counts(&ghost->trace) : nullptr;
}

const kestrin_ghost_rooms *kestrin_ghost_rooms_of(const kestrin_ghost *ghost) {
  // Points into the ghost, so it is good until the ghost is destroyed.
  return ghost ? &ghost->rooms : nullptr;
}

int kestrin_ghost_room_open_water(const kestrin_ghost *ghost, uint32_t group, uint32_t room) {
  return ghost ? kestrin_ghost_room_open_water(&ghost->rooms, group, room) : 0;
}

int kestrin_ghost_room_on_map(const kestrin_ghost *ghost, uint32_t group, uint32_t room) {
  return ghost ? kestrin_ghost_room_on_map(&ghost->rooms, group, room) : 0;
}

int kestrin_ghost_open_water_extent(const kestrin_ghost *ghost, uint32_t group, uint8_t box[4]) {
  return ghost ? kestrin_ghost_open_water_extent(&ghost->rooms, group, box) : 0;
}

int kestrin_ghost_area_holds_season(const kestrin_ghost *ghost, uint32_t area) {
  return ghost ? kestrin_ghost_area_holds_season(&ghost->rooms, area) : 0;
}

int kestrin_ghost_room_self_routed(const kestrin_ghost *ghost, uint32_t group, uint32_t room) {
  return ghost ? kestrin_ghost_room_self_routed(&ghost->rooms, group, room) : 0;
}

int32_t kestrin_ghost_room_routine(const kestrin_ghost *ghost, uint32_t group, uint32_t room) {
  // Without a ghost this answers -1, unlike its neighbours above, which answer 0.
  return ghost ? kestrin_ghost_room_routine(&ghost->rooms, group, room) : -1;
}
