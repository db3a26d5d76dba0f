// The mGBA back end. mGBA's own loop runs the CPU; the adapter reaches the core interface's promises by
// replacing entries of mGBA's CPU memory table (byte store always; byte load, instruction fetch and
// set-active-region while a read or execute hook is set), by wrapping the OAM DMA and HDMA timing events,
// by stepping the CPU one instruction at a time while an execute hook is set, and by watching LCDC writes.
// mGBA draws straight into the core's picture with the colour table's colours in its renderer's palette.
//
// Times are mGBA's GB timing units (mTimingCurrentTime): 140448 a frame. They are compared as unsigned
// differences, so the 32-bit counter may wrap.
#include "core/core_mgba.h"
#include "core/log.h"

#include "core/mgba_include.h"  // first of the mGBA headers

#include <mgba-util/vfs.h>
#include <mgba/core/blip_buf.h>
#include <mgba/core/config.h>
#include <mgba/core/core.h>
#include <mgba/core/log.h>
#include <mgba/core/timing.h>
#include <mgba/gb/core.h>
#include <mgba/internal/gb/gb.h>
#include <mgba/internal/gb/io.h>
#include <mgba/internal/gb/memory.h>
#include <mgba/internal/gb/renderers/software.h>
#include <mgba/internal/gb/serialize.h>
#include <mgba/internal/gb/video.h>
#include <mgba/internal/sm83/sm83.h>

#include "assets/boot_rom.h"
#include "core/colour.h"

#include <emmintrin.h>  // SSE2, which every x86-64 processor has

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <type_traits>

namespace {

constexpr uint32_t frame_units = 140448;
// The LCD switched on more than this after the last frame end gives an artificial (white) frame at once.
constexpr uint32_t lcd_on_blank_after = 9120;
// A frame end within this of the last real frame end, with the repeat window open, repeats the picture.
constexpr uint32_t repeat_window_units = 134968;
constexpr size_t mgba_own_state_size = 71680;
static_assert(sizeof(GBSerializedState) == mgba_own_state_size, "mGBA's savestate has another size than expected");
// After the cartridge RAM: last frame end, last real frame end (4 bytes each), the two flags (1 byte each).
constexpr size_t frame_values_size = 10;
// After the frame values, the link port's transfer, which mGBA's own state leaves out (see serial_transfer): the
// bits still to come (1 byte), the byte that comes in (1), the bit period (2) and the time to the next bit (4). A
// state that ends with the frame values (saved before the adapter kept the transfer) is taken as well, and loads
// as mGBA's own load leaves the port: no transfer under way.
constexpr size_t serial_part_size = 8;
// After the link port's part, the picture shown at the save: the core's pixels, 4 bytes each (0xFFRRGGBB,
// little-endian). A frame that repeats the picture repeats the one shown before it, which after a load is the saved
// one, as in the game that ran on; without it a core loading a state repeated whatever it showed before (a fresh
// core's zeros, not a picture at all). A state that ends before it (saved before the adapter kept the picture) loads
// with a white picture.
constexpr size_t picture_part_size = sizeof(kestrin_core::pixels);
constexpr uint32_t opaque = 0xFF000000u;
// A run ends at the next frame end; without one for this long (only a state with broken video events can
// do that) it ends anyway, so that a corrupt savestate cannot stall the program.
constexpr int32_t run_limit_units = 4 * frame_units;
// The times to a state's pending events must lie within this of the state's own time (see
// event_times_plausible): a chosen margin, wider than what mGBA stores on both sides.
constexpr int32_t event_time_past = -static_cast<int32_t>(frame_units);
constexpr int32_t event_time_future = 4 * frame_units;

// mGBA's audio as the adapter reads it: 131072 Hz stereo (one blip sample per 32 clocks of 4194304 Hz).
constexpr double mgba_audio_rate = 131072.0;
constexpr double mgba_clock_rate = 4194304.0;
// Frames read from blip_buf and resampled as one block: more than a frame's worth, so that a frame's audio is
// one block. Each read moves blip_buf's remaining deltas to the front of its buffer; reading a frame in small
// pieces made that quadratic.
constexpr int blip_read_frames = 4096;

// blip_buf 1.1.0, as mGBA 0.10.5 builds it, keeps its buffer's layout private (blip_buf.c): this header, then
// size + 18 running deltas of 32 bits. The adapter integrates both channels' deltas at once instead of through
// blip_read_samples, one channel at a time; start checks the header against what blip_buf answers.
struct blip_header {
  uint64_t factor;  // output samples a clock, in units of 2^-52
  uint64_t offset;
  int32_t avail;  // samples ready to read
  int32_t size;
  int32_t integrator;
};
static_assert(sizeof(blip_header) == 32, "blip_buf's deltas start after its header, padded to 8 bytes");
constexpr int blip_extra = 18;  // deltas kept after the ready ones: the steps still to come of the last samples
constexpr int blip_delta_bits = 15;
constexpr int blip_bass_shift = 9;
// blip_set_rates(4194304 Hz, 131072 Hz) stores 2^52 x 131072 / 4194304.
constexpr uint64_t blip_factor = uint64_t{1} << 47;
// mGBA's largest audio buffer: more than a frame's worth (about 2200) at 131072 Hz.
constexpr size_t mgba_audio_buffer = 8192;
constexpr double audio_gain = 0.73;

constexpr uint16_t lcdc_address = 0xFF40;
constexpr uint8_t lcdc_enable = 0x80;
constexpr uint16_t white = 0x7FFF;

using load_fn = uint8_t (*)(SM83Core *, uint16_t);
using store_fn = void (*)(SM83Core *, uint16_t, int8_t);
using region_fn = void (*)(SM83Core *, uint16_t);
using event_fn = void (*)(mTiming *, void *, uint32_t);
using palette_fn = void (*)(GBVideoRenderer *, int, uint16_t);

struct mgba_context {
  mCore *core;
  mCoreCallbacks callbacks;
  // mGBA renders into the core's picture; this keeps the picture of the last frame end while the LCD is
  // switched on shortly after it, for a frame that repeats it.
  uint32_t kept_picture[kestrin_core_width * kestrin_core_height];
  uint32_t colours[kestrin_colour_count];
  uint32_t sample_rate;
  double position;
  double accumulator_left;
  double accumulator_right;
  uint32_t last_frame_end;
  uint32_t last_real_frame_end;
  uint8_t repeat_window;
  uint8_t lcd_turned_on;
  int32_t stop_request;
  mTimingEvent watchdog;  // scheduled while a run goes on; sets the stop request after run_limit_units
  load_fn saved_load8;
  store_fn saved_store8;
  region_fn saved_set_active_region;
  load_fn saved_cpu_load8;
  event_fn saved_dma_service;
  event_fn saved_hdma_service;
  palette_fn saved_write_palette;  // set once the renderer's palette entries are the table's colours
  uint8_t instruction_start;
  int32_t fetch_busy;
  int32_t hdma_busy;
  int32_t rendering_off;
};

mgba_context *context_of(kestrin_core *core) { return static_cast<mgba_context *>(core->handle); }

// The software renderer knows only its output buffer, which is the core's picture.
static_assert(std::is_standard_layout_v<kestrin_core>, "the core is found from its picture");
kestrin_core *core_of_picture(uint32_t *pixels) {
  return reinterpret_cast<kestrin_core *>(reinterpret_cast<char *>(pixels) - offsetof(kestrin_core, pixels));
}
GB *gb_of(mgba_context *ctx) { return static_cast<GB *>(ctx->core->board); }
SM83Core *cpu_of(mgba_context *ctx) { return static_cast<SM83Core *>(ctx->core->cpu); }
uint32_t now_of(GB *gb) { return static_cast<uint32_t>(mTimingCurrentTime(&gb->timing)); }

// The replacements get mGBA's CPU or GB state; the kestrin_core is the context of the first callbacks record.
// The list's own accessor is an out-of-line call; the byte store runs for every write, so it reads the
// vector directly.
kestrin_core *core_of(GB *gb) { return static_cast<kestrin_core *>(gb->coreCallbacks.vector[0].context); }
kestrin_core *core_of(SM83Core *cpu) { return core_of(reinterpret_cast<GB *>(cpu->master)); }

// mGBA's default logger, process-wide: only fatal and error messages, on the standard error stream.
void log_message(mLogger *, int category, mLogLevel level, const char *format, va_list args) {
  if (!(level & (mLOG_FATAL | mLOG_ERROR))) {
    return;
  }
  kestrin_log("mgba: %s: ", mLogCategoryName(category));
  kestrin_log_v(stderr, format, args);
  kestrin_log("\n");
}

mLogger logger = {log_message, nullptr};
std::once_flag logger_once;

// Hook plumbing.

// The colour-VRAM DMA reads its source through this entry too; those reads are not the game CPU's.
uint8_t load8(SM83Core *cpu, uint16_t address) {
  kestrin_core *core = core_of(cpu);
  const mgba_context *ctx = context_of(core);
  const uint8_t value = ctx->saved_load8(cpu, address);
  if (core->hooks.read && !ctx->hdma_busy) {
    core->hooks.read(core->hook_user, address, cpu->sp);
  }
  return value;
}

uint8_t cpu_load8(SM83Core *cpu, uint16_t address) {
  kestrin_core *core = core_of(cpu);
  mgba_context *ctx = context_of(core);
  // mGBA's cartridge fetch calls set-active-region and then the fetch entry again when the PC leaves the
  // mapped window; that inner call must not fire the hooks twice.
  if (ctx->fetch_busy) {
    return ctx->saved_cpu_load8(cpu, address);
  }
  ctx->fetch_busy = 1;
  const uint8_t value = ctx->saved_cpu_load8(cpu, address);
  ctx->fetch_busy = 0;
  if (core->hooks.read) {
    core->hooks.read(core->hook_user, address, cpu->sp);
  }
  if (ctx->instruction_start) {
    ctx->instruction_start = 0;
    if (core->hooks.execute) {
      core->hooks.execute(core->hook_user, address, value, cpu->sp);
    }
  }
  return value;
}

// mGBA swaps its fetch entry when the PC enters another region: keep its choice and put ours back.
void set_active_region(SM83Core *cpu, uint16_t address) {
  mgba_context *ctx = context_of(core_of(cpu));
  ctx->saved_set_active_region(cpu, address);
  ctx->saved_cpu_load8 = cpu->memory.cpuLoad8;
  cpu->memory.cpuLoad8 = cpu_load8;
}

// OAM DMA reads its source without the CPU's load entry: report each byte's source address after it moved.
void dma_service(mTiming *timing, void *gb_state, uint32_t cycles_late) {
  GB *gb = static_cast<GB *>(gb_state);
  kestrin_core *core = core_of(gb);
  const uint16_t source = gb->memory.dmaSource;
  context_of(core)->saved_dma_service(timing, gb_state, cycles_late);
  if (core->hooks.read) {
    core->hooks.read(core->hook_user, source, gb->cpu->sp);
  }
}

// The colour-VRAM DMA (HDMA) loads and stores through the CPU's entries; its reads and writes are not the game
// CPU's, so load8 and store8 keep them from the read and write hooks while this service runs.
void hdma_service(mTiming *timing, void *gb_state, uint32_t cycles_late) {
  mgba_context *ctx = context_of(core_of(static_cast<GB *>(gb_state)));
  ctx->hdma_busy = 1;
  ctx->saved_hdma_service(timing, gb_state, cycles_late);
  ctx->hdma_busy = 0;
}

void fill_white(kestrin_core *core, mgba_context *ctx) {
  std::fill(std::begin(core->pixels), std::end(core->pixels), ctx->colours[white]);
}

void lcd_switched_on(kestrin_core *core, mgba_context *ctx, SM83Core *cpu, uint8_t value) {
  GB *gb = gb_of(ctx);
  const uint32_t now = now_of(gb);
  if (now - ctx->last_frame_end > lcd_on_blank_after) {
    fill_white(core, ctx);
    ctx->last_frame_end = now;
    if (core->hooks.vblank) {
      core->hooks.vblank(core->hook_user, kestrin_vblank_artificial);
    }
    ctx->stop_request = 1;
    cpu->nextEvent = cpu->cycles;  // leave mGBA's run loop at the end of this instruction
  } else if (!ctx->rendering_off) {
    // Within the vertical blank after a frame end: nothing was drawn since, and the next frame end may
    // repeat this picture although mGBA draws over it.
    std::copy(std::begin(core->pixels), std::end(core->pixels), ctx->kept_picture);
  }
  ctx->saved_store8(cpu, lcdc_address, static_cast<int8_t>(value));
  ctx->lcd_turned_on = 1;
}

// While the LCD is off mGBA ends frames on its own rhythm; keep them every frame_units after the last end.
void lcd_switched_off(mgba_context *ctx, SM83Core *cpu, uint8_t value) {
  GB *gb = gb_of(ctx);
  ctx->saved_store8(cpu, lcdc_address, static_cast<int8_t>(value));
  const uint32_t since = now_of(gb) - ctx->last_frame_end;
  const uint32_t until = since < frame_units ? frame_units - since : 0;
  mTimingDeschedule(&gb->timing, &gb->video.frameEvent);
  mTimingSchedule(&gb->timing, &gb->video.frameEvent, static_cast<int32_t>(until));
}

void store_lcdc(SM83Core *cpu, uint8_t value) {
  kestrin_core *core = core_of(cpu);
  mgba_context *ctx = context_of(core);
  const uint8_t old = gb_of(ctx)->memory.io[GB_REG_LCDC];
  if ((value & lcdc_enable) && !(old & lcdc_enable)) {
    lcd_switched_on(core, ctx, cpu, value);
  } else if (!(value & lcdc_enable) && (old & lcdc_enable)) {
    lcd_switched_off(ctx, cpu, value);
  } else {
    ctx->saved_store8(cpu, lcdc_address, static_cast<int8_t>(value));
  }
}

// The byte store, in place for the core's whole life in one of two forms: without a write hook it costs one
// comparison before mGBA's own store (GBStore8, which init checks is the one it replaced).
void store8(SM83Core *cpu, uint16_t address, int8_t value) {
  if (address == lcdc_address) {
    store_lcdc(cpu, static_cast<uint8_t>(value));
    return;
  }
  GBStore8(cpu, address, value);
}

void store8_hooked(SM83Core *cpu, uint16_t address, int8_t value) {
  kestrin_core *core = core_of(cpu);
  mgba_context *ctx = context_of(core);
  if (core->hooks.write && !ctx->hdma_busy) {
    core->hooks.write(core->hook_user, address, static_cast<uint8_t>(value));
  }
  if (address == lcdc_address) {
    store_lcdc(cpu, static_cast<uint8_t>(value));
    return;
  }
  ctx->saved_store8(cpu, address, value);
}

// mGBA draws into the core's picture, and its renderer's palette holds the colour table's entry for each
// of the 64 palette colours, so that what it draws is already 0xFFRRGGBB: the conversion of each pixel
// (one table lookup) is made once a palette write instead of once a pixel. Palette writes are the only way
// colours reach the renderer's palette (register writes, the LCD switching, savestate loads, mode changes).
void write_palette(GBVideoRenderer *renderer, int index, uint16_t value) {
  auto *software = reinterpret_cast<GBVideoSoftwareRenderer *>(renderer);
  const mgba_context *ctx = context_of(core_of_picture(software->outputBuffer));
  ctx->saved_write_palette(renderer, index, value);
  if (index >= 0 && index < 64) {
    software->palette[index] = ctx->colours[value & 0x7FFF];
  }
}

void refresh_palette(mgba_context *ctx) {
  GB *gb = gb_of(ctx);
  for (int i = 0; i < 64; ++i) {
    gb->video.renderer->writePalette(gb->video.renderer, i, gb->video.palette[i]);
  }
}

void on_frame_ended(void *user) {
  auto *core = static_cast<kestrin_core *>(user);
  mgba_context *ctx = context_of(core);
  GB *gb = gb_of(ctx);
  const uint32_t now = now_of(gb);
  uint8_t within = ctx->repeat_window && now - ctx->last_real_frame_end < repeat_window_units;
  uint32_t type = kestrin_vblank_normal;
  if (gb->memory.io[GB_REG_LCDC] & lcdc_enable) {
    if (ctx->lcd_turned_on) {
      ctx->lcd_turned_on = 0;
      if (within) {
        type = kestrin_vblank_repeat;
        if (!ctx->rendering_off) {
          std::copy(std::begin(ctx->kept_picture), std::end(ctx->kept_picture), core->pixels);
        }
      } else if (!ctx->rendering_off) {
        fill_white(core, ctx);
      }
    }
    ctx->last_real_frame_end = now;
    within = 1;
  } else {
    if (!ctx->rendering_off) {
      fill_white(core, ctx);
    }
    type = kestrin_vblank_lcd_off;
  }
  ctx->repeat_window = within;
  ctx->last_frame_end = now;
  if (core->hooks.vblank) {
    core->hooks.vblank(core->hook_user, type);
  }
}

// Audio: area resampling of mGBA's 131072 Hz frames into the core's ring.
//
// Both channels go through the same operations in the same order (the position and the parts are shared), so
// each operation is made on both at once, left in the low lane and right in the next: in every lane the result
// is the one the operation gives on its own channel.

// Rounded half away from zero and clamped to -32768..32767, taking twice the values; the two samples come out
// as 16 bits each in the low 32 bits. Twice the value is exact (a power-of-two scaling), and with
// t = trunc(2v) the rounding is (t + 1) >> 1 for t >= 0 and t >> 1 below (arithmetic shifts): no library call
// and no branch. Clamping before the rounding gives the same as clamping after it, as the bounds are whole
// numbers; the rounded values then fit 16 bits.
__m128i to_samples(__m128d twice) {
  twice = _mm_min_pd(_mm_max_pd(twice, _mm_set1_pd(-65536.0)), _mm_set1_pd(65534.0));
  const __m128i whole = _mm_cvttpd_epi32(twice);
  const __m128i rounded =
      _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(whole, _mm_set1_epi32(1)), _mm_srai_epi32(whole, 31)), 1);
  return _mm_packs_epi32(rounded, rounded);
}

// Appends stereo frames to the core's ring as kestrin_core_ring_append does, with the write place and the room
// left worked out once for a block instead of once a frame.
class ring_writer {
 public:
  explicit ring_writer(kestrin_core *core)
      : core_(core),
        at_((core->ring_read + core->ring_count) % kestrin_core_ring_frames),
        room_(kestrin_core_ring_frames - core->ring_count) {}
  ring_writer(const ring_writer &) = delete;
  ring_writer &operator=(const ring_writer &) = delete;
  ~ring_writer() { core_->ring_count = kestrin_core_ring_frames - room_; }

  // A full ring drops the frame (the oldest are kept).
  void put(__m128i samples) {
    if (room_ == 0) {
      return;
    }
    const int32_t both = _mm_cvtsi128_si32(samples);
    std::memcpy(core_->ring + 2 * at_, &both, sizeof both);
    at_ = (at_ + 1) % kestrin_core_ring_frames;
    --room_;
  }

 private:
  kestrin_core *core_;
  uint64_t at_;
  uint64_t room_;
};

// Input frames from memory: 16-bit left, right.
class frames_source {
 public:
  explicit frames_source(const int16_t *frames) : at_(frames) {}
  __m128i next() {
    const __m128i frame = _mm_setr_epi32(at_[0], at_[1], 0, 0);
    at_ += 2;
    return frame;
  }

 private:
  const int16_t *at_;
};

blip_header *header_of(blip_t *buffer) { return reinterpret_cast<blip_header *>(buffer); }
int32_t *deltas_of(blip_t *buffer) { return reinterpret_cast<int32_t *>(header_of(buffer) + 1); }

// Input frames from mGBA's two blip_buf buffers, made as blip_read_samples makes each channel's samples: the
// integrator's value less its fraction, clamped to 16 bits, then the delta added and the high-pass step
// taken off. Each delta read is cleared at once; take() then takes the frames read out of the buffers as
// blip_buf's read does.
class blip_source {
 public:
  blip_source(blip_t *left, blip_t *right)
      : left_(left),
        right_(right),
        left_deltas_(deltas_of(left)),
        right_deltas_(deltas_of(right)),
        integrators_(_mm_setr_epi32(header_of(left)->integrator, header_of(right)->integrator, 0, 0)) {}

  __m128i next() {
    const __m128i deltas =
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(left_deltas_[read_]), _mm_cvtsi32_si128(right_deltas_[read_]));
    left_deltas_[read_] = 0;
    right_deltas_[read_] = 0;
    ++read_;
    const __m128i whole = _mm_srai_epi32(integrators_, blip_delta_bits);
    const __m128i clamped = _mm_packs_epi32(whole, whole);
    const __m128i samples = _mm_srai_epi32(_mm_unpacklo_epi16(clamped, clamped), 16);
    integrators_ = _mm_add_epi32(integrators_, deltas);
    integrators_ = _mm_sub_epi32(integrators_, _mm_slli_epi32(samples, blip_delta_bits - blip_bass_shift));
    return samples;
  }

  void take() {
    header_of(left_)->integrator = _mm_cvtsi128_si32(integrators_);
    header_of(right_)->integrator = _mm_cvtsi128_si32(_mm_shuffle_epi32(integrators_, 1));
    take_from(left_);
    take_from(right_);
  }

 private:
  // The deltas after the frames read move to the front; everything after them is zero (the read ones were
  // cleared as they were read).
  void take_from(blip_t *buffer) const {
    blip_header *header = header_of(buffer);
    int32_t *deltas = deltas_of(buffer);
    const int remain = header->avail + blip_extra - read_;
    header->avail -= read_;
    std::memmove(deltas, deltas + read_, sizeof *deltas * static_cast<size_t>(remain));
    std::fill(deltas + std::max(read_, remain), deltas + read_ + remain, 0);
  }

  blip_t *left_;
  blip_t *right_;
  int32_t *left_deltas_;
  int32_t *right_deltas_;
  __m128i integrators_;
  int read_ = 0;
};

// Spreads `count` input frames over output frames by area. Input frames that lie wholly inside the current
// output frame (most of them) are summed apart from the accumulators, which is exact (whole numbers far below
// 2^53), and added to them once; the position still advances one frame at a time, so that it takes exactly
// the values (and makes exactly the decisions) of a frame-by-frame walk.
template <typename Source>
void resample(kestrin_core *core, mgba_context *ctx, double step, Source &source, int count) {
  const __m128d twice_gain = _mm_set1_pd(2.0 * (audio_gain / step));
  ring_writer ring(core);
  double position = ctx->position;
  __m128d accumulator = _mm_setr_pd(ctx->accumulator_left, ctx->accumulator_right);
  for (int left = count;;) {
    __m128d whole = _mm_setzero_pd();
    while (left != 0 && position + 1.0 < step) {
      whole = _mm_add_pd(whole, _mm_cvtepi32_pd(source.next()));
      --left;
      position += 1.0;
    }
    accumulator = _mm_add_pd(accumulator, whole);
    if (left == 0) {
      break;
    }
    const __m128d frame = _mm_cvtepi32_pd(source.next());
    --left;
    double rest = 1.0;  // the part of this input frame not yet given to an output frame
    while (position + rest >= step) {
      const double part = step - position;
      accumulator = _mm_add_pd(accumulator, _mm_mul_pd(frame, _mm_set1_pd(part)));
      ring.put(to_samples(_mm_mul_pd(accumulator, twice_gain)));
      accumulator = _mm_setzero_pd();
      position = 0;
      rest -= part;
    }
    accumulator = _mm_add_pd(accumulator, _mm_mul_pd(frame, _mm_set1_pd(rest)));
    position += rest;
  }
  ctx->position = position;
  _mm_storel_pd(&ctx->accumulator_left, accumulator);
  _mm_storeh_pd(&ctx->accumulator_right, accumulator);
}

// Without a sample rate mGBA makes no audio for blip_buf (see start), so there is nothing to take.
void take_frame_audio(kestrin_core *core, mgba_context *ctx) {
  if (ctx->sample_rate == 0) {
    return;
  }
  GB *gb = gb_of(ctx);
  const double step = mgba_audio_rate / ctx->sample_rate;
  for (;;) {
    const int frames =
        std::min({blip_samples_avail(gb->audio.left), blip_samples_avail(gb->audio.right), blip_read_frames});
    if (frames <= 0) {
      break;
    }
    blip_source source(gb->audio.left, gb->audio.right);
    resample(core, ctx, step, source, frames);
    source.take();
  }
}

// blip_buf's buffers are as blip_header describes them: both hold what blip_set_rates stored and as many
// samples as blip_buf says.
bool blip_layout_known(blip_t *buffer) {
  const blip_header *header = header_of(buffer);
  return header->factor == blip_factor && header->avail == blip_samples_avail(buffer) && header->size > 0;
}

// Operations.

void mgba_destroy(kestrin_core *core) {
  mgba_context *ctx = context_of(core);
  mCoreConfigDeinit(&ctx->core->config);
  ctx->core->deinit(ctx->core);
  delete ctx;
}

int mgba_set_joypad_bouncing(kestrin_core *, int on) { return on ? -1 : 0; }

void mgba_set_keys(kestrin_core *core, uint8_t keys) {
  if (keys & kestrin_key_right) {
    keys &= static_cast<uint8_t>(~kestrin_key_left);
  }
  if (keys & kestrin_key_up) {
    keys &= static_cast<uint8_t>(~kestrin_key_down);
  }
  // mGBA's order: A, B, select, start in bits 0-3; right, left, up, down in bits 4-7.
  const uint32_t mgba_keys = ((keys << 4) & 0xF0u) | ((keys >> 4) & 0x0Fu);
  mCore *mcore = context_of(core)->core;
  mcore->setKeys(mcore, mgba_keys);
}

void mgba_set_colour_correction(kestrin_core *core, int on) {
  mgba_context *ctx = context_of(core);
  kestrin_colour_fill(ctx->colours, on);
  if (ctx->saved_write_palette) {
    refresh_palette(ctx);
  }
}

uint32_t mgba_convert_rgb555(kestrin_core *core, uint16_t colour) { return context_of(core)->colours[colour & 0x7FFF]; }

void mgba_set_sample_rate(kestrin_core *core, uint32_t rate) {
  mgba_context *ctx = context_of(core);
  if (ctx->sample_rate != 0) {
    ctx->sample_rate = rate;
  }
}

void run_stepped(mgba_context *ctx, SM83Core *cpu, uint32_t start_frame) {
  GB *gb = gb_of(ctx);
  do {
    if (cpu->executionState == SM83_CORE_FETCH) {
      while (cpu->cycles >= cpu->nextEvent) {
        cpu->irqh.processEvents(cpu);
      }
      if (gb->video.frameCounter != start_frame) {
        break;
      }
      ctx->instruction_start = !cpu->irqPending && !cpu->halted;
    }
    do {
      SM83Tick(cpu);
    } while (cpu->executionState != SM83_CORE_FETCH);
    ctx->instruction_start = 0;
  } while (gb->video.frameCounter == start_frame && !ctx->stop_request);
}

// The run limit: the stop request ends the adapter's loop, and mGBA's early exit its event loop, which a halted CPU
// that no interrupt can wake (with interrupts enabled) would otherwise never leave: it steps from event to event.
void watchdog_fired(mTiming *, void *context, uint32_t) {
  auto *ctx = static_cast<mgba_context *>(context);
  ctx->stop_request = 1;
  gb_of(ctx)->earlyExit = true;
}

void mgba_run_frame(kestrin_core *core) {
  mgba_context *ctx = context_of(core);
  GB *gb = gb_of(ctx);
  SM83Core *cpu = cpu_of(ctx);
  ctx->stop_request = 0;
  mTimingSchedule(&gb->timing, &ctx->watchdog, run_limit_units);
  const uint32_t start_frame = gb->video.frameCounter;
  if (core->hooks.execute) {
    run_stepped(ctx, cpu, start_frame);
  } else {
    while (gb->video.frameCounter == start_frame && !ctx->stop_request) {
      SM83Run(cpu);
    }
  }
  mTimingDeschedule(&gb->timing, &ctx->watchdog);
  take_frame_audio(core, ctx);
}

size_t mgba_sram_size(kestrin_core *core) {
  GB *gb = gb_of(context_of(core));
  return gb->memory.sram ? gb->sramSize : 0;
}

int mgba_load_sram(kestrin_core *core, const uint8_t *bytes, size_t size) {
  GB *gb = gb_of(context_of(core));
  if (mgba_sram_size(core) == 0) {
    return -1;
  }
  std::memcpy(gb->memory.sram, bytes, size);
  return 0;
}

int mgba_save_sram(kestrin_core *core, uint8_t *buffer, size_t size) {
  GB *gb = gb_of(context_of(core));
  if (mgba_sram_size(core) == 0) {
    return -1;
  }
  std::memcpy(buffer, gb->memory.sram, size);
  return 0;
}

// The state as the adapter wrote it before it kept the link port's transfer; the transfer's part follows, then the
// picture.
size_t state_size_without_serial(kestrin_core *core) {
  return mgba_sram_size(core) + mgba_own_state_size + frame_values_size;
}

size_t state_size_without_picture(kestrin_core *core) { return state_size_without_serial(core) + serial_part_size; }

size_t mgba_state_size(kestrin_core *core) { return state_size_without_picture(core) + picture_part_size; }

void put32(uint8_t *at, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

uint32_t get32(const uint8_t *at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

// The link port's transfer on the game's own clock, as mGBA runs it (sio.c) and its state does not keep
// (GBSerializedState has no field of the port's, and GBDeserialize clears every scheduled event, so that a transfer
// under way would never end). A write to SC with bits 7 and 0 set schedules the first bit one period on with 8 bits
// to come (GBSIOWriteSC); each bit's event shifts one in and, while bits remain, schedules the next a period on
// (_GBSIOProcessEvents); a write with bit 7 clear takes the event off. So while the event is scheduled 1 to 8 bits
// remain; otherwise the count is not read before the next start sets it, and the part holds 0 bits and time 0.
struct serial_transfer {
  uint8_t bits;      // still to come; 0: no transfer under way
  uint8_t incoming;  // the byte shifted in, a bit at a time (FFh: nobody at the other end)
  uint16_t period;   // clocks a bit at single speed (GBSIOCyclesPerTransfer), set by every write to SC; 0 before one
  int32_t until;     // units from the state's time to the next bit
};

// The period is 512 clocks (SC bit 1 clear) or 16 (set), taken at each write to SC, a start or not; mGBA's
// context starts zeroed (anonymousMemoryMap), so 0 until the game's first write. Each bit is scheduled
// period x (2 - double speed) units on, at most 1024. A state holds it overdue too: measured over 80,000 frame ends
// of games on the port, by up to 6 units (3 at double speed), at the frame ends just after the CPU woke from HALT.
// Taken: up to 8 units overdue, a margin over that, a machine cycle at single speed.
constexpr uint16_t serial_slow_period = 512;
constexpr uint16_t serial_fast_period = 16;
constexpr int32_t serial_latest_bit = -8;
constexpr int32_t serial_furthest_bit = 2 * serial_slow_period;
constexpr uint8_t serial_bits = 8;

serial_transfer serial_of(GB *gb) {
  const GBSIO &sio = gb->sio;
  serial_transfer transfer{0, sio.pendingSB, static_cast<uint16_t>(sio.period), 0};
  if (mTimingIsScheduled(&gb->timing, &sio.event)) {
    transfer.bits = static_cast<uint8_t>(sio.remainingBits);
    transfer.until = mTimingUntil(&gb->timing, &sio.event);
  }
  return transfer;
}

void put_serial(uint8_t *at, const serial_transfer &transfer) {
  at[0] = transfer.bits;
  at[1] = transfer.incoming;
  at[2] = static_cast<uint8_t>(transfer.period);
  at[3] = static_cast<uint8_t>(transfer.period >> 8);
  put32(at + 4, static_cast<uint32_t>(transfer.until));
}

// The picture's pixels, each little-endian as the host holds it: copied whole. A core that draws nothing keeps no
// picture: it stores white, what the LCD shows before it draws.
static_assert(std::endian::native == std::endian::little, "the state's picture is the pixels as they lie in memory");
void put_picture(uint8_t *at, const kestrin_core *core, const mgba_context *ctx) {
  if (!ctx->rendering_off) {
    std::memcpy(at, core->pixels, sizeof core->pixels);
    return;
  }
  for (size_t i = 0; i < std::size(core->pixels); ++i) put32(at + 4 * i, ctx->colours[white]);
}

// The saved picture (every pixel opaque, whatever the bytes say), or white for a state without one, becomes the one
// shown now and the one a frame that repeats the picture repeats.
void restore_picture(kestrin_core *core, mgba_context *ctx, const uint8_t *picture) {
  if (ctx->rendering_off) {
    return;
  }
  if (picture) {
    for (uint32_t &pixel : core->pixels) {
      pixel = opaque | get32(picture);
      picture += 4;
    }
  } else {
    fill_white(core, ctx);
  }
  std::copy(std::begin(core->pixels), std::end(core->pixels), ctx->kept_picture);
}

serial_transfer get_serial(const uint8_t *at) {
  return {at[0], at[1], static_cast<uint16_t>(at[2] | at[3] << 8), static_cast<int32_t>(get32(at + 4))};
}

bool serial_valid(const serial_transfer &transfer) {
  const bool period_taken = transfer.period == serial_slow_period || transfer.period == serial_fast_period;
  if (transfer.bits == 0) {
    return transfer.until == 0 && (period_taken || transfer.period == 0);
  }
  return transfer.bits <= serial_bits && period_taken && transfer.until >= serial_latest_bit &&
         transfer.until <= serial_furthest_bit;
}

// After mGBA's load, which has cleared its list of events: the transfer goes on from the state's time.
void restore_serial(GB *gb, const serial_transfer &transfer) {
  GBSIO &sio = gb->sio;
  sio.remainingBits = transfer.bits;
  sio.pendingSB = transfer.incoming;
  sio.period = transfer.period;
  if (transfer.bits != 0) {
    mTimingSchedule(&gb->timing, &sio.event, transfer.until);
  }
}

int mgba_save_state(kestrin_core *core, uint8_t *buffer, size_t size) {
  mgba_context *ctx = context_of(core);
  const size_t ram = mgba_sram_size(core);
  // mGBA would run the CPU to the next fetch (firing hooks) to save mid-instruction; between frames the CPU
  // is always at a fetch, so anything else is refused.
  if (ram == 0 || size != mgba_state_size(core) || cpu_of(ctx)->executionState != SM83_CORE_FETCH ||
      !ctx->core->saveState(ctx->core, buffer)) {
    return -1;
  }
  std::memcpy(buffer + mgba_own_state_size, gb_of(ctx)->memory.sram, ram);
  uint8_t *values = buffer + mgba_own_state_size + ram;
  put32(values, ctx->last_frame_end);
  put32(values + 4, ctx->last_real_frame_end);
  values[8] = ctx->repeat_window;
  values[9] = ctx->lcd_turned_on;
  put_serial(values + frame_values_size, serial_of(gb_of(ctx)));
  put_picture(buffer + state_size_without_picture(core), core, ctx);
  return 0;
}

// A field of mGBA's own state (little-endian, as mGBA writes it) at its offset.
template <typename T>
T state_field(const uint8_t *state, size_t offset) {
  T value;
  std::memcpy(&value, state + offset, sizeof value);
  return value;
}

bool plausible_time(int32_t time) { return time >= event_time_past && time <= event_time_future; }

// mGBA schedules each pending event of a state at the time the state gives, relative to its own time, and
// checks none of them: an event far in the past is replayed without end (the timer's does so within one
// event loop). mGBA itself schedules none further ahead than a frame (the frame event while the LCD is off,
// _updateFrameCount and GBVideoWriteLCDC in video.c, and the adapter's own lcd_switched_off; the others within
// 2048 units: the audio's sample event, _sample in audio.c, and the timer, the line, EI and DMA events), and a
// state holds none overdue by more than the rest of a machine cycle (SM83's run processes due events between the
// parts of each machine cycle; a halted or blocked CPU jumps to the next event, GBProcessEvents). Each time must
// lie between one frame before and four frames after: a margin over those, which still keeps every event from
// being replayed without end.
bool event_times_plausible(const uint8_t *state) {
  const auto cpu_flags = state_field<GBSerializedCpuFlags>(state, offsetof(GBSerializedState, cpu.flags));
  const auto video_flags = state_field<GBSerializedVideoFlags>(state, offsetof(GBSerializedState, video.flags));
  const auto timer_flags = state_field<GBSerializedTimerFlags>(state, offsetof(GBSerializedState, timer.flags));
  const auto hdma_remaining = state_field<uint16_t>(state, offsetof(GBSerializedState, memory.hdmaRemaining));
  const auto dma_remaining = state_field<uint8_t>(state, offsetof(GBSerializedState, memory.dmaRemaining));
  const struct {
    bool scheduled;
    size_t offset;
  } events[] = {
      {true, offsetof(GBSerializedState, timer.nextEvent)},
      {true, offsetof(GBSerializedState, audio.nextSample)},
      {GBSerializedCpuFlagsIsEiPending(cpu_flags) != 0, offsetof(GBSerializedState, cpu.eiPending)},
      {GBSerializedTimerFlagsIsIrqPending(timer_flags) != 0, offsetof(GBSerializedState, timer.nextIRQ)},
      {!GBSerializedVideoFlagsIsNotModeEventScheduled(video_flags), offsetof(GBSerializedState, video.nextMode)},
      {!GBSerializedVideoFlagsIsNotFrameEventScheduled(video_flags), offsetof(GBSerializedState, video.nextFrame)},
      {dma_remaining != 0, offsetof(GBSerializedState, memory.dmaNext)},
      {hdma_remaining != 0, offsetof(GBSerializedState, memory.hdmaNext)},
  };
  return std::all_of(std::begin(events), std::end(events), [&](const auto &e) {
    return !e.scheduled || plausible_time(state_field<int32_t>(state, e.offset));
  });
}

// mGBA rebuilds its renderer for the state's model: another model than the running one (the Super Game Boy's
// draws a 256x224 picture past the core's) or an original Game Boy mode is refused. GBSerialize stores the
// running model, which the core's configuration makes CGB at every reset and only a load changes.
bool model_matches(const GB *gb, const uint8_t *state) {
  return state_field<uint8_t>(state, offsetof(GBSerializedState, model)) == gb->model;
}

// mGBA takes the selected clock register (0..7 in the state) as it is and indexes its five clock registers with
// it on every cartridge RAM access while clock access is on. Only the MBC3's bank write turns clock access on,
// selecting register 0..4 with it (_GBMBC3, mbc.c; PKJD's registers 5..7 go with clock access off).
bool clock_register_valid(const uint8_t *state) {
  const auto flags = state_field<GBSerializedMemoryFlags>(state, offsetof(GBSerializedState, memory.flags));
  constexpr int clock_registers = 5;
  return !GBSerializedMemoryFlagsIsRtcAccess(flags) || GBSerializedMemoryFlagsGetActiveRtcReg(flags) < clock_registers;
}

// mGBA's event loop keeps ticking while the CPU is blocked, and only the colour-VRAM DMA's last byte unblocks
// it; while the DMA moves bytes the CPU must be blocked, or a write to HDMA5 schedules the DMA's event a second
// time (mGBA's event list then loops). mGBA blocks the CPU exactly while the DMA has bytes to move: each start
// gives it one block of 16 bytes, or up to 128 blocks at once, and blocks the CPU (GBMemoryWriteHDMA5, memory.c,
// and the horizontal blank's block, _endMode3, video.c), and the last byte unblocks it (_GBMemoryHDMAService).
bool colour_dma_valid(const uint8_t *state) {
  const auto cpu_flags = state_field<GBSerializedCpuFlags>(state, offsetof(GBSerializedState, cpu.flags));
  const auto remaining = state_field<uint16_t>(state, offsetof(GBSerializedState, memory.hdmaRemaining));
  constexpr uint16_t longest = 0x80 * 0x10;
  return remaining <= longest && (GBSerializedCpuFlagsIsBlocked(cpu_flags) != 0) == (remaining != 0);
}

// The timer, as mGBA runs it (timer.c):
// - GBTimerSerialize stores the period as 32 bits over the period byte, the flags byte and the reserved word,
//   so the reserved word is 0 in every state mGBA writes (the load takes the period from its byte alone, see
//   restore_timer_period);
// - it walks the units to the next divider step 16 at a time, and its units are at most 16 steps of 16 units at
//   single speed (512) between two events (_GBTimerUpdate; GBTimerDivReset and GBTimerUpdateTAC set fewer, and a
//   switch of the CPU's speed keeps them); more steps at once can overflow the counter twice;
// - its next event lies no further ahead than those units (each of the three schedules it at them, less the
//   time it was late or the machine cycle's part), and overdue by at most the rest of a machine cycle (see
//   event_times_plausible), taken as one single-speed step (32 units) behind, a margin: an update that falls due late
//   walks the late units and schedules its next event as early again, so a late event brings a chain of updates
//   that walks about the square of its steps, and one ahead of its units makes a write to TAC or DIV, which
//   counts the steps still to come from it, schedule the event as far behind;
// - it schedules its interrupt on an overflow without taking a pending one off its event list (which then
//   loops). mGBA schedules it at most 7 clocks on (14 units at single speed, _GBTimerDivIncrement), before the
//   next step (16 clocks on), and with the counter (TIMA) at 0, which a write to DIV or TAC in between
//   can step on once each (a nonzero write to TIMA takes the interrupt off, GBIOWrite in io.c), so TIMA is 0 to 2
//   there. Taken: a pending interrupt within 14 units and before the next step, with TIMA at most 0xFD, a margin:
//   the most that the at most two such writes that fit before the interrupt cannot overflow again.
bool timer_valid(const uint8_t *state) {
  constexpr uint32_t longest_step = 16 * 16 * 2;
  constexpr int32_t interrupt_delay = 7 * 2;
  constexpr uint8_t counter_highest = 0xFD;
  constexpr int32_t latest_event = -16 * 2;
  const auto step = state_field<int32_t>(state, offsetof(GBSerializedState, timer.nextEvent));
  const auto units = state_field<uint32_t>(state, offsetof(GBSerializedState, timer.nextDiv));
  if (state_field<uint16_t>(state, offsetof(GBSerializedState, timer.reserved)) != 0 || units > longest_step ||
      step < latest_event || step > static_cast<int32_t>(units)) {
    return false;
  }
  const auto flags = state_field<GBSerializedTimerFlags>(state, offsetof(GBSerializedState, timer.flags));
  if (!GBSerializedTimerFlagsIsIrqPending(flags)) {
    return true;
  }
  const auto interrupt = state_field<int32_t>(state, offsetof(GBSerializedState, timer.nextIRQ));
  const auto counter = state_field<uint8_t>(state, offsetof(GBSerializedState, io) + GB_REG_TIMA);
  return interrupt <= interrupt_delay && interrupt <= step && counter <= counter_highest;
}

// The audio's sample index counts the 32 samples of mGBA's sample batch, and GBAudioSample (audio.c) starts it
// again at 0 once the 32 are made; one past them stops the audio for good.
bool sample_index_valid(const uint8_t *state) {
  return state_field<uint8_t>(state, offsetof(GBSerializedState, audio2.sampleIndex)) < GB_MAX_SAMPLES;
}

// On an MBC1 cartridge mGBA shifts the bank numbers by the state's multicart stride; the cartridge's own stride,
// set from its image when it is loaded (GBMBCInit, mbc.c), never changes while it runs, so another one is refused.
bool mbc_state_valid(const GB *gb, const uint8_t *state) {
  return gb->memory.mbcType != GB_MBC1 ||
         state_field<uint8_t>(state, offsetof(GBSerializedState, memory.mbc1.multicartStride)) ==
             gb->memory.mbcState.mbc1.multicartStride;
}

// The colour-VRAM DMA stores each byte through the CPU's store at its destination, which mGBA takes from the
// state as it is. Every write to HDMA5 aims it into video RAM (8000-9FF0, GBMemoryWriteHDMA5), from where it moves
// each byte one on (_GBMemoryHDMAService) for at most 128 blocks of 16 bytes until the next write (on into the
// cartridge RAM); aimed at the IO registers it would write HDMA5 from within itself, start again and keep the
// CPU blocked for good. So while the DMA has bytes to move or waits for the next horizontal blank, the bytes it
// moves next (at least one block of 16) lie within 8000-A7FF.
bool colour_dma_destination_valid(const uint8_t *state) {
  const auto flags = state_field<GBSerializedMemoryFlags>(state, offsetof(GBSerializedState, memory.flags));
  const uint32_t remaining = state_field<uint16_t>(state, offsetof(GBSerializedState, memory.hdmaRemaining));
  if (remaining == 0 && !GBSerializedMemoryFlagsIsIsHdma(flags)) {
    return true;  // the next run takes its destination from HDMA3 and HDMA4 again
  }
  constexpr uint32_t first = 0x8000;
  constexpr uint32_t end = 0xA800;
  constexpr uint32_t block = 0x10;
  const uint32_t destination = state_field<uint16_t>(state, offsetof(GBSerializedState, memory.hdmaDest));
  return destination >= first && destination + std::max(remaining, block) <= end;
}

// The state's time now, as mGBA takes it back: its master cycles and the CPU's cycles since the last event.
uint32_t state_now(const uint8_t *state) {
  return state_field<uint32_t>(state, offsetof(GBSerializedState, masterCycles)) +
         state_field<uint32_t>(state, offsetof(GBSerializedState, cpu.cycles));
}

// mGBA makes the audio's samples 32 at a time from the time of its last batch on and runs the channels to each
// sample's time. GBAudioSample (audio.c) makes at most the samples up to now, at every sample event (2048 units
// apart, _sample) and every write to the sound registers (GBAudioRun), and moves the batch's time on by the 32
// samples' time once they are made: so that time lies within two batches (4096 units) behind now and never ahead.
// A time far from now has the channels run to times mGBA never reached (see noise_step_valid). Up to one frame
// ahead and 16 frames behind is taken: a margin over those 4096 units (the lag a state's sample event up to four
// frames ahead leaves, several times over).
constexpr int32_t audio_lag_longest = 16 * frame_units;
bool audio_batch_time_valid(const uint8_t *state) {
  const auto batch = state_field<uint32_t>(state, offsetof(GBSerializedState, audio2.lastSample));
  const auto lag = static_cast<int32_t>(state_now(state) - batch);
  return lag >= -static_cast<int32_t>(frame_units) && lag <= audio_lag_longest;
}

// While the noise channel plays (NR52 bit 3, which every place that starts or stops it keeps in step, audio.c)
// mGBA steps its shift register once a period from the channel's last step (an absolute time in the state) to
// the time it runs the channel to, one loop turn a step: a last step far behind makes that loop long, and one
// about 2^31 units behind overflows its counter and never ends. The last step is set to now when the channel
// starts (GBAudioWriteNR44) and moved on by whole periods up to each time the channel runs to (GBAudioRun), at
// every sample and every write to the sound registers: so it lies at most the longest period (7340032 units:
// ratio 7, shift 15) and the audio's lag behind now, and never ahead of it. A last step of 0 of a channel whose
// envelope is not dead GBAudioPSGDeserialize makes up again, within a period of now.
bool noise_step_valid(const uint8_t *state) {
  constexpr uint8_t noise_playing = 0x08;
  constexpr int32_t longest_period = (2 * 7 << 15) * 8 * 2;
  constexpr uint32_t envelope_dead = 2;
  if (!(state_field<uint8_t>(state, offsetof(GBSerializedState, io) + GB_REG_NR52) & noise_playing)) {
    return true;
  }
  const auto last = state_field<uint32_t>(state, offsetof(GBSerializedState, audio.psg.ch4.lastEvent));
  const auto flags = state_field<GBSerializedAudioFlags>(state, offsetof(GBSerializedState, audio.flags));
  if (last == 0 && GBSerializedAudioFlagsGetCh4Dead(flags) < envelope_dead) {
    return true;
  }
  const auto behind = static_cast<int32_t>(state_now(state) - last);
  return behind >= -static_cast<int32_t>(frame_units) && behind <= longest_period + audio_lag_longest;
}

// The ROM bank is the one the game selected when it lies inside the ROM; one that does not mGBA wraps with the
// ROM's size less one as a mask (GBMBCSwitchBank, mbc.c), which on an odd-sized ROM leaves a bank that runs past
// its end (its reads stay inside mGBA's copy of the image, rounded up to a power of two). So the bank lies inside
// the ROM or begins at a mask of the size less one; GBMemoryDeserialize switches to it the same way. (MBC6 and
// the NT mapper number half banks there.)
bool rom_bank_valid(const GB *gb, const uint8_t *state) {
  if (gb->memory.mbcType == GB_MBC6 || gb->memory.mbcType == GB_UNL_NT_NEW) {
    return true;
  }
  const size_t start =
      state_field<uint16_t>(state, offsetof(GBSerializedState, memory.currentBank)) * size_t{GB_SIZE_CART_BANK0};
  return start + GB_SIZE_CART_BANK0 <= gb->memory.romSize || (start & (gb->memory.romSize - 1)) == start;
}

bool has_clock(const GB *gb) {
  return gb->memory.mbcType == GB_MBC3_RTC || gb->memory.mbcType == GB_HuC3 || gb->memory.mbcType == GB_TAMA5;
}

// A cartridge clock's last latch is the host's clock (time(0), seconds since 1970) when the game last latched it
// (_latchRtc, _latchHuC3Rtc and _latchTAMA6Rtc, and GBMBCReset, in mbc.c), which no source place bounds. mGBA
// subtracts it from the clock now as a signed 64-bit count, which overflows for a latch near either end of that
// range: a latch within 2^62 seconds of 1970 either way leaves the difference inside it for any clock that near.
bool clock_latch_valid(const GB *gb, const uint8_t *state) {
  constexpr int64_t furthest = int64_t{1} << 62;
  const auto latch = state_field<int64_t>(state, offsetof(GBSerializedState, memory.rtc.lastLatch));
  return !has_clock(gb) || (latch > -furthest && latch < furthest);
}

// GBTimerSerialize stores the timer's period (0, 1, 4, 16 or 64) as 32 bits over its byte, the flags byte and the
// reserved word, then the flags over their byte; GBTimerDeserialize reads the 32 bits back, flags included, so
// that a state saved with the timer's interrupt pending would run the timer at another rate (or with the timer
// stopped). The period is its byte.
void restore_timer_period(GB *gb, const uint8_t *state) {
  gb->timer.timaPeriod = state_field<uint8_t>(state, offsetof(GBSerializedState, timer.timaPeriod));
}

// Everything of mGBA's own state that it uses as an index, a size, a shift, a mode, a position or a time without
// a bound of its own.
bool state_acceptable(const GB *gb, const uint8_t *state) {
  return model_matches(gb, state) && event_times_plausible(state) && clock_register_valid(state) &&
         colour_dma_valid(state) && colour_dma_destination_valid(state) && timer_valid(state) &&
         sample_index_valid(state) && audio_batch_time_valid(state) && noise_step_valid(state) &&
         mbc_state_valid(gb, state) && rom_bank_valid(gb, state) && clock_latch_valid(gb, state);
}

int mgba_load_state(kestrin_core *core, const uint8_t *bytes, size_t size) {
  mgba_context *ctx = context_of(core);
  const size_t ram = mgba_sram_size(core);
  const size_t serial_at = state_size_without_serial(core);
  const size_t picture_at = state_size_without_picture(core);
  const bool with_picture = size == picture_at + picture_part_size;
  const bool with_serial = size == picture_at || with_picture;
  const serial_transfer transfer = with_serial ? get_serial(bytes + serial_at) : serial_transfer{};
  // Everything that can be checked is checked before mGBA sees the state: a refusal changes nothing.
  if (ram == 0 || (size != serial_at && !with_serial) || !state_acceptable(gb_of(ctx), bytes) ||
      (with_serial && !serial_valid(transfer))) {
    return -1;
  }
  if (!ctx->core->loadState(ctx->core, bytes)) {
    return -1;
  }
  if (with_serial) {
    restore_serial(gb_of(ctx), transfer);
  }
  restore_timer_period(gb_of(ctx), bytes);
  std::memcpy(gb_of(ctx)->memory.sram, bytes + mgba_own_state_size, ram);
  const uint8_t *values = bytes + mgba_own_state_size + ram;
  ctx->last_frame_end = get32(values);
  ctx->last_real_frame_end = get32(values + 4);
  ctx->repeat_window = values[8] ? 1 : 0;
  ctx->lcd_turned_on = values[9] ? 1 : 0;
  restore_picture(core, ctx, with_picture ? bytes + picture_at : nullptr);
  return 0;
}

uint8_t *mgba_memory(kestrin_core *core, int region, uint64_t *size, uint16_t *bank) {
  GB *gb = gb_of(context_of(core));
  *bank = 0;
  switch (region) {
    case kestrin_core_region_wram:
      *size = GB_SIZE_WORKING_RAM;
      *bank = static_cast<uint16_t>(gb->memory.wramCurrentBank);
      return gb->memory.wram;
    case kestrin_core_region_vram:
      *size = GB_SIZE_VRAM;
      *bank = static_cast<uint16_t>(gb->video.vramCurrentBank);
      return gb->video.vram;
    case kestrin_core_region_oam:
      *size = GB_SIZE_OAM;
      return gb->video.oam.raw;
    case kestrin_core_region_hram:
      *size = GB_SIZE_HRAM;
      return gb->memory.hram;
    case kestrin_core_region_io:
      *size = GB_SIZE_IO;
      return gb->memory.io;
    case kestrin_core_region_rom:
      *size = gb->memory.romSize;
      *bank = static_cast<uint16_t>(gb->memory.currentBank);
      return gb->memory.rom;
    case kestrin_core_region_cart_ram:
      *size = mgba_sram_size(core);
      *bank = static_cast<uint16_t>(gb->memory.sramCurrentBank);
      return *size ? gb->memory.sram : nullptr;
    // Palette RAM is 32 little-endian words per kind: the bytes are the game's palette memory in order.
    case kestrin_core_region_bg_palette:
      *size = 64;
      return reinterpret_cast<uint8_t *>(&gb->video.palette[0]);
    case kestrin_core_region_obj_palette:
      *size = 64;
      return reinterpret_cast<uint8_t *>(&gb->video.palette[32]);
    default:
      *size = 0;
      return nullptr;
  }
}

uint8_t mgba_peek(kestrin_core *core, uint16_t address) { return GBView8(cpu_of(context_of(core)), address, -1); }

void mgba_write_vram(kestrin_core *core, size_t offset, const uint8_t *bytes, size_t length) {
  GB *gb = gb_of(context_of(core));
  std::memcpy(gb->video.vram + offset, bytes, length);
  for (size_t i = 0; i < length; ++i) {
    gb->video.renderer->writeVRAM(gb->video.renderer, static_cast<uint16_t>(offset + i));
  }
}

void mgba_registers(kestrin_core *core, kestrin_core_register_set *out) {
  const SM83Core *cpu = cpu_of(context_of(core));
  out->af = static_cast<uint16_t>(cpu->a << 8 | cpu->f.packed);
  out->bc = cpu->bc;
  out->de = cpu->de;
  out->hl = cpu->hl;
  out->sp = cpu->sp;
  out->pc = cpu->pc;
}

void mgba_set_registers(kestrin_core *core, const kestrin_core_register_set *registers) {
  SM83Core *cpu = cpu_of(context_of(core));
  cpu->a = static_cast<uint8_t>(registers->af >> 8);
  cpu->f.packed = static_cast<uint8_t>(registers->af & 0xF0);
  cpu->bc = registers->bc;
  cpu->de = registers->de;
  cpu->hl = registers->hl;
  cpu->sp = registers->sp;
  if (cpu->pc != registers->pc) {
    cpu->pc = registers->pc;
    // Through the replacement when it is in place, which saves mGBA's fetch entry and reinstalls its own.
    cpu->memory.setActiveRegion(cpu, cpu->pc);
  }
}

void mgba_hooks_changed(kestrin_core *core) {
  mgba_context *ctx = context_of(core);
  SM83Core *cpu = cpu_of(ctx);
  GB *gb = gb_of(ctx);
  cpu->memory.store8 = core->hooks.write ? store8_hooked : store8;
  const bool wanted = core->hooks.read || core->hooks.execute;
  const bool installed = cpu->memory.load8 == load8;
  if (wanted && !installed) {
    ctx->saved_cpu_load8 = cpu->memory.cpuLoad8;
    cpu->memory.load8 = load8;
    cpu->memory.cpuLoad8 = cpu_load8;
    cpu->memory.setActiveRegion = set_active_region;
    gb->memory.dmaEvent.callback = dma_service;
  } else if (!wanted && installed) {
    cpu->memory.load8 = ctx->saved_load8;
    cpu->memory.cpuLoad8 = ctx->saved_cpu_load8;
    cpu->memory.setActiveRegion = ctx->saved_set_active_region;
    gb->memory.dmaEvent.callback = ctx->saved_dma_service;
  }
}

// Initialisation steps.

bool create_mgba_core(mgba_context *ctx) {
  ctx->core = GBCoreCreate();
  if (!ctx->core) {
    return false;
  }
  if (!ctx->core->init(ctx->core)) {
    // A core whose init failed has nothing to deinit; its allocation is ours to free.
    std::free(ctx->core);
    ctx->core = nullptr;
    return false;
  }
  mCoreInitConfig(ctx->core, nullptr);
  for (const char *key : {"gb.model", "sgb.model", "cgb.model", "cgb.hybridModel", "cgb.sgbModel"}) {
    mCoreConfigSetValue(&ctx->core->config, key, "CGB");
  }
  return true;
}

bool load_images(mgba_context *ctx, const uint8_t *rom, size_t size) {
  mCore *mcore = ctx->core;
  VFile *rom_file = VFileMemChunk(rom, size);
  if (!rom_file) {
    return false;
  }
  if (!mcore->loadROM(mcore, rom_file)) {
    if (static_cast<GB *>(mcore->board)->romVf != rom_file) {
      rom_file->close(rom_file);
    }
    return false;
  }
  VFile *boot_file = VFileFromConstMemory(kestrin_cgb_boot_rom_mgba.data(), kestrin_cgb_boot_rom_mgba_size);
  if (!boot_file) {
    return false;
  }
  if (!mcore->loadBIOS(mcore, boot_file, 0)) {
    boot_file->close(boot_file);
    return false;
  }
  return true;
}

// Save mGBA's entries and put the adapter's always-present ones in place. False when mGBA's byte store is
// not GBStore8, which the unhooked store calls directly.
bool install_store(mgba_context *ctx) {
  SM83Core *cpu = cpu_of(ctx);
  GB *gb = gb_of(ctx);
  if (cpu->memory.store8 != GBStore8) {
    return false;
  }
  ctx->saved_load8 = cpu->memory.load8;
  ctx->saved_store8 = cpu->memory.store8;
  ctx->saved_set_active_region = cpu->memory.setActiveRegion;
  ctx->saved_cpu_load8 = cpu->memory.cpuLoad8;
  ctx->saved_dma_service = gb->memory.dmaEvent.callback;
  ctx->saved_hdma_service = gb->memory.hdmaEvent.callback;
  cpu->memory.store8 = store8;
  gb->memory.hdmaEvent.callback = hdma_service;
  return true;
}

bool start(kestrin_core *core, mgba_context *ctx, const uint8_t *rom, size_t size,
           const kestrin_core_options *options) {
  if (!create_mgba_core(ctx)) {
    return false;
  }
  mCore *mcore = ctx->core;
  if (options && options->rendering_off) {
    ctx->rendering_off = 1;
  } else {
    mcore->setVideoBuffer(mcore, core->pixels, kestrin_core_width);
  }
  if (!load_images(ctx, rom, size)) {
    return false;
  }
  ctx->callbacks = mCoreCallbacks{};
  ctx->callbacks.context = core;
  ctx->callbacks.videoFrameEnded = on_frame_ended;
  mcore->addCoreCallbacks(mcore, &ctx->callbacks);
  kestrin_core_set_colour_correction(core, options ? options->colour_correction : 0);
  ctx->sample_rate = options ? options->sample_rate : 0;
  mcore->reset(mcore);
  GB *gb = gb_of(ctx);
  if (gb->model != GB_MODEL_CGB || !gb->biosVf) {
    return false;
  }
  // mGBA adds its samples to blip_buf only while blip_buf holds fewer than this; a core without audio (its
  // rate stays 0) gets none at all, so that mGBA spends nothing on band-limited synthesis nobody reads.
  mcore->setAudioBufferSize(mcore, ctx->sample_rate ? mgba_audio_buffer : 0);
  blip_set_rates(gb->audio.left, mgba_clock_rate, mgba_audio_rate);
  blip_set_rates(gb->audio.right, mgba_clock_rate, mgba_audio_rate);
  if (!blip_layout_known(gb->audio.left) || !blip_layout_known(gb->audio.right)) {
    return false;
  }
  if (!install_store(ctx)) {
    return false;
  }
  if (!ctx->rendering_off) {
    ctx->saved_write_palette = gb->video.renderer->writePalette;
    gb->video.renderer->writePalette = write_palette;
    refresh_palette(ctx);
  }
  ctx->watchdog = mTimingEvent{};
  ctx->watchdog.context = ctx;
  ctx->watchdog.name = "kestrin run limit";
  ctx->watchdog.callback = watchdog_fired;
  ctx->watchdog.priority = 0x7F;
  ctx->last_frame_end = now_of(gb);
  // After a reset with a boot ROM mGBA leaves the frame event unscheduled while the LCD is off, so the boot
  // would end no frame until it switches the LCD on; frames end every frame_units with the LCD off.
  if (!mTimingIsScheduled(&gb->timing, &gb->video.frameEvent)) {
    mTimingSchedule(&gb->timing, &gb->video.frameEvent, frame_units);
  }
  mcore->setKeys(mcore, 0);
  return true;
}

}  // namespace

const kestrin_core_ops kestrin_core_mgba_ops = {
    mgba_destroy,        mgba_set_joypad_bouncing,
    mgba_set_keys,       mgba_set_colour_correction,
    mgba_convert_rgb555, mgba_set_sample_rate,
    mgba_run_frame,      mgba_sram_size,
    mgba_load_sram,      mgba_save_sram,
    mgba_state_size,     mgba_save_state,
    mgba_load_state,     mgba_memory,
    mgba_peek,           mgba_write_vram,
    mgba_registers,      mgba_set_registers,
    mgba_hooks_changed,  kestrin_core_version_mgba,
};

#if KESTRIN_TEST_SEAMS
void kestrin_core_mgba_seam_resample(kestrin_core *core, uint32_t rate, const int16_t *input, int count) {
  frames_source source(input);
  resample(core, context_of(core), mgba_audio_rate / rate, source, count);
}

int kestrin_core_mgba_seam_audio_pending(kestrin_core *core) {
  return blip_samples_avail(gb_of(context_of(core))->audio.left);
}

uint32_t kestrin_core_mgba_seam_time(kestrin_core *core) { return now_of(gb_of(context_of(core))); }

// The fields the adapter's checks read and those mGBA checks itself.
size_t kestrin_core_mgba_seam_state_fields(kestrin_core *core, kestrin_core_seam_field *out, size_t capacity) {
#define KESTRIN_FIELD(member) \
  kestrin_core_seam_field { offsetof(GBSerializedState, member), sizeof(GBSerializedState::member) }
  static constexpr kestrin_core_seam_field every_cartridge[] = {
      KESTRIN_FIELD(model),
      KESTRIN_FIELD(masterCycles),
      KESTRIN_FIELD(cpu.cycles),
      KESTRIN_FIELD(cpu.executionState),
      KESTRIN_FIELD(cpu.eiPending),
      KESTRIN_FIELD(cpu.flags),
      KESTRIN_FIELD(audio.psg.ch4.lastEvent),
      KESTRIN_FIELD(audio.flags),
      KESTRIN_FIELD(audio.nextSample),
      KESTRIN_FIELD(video.x),
      KESTRIN_FIELD(video.ly),
      KESTRIN_FIELD(video.nextFrame),
      KESTRIN_FIELD(video.nextMode),
      KESTRIN_FIELD(video.flags),
      KESTRIN_FIELD(timer.nextEvent),
      KESTRIN_FIELD(timer.nextIRQ),
      KESTRIN_FIELD(timer.nextDiv),
      KESTRIN_FIELD(timer.flags),
      KESTRIN_FIELD(timer.reserved),
      KESTRIN_FIELD(memory.currentBank),
      KESTRIN_FIELD(memory.dmaNext),
      KESTRIN_FIELD(memory.dmaDest),
      KESTRIN_FIELD(memory.hdmaNext),
      KESTRIN_FIELD(memory.hdmaDest),
      KESTRIN_FIELD(memory.hdmaRemaining),
      KESTRIN_FIELD(memory.dmaRemaining),
      KESTRIN_FIELD(memory.flags),
      KESTRIN_FIELD(audio2.lastSample),
      KESTRIN_FIELD(audio2.sampleIndex),
      {offsetof(GBSerializedState, io) + GB_REG_TIMA, 1},
      {offsetof(GBSerializedState, io) + GB_REG_NR52, 1},
  };
#undef KESTRIN_FIELD
  const GB *gb = gb_of(context_of(core));
  constexpr size_t latch = offsetof(GBSerializedState, memory.rtc.lastLatch);
  kestrin_core_seam_field fields[std::size(every_cartridge) + 2 + 3];
  size_t count = std::copy(std::begin(every_cartridge), std::end(every_cartridge), fields) - fields;
  if (gb->memory.mbcType == GB_MBC1) {
    fields[count++] = {offsetof(GBSerializedState, memory.mbc1.multicartStride), 1};
  } else if (has_clock(gb)) {
    fields[count++] = {latch, 4};
    fields[count++] = {latch + 4, 4};
  }
  // The link port's part: the bits to come, the period and the time to the next bit.
  const size_t serial_at = state_size_without_serial(core);
  fields[count++] = {serial_at, 1};
  fields[count++] = {serial_at + 2, 2};
  fields[count++] = {serial_at + 4, 4};
  std::copy_n(fields, std::min(count, capacity), out);
  return count;
}
#endif

int kestrin_core_mgba_init(kestrin_core *core, const uint8_t *rom, size_t size, const kestrin_core_options *options) {
  std::call_once(logger_once, [] { mLogSetDefaultLogger(&logger); });
  auto *ctx = new (std::nothrow) mgba_context{};
  if (!ctx) {
    return -1;
  }
  core->handle = ctx;
  if (!start(core, ctx, rom, size, options)) {
    if (ctx->core) {
      mgba_destroy(core);
    } else {
      delete ctx;
    }
    core->handle = nullptr;
    return -1;
  }
  return 0;
}
