#pragma once
// The scripted page: the steps of the file AMBREL_FAKE_WEBVIEW2_SCRIPT names, one a line, run
// after the first navigation that went ahead. Each step is raised from the message loop once
// the one before it finished; a "call" step finishes when the program replies with the call's
// id, or after 5 seconds ("step-timeout <step>"). A reply that answers no waiting call (a
// second one, or one too late) is logged as an error. A step whose line starts with "+ " is
// raised in the same turn of the message loop as the one before it, as a runtime raises events
// that came together: the turn finishes when every call in it has its reply.
//
//   request <uri>                     a WebResourceRequested of the main frame, when a filter
//                                     matches
//   frame-request <document> <uri>    the same, from a frame showing <document>: the first
//                                     filter call reaches only frames of the page's own origin
//   worker-request shared|service <uri>
//                                     the same, from a shared or a service worker
//   call <source uri> <message>       a WebMessageReceived with that source and string
//   send <source uri> <message>       the same, finished at once
//   navigate-attempt <uri>            a NavigationStarting of the top frame
//   frame-navigate-attempt <uri>      a FrameNavigationStarting
//   new-window <uri>                  a NewWindowRequested
//   close                             WM_CLOSE posted to the controller's parent window
//   end-session [closeapp|logoff]     WM_QUERYENDSESSION, then WM_ENDSESSION, sent to the
//                                     parent window as the system sends them (ENDSESSION_CLOSEAPP:
//                                     the restart manager; none: a shutdown)
//   dpi-change <dpi>                  WM_DPICHANGED sent to the controller's parent window
//   <kind>-process-exit, render-process-unresponsive
//                                     ProcessFailed of that kind (process_failures in the .cpp);
//                                     browser-process-exit closes the view with it, and the steps
//                                     after it go on in the next web view the program makes,
//                                     once it has navigated
//
// The steps are the process's, not one view's: a view made again picks up where the last
// one stopped.

#include <windows.h>

#include <string>
#include <vector>

namespace ambrel::fake_webview2 {

class FakeWebView;

class ScriptRunner {
 public:
  // Reads the script now; without one nothing ever happens.
  explicit ScriptRunner(FakeWebView& view);

  // Runs the steps, the first time only.
  void start();
  // The program posted `message` to the page.
  void reply_posted(const std::wstring& message);
  // No step runs after this (the controller closed).
  void stop();

 private:
  void run_next();
  // Runs one step of the turn; false when the steps after it wait for something else than
  // replies (a new web view).
  bool run(const std::string& step);
  void step_finished();
  // Whether the next step belongs to the turn being raised ("+ ").
  [[nodiscard]] bool more_in_turn() const;

  FakeWebView& view_;
  std::vector<std::string>& steps_;  // shared by every view of the process
  size_t& next_;
  bool started_ = false;
  bool stopped_ = false;
  // While a turn waits: the ids its calls' replies must carry, in call order (empty for a
  // message that had none).
  std::vector<std::string> awaited_ids_;
  std::vector<std::string> awaited_steps_;  // the steps of those calls, for step-timeout
  bool in_turn_ = false;                    // the steps of a turn are being raised
  bool finished_in_turn_ = false;           // its calls were answered while it was raised
  UINT_PTR timer_ = 0;
};

}  // namespace ambrel::fake_webview2
