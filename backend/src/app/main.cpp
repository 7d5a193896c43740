// The process entry: everything happens in run().
#include <exception>
#include <iostream>

#include "app/run.hpp"

int main() {
  try {
    ambrel::app::run();
  } catch (const std::exception& error) {
    std::cerr << ambrel::app::fatal_error_report("main", ambrel::app::SourcePlace::current(),
                                                 error.what());
  } catch (...) {
    std::cerr << ambrel::app::fatal_error_report("main", ambrel::app::SourcePlace::current(),
                                                 "unknown error");
  }
  return ambrel::app::startup_failure_status;
}
