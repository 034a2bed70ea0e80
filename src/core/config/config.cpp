#include "core/config/config.hpp"

namespace tarn::config {

Config Default() { return Config{}; }

}  // namespace tarn::config
