#pragma once
// The editor's text rules, free of any web view or Qt type so they can be
// tested as tables: the mode a file name gets, the escapes that put a file's
// text and name into the editor page, the page filling, the window title and
// where a "Save as" name lands.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quill {

inline constexpr std::string_view kProductName = "Quillpad";
inline constexpr std::string_view kVersion = "v2.0.0";

// Mode texts the page understands.
inline constexpr std::string_view kModeVerilog = "text/x-verilog";
inline constexpr std::string_view kModePython = "text/x-python";
inline constexpr std::string_view kModeTcl = "text/x-tcl";
inline constexpr std::string_view kModePlain = "text/plain";

// The mode for a file name or path, by the extension of its last path
// element (from its last "." on, ASCII case folded): .v .sv .vh .svh are
// Verilog, .py .pyw Python, .tcl .tk Tcl, anything else or none plain text.
std::string_view ModeFromName(std::string_view name);

// Makes text safe inside the page's back-quoted script literal: "\" "`" and
// "${" are escaped, "<" becomes \u003c so no text can close the script
// element or open markup, and NUL becomes \u0000 (the HTML parser would turn
// a raw NUL into U+FFFD).
std::string EscapeJS(std::string_view text);

// Escapes "&", "<" and ">" for text content of an HTML element.
std::string EscapeHTML(std::string_view text);

// What the page template is filled with, as plain (unescaped) text.
struct PageFields {
  std::string content;   // the file's bytes, as UTF-8
  std::string mode;      // one of the mode texts
  std::string filename;  // base name shown in the status bar; empty while untitled
};

// Fills "{{CONTENT}}", "{{MODE}}" and "{{FILENAME}}" in the template in one
// pass, each with its escape applied. Only the template is searched: text
// that is filled in is never looked at again, so a file holding a
// placeholder shows unchanged. Unknown "{{...}}" stay as they are.
std::string FillPage(std::string_view tmpl, const PageFields& fields);

// "Quillpad - <name>", "Quillpad - Untitled" without a name, " *" appended
// while modified.
std::string Title(std::string_view name, bool modified);

// Where a "Save as" name is written: an absolute name (beginning with "/")
// as given; a relative one beside the current file, or in the working
// folder while the editor is untitled (currentPath empty).
std::filesystem::path SaveAsTarget(std::string_view name, const std::filesystem::path& currentPath,
                                   const std::filesystem::path& workingDir);

// The file named on the command line: the first argument that does not
// begin with "-" (options are passed over); nullopt when there is none.
std::optional<std::string> FileArgument(std::span<const std::string> args);

// The largest file the editor opens: every byte goes to the page escaped
// (a NUL as six bytes) and the page keeps its own copies, so a file of
// gigabytes would take many times its size in memory.
inline constexpr std::uint64_t kMaxFileBytes = 64ull * 1024 * 1024;
// What the user is told about a file larger than that, which is not opened:
// "<name> is too large to edit here (<n> MiB; the editor opens files of up
// to 64 MiB)."
std::string TooLargeText(std::string_view name, std::uint64_t bytes);

// True when the bytes are well-formed UTF-8 (no overlong forms, no encoded
// surrogates, nothing past U+10FFFF, no cut-off sequence). NUL is valid.
bool IsValidUtf8(std::string_view bytes);

}  // namespace quill
