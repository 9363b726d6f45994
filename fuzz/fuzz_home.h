#pragma once
// What every fuzz target shares: a private scratch directory that the process works in, removed
// when the process exits, and an environment in which nothing the program might start (a file
// manager, a desktop handler) can be found.
#include <stdlib.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace velmora::fuzz {

inline const std::filesystem::path& scratch() {
  static const velmora::testing::TempDir dir;
  static const bool ready = [] {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-fuzz", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    const std::string empty = dir.file("xdg");
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
      ::setenv(name, empty.c_str(), 1);
    ::setenv("HOME", dir.path().c_str(), 1);
    std::filesystem::current_path(dir.path());
    return true;
  }();
  (void)ready;
  return dir.path();
}

}  // namespace velmora::fuzz
