// The process entry: everything happens in run().
#include <exception>
#include <iostream>

#include "app/run.hpp"

int main() {
  try {
    ambrel::run();
  } catch (const std::exception& error) {
    std::cerr << ambrel::fatal_error_report("main", ambrel::SourcePlace::current(), error.what());
  } catch (...) {
    std::cerr << ambrel::fatal_error_report("main", ambrel::SourcePlace::current(),
                                            "unknown error");
  }
  return ambrel::startup_failure_status;
}
