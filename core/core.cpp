// The core's front: creation by kind, argument checks, the audio ring.
#include "core/core.h"

#include "core/core_mgba.h"
#include "core/message.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>

#if KESTRIN_HAVE_SAMEBOY
#include "core/core_sameboy.h"
#endif

namespace {

// Both 8 KiB banks together: the bound that kestrin_core_write_vram holds a write to before it
// forwards, so back ends need no check of their own.
constexpr uint64_t vram_size = 16384;

}  // namespace

// Every refusal comes before the allocation, so the only failure with something to undo is that of
// `init`.
kestrin_core *kestrin_core_create_with(const kestrin_core_ops *ops, kestrin_core_init_fn init, const uint8_t *rom,
                                       size_t size, const kestrin_core_options *options) {
  if (!ops || !init || !rom || size < kestrin_core_min_rom_size) {
    return nullptr;
  }
  // Only the number is checked, not whether the kind is built in, so a test double can be created
  // as kind 0 in a build without SameBoy.
  const int32_t kind = options ? options->kind : kestrin_core_kind_sameboy;
  if (kind != kestrin_core_kind_sameboy && kind != kestrin_core_kind_mgba) {
    return nullptr;
  }
  // Zeroed, as the record's contract says; the picture and ring are part of this one allocation.
  auto *core = static_cast<kestrin_core *>(std::calloc(1, sizeof(kestrin_core)));
  if (!core) {
    return nullptr;
  }
  core->ops = ops;
  core->kind = kind;
  // `ops` and `kind` are already in the record when `init` runs. After a failure the record is
  // freed without ops->destroy, because there is no back end state to take down.
  if (init(core, rom, size, options) != 0) {
    std::free(core);
    return nullptr;
  }
  return core;
}

// mGBA is in every build and so is answered ahead of the conditional part; an unknown kind gives 0
// in either build.
int kestrin_core_kind_available(int32_t kind) {
  if (kind == kestrin_core_kind_mgba) {
    return 1;
  }
#if KESTRIN_HAVE_SAMEBOY
  return kind == kestrin_core_kind_sameboy ? 1 : 0;
#else
  return 0;
#endif
}

int kestrin_core_kind_check(int32_t kind, char *msg, size_t msg_size) {
  if (kestrin_core_kind_available(kind)) {
    return 0;
  }
  // Reached only in a build without SameBoy, since otherwise kind 0 has already passed as
  // available.
  if (kind == kestrin_core_kind_sameboy) {
    return kestrin_message_refuse(msg, msg_size, "%s", kestrin_core_sameboy_absent);
  }
  return kestrin_message_refuse(msg, msg_size, "there is no core of kind %d", kind);
}

kestrin_core *kestrin_core_create(const uint8_t *rom, size_t size, const kestrin_core_options *options) {
  const int32_t kind = options ? options->kind : kestrin_core_kind_sameboy;
  // Must come before the choice below: without SameBoy the kind 0 branch is compiled out, and a
  // request for kind 0 would otherwise fall through to mGBA.
  if (!kestrin_core_kind_available(kind)) {
    return nullptr;
  }
#if KESTRIN_HAVE_SAMEBOY
  if (kind == kestrin_core_kind_sameboy) {
    return kestrin_core_create_with(&kestrin_core_sameboy_ops, kestrin_core_sameboy_init, rom, size, options);
  }
#endif
  return kestrin_core_create_with(&kestrin_core_mgba_ops, kestrin_core_mgba_init, rom, size, options);
}

void kestrin_core_destroy(kestrin_core *core) {
  if (!core) {
    return;
  }
  // The back end goes first, while the record that holds its handle still exists.
  core->ops->destroy(core);
  std::free(core);
}

int32_t kestrin_core_kind(const kestrin_core *core) { return core->kind; }

int kestrin_core_set_joypad_bouncing(kestrin_core *core, int on) { return core->ops->set_joypad_bouncing(core, on); }

void kestrin_core_set_keys(kestrin_core *core, uint8_t keys) { core->ops->set_keys(core, keys); }

void kestrin_core_set_colour_correction(kestrin_core *core, int on) {
  // Reduced to 0 or 1 before it is stored and forwarded, so a caller's -1 reaches the back end as
  // the same 1 that the getter reports.
  core->colour_correction = on ? 1 : 0;
  core->ops->set_colour_correction(core, core->colour_correction);
}

int kestrin_core_colour_correction(const kestrin_core *core) { return core->colour_correction; }

uint32_t kestrin_core_convert_rgb555(kestrin_core *core, uint16_t colour) {
  return core->ops->convert_rgb555(core, colour);
}

void kestrin_core_set_sample_rate(kestrin_core *core, uint32_t rate) {
  if (rate == 0) {
    return;
  }
  core->ops->set_sample_rate(core, rate);
}

void kestrin_core_run_frame(kestrin_core *core) { core->ops->run_frame(core); }

const uint32_t *kestrin_core_pixels(const kestrin_core *core) { return core->pixels; }

// Example: ring_read 16000, ring_count 1000, capacity 2001. 1000 frames are taken, 384 up to the
// ring's end and 616 from its start; ring_read becomes 17000 mod 16384 = 616, ring_count 0, and
// the result is 2000 samples. The odd last place stays unused.
size_t kestrin_core_take_audio(kestrin_core *core, int16_t *samples, size_t capacity) {
  const uint64_t frames = std::min<uint64_t>(core->ring_count, capacity / 2);
  // Leaving here keeps a null `samples` with capacity 0 away from memcpy.
  if (frames == 0) {
    return 0;
  }
  // At most two runs: up to the ring's end, then from its start.
  const uint64_t first = std::min<uint64_t>(frames, kestrin_core_ring_frames - core->ring_read);
  std::memcpy(samples, core->ring + 2 * core->ring_read, first * 2 * sizeof(int16_t));
  // Copies nothing when the first run already held all the frames.
  std::memcpy(samples + 2 * first, core->ring, (frames - first) * 2 * sizeof(int16_t));
  core->ring_read = (core->ring_read + frames) % kestrin_core_ring_frames;
  core->ring_count -= frames;
  return static_cast<size_t>(frames * 2);
}

size_t kestrin_core_sram_size(kestrin_core *core) { return core->ops->sram_size(core); }

int kestrin_core_load_sram(kestrin_core *core, const uint8_t *bytes, size_t size) {
  if (!bytes || size != core->ops->sram_size(core)) {
    return -1;
  }
  return core->ops->load_sram(core, bytes, size);
}

int kestrin_core_save_sram(kestrin_core *core, uint8_t *buffer, size_t size) {
  if (!buffer || size != core->ops->sram_size(core)) {
    return -1;
  }
  return core->ops->save_sram(core, buffer, size);
}

size_t kestrin_core_state_size(kestrin_core *core) { return core->ops->state_size(core); }

int kestrin_core_save_state(kestrin_core *core, uint8_t *buffer, size_t size) {
  if (!buffer || size != core->ops->state_size(core)) {
    return -1;
  }
  return core->ops->save_state(core, buffer, size);
}

// Only the pointer is checked here; unlike in the three operations above, the size goes on to the
// back end uncompared.
int kestrin_core_load_state(kestrin_core *core, const uint8_t *bytes, size_t size) {
  if (!bytes) {
    return -1;
  }
  return core->ops->load_state(core, bytes, size);
}

const char *kestrin_core_version(const kestrin_core *core) { return core->ops->version; }

const char *kestrin_core_kind_version(int32_t kind) {
  return kind == kestrin_core_kind_mgba ? kestrin_core_version_mgba : kestrin_core_version_sameboy;
}

// The back end writes into locals, so it gets valid pointers even when the caller passes none.
uint8_t *kestrin_core_memory(kestrin_core *core, int region, uint64_t *size, uint16_t *bank) {
  uint64_t region_size = 0;
  uint16_t region_bank = 0;
  uint8_t *memory = nullptr;
  if (region >= 0 && region < kestrin_core_region_count) {
    memory = core->ops->memory(core, region, &region_size, &region_bank);
  }
  // Covers a refused index as well as a back end that gives no memory after writing a size or
  // bank.
  if (!memory) {
    region_size = 0;
    region_bank = 0;
  }
  if (size) {
    *size = region_size;
  }
  if (bank) {
    *bank = region_bank;
  }
  return memory;
}

uint8_t kestrin_core_peek(kestrin_core *core, uint16_t address) { return core->ops->peek(core, address); }

void kestrin_core_write_vram(kestrin_core *core, size_t offset, const uint8_t *bytes, size_t length) {
  // Compared in 64 bits so that a huge offset cannot wrap into range.
  if (!bytes || static_cast<uint64_t>(offset) > vram_size || static_cast<uint64_t>(length) > vram_size - offset) {
    return;
  }
  core->ops->write_vram(core, offset, bytes, length);
}

kestrin_core_register_set *kestrin_core_registers(kestrin_core_register_set *out, kestrin_core *core) {
  core->ops->registers(core, out);
  return out;
}

void kestrin_core_set_registers(kestrin_core *core, const kestrin_core_register_set *registers) {
  core->ops->set_registers(core, registers);
}

void kestrin_core_set_hooks(kestrin_core *core, const kestrin_core_hooks *hooks, void *user) {
  if (hooks) {
    core->hooks = *hooks;
    core->hook_user = user;
  } else {
    core->hooks = kestrin_core_hooks{};
    core->hook_user = nullptr;
  }
  // Comes last, so that the back end finds the new hooks and user in the record when it looks at
  // which are set.
  core->ops->hooks_changed(core);
}
