// Stand-ins for the window's commands whose App operations are being
// written elsewhere: the menus and buttons already call them by their final
// names, and each says in the log that it is not there yet. The real
// operations replace this file.
#include "tarnwick/app/app.hpp"

namespace tarn::app {

namespace {

void notYet(App& app, std::string_view what) { app.logf("Pending", "{}: not available yet", what); }

}  // namespace

void App::Compile() { notYet(*this, "Compile"); }
void App::Simulate() { notYet(*this, "Simulate"); }
void App::Waveform() { notYet(*this, "Waveform"); }
void App::OpenVCD(const std::string& path) { notYet(*this, "Waveform " + path); }
void App::FormatCurrentFile(bool /*forcePreview*/) { notYet(*this, "Format File"); }
void App::FormatDirectory() { notYet(*this, "Format Directory"); }
void App::UndoLastFormat() { notYet(*this, "Undo Last Format"); }
void App::ObfuscateCurrentFile() { notYet(*this, "Obfuscate Current File"); }
void App::RestoreObfuscatedFile() { notYet(*this, "Restore Obfuscated File"); }
void App::ScanTodos(const std::string& mode) { notYet(*this, "TODO scan (" + mode + ")"); }
void App::ExportTodos() { notYet(*this, "Export TODO List"); }
void App::SaveConfig() { notYet(*this, "Save Configuration"); }
void App::ReloadConfig() { notYet(*this, "Reload Configuration"); }
void App::FixSlangManifest() { notYet(*this, "Fix slang UTF-8 Manifest"); }
void App::FixVerilatorBuildPaths() { notYet(*this, "Fix verilator Build Paths"); }

}  // namespace tarn::app
