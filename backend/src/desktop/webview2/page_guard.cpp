// The web view shows the program's page and nothing else: navigations in every frame, new
// windows, and files dropped on the window (their navigation to "file:" is cancelled like any).
#include "desktop/navigation_policy.hpp"
#include "desktop/webview2/webview2_parts.hpp"

namespace ambrel::desktop::webview2 {
namespace {

HRESULT decide(ICoreWebView2NavigationStartingEventArgs* args) {
  CoTaskText uri;
  const HRESULT got = args->get_Uri(uri.put());
  const bool allowed = SUCCEEDED(got) && may_load(utf8_of(uri.view()), http_page_origin, false);
  return allowed ? S_OK : args->put_Cancel(TRUE);
}

}  // namespace

HRESULT guard_page(MainWindow& window, ICoreWebView2* view) {
  auto navigation = make_handler<ICoreWebView2NavigationStartingEventHandler>(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) { return decide(args); });
  if (const HRESULT added =
          add_event_handler(window, view, &ICoreWebView2::add_NavigationStarting,
                            &ICoreWebView2::remove_NavigationStarting, navigation.Get());
      FAILED(added))
    return added;
  if (const HRESULT added =
          add_event_handler(window, view, &ICoreWebView2::add_FrameNavigationStarting,
                            &ICoreWebView2::remove_FrameNavigationStarting, navigation.Get());
      FAILED(added))
    return added;
  // Handled with no new web view given: window.open answers null and nothing opens.
  auto new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
      IID_ICoreWebView2NewWindowRequestedEventHandler,
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        return args->put_Handled(TRUE);
      });
  return add_event_handler(window, view, &ICoreWebView2::add_NewWindowRequested,
                           &ICoreWebView2::remove_NewWindowRequested, new_window.Get());
}

}  // namespace ambrel::desktop::webview2
