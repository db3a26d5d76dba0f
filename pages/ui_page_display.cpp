#include "pages/ui_page_display.h"

#include "core/core.h"
#include "session/settings.h"

const char *const kestrin_display_quality_names[5] = {"Low", "Medium", "High", "Max", "Custom"};
const char *const kestrin_display_view_names[3] = {"Near", "Medium", "Far"};

int32_t kestrin_display_quality(const kestrin_home *home) {
  if (home == nullptr) return 4;
  const kestrin_home_display &d = home->display;
  if (d.view < 0 || d.ghosts < 0) return 4;
  const int32_t default_kind = d.accurate_offered != 0 ? kestrin_core_kind_sameboy : kestrin_core_kind_mgba;
  return static_cast<int32_t>(kestrin_settings_quality_for(static_cast<uint32_t>(d.view), d.core,
                                                           static_cast<uint32_t>(d.ghosts), default_kind));
}
