// Facts about the running process that differ by platform.
#pragma once

#include <filesystem>
#include <string>

namespace qs::platform {

// The folder that holds the running program.
std::filesystem::path executable_dir();

// Sets an environment variable unless it is already set (even to "").
void set_env_if_unset(const std::string& name, const std::string& value);

// Lets the memory allocator keep freed memory for the next request instead of
// handing it back to the system at once. Every request opens its own database
// connection, whose page cache fills and empties again; returning that memory
// each time made the next request fault it back in page by page (a third of
// the time of a 2,000-row page). At most 64 MiB are kept. Idempotent.
void keep_freed_memory_for_reuse();

}  // namespace qs::platform
