// Dark checks: two counts, off unless asked for, that say whether a composed world frame kept its dark areas
// (veil 256 or more) dark. "Lit": a dark area whose interior, 11 pixels in from its border (out of reach of
// the ragged edges), shows light somewhere. "Stray": a dark area whose border shows light beside a point that
// the compositor itself sees as dark (clearness 0), so light that leaked past a dark neighbour.
//
// A probe is the composed pixel of a world point, read where the band shows it without its per-line offsets.
// It counts as dark, and is not looked at, when it lies outside the shown part of the band, on the live screen,
// or inside an earlier area of the list that takes part (a picture, or dark): those draw over the area. Else it
// is light when it differs from the composition's dark colour. Each area counts once, at its first light probe.
//
// Pure over the composition and its picture: nothing kept, nothing allocated. The view runs them after composing
// a world frame in which some room was hidden, while the check is on, and keeps the counts.
#pragma once

#include <cstdint>

struct kestrin_enhanced_composition;
struct kestrin_enhanced_view;

inline constexpr int32_t kestrin_enhanced_dark_inset = 11;     // the rows and columns a ragged edge may light
inline constexpr uint32_t kestrin_enhanced_dark_earlier = 64;  // earlier areas looked at for one area

// Dark areas whose interior shows light. Rows inset .. height - inset - 1 of each dark area are probed: rows
// inset, height - inset - 1 and height / 2 at every column inset .. width - inset - 1, the other rows at the
// columns inset, width / 2 and width - inset - 1. 0 for a framed composition.
uint32_t kestrin_enhanced_dark_lit(const kestrin_enhanced_composition *composition, const uint32_t *picture);
// Dark areas whose border shows light next to darkness: the first and last rows at columns inset .. width -
// inset - 1 and the first and last columns at rows inset .. height - inset - 1, each only where the point just
// outside the area beside it has clearness 0. 0 for a framed composition.
uint32_t kestrin_enhanced_dark_stray(const kestrin_enhanced_composition *composition, const uint32_t *picture);

// The view's switch (returns the new state) and the counts of the last frame the checks ran on; 0 for none.
int kestrin_enhanced_view_check_dark(kestrin_enhanced_view *view, int on);
uint32_t kestrin_enhanced_view_dark_lit(const kestrin_enhanced_view *view);
uint32_t kestrin_enhanced_view_dark_stray(const kestrin_enhanced_view *view);

// The composition's step after composing: with the check on, a world frame (mode 0) and some room hidden this
// frame, the counts of the view's surface; both 0 when the band was loaded from the live screen instead.
void ev_check_dark(kestrin_enhanced_view *view, const kestrin_enhanced_composition *composition, int mode, int loaded);
