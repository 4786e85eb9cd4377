// Facts about the running process that differ by platform.
#pragma once

#include <filesystem>
#include <string>

namespace qs::platform {

// The folder that holds the running program.
std::filesystem::path executable_dir();

// Sets an environment variable unless it is already set (even to "").
void set_env_if_unset(const std::string& name, const std::string& value);

}  // namespace qs::platform
