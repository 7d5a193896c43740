// Answers the web view's requests of the page origin from the page-file table, through the
// web view's resource-request hook. Nothing is read from disk or fetched from the network.
#include <shlwapi.h>

#include "desktop/page_channel.hpp"
#include "desktop/webview2/webview2_parts.hpp"
#include "web/page_table.hpp"

namespace ambrel::desktop::webview2 {
namespace {

// Every address is hooked, so that one outside the page origin is refused here rather than
// fetched; the navigation guard keeps documents of other origins out of the view anyway.
constexpr wchar_t every_address[] = L"*";

web::PageResponse refused() {
  return {403, "Forbidden", "text/plain", {}, "Only the program's own page is served here.\n"};
}

// When the page's own answer cannot be made. Never no answer: the runtime would then fetch the
// address itself, and the page origin's host name resolves to this machine, where whatever
// listens on port 80 would be served as the page that the bridge trusts.
web::PageResponse server_error() {
  return {500,
          "Internal Server Error",
          "text/plain",
          {},
          "The program could not answer this request.\n"};
}

std::wstring header_text(const web::PageResponse& answer) {
  std::string text = "Content-Type: " + answer.content_type;
  for (const auto& [name, value] : answer.headers) text += "\r\n" + name + ": " + value;
  return wide_of(text);
}

// The path, query and fragment of `uri`, an address of the page origin.
std::string_view path_of(std::string_view uri) {
  return uri.substr(http_page_origin.size());
}

// The response `reply`, made by the runtime's environment, as the answer of `args`.
HRESULT respond(ICoreWebView2Environment* environment,
                ICoreWebView2WebResourceRequestedEventArgs* args, const web::PageResponse& reply) {
  ComPtr<IStream> body;
  body.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(reply.body.data()),
                                static_cast<UINT>(reply.body.size())));
  if (!body) return E_OUTOFMEMORY;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  const HRESULT made = environment->CreateWebResourceResponse(
      body.Get(), reply.status, wide_of(reply.reason).c_str(), header_text(reply).c_str(),
      &response);
  if (FAILED(made)) return made;
  return args->put_Response(response.Get());
}

// The filter that hooks every address for every source of requests. The first filter call
// reaches only the main frame and the frames of its own origin: a frame of another origin would
// have its requests fetched. Where the runtime has it, the call that names the sources is used.
HRESULT hook_every_address(ICoreWebView2* view) {
  ComPtr<ICoreWebView2_22> sources;
  if (SUCCEEDED(view->QueryInterface(IID_ICoreWebView2_22,
                                     reinterpret_cast<void**>(sources.GetAddressOf())))) {
    return sources->AddWebResourceRequestedFilterWithRequestSourceKinds(
        every_address, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
  }
  return view->AddWebResourceRequestedFilter(every_address, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
}

HRESULT answer(ICoreWebView2Environment* environment,
               ICoreWebView2WebResourceRequestedEventArgs* args, config::PageServer pages) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (const HRESULT got = args->get_Request(&request); FAILED(got)) return got;
  CoTaskText uri;
  if (const HRESULT got = request->get_Uri(uri.put()); FAILED(got)) return got;
  const std::string address = utf8_of(uri.view());
  const web::PageResponse reply =
      caller_origin(address, http_page_origin) == web::CallerOrigin::local ? pages(path_of(address))
                                                                           : refused();
  return respond(environment, args, reply);
}

// The page's answer, or failing that, whatever failed (memory included), the 500.
HRESULT answer_always(ICoreWebView2Environment* environment,
                      ICoreWebView2WebResourceRequestedEventArgs* args, config::PageServer pages) {
  try {
    if (SUCCEEDED(answer(environment, args, pages))) return S_OK;
  } catch (...) {
  }
  try {
    return respond(environment, args, server_error());
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace

HRESULT serve_page_origin(MainWindow& window, ICoreWebView2* view,
                          ICoreWebView2Environment* environment, config::PageServer pages) {
  if (const HRESULT added = hook_every_address(view); FAILED(added)) return added;
  // The environment outlives the view's handlers: the app keeps it until after the window.
  auto handler = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [environment, pages](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        return answer_always(environment, args, pages);
      });
  return add_event_handler(window, view, &ICoreWebView2::add_WebResourceRequested,
                           &ICoreWebView2::remove_WebResourceRequested, handler.Get());
}

}  // namespace ambrel::desktop::webview2
