// Helpers of the SDL backend's tests: draining events, pushing keys and fingers, a virtual gamepad.
#pragma once

#include "platform/sdl_backend.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <dlfcn.h>
#include <cstdlib>
#include <initializer_list>
#include <ostream>
#include <vector>

inline bool operator==(const kestrin_backend_event &a, const kestrin_backend_event &b) {
  return a.kind == b.kind && a.button == b.button && a.pressed == b.pressed && a.command == b.command;
}

inline std::ostream &operator<<(std::ostream &out, const kestrin_backend_event &e) {
  return out << "{kind " << e.kind << " button " << e.button << " pressed " << e.pressed << " command " << e.command
             << "}";
}

namespace sdl_test {

// SDL loads system libraries at run time and unloads them at SDL_Quit; what those uninstrumented libraries
// still hold then would be reported as leaks from unknown modules, which no suppression can name, and a
// library with thread-locals that is unloaded leaves LeakSanitizer's exit-time scan a stale block to read.
// The tests keep them loaded for the life of the process (tests/lsan.supp names the few that leak for real).
inline void keep_loaded(std::initializer_list<const char *> names) {
  for (const char *name : names) dlopen(name, RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL);
}

// What SDL opens with its windowless drivers: the device monitor and the session bus.
inline void keep_input_libraries() {
  static const bool kept = [] {
    keep_loaded({"libdbus-1.so.3", "libudev.so.1"});
    return true;
  }();
  (void)kept;
}

// What a real X11 window adds: the X11 client libraries and Mesa's OpenGL stack.
inline void keep_system_libraries() {
  static const bool kept = [] {
    keep_input_libraries();
    keep_loaded({"libEGL.so.1", "libEGL_mesa.so.0", "libGL.so.1", "libGLX.so.0", "libGLX_mesa.so.0",
                 "libGLdispatch.so.0", "libglapi.so.0", "libgbm.so.1", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                 "libX11.so.6", "libX11-xcb.so.1", "libxcb.so.1", "libXext.so.6", "libXrandr.so.2", "libXcursor.so.1",
                 "libXi.so.6", "libXfixes.so.3", "libXss.so.1", "libxkbcommon.so.0"});
    return true;
  }();
  (void)kept;
}

// Headless drivers unless the environment names others, and SDL's software renderer, whose read-back is
// exact. The window surface stays in memory too: with framebuffer acceleration SDL would put it behind an
// OpenGL renderer on Mesa's llvmpipe, whose threads and dynamic thread-locals upset LeakSanitizer's scan at
// exit. SDL's hints reset at SDL_Quit, so each test sets them again before it starts SDL.
inline void silent_audio() {
  if (!std::getenv("SDL_AUDIO_DRIVER")) SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
}

inline void headless_drivers() {
  keep_input_libraries();
  silent_audio();
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, SDL_SOFTWARE_RENDERER);
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (!std::getenv("SDL_VIDEO_DRIVER")) SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
}

inline kestrin_sdl_context *context(const kestrin_backend &b) { return static_cast<kestrin_sdl_context *>(b.context); }

// The renderer's output as it stands (0x00RRGGBB, `*w` x `*h`), read with the logical presentation switched off
// and put back after; empty when it cannot be read.
inline std::vector<uint32_t> read_output(SDL_Renderer *renderer, int *w, int *h) {
  std::vector<uint32_t> out;
  SDL_FlushRenderer(renderer);
  int lw = 0, lh = 0;
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
  SDL_GetRenderLogicalPresentation(renderer, &lw, &lh, &mode);
  SDL_SetRenderLogicalPresentation(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
  if (SDL_Surface *read = SDL_RenderReadPixels(renderer, nullptr)) {
    if (SDL_Surface *argb = SDL_ConvertSurface(read, SDL_PIXELFORMAT_ARGB8888)) {
      *w = argb->w;
      *h = argb->h;
      out.resize(static_cast<size_t>(*w) * *h);
      for (int y = 0; y < *h; ++y) {
        const auto *row = reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(argb->pixels) +
                                                             static_cast<size_t>(y) * argb->pitch);
        for (int x = 0; x < *w; ++x) out[static_cast<size_t>(y) * *w + x] = row[x] & 0xFFFFFF;
      }
      SDL_DestroySurface(argb);
    }
    SDL_DestroySurface(read);
  }
  SDL_SetRenderLogicalPresentation(renderer, lw, lh, mode);
  return out;
}

// Every event the backend hands out until it has none.
inline std::vector<kestrin_backend_event> drain(const kestrin_backend &b) {
  std::vector<kestrin_backend_event> events;
  kestrin_backend_event e{};
  uint32_t count = 0;
  while (b.poll_event(b.context, &e, &count) && count == 1) events.push_back(e);
  return events;
}

inline void push_key(SDL_Keycode key, bool down, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
  e.key.key = key;
  e.key.scancode = SDL_GetScancodeFromKey(key, nullptr);
  e.key.down = down;
  e.key.repeat = repeat;
  SDL_PushEvent(&e);
}

// kind: SDL_EVENT_FINGER_DOWN, _MOTION or _UP; x and y in output pixels of an output_w x output_h renderer.
inline void push_finger(SDL_EventType kind, SDL_FingerID id, float x, float y, float output_w, float output_h) {
  SDL_Event e{};
  e.type = kind;
  e.tfinger.touchID = 1;
  e.tfinger.fingerID = id;
  e.tfinger.x = x / output_w;
  e.tfinger.y = y / output_h;
  SDL_PushEvent(&e);
}

inline kestrin_backend_event button(uint32_t bit, bool pressed) {
  return {kestrin_event_button, bit, pressed ? 1u : 0u, 0};
}

inline kestrin_backend_event command(uint32_t code) { return {kestrin_event_command, 0, 0, code}; }

inline kestrin_backend_event kind(uint32_t k) { return {k, 0, 0, 0}; }

inline constexpr Uint16 kNintendoVendor = 0x057E;
inline constexpr Uint16 kSwitchProProduct = 0x2009;

// A virtual gamepad with every standard button and axis; closed (and detached) on destruction. A vendor and
// product make SDL take it for that controller, its button labels included (0x057E, 0x2009: a Nintendo Switch
// Pro Controller, whose east button is labelled A).
class virtual_pad {
 public:
  explicit virtual_pad(const char *name = "Kestrin Test Pad", Uint16 vendor = 0, Uint16 product = 0) {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = name;
    desc.vendor_id = vendor;
    desc.product_id = product;
    id_ = SDL_AttachVirtualJoystick(&desc);
    joystick_ = id_ ? SDL_OpenJoystick(id_) : nullptr;
  }
  ~virtual_pad() { detach(); }
  virtual_pad(const virtual_pad &) = delete;
  virtual_pad &operator=(const virtual_pad &) = delete;

  bool ok() const { return joystick_ != nullptr; }
  SDL_JoystickID id() const { return id_; }
  void button(SDL_GamepadButton b, bool down) {
    SDL_SetJoystickVirtualButton(joystick_, b, down);
    SDL_UpdateJoysticks();
  }
  void axis(SDL_GamepadAxis a, int16_t value) {
    SDL_SetJoystickVirtualAxis(joystick_, a, value);
    SDL_UpdateJoysticks();
  }
  // A trigger value of 0..32767: the virtual joystick's axis spans -32768..32767 and the automatic
  // gamepad mapping halves it onto the trigger's range.
  void trigger(SDL_GamepadAxis a, int32_t value) {
    axis(a, static_cast<int16_t>(std::clamp(2 * value - 32768, -32768, 32767)));
  }
  void detach() {
    if (joystick_) SDL_CloseJoystick(joystick_);
    if (id_) SDL_DetachVirtualJoystick(id_);
    joystick_ = nullptr;
    id_ = 0;
  }

 private:
  SDL_JoystickID id_ = 0;
  SDL_Joystick *joystick_ = nullptr;
};

}  // namespace sdl_test
