// Prints the bridge scripts as the program places them in its page, so that the page tests run
// the real scripts in a browser. The one argument is the transport: a JavaScript expression
// (see core_bridge_script), or --webview2 for the Windows window's own. The core script comes
// first, then the opener's, each ending with a newline.
#include <cstdio>
#include <string>
#include <string_view>

#include "desktop/bridge_scripts.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: bridge_script_export POST_SNIPPET | --webview2\n", stderr);
    return 2;
  }
  const std::string_view transport = argv[1];
  const std::string post =
      transport == "--webview2" ? ambrel::desktop::webview2_post_snippet() : std::string(transport);
  const std::string printed = ambrel::desktop::core_bridge_script(post) + '\n' +
                              std::string(ambrel::desktop::opener_bridge_script()) + '\n';
  const bool written = std::fwrite(printed.data(), 1, printed.size(), stdout) == printed.size();
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}
