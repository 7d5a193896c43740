#pragma once
// Where the window's web view may go: the program's page stays on screen. Any backend asks
// this before its web view loads an address, in any frame.

#include <string_view>

namespace ambrel::desktop {

// Whether the web view may load `address`: only documents of `page_origin` (as judged by
// caller_origin). A dropped file, a link or a script that leads anywhere else is refused, and
// the page stays as it is; the page opens web addresses through the URL opener instead.
// `loopback_for_tests` also admits "http://127.0.0.1:PORT/..." so that a test build can put a
// page of another origin into the window on purpose; the shipped program never sets it.
[[nodiscard]] bool may_load(std::string_view address, std::string_view page_origin,
                            bool loopback_for_tests);

}  // namespace ambrel::desktop
