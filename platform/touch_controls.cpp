/*
 * Turns touches into a bit mask of pressed buttons and paints the matching translucent controls
 * over the game image. A finger event is scaled to output pixels, shifted into band coordinates
 * and stored in a finger slot with a role and its current bits; the mask is the union of the
 * active slots. Hit tests and drawing read the same cached geometry, which is laid out again when
 * the band size changes, so what is seen and what reacts stay aligned. The first finger event
 * makes the controls visible, and from then on the frame function draws the whole picture itself.
 */
#include "platform/touch_controls.h"

#include "platform/sdl_backend.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// One bit per button, so a diagonal or several fingers combine with a plain OR: right and down
// together give 9.
constexpr uint32_t bit_right = 1, bit_left = 2, bit_up = 4, bit_down = 8;
constexpr uint32_t bit_a = 16, bit_b = 32, bit_select = 64, bit_start = 128;

// Reach of every round control, in radii.
constexpr float reach = 1.3f;
// How far a pill's hit area grows on every side, in pill heights: 1.3 - 1 in single precision.
constexpr float pill_growth = reach - 1.0f;

struct point {
  float x, y;
};

// Drawing tables, in units of the control's radius from its centre, y downward.
constexpr std::array<point, 3> letter_a = {{{-0.3f, 0.36f}, {0.0f, -0.38f}, {0.3f, 0.36f}}};
constexpr std::array<point, 2> bar_a = {{{-0.17f, 0.06f}, {0.17f, 0.06f}}};
constexpr std::array<point, 11> letter_b = {{{-0.2f, 0.0f},
                                             {0.1f, 0.0f},
                                             {0.2f, -0.09f},
                                             {0.2f, -0.27f},
                                             {0.1f, -0.36f},
                                             {-0.22f, -0.36f},
                                             {-0.22f, 0.36f},
                                             {0.12f, 0.36f},
                                             {0.24f, 0.26f},
                                             {0.24f, 0.1f},
                                             {0.12f, 0.0f}}};
constexpr std::array<point, 2> left_bar = {{{-0.22f, -0.35f}, {-0.22f, 0.35f}}};
constexpr std::array<point, 2> right_bar = {{{0.22f, -0.35f}, {0.22f, 0.35f}}};
// Two triangles, 0-1-2 and 0-2-3, that share a diagonal and fill the four corners of a stroke.
constexpr std::array<int, 6> order = {0, 1, 2, 0, 2, 3};

constexpr float alpha_pressed = 0.45f;
constexpr float alpha_idle = 0.26f;  // d-pad arms and centre, select and start at rest
constexpr float rest = 0.14f;        // discs at rest
constexpr float alpha_mark = 0.6f;   // letters and bars
constexpr int disc_segments = 40;

float distance(float ax, float ay, float bx, float by) { return std::hypot(ax - bx, ay - by); }

bool within(float cx, float cy, float radius, float x, float y) { return distance(cx, cy, x, y) <= reach * radius; }

// px and py are the top left corner. The growth depends on the height alone, also sideways: a pill
// 100 by 20 grows by 6 on every side and accepts touches in 112 by 32.
bool in_pill(float px, float py, float w, float h, float x, float y) {
  float g = pill_growth * h;
  return x >= px - g && x <= px + w + g && y >= py - g && y <= py + h + g;
}

void ensure_layout(kestrin_touch_controls *controls, float band_width, float band_height) {
  const kestrin_touch_geometry &g = controls->geometry;
  // Exact comparison is enough, because the layout stores the very sizes it was given; any change,
  // however small, triggers a new layout.
  if (g.band_width != band_width || g.band_height != band_height) {
    kestrin_touch_layout(band_width, band_height, &controls->geometry);
  }
}

// Recomputes the bits from the role a finger already has, not from whatever lies under it now.
// Pause and nothing hold no buttons.
uint32_t buttons_for(const kestrin_touch_geometry &g, uint32_t role, float x, float y) {
  switch (role) {
    case kestrin_touch_role_dpad:
      return kestrin_touch_dpad(g.dpad_x, g.dpad_y, g.dpad_radius, x, y);
    case kestrin_touch_role_buttons:
      return kestrin_touch_button_at(&g, x, y);
    default:
      return 0;
  }
}

// The role of a finger landing on a point; pause only for a finger that comes down.
uint32_t role_at(const kestrin_touch_geometry &g, float x, float y, bool allow_pause) {
  // The order decides who wins where hit areas overlap: pause, then d-pad, then the buttons.
  if (allow_pause && kestrin_touch_on_pause(&g, x, y)) return kestrin_touch_role_pause;
  if (within(g.dpad_x, g.dpad_y, g.dpad_radius, x, y)) return kestrin_touch_role_dpad;
  if (kestrin_touch_button_at(&g, x, y) != 0) return kestrin_touch_role_buttons;
  return kestrin_touch_role_nothing;
}

// Drawing ------------------------------------------------------------------------------------------------

struct painter {
  SDL_Renderer *renderer;
  float dy;  // the band's y: geometry is in band coordinates

  SDL_FColor white(float alpha) const { return SDL_FColor{1.0f, 1.0f, 1.0f, alpha}; }

  void disc(float cx, float cy, float radius, float alpha) const {
    // A triangle fan: the centre plus 41 rim points. The last rim point repeats the first angle,
    // so the final triangle (0, 40, 41) closes the circle without wrapping the index.
    std::array<SDL_Vertex, disc_segments + 2> vertices{};
    std::array<int, disc_segments * 3> indices{};
    SDL_FColor colour = white(alpha);
    vertices[0] = SDL_Vertex{{cx, cy + dy}, colour, {0.0f, 0.0f}};
    for (int i = 0; i <= disc_segments; ++i) {
      float angle = static_cast<float>(i) * 2.0f * SDL_PI_F / static_cast<float>(disc_segments);
      vertices[static_cast<size_t>(i) + 1] =
          SDL_Vertex{{cx + radius * std::cos(angle), cy + dy + radius * std::sin(angle)}, colour, {0, 0}};
    }
    for (int i = 0; i < disc_segments; ++i) {
      indices[static_cast<size_t>(i) * 3] = 0;
      indices[static_cast<size_t>(i) * 3 + 1] = i + 1;
      indices[static_cast<size_t>(i) * 3 + 2] = i + 2;
    }
    SDL_RenderGeometry(renderer, nullptr, vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                       static_cast<int>(indices.size()));
  }

  void rect(float x, float y, float w, float h, float alpha) const {
    SDL_SetRenderDrawColorFloat(renderer, 1.0f, 1.0f, 1.0f, alpha);
    SDL_FRect r{x, y + dy, w, h};
    SDL_RenderFillRect(renderer, &r);
  }

  // A stroke from p to q (already in band coordinates), width wide.
  void stroke(point p, point q, float width) const {
    float lx = q.x - p.x;
    float ly = q.y - p.y;
    float length = std::hypot(lx, ly);
    // Coinciding points have no direction, and the division by length below would fail.
    if (length == 0.0f) return;
    float h = width / 2.0f;
    // The normal of the stroke, scaled to half its width. From (0, 0) to (10, 0) with width 2 it
    // is (0, 1), giving corners at y = 1 and y = -1.
    float nx = -ly / length * h;
    float ny = lx / length * h;
    SDL_FColor colour = white(alpha_mark);
    std::array<SDL_Vertex, 4> quad = {{{{p.x + nx, p.y + ny + dy}, colour, {0, 0}},
                                       {{q.x + nx, q.y + ny + dy}, colour, {0, 0}},
                                       {{q.x - nx, q.y - ny + dy}, colour, {0, 0}},
                                       {{p.x - nx, p.y - ny + dy}, colour, {0, 0}}}};
    SDL_RenderGeometry(renderer, nullptr, quad.data(), 4, order.data(), static_cast<int>(order.size()));
  }

  template <size_t N>
  void polyline(const std::array<point, N> &points, float cx, float cy, float radius, float width) const {
    // N points give N - 1 separate strokes; the line isn't closed, so a closed shape has to repeat
    // its first point.
    for (size_t i = 0; i + 1 < N; ++i) {
      stroke({cx + points[i].x * radius, cy + points[i].y * radius},
             {cx + points[i + 1].x * radius, cy + points[i + 1].y * radius}, width);
    }
  }
};

void draw_controls(const kestrin_touch_geometry &g, SDL_Renderer *renderer, float band_y, uint32_t held) {
  painter p{renderer, band_y};
  auto alpha_if = [held](uint32_t bit, float idle) { return (held & bit) ? alpha_pressed : idle; };

  float x = g.dpad_x, y = g.dpad_y, r = g.dpad_radius;
  // u is half the width of an arm and v its outer end. With r = 100 the right arm runs from 17 to
  // 78 and is 34 high. Arms begin at the edge of the centre square, since overlapping translucent
  // shapes would show as brighter patches.
  float u = 0.17f * r, v = 0.78f * r;
  p.disc(x, y, r, rest);
  p.rect(x + u, y - u, v - u, 2 * u, alpha_if(bit_right, alpha_idle));
  p.rect(x - v, y - u, v - u, 2 * u, alpha_if(bit_left, alpha_idle));
  p.rect(x - u, y - v, 2 * u, v - u, alpha_if(bit_up, alpha_idle));
  p.rect(x - u, y + u, 2 * u, v - u, alpha_if(bit_down, alpha_idle));
  p.rect(x - u, y - u, 2 * u, 2 * u, alpha_idle);

  p.disc(g.a_x, g.a_y, g.a_radius, alpha_if(bit_a, rest));
  p.polyline(letter_a, g.a_x, g.a_y, g.a_radius, 0.09f * g.a_radius);
  p.polyline(bar_a, g.a_x, g.a_y, g.a_radius, 0.09f * g.a_radius);

  p.disc(g.b_x, g.b_y, g.b_radius, alpha_if(bit_b, rest));
  p.polyline(letter_b, g.b_x, g.b_y, g.b_radius, 0.09f * g.b_radius);

  p.rect(g.select_x, g.select_y, g.select_width, g.select_height, alpha_if(bit_select, alpha_idle));
  p.rect(g.start_x, g.start_y, g.start_width, g.start_height, alpha_if(bit_start, alpha_idle));

  // Pause has no bit in the mask, so it looks the same while touched.
  p.disc(g.pause_x, g.pause_y, g.pause_radius, rest);
  p.polyline(left_bar, g.pause_x, g.pause_y, g.pause_radius, 0.2f * g.pause_radius);
  p.polyline(right_bar, g.pause_x, g.pause_y, g.pause_radius, 0.2f * g.pause_radius);
}

// Sizes are zeroed first because the frame function passes them on before it looks at the result.
// An empty output counts as failure.
bool output_size(SDL_Renderer *renderer, int *w, int *h) {
  *w = 0;
  *h = 0;
  return renderer && SDL_GetRenderOutputSize(renderer, w, h) && *w > 0 && *h > 0;
}

}  // namespace

void kestrin_touch_layout(float band_width, float band_height, kestrin_touch_geometry *out) {
  kestrin_touch_geometry g{};
  float W = band_width, H = band_height;
  // Sizes scale with the shorter side, so the controls keep their proportions when the band is
  // turned.
  float m = std::min(W, H);
  float r = 0.17f * m;
  float l = 0.05f * m;
  float f = 0.085f * m;
  g.band_width = W;
  g.band_height = H;
  g.dpad_x = l + r;
  g.dpad_y = H - l - r;
  g.dpad_radius = r;
  g.a_x = W - l - f;
  g.a_y = H - l - 2.2f * f;
  g.a_radius = f;
  // Together with the vertical offset this puts the centres of A and B about 2.64 radii apart,
  // just over the two reaches of 1.3, so their hit areas don't meet.
  g.b_x = g.a_x - 2.4f * f;
  g.b_y = g.a_y + 1.1f * f;
  g.b_radius = f;
  g.pause_x = W - 2 * l;
  g.pause_y = 2 * l;
  g.pause_radius = l;

  float pill_w = 0.13f * m, pill_h = 0.055f * m, gap = 0.08f * m;
  float pair = 2 * pill_w + gap;
  // The pills should fit between the reach of the d-pad and that of B, each with a margin of 0.03
  // m. In a 400 by 300 band that leaves 141.3 to 256.15, and the centred pair takes 149 to 251.
  float lowest = g.dpad_x + reach * r + 0.03f * m;
  float highest = g.b_x - reach * f - 0.03f * m;
  float x = std::max(lowest, (W - pair) / 2);
  if (x + pair > highest) x = highest - pair;
  float y;
  // No room in the bottom row: the pair is centred above the controls instead. A 300 by 300 band
  // leaves 141.3 to 156.15 for a pair 102 wide, so it moves to x = 99, y = 137.25. Subtracting
  // reach * pill_h covers the pill's height and its grown lower edge.
  if (x < lowest) {
    x = (W - pair) / 2;
    y = std::min(g.dpad_y - reach * r, g.a_y - reach * f) - 0.03f * m - reach * pill_h;
  } else {
    y = H - 0.6f * l - pill_h;
  }
  g.select_x = x;
  g.select_y = y;
  g.select_width = pill_w;
  g.select_height = pill_h;
  g.start_x = x + pill_w + gap;
  g.start_y = y;
  g.start_width = pill_w;
  g.start_height = pill_h;
  *out = g;
}

uint32_t kestrin_touch_dpad(float centre_x, float centre_y, float radius, float x, float y) {
  float dx = x - centre_x, dy = y - centre_y;
  float d = std::hypot(dx, dy);
  // Dead zone around the centre, where the direction would flip at the slightest movement. There
  // is no outer limit, so a thumb that slides off the pad keeps steering.
  if (d < 0.2f * radius) return 0;
  // An offset of (10, 3) gives t of about 4.0 and presses right alone; (10, 5) gives about 4.3 and
  // presses right and down.
  float t = 0.3827f * d;  // sin(22.5 degrees): eight sectors of 45 degrees
  uint32_t bits = 0;
  if (dx > t) bits |= bit_right;
  if (dx < -t) bits |= bit_left;
  if (dy > t) bits |= bit_down;
  if (dy < -t) bits |= bit_up;
  return bits;
}

uint32_t kestrin_touch_button_at(const kestrin_touch_geometry *g, float x, float y) {
  float to_a = distance(g->a_x, g->a_y, x, y);
  float to_b = distance(g->b_x, g->b_y, x, y);
  bool on_a = to_a <= reach * g->a_radius;
  bool on_b = to_b <= reach * g->b_radius;
  // Where both reaches cover the point, the nearer centre wins, and a tie goes to A. One finger
  // therefore yields a single button.
  if (on_a && on_b) return to_a <= to_b ? bit_a : bit_b;
  if (on_a) return bit_a;
  if (on_b) return bit_b;
  if (in_pill(g->select_x, g->select_y, g->select_width, g->select_height, x, y)) return bit_select;
  if (in_pill(g->start_x, g->start_y, g->start_width, g->start_height, x, y)) return bit_start;
  return 0;
}

int kestrin_touch_on_pause(const kestrin_touch_geometry *g, float x, float y) {
  return within(g->pause_x, g->pause_y, g->pause_radius, x, y) ? 1 : 0;
}

// Kind 0 is a finger coming down, 1 a movement, and any other value a finger leaving. Returns the
// mask of all fingers after the event.
uint32_t kestrin_touch_finger(kestrin_touch_controls *controls, float band_width, float band_height, uint64_t finger,
                              int kind, float x, float y, int *pause_asked) {
  if (pause_asked) *pause_asked = 0;
  controls->shown = 1;
  ensure_layout(controls, band_width, band_height);
  const kestrin_touch_geometry &g = controls->geometry;

  kestrin_touch_slot *tracked = nullptr;
  kestrin_touch_slot *free_slot = nullptr;
  // Finds the slot that already follows this finger and the first unused one. Inactive slots keep
  // their old finger id, so the id counts only together with active.
  for (kestrin_touch_slot &slot : controls->fingers) {
    if (slot.active && slot.finger == finger) tracked = &slot;
    if (!slot.active && !free_slot) free_slot = &slot;
  }

  if (kind == 0) {
    // A repeated down reuses the finger's own slot rather than filling a second one. With all
    // slots taken, a new finger is ignored.
    kestrin_touch_slot *slot = tracked ? tracked : free_slot;
    if (slot) {
      slot->active = 1;
      slot->finger = finger;
      slot->role = role_at(g, x, y, true);
      if (slot->role == kestrin_touch_role_pause && pause_asked) *pause_asked = 1;
      slot->buttons = buttons_for(g, slot->role, x, y);
    }
  } else if (kind == 1) {
    if (tracked) {
      // The role stays as it was on landing: a thumb can slide from A to B, but a d-pad thumb
      // doesn't press buttons it passes over.
      tracked->buttons = buttons_for(g, tracked->role, x, y);
    } else if (free_slot) {
      // A movement from an unknown finger, for example one still resting on the glass after
      // kestrin_touch_release, is taken up again. It can't ask for pause, which needs a finger
      // coming down.
      free_slot->active = 1;
      free_slot->finger = finger;
      free_slot->role = role_at(g, x, y, false);
      free_slot->buttons = buttons_for(g, free_slot->role, x, y);
    }
  } else if (tracked) {
    tracked->active = 0;
    tracked->buttons = 0;
  }
  return kestrin_touch_pressed(controls);
}

uint32_t kestrin_touch_pressed(const kestrin_touch_controls *controls) {
  uint32_t bits = 0;
  for (const kestrin_touch_slot &slot : controls->fingers) {
    // Two fingers on one button both contribute its bit, so lifting one of them leaves it pressed.
    if (slot.active) bits |= slot.buttons;
  }
  return bits;
}

void kestrin_touch_release(kestrin_touch_controls *controls) {
  if (!controls) return;
  for (kestrin_touch_slot &slot : controls->fingers) {
    slot.active = 0;
    slot.buttons = 0;
  }
}

void kestrin_touch_hide(kestrin_touch_controls *controls) {
  if (!controls) return;
  kestrin_touch_release(controls);
  // presentation_taken is left alone, so the frame function goes on drawing the image without the
  // controls.
  controls->shown = 0;
}

// Returns 1 when the event was used. On 0, buttons and pause_asked are left untouched, so the
// caller must keep its previous mask.
int kestrin_touch_sdl_event(kestrin_touch_controls *controls, SDL_Renderer *renderer, const SDL_Event *event,
                            uint32_t *buttons, int *pause_asked) {
  int kind;
  switch (event->type) {
    case SDL_EVENT_FINGER_DOWN:
      kind = 0;
      break;
    case SDL_EVENT_FINGER_MOTION:
      kind = 1;
      break;
    case SDL_EVENT_FINGER_UP:
    case SDL_EVENT_FINGER_CANCELED:
      kind = 2;
      break;
    default:
      return 0;
  }
  int w, h;
  if (!output_size(renderer, &w, &h)) return 0;
  kestrin_screen_band band;
  kestrin_touch_band(&band, w, h, &controls->safe_area);
  // SDL reports finger positions as fractions of the window. With w = 1000 and band.x = 40, 0.5
  // becomes 460 in the band.
  float x = static_cast<float>(w) * event->tfinger.x - band.x;
  float y = static_cast<float>(h) * event->tfinger.y - band.y;
  *buttons = kestrin_touch_finger(controls, band.width, band.height, event->tfinger.fingerID, kind, x, y, pause_asked);
  return 1;
}

// Returns 0 when nothing was drawn and the caller still has to show the frame, 1 when this
// function has taken over presentation.
int kestrin_touch_sdl_frame(kestrin_touch_controls *controls, SDL_Renderer *renderer, SDL_Texture *texture,
                            const SDL_FRect *source) {
  int32_t margin = controls->safe_area.margin;
  if (!controls->shown && !controls->presentation_taken && margin == 0) return 0;
  int w, h;
  bool valid = output_size(renderer, &w, &h);
  kestrin_screen_band band;
  kestrin_touch_band(&band, w, h, &controls->safe_area);
  // Taking over happens once, when controls appear or a margin really shortens the band. Logical
  // presentation is disabled because everything below is placed in output pixels, the units
  // touches are mapped to.
  if (!controls->presentation_taken &&
      (controls->shown || (margin != 0 && valid && band.height < static_cast<float>(h)))) {
    kestrin_sdl_logical_presentation(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    controls->presentation_taken = 1;
  }
  if (!controls->presentation_taken) return 0;
  // There is nothing to draw on, but presentation still belongs to this function, so the caller
  // must not draw instead.
  if (!valid) return 1;

  SDL_SetRenderDrawColor(renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
  SDL_RenderClear(renderer);
  float image_w, image_h;
  if (source) {
    image_w = source->w;
    image_h = source->h;
  } else {
    SDL_GetTextureSize(texture, &image_w, &image_h);
  }
  SDL_FRect target;
  kestrin_band_frame(&target, w, h, h - static_cast<int64_t>(band.height), static_cast<int32_t>(image_w),
                     static_cast<int32_t>(image_h), controls->fill);
  // Moves the target from band to output coordinates; the image, the box hook and the hit tests
  // then share one origin.
  target.y += band.y;
  bool drawn = controls->draw_frame && controls->draw_frame(controls->draw_frame_data, renderer, source, &target);
  // Fallback when there is no draw_frame hook or it reports that it drew nothing.
  if (!drawn) SDL_RenderTexture(renderer, texture, source, &target);
  if (controls->draw_box) controls->draw_box(controls->draw_box_data, renderer, &target);
  if (!controls->shown) return 1;

  SDL_BlendMode previous = SDL_BLENDMODE_NONE;
  // Blend mode is renderer state that outlives this call, so it is saved here and put back after
  // the controls. Without blending, their alpha would have no effect.
  SDL_GetRenderDrawBlendMode(renderer, &previous);
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  // Needed here too: the band may have changed size since the last finger event.
  ensure_layout(controls, band.width, band.height);
  draw_controls(controls->geometry, renderer, band.y, kestrin_touch_pressed(controls));
  SDL_SetRenderDrawBlendMode(renderer, previous);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
  return 1;
}
