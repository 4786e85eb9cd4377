/*
 * Runs the start-up steps shared by both programs and turns each failure into an exit code instead
 * of an exception, so main() only has to test exit_code.
 */
#include "launcher/startup.h"

#include <exception>
#include <iostream>
#include <stdexcept>

#include "launcher/crash_log.h"
#include "launcher/process_setup.h"
#include "launcher/safe_writer.h"
#include "web/environment.h"

namespace qs::launcher {

StartUp start_up() {
  // Streams are repaired first so the failure messages below have a valid destination.
  replace_missing_standard_streams();
  try {
    web::setup_modules();
  } catch (...) {
    const ErrorReport report = describe_exception(std::current_exception(), {"qs::web::setup_modules"});
    std::cout << "Démarrage impossible : " << report.message << std::endl;
    append_crash_entry(report);
    return {0, 1};
  }
  set_text_encoding_and_locale();
  try {
    return {listening_port(), 0};
  } catch (const std::invalid_argument& e) {
    std::cout << e.what() << std::endl;
    return {0, 2};
  }
}

}  // namespace qs::launcher
