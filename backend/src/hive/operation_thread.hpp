#pragma once
// Which thread a hive's open store operation belongs to (see Hive): the thread that begins an
// operation ends it, and no other thread begins one inside it. The check runs in every build,
// release builds included: it is a comparison of two thread ids beside a file lock or a
// registry call, and carrying on past a broken rule would release another thread's lock or
// end its transaction, so a break stops the program at once, saying which call broke it.

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace ambrel::hive {

class OperationThread {
 public:
  // The outermost begin_operation took the hive: it belongs to the calling thread.
  void take() { owner_ = std::this_thread::get_id(); }

  // A call that needs the operation's own thread (an inner begin_operation, end_operation,
  // abandon_operation) while one is open: stops the program when another thread makes it.
  void check(const char* call) const {
    if (owner_ == std::this_thread::get_id()) return;
    std::fprintf(stderr,
                 "ambrel: %s was called on a thread other than the one that began the hive's "
                 "store operation; a hive is used by one thread at a time\n",
                 call);
    std::abort();
  }

  // The outermost operation ended: any thread may begin the next.
  void release() { owner_ = std::thread::id(); }

 private:
  std::thread::id owner_;
};

}  // namespace ambrel::hive
