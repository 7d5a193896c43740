// Answers the web view's requests for the page origin from the page-file table.
#include <libsoup/soup.h>

#include <exception>

#include "desktop/gtk/gobject_ptr.hpp"
#include "desktop/gtk/gtk_parts.hpp"
#include "web/page_table.hpp"

namespace ambrel::desktop::gtk {
namespace {

// The body is copied into GBytes, and the stream holds its own reference to them, so the response
// stays readable after `answer` is gone. That matters because WebKit reads the stream after this
// function has returned.
void finish(WebKitURISchemeRequest* request, const web::PageResponse& answer) {
  GBytes* body = g_bytes_new(answer.body.data(), answer.body.size());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
  g_bytes_unref(body);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                        answer.reason.c_str());
  webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Appending keeps a name that occurs twice as two headers, where replacing would leave only the
  // last value.
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The request does not take over the error, so it is freed here once the failure has been
// reported.
void fail(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// WebKit calls this from C code, which no exception may cross, so whatever the page server throws
// ends the request as a failed load. A missing path is looked up as the empty path.
void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  try {
    const config::PageServer pages = *static_cast<const config::PageServer*>(data);
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    finish(request, pages(path != nullptr ? path : ""));
  } catch (const std::exception& error) {
    fail(request, error.what());
  } catch (...) {
    fail(request, "the page file could not be served");
  }
}

}  // namespace

// The context gets its own heap copy of `pages`, released by the destroy callback, so the caller's
// object need not outlive this call. Registering the scheme as secure makes WebKit treat its pages
// as a secure context, and CORS-enabled lets cross-origin requests to it follow the CORS rules.
void register_page_origin(WebKitWebContext* context, config::PageServer pages) {
  const std::string scheme(page_scheme);
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), on_page_request, new config::PageServer(pages),
      [](gpointer data) { delete static_cast<config::PageServer*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace ambrel::desktop::gtk
