// The process entry: everything happens in run().
#include <exception>

#include "app/run.hpp"

// Turns an exception that leaves run() into a report and a failure status; otherwise run() exits
// the process itself and the return is not reached.
int main() {
  try {
    ambrel::app::run();
  } catch (const std::exception& error) {
    ambrel::app::write_to_standard_error(
        ambrel::app::fatal_error_report("main", ambrel::app::SourcePlace::current(), error.what()));
  } catch (...) {
    ambrel::app::write_to_standard_error(ambrel::app::fatal_error_report(
        "main", ambrel::app::SourcePlace::current(), "unknown error"));
  }
  return ambrel::app::startup_failure_status;
}
