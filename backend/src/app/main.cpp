// The process entry: everything happens in run().
#include <exception>
#include <iostream>
#include <source_location>

#include "app/run.hpp"

int main() {
  try {
    ambrel::run();
  } catch (const std::exception& error) {
    std::cerr << ambrel::fatal_error_report("main", std::source_location::current(), error.what());
  } catch (...) {
    std::cerr << ambrel::fatal_error_report("main", std::source_location::current(),
                                            "unknown error");
  }
  return ambrel::startup_failure_status;
}
