/*
 * Listens to the guest's events and turns them into text lines and counters. Lines gather in the
 * log's buffer and go to the stream at the end of the frame, or earlier when one does not fit.
 * Flag writes are counted during the frame and reported together at its end, while the palette
 * mode is polled at both ends of the frame. The calls belong in the order start, then begin and
 * end around each frame, then stop; the guest and the stream must outlive the log.
 */
#include "session/diagnostics.h"

#include "core/message.h"
#include "guest/guest.h"
#include "guest/profile.h"
#include "guest/profile_features.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

// Created with calloc and released with free, so members must be plain data for which all zero
// bytes are a valid start.
struct kestrin_diagnostics {
  kestrin_guest *guest;
  std::FILE *stream;
  char buffer[kestrin_diagnostics_buffer_size];
  // Bytes waiting in buffer. It stays below the buffer size, so line always has room for at least
  // a terminator.
  size_t length;
  uint32_t frame;
  // Starts at 0, so nothing is printed until a key value other than 0 has been seen.
  uint32_t last_keys;
  uint32_t vblanks[4];  // normal, LCD off, artificial, repeated
  uint32_t game_frames;
  uint32_t flag_writes;
  uint64_t journaled;
  // Covers the current frame and is reset at its end, unlike flag_writes, which runs on to the
  // summary.
  uint32_t frame_flag_writes;
  uint16_t first_flag_address;
  uint8_t first_flag_value;
  uint8_t palette_mode;
  // 0 until the first palette check; until then palette_mode holds no real reading.
  uint32_t palette_read;
};

namespace {

// The palette thread's mode while it mixes palettes for a transition.
constexpr uint8_t palette_mix_mode = 8;
// Object classes in WRAM bank 1: interactions, enemies and parts are the second to fourth 64 bytes of
// each 256-byte slot; a slot is in use while its first byte is not 0.
constexpr uint32_t interaction_part = 1, enemy_part = 2, part_part = 3;
constexpr uint32_t object_slots = 16;

// Passes the bytes to the stream without flushing it; frame_end and stop flush afterwards.
void write_out(kestrin_diagnostics *log) {
  if (log->length) std::fwrite(log->buffer, 1, log->length, log->stream);
  log->length = 0;
}

// A line goes into the free end of the buffer when it fits; else the buffer goes out and the line straight
// after it.
[[gnu::format(printf, 2, 3)]] void line(kestrin_diagnostics *log, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  // The first formatting uses up args, so the fallback needs its own copy.
  va_copy(again, args);
  const size_t room = sizeof log->buffer - log->length;
  const int length = std::vsnprintf(log->buffer + log->length, room, format, args);
  // vsnprintf's result leaves out the terminator, so a length equal to room already means a cut
  // line: with room 10, a 10-character line keeps 9. The cut text lies beyond log->length and is
  // therefore not written.
  if (length >= 0 && static_cast<size_t>(length) < room) {
    log->length += static_cast<size_t>(length);
  } else {
    // The older lines must go out first to keep the order. A line longer than the whole buffer
    // also takes this path and is written complete.
    write_out(log);
    std::vfprintf(log->stream, format, again);
  }
  va_end(again);
  va_end(args);
}

const kestrin_guest_table_set &tables(const kestrin_diagnostics *log) { return *kestrin_guest_tables(log->guest); }

// The member pointer picks which table entry supplies the guest address, so read(log,
// &kestrin_guest_table_set::keys) gives the current value of that variable, not the one at the
// frame's start.
uint32_t read(kestrin_diagnostics *log, uint32_t kestrin_guest_table_set::*variable) {
  return kestrin_guest_read8(log->guest, tables(log).*variable);
}

uint32_t slots_in_use(kestrin_diagnostics *log, uint32_t part) {
  uint32_t used = 0;
  for (uint32_t slot = 0; slot < object_slots; ++slot) {
    const uint8_t *object = kestrin_guest_object(log->guest, slot, part);
    // A slot without an object pointer counts as free.
    used += object && object[0] != 0;
  }
  return used;
}

// Reports the change into mode 8, not the mode itself: readings of 0, 8, 8, 0, 8 give two lines. A
// first reading of 8 is reported too. A mix that starts and ends between two checks goes unseen.
void palette_check(kestrin_diagnostics *log) {
  const auto mode = static_cast<uint8_t>(read(log, &kestrin_guest_table_set::palette_thread_mode));
  if (mode == palette_mix_mode && (!log->palette_read || log->palette_mode != palette_mix_mode)) {
    line(log,
         "[%u] palette mix: palette_thread_mode entered 8; active group %u room %02x, scroll_mode %u, transition_state "
         "%u, tileset_palette %u, loaded_tileset_palette %u\n",
         log->frame, read(log, &kestrin_guest_table_set::active_group),
         read(log, &kestrin_guest_table_set::active_room), read(log, &kestrin_guest_table_set::scroll_mode),
         read(log, &kestrin_guest_table_set::transition_state), read(log, &kestrin_guest_table_set::tileset_palette),
         read(log, &kestrin_guest_table_set::loaded_tileset_palette));
  }
  log->palette_mode = mode;
  log->palette_read = 1;
}

void count_flag_write(kestrin_diagnostics *log, const kestrin_guest_event *event) {
  ++log->flag_writes;
  // The count before the increment is 0 just for the frame's first write, so later writes leave
  // the kept address and value alone.
  if (log->frame_flag_writes++ == 0) {
    log->first_flag_address = event->value;
    log->first_flag_value = event->extra;
  }
}

// Lines use the frame number carried by the event, not log->frame. Variables are read while the
// event is being handled, so they show the game's state at that moment.
void on_event(void *user, const kestrin_guest_event *event) {
  auto *log = static_cast<kestrin_diagnostics *>(user);
  const uint32_t frame = event->frame;
  switch (event->type) {
    case kestrin_guest_event_transition:
      ++log->game_frames;
      break;
    case kestrin_guest_event_room_load:
      line(log, "[%u] room enter: group %u room %02x (large %u, state modifier %u)\n", frame,
           read(log, &kestrin_guest_table_set::active_group), read(log, &kestrin_guest_table_set::active_room),
           read(log, &kestrin_guest_table_set::large_room), read(log, &kestrin_guest_table_set::state_modifier));
      break;
    case kestrin_guest_event_room_loaded:
      line(log, "[%u] room initialized: %u interactions, %u enemies, %u parts\n", frame,
           slots_in_use(log, interaction_part), slots_in_use(log, enemy_part), slots_in_use(log, part_part));
      break;
    case kestrin_guest_event_interaction_slot:
      line(log, "[%u] interaction slot %02x created (b=%02x c=%02x)\n", frame, event->hl[0], event->bc[0],
           event->bc[1]);
      break;
    case kestrin_guest_event_enemy_slot:
      line(log, "[%u] enemy slot %02x created\n", frame, event->hl[0]);
      break;
    case kestrin_guest_event_part_slot:
      line(log, "[%u] part slot %02x created\n", frame, event->hl[0]);
      break;
    case kestrin_guest_event_transition_decided:
      // Only the low two bits are printed, so the direction is 0 to 3.
      line(log, "[%u] screen transition decided, direction %u\n", frame, event->extra & 3u);
      break;
    case kestrin_guest_event_warp:
      line(log, "[%u] warp applied: group %u room %02x\n", frame, read(log, &kestrin_guest_table_set::active_group),
           read(log, &kestrin_guest_table_set::active_room));
      break;
    case kestrin_guest_event_text:
      line(log, "[%u] text %02x%02x\n", frame, event->bc[0], event->bc[1]);
      break;
    case kestrin_guest_event_text_choice:
      line(log, "[%u] text choice %u\n", frame, event->extra);
      break;
    case kestrin_guest_event_flag:
      count_flag_write(log, event);
      break;
    case kestrin_guest_event_treasure:
      line(log, "[%u] treasure %02x (c=%02x)\n", frame, event->a, event->bc[1]);
      break;
    case kestrin_guest_event_menu:
      line(log, "[%u] menu %02x\n", frame, event->a);
      break;
    case kestrin_guest_event_save:
      line(log, "[%u] save file\n", frame);
      break;
    case kestrin_guest_event_joypad: {
      // The event merely prompts a fresh read; a line appears when the value differs from the last
      // one, so a held key is logged once.
      const uint32_t keys = read(log, &kestrin_guest_table_set::keys);
      if (keys != log->last_keys) line(log, "[%u] keys %02x\n", frame, keys);
      log->last_keys = keys;
      break;
    }
    case kestrin_guest_event_enemy_killed:
      // The slot is the high byte of the value: 0xD300 prints as d3.
      line(log, "[%u] enemy slot %02x killed\n", frame, event->value >> 8);
      break;
    case kestrin_guest_event_vblank:
      // The bound keeps an unknown kind from writing past the four counters; such a vblank is not
      // counted.
      if (event->extra < 4) ++log->vblanks[event->extra];
      break;
    default:
      break;
  }
}

}  // namespace

// The caller keeps ownership of the guest and the stream and must end the log with
// kestrin_diagnostics_stop.
kestrin_diagnostics *kestrin_diagnostics_start(kestrin_guest *guest, std::FILE *stream) {
  if (!guest || !stream) return nullptr;
  auto *log = static_cast<kestrin_diagnostics *>(std::calloc(1, sizeof(kestrin_diagnostics)));
  if (!log) return nullptr;
  log->guest = guest;
  log->stream = stream;
  // From here on the guest holds a pointer to the log, so its fields must be set before this call.
  kestrin_guest_set_event_sink(guest, on_event, log);
  // This line waits in the buffer like the others and reaches the stream at the first frame end or
  // at stop.
  line(log, "kestrin: diagnostics on, hooks armed\n");
  return log;
}

// Needs no log and writes straight to the stream. A null answer from kestrin_feature_first_absent
// is printed as "available"; otherwise the name it gives is followed by " is not in the tables".
void kestrin_diagnostics_features(const kestrin_compat *profile, std::FILE *stream) {
  if (!profile || !stream) return;
  for (uint32_t feature = 0; feature < kestrin_feature_count; ++feature) {
    const char *absent = kestrin_feature_first_absent(profile, feature);
    std::fprintf(stream, "kestrin: diagnostics of the tables: %s: %s: %s%s\n", kestrin_compat_name(profile),
                 kestrin_feature_name(feature), absent ? absent : "available", absent ? " is not in the tables" : "");
  }
}

// Does nothing without a log, so callers need not check whether diagnostics are on.
void kestrin_diagnostics_frame_begin(kestrin_diagnostics *log, uint32_t frame) {
  if (!log) return;
  // Must precede palette_check, which has no event to take a frame number from.
  log->frame = frame;
  kestrin_guest_set_frame(log->guest, frame);
  palette_check(log);
}

void kestrin_diagnostics_frame_end(kestrin_diagnostics *log, uint32_t frame) {
  if (!log) return;
  log->frame = frame;
  palette_check(log);
  size_t journaled = 0;
  // Only the number of entries is wanted here; their contents are discarded by the clear below.
  // Clearing each frame also keeps entries from being counted twice.
  kestrin_guest_journal(log->guest, &journaled);
  log->journaled += journaled;
  kestrin_guest_journal_clear(log->guest);
  if (log->frame_flag_writes) {
    line(log, "[%u] %u flag write%s, first %04x = %02x\n", frame, log->frame_flag_writes,
         kestrin_message_plural(log->frame_flag_writes), log->first_flag_address, log->first_flag_value);
    // Resetting the count is enough: the next frame's first write replaces the kept address and
    // value.
    log->frame_flag_writes = 0;
  }
  write_out(log);
  // Flushing each frame means the lines of finished frames have left the program's own buffers if
  // it ends abruptly.
  std::fflush(log->stream);
}

void kestrin_diagnostics_stop(kestrin_diagnostics *log) {
  if (!log) return;
  // Pending lines go out before the summary, which bypasses the buffer.
  write_out(log);
  uint32_t lost = 0;
  uint32_t purged = 0;
  kestrin_guest_dropped_returns(log->guest, &lost, &purged);
  std::fprintf(log->stream,
               "kestrin: diagnostics: %u game frame%s, vblanks normal %u / lcd off %u / artificial %u / repeat %u, "
               "%u flag write%s, %zu journaled register write%s (%zu dropped), return captures lost %u, purged %u\n",
               log->game_frames, kestrin_message_plural(log->game_frames), log->vblanks[0], log->vblanks[1],
               log->vblanks[2], log->vblanks[3], log->flag_writes, kestrin_message_plural(log->flag_writes),
               static_cast<size_t>(log->journaled), kestrin_message_plural(log->journaled),
               static_cast<size_t>(kestrin_guest_journal_dropped(log->guest)), lost, purged);
  std::fflush(log->stream);
  // Must come before the free, or the guest would go on calling on_event with a dangling pointer.
  kestrin_guest_set_event_sink(log->guest, nullptr, nullptr);
  std::free(log);
}
