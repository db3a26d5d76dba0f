/*
 * Applies a BPS patch to a source image in memory and returns the result in a new buffer. The
 * patch's own checksum is tested first, then the source's size and checksum, so no action runs on
 * the wrong base. The applier then takes actions one at a time from a bounds-checked reader until
 * it meets the footer, and the output must have the promised length and checksum before it is
 * released. The path-taking functions load the files and add the paths to a refusal.
 */
#include "game/bps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/message.h"
#include "game/bytes.h"
#include "game/rom.h"
#include "game/zip.h"

namespace {

using kestrin::game::buffer;
using kestrin::game::le32;

constexpr uint64_t footer_size = 12;
constexpr uint64_t smallest_patch = 19;  // magic, three one-byte numbers, footer
constexpr uint64_t largest_target = 8388608;
constexpr int longest_number = 7;  // bytes; 7 x 7 bits keeps every value far below 2^63

// A read position that never passes the footer.
struct reader {
  const uint8_t *data;
  uint64_t pos;
  uint64_t end;  // the footer's offset

  // BPS's variable-length number; false when it reaches the footer or runs past 7 bytes.
  bool number(uint64_t *value) {
    uint64_t result = 0, weight = 1;
    for (int i = 0; i < longest_number; ++i) {
      if (pos >= end) return false;
      const uint8_t byte = data[pos++];
      result += (byte & 0x7F) * weight;
      if (byte & 0x80) {
        *value = result;
        return true;
      }
      weight <<= 7;
      // Each continued byte also adds the new weight, so two-byte numbers start at 128, just past
      // the one-byte range. The bytes 0x00 0x81 give 0 + 128 + 1 x 128 = 256.
      result += weight;
    }
    return false;
  }

  // A signed number: magnitude in the upper bits, bit 0 the sign.
  bool signed_number(int64_t *value) {
    uint64_t raw;
    if (!number(&raw)) return false;
    const auto magnitude = static_cast<int64_t>(raw >> 1);
    *value = (raw & 1) ? -magnitude : magnitude;
    return true;
  }
};

struct header {
  uint64_t source_size;
  uint64_t target_size;
  uint64_t metadata_size;
};

enum class action_result { ok, cut_short, outside };

// Keeps out at or below target_size between steps. Each copy cursor persists across actions and
// moves relative to where its last copy ended. The reader is a copy, so progress shows here and
// not in the caller's own.
struct applier {
  reader in;
  const uint8_t *source;
  uint64_t source_size;
  uint8_t *target;
  uint64_t target_size;
  uint64_t out = 0;
  int64_t source_cursor = 0;
  int64_t target_cursor = 0;

  action_result step() {
    uint64_t n;
    if (!in.number(&n)) return action_result::cut_short;
    // The low two bits choose the action and the rest is the length less one: 13 gives 13 >> 2 =
    // 3, so 4 bytes, and 13 & 3 = 1, a target read.
    const uint64_t length = (n >> 2) + 1;
    // out never exceeds target_size, so this cannot wrap, and it bounds length before the sums and
    // copies below rely on it.
    if (length > target_size - out) return action_result::outside;
    switch (n & 3) {
      case 0:  // source read
        if (source_size < out + length) return action_result::outside;
        std::memcpy(target + out, source + out, length);
        break;
      case 1:  // target read
        if (length > in.end - in.pos) return action_result::cut_short;
        std::memcpy(target + out, in.data + in.pos, length);
        in.pos += length;
        break;
      case 2: {  // source copy
        int64_t move;
        if (!in.signed_number(&move)) return action_result::cut_short;
        source_cursor += move;
        // The sign is tested before the cast, and the upper bound before the subtraction, which
        // would otherwise wrap.
        if (source_cursor < 0 || static_cast<uint64_t>(source_cursor) > source_size ||
            length > source_size - static_cast<uint64_t>(source_cursor))
          return action_result::outside;
        std::memcpy(target + out, source + source_cursor, length);
        source_cursor += static_cast<int64_t>(length);
        break;
      }
      default: {  // target copy: forwards, byte by byte, so a cursor behind the output repeats bytes
        int64_t move;
        if (!in.signed_number(&move)) return action_result::cut_short;
        target_cursor += move;
        // Only bytes already written may be read, as the rest of the buffer is uninitialised. With
        // out 1 and cursor 0, a length of 4 repeats the first byte four times; memcpy must not be
        // used on such an overlap.
        if (target_cursor < 0 || static_cast<uint64_t>(target_cursor) >= out) return action_result::outside;
        const uint8_t *from = target + target_cursor;
        uint8_t *to = target + out;
        for (uint64_t i = 0; i < length; ++i) to[i] = from[i];
        target_cursor += static_cast<int64_t>(length);
        break;
      }
    }
    out += length;
    return action_result::ok;
  }
};

}  // namespace

int kestrin_bps_check(const uint8_t *patch, size_t size, char *msg, size_t msg_size) {
  if (patch == nullptr || size < smallest_patch || std::memcmp(patch, "BPS1", 4) != 0)
    return kestrin_message_refuse(msg, msg_size, "the patch is not a BPS patch");
  if (kestrin_crc32(patch, size - 4) != le32(patch + size - 4))
    return kestrin_message_refuse(msg, msg_size, "the patch file is damaged (its checksum does not match)");
  return 0;
}

uint8_t *kestrin_bps_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
                           size_t *size_out, char *msg, size_t msg_size) {
  if (kestrin_bps_check(patch, patch_size, msg, msg_size) != 0) return nullptr;
  const uint64_t footer = uint64_t{patch_size} - footer_size;
  reader in{patch, 4, footer};
  header h{};
  if (!in.number(&h.source_size) || !in.number(&h.target_size) || !in.number(&h.metadata_size) ||
      h.metadata_size > footer - in.pos) {
    kestrin_message_set(msg, msg_size, "the patch's header is cut short");
    return nullptr;
  }
  if (h.source_size != source_size || kestrin_crc32(source, source_size) != le32(patch + footer)) {
    kestrin_message_set(msg, msg_size, "this patch is not for this ROM (the base's size or checksum differs)");
    return nullptr;
  }
  // Tested before the allocation, so the header cannot ask for more than 8 MiB or for nothing.
  if (h.target_size == 0 || h.target_size > largest_target) {
    kestrin_message_set(msg, msg_size, "the patch makes an image of an impossible size");
    return nullptr;
  }
  buffer target(static_cast<uint8_t *>(std::malloc(h.target_size)));
  if (!target) {
    kestrin_message_set(msg, msg_size, "out of memory");
    return nullptr;
  }
  in.pos += h.metadata_size;
  if (in.pos == footer) {
    kestrin_message_set(msg, msg_size, "the patch ends before its image does");
    return nullptr;
  }
  applier a{in, source, source_size, target.get(), h.target_size};
  // Every step that succeeds reads at least one byte of the patch, so the loop ends.
  while (a.in.pos < footer) {
    const action_result r = a.step();
    if (r == action_result::cut_short) {
      kestrin_message_set(msg, msg_size, "the patch is cut short");
      return nullptr;
    }
    if (r == action_result::outside) {
      kestrin_message_set(msg, msg_size, "the patch reads or writes outside its images");
      return nullptr;
    }
  }
  // step refuses to overrun, so a mismatch here means too few bytes, with the buffer's tail still
  // unset.
  if (a.out != h.target_size) {
    kestrin_message_set(msg, msg_size, "the patch ends before its image does");
    return nullptr;
  }
  if (kestrin_crc32(target.get(), h.target_size) != le32(patch + footer + 4)) {
    kestrin_message_set(msg, msg_size, "the patched image's checksum does not match the patch's");
    return nullptr;
  }
  *size_out = h.target_size;
  // Ownership passes to the caller only here; every refusal after the allocation frees the buffer.
  return target.release();
}

uint8_t *kestrin_bps_read_file(const char *path, size_t *size_out, char *msg, size_t msg_size) {
  return kestrin_zip_read_file(path, kestrin_zip_kind_patch, kestrin_zip_patch_limit, size_out, msg, msg_size);
}

int kestrin_bps_check_file(const char *path, char *msg, size_t msg_size) {
  size_t size = 0;
  buffer patch(kestrin_bps_read_file(path, &size, msg, msg_size));
  if (!patch) return -1;
  // The refusal goes into a local buffer first, so that the path can be put in front of it in msg.
  char sentence[256] = "";
  if (kestrin_bps_check(patch.get(), size, sentence, sizeof sentence) == 0) return 0;
  kestrin_message_path(msg, msg_size, "", path, ": %s", sentence);
  return -1;
}

uint8_t *kestrin_bps_apply_files(const char *rom_path, const char *patch_path, size_t *size_out, char *msg,
                                 size_t msg_size) {
  size_t rom_size = 0, patch_size = 0;
  buffer rom(kestrin_rom_read_file(rom_path, &rom_size, msg, msg_size));
  if (!rom) return nullptr;
  buffer patch(kestrin_bps_read_file(patch_path, &patch_size, msg, msg_size));
  if (!patch) return nullptr;
  char sentence[256] = "";
  uint8_t *target = kestrin_bps_apply(rom.get(), rom_size, patch.get(), patch_size, size_out, sentence, sizeof sentence);
  if (target == nullptr) kestrin_message_path(msg, msg_size, "", patch_path, " on %s: %s", rom_path, sentence);
  // The ROM and patch buffers are freed on return; the target is a separate allocation and
  // outlives them.
  return target;
}
