#pragma once
// The web view's helper processes (network and web) are started from this process, with its
// environment, and load the same libraries WebKit needs. One of them, the speech voice, has some
// 31,000 relocations against its own symbols, each looked up through every library the loader
// found before it; the program itself names it first (app/CMakeLists.txt), and preloading it
// does the same for the helpers, about 15-20 ms off the web process's start.
//
// The preload is meant only for them: it is put in place before the web view starts them and
// taken out once they run, so a program started later (a file manager) gets the environment as
// it was.
#include <string>
#include <string_view>

namespace velmora::host::gtk {

inline constexpr std::string_view kSpeechVoiceLibrary = "libflite_cmu_time_awb.so.1";

// The full path of a library this process has loaded, found by its file name; empty if none.
std::string loadedLibraryPath(std::string_view fileName);

// Main thread, before any other thread runs (setenv may move the environment). Puts the loaded
// library of that name in front of LD_PRELOAD; does nothing when the process has not loaded it.
void beginHelperPreload(std::string_view fileName = kSpeechVoiceLibrary);

// Main thread, once the helpers have been started. Gives LD_PRELOAD back its earlier value (or
// none); does nothing without a begin. Changes no entry's place, so a thread that reads the
// environment meanwhile reads an intact one.
void endHelperPreload() noexcept;

}  // namespace velmora::host::gtk
