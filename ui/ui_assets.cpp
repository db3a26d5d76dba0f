/*
 * Finds a compiled-in file by scanning the table; a null name gives null.
 */
#include "ui/ui_assets.h"

#include <cstring>

const kestrin_ui_asset_row *kestrin_ui_asset(const char *name) {
  if (name == nullptr) return nullptr;
  for (const kestrin_ui_asset_row &row : kestrin_ui_assets)
    if (std::strcmp(row.name, name) == 0) return &row;
  return nullptr;
}
