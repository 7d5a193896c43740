// The web view's processes: when one ends, the runtime leaves an error page (the render
// process) or a closed view (the browser process) until the program acts.
#include "desktop/webview2/webview2_parts.hpp"

namespace ambrel::desktop::webview2 {

HRESULT watch_processes(MainWindow& window, ICoreWebView2* view,
                        std::function<void(COREWEBVIEW2_PROCESS_FAILED_KIND)> failed) {
  auto handler = make_handler<ICoreWebView2ProcessFailedEventHandler>(
      IID_ICoreWebView2ProcessFailedEventHandler,
      [&window, failed = std::move(failed)](ICoreWebView2*,
                                            ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
        // Only these two leave the page gone; the runtime brings back the others (GPU,
        // utility) itself, a frame's process takes only a frame (the page has none), and an
        // unresponsive page is reported again until it answers.
        if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED &&
            kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)
          return S_OK;
        window.later([failed, kind] { failed(kind); });
        return S_OK;
      });
  return add_event_handler(window, view, &ICoreWebView2::add_ProcessFailed,
                           &ICoreWebView2::remove_ProcessFailed, handler.Get());
}

}  // namespace ambrel::desktop::webview2
