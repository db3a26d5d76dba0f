// The program's version, written once: the end-of-run report, the home's version line, the About page and the
// update check all read it from here.
#pragma once

// As shown to the user.
inline constexpr char kestrin_version_text[] = "v1.4.0";
// The same without its "v", as release tags compare.
inline constexpr const char *kestrin_version_number = kestrin_version_text + 1;
// What the build's description adds to the version: commits since its tag and the commit.
inline constexpr char kestrin_version_build_suffix[] = "-0-g017209f";

// The address the update check asks when none is given, fixed when the program is configured: the code host's
// REST address of the program's latest release in a release build; "" in development and test builds, which have
// no update check of their own (README: "The update check").
const char *kestrin_update_default_url();
// 1 when this build has an update check of its own (a release address), else 0.
int kestrin_update_check_built();
