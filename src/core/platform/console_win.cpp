// The console on Windows. A GUI-subsystem program has no console when it
// starts; to serve as a command-line tool it attaches to the caller's console
// (or opens its own) and points the C streams at it. Output written before
// that would be lost, so this runs first thing in main.
#ifdef _WIN32

#include <windows.h>

#include <cstdio>
#include <thread>

#include "core/platform/console.hpp"

namespace tarn::platform {

namespace {

bool handleUsable(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  return GetFileType(h) != FILE_TYPE_UNKNOWN;
}

bool stdoutRedirected() {
  const DWORD type = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE));
  return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

// Standard error follows standard output: both go to the console, or both
// stay where they were.
void redirectStandardHandles(bool force) {
  if (force || !handleUsable(GetStdHandle(STD_OUTPUT_HANDLE))) {
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    if (out != INVALID_HANDLE_VALUE) {
      SetStdHandle(STD_OUTPUT_HANDLE, out);
      SetStdHandle(STD_ERROR_HANDLE, out);
      FILE* f = nullptr;
      (void)freopen_s(&f, "CONOUT$", "w", stdout);
      (void)freopen_s(&f, "CONOUT$", "w", stderr);
    }
  }
  if (force || !handleUsable(GetStdHandle(STD_INPUT_HANDLE))) {
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    if (in != INVALID_HANDLE_VALUE) {
      SetStdHandle(STD_INPUT_HANDLE, in);
      FILE* f = nullptr;
      (void)freopen_s(&f, "CONIN$", "r", stdin);
    }
  }
}

void setConsoleUTF8() {
  (void)SetConsoleOutputCP(CP_UTF8);
  (void)SetConsoleCP(CP_UTF8);
}

// The console window appears a little after AllocConsole returns: wait for
// it (about 3 s at most) on a thread of its own, so start-up goes on.
void showOrHideConsoleWindow(bool show) {
  std::thread([show] {
    for (int i = 0; i < 300; ++i) {
      if (HWND w = GetConsoleWindow()) {
        if (show) {
          ShowWindow(w, SW_SHOW);
        } else {
          ShowWindow(w, SW_HIDE);
          Sleep(60);
          ShowWindow(w, SW_HIDE);
        }
        return;
      }
      Sleep(10);
    }
  }).detach();
}

ConsoleState visibleConsole() {
  ConsoleState st;
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    if (GetConsoleWindow() != nullptr) {
      redirectStandardHandles(true);
      setConsoleUTF8();
      return st;
    }
    FreeConsole();
  }
  if (AllocConsole()) {
    st.ownConsole = true;
    redirectStandardHandles(true);
    showOrHideConsoleWindow(true);
  }
  setConsoleUTF8();
  return st;
}

ConsoleState hiddenConsole() {
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    redirectStandardHandles(false);
  } else if (AllocConsole()) {
    redirectStandardHandles(false);
    showOrHideConsoleWindow(false);
  }
  setConsoleUTF8();
  return {};
}

}  // namespace

ConsoleState prepareConsole(bool visible) {
  if (!visible || stdoutRedirected()) return hiddenConsole();
  return visibleConsole();
}

}  // namespace tarn::platform

#endif
