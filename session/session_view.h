// The session's Enhanced view and continuous transitions: their start steps, their part of the host loop's
// configuration, the F3 command, the crop of large menus and their end.
#pragma once

#include <cstdio>

#include "core/host.h"
#include "session/session.h"

struct kestrin_enhanced_black_stats;

// Start step 24 (with Enhanced): the view started on the session's core, guest and ROM image, sized and set.
// -1 after writing the refusal.
int kestrin_session_start_view(kestrin_session *session);
// Start step 25 (continuous, with a guest): the transitions and their variants. -1 after the refusal.
int kestrin_session_start_transitions(kestrin_session *session);
// Start step 27's line on the hooks the view runs without.
void kestrin_session_warn_view(const kestrin_session *session);
// Start step 28's part of the view: its frame source, the crop of large menus and the picture's size.
void kestrin_session_configure_view(kestrin_session *session, kestrin_host_config *config);
// The host loop's crop callback (the session as user): the framed screen inside the view with large menus on.
int kestrin_session_menus_crop(void *session, kestrin_frame_rect *out);
// Command 4 (F3): the view's framed-only switch and its line; nothing without a view.
void kestrin_session_toggle_view(kestrin_session *session);
// Whether the sub-pixel camera is on: the replayed route's choice, else the settings' at the whole scale.
int kestrin_session_subpixel_camera(const kestrin_session *session, uint32_t whole_scale);
// Frame begin: with a window, the sub-pixel camera follows the setting at the display's whole scale (nothing
// before the first presentation); its first call, and later ones that switch, write the camera line.
void kestrin_session_follow_subpixel(kestrin_session *session);
// The end: the transitions' line and stop; then, in their turn, the view's black lines, camera line and stop.
void kestrin_session_finish_transitions(kestrin_session *session);
void kestrin_session_finish_view(kestrin_session *session);
// The two black lines of the end from the view's statistics.
void kestrin_session_write_black(const kestrin_enhanced_black_stats *stats, FILE *out);
