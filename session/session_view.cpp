// The session's Enhanced view and continuous transitions.
#include "session/session_view.h"
#include "core/log.h"

#include "core/core.h"
#include "core/message.h"
#include "guest/guest_transaction.h"
#include "guest/profile.h"
#include "guest/profile_features.h"
#include "session/settings.h"
#include "view/compositor.h"
#include "view/view.h"
#include "view/view_subpixel.h"
#include "platform/sdl_backend.h"
#include "world/room_transition.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// The command line's options that only the Enhanced view reads, named in one line when the game plays without it.
void name_unused_view_options(const kestrin_session_options *options) {
  // Each option counts as given when it is not 0, and the order of this table is the order in
  // which the names reach the message.
  const std::pair<uint32_t, const char *> choices[] = {{options->text_size, "--text-size"},
                                                       {options->camera, "--camera"},
                                                       {options->ghosts, "--ghosts"},
                                                       {options->unvisited_rooms, "--unvisited-rooms"},
                                                       {options->aspect, "--aspect"}};
  std::vector<const char *> given;
  for (const auto &[choice, name] : choices)
    if (choice != 0) given.push_back(name);
  if (given.empty()) return;
  // The verb follows the number of names: --camera alone takes "is", --camera with --ghosts takes
  // "are".
  kestrin_log("kestrin: %s %s not used: this game plays without the Enhanced view (--enhanced)\n",
              kestrin_message_names(given).c_str(), given.size() == 1 ? "is" : "are");
}

// The far view's line: how it was fitted to the screen, or why it was not.
void write_far_line(const kestrin_session *session) {
  const kestrin_session_options *options = session->options;
  const kestrin_settings *settings = session->settings;
  char words[192];
  // A screen width of 0 stands for a far view that was not fitted to a screen, and the reason is
  // then worked out below.
  if (options->screen_width != 0) {
    kestrin_enhanced_far_fitting_words(options->screen_width, options->screen_height, options->margin_height, words,
                                       sizeof words);
  } else {
    // The first reason that holds is the one told: with far=fixed and a named shape both set, the
    // line speaks of far=fixed. An --aspect choice of 1 does not count as naming a shape, while
    // any aspect in the settings other than 0 does.
    const char *reason = settings->far_fixed                            ? "far=fixed in the settings"
                         : options->aspect > 1 || settings->aspect != 0 ? "the shape --aspect or aspect= names"
                                                                        : "no screen to fit it to";
    // The size is read back from the view, so this must run after kestrin_enhanced_view_set_size.
    std::snprintf(words, sizeof words, "the far view at %ux%u, %s", kestrin_enhanced_view_width(session->view),
                  kestrin_enhanced_view_height(session->view), reason);
  }
  kestrin_log("kestrin: %s\n", words);
}

// Whether the game's tables hold what a part of the view needs; else its line, and the part stays off.
bool tables_hold(const kestrin_session *session, uint32_t feature) {
  // A null answer means that nothing is missing; otherwise the text names the absent field and is
  // handed on for the player's line.
  const char *absent = kestrin_session_absent_field(session, feature);
  if (absent) kestrin_session_cannot_run(session, feature, absent);
  return absent == nullptr;
}

// The ghosts asked: one or two chosen, else one below four logical processor cores and two from four.
void start_ghosts(kestrin_session *session) {
  const int cores = SDL_GetNumLogicalCPUCores();
  // Only 1 and 2 are taken as a chosen number of ghosts; any other index falls to the automatic
  // choice, so 2 logical cores ask for 1 ghost and 4 ask for 2.
  const bool chosen = session->ghosts_index == 1 || session->ghosts_index == 2;
  const uint32_t asked = chosen ? session->ghosts_index : cores < 4 ? 1 : 2;
  // The view answers how many ghosts it runs, and the log tells that number, not the one asked
  // for.
  const uint32_t running = kestrin_enhanced_view_set_ghosts(session->view, asked);
  kestrin_log("kestrin: neighbour ghosts: %d (%s, %d processor cores)\n", static_cast<int>(running),
              chosen ? "chosen" : "auto", cores);
}

// Why the sub-pixel camera is on or off: the replayed route, the settings' line, else the platform's default.
const char *camera_reason(const kestrin_session *session) {
  // The tests stand in the same order as in kestrin_session_subpixel_camera, where the route wins
  // over the settings. A change of order there has to be made here too, or the log names the wrong
  // reason.
  if (session->route_subpixel >= 0) return "the route";
  return session->settings->subpixel_camera >= 0 ? "subpixel_camera= in the settings" : "the platform's default";
}

const char *camera_word(int on) { return on ? "smooth" : "pixel"; }

// The sub-pixel camera at the start (the settings at the display's scale, unknown yet) and the Link phase; with a
// window the session follows the setting from its first frame, without one it tells the choice now.
void start_subpixel(kestrin_session *session) {
  kestrin_enhanced_view *view = session->view;
  // Scale 0 stands for a display scale that is not known yet; kestrin_session_follow_subpixel asks
  // again once the backend can tell it.
  const int on = kestrin_session_subpixel_camera(session, 0);
  kestrin_enhanced_view_set_subpixel(view, on);
  kestrin_enhanced_view_set_link_phase(view, session->settings->link_phase ? 1 : 0);
  // With a window the choice is logged by kestrin_session_follow_subpixel instead, when the scale
  // is known, so the camera is not announced twice with answers that might differ.
  session->subpixel_follows = session->windowed;
  if (!session->windowed) kestrin_log("kestrin: camera %s (%s)\n", camera_word(on), camera_reason(session));
}

// The host loop's sub-pixel callback (the view as user): the presenter's values of this frame, at most 16
// fixed rectangles; 0 when nothing shifts.
int view_subpixel(void *user, kestrin_subpixel_frame *out) {
  // The cast holds only because kestrin_session_configure_view registers the view, not the
  // session, as this callback's user.
  const auto *view = static_cast<const kestrin_enhanced_view *>(user);
  *out = kestrin_subpixel_frame{};
  if (!kestrin_enhanced_view_subpixel(view, &out->shift_x, &out->shift_y, &out->band_row, &out->band_height,
                                      &out->sprite_layer, &out->layer_x, &out->layer_y, &out->layer_width,
                                      &out->layer_height, &out->layer_offset_x, &out->layer_offset_y))
    return 0;
  out->side = static_cast<uint32_t>(kestrin_subpixel_side);
  out->patch = kestrin_enhanced_view_subpixel_patch(view);
  const kestrin_frame_rect *fixed = nullptr;
  const uint32_t count = kestrin_enhanced_view_subpixel_fixed(view, &fixed);
  // The count is cut to the frame's limit before the copy, so the loop stays within it; of 20
  // rectangles the first 16 are kept and the rest dropped.
  out->fixed_count = std::min(count, kestrin_subpixel_fixed_max);
  for (uint32_t i = 0; i < out->fixed_count; ++i) out->fixed[i] = fixed[i];
  return 1;
}

// The wide box at 192 pixels of text in two lines (the guest armed it at step 23), and the text size: the
// choice less one, else the settings'.
void set_text_box(kestrin_session *session) {
  constexpr uint32_t wide_box_pixels = 192;
  kestrin_enhanced_view *view = session->view;
  // Without the wide box the view's text box is left as it started.
  if (session->wide_text_box) kestrin_enhanced_view_set_text_box(view, wide_box_pixels, 2);
  const uint32_t choice = session->options->text_size;
  // The option is stored one higher than the size so that 0 can mean "not given": 1 gives size 0
  // even when the settings hold a larger one, and 3 gives size 2.
  const uint32_t size = choice ? choice - 1 : session->settings->text_size;
  kestrin_enhanced_view_set_text_size(view, size);
  // The size is read back after it was set: a size above 0 that reads as 0 was not taken by the
  // view. Asking for size 0 never logs this line.
  if (size > 0 && kestrin_enhanced_view_text_size(view) == 0) {
    kestrin_log("kestrin: text size is not qualified for %s; this game keeps the game's box at its size\n",
                kestrin_session_game_name(session));
  }
}

// The unvisited rooms: the option's choice, else the settings'.
void set_unvisited(kestrin_session *session) {
  const uint32_t choice = session->options->unvisited_rooms;
  // An option that was given overrides the settings both ways: 2 hides the rooms, any other value
  // but 0 shows them even when the settings hide them.
  const bool hidden = choice ? choice == 2 : session->settings->unvisited_hidden != 0;
  kestrin_enhanced_view_set_unvisited_hidden(session->view, hidden ? 1 : 0);
  // The view is asked what is in force, so the line below appears only when the rooms are really
  // hidden.
  if (!kestrin_enhanced_view_unvisited_hidden(session->view)) return;
  kestrin_log("kestrin: unvisited rooms hidden: the rooms around Link that he has never entered stay dark (%s)\n",
              choice ? "--unvisited-rooms" : "unvisited_rooms= in the settings");
}

}  // namespace

// Writes two lines, the totals with the longest runs and then the causes, each pieced together
// from several calls. Nothing else should write to the same output in between, or it lands in the
// middle of a line.
void kestrin_session_write_black(const kestrin_enhanced_black_stats *stats, FILE *out) {
  // With no world frame counted the average is 0 rather than a division by zero. 1000 pixels over
  // 300 world frames give 3.33, printed as 3.
  const double average = stats->world_frames ? static_cast<double>(stats->pixels) / stats->world_frames : 0.0;
  kestrin_log_to(out,
                 "kestrin: black in the band: %.0f pixels a world frame on average, %u at most, over %u world frame%s "
                 "from the first full one (frame %u); rooms of the overworld's grid black whole (in the band by a "
                 "pixel at least, nothing drawn there) for more than %u world frames in a row: %u",
                 average, stats->most_pixels, stats->world_frames, kestrin_message_plural(stats->world_frames),
                 stats->first_full_frame, kestrin_enhanced_black_room_frames, stats->black_rooms);
  // The first run opens the bracket, and the line's end below closes it only when there was a run.
  // The room is printed in hexadecimal after a decimal group: group 1, room 10 reads "1:0a".
  for (uint32_t i = 0; i < stats->run_count; ++i) {
    const kestrin_enhanced_black_run &run = stats->longest[i];
    kestrin_log_to(out, "%s%u:%02x from frame %u, %u frame%s", i == 0 ? " (" : ", ", static_cast<unsigned>(run.group),
                   static_cast<unsigned>(run.room), run.first, run.frames, kestrin_message_plural(run.frames));
  }
  kestrin_log_to(out, "%s\n", stats->run_count ? ")" : "");
  kestrin_log_to(out,
                 "kestrin: black episodes by cause (episodes, world frames with one, the longest in frames, begun in a "
                 "transition):");
  // Every cause is printed, those without episodes too, and its four numbers keep the order that
  // the heading above gives.
  for (uint32_t kind = 0; kind < kestrin_enhanced_black_causes; ++kind) {
    const kestrin_enhanced_black_cause &c = stats->causes[kind];
    kestrin_log_to(out, "%s %s %u, %u, %u, %u", kind == 0 ? "" : ";", kestrin_enhanced_black_kind_name(kind),
                   c.episodes, c.frames, c.longest, c.in_transition);
  }
  kestrin_log_to(out, "\n");
}

// Starts the view and applies the options and settings to it; answers 0 when it runs, else the
// refusal's result. The view is stored in the session first because the helpers called from here
// reach it there, and its size is set before any line that reports the size.
int kestrin_session_start_view(kestrin_session *session) {
  const kestrin_session_options *options = session->options;
  const kestrin_settings *settings = session->settings;
  session->view = kestrin_enhanced_view_start(session->core, session->guest, session->rom, session->rom_size);
  if (!session->view) return kestrin_session_refuse(session, "cannot start the Enhanced view");
  kestrin_enhanced_view *view = session->view;
  uint32_t width = 0, height = 0;
  kestrin_session_view_size(options, session->view_index, &width, &height);
  // Both sizes travel in one 64-bit value, the height in the upper half and the width in the
  // lower. The height is widened before the shift, since shifting a 32-bit value by 32 is
  // undefined. A view of 256x144 is passed as 144 * 2^32 + 256.
  kestrin_enhanced_view_set_size(view, uint64_t{height} << 32 | width);
  // Index 2 is the far view, the only one whose size depends on a fitting that needs explaining.
  if (session->view_index == 2) write_far_line(session);
  // Keeps what the far view's size was based on, taken from the same settings and options, in the
  // session for later use.
  session->far_facts =
      kestrin_enhanced_far_facts{settings->far_fixed, settings->aspect != 0 ? 1u : 0u, options->screen_width,
                                 options->screen_height, options->margin_height};
  // A camera option of 0 means none was given, and the settings decide.
  const uint32_t camera = options->camera ? options->camera : settings->camera;
  kestrin_enhanced_view_set_camera_profile(view, camera);
  start_subpixel(session);
  // The tables are looked at only when neighbours are asked for, so a game played without them
  // gets no line about a missing field.
  const bool objects = options->neighbours && tables_hold(session, kestrin_feature_trackers);
  kestrin_enhanced_view_set_neighbour_objects(view, objects ? 1 : 0);
  // Quality 0 is Low: it freezes both the neighbours' animation and the edge of unvisited rooms.
  // It is worked out from the view, the kind of core and the ghosts index, so those must be
  // settled before this call.
  const uint32_t quality =
      kestrin_settings_quality_of(session->view_index, kestrin_core_kind(session->core), session->ghosts_index);
  kestrin_enhanced_view_set_neighbour_animation(view, quality != 0 ? 1 : 0);
  kestrin_enhanced_view_set_unvisited_edge(view, quality != 0 ? 1 : 0);
  kestrin_enhanced_view_set_hud(view, settings->hud);
  set_unvisited(session);
  set_text_box(session);
  // When the tables lack what the ghosts need, their number is never set and tables_hold has
  // already told why.
  if (tables_hold(session, kestrin_feature_ghosts)) start_ghosts(session);
  kestrin_log(
      "kestrin: Enhanced profile on screen (%ux%u): the wide world band, neighbours from the ghost instance "
      "with their objects%s%s, the framed fallback; F3 switches to the framed core; camera profile %d\n",
      kestrin_enhanced_view_width(view), kestrin_enhanced_view_height(view), objects ? "" : " off",
      quality != 0 ? " animated in place" : " frozen (Low quality)",
      static_cast<int>(kestrin_enhanced_camera_profile(kestrin_enhanced_view_camera(view))));
  return 0;
}

// Answers 0 whenever the game can go on, with or without continuous transitions. Only a
// --continuous-line that the ROM cannot honour, in a game not started by the launcher, answers
// with a refusal.
int kestrin_session_start_transitions(kestrin_session *session) {
  if (!session->continuous || !session->guest) return 0;
  session->transitions = kestrin_room_transition_start(session->guest, session->rom, session->rom_size,
                                                       static_cast<int>(session->continuous_swim));
  kestrin_room_transition *transitions = session->transitions;
  // The session's pointer stays null here, so kestrin_session_finish_transitions later has nothing
  // to report or stop.
  if (!transitions) {
    kestrin_log("kestrin: continuous transitions need the hooks of a recognised game; the native transitions stay\n");
    return 0;
  }
  kestrin_room_transition_set_diagonal(transitions, static_cast<int>(session->continuous_diagonal));
  kestrin_room_transition_set_steps(transitions, static_cast<int>(session->continuous_steps));
  // The line is requested only when chosen. On failure a launcher game carries on with the game's
  // own starting point, where a command line start is refused.
  if (session->continuous_line && !kestrin_room_transition_set_line(transitions, 1)) {
    if (!session->under_launcher)
      return kestrin_session_refuse(session, "--continuous-line cannot find the screen's edge tests in this ROM");
    kestrin_log(
        "kestrin: the transitions at the line cannot find the screen's edge tests in this ROM; they start "
        "where the game starts them\n");
    // Cleared so that the session no longer claims a choice that is not in force.
    session->continuous_line = 0;
  }
  // A route recorded under the older rule has to replay under it: Link's path would otherwise part
  // from the recorded one at a scene walk. This setting is made on the guest, not on the
  // transitions.
  if (session->replaying && kestrin_route_scene_walks_taken(&session->route)) {
    kestrin_guest_set_scene_walks_taken(session->guest, 1);
    kestrin_log(
        "kestrin: the route's format (%u) is before scene walks were left to the game: the transitions take "
        "them while it replays, as when it was recorded\n",
        session->route.format);
  }
  kestrin_log(
      "kestrin: continuous transitions on%s: Link keeps walking through scrolling transitions; the game's "
      "state differs from a native session's\n",
      session->continuous_swim ? ", swimming too" : "");
  return 0;
}

void kestrin_session_warn_view(const kestrin_session *session) {
  if (!session->view && !session->under_launcher) name_unused_view_options(session->options);
  char words[512];
  if (kestrin_enhanced_view_degraded(session->view, words, sizeof words)) {
    kestrin_log("kestrin: WARNING: the wide view runs without some of its hooks: %s\n", words);
  }
}

// Hooks the view into the host loop; without a view the configuration is left as it came. The
// callbacks keep plain pointers to the view and the session, so the loop must have ended before
// kestrin_session_finish_view stops the view.
void kestrin_session_configure_view(kestrin_session *session, kestrin_host_config *config) {
  if (!session->view) return;
  config->frame_source = kestrin_enhanced_view_frame_source;
  config->frame_source_user = session->view;
  config->crop = kestrin_session_menus_crop;
  // This callback gets the session, unlike its neighbours, because kestrin_session_menus_crop
  // reads large_menus there before it asks the view.
  config->crop_user = session;
  config->subpixel = view_subpixel;
  config->subpixel_user = session->view;
  config->text_box = kestrin_enhanced_view_text_box_enlarged;
  config->text_box_user = session->view;
  // The size is read from the view, so kestrin_session_start_view must have set it before.
  config->frame_width = kestrin_enhanced_view_width(session->view);
  config->frame_height = kestrin_enhanced_view_height(session->view);
  // The choice is kept twice, in the session for the crop callback and in the view. Code that
  // changes it while the game runs has to update both.
  session->large_menus = session->settings->large_menus;
  kestrin_enhanced_view_set_large_menus(session->view, static_cast<int>(session->large_menus));
}

// Answers 1 with the rectangle to show, or 0 with the output untouched when large menus are off or
// the view has no framed crop to offer.
int kestrin_session_menus_crop(void *user, kestrin_frame_rect *out) {
  auto *session = static_cast<kestrin_session *>(user);
  uint32_t rect[4];
  if (!session->large_menus || !kestrin_enhanced_view_framed_crop(session->view, rect)) return 0;
  *out = kestrin_frame_rect{rect[0], rect[1], rect[2], rect[3]};
  return 1;
}

void kestrin_session_toggle_view(kestrin_session *session) {
  if (!session->view) return;
  kestrin_enhanced_view_toggle(session->view);
  // The state is read after the toggle, so the line tells what is shown from now on.
  kestrin_log("kestrin: Enhanced %s\n",
              kestrin_enhanced_view_framed_only(session->view) ? "shows the framed core" : "shows the wide world");
}

// The counters are read before the stop, since they belong to the transitions being ended.
// Clearing the pointer makes a second call do nothing.
void kestrin_session_finish_transitions(kestrin_session *session) {
  if (!session->transitions) return;
  kestrin_room_transition_counters counters{};
  kestrin_room_transition_stats(session->transitions, &counters);
  kestrin_session_report_transitions(&counters, stderr);
  kestrin_room_transition_stop(session->transitions);
  session->transitions = nullptr;
}

int kestrin_session_subpixel_camera(const kestrin_session *session, uint32_t whole_scale) {
  // A route value of 0 or 1 wins over the settings and the scale, so a replay keeps its camera on
  // any display; a negative value means that the route does not decide.
  if (session->route_subpixel >= 0) return session->route_subpixel;
  return kestrin_settings_subpixel_camera(session->settings, whole_scale);
}

void kestrin_session_follow_subpixel(kestrin_session *session) {
  if (!session->view || !session->subpixel_follows || !session->backend_started) return;
  const int scale = kestrin_sdl_backend_whole_scale(&session->backend);
  // Without a usable scale nothing is switched or announced, and the next call tries again.
  if (scale <= 0) return;
  const int wanted = kestrin_session_subpixel_camera(session, static_cast<uint32_t>(scale));
  // The wanted state is compared with the view's own, so the switch is made only on a real change,
  // however often this is called.
  const bool switches = wanted != kestrin_enhanced_view_subpixel_on(session->view);
  if (switches) kestrin_enhanced_view_switch_subpixel(session->view, wanted);
  // The first call with a known scale announces the camera and its reason even when nothing
  // switches. Later calls log only a switch: going from 3x to 4x with the same camera stays
  // silent.
  if (!session->subpixel_announced) {
    kestrin_log("kestrin: camera %s (%s), the view at %ux on the screen\n", camera_word(wanted), camera_reason(session),
                static_cast<unsigned>(scale));
    session->subpixel_announced = 1;
  } else if (switches) {
    kestrin_log("kestrin: camera %s, the view at %ux on the screen\n", camera_word(wanted),
                static_cast<unsigned>(scale));
  }
}

// Reports the view's figures and then stops it. All counts are read from the view, so every report
// has to stay ahead of the stop.
void kestrin_session_finish_view(kestrin_session *session) {
  if (session->view) {
    kestrin_enhanced_black_stats black{};
    kestrin_enhanced_view_black(session->view, &black);
    kestrin_session_write_black(&black, stderr);
    uint32_t moved = 0, apart = 0, refused = 0;
    kestrin_enhanced_view_subpixel_counts(session->view, &moved, &apart, &refused);
    kestrin_log(
        "kestrin: camera %s at the end: the band moved by a fraction of a pixel on %u frame%s, Link drawn "
        "apart on %u, refused on %u\n",
        camera_word(kestrin_enhanced_view_subpixel_on(session->view)), moved, kestrin_message_plural(moved), apart,
        refused);
  }
  if (session->view && session->wide_text_box) {
    uint32_t world = 0, framed = 0, failed = 0;
    kestrin_enhanced_view_text_box_counts(session->view, &world, &framed, &failed);
    // The total is the sum of both places: 90 frames in the world and 10 over the framed core read
    // as 100. Frames whose box could not be drawn are counted apart and not included.
    kestrin_log(
        "kestrin: wide text box: drawn on %u frame%s (%u in the world, %u over the framed core), %u frame%s of "
        "a text whose box it could not draw\n",
        world + framed, kestrin_message_plural(world + framed), world, framed, failed, kestrin_message_plural(failed));
  }
  kestrin_enhanced_view_stop(session->view);
  // With the pointer cleared, the toggle and the camera's follow-up return at once if they are
  // still called.
  session->view = nullptr;
}
