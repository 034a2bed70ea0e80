// The tool-chain report rows.
#include "core/tools/report.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

#include "core/platform/platform.hpp"
#include "core/tools/detect.hpp"
#include "core/tools/env.hpp"
#include "core/tools/toolchain_dirs.hpp"

namespace tarn::tools {

namespace fs = std::filesystem;

namespace {

// Appending the platform suffix keeps row names and searched file names equal to the strings that
// ToolchainReportReady later compares.
std::string exe(std::string_view stem) { return std::string(stem) + std::string(platform::exeSuffix()); }

// A program that refuses "--version" ends with an empty line here: a shell script that only
// complains on stderr and exits 2 gets Version "".
std::string versionLine(const std::string& path) { return answeredVersionOf(path, "--version"); }

// Rows 1 and 2: each folder in order, each name within it; then PATH, name by
// name. The row keeps the group's first name whatever was found.
ToolchainRow searchGroup(const std::vector<std::string>& dirs,
                         std::initializer_list<std::string_view> names, const std::string& note) {
  // The row name comes from the first listed name even when an alternative is the file found. For
  // example, a c++ found in a folder still fills the row named g++ plus suffix.
  ToolchainRow row{exe(*names.begin()), "", "", ""};
  for (const auto& d : dirs) {
    for (auto n : names) {
      // Folder order outranks name order. With folders [A, B], c++ in A wins over g++ in B,
      // because every name is tried in A before B is opened.
      fs::path p = fs::path(d) / exe(n);
      if (fileExists(p)) {
        row.Path = p.string();
        row.Version = versionLine(row.Path);
        return row;
      }
    }
  }
  // PATH is consulted only after every folder has missed. lookPathAny also retries each name with
  // ".exe" appended.
  for (auto n : names) {
    if (auto found = lookPathAny(exe(n)); found && !found->empty()) {
      row.Path = *found;
      row.Version = versionLine(row.Path);
      return row;
    }
  }
  // Only a missing row carries the note; both found branches return with Note still empty.
  row.Note = note;
  return row;
}

}  // namespace

// Empty folder entries are skipped, so an unset folder never turns into a bare relative name
// looked up in the working directory.
std::string findInDirs(const std::vector<std::string>& dirs, std::string_view name) {
  for (const auto& d : dirs) {
    if (d.empty()) continue;
    fs::path p = fs::path(d) / exe(name);
    if (fileExists(p)) return p.string();
  }
  return {};
}

// The name is tried as given, then once with ".exe" unless it already ends so. The failure text
// names the last form tried, so "absent" reports "absent.exe: executable file not found in PATH".
Expected<std::string> lookPathAny(std::string_view name) {
  if (auto p = platform::findExecutable(name)) return p->string();
  if (!name.ends_with(".exe")) {
    const std::string withExe = std::string(name) + ".exe";
    if (auto p = platform::findExecutable(withExe)) return p->string();
    return failf("{}: executable file not found in PATH", withExe);
  }
  return failf("{}: executable file not found in PATH", name);
}

std::vector<ToolchainRow> ToolchainReport(std::string_view msys2, std::string_view git,
                                          std::string_view programDir) {
  (void)programDir;  // the search never looks beside the program
  const std::string msys = NormalizeMSYS2Root(msys2);
  const std::string gitRoot = NormalizeGitRoot(git);

  std::vector<std::string> roots;
  // A given MSYS2 folder replaces the discovered roots rather than joining them, so a wrong folder
  // cannot be hidden by another installation.
  if (!msys.empty()) {
    roots.push_back(msys);
  } else {
    roots = MsysRoots();
  }
  std::vector<std::string> compilerDirs;
  std::set<std::string> seen;
  for (const auto& r : roots) {
    for (auto& d : compilerEnvDirs(r)) {
      // Folders are deduplicated by platform::pathKey, so two roots yielding the same folder in
      // different spellings list it once, at its first position; empty entries are dropped.
      if (d.empty() || !seen.insert(platform::pathKey(d)).second) continue;
      compilerDirs.push_back(std::move(d));
    }
  }

  const std::string lookedIn = platform::nativeSeparators("looked in ucrt64/bin, mingw64/bin, clang64/bin");
  std::string compilerNote;
  // Three note texts: one for a given folder that held nothing, one for Windows with no folder
  // set, and one for other systems, which only search PATH.
  if (!msys.empty()) {
    compilerNote = "not found under " + msys + " (" + lookedIn + "); pick the folder that contains ucrt64";
  } else if (platform::kWindows) {
    compilerNote = "not found: set the MSYS2 installation in Tools -> Toolchains... (" + lookedIn + ")";
  } else {
    compilerNote = "not found: install g++ and make (looked on PATH)";
  }

  std::vector<ToolchainRow> rows;
  rows.push_back(searchGroup(compilerDirs, {"g++", "c++", "clang++"}, compilerNote));
  // The row is named after the make of the system: a Linux /usr/bin/make is
  // no "mingw32-make". Either name is still looked for in each folder.
  rows.push_back(searchGroup(compilerDirs, {kMakeRowName, kMakeRowName == "make" ? "mingw32-make" : "make"},
                             compilerNote));

  // The ar row starts out missing with its own note, and the whole row is replaced once a file is
  // located, which clears the note.
  ToolchainRow ar{exe("ar"), "", "",
                  "not found; verilated.mk needs it to archive the model (binutils come with the "
                  "compiler's environment)"};
  // ar follows the same order as searchGroup, compiler folders first and then PATH, but under one
  // name only.
  std::string arPath = findInDirs(compilerDirs, "ar");
  if (arPath.empty()) {
    if (auto p = lookPathAny(exe("ar")); p && !p->empty()) arPath = *p;
  }
  if (!arPath.empty()) ar = {exe("ar"), arPath, versionLine(arPath), ""};
  rows.push_back(std::move(ar));

  std::vector<std::string> shellDirs;
  // Shell folders go in the order configured Git, given MSYS2 root, then every discovered root.
  // Repeats are not removed; the first folder holding the program wins.
  if (std::string d = shellDirOf(gitRoot); !d.empty()) shellDirs.push_back(d);
  if (std::string d = shellDirOf(msys); !d.empty()) shellDirs.push_back(d);
  for (const auto& r : MsysRoots()) {
    if (std::string d = shellDirOf(r); !d.empty()) shellDirs.push_back(d);
  }
  const std::string shellNote = platform::nativeSeparators(
      platform::kWindows ? "not found: set Git for Windows (or msys2) in Tools -> Toolchains... (looked in <Git>/usr/bin)"
                         : "not found: install sh and uname (looked in <Git>/usr/bin, then on PATH)");
  // sh and uname are searched independently, so they can come from different folders, or one can
  // be missing while the other is found.
  for (std::string_view name : {"sh", "uname"}) {
    ToolchainRow row{exe(name), "", "", shellNote};
    std::string p = findInDirs(shellDirs, name);
    if (p.empty()) {
      if (auto found = lookPathAny(exe(name)); found && !found->empty()) p = *found;
    }
    if (!p.empty()) row = {exe(name), p, versionLine(p), ""};
    rows.push_back(std::move(row));
  }
  return rows;
}

// Readiness keys on row names, not found file names: rows named g++, make and sh with paths give
// true whatever ar and uname show.
bool ToolchainReportReady(const std::vector<ToolchainRow>& rows) {
  std::set<std::string> found;
  for (const auto& r : rows) {
    if (!r.Path.empty()) found.insert(r.Name);
  }
  auto any = [&](std::initializer_list<std::string_view> names) {
    return std::ranges::any_of(names, [&](std::string_view n) { return found.contains(exe(n)); });
  };
  return any({"g++", "c++", "clang++"}) && any({"mingw32-make", "make"}) && any({"sh"});
}

}  // namespace tarn::tools
