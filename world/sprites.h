// The sprite tagger: watches the game's object-drawing and shadow routines and records which object wrote
// which entries of the game's shadow OAM, keeping the shadow OAM and its tags for the last three drawing passes,
// so that a picture's sprites can be traced back to their objects.
//
// A pass runs from the per-frame routine's entry (event 1) to its return (event 27). The OAM fill position is
// the table set's oam_fill byte shifted right by 2 (0..63); tags end at 40 at most, and a pass of 40 or more
// counts as full. Events are plain records (kestrin_sprites_event); all state lives in the tagger's record.
#pragma once

#include <cstddef>
#include <cstdint>

struct kestrin_guest;
struct kestrin_guest_event;

// The OAM entries one object drew.
struct kestrin_sprite_tag {
  uint8_t first;  // 0..39
  uint8_t count;
  uint8_t object_class;  // 1 interactions, 2 enemies, 3 parts, 0 any other drawer
  uint8_t slot;
  uint8_t shadow;  // 1 drawn by the shadow routine
};

inline constexpr uint32_t kestrin_sprites_max_tags = 48;
inline constexpr uint32_t kestrin_sprites_frames = 3;

enum : uint32_t {
  kestrin_sprites_event_draw = 9,       // the object-drawing routine begins (HL at the object's address)
  kestrin_sprites_event_drawn = 10,     // ... returns
  kestrin_sprites_event_shadow = 12,    // the shadow routine begins
  kestrin_sprites_event_shadowed = 13,  // ... returns
};

struct kestrin_sprites;

kestrin_sprites *kestrin_sprites_create(kestrin_guest *guest);
void kestrin_sprites_destroy(kestrin_sprites *tagger);
// Marks the three frames invalid and clears the current pass; the counters stay.
void kestrin_sprites_forget(kestrin_sprites *tagger);
// Hooks the object-drawing routine (events 9, 10) and the shadow routine (12, 13); -1 when the first is
// refused, else the second's result.
int kestrin_sprites_add_hooks(kestrin_guest *guest);
// Feeds one guest event; types above 27 are ignored.
void kestrin_sprites_event(kestrin_sprites *tagger, const kestrin_guest_event *event);
// The tags of the newest valid frame whose shadow OAM equals the 160 bytes given; 0 when none does.
uint32_t kestrin_sprites_tags_for_oam(const kestrin_sprites *tagger, const uint8_t *oam, kestrin_sprite_tag *tags,
                                      uint32_t max);
// The same for an OAM whose object sprites (class-0 tags, not shadows) all moved by one shared difference.
uint32_t kestrin_sprites_tags_for_moved_oam(const kestrin_sprites *tagger, const uint8_t *oam, kestrin_sprite_tag *tags,
                                            uint32_t max);
// The frame before the one matching the OAM (newest or middle, itself valid): its 160 bytes and tags.
uint32_t kestrin_sprites_frame_before(const kestrin_sprites *tagger, const uint8_t *oam, uint8_t *out_oam,
                                      kestrin_sprite_tag *tags, uint32_t max);
// The current pass's tags so far.
uint32_t kestrin_sprites_tags(const kestrin_sprites *tagger, kestrin_sprite_tag *tags, uint32_t max);
// Counters; each out may be null.
void kestrin_sprites_stats(const kestrin_sprites *tagger, uint32_t *passes, uint32_t *mismatched, uint32_t *largest,
                           uint32_t *overflow);
uint32_t kestrin_sprites_frames_oam_full(const kestrin_sprites *tagger);
void kestrin_sprites_shadow_stats(const kestrin_sprites *tagger, uint32_t *outside, uint32_t *empty, uint32_t *left,
                                  uint32_t *grounded);
