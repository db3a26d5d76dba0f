/*
 * Stands in for an emulator by keeping the whole machine in plain arrays that tests can fill and
 * inspect. Creation passes fake_ops and fake_init to kestrin_core_create_with; the state fake_init
 * allocates hangs off core->handle, where the table's functions find it through fake(). A frame
 * executes no instructions: the test's on_frame callback does the work and may call the execute,
 * read and write helpers to fire hooks. Peeks and those memory helpers share locate for the
 * address map, and the savestate functions share visit_state so that size, save and load agree.
 */
#include "support/fake_core.h"

#include "core/colour.h"

#include <cstring>
#include <new>

namespace {

constexpr uint8_t state_marker = 0x4B;  // 'K'

kestrin_fake_core *fake(kestrin_core *core) { return static_cast<kestrin_fake_core *>(core->handle); }

// Where address lies in the fake's arrays, or null for unmapped addresses (FEA0-FEFF).
uint8_t *locate(kestrin_fake_core *f, uint16_t address) {
  // No bank is ever switched, so a larger image shows just its first 32 KiB here. A shorter one
  // leaves a gap: with a 16 KiB image, 0x5000 gives null.
  if (address < 0x8000) {
    const size_t offset = address;
    return offset < f->rom.size() ? &f->rom[offset] : nullptr;
  }
  if (address < 0xA000) {
    return &f->vram[address - 0x8000];
  }
  // Without cartridge RAM this whole range gives null, so peeks answer 0xFF and writes are
  // dropped.
  if (address < 0xC000) {
    const size_t offset = address - 0xA000u;
    return offset < f->cart_ram.size() ? &f->cart_ram[offset] : nullptr;
  }
  if (address < 0xFE00) {
    // Echo RAM (E000-FDFF) mirrors C000-DDFF.
    const uint16_t wram_address = address >= 0xE000 ? static_cast<uint16_t>(address - 0x2000) : address;
    // D000-DFFF follows bank 0 directly in the array, which makes it bank 1. For example E123
    // becomes C123 and lands at offset 0x123.
    return &f->wram[wram_address - 0xC000];
  }
  if (address < 0xFEA0) {
    return &f->oam[address - 0xFE00];
  }
  if (address < 0xFF00) {
    return nullptr;
  }
  if (address < 0xFF80) {
    return &f->io[address - 0xFF00];
  }
  // hram holds 127 bytes, FF80-FFFE, so FFFF must fall through to ie.
  if (address < 0xFFFF) {
    return &f->hram[address - 0xFF80];
  }
  return &f->ie;
}

int fake_init(kestrin_core *core, const uint8_t *rom, size_t size, const kestrin_core_options *options) {
  // The empty braces zero every array, counter and script field, so a new fake has no callback and
  // appends no audio until a test sets them.
  auto *f = new (std::nothrow) kestrin_fake_core{};
  if (!f) {
    return -1;
  }
  f->rom.assign(rom, rom + size);
  f->registers = {0x1180, 0x0000, 0xFF56, 0x000D, 0xFFFE, 0x0100};
  // Without options the sample rate stays 0, which means no audio.
  if (options) {
    f->sample_rate = options->sample_rate;
    f->colour_correction = options->colour_correction ? 1 : 0;
  }
  core->handle = f;
  core->colour_correction = f->colour_correction;
  return 0;
}

void fake_destroy(kestrin_core *core) { delete fake(core); }

int fake_set_joypad_bouncing(kestrin_core *core, int on) {
  fake(core)->joypad_bouncing = on;
  return 0;
}

void fake_set_keys(kestrin_core *core, uint8_t keys) { fake(core)->keys = keys; }

void fake_set_colour_correction(kestrin_core *core, int on) { fake(core)->colour_correction = on; }

uint32_t fake_convert_rgb555(kestrin_core *core, uint16_t colour) {
  return kestrin_colour_convert(colour, fake(core)->colour_correction);
}

void fake_set_sample_rate(kestrin_core *core, uint32_t rate) {
  kestrin_fake_core *f = fake(core);
  // Rate 0 means audio is off, and a later rate does not switch it on. Setting 0 on a core with
  // audio therefore also sticks.
  if (f->sample_rate != 0) {
    f->sample_rate = rate;
  }
}

// The callback runs before the audio and the vblank hook, so changes it makes to audio_frames or
// vblank_type already count for this frame. The frame count goes up first: the first callback sees
// 1.
void fake_run_frame(kestrin_core *core) {
  kestrin_fake_core *f = fake(core);
  ++f->frames_run;
  if (f->on_frame) {
    f->on_frame(core, f->on_frame_user);
  }
  if (f->sample_rate != 0) {
    for (uint32_t i = 0; i < f->audio_frames; ++i) {
      // Two appended frames on a new core are (0, 0) and (1, -1), and the next call continues at
      // 2. The counter is not in the savestate, so loading a state does not rewind it.
      kestrin_core_ring_append(core, f->next_sample, static_cast<int16_t>(-f->next_sample));
      ++f->next_sample;
    }
  }
  if (core->hooks.vblank) {
    core->hooks.vblank(core->hook_user, f->vblank_type);
  }
}

size_t fake_sram_size(kestrin_core *core) { return fake(core)->cart_ram.size(); }

// A cartridge without RAM has no battery save to load or store: -1, as mGBA answers.
int fake_load_sram(kestrin_core *core, const uint8_t *bytes, size_t size) {
  if (size == 0) return -1;
  // Precondition here and in fake_save_sram: size is at most what fake_sram_size answers.
  std::memcpy(fake(core)->cart_ram.data(), bytes, size);
  return 0;
}

int fake_save_sram(kestrin_core *core, uint8_t *buffer, size_t size) {
  if (size == 0) return -1;
  std::memcpy(buffer, fake(core)->cart_ram.data(), size);
  return 0;
}

// The state's parts in order; the marker byte comes first.
template <typename Visit>
void visit_state(kestrin_fake_core *f, Visit &&visit) {
  // This order is the state's layout: wram starts at offset 1, after the marker, and vram at
  // 32769. The ROM, the script fields and the callback are left out, so loading a state keeps the
  // test's set-up.
  visit(f->wram, sizeof f->wram);
  visit(f->vram, sizeof f->vram);
  visit(f->oam, sizeof f->oam);
  visit(f->hram, sizeof f->hram);
  visit(f->io, sizeof f->io);
  visit(f->bg_palette, sizeof f->bg_palette);
  visit(f->obj_palette, sizeof f->obj_palette);
  visit(&f->ie, sizeof f->ie);
  visit(&f->registers, sizeof f->registers);
  visit(&f->frames_run, sizeof f->frames_run);
  if (!f->cart_ram.empty()) {  // an empty vector's data() may be null, which memcpy must not see
    visit(f->cart_ram.data(), f->cart_ram.size());
  }
}

size_t fake_state_size(kestrin_core *core) {
  // Starts at 1 for the marker byte. A size is given even without cartridge RAM, although saving
  // is then refused.
  size_t size = 1;
  visit_state(fake(core), [&](const void *, size_t length) { size += length; });
  return size;
}

// Like mGBA, no savestates on a cartridge without RAM.
int fake_save_state(kestrin_core *core, uint8_t *buffer, size_t) {
  if (fake(core)->cart_ram.empty()) {
    return -1;
  }
  // The buffer must hold fake_state_size bytes; the size argument is not looked at.
  buffer[0] = state_marker;
  size_t at = 1;
  visit_state(fake(core), [&](const void *part, size_t length) {
    std::memcpy(buffer + at, part, length);
    at += length;
  });
  return 0;
}

int fake_load_state(kestrin_core *core, const uint8_t *bytes, size_t size) {
  // Every check comes before the first copy, so a refused state leaves the core unchanged. The
  // size is compared before bytes[0] is read.
  if (fake(core)->cart_ram.empty() || size != fake_state_size(core) || bytes[0] != state_marker) {
    return -1;
  }
  size_t at = 1;
  visit_state(fake(core), [&](void *part, size_t length) {
    std::memcpy(part, bytes + at, length);
    at += length;
  });
  return 0;
}

// Returns pointers to the live arrays, so what a caller writes through them takes effect at once.
// The bank is 1 for WRAM and ROM, matching what locate shows at D000 and 4000, and 0 for the rest.
uint8_t *fake_memory(kestrin_core *core, int region, uint64_t *size, uint16_t *bank) {
  kestrin_fake_core *f = fake(core);
  *bank = 0;
  switch (region) {
    case kestrin_core_region_wram:
      *size = sizeof f->wram;
      *bank = 1;
      return f->wram;
    case kestrin_core_region_vram:
      *size = sizeof f->vram;
      return f->vram;
    case kestrin_core_region_oam:
      *size = sizeof f->oam;
      return f->oam;
    case kestrin_core_region_hram:
      *size = sizeof f->hram;
      return f->hram;
    case kestrin_core_region_io:
      *size = sizeof f->io;
      return f->io;
    case kestrin_core_region_rom:
      *size = f->rom.size();
      *bank = 1;
      return f->rom.data();
    case kestrin_core_region_cart_ram:
      *size = f->cart_ram.size();
      return f->cart_ram.empty() ? nullptr : f->cart_ram.data();
    case kestrin_core_region_bg_palette:
      *size = sizeof f->bg_palette;
      return f->bg_palette;
    case kestrin_core_region_obj_palette:
      *size = sizeof f->obj_palette;
      return f->obj_palette;
    default:
      *size = 0;
      return nullptr;
  }
}

// Fires no hook, unlike kestrin_fake_core_read, which calls the read hook and then comes here.
uint8_t fake_peek(kestrin_core *core, uint16_t address) {
  const uint8_t *byte = locate(fake(core), address);
  return byte ? *byte : 0xFF;
}

void fake_write_vram(kestrin_core *core, size_t offset, const uint8_t *bytes, size_t length) {
  std::memcpy(fake(core)->vram + offset, bytes, length);
}

void fake_registers(kestrin_core *core, kestrin_core_register_set *out) { *out = fake(core)->registers; }

void fake_set_registers(kestrin_core *core, const kestrin_core_register_set *registers) {
  fake(core)->registers = *registers;
  // The low four bits of the CPU's flag register always read 0, so setting 0x12FF stores 0x12F0.
  fake(core)->registers.af &= 0xFFF0;
}

void fake_hooks_changed(kestrin_core *core) { ++fake(core)->hooks_changed_calls; }

// The entries are positional and must follow the member order of kestrin_core_ops. The table's
// address also serves as the mark by which kestrin_fake_core_of knows a fake.
const kestrin_core_ops fake_ops = {
    fake_destroy,        fake_set_joypad_bouncing,
    fake_set_keys,       fake_set_colour_correction,
    fake_convert_rgb555, fake_set_sample_rate,
    fake_run_frame,      fake_sram_size,
    fake_load_sram,      fake_save_sram,
    fake_state_size,     fake_save_state,
    fake_load_state,     fake_memory,
    fake_peek,           fake_write_vram,
    fake_registers,      fake_set_registers,
    fake_hooks_changed,  "fake",
};

}  // namespace

kestrin_core *kestrin_fake_core_create(const uint8_t *rom, size_t size, const kestrin_core_options *options,
                                       size_t cart_ram_size) {
  kestrin_core *core = kestrin_core_create_with(&fake_ops, fake_init, rom, size, options);
  if (core) {
    // fake_init has no parameter for this size, so the RAM is added, zero-filled, once the core
    // exists. During fake_init it is still empty.
    fake(core)->cart_ram.assign(cart_ram_size, 0);
  }
  return core;
}

kestrin_fake_core *kestrin_fake_core_of(kestrin_core *core) {
  // Comparing the table's address makes the cast in fake() valid; a null core or one from another
  // back end gives null.
  return core && core->ops == &fake_ops ? fake(core) : nullptr;
}

void kestrin_fake_core_execute(kestrin_core *core, uint16_t pc, uint8_t opcode) {
  if (core->hooks.execute) {
    core->hooks.execute(core->hook_user, pc, opcode, fake(core)->registers.sp);
  }
}

uint8_t kestrin_fake_core_read(kestrin_core *core, uint16_t address) {
  // The hook runs before the byte is fetched, so a value it stores at this address is the one
  // returned.
  if (core->hooks.read) {
    core->hooks.read(core->hook_user, address, fake(core)->registers.sp);
  }
  return fake_peek(core, address);
}

void kestrin_fake_core_write(kestrin_core *core, uint16_t address, uint8_t value) {
  // The hook runs before the store, so a peek from inside it still sees the old value.
  if (core->hooks.write) {
    core->hooks.write(core->hook_user, address, value);
  }
  // ROM addresses (0000-7FFF) go to the cartridge's controller on a real machine; the fake ignores them.
  uint8_t *byte = address >= 0x8000 ? locate(fake(core), address) : nullptr;
  if (byte) {
    *byte = value;
  }
}

std::vector<uint8_t> kestrin_fake_core_rom(size_t size) {
  std::vector<uint8_t> rom(size, 0);
  // Index 0x143 needs an image of at least 0x144 bytes; a shorter one stays all zeros.
  if (size > 0x143) {
    rom[0x143] = 0x80;
  }
  return rom;
}
