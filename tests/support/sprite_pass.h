// The game's sprite drawing pass as the view's sprite tagger hears it, over a fake guest: the frame routine's
// entry, each sprite written into the shadow OAM by its object's drawing routine (the object's page address
// behind HL, the OAM fill position growing by 4), the routine's return, and the shadow OAM copied to the
// hardware's. The addresses are the test's own table set entries (oam_fill, the draw pointer, sprite_buffer).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "guest/guest.h"
#include "support/fake_guest.h"
#include "world/sprites.h"

namespace kestrin::test {

// One sprite of an object: the object's page address (0xD000 + 256 slot + 64 class) and its OAM entry.
struct PassSprite {
  uint16_t object;
  uint8_t y, x, tile;
  uint8_t attributes = 0;
};

struct SpritePass {
  uint16_t fill_at, pointer_at, shadow_at;

  void draw(FakeGuest &g, kestrin_sprites *tagger, const std::vector<PassSprite> &sprites) const {
    uint8_t *shadow = g.at(shadow_at);
    std::memset(shadow, 0, 160);
    auto feed = [&](const kestrin_guest_event &e) { kestrin_sprites_event(tagger, &e); };
    *g.at(fill_at) = 0;
    feed(hook_event(kestrin_guest_event_transition));
    for (size_t i = 0; i < sprites.size(); ++i) {
      const PassSprite &s = sprites[i];
      *g.at(pointer_at) = static_cast<uint8_t>(s.object);
      *g.at(pointer_at + 1) = static_cast<uint8_t>(s.object >> 8);
      feed(hook_event(kestrin_sprites_event_draw, static_cast<uint8_t>(pointer_at >> 8),
                      static_cast<uint8_t>(pointer_at)));
      uint8_t *entry = shadow + 4 * i;
      entry[0] = s.y;
      entry[1] = s.x;
      entry[2] = s.tile;
      entry[3] = s.attributes;
      *g.at(fill_at) = static_cast<uint8_t>(4 * (i + 1));
      feed(hook_event(kestrin_sprites_event_drawn));
    }
    feed(hook_event(kestrin_guest_event_transition_return));
    std::memcpy(g.fake->oam, shadow, 160);
  }
};

}  // namespace kestrin::test
