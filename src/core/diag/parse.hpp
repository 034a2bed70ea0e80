#pragma once
// Parsers that turn what an HDL tool printed into findings. Each reads the
// tool's usual message shapes (location, severity word, message, rule name in
// brackets) and attaches the indented lines after a message to it as raw
// lines. Lines that fit no shape are dropped or attached, never an error.
#include <filesystem>
#include <string_view>

#include "core/diag/diag.hpp"

namespace tarn::diag {

// One parser per engine (the engine table picks it by name).
//
// `workDir` (may be empty) resolves relative file names into Abs and makes
// File relative to it when the file lies inside. `label` becomes each
// finding's Engine; when empty the engine's own name is used.
List ParseIverilog(std::string_view output, const std::filesystem::path& workDir,
                   std::string_view label);
List ParseSlang(std::string_view output, const std::filesystem::path& workDir,
                std::string_view label);
List ParseVerible(std::string_view output, const std::filesystem::path& workDir,
                  std::string_view label);
List ParseVerilator(std::string_view output, const std::filesystem::path& workDir,
                    std::string_view label);

}  // namespace tarn::diag
