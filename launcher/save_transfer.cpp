#include "launcher/save_transfer.h"
#include "core/log.h"

#include <SDL3/SDL.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/message.h"
#include "engine/mods/mod_session.h"
#include "game/file_lock.h"
#include "game/sha1.h"
#include "game/state.h"
#include "launcher/file_dialog.h"

namespace {

// What a copy's number (" (2)" to " (99)") adds to a backup name.
constexpr size_t backup_number_room = 5;
// The longest ending of a stem ("NAME.mods") that a shortened backup name keeps.
constexpr size_t backup_inner_ending = 8;

constexpr const char *companion_names[kestrin_save_companion_count] = {"savestate", "save with mods",
                                                                       "savestate with mods", "mods' storage"};

using path_text = char[kestrin_save_transfer_path_size];
using why_text = char[kestrin_save_transfer_path_size + 256];  // a path and a reason

// The most a file beside the save can hold (its format's own limit) and how a longer one is said. An import or
// export reads nothing longer: such a file is refused with its name and this reason, never skipped.
struct file_bound {
  size_t limit;
  const char *too_long;
};
constexpr file_bound save_bound = {kestrin_save_size, "it holds more than 8192 bytes"};
constexpr file_bound state_bound = {kestrin_state_file_limit, kestrin_state_too_long.text};
constexpr file_bound storage_bound = {kestrin_mod_session_read_limit, "it holds more than 16 MiB"};
constexpr file_bound companion_bounds[kestrin_save_companion_count] = {state_bound, save_bound, state_bound,
                                                                       storage_bound};
// The save an import replaces is only copied into Backups, never parsed: whatever another program wrote there (the
// whole cartridge RAM window, 32 KiB and more) is kept, up to a bound far above any cartridge's RAM (128 KiB). A
// larger file is no save; the player moves it away.
constexpr file_bound replaced_save_bound = {size_t{16} << 20, "it holds more than 16 MiB; move it away by hand"};

// The file read whole within its bound, opened without blocking. None when it cannot be, with "PATH: reason" in
// why (ENOENT, the file not there, is left to the caller).
kestrin_file_held hold(const char *path, const file_bound &bound, char *why, size_t why_size) {
  kestrin_file_held held = kestrin_file_hold(path, bound.limit);
  if (!held.bytes)
    kestrin_message_set(why, why_size, "%s: %s", path,
                        held.error == EFBIG ? bound.too_long : kestrin_file_read_reason(held.error));
  return held;
}

// Why the last system call (or store) failed, in words.
const char *system_reason() { return kestrin_file_write_reason(errno); }

// Companion i beside the save: its path (the name it has beside the save, which names its Backups copy) and the
// file set aside (the file its links name, so that a link the player made stays; the path itself when its links
// cannot be followed). False when no such companion can exist (its name cannot: it is not there).
struct companion_files {
  path_text path, placed;
};
bool companion_paths(const char *save_path, int i, companion_files &files) {
  if (kestrin_file_beside_save(save_path, kestrin_save_companions[i], files.path, sizeof files.path) != 0)
    return false;
  if (kestrin_file_resolve(files.path, files.placed, sizeof files.placed) != 0)
    std::memcpy(files.placed, files.path, sizeof files.placed);
  return true;
}

// A companion is set aside beside the file it is, under a name of this import's own: "<file>.replaced-<pid>-<16
// hex digits>" (kestrin_file_set_aside), which never takes a name that is there; a player's file of any name stays.
constexpr const char *aside_suffix = ".replaced";

// The names this import set its companions aside under (bit i of moved for companion i).
struct set_asides {
  path_text names[kestrin_save_companion_count];
  uint32_t moved = 0;
};

bool exists(const char *path) {
  struct stat info {};
  return path[0] != '\0' && ::stat(path, &info) == 0;
}

bool exists_beside(const char *save_path, const char *suffix) {
  path_text path;
  return save_path != nullptr && kestrin_file_beside_save(save_path, suffix, path, sizeof path) == 0 && exists(path);
}

// Where the path's file name begins: after its last slash or backslash.
const char *file_name_of(const char *path) {
  const char *name = path;
  for (const char *at = path; *at != '\0'; ++at) {
    if (*at == '/' || *at == '\\') name = at + 1;
  }
  return name;
}

// The Backups folder in the save's folder ("." when the path names none).
bool backups_folder(const char *save_path, char *out, size_t size) {
  const char *name = file_name_of(save_path);
  const int written = name == save_path
                          ? std::snprintf(out, size, "./Backups")
                          : std::snprintf(out, size, "%.*sBackups", static_cast<int>(name - save_path), save_path);
  return written >= 0 && static_cast<size_t>(written) < size;
}

// The file's copy in Backups under its backup name, the whole dated name first; when the folder refuses that name
// as too long, the name fitted to be no longer than the file's own in bytes and in characters (the Backups folder
// is beside the file, and its file system took the file's name). Its path into kept. False with the reason in `why`.
bool keep_in_backups(const char *folder, const char *path, const kestrin_file_held &held, time_t now, char *kept,
                     char *why, size_t why_size) {
  const std::string_view file_name = file_name_of(path);
  const size_t limits[][2] = {{SIZE_MAX, SIZE_MAX}, {file_name.size(), kestrin_file_name_characters(file_name)}};
  for (const auto &[bytes, characters] : limits) {
    char name[1024];
    kestrin_save_backup_name(file_name.data(), now, bytes, characters, name, sizeof name);
    if (name[0] == '\0') continue;
    int32_t written = 0;
    errno = 0;
    if (kestrin_dialog_store_copy(folder, name, held.bytes.get(), held.length, kept, kestrin_save_transfer_path_size,
                                  &written))
      return true;
    kept[0] = '\0';
    if (errno != ENAMETOOLONG) {
      kestrin_message_set(why, why_size, "%s", SDL_GetError());
      return false;
    }
  }
  kestrin_message_set(why, why_size, "%s", "its name is too long");
  return false;
}

// The companions this import moved aside, put back under their names. One that cannot be is named in the message
// after the failure's reason, with where it stays; its bit goes into kept->left_aside.
void put_back(const char *save_path, const set_asides &asides, kestrin_save_kept *kept, char *message,
              size_t message_size) {
  for (int i = 0; i < kestrin_save_companion_count; ++i) {
    companion_files files;
    if ((asides.moved & 1u << i) == 0 || !companion_paths(save_path, i, files)) continue;
    errno = 0;
    if (std::rename(asides.names[i], files.placed) == 0) continue;
    kept->left_aside |= 1u << i;
    char reason[512];
    kestrin_message_set(reason, sizeof reason, "%s", message);
    kestrin_message_set(message, message_size, "%s; the %s cannot be put back (%s): it stays as %s", reason,
                        companion_names[i], system_reason(), asides.names[i]);
  }
}

// The files this import set aside removed: the new save is in place and each one's copy is in Backups.
void remove_replaced(const kestrin_file_ops *ops, const set_asides &asides) {
  for (int i = 0; i < kestrin_save_companion_count; ++i) {
    if ((asides.moved & 1u << i) != 0) ops->remove(asides.names[i]);
  }
}

// ---- The import's record
//
// How far an import went, in a file beside the save that the recovery at the next start reads: written before the
// first companion is set aside as "aside NEW OLD" (the SHA-1 of the new save, and of the save it replaces or "-"),
// rewritten as "written" once the new save is in place, removed after the last step. The digests settle the moment
// between the new save's rename and the second write; the stages never depend on timestamps, which a backup tool,
// a chmod or a game storing its battery renew.

using digest_text = char[41];
constexpr std::string_view record_aside = "aside ", record_written = "written\n";

// The record's and its lock's paths beside the save ("%s.importing", "%s.importing.lock"), each name fitted to the
// folder's limit as a temporary's is: an import and a later start's recovery find them by the same names. False
// when they do not fit.
struct import_files {
  path_text record, lock;
};
bool import_paths(const char *save_path, import_files &files) {
  return kestrin_file_name_beside(save_path, ".importing", files.record, sizeof files.record) == 0 &&
         kestrin_save_lock_path(save_path, kestrin_save_import_lock_suffix, files.lock, sizeof files.lock) == 0;
}

// ---- The import's lock
//
// An import holds the lock of its lock file beside its record (kestrin::game::file_lock) for its whole life, and the
// recovery at a start settles only while it holds that lock, taken without waiting: a record whose import is under
// way in another process is left to that import. An import waits a few seconds at most for another start's import
// or recovery of the same save, then gives up with a sentence: the launcher's thread never hangs on a start that
// hangs or was stopped.

// How long an import waits for the lock.
constexpr std::chrono::milliseconds import_lock_wait = kestrin::game::save_import_wait;
using import_lock = kestrin::game::file_lock;

// The holds of the save and of its save with mods (the files a run stores that an import replaces), taken without
// waiting while the import's lock is held. False with why in the message when a run plays either ("the save PATH
// is being played by another run of the program", then `way`) or a hold's file cannot be there. A file whose name
// cannot exist is played by no run.
bool hold_played(const kestrin_file_ops *ops, const char *save_path, std::unique_ptr<import_lock> (&holds)[2],
                 const char *way, char *message, size_t message_size) {
  path_text files[2], lock;
  std::snprintf(files[0], sizeof files[0], "%s", save_path);
  if (kestrin_file_beside_save(save_path, ".mods.sav", files[1], sizeof files[1]) != 0) files[1][0] = '\0';
  for (int i = 0; i < 2; ++i) {
    if (files[i][0] == '\0' || kestrin_save_lock_path(files[i], kestrin_save_hold_suffix, lock, sizeof lock) != 0)
      continue;
    holds[i] = std::make_unique<import_lock>(ops, lock, std::chrono::milliseconds{0});
    if (holds[i]->busy()) {
      kestrin_message_path(message, message_size, "the save ", files[i],
                           " is being played by another run of the program%s", way);
      return false;
    }
    if (holds[i]->error() != 0) {
      kestrin_message_set(message, message_size, "the save's lock %s cannot be taken: %s", lock,
                          kestrin_file_write_reason(holds[i]->error()));
      return false;
    }
  }
  return true;
}

// The record file this import wrote, known by its identity: another process that settled the record removed it
// (or put another in its place).
struct record_identity {
  dev_t device = 0;
  ino_t inode = 0;
};

record_identity identity_of(const char *path) {
  struct stat info {};
  if (::stat(path, &info) != 0) return {};
  return {info.st_dev, info.st_ino};
}

bool still_own(const char *record, const record_identity &own) {
  const record_identity now = identity_of(record);
  return own.inode != 0 && now.device == own.device && now.inode == own.inode;
}

int write_record(const char *path, std::string_view text) {
  return kestrin_file_write_whole(&kestrin_file_ops_system, path, ".partial",
                                  reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

// Written before the first companion is set aside, its identity into own; false with the reason in the message
// (nothing set aside).
bool begin_record(const uint8_t *save, size_t length, const char *old_digest, const char *record, record_identity *own,
                  char *message, size_t message_size) {
  digest_text new_digest;
  kestrin_sha1_hex(save, length, new_digest);
  errno = 0;
  if (write_record(record, std::string(record_aside) + new_digest + " " + old_digest + "\n") != 0) {
    *own = identity_of(record);
    return true;
  }
  kestrin_message_set(message, message_size, "the import's record cannot be written to %s: %s", record,
                      system_reason());
  return false;
}

// Step 1: the previous save's copy in Backups, its digest into old_digest ("-" when there is none).
bool keep_previous_save(const char *save_path, const char *folder, time_t now, kestrin_save_kept *kept,
                        digest_text old_digest, char *message, size_t message_size) {
  why_text why;
  const kestrin_file_held held = hold(save_path, replaced_save_bound, why, sizeof why);
  kestrin_message_set(old_digest, sizeof(digest_text), "%s", "-");
  if (!held.bytes && held.error == ENOENT) return true;
  if (held.bytes && keep_in_backups(folder, save_path, held, now, kept->paths[0], why, sizeof why)) {
    kestrin_sha1_hex(held.bytes.get(), held.length, old_digest);
    return true;
  }
  kestrin_message_set(message, message_size, "the save cannot be kept in Backups: %s", why);
  return false;
}

// Step 2: companion i copied into Backups and moved aside when it is there (its bit set in asides.moved). One whose
// name cannot exist is not there.
bool move_companion(const char *save_path, int i, const char *folder, time_t now, kestrin_save_kept *kept,
                    set_asides *asides, char *message, size_t message_size) {
  companion_files files;
  why_text why;
  if (!companion_paths(save_path, i, files)) return true;
  const kestrin_file_held held = hold(files.path, companion_bounds[i], why, sizeof why);
  if (!held.bytes && held.error == ENOENT) return true;
  if (held.bytes && keep_in_backups(folder, files.path, held, now, kept->paths[1 + i], why, sizeof why)) {
    int linked = 0;
    errno = 0;
    if (kestrin_file_set_aside(&kestrin_file_ops_system, files.placed, aside_suffix, 1, asides->names[i],
                               sizeof asides->names[i], &linked)) {
      asides->moved |= 1u << i;
      return true;
    }
    kestrin_message_set(why, sizeof why, "%s: %s", files.placed, system_reason());
  }
  kestrin_message_set(message, message_size, "the %s cannot be moved to Backups: %s", companion_names[i], why);
  return false;
}

// Step 3: the new save through a ".partial" temporary renamed over the save. A failure leaves no temporary
// behind.
bool write_save(const kestrin_file_ops *ops, const char *save_path, const uint8_t *save, size_t length, char *message,
                size_t message_size) {
  errno = 0;
  if (kestrin_file_write_whole(ops, save_path, ".partial", save, length) != 0) return true;
  kestrin_message_set(message, message_size, "the save cannot be written to %s: %s", save_path, system_reason());
  return false;
}

}  // namespace

uint32_t kestrin_save_kept_flags(const kestrin_save_kept *kept) {
  uint32_t flags = 0;
  for (int i = 0; kept != nullptr && i < 1 + kestrin_save_companion_count; ++i) {
    if (kept->paths[i][0] != '\0') flags |= 1u << i;
  }
  return flags;
}

int kestrin_save_transfer_read(const char *path, uint8_t buffer[kestrin_save_size + 1], size_t *length, char *message,
                               size_t message_size) {
  *length = 0;
  const kestrin_file_held held = kestrin_file_hold(path, kestrin_save_size);
  if (!held.bytes) {
    kestrin_message_set(message, message_size, "%s",
                        held.error == EFBIG ? "larger than a save" : kestrin_file_read_reason(held.error));
    struct stat info {};
    if (held.error == EFBIG && ::stat(path, &info) == 0) *length = static_cast<size_t>(info.st_size);
    return 0;
  }
  std::memcpy(buffer, held.bytes.get(), held.length);
  *length = held.length;
  return 1;
}

int kestrin_save_transfer_check(const uint8_t *data, size_t length, uint32_t family, int32_t set_english,
                                uint8_t out[kestrin_save_size], int32_t *language_set) {
  if (data == nullptr || kestrin_save_valid(data, length, family) == 0) return 0;
  std::memcpy(out, data, kestrin_save_size);
  const uint32_t changed = set_english != 0 ? kestrin_save_set_english(out, kestrin_save_size, family) : 0;
  if (language_set != nullptr) *language_set = changed != 0 ? 1 : 0;
  return 1;
}

void kestrin_save_transfer_exported(const char *save_path, int32_t with_mods, char *out, size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  if (save_path == nullptr) return;
  if (with_mods != 0) {
    kestrin_file_beside_save(save_path, ".mods.sav", out, size);
  } else if (std::snprintf(out, size, "%s", save_path) >= static_cast<int>(size)) {
    out[0] = '\0';
  }
}

int kestrin_save_transfer_save_sized(const char *path) {
  struct stat info {};
  if (path == nullptr || ::stat(path, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) > kestrin_save_size)
    return 0;
  const kestrin_file_held held = kestrin_file_hold(path, kestrin_save_size);
  if (!held.bytes) return 0;
  const auto starts = [&](const char *magic) {
    const size_t n = std::strlen(magic);
    return held.length >= n && std::memcmp(held.bytes.get(), magic, n) == 0;
  };
  return starts("PK\x03\x04") || starts("BPS1") ? 0 : 1;
}

int kestrin_save_transfer_has_mods_save(const char *save_path) { return exists_beside(save_path, ".mods.sav") ? 1 : 0; }

int kestrin_save_transfer_has_mods(const char *save_path) {
  for (const char *suffix : {".mods.sav", ".mods.state", ".mods.store"}) {
    if (exists_beside(save_path, suffix)) return 1;
  }
  return 0;
}

int kestrin_save_transfer_export(const char *source, const char *target, char *message, size_t message_size) {
  return kestrin_save_transfer_export_with(&kestrin_file_ops_system, source, target, message, message_size);
}

int kestrin_save_transfer_export_with(const kestrin_file_ops *ops, const char *source, const char *target,
                                      char *message, size_t message_size) {
  why_text why;
  const kestrin_file_held held = hold(source, save_bound, why, sizeof why);
  if (!held.bytes) {
    kestrin_message_set(message, message_size, "the save cannot be read: %s", why);
    return 0;
  }
  errno = 0;
  if (kestrin_file_write_whole(ops, target, ".partial", held.bytes.get(), held.length) == 0) {
    kestrin_message_set(message, message_size, "the copy cannot be written: %s", system_reason());
    return 0;
  }
  return 1;
}

int kestrin_save_transfer_import(const char *save_path, const uint8_t *save, size_t length, time_t now,
                                 kestrin_save_kept *kept, char *message, size_t message_size) {
  return kestrin_save_transfer_import_with(&kestrin_file_ops_system, save_path, save, length, now, kept, message,
                                           message_size);
}

int kestrin_save_transfer_import_with(const kestrin_file_ops *ops, const char *save_path, const uint8_t *save,
                                      size_t length, time_t now, kestrin_save_kept *kept, char *message,
                                      size_t message_size) {
  std::memset(kept, 0, sizeof *kept);
  path_text folder;
  if (save_path == nullptr || save_path[0] == '\0' || !backups_folder(save_path, folder, sizeof folder)) {
    kestrin_message_set(message, message_size, "the save cannot be kept in Backups: %s",
                        "its path is too long or empty");
    return 0;
  }
  import_files names;
  if (!import_paths(save_path, names)) {
    kestrin_message_set(message, message_size, "the import's record cannot be written: %s", "its path is too long");
    return 0;
  }
  const char *record = names.record;
  const import_lock lock(ops, names.lock, import_lock_wait);
  if (lock.busy()) {
    kestrin_message_set(message, message_size, "%s", "another start of the program is importing into this save");
    return 0;
  }
  if (lock.error() != 0) {
    kestrin_message_set(message, message_size, "the import's lock %s cannot be taken: %s", names.lock,
                        kestrin_file_write_reason(lock.error()));
    return 0;
  }
  std::unique_ptr<import_lock> holds[2];
  if (!hold_played(ops, save_path, holds, "; end that game first", message, message_size)) return 0;
  digest_text old_digest;
  record_identity own;
  if (!keep_previous_save(save_path, folder, now, kept, old_digest, message, message_size) ||
      !begin_record(save, length, old_digest, record, &own, message, message_size)) {
    return 0;
  }
  set_asides asides;
  bool going = true;
  for (int i = 0; going && i < kestrin_save_companion_count; ++i) {
    going = move_companion(save_path, i, folder, now, kept, &asides, message, message_size);
  }
  going = going && write_save(ops, save_path, save, length, message, message_size);
  if (!going) {
    put_back(save_path, asides, kept, message, message_size);
    // A companion left aside keeps the record, so that the next start puts it back.
    if (kept->left_aside == 0) std::remove(record);
    return 0;
  }
  if (!still_own(record, own)) {
    kept->settled_elsewhere = 1;
    kestrin_message_set(message, message_size,
                        "another start of the program settled this import midway (its record %s): the new save is "
                        "in place, the files beside it may be the old save's, their copies are in Backups",
                        record);
    return 0;
  }
  write_record(record, record_written);
  remove_replaced(ops, asides);
  std::remove(record);
  return 1;
}

namespace {

// How far an interrupted import went, by its record: before its save was written (the save in place is the one
// its companions fit), after, or unknown (no record, or one that cannot be read).
enum class import_reach { unknown, before_save, after_save };

// The digest of the save in place: "-" when there is none, empty when it cannot be read (not the new save).
std::string save_digest(const char *save_path) {
  const kestrin_file_held held = kestrin_file_hold(save_path, replaced_save_bound.limit);
  if (!held.bytes) return held.error == ENOENT ? "-" : "";
  digest_text digest;
  kestrin_sha1_hex(held.bytes.get(), held.length, digest);
  return digest;
}

import_reach reach_of(const char *save_path, const char *record) {
  const kestrin_file_held held = kestrin_file_hold(record, 128);
  if (!held.bytes) return import_reach::unknown;
  const std::string_view text(reinterpret_cast<const char *>(held.bytes.get()), held.length);
  if (text == record_written) return import_reach::after_save;
  // "aside NEW OLD\n": the new save in place, other than the one replaced, was written; anything else (the old
  // save, or one a game stored over it since) is the save the companions fit.
  if (!text.starts_with(record_aside) || !text.ends_with('\n')) return import_reach::unknown;
  const std::string_view digests = text.substr(record_aside.size(), text.size() - record_aside.size() - 1);
  const size_t space = digests.find(' ');
  if (space == std::string_view::npos) return import_reach::unknown;
  const std::string_view new_digest = digests.substr(0, space), old_digest = digests.substr(space + 1);
  return save_digest(save_path) == new_digest && new_digest != old_digest ? import_reach::after_save
                                                                          : import_reach::before_save;
}

// A file an import stopped midway left set aside, and the process that made it.
struct left_aside {
  std::string path;
  pid_t pid;
};

// The files that imports stopped midway left set aside for a companion: "<file>.replaced-<pid>-<16 hex digits>"
// beside the file it is, of a process that is gone (the writer's rule for its leftovers), in name order.
std::vector<left_aside> left_asides(const companion_files &files) {
  std::vector<left_aside> found;
  const char *name = file_name_of(files.placed);
  const std::string folder = name == files.placed ? std::string("./") : std::string(files.placed, name);
  DIR *dir = ::opendir(folder.c_str());
  if (dir == nullptr) return found;
  while (const dirent *entry = ::readdir(dir)) {
    const pid_t pid = kestrin_file_leftover_writer(entry->d_name, files.placed, aside_suffix);
    if (pid != 0 && kestrin_file_writer_gone(&kestrin_file_ops_system, pid) != 0)
      found.push_back({folder + entry->d_name, pid});
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end(), [](const left_aside &a, const left_aside &b) { return a.path < b.path; });
  return found;
}

// One file set aside for companion i: put back, removed or named in the log.
void recover_aside(const char *save_path, int i, const companion_files &files, const left_aside &left,
                   import_reach reach, FILE *log) {
  const char *const aside = left.path.c_str();
  const char *name = companion_names[i];
  struct stat under_name {};
  if (::lstat(files.placed, &under_name) == 0) {
    kestrin_log_to(log,
                   "kestrin: an import into %s stopped midway: the %s it set aside is at %s, another under its "
                   "name\n",
                   save_path, name, aside);
    return;
  }
  errno = 0;
  if (reach == import_reach::unknown) {
    kestrin_log_to(log,
                   "kestrin: an import into %s left no record of how far it went: the %s it set aside stays at %s, "
                   "its copy in Backups\n",
                   save_path, name, aside);
  } else if (reach == import_reach::after_save &&
             kestrin_file_remove_abandoned(&kestrin_file_ops_system, aside, left.pid) != 0) {
    kestrin_log_to(log,
                   "kestrin: an import into %s stopped after its save was written: the %s it set aside is "
                   "removed, its copy is in Backups\n",
                   save_path, name);
  } else if (reach == import_reach::after_save) {
    kestrin_log_to(log,
                   "kestrin: an import into %s stopped after its save was written: the %s it set aside is at "
                   "%s (%s), its copy in Backups\n",
                   save_path, name, aside, system_reason());
  } else if (std::rename(aside, files.placed) == 0) {
    kestrin_log_to(log, "kestrin: an import into %s stopped before its save was written: the %s is back at %s\n",
                   save_path, name, files.path);
  } else {
    kestrin_log_to(log, "kestrin: an import into %s stopped before its save was written: the %s is at %s (%s)\n",
                   save_path, name, aside, system_reason());
  }
}

// Companion i's files set aside, when imports left any: each settled or named in the log. Answers how many.
int recover_companion(const char *save_path, int i, import_reach reach, FILE *log) {
  companion_files files;
  if (!companion_paths(save_path, i, files)) return 0;
  const std::vector<left_aside> found = left_asides(files);
  for (const left_aside &left : found) recover_aside(save_path, i, files, left, reach, log);
  return static_cast<int>(found.size());
}

// Whether any companion is still set aside.
bool any_aside(const char *save_path) {
  for (int i = 0; i < kestrin_save_companion_count; ++i) {
    companion_files files;
    if (companion_paths(save_path, i, files) && !left_asides(files).empty()) return true;
  }
  return false;
}

}  // namespace

int kestrin_save_transfer_played(const char *save_path, char *message, size_t message_size) {
  if (save_path == nullptr || save_path[0] == '\0') return 0;
  std::unique_ptr<import_lock> holds[2];
  why_text why;
  if (hold_played(&kestrin_file_ops_system, save_path, holds, "; end that game first", why, sizeof why)) return 0;
  const bool busy = (holds[0] != nullptr && holds[0]->busy()) || (holds[1] != nullptr && holds[1]->busy());
  if (busy) kestrin_message_set(message, message_size, "%s", why);
  return busy ? 1 : 0;
}

int kestrin_save_transfer_recover(const char *save_path, FILE *log) {
  import_files names;
  if (save_path == nullptr || save_path[0] == '\0' || !import_paths(save_path, names)) return 0;
  const char *record = names.record;
  if (!exists(record) && !any_aside(save_path) && !exists(names.lock)) return 0;
  const import_lock lock(&kestrin_file_ops_system, names.lock, std::chrono::milliseconds{0});
  if (lock.busy()) {
    kestrin_log_to(log, "kestrin: an import into %s is under way in another process: what it set aside is left to it\n",
                   save_path);
    return 0;
  }
  if (lock.error() != 0) {
    kestrin_log_to(log, "kestrin: the import's lock %s cannot be taken (%s): what an import set aside stays as it is\n",
                   names.lock, kestrin_file_write_reason(lock.error()));
    return 0;
  }
  // A run that plays the save meanwhile stores into it: nothing is moved under it. Holding the save, the recovery
  // takes away the hold files a killed import left.
  std::unique_ptr<import_lock> holds[2];
  why_text why;
  if (!hold_played(&kestrin_file_ops_system, save_path, holds, "", why, sizeof why)) {
    kestrin_log_to(log, "kestrin: %s: what an import set aside stays as it is\n", why);
    return 0;
  }
  const bool recorded = exists(record);
  const import_reach reach = recorded ? reach_of(save_path, record) : import_reach::unknown;
  int settled = 0;
  for (int i = 0; i < kestrin_save_companion_count; ++i) settled += recover_companion(save_path, i, reach, log);
  // The record goes with the last companion it speaks for; one left aside keeps it for the next start.
  if (recorded && !any_aside(save_path)) std::remove(record);
  return settled;
}

namespace {

// The name less its last UTF-8 character.
std::string_view without_last_character(std::string_view name) {
  size_t end = name.size();
  while (end > 0 && (static_cast<unsigned char>(name[--end]) & 0xC0) == 0x80) {
  }
  return name.substr(0, end);
}

}  // namespace

void kestrin_save_backup_name(const char *file_name, time_t now, size_t byte_limit, size_t character_limit, char *out,
                              size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  const char *dot = std::strrchr(file_name, '.');
  if (dot == file_name) dot = nullptr;
  const std::string_view stem(file_name,
                              dot != nullptr ? static_cast<size_t>(dot - file_name) : std::strlen(file_name));
  const char *extension = dot != nullptr ? dot : ".sav";
  char date[32] = "";
  struct tm local {};
  if (localtime_r(&now, &local) != nullptr) std::strftime(date, sizeof date, " %Y-%m-%d %H-%M", &local);
  // Room for the name with a copy's number. A stem too long for it keeps its own short ending (".mods" of
  // "NAME.mods.state") and gives up the end of what comes before, a character at a time.
  const size_t inner_dot = stem.rfind('.');
  const std::string_view inner =
      inner_dot != std::string_view::npos && inner_dot > 0 && stem.size() - inner_dot <= backup_inner_ending
          ? stem.substr(inner_dot)
          : std::string_view{};
  std::string_view base = stem.substr(0, stem.size() - inner.size());
  const std::string rest = std::string(inner) + date + extension;
  const size_t rest_bytes = rest.size() + backup_number_room;
  const size_t rest_characters = kestrin_file_name_characters(rest) + backup_number_room;
  const auto too_long = [&](std::string_view kept) {
    return kept.size() + rest_bytes > byte_limit ||
           kestrin_file_name_characters(kept) + rest_characters > character_limit;
  };
  if (too_long(base)) {
    while (!base.empty() && too_long(base)) base = without_last_character(base);
    if (base.empty()) return;
  }
  const int written = std::snprintf(out, size, "%.*s%s", static_cast<int>(base.size()), base.data(), rest.c_str());
  if (written < 0 || static_cast<size_t>(written) >= size) out[0] = '\0';
}
