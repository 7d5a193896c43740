// The application window: a Win32 top-level window with a fixed inner area, centred on the
// primary screen, that the web view fills.
#include <cstring>

#include "config/window_icon.hpp"
#include "desktop/webview2/webview2_parts.hpp"

namespace ambrel::desktop::webview2 {
namespace {

constexpr wchar_t window_class[] = L"CorvaneAmbrelWindow";

// A window that cannot be resized has no sizing border and no maximise button.
DWORD style_of(const config::settings::WindowSettings& settings) {
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
  if (settings.minimizable) style |= WS_MINIMIZEBOX;
  if (settings.maximizable) style |= WS_MAXIMIZEBOX;
  if (settings.resizable) style |= WS_THICKFRAME;
  return style;
}

// The outer size of a window of `style` whose client area is `inner`.
SIZE outer_size(DWORD style, PixelSize inner) {
  RECT rect{0, 0, inner.width, inner.height};
  AdjustWindowRectEx(&rect, style, FALSE, 0);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

POINT centred_in_work_area(SIZE size) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (!GetMonitorInfoW(primary, &monitor)) return {CW_USEDEFAULT, CW_USEDEFAULT};
  const RECT& area = monitor.rcWork;
  return {area.left + (area.right - area.left - size.cx) / 2,
          area.top + (area.bottom - area.top - size.cy) / 2};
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
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = window_class;
  return RegisterClassExW(&wc) != 0;
}

}  // namespace

MainWindow::MainWindow(std::string label, DWORD style) : label_(std::move(label)), style_(style) {}

Result<std::unique_ptr<MainWindow>> MainWindow::create(const config::WindowConfig& config,
                                                       const std::vector<std::uint8_t>& icon_rgba) {
  if (!register_class()) {
    return fail(hresult_error("create the window", last_error(),
                              "the window class could not be registered"));
  }
  const config::settings::WindowSettings& settings = config.settings;
  std::unique_ptr<MainWindow> window(new MainWindow(config.label, style_of(settings)));
  const SIZE size = outer_size(window->style_, {settings.inner_width, settings.inner_height});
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
  window->icon_ = icon_of(icon_rgba);
  if (window->icon_ != nullptr) {
    SendMessageW(window->window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(window->icon_));
    SendMessageW(window->window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(window->icon_));
  }
  return window;
}

MainWindow::~MainWindow() {
  if (window_ != nullptr) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  close_web_view();
  if (icon_ != nullptr) DestroyIcon(icon_);
}

void MainWindow::attach(ComPtr<ICoreWebView2Controller> controller) {
  controller_ = std::move(controller);
  fit_web_view();
}

void MainWindow::on_destroy(std::function<void()> remove) {
  // Once the controller is closed the web view holds no handler of ours: nothing to remove.
  if (controller_) removals_.push_back(std::move(remove));
}

void MainWindow::close_web_view() {
  std::vector<std::function<void()>> removals = std::move(removals_);
  removals_.clear();
  for (const auto& remove : removals) remove();
  ComPtr<ICoreWebView2Controller> controller = std::move(controller_);
  if (controller) controller->Close();
}

void MainWindow::show() {
  ShowWindow(window_, SW_SHOWNORMAL);
  SetForegroundWindow(window_);
  if (controller_) {
    (void)controller_->put_IsVisible(TRUE);
    (void)controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
}

void MainWindow::fit_web_view() {
  if (!controller_ || window_ == nullptr) return;
  RECT client{};
  GetClientRect(window_, &client);
  (void)controller_->put_Bounds(client);
}

LRESULT CALLBACK MainWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return self->handle_message(window, message, wparam, lparam);
}

LRESULT MainWindow::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      fit_web_view();
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      if (controller_) (void)controller_->NotifyParentWindowPositionChanged();
      break;
    case WM_SETFOCUS:
      if (controller_) {
        (void)controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      }
      return 0;
    case WM_DESTROY:
      // The web view goes with its window; closing the window ends the program.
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

// The program declares no DPI awareness, so Windows scales the whole window for it and it
// always sees 96 dots per inch: one physical pixel per logical pixel, as far as it can tell.
double MainWindow::scale_factor() const {
  if (window_ == nullptr) return 1.0;
  HDC context = GetDC(window_);
  const int dpi = GetDeviceCaps(context, LOGPIXELSX);
  ReleaseDC(window_, context);
  return dpi > 0 ? dpi / 96.0 : 1.0;
}

PixelSize MainWindow::inner_size() const {
  if (window_ == nullptr) return {};
  RECT client{};
  GetClientRect(window_, &client);
  return {client.right - client.left, client.bottom - client.top};
}

void MainWindow::set_inner_size(PixelSize logical) {
  if (window_ == nullptr) return;
  const SIZE size = outer_size(style_, logical);
  SetWindowPos(window_, nullptr, 0, 0, size.cx, size.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::close() {
  if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
}

}  // namespace ambrel::desktop::webview2
