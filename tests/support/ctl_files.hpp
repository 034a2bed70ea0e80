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
    std::random_device rd;
    root_ = fs::temp_directory_path() / fmt::format("tarnctl-test-{}-{}", ::getpid(), rd());
    fs::create_directories(root_ / "src");
    fs::create_directories(root_ / "cfg");
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }
  fs::path src() const { return root_ / "src"; }
  fs::path file(const std::string& rel, const std::string& text) const {
    writeFile(src() / rel, text);
    return src() / rel;
  }
  // Writes the configuration the runs read (tarnwick.json in the user folder).
  void config(const nlohmann::json& j) const { writeFile(root_ / "cfg" / "tarnwick" / "tarnwick.json", j.dump(2)); }
  std::string script(const std::string& name, const std::string& body) const {
    fs::path p = root_ / "bin" / name;
    writeFile(p, "#!/bin/sh\n" + body + "\n");
    fs::permissions(p, fs::perms(0755));
    return p.string();
  }
  // Runs tarnctl in the source folder with this scratch configuration.
  CtlRun run(const std::vector<std::string>& args, std::vector<std::string> env = {}) const {
    CtlOptions o;
    o.dir = src();
    o.extraEnv = std::move(env);
    o.extraEnv.push_back("APPDATA=" + (root_ / "cfg").string());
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
  fs::path root_;
};

// PATH without the Verible programs.
inline std::string pathWithoutVerible() { return "PATH=/usr/bin:/bin"; }

inline std::vector<std::string> keysOf(const nlohmann::ordered_json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

inline const std::vector<std::string>& envelopeKeys() {
  static const std::vector<std::string> k{"schema", "tool", "version", "command", "ok", "exitCode", "durationMs"};
  return k;
}

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace tarn::ctl::testing
