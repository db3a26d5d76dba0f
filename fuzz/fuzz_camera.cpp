// Fuzz target: the camera's reference model. A configuration (one of the profiles at a band width, or with
// one field spoiled), a state (fresh, or with its fields taken from the input as a savestate hands them over)
// and a run of observations (small plausible values or any 64-bit ones) go through kestrin_e11_reduce, one
// step after another, with a v5 fast-forward now and then.
//
// Input: a byte past the input's end reads 0. Names and digests are copied into their fields exactly as
// large as they are, without a guaranteed terminating zero, so a read past one is reported.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "fuzz/input_reader.h"
#include "world/camera.h"

namespace {

int32_t i32(kestrin::fuzz::input_reader &in) {
  return static_cast<int32_t>(static_cast<uint32_t>(in.word()) | static_cast<uint32_t>(in.word()) << 16);
}

// A value near the small ranges the game gives (a selector byte picks any 64-bit value instead).
int64_t value(kestrin::fuzz::input_reader &in, int64_t scale) {
  const uint8_t pick = in.byte();
  if ((pick & 7) == 7) return static_cast<int64_t>(in.wide());
  return (static_cast<int64_t>(static_cast<int16_t>(in.word())) * scale) >> (pick & 3);
}

// A 32-bit position moved by any 64-bit value, wrapping as the field's width does (no signed overflow).
int32_t moved(int32_t position, int64_t by) {
  return static_cast<int32_t>(static_cast<uint32_t>(position) + static_cast<uint32_t>(static_cast<uint64_t>(by)));
}

// A field of `field_size` bytes: a name from the input or a fixed one.
void text(kestrin::fuzz::input_reader &in, char *field, size_t field_size, const char *usual) {
  const uint8_t pick = in.byte();
  if ((pick & 3) != 3) {
    std::strncpy(field, usual, field_size - 1);
    field[field_size - 1] = '\0';
    return;
  }
  const size_t length = in.byte() % (field_size + 1);
  std::memset(field, 0, field_size);
  for (size_t i = 0; i < length && i < field_size; ++i) field[i] = static_cast<char>(in.byte());
}

constexpr int32_t kBands[] = {213, 256, 320, 384, 412, 426, 480};
constexpr int32_t kestrin_e11_config::*kFields[] = {
    &kestrin_e11_config::band_width,         &kestrin_e11_config::reserved_height, &kestrin_e11_config::half_band,
    &kestrin_e11_config::dead_zone,          &kestrin_e11_config::lead_limit,      &kestrin_e11_config::lead_frames,
    &kestrin_e11_config::velocity_smoothing, &kestrin_e11_config::lead_gain,       &kestrin_e11_config::max_speed,
    &kestrin_e11_config::acceleration,       &kestrin_e11_config::settle_frames,   &kestrin_e11_config::rest_threshold,
    &kestrin_e11_config::reserved_frames};
constexpr char kDigestA[] = "bdf3f0477d572bffdbd8de37948d2dba11781a78dae0dde94f416d7237640e9c";

void make_config(kestrin::fuzz::input_reader &in, kestrin_e11_config &c) {
  const uint8_t pick = in.byte();
  const int32_t band = (pick & 0x80) != 0 ? static_cast<int16_t>(in.word()) : kBands[(pick >> 2) % 7];
  kestrin_e11_config_make(pick & 3, band, &c);
  if ((pick & 0x40) != 0) {  // one field spoiled
    c.*kFields[in.byte() % std::size(kFields)] = i32(in);
  }
  if ((pick & 0x20) != 0) text(in, c.digest, sizeof c.digest, kDigestA);
}

void make_state(kestrin::fuzz::input_reader &in, const kestrin_e11_config &c, kestrin_e11_state &s) {
  kestrin_e11_state_fresh(&c, &s);
  if ((in.byte() & 1) == 0) return;
  s.mode = in.byte() % 4;
  text(in, s.config_digest, sizeof s.config_digest, c.digest);
  text(in, s.axis, sizeof s.axis, "x");
  s.epoch = in.byte();
  s.domain = static_cast<int8_t>(in.byte());
  s.restarts = in.byte() == 0xFF ? UINT64_MAX : in.byte();
  s.position = static_cast<int32_t>(value(in, 256));
  s.velocity = value(in, 16);
  s.link_velocity = value(in, 16);
  s.lead = value(in, 16);
  s.has_link_x = in.byte() % 3;
  s.has_link_y = (in.byte() & 1) != 0 ? s.has_link_x : in.byte();
  s.link_x = static_cast<int32_t>(value(in, 256));
  s.link_y = static_cast<int32_t>(value(in, 256));
  s.ordinal = in.byte() == 0xFF ? UINT64_MAX : in.byte();
  char digest[kestrin_e11_digest_size]{};
  kestrin_e11_text_digest("{}", 2, digest);
  text(in, s.observation_digest, sizeof s.observation_digest, digest);
  s.rest_frames = in.byte();
  s.settling = in.byte() % 3;
  s.reason = in.byte() % 4;
  s.clamped_moving = in.byte();
}

void next_observation(kestrin::fuzz::input_reader &in, kestrin_e11_observation &o, const kestrin_e11_state &s) {
  const uint8_t pick = in.byte();
  if ((pick & 1) != 0) ++o.epoch;
  o.ordinal = (pick & 2) != 0 ? in.wide() : o.ordinal + 1;
  o.tick = (pick & 4) != 0 ? in.wide() : o.ordinal;
  if ((pick & 8) != 0) text(in, o.axis, sizeof o.axis, s.axis[0] != '\0' ? "x" : "x-y");
  if ((pick & 16) != 0) text(in, o.snapshot_identity, sizeof o.snapshot_identity, "room");
  o.link_x = moved(o.link_x, value(in, 16));
  o.link_y = moved(o.link_y, value(in, 16));
  if ((pick & 32) != 0) {
    o.origin_x = static_cast<int32_t>(value(in, 256));
    o.origin_y = static_cast<int32_t>(value(in, 256));
    o.width = value(in, 1024);
    o.height = value(in, 1024);
  }
  if ((pick & 64) != 0) {
    const uint8_t kinds = in.byte();
    o.domain = kinds % 6;
    o.availability = (kinds >> 3) % 4;
    o.event = kinds >> 5;
    o.subpixel = in.byte() % 3;
    o.held = in.byte() % 3;
  }
  if ((pick & 128) != 0) text(in, o.expected_digest, sizeof o.expected_digest, kDigestA);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kestrin::fuzz::input_reader in{data, size};
  kestrin_e11_config config{};
  make_config(in, config);
  kestrin_e11_state state{};
  make_state(in, config, state);
  kestrin_e11_observation o{};
  std::strcpy(o.axis, "x");
  std::strcpy(o.snapshot_identity, "room");
  o.width = 160 * 256;
  o.height = 128 * 256;
  o.link_x = 80 * 256;
  o.link_y = 64 * 256;
  for (int step = 0; step < 64 && in.more(); ++step) {
    next_observation(in, o, state);
    char text[kestrin_e11_max_text + 1];
    kestrin_e11_observation_text(&o, text, sizeof text);
    const kestrin_e11_result r = kestrin_e11_reduce(&state, &o, &config);
    state = r.state;
    if ((in.byte() & 0x0F) == 0) kestrin_enhanced_camera_settle(&state, &o, &config);
  }
  return 0;
}
