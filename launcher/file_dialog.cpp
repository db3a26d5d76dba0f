#include "launcher/file_dialog.h"
#include "core/log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "core/message.h"
#include "game/whole_file.h"
#include "platform/sdl_backend.h"

namespace {

// What one dialog keeps until its answer is taken on the main thread: SDL_calloc'd, its texts SDL_strdup'd.
struct pending_answer {
  int32_t kind;
  int32_t game;
  int32_t state;         // 0 a file, 1 cancelled, 2 no dialog, 3 the copy failed
  char *path;            // the file chosen, or none
  char *location;        // the folder the dialog opened in, kept while SDL may read it
  uint32_t event_type;   // the event that carries it; 0: none could be registered
  pending_answer *next;  // in the slot of undelivered answers
};

struct dialog_kind {
  const char *title;
  SDL_DialogFileFilter filters[2];
};

// SDL reads the filters until the dialog answers: they are static.
constexpr SDL_DialogFileFilter all_files{"All files", "*"};
const dialog_kind kinds[kestrin_dialog_kind_count] = {
    {"Choose ROM", {{"Game Boy Color ROM", "gbc;gb;zip"}, all_files}},
    {"Choose patch", {{"BPS patch", "bps;zip"}, all_files}},
    {"Choose European ROM", {{"Game Boy Color ROM", "gbc;gb;zip"}, all_files}},
    {"Import save", {{"Game Boy save", "sav;srm"}, all_files}},
    {"Export save", {{"Game Boy save", "sav;srm"}, all_files}},
    {"Export save with mods", {{"Game Boy save", "sav;srm"}, all_files}},
};

// An address opened in the system's file manager stops at this many bytes.
constexpr size_t address_limit = 8191;
// Free names for a copy go from "stem (2).ext" up to this number.
constexpr int last_free_number = 99;

// Answers no event could carry, oldest first. The dialogs' callbacks add to it on any thread, the launcher
// loop takes from it on the main thread.
std::mutex slot_mutex;
pending_answer *slot_first = nullptr;
pending_answer *slot_last = nullptr;

void slot_put(pending_answer *answer) {
  const std::lock_guard<std::mutex> lock(slot_mutex);
  answer->next = nullptr;
  if (slot_last != nullptr) {
    slot_last->next = answer;
  } else {
    slot_first = answer;
  }
  slot_last = answer;
}

pending_answer *slot_take() {
  const std::lock_guard<std::mutex> lock(slot_mutex);
  pending_answer *answer = slot_first;
  if (answer == nullptr) return nullptr;
  slot_first = answer->next;
  if (slot_first == nullptr) slot_last = nullptr;
  return answer;
}

// The event type of the answers, registered on the first dialog that needs one and kept for the run; 0 while
// none could be registered. Main thread only.
uint32_t registered_type = 0;

uint32_t answer_event_type() {
  if (registered_type == 0) registered_type = SDL_RegisterEvents(1);
  return registered_type;
}

bool push(uint32_t type, pending_answer *answer) {
  SDL_Event event{};
  event.type = type;
  event.user.data1 = answer;
  return kestrin_sdl_push_event(&event);
}

// Hands the answer to the main thread: as an event, else through the slot, with an event that carries nothing
// to wake the launcher loop waiting for one (the answers' type, or SDL's first user type when none could be
// registered: kestrin_dialog_answer takes neither). Any thread.
void deliver(pending_answer *answer) {
  if (answer->event_type != 0 && push(answer->event_type, answer)) return;
  const uint32_t wake = answer->event_type != 0 ? answer->event_type : static_cast<uint32_t>(SDL_EVENT_USER);
  slot_put(answer);
  push(wake, nullptr);
}

void free_answer(pending_answer *answer) {
  SDL_free(answer->path);
  SDL_free(answer->location);
  SDL_free(answer);
}

pending_answer *new_answer(int32_t kind, int32_t game) {
  auto *answer = static_cast<pending_answer *>(SDL_calloc(1, sizeof(pending_answer)));
  if (answer == nullptr) return nullptr;
  answer->kind = kind;
  answer->game = game;
  answer->event_type = answer_event_type();
  return answer;
}

// The dialog cannot be shown: the log and the answer say so at once.
void no_dialog(pending_answer *answer, const char *why) {
  answer->state = kestrin_dialog_unavailable;
  kestrin_log("kestrin: no file dialog: %s\n", why);
  deliver(answer);
}

void SDLCALL answered(void *user, const char *const *files, int) {
  auto *answer = static_cast<pending_answer *>(user);
  if (files == nullptr) return no_dialog(answer, SDL_GetError());
  if (files[0] == nullptr || files[0][0] == 0) {
    answer->state = kestrin_dialog_cancelled;
  } else {
    answer->path = SDL_strdup(files[0]);
    answer->state = answer->path != nullptr ? kestrin_dialog_chosen : kestrin_dialog_cancelled;
  }
  deliver(answer);
}

void show_dialog(SDL_DialogFileCallback callback, void *user, SDL_PropertiesID props) {
  SDL_ShowFileDialogWithProperties(SDL_FILEDIALOG_OPENFILE, callback, user, props);
}

bool open_address(const char *address) { return SDL_OpenURL(address); }

#if KESTRIN_TEST_SEAMS
kestrin_dialog_show_fn shower = show_dialog;
bool (*opener)(const char *) = open_address;
#else
constexpr auto shower = show_dialog;
constexpr auto opener = open_address;
#endif

// The dialog's starting folder: the folder with a final separator; none for an empty folder.
char *location_of(const char *folder) {
  if (folder == nullptr || folder[0] == 0) return nullptr;
  const char last = folder[std::strlen(folder) - 1];
  char *location = nullptr;
  const bool separated = last == '/' || last == '\\';
  return SDL_asprintf(&location, "%s%s", folder, separated ? "" : "/") < 0 ? nullptr : location;
}

// Fills the outputs from the answer and frees it.
void hand_over(pending_answer *answer, int32_t *state, int32_t *kind, int32_t *game, char *path, size_t path_size,
               int32_t *copied) {
  *state = answer->state;
  *kind = answer->kind;
  *game = answer->game;
  *copied = 0;
  const std::string_view chosen = answer->path != nullptr ? answer->path : "";
  if (path_size > 0) path[0] = 0;
  if (chosen.size() < path_size) {
    std::memcpy(path, chosen.data(), chosen.size());
    path[chosen.size()] = 0;
  } else {
    kestrin_log("kestrin: the file chosen is not taken: its path of %zu bytes is too long\n", chosen.size());
    *state = kestrin_dialog_cancelled;
  }
  free_answer(answer);
}

bool plain_address_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("-._~/:", c) != nullptr;
}

// A folder named from where the program runs ("." or "Saves") is made whole: a "file://" address has no
// current folder. A folder beginning with a separator or a drive ("D:") is whole already.
std::string whole_folder(const char *folder) {
  const bool rooted = folder[0] == '/' || folder[0] == '\\' || (folder[0] != 0 && folder[1] == ':');
  if (rooted) return folder;
  char *current = SDL_GetCurrentDirectory();
  std::string whole = current != nullptr ? current : "";
  SDL_free(current);
  if (!whole.empty() && whole.back() != '/' && whole.back() != '\\') whole += '/';
  if (std::strcmp(folder, ".") != 0) whole += folder;
  return whole;
}

// The folder's "file://" address; empty when it would pass the limit.
std::string folder_address(const std::string &folder) {
  std::string address = "file://";
  if (folder.empty() || folder[0] != '/') address += '/';
  for (const char byte : folder) {
    const auto c = static_cast<unsigned char>(byte == '\\' ? '/' : byte);
    char piece[4] = {static_cast<char>(c), 0, 0, 0};
    if (!plain_address_byte(c)) std::snprintf(piece, sizeof piece, "%%%02X", c);
    if (address.size() + std::strlen(piece) > address_limit) return {};
    address += piece;
  }
  return address;
}

// The name's stem and extension: the extension from its last "." unless that is its first character.
void split_name(std::string_view name, std::string_view *stem, std::string_view *extension) {
  const size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot != 0;
  *stem = has_extension ? name.substr(0, dot) : name;
  *extension = has_extension ? name.substr(dot) : std::string_view{};
}

// 1 when the file at the path holds exactly the data.
bool holds(const std::string &path, const SDL_PathInfo &info, const uint8_t *data, size_t length) {
  if (info.type != SDL_PATHTYPE_FILE || info.size != length) return false;
  // Read within the length looked for and without blocking: the file may have changed since its size was seen.
  const kestrin_file_held held = kestrin_file_hold(path.c_str(), length);
  return held.bytes && held.length == length && (length == 0 || std::memcmp(held.bytes.get(), data, length) == 0);
}

bool put_path(const std::string &found, char *path, size_t path_size) {
  if (found.size() >= path_size) return SDL_SetError("the path %s is too long", found.c_str());
  std::memcpy(path, found.c_str(), found.size() + 1);
  return true;
}

}  // namespace

int kestrin_choose_file(SDL_Window *window, int32_t kind, const char *folder, int32_t game) {
  if (kind < 0 || kind >= kestrin_dialog_kind_count) return 0;
  pending_answer *answer = new_answer(kind, game);
  if (answer == nullptr) return 0;
  if (answer->event_type == 0) {
    no_dialog(answer, SDL_GetError());
    return 1;
  }
  const SDL_PropertiesID props = SDL_CreateProperties();
  if (props == 0) {
    no_dialog(answer, SDL_GetError());
    return 1;
  }
  const dialog_kind &k = kinds[kind];
  SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_FILTERS_POINTER, const_cast<SDL_DialogFileFilter *>(k.filters));
  SDL_SetNumberProperty(props, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, 2);
  SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_WINDOW_POINTER, window);
  answer->location = location_of(folder);
  if (answer->location != nullptr) SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_LOCATION_STRING, answer->location);
  SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_TITLE_STRING, k.title);
  shower(answered, answer, props);
  SDL_DestroyProperties(props);
  return 1;
}

int kestrin_choose_export([[maybe_unused]] const char *file_name, int32_t kind, int32_t game) {
  if (kind != kestrin_dialog_export && kind != kestrin_dialog_export_mods) return 0;
  pending_answer *answer = new_answer(kind, game);
  if (answer == nullptr) return 0;
  no_dialog(answer, "this system has no document picker for saving");
  return 1;
}

int kestrin_dialog_answer(const SDL_Event *event, int32_t *state, int32_t *kind, int32_t *game, char *path,
                          size_t path_size, int32_t *copied) {
  if (event == nullptr || registered_type == 0 || event->type != registered_type) return 0;
  auto *answer = static_cast<pending_answer *>(event->user.data1);
  if (answer == nullptr) return 0;
  hand_over(answer, state, kind, game, path, path_size, copied);
  return 1;
}

int kestrin_dialog_answer_undelivered(int32_t *state, int32_t *kind, int32_t *game, char *path, size_t path_size,
                                      int32_t *copied) {
  pending_answer *answer = slot_take();
  if (answer == nullptr) return 0;
  hand_over(answer, state, kind, game, path, path_size, copied);
  return 1;
}

void kestrin_dialog_whole_folder(const char *folder, char *out, size_t size) {
  if (size == 0) return;
  const std::string whole = whole_folder(folder != nullptr ? folder : "");
  std::snprintf(out, size, "%s", whole.c_str());
}

int kestrin_open_folder(const char *folder, char *message, size_t message_size) {
  const std::string address = folder_address(whole_folder(folder != nullptr ? folder : ""));
  if (address.empty()) {
    kestrin_message_set(message, message_size, "%s", "its path is too long");
    return -1;
  }
  if (!opener(address.c_str())) {
    kestrin_message_set(message, message_size, "%s", SDL_GetError());
    return -1;
  }
  return 0;
}

int kestrin_dialog_store_copy(const char *folder, const char *name, const uint8_t *data, size_t length, char *path,
                              size_t path_size, int32_t *written) {
  return kestrin_dialog_store_copy_through(&kestrin_file_ops_system, folder, name, data, length, path, path_size,
                                           written);
}

int kestrin_dialog_store_copy_through(const kestrin_file_ops *ops, const char *folder, const char *name,
                                      const uint8_t *data, size_t length, char *path, size_t path_size,
                                      int32_t *written) {
  *written = 0;
  if (!SDL_CreateDirectory(folder)) return 0;
  std::string_view stem, extension;
  split_name(name, &stem, &extension);
  std::string candidate = std::string(folder) + "/" + name;
  for (int number = 2;; ++number) {
    SDL_PathInfo info{};
    if (!SDL_GetPathInfo(candidate.c_str(), &info)) break;
    if (holds(candidate, info, data, length)) return put_path(candidate, path, path_size) ? 1 : 0;
    if (number > last_free_number) {
      SDL_SetError("no free name for %s in %s", name, folder);
      return 0;
    }
    char numbered[32];
    std::snprintf(numbered, sizeof numbered, " (%d)", number);
    candidate = std::string(folder) + "/" + std::string(stem) + numbered + std::string(extension);
  }
  if (!put_path(candidate, path, path_size)) return 0;
  errno = 0;
  if (kestrin_file_write_whole(ops, candidate.c_str(), ".partial", data, length) == 0) {
    const int error = errno != 0 ? errno : EIO;
    SDL_SetError("cannot write %s: %s", candidate.c_str(), kestrin_file_write_reason(error));
    path[0] = 0;
    errno = error;  // the caller may try another name for one too long
    return 0;
  }
  *written = 1;
  return 1;
}

void kestrin_dialog_describe(const char *path, char *name, size_t name_size, char *folder, size_t folder_size) {
  const std::string_view whole = path != nullptr ? path : "";
  const size_t cut = whole.find_last_of("/\\");
  const std::string_view file = cut == std::string_view::npos ? whole : whole.substr(cut + 1);
  const std::string_view above = cut == std::string_view::npos ? std::string_view{} : whole.substr(0, cut);
  if (name_size > 0) std::snprintf(name, name_size, "%.*s", static_cast<int>(file.size()), file.data());
  if (folder_size > 0) std::snprintf(folder, folder_size, "%.*s", static_cast<int>(above.size()), above.data());
}

#if KESTRIN_TEST_SEAMS
void kestrin_dialog_test_show(kestrin_dialog_show_fn show) { shower = show != nullptr ? show : show_dialog; }

void kestrin_dialog_test_url_opener(bool (*replacement)(const char *address)) {
  opener = replacement != nullptr ? replacement : open_address;
}
#endif
