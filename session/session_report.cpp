// The end of a session: the frame report after the host loop, the screenshot, the lines of each part and the
// order in which the parts are stopped and freed.
#include "session/session.h"
#include "core/log.h"

#include "core/core.h"
#include "core/message.h"
#include "engine/language/language_session.h"
#include "engine/mods/mod_session.h"
#include "guest/guest.h"
#include "guest/guest_call.h"
#include "guest/guest_text_box.h"
#include "core/version.h"
#include "platform/null_backend.h"
#include "platform/sdl_backend.h"
#include "session/diagnostics.h"
#include "session/item_hotkeys.h"
#include "session/session_route.h"
#include "session/session_state.h"
#include "session/session_view.h"
#include "session/settings.h"
#include "view/view.h"
#include "view/frame_check.h"
#include "world/room_predict.h"
#include "world/room_transition.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <strings.h>

namespace {

// A run counts as slow only from this many frames (a minute of play) with more than one frame in 50 late.
constexpr const char *quality_words[5] = {"Low", "Medium", "High", "Max", "Custom"};
constexpr const char *view_words[3] = {"Near", "Medium", "Far"};

double milliseconds(uint64_t ns) { return static_cast<double>(ns) / 1000000.0; }

// The caller must rule out zero frames first; kestrin_session_report_frames returns before it gets
// here when the run had none.
double per_frame_ms(uint64_t ns, uint32_t frames) { return milliseconds(ns) / static_cast<double>(frames); }

// An index past the table answers "Far": a view of 7 is read as 2.
const char *view_word(uint32_t view) { return view_words[std::min<uint32_t>(view, 2)]; }

// Writes one log line in up to three pieces, so the return for a run that was not slow has to come
// before the first piece, and each way out after it must end the line. With 90 of 3600 frames late
// it says 2.5 %.
void report_slow_run(const kestrin_session *session, const kestrin_host_stats *stats) {
  const uint32_t late = kestrin_session_late_frames(stats);
  if (!kestrin_settings_ran_slowly(static_cast<int>(session->enhanced), stats->frames, late)) return;
  const kestrin_settings *settings = session->settings;
  // Held to 4, the index of "Custom", so that a larger answer cannot read past the words.
  const uint32_t quality = std::min<uint32_t>(kestrin_settings_quality(settings), 4);
  kestrin_log(
      "kestrin: the game ran slowly: %u of %u frames late (%.1f %%, over 2 %% for a minute or more), at the %s quality",
      late, stats->frames, 100.0 * late / stats->frames, quality_words[quality]);
  // The other qualities are named by their word alone; a custom one also says which view it plays
  // in.
  if (quality == 4) kestrin_log(" in the %s view", view_word(settings->view));
  uint32_t lighter = 0;
  uint32_t view = 0;
  // A zero answer means there is no lighter choice. Otherwise `lighter` is a quality to try,
  // except that 4 points to `view`, the distance to try instead. Each of the three branches closes
  // the line opened above.
  if (!kestrin_settings_lighter(settings, &lighter, &view)) {
    kestrin_log("; nothing lighter to suggest\n");
  } else if (lighter == 4) {
    kestrin_log(": the %s view may play smoother (Display > View)\n", view_word(view));
  } else {
    kestrin_log(": %s may play smoother (Display > Quality)\n", quality_words[std::min<uint32_t>(lighter, 4)]);
  }
}

// A file the end could not keep fails the run, its own line already written where it failed; its sentence becomes
// the result's (what the launcher's home says of the game) unless the run had failed before.
void fail_end(kestrin_session *session, const char *sentence) {
  // Set whether or not the sentence is taken: the first failure keeps the message, but any later
  // one still fails the run.
  session->end_failed = 1;
  kestrin_session_result *result = session->result;
  if (result->message[0] == 0) kestrin_message_set(result->message, sizeof result->message, "%s", sentence);
}

// The picture of the end: the view's surface or the core's last picture, with the mods' overlay over it. A
// picture that cannot be written fails the run.
void write_screenshot(kestrin_session *session, const kestrin_session_options *options) {
  // Needs the view, the mods and the core alive, since it reads the picture through all three;
  // kestrin_session_finish therefore calls it before it stops any of them.
  if (!options->screenshot || !session->host_ran || !session->core) return;
  const char *path = options->screenshot;
  // Width, height and pixels are all chosen by the same test on the view, so the size matches the
  // buffer it describes.
  const uint32_t width = session->view ? kestrin_enhanced_view_width(session->view) : kestrin_core_width;
  const uint32_t height = session->view ? kestrin_enhanced_view_height(session->view) : kestrin_core_height;
  const uint32_t *pixels = kestrin_mod_session_screen(
      session->mods, session->view ? kestrin_enhanced_view_surface(session->view) : kestrin_core_pixels(session->core),
      static_cast<int>(width), static_cast<int>(height));
  // The last argument is the pitch in pixels. It equals the width here, as the rows of this
  // picture follow one another without a gap.
  if (kestrin_session_write_ppm(&kestrin_file_ops_system, path, pixels, width, height, width))
    return kestrin_session_say_picture("--screenshot", path);
  // The reason is taken from errno, so no other call may come between the failed write and this
  // line.
  kestrin_log("kestrin: cannot write %s: %s\n", path, kestrin_file_write_reason(errno));
  session->end_failed = 1;
}

// Asks whether cheats were on at any time of the run, not whether they are on now, because the
// pause menu or a route can switch them while the game plays. The counts come from the guest,
// which must still be attached.
void report_cheats(const kestrin_session *session) {
  if (!session->cheats_ever) return;
  kestrin_cheat_counts counts{};
  kestrin_guest_cheat_counts(session->guest, &counts);
  kestrin_log(
      "kestrin: cheats: %u %s no heart, %u %s kept, %u %s nothing (%u rupee%s kept), %u payment%s of a mod "
      "charged\n",
      counts.no_damage_hits, kestrin_message_plural(counts.no_damage_hits, "hit costs", "hits cost"), counts.ammo_kept,
      kestrin_message_plural(counts.ammo_kept, "seed, bomb or Bombchu", "seeds, bombs or Bombchus"),
      counts.rupee_payments, kestrin_message_plural(counts.rupee_payments, "payment costs", "payments cost"),
      counts.rupees_kept, kestrin_message_plural(counts.rupees_kept), counts.payments_let_through,
      kestrin_message_plural(counts.payments_let_through));
}

// Both parts read counters of the guest and so run before it is detached. They are independent: a
// run with instant text and a compact layout gets both lines.
void report_text(const kestrin_session *session) {
  if (kestrin_guest_text_instant_armed(session->guest)) {
    uint32_t presses = 0, waits = 0;
    kestrin_guest_text_instant_counts(session->guest, &presses, &waits);
    kestrin_log("kestrin: instant text: %u press%s of A for the text's lines, %u voice%s kept\n", presses,
                kestrin_message_plural(presses, "", "es"), waits, kestrin_message_plural(waits));
  }
  // The wide box alone is enough for this line, which then calls the text "classic".
  if (session->compact_text || session->wide_text_box) {
    kestrin_compact_counts counts{};
    kestrin_guest_compact_counts(session->guest, &counts);
    kestrin_log("kestrin: %s text: %u line%s, %u character%s in %u tile column%s\n",
                session->compact_text ? "compact" : "classic", counts.lines, kestrin_message_plural(counts.lines),
                counts.characters, kestrin_message_plural(counts.characters), counts.columns,
                kestrin_message_plural(counts.columns));
  }
}

// The audio's figures, where audio played: a muted run says so once here; one without a sound device said so at
// its start.
void report_audio(const kestrin_session *session, kestrin_backend *backend) {
  if (session->options->mute) return kestrin_log("kestrin: audio: none played (--mute)\n");
  if (kestrin_sdl_backend_silent(backend)) return;
  uint32_t underruns = 0, dropped = 0, largest = 0, average = 0;
  kestrin_sdl_backend_audio_report(backend, &underruns, &dropped, &largest, &average);
  kestrin_log(
      "kestrin: audio: %u underrun%s (gaps heard), %u chunk%s dropped, queue %u ms on average, %u ms at most "
      "(target 70 ms; the average is the latency)\n",
      underruns, kestrin_message_plural(underruns), dropped, kestrin_message_plural(dropped), average, largest);
  const kestrin_sdl_underrun *records = nullptr;
  // The backend may list fewer underruns than it counted. The loop writes the listed ones and the
  // line after it gives the rest: with 40 counted and 32 listed, 8 more.
  const uint32_t listed = kestrin_sdl_backend_underruns(backend, &records);
  for (uint32_t i = 0; i < listed && records; ++i) {
    kestrin_log(
        "kestrin: audio underrun at frame %u: %.1f ms since the previous chunk, which left %u ms queued; the "
        "last presentation took %.1f ms\n",
        records[i].frames, milliseconds(records[i].since_chunk_ns), records[i].queued_ms,
        milliseconds(records[i].present_ns));
  }
  // The comparison also guards the unsigned subtraction, which would wrap if more were listed than
  // counted.
  if (underruns > listed)
    kestrin_log("kestrin: audio: %u more underrun%s not listed\n", underruns - listed,
                kestrin_message_plural(underruns - listed));
}

// A stretch of the run under one pacer, from its first frame.
struct pacing_span {
  uint32_t from;
  bool display;
  bool gave_way;  // the display did not keep the pace and the host took over
};

// Who paced the run, stretch by stretch: the start's choice from frame 0, each change the pause made, and the frame
// at which the display last gave way to the host (the host loop keeps that one), neighbours of one pacer joined.
std::vector<pacing_span> pacing_spans(const kestrin_session *session) {
  std::vector<pacing_span> spans{{0, session->display_paces != 0, false}};
  // The count goes on past the array's capacity, so it has to be capped before it serves as an
  // index; report_pacing says how many did not fit.
  const uint32_t listed = std::min(session->pacing_change_count, kestrin_session_pacing_changes);
  for (uint32_t i = 0; i < listed; ++i)
    spans.push_back({session->pacing_changes[i].frame, session->pacing_changes[i].display != 0, false});
  // Zero stands for a display that never gave way.
  if (const uint32_t gave_way = session->host_paced_from; gave_way != 0) {
    // The changes must be in frame order for this search. The first span starts at frame 0 and
    // `gave_way` is above 0, so the search never answers the first span and std::prev below has an
    // element to step back to.
    const auto at =
        std::find_if(spans.begin(), spans.end(), [&](const pacing_span &span) { return span.from >= gave_way; });
    // Nothing is added when the host was already pacing. With the display from 0, a pause change
    // to the host at 500 and the display giving way at 300, the new span goes in between the two,
    // and the joining below then drops the one at 500 as the same pacer.
    if (std::prev(at)->display) spans.insert(at, {gave_way, false, true});
  }
  std::vector<pacing_span> joined;
  // The pop comes before the comparison, so a span is measured against what remains. Display from
  // 0, host from 100 and display from 100 again: the host's span is removed, the display's then
  // matches the one from 0, and a single span is left. The result is never empty, which
  // report_pacing relies on.
  for (const pacing_span &span : spans) {
    if (!joined.empty() && joined.back().from == span.from) joined.pop_back();  // the later change of that frame holds
    if (joined.empty() || joined.back().display != span.display) joined.push_back(span);
  }
  return joined;
}

// The end of the vsync line: who paced the frames, the whole run or stretch by stretch.
void report_pacing(const kestrin_session *session) {
  const std::vector<pacing_span> spans = pacing_spans(session);
  // The plain case of a run whose only change was the display giving way, told in one sentence. As
  // soon as a pause changed the pacing too, the stretches are listed below.
  if (session->pacing_change_count == 0 && spans.size() == 2 && spans[1].gave_way) {
    return kestrin_log("the presentation did not wait for the display: vsync off and the host paced from frame %u\n",
                       spans[1].from);
  }
  if (spans.size() == 1) return kestrin_log("the %s paced the whole run\n", spans[0].display ? "display" : "host");
  // Only the first stretch carries the verb: "the display paced from frame 0, the host from frame
  // 300 (the presentation did not wait for the display)".
  for (size_t i = 0; i < spans.size(); ++i) {
    kestrin_log("%s%s%s from frame %u%s", i == 0 ? "the " : ", the ", spans[i].display ? "display" : "host",
                i == 0 ? " paced" : "", spans[i].from,
                spans[i].gave_way ? " (the presentation did not wait for the display)" : "");
  }
  // Subtracting the smaller of the two keeps this at 0, without wrapping, when every change fitted
  // in the array.
  const uint32_t unlisted =
      session->pacing_change_count - std::min(session->pacing_change_count, kestrin_session_pacing_changes);
  if (unlisted > 0) kestrin_log("; %u later change%s not listed", unlisted, kestrin_message_plural(unlisted));
  kestrin_log("\n");
}

// The first line is left open after "Hz; " and report_pacing ends it, so nothing else may be
// logged between the two calls.
void report_presentation(const kestrin_session *session, kestrin_backend *backend) {
  uint32_t frames = 0;
  double seconds = 0.0;
  const char *renderer = nullptr;
  int renderer_vsync = 0;
  kestrin_sdl_backend_present_report(backend, &frames, &seconds, &renderer, &renderer_vsync);
  const double hz = kestrin_sdl_backend_present_rate(backend);
  kestrin_log("kestrin: vsync %s: renderer %s (vsync %s), %u frame%s presented in %.1f s, %.2f Hz; ",
              session->sdl.vsync ? "on" : "off", renderer ? renderer : "", renderer_vsync ? "reported" : "not reported",
              frames, kestrin_message_plural(frames), seconds, hz);
  report_pacing(session);
  // Both arrays are in the order of the steps named in the line: upload, drawing, present.
  double averages[3] = {};
  double worst[3] = {};
  kestrin_sdl_backend_present_steps(backend, averages, worst);
  kestrin_log(
      "kestrin: presentation by step: texture upload %.2f ms, drawing %.2f ms, SDL_RenderPresent %.2f ms on "
      "average; at most %.2f, %.2f and %.2f ms\n",
      averages[0], averages[1], averages[2], worst[0], worst[1], worst[2]);
}

void report_scaling(kestrin_backend *backend) {
  int chosen = 0;
  int in_force = 0;
  kestrin_sdl_backend_scaling(backend, &chosen, &in_force);
  // Fill can be chosen without being in force, as in a window. The line then still says "fill",
  // but describes the whole scale the player really saw.
  const char *words = in_force ? "the image filled the screen in its proportions, sampled for pixel art"
                      : chosen ? "the image at its largest whole scale in a window (Fill applies in fullscreen)"
                               : "the image at its largest whole scale";
  kestrin_log("kestrin: scaling %s: %s\n", in_force || chosen ? "fill" : "sharp", words);
}

// `windowed` decides which of the two backends is released and so must still hold the value it had
// when the backend started. Clearing the flag makes a second call do nothing.
void release_backend(kestrin_session *session) {
  if (!session->backend_started) return;
  if (session->windowed) {
    kestrin_sdl_backend_release(&session->backend);
  } else {
    kestrin_null_backend_release(&session->backend);
  }
  session->backend_started = 0;
}

}  // namespace

// The larger of two counts, not their sum, since one frame can be in both. When the display paces
// the frames none is counted late, so the overlong work has to speak for the run: 0 late and 80
// over one frame give 80.
uint32_t kestrin_session_late_frames(const kestrin_host_stats *stats) {
  return std::max(stats->late_frames, stats->work_over_one_frame);
}

// Runs while the core still exists, because the first line asks it for its version. The first two
// lines are written for every run, the timings only for a measured one.
void kestrin_session_report_frames(const kestrin_session *session, const kestrin_host_stats *stats) {
  kestrin_log("kestrin: version %s, build %s%s, core %s\n", kestrin_version_text, kestrin_version_text,
              kestrin_version_build_suffix, kestrin_core_version(session->core));
  kestrin_log("kestrin: %u frame%s, %u late, %u resync%s, %u save%s written to %s\n", stats->frames,
              kestrin_message_plural(stats->frames), stats->late_frames, stats->resyncs,
              kestrin_message_plural(stats->resyncs), stats->saves, kestrin_message_plural(stats->saves),
              session->save_path);
  // Also keeps zero frames away from the averages and percentages below, which divide by the
  // count.
  if (stats->frames == 0 || !session->measured) return;
  kestrin_log(
      "kestrin: frame work %.2f ms on average, %.2f ms at most (budget 4 ms with hooks); %.2f ms of the "
      "average is the presentation%s\n",
      per_frame_ms(stats->time_total, stats->frames), milliseconds(stats->worst_total),
      per_frame_ms(stats->time_presenting, stats->frames),
      session->display_paces ? ", which waits for the display under vsync" : "");
  kestrin_log(
      "kestrin: the worst frame, %u: core %.2f ms, view %.2f ms, present %.2f ms, end %.2f ms; each phase at "
      "most: core %.2f, view %.2f, present %.2f, end %.2f ms; frames over 12 ms: %u, over one frame (16.7 "
      "ms): %u\n",
      stats->worst_frame, milliseconds(stats->worst_run), milliseconds(stats->worst_prepare),
      milliseconds(stats->worst_present), milliseconds(stats->worst_end), milliseconds(stats->max_run),
      milliseconds(stats->max_prepare), milliseconds(stats->max_present), milliseconds(stats->max_end),
      stats->over_12ms, stats->over_one_frame);
  // Both conditions must hold: no frame whose work overran, and at most one late frame in 1000. 3
  // late frames need at least 3000 in all, so 2999 is not held. The product is taken in 64 bits
  // because it could wrap in 32.
  const bool held =
      stats->work_over_one_frame == 0 && static_cast<uint64_t>(stats->frames) >= 1000ull * stats->late_frames;
  kestrin_log(
      "kestrin: frame budget %s: %u frame%s whose work, presentation left out, took over one frame past the "
      "first second (0 allowed), %u late of %u (1 in 1000 allowed; none counted when the display paces)\n",
      held ? "held" : "NOT held", stats->work_over_one_frame, kestrin_message_plural(stats->work_over_one_frame),
      stats->late_frames, stats->frames);
  report_slow_run(session, stats);
}

// Only a notice, as the file's format does not depend on its name: "shot.PPM" passes silently,
// "shot.png" gets the line.
void kestrin_session_say_picture(const char *option, const char *path) {
  const std::string_view name(path);
  // The length is checked first, so that the pointer to the last four characters cannot fall
  // before the start of a short name.
  if (name.size() >= 4 && strncasecmp(name.data() + name.size() - 4, ".ppm", 4) == 0) return;
  kestrin_log("kestrin: %s %s: written as a PPM picture, whatever its name says\n", option, path);
}

// Writes a binary PPM through a temporary file that the commit puts in place; nonzero on success.
// `pitch` is the distance between two rows in pixels, not bytes, and may be larger than the width.
// `pixels` must hold pitch times height of them, less the last row's padding.
int kestrin_session_write_ppm(const kestrin_file_ops *ops, const char *path, const uint32_t *pixels, uint32_t width,
                              uint32_t height, uint32_t pitch) {
  kestrin_file_stream stream{};
  if (!kestrin_file_stream_open_output(&stream, ops, path, ".tmp")) {
    errno = stream.error;  // a path refused here (too long) reaches no system call that would set it
    return 0;
  }
  // The longest header, with two numbers of ten digits, is 29 characters and its terminator, so it
  // is never cut and `length` never passes the buffer.
  char header[48];
  const int length = std::snprintf(header, sizeof header, "P6\n%u %u\n255\n", width, height);
  kestrin_file_stream_write(&stream, header, static_cast<size_t>(length));
  // One row is converted at a time and its buffer reused, so the picture is not held a second time
  // as a whole.
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  // The first write error ends the loop; what the function answers is left to the commit.
  for (uint32_t y = 0; stream.error == 0 && y < height; ++y) {
    const uint32_t *line = pixels + static_cast<size_t>(y) * pitch;
    for (uint32_t x = 0; x < width; ++x) {
      // PPM wants red, green, blue, one byte each. A pixel of 0xFF204060 becomes 20, 40, 60 in
      // hexadecimal: the top byte is dropped.
      row[3 * x] = static_cast<uint8_t>(line[x] >> 16);
      row[3 * x + 1] = static_cast<uint8_t>(line[x] >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(line[x]);
    }
    kestrin_file_stream_write(&stream, row.data(), row.size());
  }
  return kestrin_file_stream_commit(&stream);
}

// Each part is reported on before it is stopped, and whatever reads another part goes before that
// one. A session that never played is taken down by the same path; `host_ran` holds back the
// reports that would have nothing to tell. A pointer is cleared once its part is gone, so that
// later steps do not find a stale one.
void kestrin_session_finish(kestrin_session *session, const kestrin_session_options *options) {
  if (!session) return;
  kestrin_state_writer_stop(session->state_writer, stderr);  // a savestate on its way is written first
  session->state_writer = nullptr;
  // Has to stay ahead of the view, the mods and the core going, since the picture is read from
  // them.
  write_screenshot(session, options);
  // The report is for a run that played, but the check is stopped either way.
  if (session->frame_check && session->host_ran) kestrin_frame_check_report(session->frame_check, stderr);
  kestrin_frame_check_stop(session->frame_check);
  session->frame_check = nullptr;
  kestrin_session_finish_transitions(session);
  kestrin_hotkeys_session_stop(session->hotkeys, stderr);
  session->hotkeys = nullptr;
  kestrin_session_finish_view(session);
  kestrin_diagnostics_stop(session->diagnostics);
  session->diagnostics = nullptr;
  // Both reports ask the guest for its counters, so they come before it is detached below.
  if (session->host_ran) {
    report_cheats(session);
    report_text(session);
  }
  // Before the guest is detached: the set takes its listener off it.
  char unkept[kestrin_session_message_size];
  // Nonzero means that something of the mods' could not be kept; the sentence in `unkept` then
  // fails the run.
  if (kestrin_mod_session_stop(session->mods, nullptr, unkept, sizeof unkept) != 0) fail_end(session, unkept);
  session->mods = nullptr;
  // Reads the language session and the guest together, so it stands before the end of either.
  if (session->host_ran) kestrin_language_session_report(session->language, session->guest, "kestrin: ", stderr);
  kestrin_language_session_stop(session->language);
  session->language = nullptr;
  kestrin_guest_detach(session->guest);
  session->guest = nullptr;
  // The session's second guest handle, detached like the first while the core still exists.
  kestrin_guest_detach(session->reader);
  session->reader = nullptr;
  // These figures are the SDL backend's own, so a windowless run has none, and they must be read
  // before release_backend.
  if (session->host_ran && session->windowed && session->backend_started) {
    report_audio(session, &session->backend);
    report_presentation(session, &session->backend);
    report_scaling(&session->backend);
  }
  // Returns at once when nothing is being recorded. Otherwise the route and its companions are put
  // in place here, and a failure to do so still fails the run.
  kestrin_session_stop_recording(session, "finished");
  // Covers a stream left open when no recording was active, as the call above then returned
  // without touching it.
  kestrin_file_stream_abandon(&session->fingerprints);
  std::free(session->record_sram);  // kept by a recording whose start failed after it
  session->record_sram = nullptr;
  kestrin_route_free(&session->route);
  // Follows the last report that reads the backend. The core goes next and the ROM's memory after
  // it, so the ROM outlives the core.
  release_backend(session);
  kestrin_core_destroy(session->core);
  session->core = nullptr;
  std::free(session->rom);
  session->rom = nullptr;
}

// Writes one line in pieces: the totals, then in brackets the verdicts that occurred, then the
// line's end. Without counters or a file nothing is written.
void kestrin_session_report_transitions(const kestrin_room_transition_counters *stats, FILE *file) {
  if (stats == nullptr || file == nullptr) return;
  const uint32_t *c = stats->counts;
  kestrin_log_to(file,
                 "kestrin: continuous transitions: %u taken over (%u swum, %u started by a stroke at an edge), Link "
                 "moved on %u frame%s (%u swimming), held back by a wall ahead on %u, left alone on %u, "
                 "palette_refreshes %u (background palettes refreshed after a palette mix outlived the doubled "
                 "scroll); the room entered's collisions predicted at %u transition%s while the game loaded them (%u "
                 "the same as the game's, %u not), %u left to the load",
                 c[kestrin_transition_takeovers], c[kestrin_transition_takeovers_swimming],
                 c[kestrin_transition_stroke_starts], c[kestrin_transition_moved_frames],
                 kestrin_message_plural(c[kestrin_transition_moved_frames]), c[kestrin_transition_swum_frames],
                 c[kestrin_transition_held_back], c[kestrin_transition_left_alone],
                 c[kestrin_transition_palette_refreshes], c[kestrin_transition_predicted],
                 kestrin_message_plural(c[kestrin_transition_predicted]), c[kestrin_transition_predicted_same],
                 c[kestrin_transition_predicted_different], c[kestrin_transition_left_to_load]);
  bool any = false;
  for (int verdict = 1; verdict <= 9; ++verdict) {
    // The verdicts' counters lie one after another from verdict 0, which the loop leaves out;
    // their order in the array must therefore match the verdict numbers.
    const uint32_t count = c[kestrin_transition_verdict_0 + verdict];
    if (count == 0) continue;
    // The first verdict found opens the bracket and later ones follow a comma. If only verdicts 2
    // and 4 occurred, 5 times and once, the list is the name of 2 with 5, a comma, then the name
    // of 4 with 1.
    kestrin_log_to(file, "%s%s %u", any ? ", " : " (", kestrin_room_predict_verdict_name(verdict), count);
    any = true;
  }
  // The bracket is closed only if a verdict opened it.
  kestrin_log_to(file, "%s\n", any ? ")" : "");
}
