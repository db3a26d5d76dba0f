// The SameBoy back end. SameBoy runs the machine; the adapter sets it up for reproducible runs, forwards its
// callbacks to the core's hooks and ring, runs it instruction by instruction to the next frame end, and
// guards its state loading.
//
// One allocation holds SameBoy's instance (of the size SameBoy's library gives) and, after it, the adapter's
// own values; core->handle points at the instance and the instance's user data is the core.
#include "core/core_sameboy.h"

#include "core/sameboy_include.h"

#include "assets/boot_rom.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

namespace {

using sameboy_state = GB_gameboy_internal_s;  // the instance's fields as SameBoy's header lays them out

// Time in SameBoy's units (8388608 a second): one frame is 70224 clocks of 4194304 Hz.
constexpr uint64_t frame_units = 2 * 70224;
// A run ends at the next frame end; without one for this long (only a corrupt state can do that) it ends
// anyway, so that the caller never stalls.
constexpr uint64_t run_limit_units = 4 * frame_units;

// SameBoy's savestate begins with its header (magic and version, 8 bytes), then the sections it dumps, each
// as a 32-bit size followed by that many bytes: core state, DMA, MBC, high RAM, timing, APU, RTC, video,
// accessory.
constexpr size_t state_header_size = 8;
constexpr size_t state_sections = 9;

// Where each section's bytes begin in a state of this instance, and how long they are.
struct section_layout {
  size_t offset;
  uint32_t size;
};

// Each section's first byte in the instance (its first field, which SameBoy aligns to 8 bytes), in the order
// of the state, then the first byte after the last one.
// clang-format off
constexpr size_t section_starts[state_sections + 1] = {
    offsetof(sameboy_state, registers),     offsetof(sameboy_state, hdma_on),
    offsetof(sameboy_state, mbc_rom_bank),  offsetof(sameboy_state, hram),
    offsetof(sameboy_state, display_cycles), offsetof(sameboy_state, apu),
    offsetof(sameboy_state, rtc_real),      offsetof(sameboy_state, vram_size),
    offsetof(sameboy_state, accessory),     offsetof(sameboy_state, rom),
};
// clang-format on
enum : size_t {
  section_core,
  section_dma,
  section_mbc,
  section_hram,
  section_timing,
  section_apu,
  section_rtc,
  section_video,
  section_accessory
};

struct adapter_values {
  int32_t audio;  // created with a sample rate; without one the core stays silent
  std::array<uint8_t, state_header_size> state_header;
  std::array<section_layout, state_sections> sections;
  // What a refused load restores: the instance and the memories SameBoy may write before it refuses.
  std::unique_ptr<uint8_t[]> backup;
};

size_t instance_size() {
  // The adapter's values follow the instance at this alignment.
  constexpr size_t align = alignof(std::max_align_t);
  return (GB_allocation_size() + align - 1) / align * align;
}

GB_gameboy_t *gb_of(kestrin_core *core) { return static_cast<GB_gameboy_t *>(core->handle); }
sameboy_state *state_of(GB_gameboy_t *gb) { return reinterpret_cast<sameboy_state *>(gb); }
adapter_values *values_of(GB_gameboy_t *gb) {
  return std::launder(reinterpret_cast<adapter_values *>(reinterpret_cast<char *>(gb) + instance_size()));
}
kestrin_core *core_of(GB_gameboy_t *gb) { return static_cast<kestrin_core *>(GB_get_user_data(gb)); }

// The randomisation switch is SameBoy's, process-wide; set once, before any instance exists, so that cores
// created later on other threads (the ghosts) never race on it.
std::once_flag random_once;
std::atomic<int> switch_sets{0};

void switch_randomness_off() {
  std::call_once(random_once, [] {
    GB_random_set_enabled(false);
    switch_sets.fetch_add(1, std::memory_order_relaxed);
  });
}

// SameBoy's callbacks.

uint32_t encode_rgb(GB_gameboy_t *, uint8_t red, uint8_t green, uint8_t blue) {
  return 0xFF000000u | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 | blue;
}

void on_execute(GB_gameboy_t *gb, uint16_t address, uint8_t opcode) {
  kestrin_core *core = core_of(gb);
  core->hooks.execute(core->hook_user, address, opcode, GB_get_registers(gb)->sp);
}

// SameBoy's OAM DMA and colour-VRAM DMA read their source through the same callback as the CPU; the read hook
// is for the game CPU's reads, so the DMAs' (flagged by SameBoy while they read) are left out.
uint8_t on_read(GB_gameboy_t *gb, uint16_t address, uint8_t data) {
  const sameboy_state *state = state_of(gb);
  if (state->in_dma_read || state->hdma_in_progress) {
    return data;
  }
  kestrin_core *core = core_of(gb);
  core->hooks.read(core->hook_user, address, GB_get_registers(gb)->sp);
  return data;
}

bool on_write(GB_gameboy_t *gb, uint16_t address, uint8_t data) {
  kestrin_core *core = core_of(gb);
  core->hooks.write(core->hook_user, address, data);
  return true;
}

void on_vblank(GB_gameboy_t *gb, GB_vblank_type_t type) {
  kestrin_core *core = core_of(gb);
  core->hooks.vblank(core->hook_user, static_cast<uint32_t>(type));
}

void on_sample(GB_gameboy_t *gb, GB_sample_t *sample) {
  kestrin_core_ring_append(core_of(gb), sample->left, sample->right);
}

void silence(GB_gameboy_t *, const char *, GB_log_attributes_t) {}

// Operations.

void sameboy_destroy(kestrin_core *core) {
  GB_gameboy_t *gb = gb_of(core);
  values_of(gb)->~adapter_values();
  GB_free(gb);
  std::free(gb);
}

int sameboy_set_joypad_bouncing(kestrin_core *core, int on) {
  GB_set_emulate_joypad_bouncing(gb_of(core), on != 0);
  return 0;
}

void sameboy_set_keys(kestrin_core *core, uint8_t keys) {
  // The core's joypad bits are SameBoy's key mask, bit for bit.
  GB_set_key_mask(gb_of(core), static_cast<GB_key_mask_t>(keys));
}

void sameboy_set_colour_correction(kestrin_core *core, int on) {
  GB_set_color_correction_mode(gb_of(core), on ? GB_COLOR_CORRECTION_MODERN_BALANCED : GB_COLOR_CORRECTION_DISABLED);
}

uint32_t sameboy_convert_rgb555(kestrin_core *core, uint16_t colour) {
  return GB_convert_rgb15(gb_of(core), colour, false);
}

void sameboy_set_sample_rate(kestrin_core *core, uint32_t rate) {
  GB_gameboy_t *gb = gb_of(core);
  if (values_of(gb)->audio) {
    GB_set_sample_rate(gb, rate);
  }
}

void sameboy_run_frame(kestrin_core *core) {
  GB_gameboy_t *gb = gb_of(core);
  const sameboy_state *state = state_of(gb);
  uint64_t units = 0;
  do {
    units += GB_run(gb);
  } while (!state->vblank_just_occured && units < run_limit_units);
}

size_t sameboy_sram_size(kestrin_core *core) {
  const int size = GB_save_battery_size(gb_of(core));
  return size > 0 ? static_cast<size_t>(size) : 0;
}

int sameboy_load_sram(kestrin_core *core, const uint8_t *bytes, size_t size) {
  GB_load_battery_from_buffer(gb_of(core), bytes, size);
  return 0;
}

int sameboy_save_sram(kestrin_core *core, uint8_t *buffer, size_t size) {
  return GB_save_battery_to_buffer(gb_of(core), buffer, size) == 0 ? 0 : -1;
}

size_t sameboy_state_size(kestrin_core *core) { return GB_get_save_state_size(gb_of(core)); }

int sameboy_save_state(kestrin_core *core, uint8_t *buffer, size_t) {
  GB_save_state_to_buffer(gb_of(core), buffer);
  return 0;
}

uint32_t get32(const uint8_t *at) {
  uint32_t value = 0;
  std::memcpy(&value, at, sizeof value);  // SameBoy writes its states in the machine's own byte order
  return value;
}

// Reads a state this instance writes and notes where its sections lie; false when it is not laid out as
// described above.
bool learn_layout(GB_gameboy_t *gb, adapter_values *values) {
  const size_t size = GB_get_save_state_size(gb);
  std::unique_ptr<uint8_t[]> state(new (std::nothrow) uint8_t[size]);
  if (!state) {
    return false;
  }
  GB_save_state_to_buffer(gb, state.get());
  std::memcpy(values->state_header.data(), state.get(), state_header_size);
  size_t at = state_header_size;
  for (section_layout &section : values->sections) {
    if (size - at < 4) {
      return false;
    }
    section.size = get32(state.get() + at);
    section.offset = at + 4;
    if (size - section.offset < section.size) {
      return false;
    }
    // The checks read fields at the header's offsets: each section must be as long there as in the state.
    const size_t index = static_cast<size_t>(&section - values->sections.data());
    if (section.size != section_starts[index + 1] - section_starts[index]) {
      return false;
    }
    at = section.offset + section.size;
  }
  return true;
}

// What a refused load puts back: the instance and the memories SameBoy may write before it refuses.
struct backup_part {
  uint8_t *live;
  size_t size;
};
using backup_parts = std::array<backup_part, 4>;

backup_parts parts_of(GB_gameboy_t *gb) {
  backup_parts parts{};
  parts[0] = {reinterpret_cast<uint8_t *>(gb), GB_allocation_size()};
  const GB_direct_access_t memories[] = {GB_DIRECT_ACCESS_CART_RAM, GB_DIRECT_ACCESS_RAM, GB_DIRECT_ACCESS_VRAM};
  for (size_t i = 0; i < std::size(memories); ++i) {
    size_t size = 0;
    uint16_t bank = 0;
    auto *memory = static_cast<uint8_t *>(GB_get_direct_access(gb, memories[i], &size, &bank));
    parts[i + 1] = {memory, memory ? size : 0};
  }
  return parts;
}

size_t backup_size(const backup_parts &parts) {
  size_t total = 0;
  for (const backup_part &part : parts) {
    total += part.size;
  }
  return total;
}

void keep(const backup_parts &parts, uint8_t *backup) {
  for (const backup_part &part : parts) {
    if (part.size) {
      std::memcpy(backup, part.live, part.size);
      backup += part.size;
    }
  }
}

void restore(const backup_parts &parts, const uint8_t *backup) {
  for (const backup_part &part : parts) {
    if (part.size) {
      std::memcpy(part.live, backup, part.size);
      backup += part.size;
    }
  }
}

// A state is taken only when it is one this instance could have written: the same size, SameBoy's own header
// (its magic and version) and every section of the size this version writes. Anything else would go to
// SameBoy's reader for other versions and other emulators' states, which trusts far more of its input.
bool layout_acceptable(const adapter_values *values, const uint8_t *bytes) {
  if (std::memcmp(bytes, values->state_header.data(), state_header_size) != 0) {
    return false;
  }
  return std::all_of(values->sections.begin(), values->sections.end(),
                     [&](const section_layout &s) { return get32(bytes + s.offset - 4) == s.size; });
}

// A truth value of SameBoy's: its section and its place in the instance.
struct flag_field {
  size_t section;
  size_t offset;
};

#define FIELD_TYPE(field) std::remove_cvref_t<decltype(std::declval<sameboy_state &>().field)>

// Each is a bool in SameBoy's header (gb.h, apu.h), so its code stores only 0 and 1 there.
template <typename T>
constexpr flag_field truth_value(size_t section, size_t offset) {
  static_assert(std::is_same_v<T, bool>, "a checked truth value is a bool in SameBoy's header");
  return {section, offset};
}

// SameBoy takes the truth values of a state as they are, and its code, compiled with optimisation, assumes
// each is 0 or 1: it turns them into shifts, offsets and indexes (the VRAM bank into a 0x2000 step, double
// speed into a shift of the APU's clock), so any other byte sends memory accesses far outside the memories
// or its counters out of range. These are every plain truth value of the sections SameBoy loads (those inside
// unions shared with other cartridges' fields, and one-bit fields, cannot hold another value).
#define FLAG(section, field) truth_value<FIELD_TYPE(field)>(section, offsetof(sameboy_state, field))
// clang-format off
constexpr flag_field truth_values[] = {
    FLAG(section_core, cgb_mode),
    FLAG(section_core, cgb_double_speed),
    FLAG(section_core, halted),
    FLAG(section_core, stopped),
    FLAG(section_core, boot_rom_finished),
    FLAG(section_core, ime_toggle),
    FLAG(section_core, halt_bug),
    FLAG(section_core, just_halted),
    FLAG(section_core, infrared_input),
    FLAG(section_core, effective_ir_input),
    FLAG(section_dma, hdma_on),
    FLAG(section_dma, hdma_on_hblank),
    FLAG(section_dma, dma_ppu_vram_conflict),
    FLAG(section_dma, allow_hdma_on_wake),
    FLAG(section_dma, dma_restarting),
    FLAG(section_mbc, mbc_ram_enable),
    FLAG(section_mbc, cart_ir),
    FLAG(section_mbc, camera_registers_mapped),
    FLAG(section_timing, serial_master_clock),
    FLAG(section_timing, lcd_disabled_outside_of_vblank),
    FLAG(section_apu, apu.global_enable),
    FLAG(section_apu, apu.is_active[0]),
    FLAG(section_apu, apu.is_active[1]),
    FLAG(section_apu, apu.is_active[2]),
    FLAG(section_apu, apu.is_active[3]),
    FLAG(section_apu, apu.unshifted_sweep),
    FLAG(section_apu, apu.square_sweep_instant_calculation_done),
    FLAG(section_apu, apu.square_channels[0].sample_surpressed),
    FLAG(section_apu, apu.square_channels[0].length_enabled),
    FLAG(section_apu, apu.square_channels[1].sample_surpressed),
    FLAG(section_apu, apu.square_channels[1].length_enabled),
    FLAG(section_apu, apu.wave_channel.enable),
    FLAG(section_apu, apu.wave_channel.length_enabled),
    FLAG(section_apu, apu.wave_channel.wave_form_just_read),
    FLAG(section_apu, apu.wave_channel.pulsed),
    FLAG(section_apu, apu.noise_channel.narrow),
    FLAG(section_apu, apu.noise_channel.length_enabled),
    FLAG(section_apu, apu.noise_channel.current_lfsr_sample),
    FLAG(section_apu, apu.noise_channel.did_step_counter),
    FLAG(section_apu, apu.noise_channel.countdown_reloaded),
    FLAG(section_apu, apu.apu_cycles_in_2mhz),
    FLAG(section_apu, apu.pending_envelope_tick),
    FLAG(section_apu, apu.noise_counter_active),
    FLAG(section_apu, apu.noise_background_counter_active),
    FLAG(section_apu, apu.lfsr_stepped_in_narrow),
    FLAG(section_apu, apu.lfsr_bit_7_before_step),
    FLAG(section_apu, apu.noise_started_with_dac_disabled),
    FLAG(section_video, cgb_vram_bank),
    FLAG(section_video, stat_interrupt_line),
    FLAG(section_video, oam_read_blocked),
    FLAG(section_video, vram_read_blocked),
    FLAG(section_video, oam_write_blocked),
    FLAG(section_video, vram_write_blocked),
    FLAG(section_video, window_is_being_fetched),
    FLAG(section_video, wx_triggered),
    FLAG(section_video, lyc_interrupt_line),
    FLAG(section_video, cgb_palettes_blocked),
    FLAG(section_video, oam_ppu_blocked),
    FLAG(section_video, vram_ppu_blocked),
    FLAG(section_video, cgb_palettes_ppu_blocked),
    FLAG(section_video, object_fetch_aborted),
    FLAG(section_video, during_object_fetch),
    FLAG(section_video, wy_triggered),
    FLAG(section_video, is_odd_frame),
    FLAG(section_video, delayed_glitch_hblank_interrupt),
    FLAG(section_video, disable_window_pixel_insertion_glitch),
    FLAG(section_video, insert_bg_pixel),
    FLAG(section_video, last_tileset),
    FLAG(section_video, cgb_wx_glitch),
    FLAG(section_video, line_has_fractional_scrolling),
    FLAG(section_video, wy_check_scheduled),
    FLAG(section_video, wy_just_checked),
    FLAG(section_video, wx_166_interrupt_glitch),
};
// clang-format on
#undef FLAG

constexpr bool flags_inside_their_sections() {
  for (const flag_field &f : truth_values) {
    if (f.offset < section_starts[f.section] || f.offset >= section_starts[f.section + 1]) {
      return false;
    }
  }
  return true;
}
static_assert(flags_inside_their_sections(), "a truth value is listed under another section");

size_t state_offset(const adapter_values *values, size_t section, size_t instance_offset) {
  return values->sections[section].offset + (instance_offset - section_starts[section]);
}

bool flags_acceptable(const adapter_values *values, const uint8_t *bytes) {
  return std::all_of(std::begin(truth_values), std::end(truth_values),
                     [&](const flag_field &f) { return bytes[state_offset(values, f.section, f.offset)] <= 1; });
}

// A number of SameBoy's state that its code uses as an index, a position, a counter it steps through, a length
// or the state of one of its machines, with every value SameBoy's own code can store there (inclusive; the place
// in SameBoy 1.0.3's source that stores it beside each). SameBoy takes these as the state gives them and corrects
// only a few, so another value would make it read or write outside its memories and its picture, recurse without
// end, stall or overflow; a value it stores itself is always taken.
struct range_field {
  size_t section;
  size_t offset;   // in the instance
  uint32_t width;  // 1, 2 or 4 bytes
  bool is_signed;
  int64_t lowest;
  int64_t highest;
};

template <typename T>
constexpr bool signed_field() {
  if constexpr (std::is_enum_v<T>) {
    return std::is_signed_v<std::underlying_type_t<T>>;
  } else {
    return std::is_signed_v<T>;
  }
}

template <typename T>
constexpr uint32_t field_width() {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4, "a range is of a number of 1, 2 or 4 bytes");
  return sizeof(T);
}

#define RANGE(section, field, lowest, highest)                                                                    \
  range_field {                                                                                                   \
    section, offsetof(sameboy_state, field), field_width<FIELD_TYPE(field)>(), signed_field<FIELD_TYPE(field)>(), \
        lowest, highest                                                                                           \
  }

// SameBoy's own measures (display.c, gb.h): a line is 456 clocks, 144 of the 154 lines are drawn and a frame is
// 70224 clocks; the display machine counts in half clocks.
constexpr int64_t line_length = 456;
constexpr int64_t drawn_lines = 144;
constexpr int64_t last_line = 153;
constexpr int64_t frame_length = 70224;
constexpr int64_t oam_objects = 40;
constexpr int64_t line_objects = 10;
constexpr int64_t picture_width = 160;
// display.c advance_fetcher_state_machine steps the background fetcher from 0 to GB_FETCHER_PUSH (6); render_line,
// drawing a whole line at once, leaves (160 - pixels) & 7 in it: SCX & 7, or (167 - WX) & 7 with the window.
constexpr int64_t fetcher_highest = 7;
constexpr int64_t fifo_length = 8;              // display.h GB_FIFO_LENGTH
constexpr int64_t vram_top = 0x3FFF;            // both banks of video RAM
constexpr int64_t oam_search_batch = 80;        // display.c: GB_BATCHPOINT(display, 5, 80), in clocks
constexpr int64_t longest_drawing_batch = 300;  // display.c mode3_batching_length: 0, 167 + (SCX & 7) or 300
constexpr int64_t speed_switch_halt = 0x20008;  // sm83_cpu.c stop: the CPU's halt while its speed switches
constexpr int64_t infrared_highest = 2 * 240 + 31500 + 268;  // timing.c IR_MAX
// The most a line holds is line_length + 1; the range takes 8 clocks as a margin (see cycles_for_line).
constexpr int64_t line_clocks_highest = line_length + 8;
// The display's two points where it leaves time for later.
constexpr int32_t display_oam_batch_state = 5;
constexpr int32_t display_drawing_batch_state = 3;

// clang-format off
constexpr range_field ranges[] = {
    // gb.c GB_init: the model the core is made as; nothing else changes it.
    RANGE(section_core, model, GB_MODEL_CGB_E, GB_MODEL_CGB_E),
    // sm83_cpu.c ei, di, reti and the interrupt dispatch: true or false.
    RANGE(section_core, ime, 0, 1),
    // memory.c SVBK write: value & 7, 0 made 1; gb.c GB_reset_internal: 1.
    RANGE(section_core, cgb_ram_bank, 1, 7),
    // timing.c ir_run: counts up to IR_MAX and down to 0.
    RANGE(section_core, ir_sensor, 0, infrared_highest),
    // memory.c HDMA5 write: (value & 0x7F) + 1; GB_hdma_run counts it down to 0.
    RANGE(section_dma, hdma_steps_left, 0, 0x80),
    // display.c GB_display_run: down to minus a frame (the LCD-off sleep of up to LCDC_PERIOD clocks); above 0 only
    // at its two batch points, below twice the batch (display_acceptable).
    RANGE(section_timing, display_cycles, -2 * frame_length, 2 * longest_drawing_batch),
    // timing.c timers_run: its sleeps of 3 and 4 clocks leave -3..0; sm83_cpu.c stop: -4. Its states 0, 1, 2.
    RANGE(section_timing, div_cycles, -4, 0),
    RANGE(section_timing, div_state, 0, 2),
    // timing.c advance_tima_state_machine: the enumeration's three values.
    RANGE(section_timing, tima_reload_state, sameboy_state::GB_TIMA_RUNNING, sameboy_state::GB_TIMA_RELOADED),
    // timing.c and gb.c: counted up to 8, which becomes 0.
    RANGE(section_timing, serial_count, 0, 7),
    // sm83_cpu.c stop: 0x20008, 6 and 1, 2 or 5; timing.c GB_advance_cycles counts each down to 0.
    RANGE(section_timing, speed_switch_halt_countdown, 0, speed_switch_halt),
    RANGE(section_timing, speed_switch_countdown, 0, 6),
    RANGE(section_timing, speed_switch_freeze, 0, 5),
    // display.c GB_display_run: mode3_batching_length's answer.
    RANGE(section_timing, mode3_batching_length, 0, longest_drawing_batch),
    // apu.c: the duty positions and the wave's are stepped & 7 and & 0x1F, or set to 0.
    RANGE(section_apu, apu.square_channels[0].current_sample_index, 0, 7),
    RANGE(section_apu, apu.square_channels[1].current_sample_index, 0, 7),
    RANGE(section_apu, apu.wave_channel.current_sample_index, 0, 31),
    // apu.c NR32 write: 4, 0, 1 or 2; GB_apu_init: 4; the APU switched off: 0.
    RANGE(section_apu, apu.wave_channel.shift, 0, 4),
    // apu.c: ((NR10 >> 4) & 7) ^ 7, or stepped & 7.
    RANGE(section_apu, apu.square_sweep_countdown, 0, 7),
    // apu.c: the enumeration's three values.
    RANGE(section_apu, apu.skip_div_event, GB_apu_t::GB_SKIP_DIV_EVENT_INACTIVE,
          GB_apu_t::GB_SKIP_DIV_EVENT_SKIP),
    // display.c GB_display_run: lines 0..143, then 144..152, then 153; GB_lcd_off: 0.
    RANGE(section_video, current_line, 0, last_line),
    // display.c: 0 at the drawing's start, one a pixel up to 160; render_line's batch and a cut line: 160.
    RANGE(section_video, lcd_x, 0, picture_width),
    // display.c GB_display_run: the line's clocks so far, each sleep's counted as it begins (0 at the line's end
    // and through its OAM search). Twice them and the time still owed (negative while a sleep is under way) stay
    // within the line's 912 half clocks (display_acceptable); the sleeps that late in a line are of 1 or 2 clocks
    // (the drawing's and its horizontal blank's), with under 4 half clocks still owed: at most 457. (The 8 clocks
    // the first line after the LCD is switched on gains cut that line short earlier; they make it no longer.)
    // Taken up to 464, a chosen margin over that count, so that a sleep it missed refuses no state the core
    // writes; display_acceptable holds the line's end itself.
    RANGE(section_video, cycles_for_line, 0, line_clocks_highest),
    RANGE(section_video, fetcher_state, 0, fetcher_highest),
    // display.c fifo_push_bg_row: 8; fifo_overlay_object_row fills to 8; fifo_pop takes one; fifo_clear: 0.
    RANGE(section_video, bg_fifo.size, 0, fifo_length),
    RANGE(section_video, oam_fifo.size, 0, fifo_length),
    // display.c add_object_from_index: stops at 10; the line's drawing counts down.
    RANGE(section_video, n_visible_objs, 0, line_objects),
    RANGE(section_video, orig_n_visible_objs, 0, line_objects),
    // display.c GB_display_run: the OAM search's loop index, 40 when it is done.
    RANGE(section_video, oam_search_index, 0, oam_objects),
    // display.c advance_fetcher_state_machine: a tile's row in either bank, at most 0x37FF (the CGB-D glitch that
    // steps it below 0 is not this model's); any address of video RAM, where it is read, is safe.
    RANGE(section_video, last_tile_data_address, 0, vram_top),
    // display.c: the enumeration's two values.
    RANGE(section_video, frame_skip_state, 0, 1),
};
// clang-format on

constexpr bool ranges_inside_their_sections() {
  for (const range_field &f : ranges) {
    if (f.offset < section_starts[f.section] || f.offset + f.width > section_starts[f.section + 1]) {
      return false;
    }
  }
  return true;
}
static_assert(ranges_inside_their_sections(), "a range is listed under another section");

int64_t field_value(const adapter_values *values, const uint8_t *bytes, const range_field &f) {
  const uint8_t *at = bytes + state_offset(values, f.section, f.offset);
  switch (f.width) {
    case 1:
      return f.is_signed ? static_cast<int8_t>(at[0]) : at[0];
    case 2: {
      uint16_t value = 0;
      std::memcpy(&value, at, sizeof value);
      return f.is_signed ? static_cast<int16_t>(value) : value;
    }
    default:
      return f.is_signed ? int64_t{static_cast<int32_t>(get32(at))} : int64_t{get32(at)};
  }
}

bool in_range(const adapter_values *values, const uint8_t *bytes, const range_field &f) {
  const int64_t value = field_value(values, bytes, f);
  return value >= f.lowest && value <= f.highest;
}

bool ranges_acceptable(const adapter_values *values, const uint8_t *bytes) {
  return std::all_of(std::begin(ranges), std::end(ranges),
                     [&](const range_field &f) { return in_range(values, bytes, f); });
}

// Where each state of SameBoy's display machine lies in a frame: the lines its current line can be on then
// (display.c GB_display_run: the state each GB_SLEEP and GB_BATCHPOINT stores, on the lines it runs on; 9 from
// its cut-off of a long line). The machine's start (0: the reset, GB_lcd_off and the LCDC write that switches the
// LCD on) and the LCD switched off (1) take any line: both go to the first line before they draw. The states of
// the original Game Boy (23, 42) never occur on this model.
struct display_step {
  int32_t state;
  int64_t first_line;
  int64_t last_line;
};
// clang-format off
constexpr display_step display_steps[] = {
    {0, 0, last_line}, {1, 0, last_line},
    // the first line after the LCD was switched on
    {2, 0, 0}, {34, 0, 0}, {37, 0, 0}, {38, 0, 0},
    // the drawn lines: the OAM search, the drawing and the horizontal blank, and a line cut short (9, 28, 43)
    {3, 0, drawn_lines - 1}, {4, 0, drawn_lines - 1}, {5, 0, drawn_lines - 1}, {6, 0, drawn_lines - 1},
    {7, 0, drawn_lines - 1}, {8, 0, drawn_lines - 1}, {9, 0, drawn_lines - 1}, {10, 0, drawn_lines - 1},
    {11, 0, drawn_lines - 1}, {20, 0, drawn_lines - 1}, {21, 0, drawn_lines - 1}, {22, 0, drawn_lines - 1},
    {27, 0, drawn_lines - 1}, {28, 0, drawn_lines - 1}, {31, 0, drawn_lines - 1}, {32, 0, drawn_lines - 1},
    {33, 0, drawn_lines - 1}, {35, 0, drawn_lines - 1}, {36, 0, drawn_lines - 1}, {39, 0, drawn_lines - 1},
    {40, 0, drawn_lines - 1}, {41, 0, drawn_lines - 1}, {43, 0, drawn_lines - 1},
    // the vertical blank's lines, then its last line
    {12, drawn_lines, last_line - 1}, {13, drawn_lines, last_line - 1}, {24, drawn_lines, last_line - 1},
    {26, drawn_lines, last_line - 1},
    {14, last_line, last_line}, {15, last_line, last_line}, {16, last_line, last_line},
    {17, last_line, last_line}, {19, last_line, last_line}, {29, last_line, last_line},
};
// clang-format on

constexpr range_field display_state_field = RANGE(section_timing, display_state, 0, 0);
constexpr range_field display_cycles_field = RANGE(section_timing, display_cycles, 0, 0);
constexpr range_field batching_length_field = RANGE(section_timing, mode3_batching_length, 0, 0);
constexpr range_field current_line_field = RANGE(section_video, current_line, 0, 0);
constexpr range_field line_cycles_field = RANGE(section_video, cycles_for_line, 0, 0);
constexpr range_field lcdc_field = RANGE(section_hram, io_registers[GB_IO_LCDC], 0, 0);

// The display machine's state, its line and its time:
// - the state is one of its states, on a line that state can be on; with the LCD switched off it is the
//   start or the LCD-off state, and the LCD-off state only then (memory.c LCDC write: GB_lcd_off, or the start
//   when it switches the LCD on);
// - the time left over is not above 0 (timing.h GB_SLEEP returns only then), except where the machine leaves
//   time for later (GB_BATCHPOINT: the OAM search, the drawing of a line), and then less than twice what it
//   leaves (SameBoy would otherwise cut the line short again and again without end);
// - twice the line's clocks and the time left over are within the line's 912 half clocks: GB_display_run cuts a
//   line off before a run would take them past its end; the other places that set the line's clocks lower them
//   (0 for the rest of the horizontal blank, 0 or 2 after a cut) or raise them within a line's first 100 clocks
//   (84 at the end of its OAM search, the 8 the first line after the LCD is switched on gains), where no run (at
//   most 510 half clocks, GB_advance_cycles) reaches the line's end. So every line length the colour model
//   stores is taken.
bool display_acceptable(const adapter_values *values, const uint8_t *bytes) {
  const int64_t state = field_value(values, bytes, display_state_field);
  const int64_t line = field_value(values, bytes, current_line_field);
  const auto step = std::find_if(std::begin(display_steps), std::end(display_steps),
                                 [&](const display_step &s) { return s.state == state; });
  if (step == std::end(display_steps) || line < step->first_line || line > step->last_line) {
    return false;
  }
  const bool lcd_on = (field_value(values, bytes, lcdc_field) & GB_LCDC_ENABLE) != 0;
  if (lcd_on ? state == 1 : state > 1) {
    return false;
  }
  const int64_t cycles = field_value(values, bytes, display_cycles_field);
  int64_t left_over = 0;
  if (state == display_oam_batch_state) {
    left_over = 2 * oam_search_batch - 1;
  } else if (state == display_drawing_batch_state) {
    left_over = 2 * field_value(values, bytes, batching_length_field) - 1;
  }
  return cycles <= left_over && 2 * field_value(values, bytes, line_cycles_field) + cycles <= 2 * line_length;
}

// The positions that are no plain range:
// - the drawing's position in the line (display.c): -16 at a line's start (-15 after a line cut off), counted up
//   one a pixel to 160 (render_pixel_if_possible; render_line's batch), held as a byte; -17 is a value
//   render_pixel_if_possible tests for;
// - the OAM DMA's destination (memory.c): 0xFF from the DMA register's write, then GB_dma_run counts it on
//   through 0 to 0xA0 while it copies and 0xA1 when it is done, as gb.c's reset sets it;
// - the OAM row the CPU last accessed (display.c): 0 at a line's start, 0xFF after the OAM search and with the
//   LCD off; the original Game Boy's search steps it through the OAM's rows up to 0xA0.
constexpr range_field line_position_field = RANGE(section_video, position_in_line, 0, 0);
constexpr range_field dma_destination_field = RANGE(section_dma, dma_current_dest, 0, 0);
constexpr range_field oam_row_field = RANGE(section_video, accessed_oam_row, 0, 0);
constexpr int64_t before_line = 256 - 17;
constexpr int64_t dma_inactive = 0xA1;
constexpr int64_t dma_starting = 0xFF;
constexpr int64_t oam_size = 0xA0;
constexpr int64_t no_oam_row = 0xFF;

bool positions_acceptable(const adapter_values *values, const uint8_t *bytes) {
  const int64_t position = field_value(values, bytes, line_position_field);
  const int64_t dma = field_value(values, bytes, dma_destination_field);
  const int64_t row = field_value(values, bytes, oam_row_field);
  return (position <= picture_width || position >= before_line) && (dma <= dma_inactive || dma == dma_starting) &&
         (row <= oam_size || row == no_oam_row);
}

// The objects found on the line are OAM entries (0 to 39: display.c add_object_from_index), and each pixel waiting
// in the two FIFOs has a colour of 0 to 3 (two bits of the tile's row), a palette of 0 to 7 (attributes & 7, or
// 0 and 1) and a bool for its priority (display.c fifo_push_bg_row, fifo_overlay_object_row; the rest are
// cleared to 0): the drawing indexes the OAM, the palettes and the palette registers' bits with them.
bool fifo_acceptable(const adapter_values *values, const uint8_t *bytes, size_t fifo_offset) {
  const uint8_t *items = bytes + state_offset(values, section_video, fifo_offset + offsetof(GB_fifo_t, fifo));
  for (size_t i = 0; i < GB_FIFO_LENGTH; ++i) {
    const uint8_t *item = items + i * sizeof(GB_fifo_item_t);
    if (item[offsetof(GB_fifo_item_t, pixel)] > 3 || item[offsetof(GB_fifo_item_t, palette)] > 7 ||
        item[offsetof(GB_fifo_item_t, bg_priority)] > 1) {
      return false;
    }
  }
  return true;
}

bool objects_acceptable(const adapter_values *values, const uint8_t *bytes) {
  const uint8_t *objects = bytes + state_offset(values, section_video, offsetof(sameboy_state, visible_objs));
  return std::all_of(objects, objects + line_objects, [](uint8_t object) { return object < oam_objects; }) &&
         fifo_acceptable(values, bytes, offsetof(sameboy_state, bg_fifo)) &&
         fifo_acceptable(values, bytes, offsetof(sameboy_state, oam_fifo));
}

// The serial clock's divider bit: a transfer's bit moves each time that bit of the divider falls (timing.c
// GB_set_internal_div_counter). SameBoy stores only the slow clock's bit, 0x80 (gb.c reset, memory.c SC write), and
// the colour model's fast clock's, 0x04 (memory.c SC write). Any other mask moves the bits at another rate, and
// 0, 1 or 2 (bits the divider never lets fall) never: a game waiting on its transfer would wait for ever.
constexpr range_field serial_mask_field = RANGE(section_timing, serial_mask, 0, 0);
constexpr int64_t serial_slow_clock = 0x80;
constexpr int64_t serial_fast_clock = 0x04;

bool serial_acceptable(const adapter_values *values, const uint8_t *bytes) {
  const int64_t mask = field_value(values, bytes, serial_mask_field);
  return mask == serial_slow_clock || mask == serial_fast_clock;
}

bool state_acceptable(const adapter_values *values, const uint8_t *bytes) {
  return layout_acceptable(values, bytes) && flags_acceptable(values, bytes) && ranges_acceptable(values, bytes) &&
         display_acceptable(values, bytes) && positions_acceptable(values, bytes) &&
         objects_acceptable(values, bytes) && serial_acceptable(values, bytes);
}

int sameboy_load_state(kestrin_core *core, const uint8_t *bytes, size_t size) {
  GB_gameboy_t *gb = gb_of(core);
  adapter_values *values = values_of(gb);
  if (size != GB_get_save_state_size(gb) || !state_acceptable(values, bytes)) {
    return -1;
  }
  // SameBoy reads the memories straight into the instance before it checks everything; a refusal puts the
  // instance and its memories back as they were.
  const backup_parts parts = parts_of(gb);
  keep(parts, values->backup.get());
  if (GB_load_state_from_buffer(gb, bytes, size) != 0) {
    restore(parts, values->backup.get());
    return -1;
  }
  return 0;
}

uint8_t *sameboy_memory(kestrin_core *core, int region, uint64_t *size, uint16_t *bank) {
  // clang-format off
  static constexpr GB_direct_access_t areas[kestrin_core_region_count] = {
      GB_DIRECT_ACCESS_RAM, GB_DIRECT_ACCESS_VRAM, GB_DIRECT_ACCESS_OAM,       GB_DIRECT_ACCESS_HRAM,
      GB_DIRECT_ACCESS_IO,  GB_DIRECT_ACCESS_ROM,  GB_DIRECT_ACCESS_CART_RAM,  GB_DIRECT_ACCESS_BGP,
      GB_DIRECT_ACCESS_OBP,
  };
  // clang-format on
  size_t area_size = 0;
  uint16_t area_bank = 0;
  auto *memory = static_cast<uint8_t *>(GB_get_direct_access(gb_of(core), areas[region], &area_size, &area_bank));
  *size = area_size;
  *bank = area_bank;
  return area_size ? memory : nullptr;
}

// SameBoy's side-effect-free read still calls its read callback; a peek (often made from inside a hook) must
// not reach the read hook, so the callback is lifted for the read.
uint8_t sameboy_peek(kestrin_core *core, uint16_t address) {
  GB_gameboy_t *gb = gb_of(core);
  if (!core->hooks.read) {
    return GB_safe_read_memory(gb, address);
  }
  GB_set_read_memory_callback(gb, nullptr);
  const uint8_t value = GB_safe_read_memory(gb, address);
  GB_set_read_memory_callback(gb, on_read);
  return value;
}

void sameboy_write_vram(kestrin_core *core, size_t offset, const uint8_t *bytes, size_t length) {
  size_t size = 0;
  uint16_t bank = 0;
  auto *vram = static_cast<uint8_t *>(GB_get_direct_access(gb_of(core), GB_DIRECT_ACCESS_VRAM, &size, &bank));
  if (vram && size >= offset + length) {
    std::memcpy(vram + offset, bytes, length);
  }
}

void sameboy_registers(kestrin_core *core, kestrin_core_register_set *out) {
  const GB_registers_t *registers = GB_get_registers(gb_of(core));
  *out = {registers->af, registers->bc, registers->de, registers->hl, registers->sp, registers->pc};
}

void sameboy_set_registers(kestrin_core *core, const kestrin_core_register_set *in) {
  GB_registers_t *registers = GB_get_registers(gb_of(core));
  registers->af = in->af;
  registers->bc = in->bc;
  registers->de = in->de;
  registers->hl = in->hl;
  registers->sp = in->sp;
  registers->pc = in->pc;
}

void sameboy_hooks_changed(kestrin_core *core) {
  GB_gameboy_t *gb = gb_of(core);
  GB_set_execution_callback(gb, core->hooks.execute ? on_execute : nullptr);
  GB_set_read_memory_callback(gb, core->hooks.read ? on_read : nullptr);
  GB_set_write_memory_callback(gb, core->hooks.write ? on_write : nullptr);
  GB_set_vblank_callback(gb, core->hooks.vblank ? on_vblank : nullptr);
}

// The adapter reads SameBoy's instance through the header's layout (the frame-end flag); that layout must be
// the one the library was built with.
bool layout_matches(GB_gameboy_t *gb) {
  size_t size = 0;
  uint16_t bank = 0;
  const auto *hram = static_cast<const char *>(GB_get_direct_access(gb, GB_DIRECT_ACCESS_HRAM, &size, &bank));
  return GB_allocation_size() == sizeof(sameboy_state) &&
         hram - reinterpret_cast<const char *>(gb) == static_cast<ptrdiff_t>(offsetof(sameboy_state, hram));
}

void configure(kestrin_core *core, GB_gameboy_t *gb, const kestrin_core_options *options) {
  GB_set_user_data(gb, core);
  GB_set_log_callback(gb, silence);  // refusals are the operations' results; SameBoy's own words add nothing
  // Frames are run as fast as asked: SameBoy neither sleeps to real time nor skips frames.
  GB_set_turbo_mode(gb, true, true);
  GB_set_turbo_cap(gb, 0);
  GB_set_rgb_encode_callback(gb, encode_rgb);
  kestrin_core_set_colour_correction(core, options ? options->colour_correction : 0);
  GB_set_pixels_output(gb, core->pixels);
  if (options && options->rendering_off) {
    GB_set_rendering_disabled(gb, true);
  }
  if (options && options->sample_rate) {
    values_of(gb)->audio = 1;
    GB_set_sample_rate(gb, options->sample_rate);
    GB_set_highpass_filter_mode(gb, GB_HIGHPASS_ACCURATE);
    GB_apu_set_sample_callback(gb, on_sample);
  }
  GB_set_emulate_joypad_bouncing(gb, false);
  GB_set_key_mask(gb, static_cast<GB_key_mask_t>(0));
}

}  // namespace

const kestrin_core_ops kestrin_core_sameboy_ops = {
    sameboy_destroy,        sameboy_set_joypad_bouncing,
    sameboy_set_keys,       sameboy_set_colour_correction,
    sameboy_convert_rgb555, sameboy_set_sample_rate,
    sameboy_run_frame,      sameboy_sram_size,
    sameboy_load_sram,      sameboy_save_sram,
    sameboy_state_size,     sameboy_save_state,
    sameboy_load_state,     sameboy_memory,
    sameboy_peek,           sameboy_write_vram,
    sameboy_registers,      sameboy_set_registers,
    sameboy_hooks_changed,  kestrin_core_version_sameboy,
};

#if KESTRIN_TEST_SEAMS
int kestrin_core_sameboy_seam_switch_sets() { return switch_sets.load(std::memory_order_relaxed); }

size_t kestrin_core_sameboy_seam_state_offset(kestrin_core *core, size_t instance_offset) {
  const adapter_values *values = values_of(gb_of(core));
  for (size_t i = 0; i < state_sections; ++i) {
    if (instance_offset >= section_starts[i] && instance_offset < section_starts[i + 1]) {
      return state_offset(values, i, instance_offset);
    }
  }
  return SIZE_MAX;
}

size_t kestrin_core_sameboy_seam_state_fields(kestrin_core *core, kestrin_core_seam_field *out, size_t capacity) {
  const adapter_values *values = values_of(gb_of(core));
  size_t count = 0;
  const auto add = [&](size_t section, size_t offset, uint32_t width) {
    if (count < capacity) {
      out[count] = {state_offset(values, section, offset), width};
    }
    ++count;
  };
  for (const flag_field &f : truth_values) {
    add(f.section, f.offset, 1);
  }
  for (const range_field &f : ranges) {
    add(f.section, f.offset, f.width);
  }
  for (const range_field &f :
       {display_state_field, line_position_field, dma_destination_field, oam_row_field, serial_mask_field}) {
    add(f.section, f.offset, f.width);
  }
  for (size_t i = 0; i < line_objects; ++i) {
    add(section_video, offsetof(sameboy_state, visible_objs) + i, 1);
  }
  for (size_t fifo : {offsetof(sameboy_state, bg_fifo), offsetof(sameboy_state, oam_fifo)}) {
    for (size_t i = 0; i < GB_FIFO_LENGTH; ++i) {
      const size_t item = fifo + offsetof(GB_fifo_t, fifo) + i * sizeof(GB_fifo_item_t);
      for (size_t byte : {offsetof(GB_fifo_item_t, pixel), offsetof(GB_fifo_item_t, palette),
                          offsetof(GB_fifo_item_t, bg_priority)}) {
        add(section_video, item + byte, 1);
      }
    }
  }
  return count;
}
#endif

int kestrin_core_sameboy_init(kestrin_core *core, const uint8_t *rom, size_t size,
                              const kestrin_core_options *options) {
  switch_randomness_off();
  void *block = std::calloc(1, instance_size() + sizeof(adapter_values));
  if (!block) {
    return -1;
  }
  auto *gb = static_cast<GB_gameboy_t *>(block);
  GB_init(gb, GB_MODEL_CGB_E);
  auto *values = new (static_cast<char *>(block) + instance_size()) adapter_values{};
  core->handle = gb;
  const auto fail = [&] {
    values->~adapter_values();
    GB_free(gb);
    std::free(block);
    core->handle = nullptr;
    return -1;
  };
  if (!layout_matches(gb)) {
    return fail();
  }
  GB_load_boot_rom_from_buffer(gb, kestrin_cgb_boot_rom.data(), kestrin_cgb_boot_rom_size);
  GB_load_rom_from_buffer(gb, rom, size);
  configure(core, gb, options);
  values->backup.reset(new (std::nothrow) uint8_t[backup_size(parts_of(gb))]);
  if (!values->backup || !learn_layout(gb, values)) {
    return fail();
  }
  return 0;
}
