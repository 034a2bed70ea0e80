#pragma once
// Test helpers for the command tests: a scratch folder with its own
// configuration folder, file helpers and stand-in programs.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ctl_run.hpp"

namespace tarn::ctl::testing {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// A scratch folder: "src" for the sources, "cfg" as the per-user
// configuration folder of the tarnctl runs made through run().
class Scratch {
 public:
  Scratch() {
    fs::create_directories(src());
    fs::create_directories(root() / "cfg");
  }
  const fs::path& root() const { return dir_.path; }
  fs::path src() const { return root() / "src"; }
  fs::path file(const std::string& rel, const std::string& text) const {
    writeFile(src() / rel, text);
    return src() / rel;
  }
  // Writes the configuration the runs read (tarnwick.json in the user folder).
  void config(const nlohmann::json& j) const { writeFile(root() / "cfg" / "tarnwick" / "tarnwick.json", j.dump(2)); }
  std::string script(const std::string& name, const std::string& body) const {
    return writeFile(root() / "bin" / name, "#!/bin/sh\n" + body + "\n", fs::perms(0755)).string();
  }
  // Runs tarnctl in the source folder with this scratch configuration.
  CtlRun run(const std::vector<std::string>& args, std::vector<std::string> env = {}) const {
    CtlOptions o;
    o.dir = src();
    o.extraEnv = std::move(env);
    o.extraEnv.push_back("APPDATA=" + (root() / "cfg").string());
    return runCtl(args, o);
  }
  // Names below the source folder that begin with ".tarnwick-".
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(src())) {
      if (e.path().filename().string().starts_with(".tarnwick-")) out.push_back(e.path().string());
    }
    return out;
  }

 private:
  testsupport::TempDir dir_{"tarnctl-test"};
};

// PATH without the Verible programs.
inline std::string pathWithoutVerible() { return "PATH=/usr/bin:/bin"; }

inline const std::vector<std::string>& envelopeKeys() {
  static const std::vector<std::string> k{"schema", "tool", "version", "command", "ok", "exitCode", "durationMs"};
  return k;
}

}  // namespace tarn::ctl::testing
