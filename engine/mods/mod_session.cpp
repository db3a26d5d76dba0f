// The mods of one game session: loading, composing, the storage file, start at a house, the host loop's links,
// the route's records and checks, the savestate's part and the end.
#include "engine/mods/mod_session.h"
#include "core/log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

#include "core/core.h"
#include "core/host.h"
#include "core/message.h"
#include "engine/mods/mod_folder.h"
#include "game/save.h"
#include "game/sha1.h"
#include "game/whole_file.h"

namespace {

// Shared size of the local buffers that carry a failure's reason from storage_bytes to the log or
// the caller.
constexpr size_t reason_size = 256;

#if KESTRIN_TEST_SEAMS
const kestrin_file_ops *seam_ops = nullptr;
#endif

// Asked again at each write, so in a test build operations set through the seam apply from the
// next write on, and setting null goes back to the system's.
const kestrin_file_ops *file_ops() {
#if KESTRIN_TEST_SEAMS
  if (seam_ops) return seam_ops;
#endif
  return &kestrin_file_ops_system;
}

using bytes_ptr = kestrin::game::buffer;

// EFBIG gets its own words because the reads here pass kestrin_mod_session_read_limit to
// kestrin_file_hold; other errors get the general text.
const char *read_reason(int error) {
  return error == EFBIG ? "it holds more than 16 MiB" : kestrin_file_read_reason(error);
}

const char *game_name(int32_t game) { return game == 1 ? "Ages" : "Seasons"; }

// The storage without live values, or none with why in `reason`. A storage the reader would refuse is never
// written: the file it would replace can still be read.
bytes_ptr storage_bytes(kestrin_mod_session *session, size_t *length, char *reason, size_t size) {
  // The 0 leaves live values out, where kestrin_mod_session_storage_state passes 1 to keep them.
  bytes_ptr bytes(kestrin_mod_set_storage_save(session->set, 0, length, reason, size));
  // A storage of exactly the limit still passes. When it is larger, the bytes are dropped but
  // *length keeps the size, which is how kestrin_mod_session_storage_copy tells this case from a
  // failed save.
  if (bytes && *length > kestrin_mod_session_read_limit) {
    kestrin_message_set(reason, size, "it would hold more than 16 MiB, more than can be read back");
    bytes.reset();
  }
  return bytes;
}

// Writes the storage to the storage path once: logs a success, and a failure with its reason once until a
// write succeeds again (a full disk is not said at every change), or always for the last write; remembers a
// failure and its reason for the next try and for the game session to tell the player.
void write_storage(kestrin_mod_session *session, bool last) {
  // Recorded before the write and whatever its outcome, so a failed write is not tried again at
  // every sync: the next try comes with the next change, or at the stop, which also looks at
  // write_failed.
  session->count_written = kestrin_mod_set_storage_changes(session->set);
  char reason[reason_size] = "";
  size_t length = 0;
  const bytes_ptr bytes = storage_bytes(session, &length, reason, sizeof reason);
  // Without bytes no write is tried and `reason` keeps what storage_bytes put there. With bytes,
  // errno belongs to the write and has to be turned into words before another call can change it.
  const bool written =
      bytes && kestrin_file_write_whole(file_ops(), session->storage_path, ".tmp", bytes.get(), length) != 0;
  if (bytes && !written) kestrin_message_set(reason, sizeof reason, "%s", kestrin_file_write_reason(errno));
  if (written) {
    // The branch below still sees the previous write's outcome in write_failed, so that field may
    // be updated only after the logging. Two failures in a row log one line, unless the second is
    // the last write.
    kestrin_log("kestrin: mods' storage written to %s\n", session->storage_path);
  } else if (!session->write_failed || last) {
    kestrin_log("kestrin: cannot write the mods' storage to %s: %s\n", session->storage_path, reason);
  }
  session->write_failed = written ? 0 : 1;
  // kestrin_mod_session_stop quotes this text to the player; a success empties it.
  kestrin_message_set(session->write_failure, sizeof session->write_failure, "%s", written ? "" : reason);
}

// ---- The host loop's links

uint32_t hold(void *user, uint32_t frame, uint32_t keys) {
  // Linked as the host's key transform: the set is given the frame's number and keys, and its
  // answer is what the host gets as the keys.
  return kestrin_mod_set_frame(static_cast<kestrin_mod_session *>(user)->set, frame, keys);
}

// Takes the picture of the source that was linked before the session, else the core's own pixels,
// and lets the set draw over it.
const uint32_t *present(void *user) {
  auto *session = static_cast<kestrin_mod_session *>(user);
  const uint32_t *picture = session->source ? session->source(session->source_user) : nullptr;
  // The core's pixels stand in only when the frame has the core's size, since a reader of a larger
  // frame would run past them.
  if (!picture && session->width == kestrin_core_width && session->height == kestrin_core_height)
    picture = kestrin_core_pixels(session->core);
  const uint32_t *shown = kestrin_mod_set_present(session->set, picture, static_cast<int>(session->width),
                                                  static_cast<int>(session->height));
  // A pointer other than the one handed in means the set drew into a picture of its own. subpixel
  // reads this flag, so it describes the frame last presented.
  session->drawn = picture && shown != picture ? 1 : 0;
  return shown;
}

// Runs the subpixel callback that was linked before the session and passes its refusal on. After a
// frame the mods drew on, it also adds their centred block to the fixed rectangles.
int subpixel(void *user, kestrin_subpixel_frame *out) {
  auto *session = static_cast<kestrin_mod_session *>(user);
  if (!session->subpixel(session->subpixel_user, out)) return 0;
  if (session->drawn) {
    // Each half is taken before subtracting: a frame 320 wide with a block 160 wide would give 160
    // - 80 = 80. The results are unsigned, so the frame must be at least as large as the block.
    const uint32_t left = session->width / 2 - kestrin_mod_width / 2;
    const uint32_t top = session->height / 2 - kestrin_mod_height / 2;
    const kestrin_frame_rect block{left, top, static_cast<uint32_t>(kestrin_mod_width),
                                   static_cast<uint32_t>(kestrin_mod_height)};
    kestrin_subpixel_add_fixed(out->fixed, &out->fixed_count, block);
  }
  return 1;
}

// ---- Start at a house

// Where a file starts, in each copy of the save: the group and room (at 123 and 124, again at 138 and 139),
// Link's y and x there (127, 128), and one byte cleared with them (126).
constexpr size_t file_start_group = 123;
constexpr size_t file_start_room = 124;
constexpr size_t file_start_cleared = 126;
constexpr size_t file_start_y = 127;
constexpr size_t file_start_x = 128;
constexpr size_t file_start_group_again = 138;
constexpr size_t file_start_room_again = 139;

// Places every valid copy's start at the door; answers how many copies changed.
uint32_t place_copies(uint8_t *save, uint8_t room, uint8_t y, uint8_t x) {
  uint32_t changed = 0;
  for (size_t copy = 0; copy < kestrin_save_copy_count; ++copy) {
    const size_t offset = kestrin_save_copy_offset(copy);
    // A copy is accepted when it is valid under either 1 or 2; one that fails both is left
    // untouched and not counted.
    if (!kestrin_save_copy_valid(save, offset, 1) && !kestrin_save_copy_valid(save, offset, 2)) continue;
    uint8_t *bytes = save + offset;
    // The door's group is always 0 here, so callers pass just the room; the log line of
    // kestrin_mod_session_start_at_house prints the same 0.
    bytes[file_start_group] = 0;
    bytes[file_start_room] = room;
    bytes[file_start_cleared] = 0;
    bytes[file_start_y] = y;
    bytes[file_start_x] = x;
    bytes[file_start_group_again] = 0;
    bytes[file_start_room_again] = room;
    // Sealed after all seven bytes are in place, so that the seal belongs to the changed copy.
    kestrin_save_seal(save, offset);
    ++changed;
  }
  return changed;
}

// Adds "Mod NAME is off: MESSAGE" (NAME the folder's last component) to the refusals, joined by "; ".
void add_refusal(char *refused, size_t size, const char *folder, const char *message) {
  // "mods/cabin" gives "cabin". "mods/cabin/" has nothing after its last slash, so the whole path
  // is used.
  const char *slash = std::strrchr(folder, '/');
  const char *name = slash && slash[1] ? slash + 1 : folder;
  const size_t used = std::strlen(refused);
  // Nothing is added once only the terminator's place is left; otherwise snprintf cuts the
  // sentence to the room that remains. The buffer must already hold a terminated string, as its
  // length is where the new text goes.
  if (used + 1 >= size) return;
  std::snprintf(refused + used, size - used, "%sMod %s is off: %s", used ? "; " : "", name, message);
}

// The mods' session; with refused (a buffer), a folder whose load is refused is left out and its sentence
// added there, else it refuses the start.
kestrin_mod_session *start_session(const char *const *folders, uint32_t count, int32_t game, const uint8_t *rom,
                                   size_t rom_size, char *refused, size_t refused_size, char *msg, size_t msg_size) {
  // Checked before anything is allocated, because the array below has exactly this many places.
  if (count > kestrin_mod_set_limit) {
    kestrin_message_set(msg, msg_size, "at most %u mods at once", kestrin_mod_set_limit);
    return nullptr;
  }
  // Zeroed memory is the starting state other functions test for: no storage path, no trace, no
  // failed write. It comes from calloc, so it is released with std::free.
  auto *session = static_cast<kestrin_mod_session *>(std::calloc(1, sizeof(kestrin_mod_session)));
  if (!session) {
    kestrin_message_set(msg, msg_size, "out of memory");
    return nullptr;
  }
  // Filled without gaps: if the second of three folders is refused, mods[0] and mods[1] come from
  // folders 0 and 2, and `loaded` ends at 2.
  kestrin_mod *mods[kestrin_mod_set_limit] = {};
  uint32_t loaded = 0;
  for (uint32_t i = 0; i < count; ++i) {
    kestrin_mod *mod = kestrin_mod_folder_load(folders[i], game, rom, rom_size, msg, msg_size);
    // The refusal's text stays in msg even when the start then succeeds, so a caller has to go by
    // the returned pointer and not by an empty message.
    if (!mod && refused) {
      kestrin_log("kestrin: mod %s is refused and plays off: %s\n", folders[i], msg);
      add_refusal(refused, refused_size, folders[i], msg);
      continue;
    }
    // Without a refusal buffer one refused folder ends the start, and the mods loaded before it
    // are freed here because no set holds them yet.
    if (!mod) {
      for (uint32_t j = 0; j < loaded; ++j) kestrin_mod_free(mods[j]);
      std::free(session);
      return nullptr;
    }
    mods[loaded++] = mod;
    kestrin_log("kestrin: mod %s loaded from %s\n", kestrin_mod_identity(mod), folders[i]);
    if (kestrin_mod_npc_count(mod) == 0)
      kestrin_log("kestrin: mod %s declares no NPC for %s\n", kestrin_mod_identity(mod), game_name(game));
  }
  session->set = kestrin_mod_set_create(mods, loaded, msg, msg_size);
  if (!session->set) {
    std::free(session);
    return nullptr;
  }
  return session;
}

}  // namespace

// Passing no refusal buffer is what selects the strict behaviour in start_session.
kestrin_mod_session *kestrin_mod_session_start(const char *const *folders, uint32_t count, int32_t game,
                                               const uint8_t *rom, size_t rom_size, char *msg, size_t msg_size) {
  return start_session(folders, count, game, rom, rom_size, nullptr, 0, msg, msg_size);
}

kestrin_mod_session *kestrin_mod_session_start_refused_off(const char *const *folders, uint32_t count, int32_t game,
                                                           const uint8_t *rom, size_t rom_size, char *refused,
                                                           size_t refused_size, char *msg, size_t msg_size) {
  // Emptied first because add_refusal appends after whatever string it finds. It stays empty when
  // no folder is refused.
  if (refused_size > 0) refused[0] = 0;
  return start_session(folders, count, game, rom, rom_size, refused, refused_size, msg, msg_size);
}

// Replaces the caller's ROM with the composed one. *rom must come from malloc, as it is freed
// here, and the caller then owns the new buffer. On a failure this function leaves *rom and
// *rom_size as they were.
int kestrin_mod_session_compose(kestrin_mod_session *session, int released, uint8_t **rom, size_t *rom_size, char *msg,
                                size_t msg_size) {
  // Only houses need a recognised ROM; mods without one go on to composing with any ROM.
  if (!released && kestrin_mod_set_house_count(session->set) != 0) {
    return kestrin_message_refuse(
        msg, msg_size,
        "mods %s add a house, which needs the US ROM of the game as the port recognises it; this ROM is not one",
        kestrin_mod_set_identity(session->set));
  }
  uint8_t *composed = nullptr;
  size_t composed_size = 0;
  if (kestrin_mod_set_compose(session->set, *rom, *rom_size, &composed, &composed_size, msg, msg_size) != 0) return -1;
  // No composed buffer with a success means that the ROM stays as it is.
  if (composed) {
    std::free(*rom);
    *rom = composed;
    *rom_size = composed_size;
  }
  return 0;
}

int kestrin_mod_session_storage_open(kestrin_mod_session *session, const char *path, int keep, char *msg,
                                     size_t msg_size) {
  // Refused before the file is read: a path cut to fit the field would send later writes to
  // another file.
  if (std::strlen(path) >= sizeof session->storage_path)
    return kestrin_message_refuse(msg, msg_size, "the path of the mods' storage is too long: %s", path);
  const kestrin_file_held file = kestrin_file_hold(path, kestrin_mod_session_read_limit);
  if (file.bytes) {
    if (kestrin_mod_set_storage_load(session->set, file.bytes.get(), file.length, 0, msg, msg_size) != 0) return -1;
    // A file that does not exist is no error, and the storage starts without one. Any other read
    // error refuses, so a file that exists but could not be read is not later replaced by a write.
    kestrin_log("kestrin: mods' storage read from %s\n", path);
  } else if (file.error != ENOENT) {
    return kestrin_message_refuse(msg, msg_size, "%s: %s", path, read_reason(file.error));
  }
  // An empty path is the mark for "do not write": both the sync and the stop test its first
  // character. With keep at 0 the storage is therefore read but never stored.
  std::snprintf(session->storage_path, sizeof session->storage_path, "%s", keep ? path : "");
  // Taken after the load, so that values just read from the file do not count as changes to write
  // back.
  session->count_written = kestrin_mod_set_storage_changes(session->set);
  session->write_failed = 0;
  return 0;
}

// Works on a copy of the core's save: the door is looked up, the copy is read and edited, and the
// core gets it back only when at least one file was placed. A refusal before that leaves the
// core's save alone.
int kestrin_mod_session_start_at_house(kestrin_mod_session *session, const char *name, kestrin_core *core, char *msg,
                                       size_t msg_size) {
  uint8_t room = 0;
  int32_t y = 0, x = 0;
  if (kestrin_mod_set_house_door(session->set, name, &room, &y, &x, msg, msg_size) != 0) return -1;
  const size_t size = kestrin_core_sram_size(core);
  // A save smaller than kestrin_save_size gets no buffer, since place_copies writes at fixed
  // offsets; that, a failed allocation and a failed read share one message.
  bytes_ptr save(size >= kestrin_save_size ? static_cast<uint8_t *>(std::malloc(size)) : nullptr);
  if (!save || kestrin_core_save_sram(core, save.get(), size) != 0)
    return kestrin_message_refuse(msg, msg_size, "the save cannot be read");
  if (place_copies(save.get(), room, static_cast<uint8_t>(y), static_cast<uint8_t>(x)) == 0)
    return kestrin_message_refuse(msg, msg_size, "the save has no file to start in front of %s: start a game first",
                                  name);
  if (kestrin_core_load_sram(core, save.get(), size) != 0)
    return kestrin_message_refuse(msg, msg_size, "the save cannot be written back");
  // The room is printed as two hex digits: room 58 reads as 0/3a.
  kestrin_log("kestrin: every file of the save starts in front of %s's door (0/%02x)\n", name, room);
  return 0;
}

// No session gives the same empty identity that route checks take as "without mods".
const char *kestrin_mod_session_identity(const kestrin_mod_session *session) {
  return session ? kestrin_mod_set_identity(session->set) : "";
}

int kestrin_mod_session_attach(kestrin_mod_session *session, kestrin_guest *guest, char *msg, size_t msg_size) {
  return kestrin_mod_set_attach(session->set, guest, msg, msg_size);
}

// Puts the session between the host loop and the callbacks already in the config, which are kept
// for present and subpixel to call. The config then points at the session, so the session must
// outlive its use.
void kestrin_mod_session_configure(kestrin_mod_session *session, kestrin_host_config *config) {
  // Linking twice would save present as its own source, and it would call itself without end.
  if (config->frame_source == present && config->frame_source_user == session) return;  // linked already
  config->key_transform = hold;
  config->key_transform_user = session;
  session->core = config->core;
  session->source = config->frame_source;
  session->source_user = config->frame_source_user;
  // Zero in the config means the core's own size; present compares against these values.
  session->width = config->frame_width ? config->frame_width : kestrin_core_width;
  session->height = config->frame_height ? config->frame_height : kestrin_core_height;
  config->frame_source = present;
  config->frame_source_user = session;
  session->subpixel = config->subpixel;
  session->subpixel_user = config->subpixel_user;
  // Linked only over an existing callback, which is why subpixel can call session->subpixel
  // without a test.
  if (config->subpixel) {
    config->subpixel = subpixel;
    config->subpixel_user = session;
  }
}

// Answers 1 for equal identities, with null taken as empty, so a route without mods matches a
// session without mods. Otherwise it answers 0, and the message depends on which side has mods.
int kestrin_mod_session_matches_route(const kestrin_mod_session *session, const char *recorded, char *msg,
                                      size_t msg_size) {
  const char *mine = kestrin_mod_session_identity(session);
  const char *theirs = recorded ? recorded : "";
  if (std::strcmp(mine, theirs) == 0) return 1;
  if (!theirs[0]) {
    kestrin_message_set(msg, msg_size, "the route was recorded without mods; replay it without --mods");
  } else if (mine[0]) {
    kestrin_message_set(
        msg, msg_size,
        "the route was recorded with the mods %s, not %s: the set of mods or a mod's files changed since", theirs,
        mine);
  } else {
    kestrin_message_set(msg, msg_size, "the route was recorded with the mods %s; replay it with --mods and those mods",
                        theirs);
  }
  return 0;
}

// A route that recorded no storage matches anything. A recorded "none" matches a store that cannot
// be read, because kestrin_mod_session_file_sha1 gives that same word for it.
int kestrin_mod_session_matches_store(const char *store_path, const char *recorded, char *msg, size_t msg_size) {
  if (!recorded || !recorded[0]) return 1;
  char found[kestrin_mod_session_sha1_size];
  kestrin_mod_session_file_sha1(store_path, found);
  if (std::strcmp(found, recorded) == 0) return 1;
  kestrin_message_set(msg, msg_size,
                      "the route starts from the mods' storage %s, and %s is %s: missing or changed since", recorded,
                      store_path, found);
  return 0;
}

// Writes the storage as the storage file would hold it, without live values, and gives the hash of
// those bytes in memory. On failure it answers 0 with the cause in errno and leaves sha1
// unwritten.
int kestrin_mod_session_storage_copy(kestrin_mod_session *session, kestrin_file_stream *stream, char *sha1) {
  char reason[reason_size] = "";
  size_t length = 0;
  const bytes_ptr bytes = storage_bytes(session, &length, reason, sizeof reason);
  if (!bytes) {
    // The reason text is dropped here, so the length left by storage_bytes decides: over the limit
    // is EFBIG, anything else is reported as ENOMEM.
    errno = length > kestrin_mod_session_read_limit ? EFBIG : ENOMEM;
    return 0;
  }
  if (!kestrin_file_stream_write(stream, bytes.get(), length) || !kestrin_file_stream_flush(stream)) {
    errno = stream->error;
    return 0;
  }
  kestrin_sha1_hex(bytes.get(), length, sha1);
  return 1;
}

// Any failed read gives "none", a file over the limit included, and not just a missing one.
void kestrin_mod_session_file_sha1(const char *path, char *out) {
  const kestrin_file_held file = kestrin_file_hold(path, kestrin_mod_session_read_limit);
  if (file.bytes) {
    kestrin_sha1_hex(file.bytes.get(), file.length, out);
  } else {
    std::snprintf(out, kestrin_mod_session_sha1_size, "none");
  }
}

// The stream is borrowed: the stop does not close it, and null turns the trace off.
void kestrin_mod_session_trace(kestrin_mod_session *session, FILE *file) {
  if (session) session->trace = file;
}

void kestrin_mod_session_frame_end(kestrin_mod_session *session, uint32_t frame) {
  if (!session || !session->trace) return;
  // Frame 12 with fingerprint 255 gives "12", a tab and 00000000000000ff; the fixed width lets two
  // traces be compared line by line.
  std::fprintf(session->trace, "%u\t%016llx\n", frame,
               static_cast<unsigned long long>(kestrin_mod_set_fingerprint(session->set)));
}

void kestrin_mod_session_storage_sync(kestrin_mod_session *session) {
  if (!session || !session->storage_path[0]) return;
  // One write covers all changes since the last: with 4 recorded and the counter at 6, the storage
  // is written once and 6 is recorded.
  if (kestrin_mod_set_storage_changes(session->set) == session->count_written) return;
  write_storage(session, false);
}

// Draws over a picture the caller supplies and leaves the `drawn` flag alone, so subpixel still
// goes by the last frame of the host loop.
const uint32_t *kestrin_mod_session_screen(kestrin_mod_session *session, const uint32_t *picture, int width,
                                           int height) {
  return session ? kestrin_mod_set_present(session->set, picture, width, height) : picture;
}

int kestrin_mod_session_busy(const kestrin_mod_session *session) {
  return session ? kestrin_mod_set_busy(session->set) : 0;
}

// Includes live values and has no 16 MiB check, unlike the bytes meant for the storage file. The
// caller owns the result.
uint8_t *kestrin_mod_session_storage_state(kestrin_mod_session *session, size_t *length, char *msg, size_t msg_size) {
  return kestrin_mod_set_storage_save(session->set, 1, length, msg, msg_size);
}

void kestrin_mod_session_reset(kestrin_mod_session *session) {
  if (session) kestrin_mod_set_reset(session->set);
}

int kestrin_mod_session_storage_check(const kestrin_mod_session *session, const uint8_t *bytes, size_t length, int live,
                                      char *msg, size_t msg_size) {
  return kestrin_mod_set_storage_check(session->set, bytes, length, live, msg, msg_size);
}

// Leaves count_written alone, unlike kestrin_mod_session_storage_open, so a restore that moves the
// change counter is written to the storage file at the next sync.
int kestrin_mod_session_storage_restore(kestrin_mod_session *session, const uint8_t *bytes, size_t length, int live,
                                        char *msg, size_t msg_size) {
  return kestrin_mod_set_storage_load(session->set, bytes, length, live, msg, msg_size);
}

// Makes the last write, prints the summaries and frees everything. The session is gone even when
// the answer is -1, so the caller can report the failure but not try again.
int kestrin_mod_session_stop(kestrin_mod_session *session, FILE *report, char *msg, size_t msg_size) {
  kestrin_message_set(msg, msg_size, "%s", "");
  if (!session) return 0;
  // An earlier failure is reason enough to write, even without new changes, because write_storage
  // had already recorded that count.
  if (session->storage_path[0] &&
      (session->write_failed || kestrin_mod_set_storage_changes(session->set) != session->count_written))
    write_storage(session, true);
  // Read after the last try, so an earlier failure that is now made good counts as kept. The
  // result and the message are both taken before the session is freed.
  const int kept = session->write_failed ? -1 : 0;
  if (kept != 0) {
    kestrin_message_path(msg, msg_size, "the mods' storage could not be stored in ", session->storage_path, ": %s",
                         session->write_failure);
  }
  // The summaries read the set, so they come before it is freed; standard error gets one whether
  // or not there is a report.
  if (report) kestrin_mod_set_summary(session->set, report);
  kestrin_mod_set_summary(session->set, stderr);
  kestrin_mod_set_free(session->set);
  std::free(session);
  return kept;
}

#if KESTRIN_TEST_SEAMS
// Keeps the pointer and copies nothing, so the operations must live until they are replaced.
void kestrin_mod_session_seam_file_ops(const kestrin_file_ops *ops) { seam_ops = ops; }
#endif
