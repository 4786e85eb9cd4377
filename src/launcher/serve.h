// Serving without a window: quillstone-server, and quillstone on a machine
// without a display. The server runs until the user interrupts the program.
#pragma once

#include "launcher/server_thread.h"

namespace qs::launcher {

// Waits until SIGINT or SIGTERM arrives (the handlers are installed here) or
// the server thread ends by itself, logging the address to open in a browser
// once the server at host:port answers. On a signal, stops the server and
// returns 0; when the server failed to start, returns 1. Main thread only.
int serve_until_interrupted(ServerThread& server, const std::string& host, int port);

}  // namespace qs::launcher
