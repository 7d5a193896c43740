// The application window: a Win32 top-level window with a fixed inner area in logical pixels,
// centred on the primary screen, that the web view fills. The process is aware of each
// monitor's scale, so the window is sized in physical pixels from its monitor's scale and Windows
// never stretches it (which would blur the page's text).
#include <algorithm>
#include <cstring>

#include "config/window_icon.hpp"
#include "desktop/webview2/webview2_parts.hpp"

namespace ambrel::desktop::webview2 {
namespace {

constexpr wchar_t window_class[] = L"CorvaneAmbrelWindow";

// A window that cannot be resized has no sizing border and no maximise button. It never paints
// over its children: the web view's window is one of them.
DWORD style_of(const config::settings::WindowSettings& settings) {
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  if (settings.minimizable) style |= WS_MINIMIZEBOX;
  if (settings.maximizable) style |= WS_MAXIMIZEBOX;
  if (settings.resizable) style |= WS_THICKFRAME;
  return style;
}

// Windows 10's per-monitor functions, looked up at run time: on older Windows the program still
// starts, with the system's one scale for every monitor.
template <typename Function>
Function user32_entry(const char* name) {
  using Untyped = void (*)();
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 == nullptr
             ? nullptr
             : reinterpret_cast<Function>(reinterpret_cast<Untyped>(GetProcAddress(user32, name)));
}

// The outer size of a window of `style` whose client area is `inner` physical pixels on a
// monitor of `dpi`: the title bar and border are scaled for that monitor too.
SIZE outer_size(DWORD style, PixelSize inner, UINT dpi) {
  RECT rect{0, 0, inner.width, inner.height};
  static const auto for_dpi =
      user32_entry<decltype(&AdjustWindowRectExForDpi)>("AdjustWindowRectExForDpi");
  if (for_dpi == nullptr || !for_dpi(&rect, style, FALSE, 0, dpi)) {
    AdjustWindowRectEx(&rect, style, FALSE, 0);
  }
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// `logical` device-independent pixels on a monitor of `dpi`.
int physical(int logical, UINT dpi) {
  return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

// The scale of the primary monitor, where the window opens: the system's, as this process
// sees it once it is aware of the monitors' scales.
UINT primary_dpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

// Centred in the primary monitor's work area, but never above or left of it: on a work area
// shorter than the window the title bar stays on the screen, where the user can grab it.
POINT centred_in_work_area(SIZE size) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (!GetMonitorInfoW(primary, &monitor)) return {CW_USEDEFAULT, CW_USEDEFAULT};
  const RECT& area = monitor.rcWork;
  return {std::max(area.left, area.left + (area.right - area.left - size.cx) / 2),
          std::max(area.top, area.top + (area.bottom - area.top - size.cy) / 2)};
}

// The icon from the configuration's 32 x 32 RGBA pixels (Windows wants them as BGRA).
HICON icon_of(const std::vector<std::uint8_t>& rgba) {
  constexpr int side = static_cast<int>(config::window_icon_side);
  if (rgba.size() != static_cast<std::size_t>(side * side * 4)) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = side;
  header.bV5Height = -side;  // rows from the top
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                    &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (colour == nullptr || bits == nullptr) return nullptr;
  auto* pixel = static_cast<std::uint8_t*>(bits);
  for (std::size_t at = 0; at < rgba.size(); at += 4) {
    pixel[at + 0] = rgba[at + 2];
    pixel[at + 1] = rgba[at + 1];
    pixel[at + 2] = rgba[at + 0];
    pixel[at + 3] = rgba[at + 3];
  }
  HBITMAP mask = CreateBitmap(side, side, 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(mask);
  DeleteObject(colour);
  return icon;
}

bool register_class() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (GetClassInfoExW(GetModuleHandleW(nullptr), window_class, &wc)) return true;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = DefWindowProcW;  // each window sets its own procedure once it exists
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = nullptr;  // each window paints its own background (WM_ERASEBKGND)
  wc.lpszClassName = window_class;
  return RegisterClassExW(&wc) != 0;
}

// Gives `window` its icon, for the title bar and the taskbar (small) and Alt+Tab (big). Under
// Wine each icon becomes a property of the X window, which takes some milliseconds: done once
// the window is on the screen, so that it does not keep the window from it.
void give_icon(HWND window, HICON icon) {
  if (icon == nullptr) return;
  SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

// The message that runs the work queued with MainWindow::later.
constexpr UINT run_later = WM_APP + 1;

}  // namespace

void make_aware_of_monitor_scales() {
  // Windows 10 1703 and later: each monitor's scale, title bar and dialogs included.
  using SetContext = BOOL(WINAPI*)(HANDLE);
  if (const auto per_monitor = user32_entry<SetContext>("SetProcessDpiAwarenessContext");
      per_monitor != nullptr) {
    if (per_monitor(static_cast<HANDLE>(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))) return;
    if (per_monitor(static_cast<HANDLE>(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE))) return;
  }
  // Older Windows: the system's one scale, which is still sharp on the primary monitor.
  using SetAware = BOOL(WINAPI*)();
  if (const auto system_aware = user32_entry<SetAware>("SetProcessDPIAware");
      system_aware != nullptr) {
    system_aware();
  }
}

MainWindow::MainWindow(std::string label, DWORD style, PixelSize logical, COLORREF background)
    : label_(std::move(label)),
      style_(style),
      logical_size_(logical),
      background_(CreateSolidBrush(background)) {}

Result<std::unique_ptr<MainWindow>> MainWindow::create(const config::WindowConfig& config,
                                                       const std::vector<std::uint8_t>& icon_rgba,
                                                       COLORREF background) {
  if (!register_class()) {
    return fail(hresult_error("create the window", last_error(),
                              "the window class could not be registered"));
  }
  const config::settings::WindowSettings& settings = config.settings;
  std::unique_ptr<MainWindow> window(new MainWindow(
      config.label, style_of(settings), {settings.inner_width, settings.inner_height}, background));
  window->dpi_ = primary_dpi();
  const SIZE size = outer_size(window->style_, window->physical_size(), window->dpi_);
  const POINT at =
      settings.centered ? centred_in_work_area(size) : POINT{CW_USEDEFAULT, CW_USEDEFAULT};
  window->window_ =
      CreateWindowExW(0, window_class, wide_of(config.title).c_str(), window->style_, at.x, at.y,
                      size.cx, size.cy, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window->window_ == nullptr) {
    return fail(
        hresult_error("create the window", last_error(), "the window could not be created"));
  }
  SetWindowLongPtrW(window->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window.get()));
  SetWindowLongPtrW(window->window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&procedure));
  set_shell_owner(window->window_);
  // The monitor Windows actually put it on may have another scale than the primary one.
  static const auto window_dpi = user32_entry<decltype(&GetDpiForWindow)>("GetDpiForWindow");
  if (const UINT dpi = window_dpi != nullptr ? window_dpi(window->window_) : 0;
      dpi != 0 && dpi != window->dpi_) {
    window->dpi_ = dpi;
    window->set_inner_size(window->logical_size_);
  }
  window->icon_ = icon_of(icon_rgba);  // given to the window as it is shown
  return window;
}

MainWindow::~MainWindow() {
  if (window_ != nullptr) {
    set_shell_owner(nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  close_web_view();
  if (icon_ != nullptr) DestroyIcon(icon_);
  if (background_ != nullptr) DeleteObject(background_);
}

void MainWindow::attach(ComPtr<ICoreWebView2Controller> controller) {
  controller_ = std::move(controller);
  // Minimised while the web view started: it stays hidden until the window is restored.
  minimised_ = window_ != nullptr && IsIconic(window_);
  (void)controller_->put_IsVisible(minimised_ ? FALSE : TRUE);
  fit_web_view();
  // Activated before the web view was there (Windows may tell the window only by WM_ACTIVATE):
  // the focus goes into the page now.
  if (active_ || (window_ != nullptr && GetForegroundWindow() == window_)) focus_web_view();
}

void MainWindow::on_destroy(std::function<void()> remove) {
  // Once the controller is closed the web view holds no handler of ours: nothing to remove.
  if (controller_) removals_.push_back(std::move(remove));
}

void MainWindow::later(std::function<void()> work) {
  if (window_ == nullptr) return;
  queued_.push_back(std::move(work));
  PostMessageW(window_, run_later, 0, 0);
}

void MainWindow::close_web_view() {
  std::vector<std::function<void()>> removals = std::move(removals_);
  removals_.clear();
  for (const auto& remove : removals) remove();
  ComPtr<ICoreWebView2Controller> controller = std::move(controller_);
  if (controller) controller->Close();
}

namespace {

// How whoever started the program asked for its window to be shown: minimised (a shortcut set
// to run minimised, "start /min"), or else normally.
int startup_show_command() {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  if ((startup.dwFlags & STARTF_USESHOWWINDOW) == 0) return SW_SHOWNORMAL;
  switch (startup.wShowWindow) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      return SW_SHOWMINNOACTIVE;
    default:
      return SW_SHOWNORMAL;
  }
}

}  // namespace

void MainWindow::show() {
  // Started minimised: it stays so, without taking the focus, until the user restores it.
  if (const int command = startup_show_command(); command != SW_SHOWNORMAL) {
    ShowWindow(window_, command);
    give_icon(window_, icon_);
    return;
  }
  ShowWindow(window_, SW_SHOWNORMAL);
  SetForegroundWindow(window_);
  SetFocus(window_);
  // Painted now, in the page's colour, rather than when the loop next gets to it.
  UpdateWindow(window_);
  give_icon(window_, icon_);
}

void MainWindow::fit_web_view() {
  if (!controller_ || window_ == nullptr || minimised_) return;
  GetClientRect(window_, &view_bounds_);
  (void)controller_->put_Bounds(view_bounds_);
}

void MainWindow::focus_web_view() {
  if (controller_) (void)controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

PixelSize MainWindow::physical_size() const {
  return {physical(logical_size_.width, dpi_), physical(logical_size_.height, dpi_)};
}

LRESULT CALLBACK MainWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return self->handle_message(window, message, wparam, lparam);
}

void MainWindow::follow_minimised(bool minimised) {
  if (minimised == minimised_) return;
  minimised_ = minimised;
  // A child web view is told nothing of its top window being minimised: hidden, it stops
  // painting and the page sees "visibilitychange", as it does again on restore.
  if (controller_) (void)controller_->put_IsVisible(minimised ? FALSE : TRUE);
}

LRESULT MainWindow::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND: {
      // Until the web view covers it, the window shows the page's own background; once it is
      // there, only what lies beside it (nothing, as it fills the window).
      const auto context = reinterpret_cast<HDC>(wparam);
      RECT client{};
      GetClientRect(window, &client);
      if (controller_ && !minimised_) {
        ExcludeClipRect(context, view_bounds_.left, view_bounds_.top, view_bounds_.right,
                        view_bounds_.bottom);
      }
      FillRect(context, &client, background_);
      return 1;
    }
    case WM_SIZE:
      follow_minimised(wparam == SIZE_MINIMIZED);
      fit_web_view();
      return 0;
    case WM_ACTIVATE:
      // Back from Alt+Tab or the taskbar: the keyboard goes on in the page.
      active_ = LOWORD(wparam) != WA_INACTIVE;
      if (active_ && HIWORD(wparam) == 0) focus_web_view();
      break;
    case WM_SETFOCUS:
      focus_web_view();
      return 0;
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale: the same logical size there, where Windows
      // suggests.
      dpi_ = LOWORD(wparam);
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      const SIZE size = outer_size(style_, physical_size(), dpi_);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, size.cx, size.cy,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_MOVE:
    case WM_MOVING:
      if (controller_) (void)controller_->NotifyParentWindowPositionChanged();
      break;
    case run_later: {
      std::vector<std::function<void()>> work = std::move(queued_);
      queued_.clear();
      for (const auto& run : work) run();
      return 0;
    }
    case WM_QUERYENDSESSION:
      // Sign-out, shutdown, or the restart manager freeing the web view's runtime for an update:
      // nothing here holds the session up. A store operation never runs across this message or
      // the next: the window's thread handles none while one runs.
      return TRUE;
    case WM_ENDSESSION:
      // The session ends, or the restart manager closes the program: closed now, as by the close
      // button, for once this message is answered the system may end the process at any time.
      // Page calls still queued are dropped with the window, never begun.
      if (wparam == FALSE) return 0;
      if (session_end_) {
        session_end_();
      } else {
        DestroyWindow(window);
      }
      return 0;
    case WM_DESTROY:
      // The web view goes with its window; closing the window ends the program.
      set_shell_owner(nullptr);
      queued_.clear();
      close_web_view();
      window_ = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

std::string MainWindow::title() const {
  if (window_ == nullptr) return {};
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window_)) + 1, L'\0');
  const int length = GetWindowTextW(window_, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(length));
  return utf8_of(text);
}

void MainWindow::set_title(const std::string& title) {
  if (window_ != nullptr) SetWindowTextW(window_, wide_of(title).c_str());
}

// The scale of the monitor the window is on, followed as it moves (WM_DPICHANGED).
double MainWindow::scale_factor() const {
  return static_cast<double>(dpi_) / USER_DEFAULT_SCREEN_DPI;
}

PixelSize MainWindow::inner_size() const {
  if (window_ == nullptr) return {};
  RECT client{};
  GetClientRect(window_, &client);
  return {client.right - client.left, client.bottom - client.top};
}

void MainWindow::set_inner_size(PixelSize logical) {
  if (window_ == nullptr) return;
  logical_size_ = logical;
  const SIZE size = outer_size(style_, physical_size(), dpi_);
  SetWindowPos(window_, nullptr, 0, 0, size.cx, size.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::close() {
  if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
}

}  // namespace ambrel::desktop::webview2
