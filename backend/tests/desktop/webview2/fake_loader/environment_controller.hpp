#pragma once
// The environment the loader's entry point makes, and the controller of one web view.

#include "fake_object.hpp"

namespace ambrel::fake_webview2 {

class FakeWebView;

class FakeEnvironment final : public FakeObject<ICoreWebView2Environment> {
 public:
  FakeEnvironment();

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
    return unexpected(__func__);
  }
};

class FakeController final : public FakeObject<ICoreWebView2Controller> {
 public:
  FakeController(FakeEnvironment& environment, HWND parent);

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return unexpected(__func__); }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return unexpected(__func__); }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                  EventRegistrationToken*) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                                   EventRegistrationToken*) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*,
                                         EventRegistrationToken*) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*,
                                          EventRegistrationToken*) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler*, EventRegistrationToken*) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) override { return unexpected(__func__); }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return unexpected(__func__); }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override;

 private:
  // S_OK while the controller is open, on its own thread; logs and fails otherwise.
  HRESULT usable(const char* method) const;
  // Drops the web view and the environment, as closing does.
  void release_own_references();
  void last_reference_dropped() override { release_own_references(); }

  FakeEnvironment* environment_ = nullptr;
  FakeWebView* web_view_ = nullptr;
  bool closed_ = false;
  BOOL visible_ = TRUE;
  RECT bounds_{};
};

}  // namespace ambrel::fake_webview2
