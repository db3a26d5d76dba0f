// Session savestates: saving and loading the container with the session's parts, the checks that come before
// a load, the Display search for a restart and the restart's set-up.
#include "session/session_state.h"
#include "core/log.h"

#include "core/core.h"
#include "core/message.h"
#include "engine/language/language_session.h"
#include "engine/mods/mod_session.h"
#include "engine/mods/mod_store.h"
#include "game/state.h"
#include "game/whole_file.h"
#include "guest/guest.h"
#include "guest/guest_text_box.h"
#include "guest/profile.h"
#include "session/session.h"
#include "session/session_route.h"
#include "session/settings.h"
#include "view/frame_check.h"
#include "view/view_state.h"
#include "world/room_transition.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <string>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr size_t log_size = 320;
constexpr size_t word_size = 64;  // a layout word is at most 63 characters
constexpr size_t identity_without_display = 1100;
constexpr size_t compact_block_size = 2439;
constexpr size_t notice_size = 192;

// Every block the session hands the savestate's writer stays within the writer's bound for its field.
constexpr size_t core_version_size = 65;  // a core's version text, as a savestate's is read back
static_assert(kestrin_session_identity_size <= kestrin_state_text_limit &&
              core_version_size <= kestrin_state_text_limit);
static_assert(sizeof(kestrin_session::view_block) <= kestrin_state_block_limit);
static_assert(kestrin_room_transition_chunk_size <= kestrin_state_block_limit);
static_assert(compact_block_size <= kestrin_state_block_limit);
static_assert(kestrin_session_text_box_state_size <= kestrin_state_block_limit);
// The mods' part of a savestate: the header line, then for each mod its three slots and its live value, each a
// value of the codec's longest and a record line ("live NAME F LENGTH\n") with the value's line feed.
constexpr size_t mods_record_line = 5 + kestrin_mod_name_size + 3 + 20 + 2;
static_assert(32 + kestrin_mod_set_limit * 4 * (kestrin_mod_storage_limit + mods_record_line) <=
              kestrin_state_mods_limit);

#if KESTRIN_TEST_SEAMS
const kestrin_file_ops *seam_ops = nullptr;
#endif

// ---- Identity texts

bool separator(char c) { return c == ',' || c == ' '; }

// The items of an identity text, split at "," and spaces; empty items are left out.
std::vector<std::string_view> items_of(const char *identity) {
  std::vector<std::string_view> items;
  const std::string_view text = identity ? identity : "";
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = start;
    while (end < text.size() && !separator(text[end])) ++end;
    if (end > start) items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Digits from `at`; the position after them, or npos when there are none.
size_t skip_digits(std::string_view text, size_t at) {
  const size_t start = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  return at > start ? at : std::string_view::npos;
}

// A layout word: "text-", "compact" or "classic", then "@", or "-" digits "x" digits "@".
bool is_layout_word(std::string_view item) {
  if (!starts_with(item, "text-compact") && !starts_with(item, "text-classic")) return false;
  size_t at = 12;
  if (at < item.size() && item[at] == '@') return true;
  if (at >= item.size() || item[at] != '-') return false;
  at = skip_digits(item, at + 1);
  if (at == std::string_view::npos || at >= item.size() || item[at] != 'x') return false;
  at = skip_digits(item, at + 1);
  return at != std::string_view::npos && at < item.size() && item[at] == '@';
}

// The identity text's layout word (at most 63 characters), "" when it has none.
std::string layout_of(const char *identity) {
  for (std::string_view item : items_of(identity)) {
    if (is_layout_word(item)) return std::string(item.substr(0, word_size - 1));
  }
  return {};
}

struct layout_flags {
  bool present = false;
  bool compact = false;
  bool wide = false;
};

layout_flags flags_of(const std::string &word) {
  layout_flags flags;
  if (word.empty()) return flags;
  flags.present = true;
  flags.compact = starts_with(word, "text-compact");
  flags.wide = word.size() > 12 && word[12] == '-';
  return flags;
}

// The identity without its display items, joined by "," (at most 1099 characters).
std::string without_display(const char *identity) {
  std::string out;
  for (std::string_view item : items_of(identity)) {
    if (item == "continuous-transitions" || starts_with(item, "text-")) continue;
    if (!out.empty()) out += ',';
    out += item;
  }
  if (out.size() >= identity_without_display) out.resize(identity_without_display - 1);
  return out;
}

// ---- Sentences

void clear(char *buffer, size_t size) {
  if (buffer && size > 0) buffer[0] = '\0';
}

// Names joined by ", " with " and " before the last.
std::string joined(const std::vector<std::string> &names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

struct core_names {
  const char *name;
  const char *short_name;
  const char *option;
};

core_names names_of_core(const char *version) {
  return starts_with(version, "mgba-") ? core_names{"Fast (mGBA)", "Fast", "mgba"}
                                       : core_names{"Accurate (SameBoy)", "Accurate", "sameboy"};
}

const char *text_name(bool compact) { return compact ? "Compact" : "Classic"; }
const char *text_small(bool compact) { return compact ? "compact" : "classic"; }
const char *box_name(bool wide) { return wide ? "Wide" : "Standard"; }
const char *box_small(bool wide) { return wide ? "wide" : "game's"; }
const char *box_setting(bool wide) { return wide ? "wide" : "standard"; }

// The text refusal's third row: a savestate laid out in Enhanced loaded into a Faithful session.
void text_refusal_faithful(layout_flags saved, bool compact_chosen, bool wide_chosen, char *player, size_t player_size,
                           char *log, size_t log_sz) {
  const bool name_text = saved.compact || compact_chosen != saved.compact;
  const bool name_box = saved.wide || wide_chosen != saved.wide;
  char taken[96];
  if (name_text && name_box) {
    std::snprintf(taken, sizeof taken, "the %s text in the %s box", text_name(saved.compact), box_name(saved.wide));
  } else if (name_text) {
    std::snprintf(taken, sizeof taken, "the %s text", text_name(saved.compact));
  } else {
    std::snprintf(taken, sizeof taken, "the %s box", box_name(saved.wide));
  }
  std::vector<std::string> list = {"Enhanced"};
  if (compact_chosen != saved.compact) list.emplace_back(text_name(saved.compact));
  if (wide_chosen != saved.wide) list.emplace_back(box_name(saved.wide));
  const std::string choose = joined(list);
  if (list.size() == 1) {
    kestrin_message_set(player, player_size,
                        "Refused: taken in Enhanced with %s: choose Enhanced in Display's Profile from the home screen",
                        taken);
  } else {
    kestrin_message_set(player, player_size,
                        "Refused: taken in Enhanced with %s: choose %s in Display from the home screen", taken,
                        choose.c_str());
  }
  kestrin_message_set(log, log_sz,
                      "the savestate was taken in Enhanced with the %s text in the %s box, and this session is "
                      "Faithful, which plays the classic text in the game's box: it loads only in Enhanced with "
                      "them (%s in the launcher's Display, or --enhanced%s%s)",
                      text_small(saved.compact), box_small(saved.wide), choose.c_str(),
                      saved.compact ? " --text compact" : "", saved.wide ? " --text-box wide" : "");
}

// The text refusal's fourth row: the text, the box or both differ.
void text_refusal_differs(layout_flags saved, layout_flags running, char *player, size_t player_size, char *log,
                          size_t log_sz) {
  const bool text = saved.compact != running.compact, box = saved.wide != running.wide;
  char taken[96], taken_small[96], plays_small[96], choose[64], settings[64], options[64];
  const char *page = "Text";
  if (text && box) {
    std::snprintf(taken, sizeof taken, "the %s text in the %s box", text_name(saved.compact), box_name(saved.wide));
    std::snprintf(taken_small, sizeof taken_small, "the %s text in the %s box", text_small(saved.compact),
                  box_small(saved.wide));
    std::snprintf(plays_small, sizeof plays_small, "the %s text in the %s box", text_small(running.compact),
                  box_small(running.wide));
    std::snprintf(choose, sizeof choose, "%s and %s", text_name(saved.compact), box_name(saved.wide));
    std::snprintf(settings, sizeof settings, "text=%s and text_box=%s", text_small(saved.compact),
                  box_setting(saved.wide));
    std::snprintf(options, sizeof options, "--text %s --text-box %s", text_small(saved.compact),
                  box_setting(saved.wide));
  } else if (text) {
    std::snprintf(taken, sizeof taken, "the %s text", text_name(saved.compact));
    std::snprintf(taken_small, sizeof taken_small, "the %s text", text_small(saved.compact));
    std::snprintf(plays_small, sizeof plays_small, "the %s text", text_small(running.compact));
    std::snprintf(choose, sizeof choose, "%s", text_name(saved.compact));
    std::snprintf(settings, sizeof settings, "text=%s", text_small(saved.compact));
    std::snprintf(options, sizeof options, "--text %s", text_small(saved.compact));
  } else {
    page = "Text box";
    std::snprintf(taken, sizeof taken, "the %s box", box_name(saved.wide));
    std::snprintf(taken_small, sizeof taken_small, "the %s box", box_small(saved.wide));
    std::snprintf(plays_small, sizeof plays_small, "the %s box", box_small(running.wide));
    std::snprintf(choose, sizeof choose, "%s", box_name(saved.wide));
    std::snprintf(settings, sizeof settings, "text_box=%s", box_setting(saved.wide));
    std::snprintf(options, sizeof options, "--text-box %s", box_setting(saved.wide));
  }
  kestrin_message_set(player, player_size, "Refused: taken with %s: choose %s in Display's %s from the home screen",
                      taken, choose, page);
  kestrin_message_set(log, log_sz,
                      "the savestate was taken with %s and this session plays %s: it loads only with %s (%s in the "
                      "launcher's Display's Text, %s in its settings, or %s)",
                      taken_small, plays_small, text && box ? "both" : taken_small, choose, settings, options);
}

// ---- The Display search

// The five choices the search may flip, then the three view settings.
std::array<int32_t, 8> as_array(const kestrin_state_display &d) {
  return {d.profile, d.core, d.transitions, d.text, d.text_box, d.view, d.far_size, d.screen_margin};
}
kestrin_state_display from_array(const std::array<int32_t, 8> &a) {
  return {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]};
}

// The settings' choices with the core as the game would run it (0 SameBoy, 1 mGBA).
std::array<int32_t, 8> effective(const kestrin_settings *settings) {
  kestrin_state_display choices{};
  kestrin_state_display_read(settings, &choices);
  choices.core = kestrin_settings_core(settings);
  return as_array(choices);
}

void play_choices(const kestrin_settings *base, const std::array<int32_t, 8> &choices, kestrin_state_play_fn play,
                  const kestrin_session *session, kestrin_state_play *out) {
  kestrin_settings copy = *base;
  const kestrin_state_display display = from_array(choices);
  kestrin_state_display_write(&copy, &display);
  *out = {};
  play(session, &copy, out);
}

bool fits_except_size(const kestrin_state_play &needs, const kestrin_state_play &played) {
  if (played.core != needs.core) return false;
  if (!played.enhanced) return !needs.transitions && !needs.compact && !needs.wide;
  return played.transitions == needs.transitions && played.compact == needs.compact && played.wide == needs.wide;
}

bool size_fits(const kestrin_state_play &needs, const kestrin_state_play &played) {
  if (!played.enhanced || (needs.width == 0 && needs.height == 0)) return true;
  return played.width == needs.width && played.height == needs.height;
}

// "Faithful", "Fast (mGBA)", ...: the row of a changed choice.
void row_name(int row, int32_t value, char *out, size_t size) {
  static const char *const profile[] = {"Faithful", "Enhanced"};
  static const char *const core[] = {"Accurate (SameBoy)", "Fast (mGBA)"};
  static const char *const on_off[] = {"Off", "On"};
  static const char *const text[] = {"Classic", "Compact"};
  static const char *const box[] = {"Standard", "Wide"};
  static const char *const view[] = {"Near", "Medium", "Far"};
  static const char *const far[] = {"Fitted", "Fixed"};
  static const char *const margin[] = {"Off", "Auto", "Small", "Large"};
  const auto pick = [value](const char *const *names, int32_t count) {
    return names[value >= 0 && value < count ? value : 0];
  };
  switch (row) {
    case 0:
      std::snprintf(out, size, "%s", pick(profile, 2));
      break;
    case 1:
      std::snprintf(out, size, "%s", pick(core, 2));
      break;
    case 2:
      std::snprintf(out, size, "Continuous transitions %s", pick(on_off, 2));
      break;
    case 3:
      std::snprintf(out, size, "%s text", pick(text, 2));
      break;
    case 4:
      std::snprintf(out, size, "%s text box", pick(box, 2));
      break;
    case 5:
      std::snprintf(out, size, "%s", pick(view, 3));
      break;
    case 6:
      std::snprintf(out, size, "Far size %s", pick(far, 2));
      break;
    default:
      std::snprintf(out, size, "Screen margin %s", pick(margin, 4));
      break;
  }
}

// ---- The savestate writer

// One container on its way to the disk.
struct container {
  uint8_t *bytes;
  size_t length;
  container(uint8_t *b, size_t n) : bytes(b), length(n) {}
  ~container() { std::free(bytes); }
  container(const container &) = delete;
  container &operator=(const container &) = delete;
};

}  // namespace

struct kestrin_state_writer {
  const kestrin_file_ops *ops = nullptr;
  std::string path;
  std::mutex lock;
  std::condition_variable wake;        // a container was handed, or the writer stops
  std::condition_variable settled;     // a write completed
  std::shared_ptr<container> queued;   // waiting for the thread
  std::shared_ptr<container> writing;  // on its way to the disk
  bool stopping = false;
  bool last_failed = false;       // the last write completed did not reach the disk
  std::vector<std::string> said;  // the outcomes' lines not yet reported
  int said_error = 0;             // the system's number of the newest outcome in `said` when it failed, else 0
  std::atomic<bool> news{false};  // said holds a line: the frame need not lock to know there is none
  std::thread thread;

  void run() {
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
      wake.wait(held, [this] { return queued || stopping; });
      if (!queued) return;
      writing = std::move(queued);
      const std::shared_ptr<container> job = writing;
      held.unlock();
      const int written = kestrin_file_write_whole(ops, path.c_str(), ".tmp", job->bytes, job->length);
      const int error = written ? 0 : errno;
      std::string line = written ? "kestrin: state saved to " + path + "\n"
                                 : "kestrin: cannot write " + path + ": " + kestrin_file_write_reason(error) + "\n";
      held.lock();
      said.push_back(std::move(line));
      said_error = error;
      news = true;
      last_failed = !written;
      writing.reset();
      settled.notify_all();
    }
  }
};

kestrin_state_writer *kestrin_state_writer_start(const kestrin_file_ops *ops, const char *path) {
  auto *writer = new (std::nothrow) kestrin_state_writer;
  if (!writer) return nullptr;
  writer->ops = ops;
  writer->path = path;
  try {
    writer->thread = std::thread([writer] { writer->run(); });
  } catch (...) {
    delete writer;
    return nullptr;
  }
  return writer;
}

int kestrin_state_writer_hand(kestrin_state_writer *writer, uint8_t *bytes, size_t length) {
  std::shared_ptr<container> job;
  try {
    job = std::make_shared<container>(bytes, length);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  const std::lock_guard<std::mutex> held(writer->lock);
  writer->queued = std::move(job);  // one still waiting is replaced: only the newest matters
  writer->wake.notify_one();
  return 1;
}

int kestrin_state_writer_newest(kestrin_state_writer *writer, uint8_t **bytes, size_t *length) {
  *bytes = nullptr;
  *length = 0;
  if (!writer) return 0;
  std::shared_ptr<container> newest;
  {
    const std::lock_guard<std::mutex> held(writer->lock);
    newest = writer->queued ? writer->queued : writer->writing;
  }
  if (!newest) return 0;
  auto *copy = static_cast<uint8_t *>(std::malloc(newest->length + 1));
  if (!copy) return 0;
  std::memcpy(copy, newest->bytes, newest->length);
  copy[newest->length] = 0;
  *bytes = copy;
  *length = newest->length;
  return 1;
}

int kestrin_state_writer_settle(kestrin_state_writer *writer) {
  if (!writer) return 1;
  std::unique_lock<std::mutex> held(writer->lock);
  writer->settled.wait(held, [writer] { return !writer->queued && !writer->writing; });
  return writer->last_failed ? 0 : 1;
}

int kestrin_state_writer_report(kestrin_state_writer *writer, FILE *file) {
  if (!writer || !writer->news) return 0;
  std::vector<std::string> lines;
  int error = 0;
  {
    const std::lock_guard<std::mutex> held(writer->lock);
    lines.swap(writer->said);
    error = writer->said_error;
    writer->said_error = 0;
    writer->news = false;
  }
  for (const std::string &line : lines) kestrin_log_to(file, "%s", line.c_str());
  return error;
}

void kestrin_state_writer_stop(kestrin_state_writer *writer, FILE *file) {
  if (!writer) return;
  {
    const std::lock_guard<std::mutex> held(writer->lock);
    writer->stopping = true;
    writer->wake.notify_one();
  }
  writer->thread.join();
  kestrin_state_writer_report(writer, file);
  delete writer;
}

namespace {

// ---- Saving and loading

const kestrin_file_ops *file_ops() {
#if KESTRIN_TEST_SEAMS
  if (seam_ops) return seam_ops;
#endif
  return &kestrin_file_ops_system;
}

// One of the savestate's blocks beside the core's state, inside the file's bytes: none when absent or empty.
// A damaged one (its owner's check refused it before anything changed) is not applied: the load takes the
// block's fallback instead.
struct block {
  const uint8_t *bytes = nullptr;
  size_t size = 0;
  bool damaged = false;
};

// A savestate read for a load. Its texts and blocks are read once the container found it whole.
struct loaded_file {
  uint8_t *bytes = nullptr;
  size_t size = 0;
  char identity[kestrin_state_text_limit + 1] = {};
  char core_version[core_version_size] = {};
  block view;  // the host state; without a view, damaged when its layout breaks (it records no surface then)
  block transition, compact, text_box;
  ~loaded_file() { std::free(bytes); }
};

// The text layout a play of this game would use: false when it has none (the classic text in the game's box).
bool played_layout(const kestrin_session *session, const kestrin_state_play &played, kestrin_text_layout *layout) {
  uint32_t pixels = 0, lines = 0;
  int classic = 0;
  if (!kestrin_session_text_layout(kestrin_compat_compact_text(session->profile),
                                   kestrin_compat_host_text_box(session->profile), static_cast<int>(played.enhanced),
                                   static_cast<int>(played.compact), static_cast<int>(played.wide), &pixels, &lines,
                                   &classic)) {
    return false;
  }
  *layout = {pixels, classic ? 1u : 0u, lines, nullptr};
  return true;
}

// The layout word of the text layout a play would use ("" without one).
void played_layout_word(const kestrin_session *session, const kestrin_state_play &played, char *word, size_t size) {
  word[0] = '\0';
  kestrin_text_layout layout{};
  if (played_layout(session, played, &layout)) {
    kestrin_language_layout_word(&layout, session->identity.kind, word, size);
  }
}

// The restart attempt: whether the Display choices the savestate needs exist and let it load here; with apply
// they are written into the settings and the restart is asked.
bool restart_for(kestrin_session *session, const loaded_file &file, bool apply) {
  char game[16], rom[64];
  if (kestrin_state_game(file.bytes, file.size, game, sizeof game, rom, sizeof rom) != 0) return false;
  if (std::strcmp(game, session->game) != 0 || std::strcmp(rom, session->identity.sha1) != 0) return false;
  kestrin_state_play needs{};
  needs.core = starts_with(file.core_version, "mgba-") ? 1 : 0;
  needs.transitions = static_cast<uint32_t>(kestrin_state_transitions_taken(file.identity));
  int compact = 0, wide = 0;
  kestrin_state_text_taken(file.identity, &compact, &wide);
  needs.compact = static_cast<uint32_t>(compact);
  needs.wide = static_cast<uint32_t>(wide);
  if (file.view.bytes && !file.view.damaged) {
    kestrin_enhanced_view_state_surface(file.view.bytes, file.view.size, &needs.width, &needs.height);
  }
  kestrin_settings copy = *session->settings;
  char sentence[notice_size];
  const int rows =
      kestrin_state_display_settings(&needs, &copy, kestrin_state_play_of, session, sentence, sizeof sentence);
  if (rows < 0) return false;
  kestrin_state_play played{};
  kestrin_state_play_of(session, &copy, &played);
  char word[64];
  played_layout_word(session, played, word, sizeof word);
  if (rows == 0 && session->options->load_at_start) return false;
  if (std::strcmp(kestrin_core_kind_version(static_cast<int32_t>(played.core)), file.core_version) != 0) return false;
  if (!kestrin_state_display_only(file.identity, session->identity_text, word)) return false;
  if (!apply) return true;

  kestrin_settings *settings = session->settings;
  kestrin_state_display_read(settings, &session->display_before_restart);
  kestrin_state_display found{};
  kestrin_state_display_read(&copy, &found);
  const uint32_t view = settings->view, ghosts = settings->ghosts;
  const int32_t core = settings->core;
  kestrin_state_display_write(settings, &found);
  kestrin_settings_quality_changed(settings, view, core, ghosts);
  kestrin_settings_store(settings);
  kestrin_message_set(session->restart_notice, sizeof session->restart_notice, "%s",
                      rows > 0 ? sentence : "The game started again with Display's settings to load this savestate");
  kestrin_log("kestrin: %s: the game starts again\n", session->restart_notice);
  session->restart_asked = 1;
  return true;
}

// The Display obstacle, the player's sentence already set: a restart from the pause menu, or a pointer to it.
int refused_for_display(kestrin_session *session, const loaded_file &file, bool restart_allowed, char *message,
                        size_t size) {
  const kestrin_session_options *options = session->options;
  const bool can_restart = options->launcher_options != nullptr && file.core_version[0] != '\0';
  if (restart_allowed) return can_restart && restart_for(session, file, true) ? 1 : 0;
  if (session->pause && !session->loading_first_frame && can_restart && restart_for(session, file, false)) {
    kestrin_message_set(message, size,
                        "Refused here: Load state in the menu starts the game again with the Display settings it "
                        "needs");
  }
  return 0;
}

// The view's surface: a block of another surface refuses with the sentence that names the setting to change.
bool view_allows(kestrin_session *session, const loaded_file &file, char *message, size_t size) {
  char log[log_size];
  if (!session->view || !file.view.bytes || file.view.damaged ||
      kestrin_enhanced_view_check_state(session->view, file.view.bytes, file.view.size, log, sizeof log) == 0) {
    return true;
  }
  kestrin_log("kestrin: %s\n", log);
  kestrin_enhanced_view_state_message(session->view, file.view.bytes, file.view.size, &session->far_facts,
                                      message, size);
  return false;
}

// The checks before the core is touched: 1 when none refuses.
bool display_allows(kestrin_session *session, const loaded_file &file, char *message, size_t size) {
  char log[log_size];
  if (file.core_version[0] != '\0' && kestrin_state_core_refusal(file.core_version, kestrin_core_version(session->core),
                                                                 message, size, log, sizeof log)) {
    kestrin_log("kestrin: %s\n", log);
    return false;
  }
  const kestrin_settings *settings = session->settings;
  const int taken = kestrin_state_transitions_taken(file.identity);
  const int wide_chosen = settings->wide_text_box && kestrin_compat_host_text_box(session->profile) ? 1 : 0;
  if (kestrin_state_transitions_refusal(taken, static_cast<int>(session->enhanced),
                                        static_cast<int>(session->continuous), message, size, log, sizeof log) ||
      kestrin_state_text_refusal(file.identity, session->identity_text, static_cast<int>(session->enhanced),
                                 settings->compact_text ? 1 : 0, wide_chosen, message, size, log, sizeof log)) {
    kestrin_log("kestrin: %s\n", log);
    if (session->view && file.view.bytes && !file.view.damaged &&
        kestrin_enhanced_view_check_state(session->view, file.view.bytes, file.view.size, log, sizeof log) != 0) {
      kestrin_log("kestrin: %s\n", log);
    }
    return false;
  }
  return view_allows(session, file, message, size);
}

kestrin_state_parts identities(const kestrin_session *session) {
  kestrin_state_parts parts{};
  parts.game = session->game;
  parts.rom = session->identity.sha1;
  parts.mods = session->identity_text;
  return parts;
}

// The mods' part of the savestate (none without mods), checked whole before anything changes: every slot value
// a storage table and every running mod's live value there. A part that is not refuses the savestate as damaged:
// its slots would go to the disk and stop the mods whenever the game loads their file.
bool mods_part_whole(kestrin_session *session, const loaded_file &file, char *message, size_t size) {
  const uint8_t *part = nullptr;
  size_t length = 0;
  char reason[kestrin_session_message_size] = "";
  if (!session->mods ||
      (kestrin_state_mods_storage(file.bytes, file.size, &part, &length) == 0 &&
       kestrin_mod_session_storage_check(session->mods, part, length, 1, reason, sizeof reason) == 0)) {
    return true;
  }
  kestrin_log("kestrin: the savestate's mods' storage is damaged (%s): nothing is loaded\n", reason);
  kestrin_message_set(message, size, "Refused: %s", kestrin_state_damaged);
  return false;
}

// The mods after a load: every conversation dropped, and the storage the savestate carries (checked whole
// before the load) restored; only memory can fail it now, which leaves part of it restored.
void load_mods_part(kestrin_session *session, const loaded_file &file) {
  kestrin_mod_session_reset(session->mods);
  const uint8_t *part = nullptr;
  size_t length = 0;
  if (!session->mods || kestrin_state_mods_storage(file.bytes, file.size, &part, &length) != 0) return;
  char sentence[kestrin_session_message_size];
  if (kestrin_mod_session_storage_restore(session->mods, part, length, 1, sentence, sizeof sentence) != 0) {
    kestrin_log("kestrin: the savestate's mods' storage is restored only in part (%s)\n", sentence);
  }
}

// What the log says when a block is not applied (damaged, or refused by its loader): its fallback.
constexpr const char *transition_fallback =
    "kestrin: the savestate's transitions' state is refused: a transition it was saved in is left to the game's "
    "scroll\n";
constexpr const char *compact_fallback = "kestrin: the savestate's compact text's line is refused\n";
constexpr const char *text_box_fallback =
    "kestrin: the savestate's text box state is refused: the host's lines wait for the game's next ones\n";

// A block after the core's state was loaded: applied by its loader, or (damaged, or refused by the loader, which
// then changes nothing) left with its fallback's line.
template <typename Load>
void apply_block(const block &b, const char *fallback, Load load) {
  if (b.bytes && (b.damaged || load(b.bytes, b.size) != 0)) kestrin_log("%s", fallback);
}

// A route replays from one start: a recording ends at the load, and the player, who would go on playing for it,
// is told, as the home is after the game.
void end_recording_at_load(kestrin_session *session) {
  if (!session->recording) return;
  kestrin_session_stop_recording(session, "stopped by the state load");
  const char *route = session->options->record, *failure = session->result->route_failure;
  session->result->route_ended_at_load = session->route_written;
  if (!session->route_written && failure[0] != '\0')
    kestrin_session_tell_path(session, "The route recording ended at the state load; ", route,
                              " could not be written: %s", failure);
  else
    kestrin_session_tell_path(session, "The route recording ended at the state load: ", route, "%s", "");
}

// The host's parts after the core state was loaded: a block not applied only logs its line.
void load_host_parts(kestrin_session *session, const loaded_file &file) {
  kestrin_guest *guest = session->guest;
  kestrin_guest_reset_execution_state(guest);
  if (session->transitions) {
    apply_block(file.transition, transition_fallback, [session](const uint8_t *bytes, size_t size) {
      return kestrin_room_transition_load_state(session->transitions, bytes, size);
    });
  }
  if (guest) {
    apply_block(file.compact, compact_fallback,
                [guest](const uint8_t *bytes, size_t size) { return kestrin_guest_compact_load_state(guest, bytes, size); });
  }
  if (guest && kestrin_guest_text_box_armed(guest)) {
    apply_block(file.text_box, text_box_fallback, [guest](const uint8_t *bytes, size_t size) {
      return kestrin_guest_text_box_load_state(guest, bytes, size);
    });
  }
  load_mods_part(session, file);
  kestrin_frame_check_reset(session->frame_check);
  if (session->replaying) {
    kestrin_log("kestrin: route replay stopped by the state load\n");
    kestrin_session_replay_over(session);
  }
  end_recording_at_load(session);
}

// The view's block after the load: its camera restored, or (refused or absent) the camera restarted; either
// way the view forgets every frame before the load.
void load_view_block(kestrin_session *session, const uint8_t *block, size_t length) {
  if (!session->view) return;
  if (block != nullptr && length > 0 && kestrin_enhanced_view_load_state(session->view, block, length) == 0) return;
  kestrin_log("kestrin: the savestate carries no usable Enhanced camera state; the camera restarts\n");
  kestrin_enhanced_view_forget(session->view);
}

// A refusal of the container's: the log's sentence whole, the player's cut before its first " ("; false.
bool refused_by_container(const char *sentence, char *message, size_t size) {
  kestrin_log("kestrin: %s\n", sentence);
  const char *cut = std::strstr(sentence, " (");
  const int shown = static_cast<int>(cut ? static_cast<size_t>(cut - sentence) : std::strlen(sentence));
  kestrin_message_set(message, size, "Refused: %.*s", shown, sentence);
  return false;
}

// Reads the savestate file whole (or the newest one still on its way to the disk): 1, or 0 with the refusal.
bool read_savestate(kestrin_session *session, loaded_file &file, char *message, size_t size) {
  int error = 0;
  if (kestrin_state_writer_newest(session->state_writer, &file.bytes, &file.size) ||
      kestrin_file_read_bounded(session->state_path, kestrin_state_file_limit, &file.bytes, &file.size, &error)) {
    return true;
  }
  if (error == ENOENT) {
    kestrin_log("kestrin: no savestate file %s\n", session->state_path);
    kestrin_message_set(message, size, "No savestate yet");
    return false;
  }
  const char *reason = error == EFBIG ? kestrin_state_too_long.text : kestrin_file_read_reason(error);
  kestrin_log("kestrin: cannot read the savestate %s: %s\n", session->state_path, reason);
  kestrin_message_set(message, size, "Refused: the savestate cannot be read: %s", reason);
  return false;
}

// The blocks beside the core's state (the container is whole: each finder answers), each checked whole by its
// owner's rules before anything changes. The view's block, with a view, as the view's load takes it; without one
// only by its layout, which alone says what surface it records for a restart.
void read_blocks(const kestrin_session *session, loaded_file &file) {
  const auto find = [&file](int (*finder)(const uint8_t *, size_t, const uint8_t **, size_t *), block &b) {
    finder(file.bytes, file.size, &b.bytes, &b.size);
    return b.bytes != nullptr;
  };
  uint32_t width = 0, height = 0;
  if (find(kestrin_state_host_state, file.view)) {
    file.view.damaged = session->view ? !kestrin_enhanced_view_state_valid(session->view, file.view.bytes, file.view.size)
                                      : !kestrin_enhanced_view_state_surface(file.view.bytes, file.view.size, &width,
                                                                             &height);
  }
  if (find(kestrin_state_transition_state, file.transition)) {
    file.transition.damaged = !kestrin_room_transition_state_valid(file.transition.bytes, file.transition.size);
  }
  if (find(kestrin_state_compact_text_state, file.compact)) {
    file.compact.damaged = !kestrin_guest_compact_state_valid(file.compact.bytes, file.compact.size);
  }
  if (find(kestrin_state_text_box_state, file.text_box) && session->guest &&
      kestrin_guest_text_box_armed(session->guest)) {
    file.text_box.damaged = !kestrin_guest_text_box_state_valid(session->guest, file.text_box.bytes, file.text_box.size);
  }
}

// What must hold before Display's choices are looked at, so that a refusal names the real cause: the container
// whole, the same game and ROM, the same mods and options but for Display's items, and the mods' part whole.
// Then the other blocks are checked, each marked when damaged.
bool same_game_allows(kestrin_session *session, loaded_file &file, char *message, size_t size) {
  const kestrin_state_parts parts = identities(session);
  char sentence[log_size];
  if (kestrin_state_check(file.bytes, file.size, &parts, sentence, sizeof sentence) != 0) {
    return refused_by_container(sentence, message, size);
  }
  kestrin_state_mods(file.bytes, file.size, file.identity, sizeof file.identity);
  if (kestrin_state_core_version(file.bytes, file.size, file.core_version, sizeof file.core_version) != 0) {
    file.core_version[0] = '\0';
  }
  if (kestrin_state_text_differs("set of mods and gameplay options", without_display(file.identity).c_str(),
                                 without_display(session->identity_text).c_str(), sentence, sizeof sentence) != 0) {
    return refused_by_container(sentence, message, size);
  }
  if (!mods_part_whole(session, file, message, size)) return false;
  read_blocks(session, file);
  return true;
}

// The ROM image a game started to load the savestate would run, for a core made to check its core state: the
// running core's image; when this session composed no language and the savestate was taken in a text layout,
// that image composed with the layout (without a language the running image is the one the composition starts
// from). An image already composed has the size and header of any other composition of it, which is what a core
// state's check depends on; when the savestate needs none, the check on it is at most wider than the restarted
// core's, never narrower.
struct check_image {
  const uint8_t *bytes = nullptr;
  size_t size = 0;
  uint8_t *owned = nullptr;
  ~check_image() { std::free(owned); }
};

bool image_for_check(const kestrin_session *session, const loaded_file &file, check_image &image) {
  uint64_t size = 0;
  const uint8_t *running = kestrin_core_memory(session->core, kestrin_core_region_rom, &size, nullptr);
  if (!running) return false;
  image.bytes = running;
  image.size = static_cast<size_t>(size);
  int compact = 0, wide = 0;
  if (session->language || !kestrin_state_text_taken(file.identity, &compact, &wide)) return true;
  kestrin_state_play needs{};
  needs.enhanced = 1;
  needs.compact = static_cast<uint32_t>(compact);
  needs.wide = static_cast<uint32_t>(wide);
  kestrin_text_layout layout{};
  if (!played_layout(session, needs, &layout)) return true;
  kestrin_language_session *language = nullptr;
  char reason[kestrin_session_message_size];
  if (kestrin_language_session_lay_out(&language, &session->identity, &layout, reason, sizeof reason) != 0) {
    return false;
  }
  image.owned = static_cast<uint8_t *>(std::malloc(image.size));
  bool composed = false;
  if (image.owned) {
    std::memcpy(image.owned, running, image.size);
    composed = kestrin_language_session_compose(language, &image.owned, &image.size, reason, sizeof reason) == 0;
  }
  kestrin_language_session_stop(language);
  image.bytes = image.owned;
  return composed;
}

// The core state, when the load stops at a Display choice and so does not reach the running core (the restart's
// load from the pause menu, or a refusal naming the choice): loaded by a core of the savestate's kind made for the
// check, so that a core state that would be refused is refused here as damaged, before a setting is written or a
// restart asked, and not the Display choice. A savestate of another core version is left to the checks that name
// it; when no core can be made for the check, the load goes on without it (a restarted game's own load still
// refuses a damaged core state and puts Display back).
bool core_state_allows(const kestrin_session *session, const loaded_file &file, char *message, size_t size) {
  const int32_t kind = starts_with(file.core_version, "mgba-") ? kestrin_core_kind_mgba : kestrin_core_kind_sameboy;
  if (std::strcmp(file.core_version, kestrin_core_kind_version(kind)) != 0 || !kestrin_core_kind_available(kind)) {
    return true;
  }
  check_image image;
  const int loads = image_for_check(session, file, image)
                        ? kestrin_state_core_loads(file.bytes, file.size, kind, image.bytes, image.size)
                        : -1;
  if (loads < 0) {
    kestrin_log("kestrin: no core could be made to check the savestate's core state; it is not checked\n");
  }
  if (loads != 0) return true;
  char sentence[log_size];
  std::snprintf(sentence, sizeof sentence, "%s (%s, checked by a core made for it: nothing changed)",
                kestrin_state_core_refused, file.core_version);
  return refused_by_container(sentence, message, size);
}

int load_state(kestrin_session *session, char *message, size_t size, bool restart_allowed) {
  clear(message, size);
  loaded_file file;
  if (!read_savestate(session, file, message, size) || !same_game_allows(session, file, message, size)) return 0;
  if (!display_allows(session, file, message, size)) {
    if (!core_state_allows(session, file, message, size)) return 0;
    return refused_for_display(session, file, restart_allowed, message, size);
  }
  const kestrin_state_parts parts = identities(session);
  uint8_t *host = nullptr;
  size_t host_size = 0;
  char sentence[log_size];
  if (kestrin_state_deserialize(session->core, &parts, file.bytes, file.size, &host, &host_size, sentence,
                                sizeof sentence) != 0) {
    refused_by_container(sentence, message, size);
    return 0;
  }
  kestrin_log("kestrin: state loaded from %s\n", session->state_path);
  load_host_parts(session, file);
  load_view_block(session, file.view.damaged ? nullptr : host, host_size);
  std::free(host);
  return 1;
}

}  // namespace

int kestrin_state_transitions_taken(const char *identity) {
  for (std::string_view item : items_of(identity)) {
    if (item == "continuous-transitions") return 1;
  }
  return 0;
}

int kestrin_state_text_taken(const char *identity, int *compact, int *wide) {
  const layout_flags flags = flags_of(layout_of(identity));
  *compact = flags.compact ? 1 : 0;
  *wide = flags.wide ? 1 : 0;
  return flags.present ? 1 : 0;
}

int kestrin_state_display_only(const char *saved_identity, const char *session_identity, const char *word) {
  if (without_display(saved_identity) != without_display(session_identity)) return 0;
  return layout_of(saved_identity) == std::string_view(word ? word : "") ? 1 : 0;
}

int kestrin_state_core_refusal(const char *saved_version, const char *running_version, char *player, size_t player_size,
                               char *log, size_t log_sz) {
  clear(player, player_size);
  clear(log, log_sz);
  const core_names saved = names_of_core(saved_version), running = names_of_core(running_version);
  if (std::strcmp(saved.option, running.option) == 0) return 0;
  kestrin_message_set(player, player_size,
                      "Refused: taken on %s: choose %s in Display › Advanced › Core from the home screen", saved.name,
                      saved.short_name);
  kestrin_message_set(log, log_sz,
                      "the savestate was taken on %s (%s) and this game runs on %s (%s): choose %s in Display's "
                      "Core, or --core %s",
                      saved.name, saved_version, running.name, running_version, saved.name, saved.option);
  return 1;
}

int kestrin_state_transitions_refusal(int taken, int enhanced, int transitions_on, char *player, size_t player_size,
                                      char *log, size_t log_sz) {
  clear(player, player_size);
  clear(log, log_sz);
  const bool now = enhanced && transitions_on;
  if ((taken != 0) == now) return 0;
  if (taken && !enhanced) {
    kestrin_message_set(player, player_size,
                        "Refused: taken in Enhanced: choose Enhanced in Display's Profile from the home screen");
    kestrin_message_set(log, log_sz,
                        "the savestate was taken in Enhanced with continuous transitions, and this session is "
                        "Faithful (--continuous-transitions, or the Enhanced profile in the launcher's Display): it "
                        "loads only there");
    return 1;
  }
  const char *saved = taken ? "on" : "off", *current = taken ? "off" : "on";
  kestrin_message_set(player, player_size,
                      "Refused: taken with transitions %s: choose %s in Display › Advanced › Continuous transitions "
                      "from the home screen",
                      saved, taken ? "On" : "Off");
  kestrin_message_set(log, log_sz,
                      "the savestate was taken with continuous transitions %s, and this session has them %s "
                      "(--continuous-transitions, or Continuous transitions in the launcher's Display): it loads "
                      "only with them %s",
                      saved, current, saved);
  return 1;
}

int kestrin_state_text_refusal(const char *saved_identity, const char *session_identity, int enhanced,
                               int compact_chosen, int wide_chosen, char *player, size_t player_size, char *log,
                               size_t log_sz) {
  clear(player, player_size);
  clear(log, log_sz);
  const std::string saved_word = layout_of(saved_identity), running_word = layout_of(session_identity);
  if (saved_word == running_word) return 0;
  const layout_flags saved = flags_of(saved_word), running = flags_of(running_word);
  if (saved.present && running.present && saved.compact == running.compact && saved.wide == running.wide) {
    kestrin_message_set(player, player_size, "Refused: taken with another version of the %s",
                        running.wide ? "Wide box's text" : "compact text");
    kestrin_message_set(log, log_sz,
                        "the savestate was taken with the texts laid out by another version of the %s (%s, now %s): "
                        "it loads only with that version",
                        saved.wide ? "wide box" : "compact text", saved_word.c_str(), running_word.c_str());
  } else if (saved.present && !enhanced) {
    text_refusal_faithful(saved, compact_chosen != 0, wide_chosen != 0, player, player_size, log, log_sz);
  } else {
    text_refusal_differs(saved, running, player, player_size, log, log_sz);
  }
  return 1;
}

void kestrin_state_display_read(const kestrin_settings *settings, kestrin_state_display *choices) {
  choices->profile = static_cast<int32_t>(settings->profile);
  choices->core = settings->core;
  choices->transitions = static_cast<int32_t>(settings->transitions);
  choices->text = static_cast<int32_t>(settings->compact_text);
  choices->text_box = static_cast<int32_t>(settings->wide_text_box);
  choices->view = static_cast<int32_t>(settings->view);
  choices->far_size = static_cast<int32_t>(settings->far_fixed);
  choices->screen_margin = static_cast<int32_t>(settings->screen_margin);
}

void kestrin_state_display_write(kestrin_settings *settings, const kestrin_state_display *choices) {
  settings->profile = static_cast<uint32_t>(choices->profile);
  settings->core = choices->core;
  settings->transitions = static_cast<uint32_t>(choices->transitions);
  settings->compact_text = static_cast<uint32_t>(choices->text);
  settings->wide_text_box = static_cast<uint32_t>(choices->text_box);
  settings->view = static_cast<uint32_t>(choices->view);
  settings->far_fixed = static_cast<uint32_t>(choices->far_size);
  settings->screen_margin = static_cast<uint32_t>(choices->screen_margin);
}

int kestrin_state_display_restore(kestrin_settings *settings, const kestrin_state_display *choices) {
  const uint32_t view = settings->view, ghosts = settings->ghosts;
  const int32_t core = settings->core;
  kestrin_state_display_write(settings, choices);
  kestrin_settings_quality_changed(settings, view, core, ghosts);
  return kestrin_settings_store(settings);
}

int kestrin_state_display_settings(const kestrin_state_play *needs, kestrin_settings *settings,
                                   kestrin_state_play_fn play, const kestrin_session *session, char *message,
                                   size_t size) {
  clear(message, size);
  const std::array<int32_t, 8> current = effective(settings);
  std::array<int32_t, 8> best{};
  int best_cost = 1 << 30;
  bool views_played = false;
  std::array<kestrin_state_play, 24> view_plays{};
  for (uint32_t m = 0; m < 32; ++m) {
    const int cost = ((m & 1) ? 8 : 0) + __builtin_popcount(m >> 1);
    if (cost >= best_cost) continue;
    std::array<int32_t, 8> candidate = current;
    for (int row = 0; row < 5; ++row) {
      if (m & (1u << row)) candidate[static_cast<size_t>(row)] = candidate[static_cast<size_t>(row)] ? 0 : 1;
    }
    kestrin_state_play played{};
    play_choices(settings, candidate, play, session, &played);
    if (!fits_except_size(*needs, played)) continue;
    if (size_fits(*needs, played)) {
      best = candidate;
      best_cost = cost;
      continue;
    }
    if (!views_played) {
      for (size_t j = 0; j < view_plays.size(); ++j) {
        std::array<int32_t, 8> view = current;
        view[0] = 1;
        view[5] = static_cast<int32_t>(j % 3);
        view[6] = static_cast<int32_t>((j / 3) % 2);
        view[7] = static_cast<int32_t>(j / 6);
        play_choices(settings, view, play, session, &view_plays[j]);
      }
      views_played = true;
    }
    for (size_t j = 0; j < view_plays.size(); ++j) {
      if (!size_fits(*needs, view_plays[j])) continue;
      const int32_t view = static_cast<int32_t>(j % 3), far = static_cast<int32_t>((j / 3) % 2),
                    margin = static_cast<int32_t>(j / 6);
      const int view_cost = cost + (view != current[5]) + (far != current[6]) + (margin != current[7]);
      if (view_cost >= best_cost) continue;
      best = candidate;
      best[5] = view;
      best[6] = far;
      best[7] = margin;
      best_cost = view_cost;
    }
  }
  if (best_cost == 1 << 30) return -1;

  kestrin_state_display found = from_array(best);
  if (best[1] == current[1]) found.core = settings->core;
  kestrin_state_display_write(settings, &found);
  std::vector<std::string> rows;
  for (size_t row = 0; row < best.size(); ++row) {
    if (best[row] == current[row]) continue;
    char name[48];
    row_name(static_cast<int>(row), best[row], name, sizeof name);
    rows.emplace_back(name);
  }
  if (rows.size() > 4) {
    kestrin_message_set(message, size, "Display changed in %zu rows to load this savestate", rows.size());
  } else if (!rows.empty()) {
    kestrin_message_set(message, size, "Display set to %s to load this savestate", joined(rows).c_str());
  }
  return static_cast<int>(rows.size());
}

void kestrin_state_play_of(const kestrin_session *session, const kestrin_settings *settings, kestrin_state_play *play) {
  *play = {};
  const kestrin_session_options *options = session->options->launcher_options;
  if (!options) return;
  kestrin_session_options copy = *options;
  uint32_t width = 0, height = 0;
  const int enhanced = kestrin_session_display_options(&copy, settings, static_cast<int>(copy.profile_allowed),
                                                       session->options->sdl.window, &width, &height);
  play->core = copy.core ? copy.core - 1 : static_cast<uint32_t>(kestrin_settings_core(settings));
  if (!enhanced) return;
  const kestrin_compat *profile = session->profile;
  play->enhanced = 1;
  play->transitions = copy.continuous || copy.continuous_swim || copy.continuous_diagonal || copy.continuous_steps ||
                      copy.continuous_line;
  play->compact = copy.text == 2 && kestrin_compat_compact_text(profile) ? 1 : 0;
  play->wide = copy.text_box == 2 && kestrin_compat_host_text_box(profile) ? 1 : 0;
  const uint32_t view = copy.view ? copy.view - 1 : copy.zoom_out ? 2 : 0;
  if ((view > 0 || copy.zoom_out) && !kestrin_compat_zoom_out(profile)) {
    kestrin_session_view_size(&copy, 0, &width, &height);
  }
  play->width = width;
  play->height = height;
}

namespace {

// The player's sentence for a savestate that did not reach the disk, with the system's reason.
void unwritten(char *message, size_t size, int error) {
  kestrin_message_set(message, size, "The savestate could not be written: %s", kestrin_file_write_reason(error));
}

// The mods' part of a savestate (none without mods): 1, or 0 with the refusal logged and for the player. A
// conversation's Lua cannot be saved, so none may run.
bool save_mods_part(kestrin_session *session, kestrin_state_parts *parts, uint8_t **storage, char *message,
                    size_t size) {
  *storage = nullptr;
  if (kestrin_mod_session_busy(session->mods)) {
    kestrin_log("kestrin: no savestate while the mod's conversation runs (its Lua cannot be saved)\n");
    kestrin_message_set(message, size, "Refused: the mod's conversation is running");
    return false;
  }
  if (!session->mods) return true;
  size_t length = 0;
  char sentence[kestrin_session_message_size];
  *storage = kestrin_mod_session_storage_state(session->mods, &length, sentence, sizeof sentence);
  if (!*storage) {
    kestrin_log("kestrin: no savestate: %s\n", sentence);
    kestrin_message_set(message, size, "Refused: %s", sentence);
    return false;
  }
  parts->mods_storage = *storage;
  parts->mods_storage_size = length;
  return true;
}

}  // namespace

int kestrin_session_save_state(kestrin_session *session, char *message, size_t size) {
  clear(message, size);
  kestrin_state_parts parts = identities(session);
  uint8_t *storage = nullptr;
  if (!save_mods_part(session, &parts, &storage, message, size)) return 0;
  size_t view_length = 0;
  if (session->view && kestrin_enhanced_view_save_state(session->view, session->view_block, sizeof session->view_block,
                                                        &view_length) == 0) {
    parts.host_state = session->view_block;
    parts.host_state_size = view_length;
  }
  std::array<uint8_t, compact_block_size> compact{};
  std::array<uint8_t, kestrin_room_transition_chunk_size> transition{};
  parts.transition = transition.data();
  parts.transition_size =
      kestrin_room_transition_save_state(session->transitions, transition.data(), transition.size());
  if (session->guest) {
    parts.compact_text = compact.data();
    parts.compact_text_size = kestrin_guest_compact_save_state(session->guest, compact.data(), compact.size());
    parts.text_box = session->text_box_state;
    parts.text_box_size =
        kestrin_guest_text_box_save_state(session->guest, session->text_box_state, sizeof session->text_box_state);
  }
  uint8_t *bytes = nullptr;
  size_t length = 0;
  char sentence[kestrin_session_message_size];
  const int serialized = kestrin_state_serialize(session->core, &parts, &bytes, &length, sentence, sizeof sentence);
  std::free(storage);
  if (serialized != 0) {
    kestrin_log("kestrin: %s\n", sentence);
    kestrin_message_set(message, size, "The state could not be saved: %s", sentence);
    return 0;
  }
  if (!session->state_writer) session->state_writer = kestrin_state_writer_start(file_ops(), session->state_path);
  if (session->state_writer && kestrin_state_writer_hand(session->state_writer, bytes, length)) return 1;
  // No thread to write it: written here, as it must be kept.
  const int written = kestrin_file_write_whole(file_ops(), session->state_path, ".tmp", bytes, length);
  const int failure = errno;
  std::free(bytes);
  if (!written) {
    kestrin_log("kestrin: cannot write %s: %s\n", session->state_path, kestrin_file_write_reason(failure));
    unwritten(message, size, failure);
    return 0;
  }
  kestrin_log("kestrin: state saved to %s\n", session->state_path);
  return 1;
}

int kestrin_session_save_state_settled(kestrin_session *session, char *message, size_t size) {
  if (!kestrin_session_save_state(session, message, size)) return 0;
  kestrin_state_writer_settle(session->state_writer);
  const int error = kestrin_state_writer_report(session->state_writer, stderr);
  if (error == 0) return 1;
  unwritten(message, size, error);
  return 0;
}

void kestrin_session_state_outcomes(kestrin_session *session) {
  const int error = kestrin_state_writer_report(session->state_writer, stderr);
  if (error != 0)
    kestrin_session_tell(session, "The savestate could not be stored: %s", kestrin_file_write_reason(error));
}

int kestrin_session_load_state(kestrin_session *session, char *message, size_t size) {
  return load_state(session, message, size, false);
}

int kestrin_session_load_state_or_restart(kestrin_session *session, char *message, size_t size) {
  return load_state(session, message, size, true);
}

void kestrin_session_load_at_first_frame(kestrin_session *session, char *message, size_t size) {
  session->load_at_first_frame = 0;
  session->loading_first_frame = 1;
  char reason[kestrin_session_message_size];
  const int loaded = kestrin_session_load_state(session, reason, sizeof reason);
  session->loading_first_frame = 0;
  clear(message, size);
  if (loaded || !session->options->display) return;
  kestrin_state_display_restore(session->settings, session->options->display);
  kestrin_log("kestrin: the savestate is refused after all (%s): Display's choices put back as they were\n", reason);
  kestrin_message_set(message, size, "The savestate was refused after all, Display is back as it was. %s", reason);
}

#if KESTRIN_TEST_SEAMS
void kestrin_session_seam_state_file_ops(const kestrin_file_ops *ops) { seam_ops = ops; }
#endif
