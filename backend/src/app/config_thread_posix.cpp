/*
 * Runs one function on a POSIX thread with a chosen stack size and blocks until it ends. The start
 * data lives on the caller's stack, and the join keeps it valid while the thread uses it.
 */
#include <pthread.h>

#include <cstring>
#include <string>

#include "app/config_thread.hpp"

namespace ambrel::app {
namespace {

struct ThreadStart {
  std::function<void()> work;
  const char* name;
};

void* thread_main(void* argument) {
  auto* start = static_cast<ThreadStart*>(argument);
#ifdef __linux__
  pthread_setname_np(pthread_self(), start->name);  // at most 15 characters, else ignored
#endif
  start->work();
  return nullptr;
}

// pthread calls return their error number instead of setting errno, so the caller passes it in.
tl::unexpected<Error> thread_failure(const char* doing, int error) {
  return fail(doing,
              std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")",
              error);
}

}  // namespace

Status run_on_new_thread(std::size_t stack_bytes, const char* name, std::function<void()> work) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) {
    return thread_failure("create a thread", error);
  }
  // A refused size skips pthread_create but still reaches the destroy below, so the attributes are
  // released either way.
  int error = pthread_attr_setstacksize(&attributes, stack_bytes);
  ThreadStart start{std::move(work), name};
  pthread_t thread{};
  if (error == 0) error = pthread_create(&thread, &attributes, thread_main, &start);
  pthread_attr_destroy(&attributes);
  if (error != 0) return thread_failure("create a thread", error);
  if (error = pthread_join(thread, nullptr); error != 0) {
    return thread_failure("wait for a thread", error);
  }
  return {};
}

}  // namespace ambrel::app
