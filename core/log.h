// The program's log: diagnostic lines on the standard error stream (or a stream a report is handed). A line's
// words are the program's; the names in it (paths, folder entries, mods' names and errors, SDL's and the
// system's messages) come from outside and may hold anything. Every line goes through one escaping, so that it
// stays one line of plain text whatever a name holds: no terminal sequence, no forged line.
//
// A write that fails (the log's reader gone, a full disk) is dropped: the log is a side channel, and the run
// goes on as usual (the process ignores SIGPIPE, see platform/run_signals.h).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

// Appends the text to out with what could drive a terminal or break the line written as a visible escape: the
// C0 controls (the tab apart) and DEL as \n, \r or \xNN, a byte that belongs to no UTF-8 character as \xNN,
// the C1 controls (U+0080 to U+009F) and the bidirectional marks, embeddings, overrides and isolates (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) as \uNNNN. Everything else is copied: the tab (it
// neither leaves the line nor starts one) and the backslash too.
void kestrin_log_escape(std::string_view text, std::string &out);

// Formats one piece of a log line and writes it escaped, a final newline kept as the line's end, in one write
// to the standard error stream. A line may be written in pieces; each piece's inner newlines are escaped.
[[gnu::format(printf, 1, 2)]] void kestrin_log(const char *format, ...);
// The same to a stream (a report's; none writes nothing).
[[gnu::format(printf, 2, 3)]] void kestrin_log_to(std::FILE *stream, const char *format, ...);
[[gnu::format(printf, 2, 0)]] void kestrin_log_v(std::FILE *stream, const char *format, va_list args);
