// The emulation core behind one table of operations. Everything that runs or inspects a game goes through a
// `kestrin_core`; the back ends (mGBA "Fast", SameBoy "Accurate", the tests' fake) fill `kestrin_core_ops`.
//
// Contract in short:
// - A core belongs to the thread that created it; its hooks run inside kestrin_core_run_frame on that thread.
// - The picture is 160x144 pixels, row by row, each 0xFFRRGGBB. Audio goes into a ring of 16384 stereo
//   frames (left, right, signed 16-bit) inside the core; when it is full, new frames are dropped.
// - Memory regions are addressed by index (kestrin_core_region_*); the pointers are the back end's live
//   storage, so writes through them change the running game.
// - Creating, running and taking audio allocate nothing after creation.
// - The forwarding operations take a core that exists (no null); create and destroy accept none.
#pragma once

#include <cstddef>
#include <cstdint>

struct kestrin_core;

// Picture size in pixels and audio ring size in stereo frames.
inline constexpr int kestrin_core_width = 160;
inline constexpr int kestrin_core_height = 144;
inline constexpr size_t kestrin_core_ring_frames = 16384;
// The smallest ROM image a core accepts (two banks of 16 KiB).
inline constexpr size_t kestrin_core_min_rom_size = 32768;

// Kinds of core. kestrin_core_kind_available tells which are built into this program.
inline constexpr int32_t kestrin_core_kind_sameboy = 0;
inline constexpr int32_t kestrin_core_kind_mgba = 1;

// The cores' identities as savestates and routes record them.
inline constexpr const char kestrin_core_version_sameboy[] = "sameboy-1.0.3";
inline constexpr const char kestrin_core_version_mgba[] = "mgba-c3c8e5e8";

// The sentence for a user who asks for the Accurate core in a build without SameBoy.
inline constexpr const char kestrin_core_sameboy_absent[] = "the Accurate core (SameBoy) is not part of this build";

// Joypad bits (kestrin_core_set_keys; 1 = held).
enum : uint8_t {
  kestrin_key_right = 1,
  kestrin_key_left = 2,
  kestrin_key_up = 4,
  kestrin_key_down = 8,
  kestrin_key_a = 16,
  kestrin_key_b = 32,
  kestrin_key_select = 64,
  kestrin_key_start = 128,
};

// Memory regions (kestrin_core_memory) with their sizes in bytes and the bank reported with them.
enum : int {
  kestrin_core_region_wram = 0,         // 32768: all 8 banks of 4 KiB; bank = the one switched in at D000
  kestrin_core_region_vram = 1,         // 16384: both banks of 8 KiB; bank = the VRAM bank selected
  kestrin_core_region_oam = 2,          // 160; bank 0
  kestrin_core_region_hram = 3,         // 127 (FF80-FFFE); bank 0
  kestrin_core_region_io = 4,           // 128 (FF00-FF7F); bank 0
  kestrin_core_region_rom = 5,          // the ROM's size; bank = the ROM bank at 4000
  kestrin_core_region_cart_ram = 6,     // the cartridge RAM's size; bank = the RAM bank switched in
  kestrin_core_region_bg_palette = 7,   // 64; bank 0
  kestrin_core_region_obj_palette = 8,  // 64; bank 0
};
inline constexpr int kestrin_core_region_count = 9;

// Vblank hook types, in SameBoy's numbering; both back ends give the same four.
enum : uint32_t {
  kestrin_vblank_normal = 0,      // a normal frame
  kestrin_vblank_lcd_off = 1,     // a frame while the LCD is off (white picture)
  kestrin_vblank_artificial = 2,  // the LCD was switched on: a blank (white) frame, given at once
  kestrin_vblank_repeat = 3,      // the first frame after LCD-on repeats the previous picture
};

struct kestrin_core_options {
  uint32_t sample_rate;       // output audio in Hz; 0 = the core produces no audio, ever
  int32_t colour_correction;  // non-zero = on
  int32_t kind;               // kestrin_core_kind_*; any other value is refused
  int32_t rendering_off;      // non-zero = no pictures (cores that only compute)
};

// The four hooks; each may be absent. `user` is the hook user given to kestrin_core_set_hooks.
struct kestrin_core_hooks {
  // Before each instruction the game CPU executes.
  void (*execute)(void *user, uint16_t pc, uint8_t opcode, uint16_t sp);
  // For memory reads by the game CPU (on mGBA also by OAM DMA).
  void (*read)(void *user, uint16_t address, uint16_t sp);
  // Before a CPU write takes effect; the write always goes ahead.
  void (*write)(void *user, uint16_t address, uint8_t value);
  // At each frame end, with a kestrin_vblank_* type.
  void (*vblank)(void *user, uint32_t type);
};

// AF, BC, DE, HL, SP, PC in this order (A in the high byte of AF).
struct kestrin_core_register_set {
  uint16_t af;
  uint16_t bc;
  uint16_t de;
  uint16_t hl;
  uint16_t sp;
  uint16_t pc;
};

// A back end's table. The front (kestrin_core_*) checks arguments before it forwards, as noted there; the
// back end may assume them checked. `destroy` frees the back end's handle only (the front frees the core).
struct kestrin_core_ops {
  void (*destroy)(kestrin_core *core);
  int (*set_joypad_bouncing)(kestrin_core *core, int on);
  void (*set_keys)(kestrin_core *core, uint8_t keys);
  void (*set_colour_correction)(kestrin_core *core, int on);
  uint32_t (*convert_rgb555)(kestrin_core *core, uint16_t colour);
  void (*set_sample_rate)(kestrin_core *core, uint32_t rate);
  void (*run_frame)(kestrin_core *core);
  size_t (*sram_size)(kestrin_core *core);
  int (*load_sram)(kestrin_core *core, const uint8_t *bytes, size_t size);
  int (*save_sram)(kestrin_core *core, uint8_t *buffer, size_t size);
  size_t (*state_size)(kestrin_core *core);
  int (*save_state)(kestrin_core *core, uint8_t *buffer, size_t size);
  int (*load_state)(kestrin_core *core, const uint8_t *bytes, size_t size);
  // Region 0..8 only; size and bank are never null here.
  uint8_t *(*memory)(kestrin_core *core, int region, uint64_t *size, uint16_t *bank);
  uint8_t (*peek)(kestrin_core *core, uint16_t address);
  // offset + length fits the 16 KiB region here.
  void (*write_vram)(kestrin_core *core, size_t offset, const uint8_t *bytes, size_t length);
  void (*registers)(kestrin_core *core, kestrin_core_register_set *out);
  void (*set_registers)(kestrin_core *core, const kestrin_core_register_set *registers);
  void (*hooks_changed)(kestrin_core *core);
  // The core's identity as savestates and routes record it.
  const char *version;
};

// One allocation, zeroed at creation, owned by its creator and freed by kestrin_core_destroy. Back ends fill
// `pixels` and the audio ring (through kestrin_core_ring_append); everyone else uses the operations below.
struct kestrin_core {
  const kestrin_core_ops *ops;
  int32_t kind;
  void *handle;               // the back end's own state, owned by the core
  int32_t colour_correction;  // 0 or 1, the last value given to kestrin_core_set_colour_correction
  kestrin_core_hooks hooks;
  void *hook_user;
  uint32_t pixels[kestrin_core_width * kestrin_core_height];
  int16_t ring[kestrin_core_ring_frames * 2];  // interleaved left, right
  uint64_t ring_read;                          // 0..16383: the oldest frame
  uint64_t ring_count;                         // 0..16384: frames held
};

// Creation and destruction.
// kestrin_core_create refuses (none) a missing image, one under 32768 bytes, a kind other than 0 and 1, a
// kind that is not built in (kestrin_core_kind_available), a failed allocation and a back end that cannot
// start. Absent options mean SameBoy, no audio, colour correction off, rendering on. The image is copied.
kestrin_core *kestrin_core_create(const uint8_t *rom, size_t size, const kestrin_core_options *options);
void kestrin_core_destroy(kestrin_core *core);
// 1 when cores of this kind can be created in this build, else 0. Callers that take SameBoy as a default
// ask this first and fall back to the Fast core (mGBA).
int kestrin_core_kind_available(int32_t kind);
// 0 when cores of this kind can be created in this build; else -1 with the user's sentence in `msg`
// (kestrin_core_sameboy_absent for kind 0).
int kestrin_core_kind_check(int32_t kind, char *msg, size_t msg_size);

int32_t kestrin_core_kind(const kestrin_core *core);
// SameBoy switches its joypad-bounce emulation and gives 0; mGBA has none: 0 for off, -1 for on.
int kestrin_core_set_joypad_bouncing(kestrin_core *core, int on);
// Joypad bits (kestrin_key_*). Of opposite directions held together the game sees right and up alone: mGBA's
// adapter clears left under right and down under up; SameBoy's passes the mask as given and SameBoy drops them.
void kestrin_core_set_keys(kestrin_core *core, uint8_t keys);
void kestrin_core_set_colour_correction(kestrin_core *core, int on);
int kestrin_core_colour_correction(const kestrin_core *core);
// RGB555 (red in bits 0-4) to 0xFFRRGGBB with the core's current colour correction.
uint32_t kestrin_core_convert_rgb555(kestrin_core *core, uint16_t colour);
// Rate in Hz; 0 is ignored. A core created without audio stays silent.
void kestrin_core_set_sample_rate(kestrin_core *core, uint32_t rate);
// Runs to the next frame end (of any vblank type); hooks fire inside. A back end may end a run without a
// frame end when none comes for several frames' time (only a corrupt savestate does that), so that the
// caller never stalls.
void kestrin_core_run_frame(kestrin_core *core);
// The last frame: 160x144 0xFFRRGGBB, row by row; valid as long as the core.
const uint32_t *kestrin_core_pixels(const kestrin_core *core);
// Moves min(frames held, capacity / 2) stereo frames into `samples` (left, right, ...), oldest first, and
// gives the number of samples written (frames x 2). Capacity is in samples.
size_t kestrin_core_take_audio(kestrin_core *core, int16_t *samples, size_t capacity);

// Battery RAM and savestates. Load and save give -1 (and touch nothing) unless the size is exactly the
// size given by the matching size operation; load_state also refuses data the back end does not accept.
size_t kestrin_core_sram_size(kestrin_core *core);
int kestrin_core_load_sram(kestrin_core *core, const uint8_t *bytes, size_t size);
int kestrin_core_save_sram(kestrin_core *core, uint8_t *buffer, size_t size);
size_t kestrin_core_state_size(kestrin_core *core);
int kestrin_core_save_state(kestrin_core *core, uint8_t *buffer, size_t size);
int kestrin_core_load_state(kestrin_core *core, const uint8_t *bytes, size_t size);

// "sameboy-1.0.3" or "mgba-c3c8e5e8". kestrin_core_kind_version needs no core: "mgba-c3c8e5e8" for kind 1,
// "sameboy-1.0.3" for any other.
const char *kestrin_core_version(const kestrin_core *core);
const char *kestrin_core_kind_version(int32_t kind);

// A region's live storage, its size in bytes and its current bank. An index outside 0..8 gives none with
// size 0 and bank 0. Either out pointer may be absent.
uint8_t *kestrin_core_memory(kestrin_core *core, int region, uint64_t *size, uint16_t *bank);
// The byte the CPU would see at the address in the current banks, with no side effect.
uint8_t kestrin_core_peek(kestrin_core *core, uint16_t address);
// Writes `length` bytes at `offset` of the 16 KiB video RAM region, only when they fit; else nothing.
void kestrin_core_write_vram(kestrin_core *core, size_t offset, const uint8_t *bytes, size_t length);
// Fills `out` and gives it back (the output comes first).
kestrin_core_register_set *kestrin_core_registers(kestrin_core_register_set *out, kestrin_core *core);
void kestrin_core_set_registers(kestrin_core *core, const kestrin_core_register_set *registers);
// Copies the four hooks and their user (none clears all four and the user); the back end then pays only for
// the hooks that are set.
void kestrin_core_set_hooks(kestrin_core *core, const kestrin_core_hooks *hooks, void *user);

// Back-end side.

// A back end's initialisation: fills core->handle and makes the core ready to run its first frame. It gets
// the checked image and the options (or none); 0 on success, -1 when it cannot start (it leaves nothing
// behind: the front frees the core without calling destroy).
using kestrin_core_init_fn = int (*)(kestrin_core *core, const uint8_t *rom, size_t size,
                                     const kestrin_core_options *options);
// The creation step under kestrin_core_create: checks the image and the kind as kestrin_core_create does
// (availability aside), allocates the zeroed core with `ops`, records the kind (0 without options) and
// calls `init`. Back ends and test doubles create their cores through it.
kestrin_core *kestrin_core_create_with(const kestrin_core_ops *ops, kestrin_core_init_fn init, const uint8_t *rom,
                                       size_t size, const kestrin_core_options *options);
// Appends one stereo frame at (read index + count) mod 16384; a full ring drops it (the oldest are kept).
// Inline: the back ends call it for every output frame.
inline void kestrin_core_ring_append(kestrin_core *core, int16_t left, int16_t right) {
  if (core->ring_count >= kestrin_core_ring_frames) {
    return;
  }
  const uint64_t at = (core->ring_read + core->ring_count) % kestrin_core_ring_frames;
  core->ring[2 * at] = left;
  core->ring[2 * at + 1] = right;
  ++core->ring_count;
}

#if KESTRIN_TEST_SEAMS
// A field of a back end's savestate that its load_state checks: where it lies in the state and its width in
// bytes (1, 2 or 4, in the byte order the back end writes). The live-state fuzz targets write the extreme
// values of each.
struct kestrin_core_seam_field {
  size_t offset;
  uint32_t size;
};
#endif
