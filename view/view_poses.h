// Neighbour poses: the objects of a cached neighbouring room kept alive. When a ghost run is accepted, each
// captured object whose animation the ghost saw moving gets a pose record: which pose of its animation its
// captured sprites show, and its animation state. Every live update of the game's objects (a tick) steps those
// states as the game would; a neighbour picture asks for the OAM to draw, which alternates between the two
// captured frames as the game does and has each animated object's sprites replaced by its running pose.
//
// An object's sprites are the last sprites of its tag's OAM range; sprites before them (an effect drawn over it)
// keep their place before the pose. A large room gets no records: its sprites are drawn as captured. Everything
// runs on the main thread inside the view's frame and allocates nothing but the verification's line buffer,
// made when verification is switched on.
//
// The picture's calls, in its order: ev_neighbour_oam (the plain and composed OAM; 1 with sprites), after a
// render with sprites ev_poses_drawn, after a partial render whose composed OAM differed from the last drawn one
// ev_poses_check_lines, and on every return of a picture ev_poses_shown. A picture whose entry's poses.reset is
// set may not keep its old look for the render budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "world/object_animation.h"

struct kestrin_enhanced_view;
struct kestrin_enhanced_entry;
struct kestrin_guest_event;
struct kestrin_ppu_snapshot;

inline constexpr uint32_t kestrin_pose_max_records = 48;
inline constexpr uint32_t kestrin_pose_max_listed = 32;    // poses of one animation looked at
inline constexpr uint32_t kestrin_pose_steps_a_frame = 4;  // ticks applied in one frame at most
inline constexpr uint32_t kestrin_pose_oam_entries = 40;   // hardware sprites
inline constexpr uint32_t kestrin_pose_oam_size = 160;     // bytes of an OAM table

// One animated object of a neighbour entry.
struct kestrin_pose_record {
  uint8_t object_class, slot;
  uint8_t object;                             // index of the captured object in the entry
  uint8_t water_offset;                       // 0 or 1: the y offset under which the captured sprites matched
  uint8_t capture_sprites, previous_sprites;  // sprites matched in the capture frame and the frame before; 0 none
  uint8_t hidden_capture, hidden_previous;    // the object's tag is not visible in that frame
  uint8_t flickers;                           // no frame before was captured and the game drew it every other frame
  kestrin_object_animation initial, running;
  uint16_t capture_pose, previous_pose;  // pose pointers matched (a frame not matched takes the other's)
  uint16_t drawn_pose;                   // the running pose when the entry's picture was last drawn
};

// An entry's pose block.
struct kestrin_enhanced_entry_poses {
  kestrin_pose_record records[kestrin_pose_max_records];
  uint32_t count;
  uint32_t reset;      // a pose went back to its captured value since the picture was last drawn
  uint32_t wait_mark;  // one more than the frame a pose change first waited to be drawn; 0 none waits
};

// The counters, in the order kestrin_enhanced_view_pose_counts gives them.
struct kestrin_enhanced_pose_counts {
  uint32_t delivered;          // records made
  uint32_t not_animated;       // objects the ghost's probe did not see animated
  uint32_t enemies;            // class-2 objects skipped
  uint32_t host_off;           // objects skipped while host animation is off
  uint32_t unmatched;          // objects whose sprites matched no pose
  uint32_t without_poses;      // objects with an animation pointer but no pose, though their class has data
  uint32_t ticks;              // ticks applied
  uint32_t changes;            // pose changes made by the steps
  uint32_t changes_drawn;      // pose changes drawn
  uint32_t with_sprites;       // neighbour OAMs asked for that held sprites
  uint32_t posed;              // ... whose composed OAM differed from the plain one
  uint32_t resets;             // resets that changed a pose
  uint32_t sprite_mismatches;  // verification: records whose drawn sprites differ from their pose
  uint32_t line_mismatches;    // verification: picture lines that differ from a whole render
  uint32_t longest_wait;       // frames between a pose change and its drawing, the longest
  uint32_t probed_results;     // ghost results accepted with probe frames
  uint32_t probe_frames;       // probe frames of the accepted results
};

// The view's share.
struct kestrin_enhanced_view_poses {
  uint32_t ticks;               // live object updates not yet applied
  uint32_t host_animation_off;  // records are not made
  uint32_t verify;
  int16_t starts[kestrin_pose_max_records];  // each record's first sprite in the last composed OAM
  uint8_t counts[kestrin_pose_max_records];  // ... and its sprites there; 0 none
  std::unique_ptr<uint32_t[]> lines;         // 144 rows of up to 256 pixels, made when verification goes on
  kestrin_enhanced_pose_counts counters;
};

// A ghost run was accepted into the entry (its objects, OAM captures, tags, camera and large flag stored):
// the entry's records made again.
void ev_poses_deliver(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry);
// Every live guest event: the return of the late-capture routine (34) in normal play is a tick.
void ev_poses_event(kestrin_enhanced_view *view, const kestrin_guest_event *event);
// Once a frame: the ticks (at most four) applied to every valid entry's records.
void ev_poses_advance(kestrin_enhanced_view *view);
// The game leaves normal play in the entry's room: its poses back to their captured states, the ticks dropped.
void ev_poses_reset(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry);
// 1 when a visible tag of the capture frame with sprites belongs to a shown object.
int ev_entry_shows_objects(const kestrin_enhanced_entry *entry);
// The entry's OAM for drawing (160 bytes each, zeroed first): the plain sprites of its shown objects in the
// frame's captured frame, and the same with the running poses in place. 1 when it holds sprites.
int ev_neighbour_oam(kestrin_enhanced_view *view, const kestrin_enhanced_entry *entry, uint8_t *oam, uint8_t *composed);
// After a render with sprites: the drawn poses noted; with verification and check, the drawn OAM (160 bytes)
// compared with the poses. Clears the entry's reset flag.
void ev_poses_drawn(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry, const uint8_t *drawn_oam, int check);
// Each time the entry's picture is returned (shown 0: not shown): how long pose changes wait to be drawn.
void ev_poses_shown(kestrin_enhanced_view *view, kestrin_enhanced_entry *entry, int shown);
// With verification: the snapshot's renderer lines 16..143 drawn afresh at width (at most 256) and compared with
// the picture's 128 rows of that width; differing lines counted. Answers the count (0 without verification).
uint32_t ev_poses_check_lines(kestrin_enhanced_view *view, const kestrin_enhanced_entry *entry,
                              const kestrin_ppu_snapshot *snapshot, const uint32_t *picture, uint32_t width);

// The host's stepping of the neighbours' animations, switched by the quality: the ghosts probe their objects'
// animations (on) or not, and every cached room is dropped so that it is taken again under the new setting.
void kestrin_enhanced_view_set_neighbour_animation(kestrin_enhanced_view *view, int on);
// Verification of drawn poses and lines (0 or 1); the switch in force, 0 when its buffer cannot be had.
int kestrin_enhanced_view_pose_verify(kestrin_enhanced_view *view, int on);
void kestrin_enhanced_view_pose_counts(const kestrin_enhanced_view *view, kestrin_enhanced_pose_counts *out);
