#pragma once
// Handing addresses and paths to the system, behind an interface so the opener plug-in can
// be tested without starting a browser.

#include <string>

#include "base/result.hpp"

namespace ambrel::desktop {

class Launcher {
 public:
  virtual ~Launcher() = default;

  // Opens `uri` with the system's default handler for its scheme. Succeeds once the address
  // has been handed over; fails with the system's description of why it could not be.
  [[nodiscard]] virtual Status open_uri(const std::string& uri) = 0;

  // Opens the file or folder at `path` with the system's default application for it. Fails
  // with the system's description of the failure.
  [[nodiscard]] virtual Status open_path(const std::string& path) = 0;

  // Shows `path` selected in the system's file manager (or its folder, where selecting is
  // not possible). Fails with the system's description of the failure.
  [[nodiscard]] virtual Status reveal(const std::string& path) = 0;
};

}  // namespace ambrel::desktop
