// Builds without the Windows registry: no Office reads the simulated hive's values.
#include "cli/machine/ctl_office_config.hpp"

namespace ambrel::cli {

OfficeConfiguration read_office_configuration() {
  return {OfficeConfiguration::Found::not_windows, {}, {}, {}, {}, 0};
}

}  // namespace ambrel::cli
