/*
 * Turns a stream of guest events into tags that say which object wrote each run of OAM entries, by
 * reading the fill position when a drawing routine begins and again when it returns. Shadows drawn
 * inside an object's draw go to that object; those drawn later take their owner from a queue
 * filled as the draws end. When a pass returns, its OAM bytes and tags are stored in a ring of
 * three frames, marked valid only if the tags join up to the fill position. The lookups then
 * compare a given OAM with those frames, newest first.
 */
#include "world/sprites.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "guest/guest.h"
#include "guest/profile.h"

namespace {

constexpr uint32_t oam_entries = 40;
constexpr uint32_t queue_size = 16;

// One finished pass: the OAM bytes and the tags that describe them, kept together so that a match
// on the bytes gives the right tags.
struct pass_frame {
  uint8_t oam[160];
  // The unclamped position, which can exceed 40.
  uint8_t fill;
  kestrin_sprite_tag tags[kestrin_sprites_max_tags];
  uint32_t tag_count;
  uint32_t valid;
};

struct queued {
  uint8_t object_class, slot;
};

}  // namespace

struct kestrin_sprites {
  kestrin_guest *guest;
  pass_frame frames[kestrin_sprites_frames];
  // The frame the next finished pass overwrites; the newest one is just behind it.
  uint32_t next;
  kestrin_sprite_tag tags[kestrin_sprites_max_tags];
  uint32_t tag_count;
  uint32_t overflow;
  uint32_t drawing;
  // draw_current_first is where the object's untagged entries begin and moves past each shadow
  // tagged during the draw. draw_queue_start is the game's shadow queue byte as the draw began.
  uint8_t draw_class, draw_slot, draw_first, draw_current_first, draw_queue_start;
  // Ring of owners for shadows still to be drawn, oldest at queue_head.
  queued queue[queue_size];
  uint32_t queue_head, queue_count;
  uint32_t shadow;
  uint8_t shadow_first;
  // Running totals over all passes; begin_pass leaves them alone, while overflow starts again with
  // each pass.
  uint32_t passes, mismatched, largest, full, outside, empty, left, grounded;
};

namespace {

const kestrin_guest_table_set *tables_of(const kestrin_sprites &s) { return kestrin_guest_tables(s.guest); }

// The OAM fill position in entries (0..63) as the game's byte holds it.
uint32_t fill_raw(const kestrin_sprites &s) {
  // Without a table set the position reads as 0, so no tag is ever appended.
  const kestrin_guest_table_set *t = tables_of(s);
  return t != nullptr ? kestrin_guest_read8(s.guest, t->oam_fill) >> 2 : 0;
}

// The fill position as a tag end: never past the 40 entries of OAM.
uint8_t fill_position(const kestrin_sprites &s) { return static_cast<uint8_t>(std::min(fill_raw(s), oam_entries)); }

uint8_t shadow_queue_byte(const kestrin_sprites &s) {
  const kestrin_guest_table_set *t = tables_of(s);
  return t != nullptr ? kestrin_guest_read8(s.guest, t->shadow_queue) : 0;
}

// The end is exclusive and must not be below first, since the count is their difference in a byte.
// Once 48 tags are held, further ones are only counted.
void append(kestrin_sprites &s, uint8_t first, uint8_t end, uint8_t object_class, uint8_t slot, uint8_t shadow) {
  if (s.tag_count >= kestrin_sprites_max_tags) {
    ++s.overflow;
    return;
  }
  s.tags[s.tag_count++] = {first, static_cast<uint8_t>(end - first), object_class, slot, shadow};
}

void begin_pass(kestrin_sprites &s) {
  s.tag_count = 0;
  s.overflow = 0;
  s.drawing = 0;
  s.shadow = 0;
  s.queue_head = 0;
  s.queue_count = 0;
}

// The object whose address HL points at: class from the low byte's top bits, slot from the high byte's page.
// An address outside the 16 object pages (below 0xD0 or above 0xDF) is taken as class and slot 0.
void begin_draw(kestrin_sprites &s, const kestrin_guest_event &e) {
  // The event carries H first, then L.
  const uint16_t hl = static_cast<uint16_t>(e.hl[0] << 8 | e.hl[1]);
  const uint8_t *at = kestrin_guest_ptr(s.guest, kestrin_guest_address(hl, 0), 2);
  s.draw_class = 0;
  s.draw_slot = 0;
  // Bytes 0x80, 0xD3 give class 2, slot 3.
  if (at != nullptr && at[1] >= 0xD0 && at[1] <= 0xDF) {
    s.draw_class = static_cast<uint8_t>(at[0] >> 6);
    s.draw_slot = static_cast<uint8_t>(at[1] - 0xD0);
  }
  s.draw_first = s.draw_current_first = fill_position(s);
  s.draw_queue_start = shadow_queue_byte(s);
  s.drawing = 1;
}

void end_draw(kestrin_sprites &s) {
  if (s.drawing == 0) return;
  const uint8_t p = fill_position(s);
  // Tags what is left since the last shadow. A draw from 4 to 10 with its shadow at 6 to 8 gives
  // 4-6, 6-8 as shadow, and 8-10 here.
  if (s.draw_current_first < p) append(s, s.draw_current_first, p, s.draw_class, s.draw_slot, 0);
  const uint32_t present = shadow_queue_byte(s);
  // The queue byte grows by 4 for each shadow put off: from 8 to 16 during this draw queues the
  // object twice. Owners beyond 16 waiting are dropped.
  for (uint32_t v = s.draw_queue_start; v < present && s.queue_count < queue_size; v += 4)
    s.queue[(s.queue_head + s.queue_count++) % queue_size] = {s.draw_class, s.draw_slot};
  s.drawing = 0;
}

void end_shadow(kestrin_sprites &s) {
  if (s.shadow == 0) return;
  s.shadow = 0;
  const uint8_t p = fill_position(s);
  if (s.drawing != 0) {
    if (s.shadow_first < p) {
      // The object's own sprites written before its shadow keep their tag.
      if (s.draw_current_first < s.shadow_first)
        append(s, s.draw_current_first, s.shadow_first, s.draw_class, s.draw_slot, 0);
      append(s, s.shadow_first, p, s.draw_class, s.draw_slot, 1);
      // Moves the start past the shadow, so end_draw does not tag these entries a second time.
      s.draw_current_first = p;
    }
    return;
  }
  // No draw is open, so this shadow was put off earlier and belongs to the oldest queued owner.
  // With an empty queue it is tagged class 0, slot 0.
  ++s.outside;
  queued owner{0, 0};
  if (s.queue_count == 0) {
    ++s.empty;
  } else {
    owner = s.queue[s.queue_head];
    // The owner is taken even if the shadow wrote no entries, which keeps later shadows in step
    // with their owners.
    s.queue_head = (s.queue_head + 1) % queue_size;
    --s.queue_count;
    const uint8_t *o = kestrin_guest_object(s.guest, owner.slot, owner.object_class);
    // Read as signed, so 0x00 to 0x7F count and 0x80 to 0xFF do not.
    if (o != nullptr && static_cast<int8_t>(o[0x0F]) >= 0) ++s.grounded;
  }
  if (s.shadow_first < p) append(s, s.shadow_first, p, owner.object_class, owner.slot, 1);
}

// The largest way the tags fail to cover [first tag's start, end) exactly; 0 when they do.
uint32_t mismatch(const kestrin_sprite_tag *tags, uint32_t count, uint32_t end) {
  // A pass without tags counts as matching, whatever the fill position.
  if (count == 0) return 0;
  const auto distance = [](uint32_t a, uint32_t b) { return a > b ? a - b : b - a; };
  uint32_t worst = 0;
  // Entries before the first tag are not held against the pass.
  uint32_t previous = tags[0].first;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t tag_end = uint32_t{tags[i].first} + tags[i].count;
    // Gaps and overlaps both count. Tags 0-4 and 6-8 with end 11 give 2 here and 3 at the end, so
    // the result is 3.
    if (i > 0) worst = std::max(worst, distance(tags[i].first, previous));
    if (tag_end > end) worst = std::max(worst, tag_end - end);
    previous = tag_end;
  }
  return std::max(worst, distance(previous, end));
}

void end_pass(kestrin_sprites &s) {
  const uint32_t raw = fill_raw(s);
  // Tags stop at 40, so a raw position of 45 has to be compared as 40.
  const uint32_t b = std::min(raw, oam_entries);
  // Owners still queued here had no shadow drawn in this pass; begin_pass discards them.
  s.left += s.queue_count;
  const uint32_t miss = mismatch(s.tags, s.tag_count, b);
  ++s.passes;
  if (raw >= oam_entries) ++s.full;
  pass_frame &f = s.frames[s.next];
  const kestrin_guest_table_set *t = tables_of(s);
  const uint8_t *oam = t != nullptr ? kestrin_guest_ptr(s.guest, t->sprite_buffer, 160) : nullptr;
  if (oam != nullptr)
    std::memcpy(f.oam, oam, 160);
  else
    std::memset(f.oam, 0, 160);
  f.fill = static_cast<uint8_t>(raw);
  std::copy(s.tags, s.tags + s.tag_count, f.tags);
  f.tag_count = s.tag_count;
  f.valid = miss == 0 ? 1 : 0;
  // A mismatched pass takes up a frame too, so neighbouring ages are always consecutive passes.
  s.next = (s.next + 1) % kestrin_sprites_frames;
  if (miss != 0) {
    ++s.mismatched;
    s.largest = std::max(s.largest, miss);
  }
}

// Frames newest first: 0 the newest, 2 the oldest.
const pass_frame &frame_at(const kestrin_sprites &s, uint32_t age) {
  // Adding the frame count first keeps the unsigned sum from going below zero: next 0 and age 0
  // give frame 2. Age must be at most 2.
  return s.frames[(s.next + kestrin_sprites_frames - 1 - age) % kestrin_sprites_frames];
}

// Returns the number copied, so 0 can also mean a matching frame without tags, a null tags pointer
// or a max of 0.
uint32_t copy_tags(const pass_frame &f, kestrin_sprite_tag *tags, uint32_t max) {
  const uint32_t n = tags != nullptr ? std::min(f.tag_count, max) : 0;
  std::copy(f.tags, f.tags + n, tags);
  return n;
}

// Whether the OAM is the frame's with only class-0 object sprites moved, all by one shared difference.
bool moved_from(const pass_frame &f, const uint8_t *oam) {
  bool found = false;
  int dy = 0, dx = 0;
  for (uint32_t e = 0; e < oam_entries; ++e) {
    const uint8_t *a = oam + 4 * e, *b = f.oam + 4 * e;
    if (std::memcmp(a, b, 4) == 0) continue;
    // Bytes 2 and 3 are tile and attributes; a sprite that merely moved keeps both.
    if (a[2] != b[2] || a[3] != b[3]) return false;
    const bool tagged = std::any_of(f.tags, f.tags + f.tag_count, [e](const kestrin_sprite_tag &t) {
      return t.object_class == 0 && t.shadow == 0 && e >= t.first && e < uint32_t{t.first} + t.count;
    });
    if (!tagged) return false;
    // A Y or X of 0 puts the sprite off the screen, so its difference says nothing about the
    // shared move and is not compared.
    if (a[0] == 0 || a[1] == 0) continue;
    const int y = a[0] - b[0], x = a[1] - b[1];
    if (!found) {
      found = true;
      dy = y;
      dx = x;
    } else if (y != dy || x != dx) {
      return false;
    }
  }
  // False for an identical OAM, or when every changed sprite is hidden: at least one visible move
  // is needed.
  return found;
}

}  // namespace

kestrin_sprites *kestrin_sprites_create(kestrin_guest *guest) {
  // The record starts zeroed, so no frame is valid until a pass has ended.
  auto *s = new (std::nothrow) kestrin_sprites{};
  if (s != nullptr) s->guest = guest;
  return s;
}

void kestrin_sprites_destroy(kestrin_sprites *tagger) { delete tagger; }

void kestrin_sprites_forget(kestrin_sprites *tagger) {
  if (tagger == nullptr) return;
  // Clearing valid is enough, since each lookup checks it before using a frame's bytes or tags.
  for (pass_frame &f : tagger->frames) f.valid = 0;
  begin_pass(*tagger);
}

int kestrin_sprites_add_hooks(kestrin_guest *guest) {
  const kestrin_guest_table_set *t = kestrin_guest_tables(guest);
  // Without a table set the routine addresses are unknown, so nothing is hooked.
  if (t == nullptr) return -1;
  if (kestrin_guest_add_hook(guest, t->object_draw_routine, kestrin_sprites_event_draw, kestrin_sprites_event_drawn) !=
      0)
    return -1;
  return kestrin_guest_add_hook(guest, t->shadow_draw_routine, kestrin_sprites_event_shadow,
                                kestrin_sprites_event_shadowed);
}

void kestrin_sprites_event(kestrin_sprites *tagger, const kestrin_guest_event *event) {
  if (tagger == nullptr || event == nullptr) return;
  kestrin_sprites &s = *tagger;
  switch (event->type) {
    case kestrin_guest_event_transition:
      begin_pass(s);
      break;
    case kestrin_sprites_event_draw:
      begin_draw(s, *event);
      break;
    case kestrin_sprites_event_drawn:
      end_draw(s);
      break;
    case kestrin_sprites_event_shadow:
      // Only the start is noted here; end_shadow decides whose shadow it is once the entries are
      // written.
      s.shadow = 1;
      s.shadow_first = fill_position(s);
      break;
    case kestrin_sprites_event_shadowed:
      end_shadow(s);
      break;
    case kestrin_guest_event_transition_return:
      end_pass(s);
      break;
    default:
      break;
  }
}

uint32_t kestrin_sprites_tags_for_oam(const kestrin_sprites *tagger, const uint8_t *oam, kestrin_sprite_tag *tags,
                                      uint32_t max) {
  if (tagger == nullptr || oam == nullptr) return 0;
  for (uint32_t age = 0; age < kestrin_sprites_frames; ++age) {
    const pass_frame &f = frame_at(*tagger, age);
    // All 160 bytes must agree, unused entries included; an invalid frame is passed over and the
    // search goes on to older ones.
    if (f.valid != 0 && std::memcmp(f.oam, oam, 160) == 0) return copy_tags(f, tags, max);
  }
  return 0;
}

uint32_t kestrin_sprites_tags_for_moved_oam(const kestrin_sprites *tagger, const uint8_t *oam, kestrin_sprite_tag *tags,
                                            uint32_t max) {
  if (tagger == nullptr || oam == nullptr) return 0;
  for (uint32_t age = 0; age < kestrin_sprites_frames; ++age) {
    const pass_frame &f = frame_at(*tagger, age);
    if (f.valid != 0 && moved_from(f, oam)) return copy_tags(f, tags, max);
  }
  return 0;
}

uint32_t kestrin_sprites_frame_before(const kestrin_sprites *tagger, const uint8_t *oam, uint8_t *out_oam,
                                      kestrin_sprite_tag *tags, uint32_t max) {
  if (tagger == nullptr || oam == nullptr) return 0;
  // Stops at the middle frame, because the oldest has no stored predecessor.
  for (uint32_t age = 0; age < 2; ++age) {
    const pass_frame &f = frame_at(*tagger, age);
    if (f.valid == 0 || std::memcmp(f.oam, oam, 160) != 0) continue;
    const pass_frame &before = frame_at(*tagger, age + 1);
    // The search ends here instead of trying an older match, and out_oam stays untouched.
    if (before.valid == 0) return 0;
    if (out_oam != nullptr) std::memcpy(out_oam, before.oam, 160);
    return copy_tags(before, tags, max);
  }
  return 0;
}

// Also gives the finished pass's tags after its return, until the next pass begins or the tagger
// is told to forget.
uint32_t kestrin_sprites_tags(const kestrin_sprites *tagger, kestrin_sprite_tag *tags, uint32_t max) {
  if (tagger == nullptr || tags == nullptr) return 0;
  const uint32_t n = std::min(tagger->tag_count, max);
  std::copy(tagger->tags, tagger->tags + n, tags);
  return n;
}

void kestrin_sprites_stats(const kestrin_sprites *tagger, uint32_t *passes, uint32_t *mismatched, uint32_t *largest,
                           uint32_t *overflow) {
  // A null tagger reads as a zeroed record, so each requested output is still written.
  const kestrin_sprites none{};
  const kestrin_sprites &s = tagger != nullptr ? *tagger : none;
  if (passes != nullptr) *passes = s.passes;
  if (mismatched != nullptr) *mismatched = s.mismatched;
  if (largest != nullptr) *largest = s.largest;
  if (overflow != nullptr) *overflow = s.overflow;
}

uint32_t kestrin_sprites_frames_oam_full(const kestrin_sprites *tagger) { return tagger != nullptr ? tagger->full : 0; }

void kestrin_sprites_shadow_stats(const kestrin_sprites *tagger, uint32_t *outside, uint32_t *empty, uint32_t *left,
                                  uint32_t *grounded) {
  const bool has = tagger != nullptr;
  if (outside != nullptr) *outside = has ? tagger->outside : 0;
  if (empty != nullptr) *empty = has ? tagger->empty : 0;
  if (left != nullptr) *left = has ? tagger->left : 0;
  if (grounded != nullptr) *grounded = has ? tagger->grounded : 0;
}
