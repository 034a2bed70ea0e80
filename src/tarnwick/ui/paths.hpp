#pragma once
// The rules of the file browser and the compile file list that need no
// widget: how a file-list entry is shown, where a folder's parent is, which
// folders are file-system roots, drive letters, and the name and text of a
// new Verilog file.
#include <string>
#include <string_view>
#include <vector>

namespace tarn::ui {

// `path` relative to `folder` with the system's separators; the path as
// given when no relative path can be formed or when the file lies outside
// the folder (the relative path's first element is "..").
std::string displayPath(const std::string& folder, const std::string& path);

// Where a name typed for a new file or folder goes: inside `folder` even
// when the name begins with a separator (or a drive), as the query promises
// ("created in <folder>").
std::string joinTypedName(const std::string& folder, const std::string& name);

// The folder above `dir` (lexically: "a/b" gives "a", "rtl" gives ".").
std::string parentFolder(const std::string& dir);
// `dir` is a file-system root: its parent is itself ("/", "C:\").
bool isFileSystemRoot(const std::string& dir);

// The drive of a path in upper case ("C:"), or empty when the path (made
// absolute) does not begin with a letter and a colon.
std::string getDriveFromPath(const std::string& path);
// The index of the drive of `dir` among `drives` (compared without regard
// to case), or -1.
int driveIndexFor(const std::vector<std::string>& drives, const std::string& dir);

// The module name of a new file: its name without the extension, made a
// legal Verilog identifier (every other character, a leading "$" among
// them, becomes "_"; a leading digit gets a "_" in front; a keyword gets a
// "_" after it; an empty name gives "_").
std::string moduleNameFor(std::string_view fileName);
// The skeleton written into a new file.
std::string newFileText(std::string_view fileName, std::string_view moduleName);

}  // namespace tarn::ui
