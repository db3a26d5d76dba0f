// The program's entry: the command line read into one kestrin_session_options record and the launcher's
// values, the one kestrin_settings record of the run read from settings.txt (a first opening picks a
// quality), then one road: one game from the command line ("--rom"), or the launcher. The road's result is the
// exit status: 0 success, 1 failure, 2 a wrong command line (the usage on stderr, nothing read or written).
// "--help" or "-h" prints the usage on stdout and ends with 0, nothing else done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "session/session_options.h"

// What the command line gives the launcher beside the session's options.
struct kestrin_main_values {
  const char *launcher_screenshot;  // PPM the launcher is drawn into offscreen
  const char *launcher_input;       // the screenshot's input list
  const char *launcher_frame;       // game picture under the pause menu of the screenshot
  int32_t launcher_width;           // 1920 by default
  int32_t launcher_height;          // 1080 by default
  const char *update_check_url;
  uint32_t window_given;  // "--scale" or "--fullscreen" was given
  uint32_t help;          // "--help" or "-h": the usage asked for; the arguments after it are not read
  uint64_t given;         // bit i: the option kestrin_main_option_name(i) was given
  char error[256];        // a wrong command line: the argument and the rule it broke ("--scale 0: a whole ...")
};

// The usage text, 43 lines each ending in a newline; it names every option of the table below.
extern const char kestrin_main_usage[];

// The options the command line takes, in the order they are compared; a name ending in "=" takes its value
// joined to it. None past the count.
size_t kestrin_main_option_count();
const char *kestrin_main_option_name(size_t index);

// Reads argv[1..argc-1] into the options (filled with kestrin_session_defaults first) and the values.
// 0 when the command line is right, -1 when it is wrong with the argument and its rule in values->error
// (nothing printed); with "--launcher-screenshot", every option the launcher drawn offscreen never uses is
// wrong, named together in one line.
int kestrin_main_parse(int argc, const char *const *argv, kestrin_session_options *options,
                       kestrin_main_values *values);

// The lines a right command line still says, each "kestrin: ...\n", written into out (cut to its size; empty
// when there is none): an option this run does not use ("--eu-rom" or "--language-pack" where no language but
// English plays, a launcher picture's option without "--launcher-screenshot", a window's or the sound's option
// with "--no-window", "--pretend-slow" with "--rom"). A picture written as a PPM under a name that does not end in
// ".ppm" is told once it is written (kestrin_session_say_picture). An option the launcher drawn offscreen never
// uses is refused by the parse instead.
void kestrin_main_notes(const kestrin_session_options *options, const kestrin_main_values *values, char *out,
                        size_t size);

// Writes the usage to the stream and answers the status, or 1 when it could not be written whole: "kestrin: the
// usage could not be written: " and the reason on the error stream, as far as that one takes it.
int kestrin_main_print_usage(std::FILE *stream, int status);

// The whole entry: parse (when wrong: "kestrin: " and the error's line, the usage and 2), settings, road.
// Answers the exit status.
int kestrin_main(int argc, char **argv);
