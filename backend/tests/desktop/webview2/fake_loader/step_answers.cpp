/*
 * Decides how each asynchronous step is answered, from rules in an environment variable.
 * answer_step and failure_for both count the asking, look up the rule for that occurrence and log
 * anything other than the default. answer_step then hands the answer to the message loop, so it
 * has not run yet when the call returns, whereas failure_for returns its result directly.
 */
#include "step_answers.hpp"

#include <array>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "ledger_log.hpp"
#include "message_loop.hpp"

namespace ambrel::fake_webview2 {
namespace {

std::string read_answers() {
  std::array<wchar_t, 1024> text{};
  const DWORD length = GetEnvironmentVariableW(L"AMBREL_FAKE_WEBVIEW2_ANSWERS", text.data(),
                                               static_cast<DWORD>(text.size()));
  // Unset or too long for the buffer counts as no rules, so the steps are answered with "now".
  if (length == 0 || length >= text.size()) return {};
  return utf8(text.data());
}

// What the variable says for the `occurrence`-th asking of `step`: its own rule, else the
// step's rule for every time, else "now".
std::string how_for(const std::string& step, int occurrence) {
  std::istringstream words(read_answers());
  std::string every = "now";
  for (std::string word; words >> word;) {
    const size_t equals = word.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = word.substr(0, equals);
    const std::string how = word.substr(equals + 1);
    // A numbered rule wins wherever it stands, so the loop must read on after a general one. With
    // "controller=late:50 controller#2=never" the askings 1, 2 and 3 give late:50, never and
    // late:50.
    if (key == step + "#" + std::to_string(occurrence)) return how;
    if (key == step) every = how;
  }
  return every;
}

int next_occurrence(const std::string& step) {
  static std::mutex mutex;
  static std::map<std::string, int> asked;
  const std::lock_guard lock(mutex);
  // A new key starts at 0, so the first asking is 1. The count covers the whole process and both
  // callers.
  return ++asked[step];
}

}  // namespace

void answer_step(const char* step, std::function<void(HRESULT)> answer) {
  const int occurrence = next_occurrence(step);
  const std::string how = how_for(step, occurrence);
  const std::string name = std::string(step) + "#" + std::to_string(occurrence);
  if (how == "now") {
    post_later([answer = std::move(answer)] { answer(S_OK); });
  } else if (how == "never") {
    // The answer is dropped without being called, together with whatever it captured.
    log_line("held " + name);
  } else if (how.rfind("late:", 0) == 0) {
    // Skips the 5 characters of "late:", so "late:4000" waits 4000 ms.
    const UINT delay = static_cast<UINT>(std::stoul(how.substr(5)));
    log_line("late " + name + " ms=" + std::to_string(delay));
    (void)start_timer(delay, [answer = std::move(answer)] { answer(S_OK); });
  } else if (how.rfind("0x", 0) == 0) {
    // Read as unsigned hexadecimal and then cast: 0x80004004 has its top bit set and becomes a
    // negative HRESULT, which FAILED recognises.
    const auto failure = static_cast<HRESULT>(std::stoul(how.substr(2), nullptr, 16));
    log_line("failing " + name + " with " + how);
    post_later([answer = std::move(answer), failure] { answer(failure); });
  } else {
    // An unknown word is logged and then treated like "now", so the program is not left waiting.
    log_line("error unknown answer for " + name + ": " + how);
    post_later([answer = std::move(answer)] { answer(S_OK); });
  }
}

HRESULT failure_for(const char* step) {
  const int occurrence = next_occurrence(step);
  const std::string how = how_for(step, occurrence);
  // "now", "late" and "never" mean S_OK here, as there is no later answer to delay; the asking has
  // still been counted.
  if (how.rfind("0x", 0) != 0) return S_OK;
  log_line("failing " + std::string(step) + "#" + std::to_string(occurrence) + " with " + how);
  return static_cast<HRESULT>(std::stoul(how.substr(2), nullptr, 16));
}

}  // namespace ambrel::fake_webview2
