// quillstone-server: the application without its window, served on
// 127.0.0.1 (port 4444 or QUILLSTONE_PORT) until interrupted. Exits with 0
// after SIGINT or SIGTERM, 1 when the server cannot start (the crash log then
// has an entry), 2 when QUILLSTONE_PORT is invalid.
#include "launcher/process_setup.h"
#include "launcher/serve.h"
#include "launcher/server_thread.h"
#include "launcher/startup.h"

int main() {
  using namespace qs::launcher;
  const StartUp start = start_up();
  if (start.exit_code != 0) return start.exit_code;
  ServerThread server(kListenHost, start.port);
  return serve_until_interrupted(server, kListenHost, start.port);
}
