/*
 * Builds the plain texts that the Help and Tools boxes show. The shortcut list is a fixed string.
 * About fills a fmt template with the app version, toolkit, backend and config path, and a missing
 * path goes through app::orNone. The tool status walks tools::ToolKeys() in order and pads each
 * key to 12 columns and each status to 28, so the paths line up. It ends with verilator's
 * simulation capability and the tool search order.
 */
#include "tarnwick/ui/help_text.hpp"

#include <fmt/format.h>

#include "tarnwick/app/cli.hpp"
#include "tarnwick/app/selftest.hpp"

namespace tarn::ui {

std::string shortcutsText() {
  return "Keyboard shortcuts\n"
         "\n"
         "F4          Lint file list\n"
         "Ctrl+Shift+L  Lint directory\n"
         "F5          Refresh file list\n"
         "F7          Compile\n"
         "F8          Simulate\n"
         "F9          Waveform (GTKWave)\n"
         "F3          Format the current file\n"
         "Ctrl+Shift+F  Format the whole directory\n"
         "Ctrl+T      Scan TODO/FIXME in the current file\n"
         "Ctrl+Shift+T  Scan TODO/FIXME in the directory\n"
         "\n"
         "Tools -> Settings... edits engines, formatting, TODOs and the editor.\n"
         "Esc         Cancel the running job\n"
         "Ctrl+O      Open directory\n"
         "Ctrl+Q      Exit\n"
         "\n"
         "Problems / file list: double-click to open at the reported line.";
}

std::string aboutText(std::string_view toolkit, std::string_view backend, std::string_view backendVersion,
                      std::string_view configPath) {
  return fmt::format(
      "Tarnwick {}\n\n"
      "Verilog/SystemVerilog build, lint and waveform front end.\n"
      "GUI: {} (Widgets) - Windows, Linux, macOS\n"
      "Tools: iverilog+vvp, verilator, verible, slang, gtkwave\n\n"
      "Backend: {} ({})\n"
      "Configuration: {}",
      app::appVersion, toolkit, backend, backendVersion, app::orNone(configPath));
}

std::string toolStatusText(const tools::Set& set) {
  std::string out = "Tool chain status\n\n";
  for (auto key : tools::ToolKeys()) {
    const tools::Tool t = set.Get(key);
    // An unsupported tool still prints its path, so the user can see which binary was skipped. Its
    // reason goes on a second line whose key column is left blank.
    if (t.Unsupported) {
      out += fmt::format("{:<12} {:<28} {}\n", key, "skipped (cannot run here)", t.Path);
      out += fmt::format("{:<12} {}\n", "", t.UnsupportedReason);
      continue;
    }
    // A tool that was not found reads "missing" and prints an empty path column. A found tool with
    // an empty version reads "ok". A found tool with a version prints the version string itself in
    // the status column.
    const std::string status = !t.Found ? "missing" : t.Version.empty() ? "ok" : t.Version;
    out += fmt::format("{:<12} {:<28} {}\n", key, status, t.Found ? t.Path : "");
    if (!t.Note.empty()) out += fmt::format("{:<12} {}\n", "", t.Note);
  }
  out += "\nverilator simulation: " + app::capableText(set.CanVerilatorSimulate());
  out += "\n\nSearch order: Tools/ -> program directory -> PATH.\nSet explicit paths in Tools -> Edit Configuration File.";
  return out;
}

}  // namespace tarn::ui
