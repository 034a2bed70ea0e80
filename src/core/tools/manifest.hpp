#pragma once
// The application manifest of a Windows executable: read from its manifest
// resource (or, when it has none, found by a scan of the whole file), merged
// with the UTF-8 active code-page setting, and written back into the resource
// with a one-time backup. Windows builds of slang stop at start-up with an
// assertion unless the process code page is UTF-8.
//
// The readers are pure byte logic with every read checked against the file
// size; the rewrite needs the system's resource update and answers "not
// supported on this system" elsewhere, before anything is written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/textutil/error.hpp"

namespace tarn::tools {

// The system's active ANSI code page (65001 = UTF-8).
unsigned SystemActiveCodePage();

// The text holds "activeCodePage" (any value counts).
bool HasUTF8CodePage(std::string_view text);

// The manifest text: the data of the manifest resource (type 24, name 1);
// only when the file has no such resource, the bytes from the first
// "<assembly" to the first "</assembly>" after it.
std::optional<std::string> ExtractManifestText(std::string_view file);

// Language of the manifest resource: 1033 when present, else 0 when present,
// else the first language entry.
std::optional<std::uint32_t> FindManifestLanguage(std::string_view file);

// The manifest to write: the text unchanged when it already names an active
// code page; else the application block inserted before the last
// "</assembly>" (with an XML declaration in front when there is none); the
// default manifest for an empty text or one without "</assembly>".
std::string MergeUTF8Manifest(std::string_view manifest);

// Rewrites the executable's manifest so that it asks for the UTF-8 code page.
// Returns the report text.
Expected<std::string> FixUTF8Manifest(const std::string& path);

// ---- Module-private, visible for tests ------------------------------------

// File offset of the root resource directory.
std::optional<std::uint64_t> resourceDirOffset(std::string_view file);
// File offset of the sub-directory of `dirOff` with identifier `id`.
std::optional<std::uint64_t> subdirEntry(std::string_view file, std::uint64_t rootOff,
                                         std::uint64_t dirOff, std::uint32_t id);
// The bytes of the manifest resource's data, when there is one.
std::optional<std::string> manifestResourceData(std::string_view file);
// The whole-file scan.
std::optional<std::string> scanManifestText(std::string_view file);

std::string_view UTF8ApplicationBlock();
std::string_view DefaultManifest();

}  // namespace tarn::tools
