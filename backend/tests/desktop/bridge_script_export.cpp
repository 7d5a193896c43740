// Prints the bridge scripts as the program places them in its page, over the transport given
// as the one argument (a JavaScript expression, see core_bridge_script), so that the page tests
// run the real scripts in a browser over a fake transport. The core script comes first, then
// the opener's, each ending with a newline.
#include <iostream>

#include "desktop/bridge_scripts.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: bridge_script_export POST_SNIPPET\n";
    return 2;
  }
  std::cout << ambrel::desktop::core_bridge_script(argv[1]) << '\n'
            << ambrel::desktop::opener_bridge_script() << '\n';
  return std::cout.good() ? 0 : 1;
}
