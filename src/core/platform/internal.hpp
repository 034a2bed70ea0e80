#pragma once
// Helpers the platform layer's own files share (not for other modules).
#include <filesystem>
#include <string>
#include <string_view>

#include "core/textutil/error.hpp"

namespace tarn::platform::detail {

// The read end of a pipe that becomes readable when a caught interrupt
// arrives; -1 while interrupts are not caught (POSIX only).
int interruptFd();

// A random decimal number for temporary file names.
std::string randomNumber();

// The system error `err` wrapped as "<verb> <path>: <err>".
Error pathError(int err, std::string_view verb, const std::filesystem::path& p);

// Creates the file only when it does not exist yet (permission bits 0600),
// writes the text and closes it; a file left half written is removed.
// Nothing (no error) when the name is taken.
enum class NewFile { Written, Exists };
Expected<NewFile> writeNewFile(const std::filesystem::path& path, std::string_view data);

}  // namespace tarn::platform::detail
