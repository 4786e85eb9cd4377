// The start-up that both programs share, in this order: missing standard
// streams replaced, the web application's module set-up, text encoding and
// locale, the port to serve on.
#pragma once

namespace qs::launcher {

struct StartUp {
  int port = 0;        // the port to serve on, when exit_code is 0
  int exit_code = 0;   // non-zero: start-up failed, the program should end with it
};

// Runs the shared start-up. A failed module set-up is logged, appended to the
// crash log and gives exit code 1; an invalid QUILLSTONE_PORT is logged and
// gives exit code 2. Never throws. Call first thing in main(), before any
// thread starts.
StartUp start_up();

}  // namespace qs::launcher
