// SafeWriter: what takes the place of a standard output or error stream that
// the process was started without (a program started from a desktop shortcut,
// a Windows program without a console), so that logging never fails.
#pragma once

#include <streambuf>

namespace qs::launcher {

// A stream buffer that accepts every character and keeps none: write and
// flush both do nothing. Thread-safe (it has no state).
class SafeWriter : public std::streambuf {
 protected:
  int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
  std::streamsize xsputn(const char_type*, std::streamsize count) override { return count; }
  int sync() override { return 0; }
};

// Gives the process a standard output and a standard error, each separately,
// when it has none. On POSIX systems a closed descriptor 1 or 2 is reopened on
// the null device, so that a file opened later can never take its number and
// receive log lines; on Windows, a stream without a console or file behind it
// is routed to a SafeWriter. Call first thing in main(), before any thread
// starts. Never throws.
void replace_missing_standard_streams();

}  // namespace qs::launcher
