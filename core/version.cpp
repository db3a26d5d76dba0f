/*
 * The build's macro supplies the address, and its first character alone decides whether a check
 * exists.
 */
#include "core/version.h"

#ifndef KESTRIN_UPDATE_DEFAULT_URL
#error "KESTRIN_UPDATE_DEFAULT_URL names the update check's default address (CMakeLists.txt sets it)"
#endif

const char *kestrin_update_default_url() { return KESTRIN_UPDATE_DEFAULT_URL; }

int kestrin_update_check_built() { return kestrin_update_default_url()[0] != '\0' ? 1 : 0; }
