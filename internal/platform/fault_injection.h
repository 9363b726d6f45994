#pragma once
// Tests make one file operation of the files seam fail, so every failure step of an operation that
// writes files can be shown to leave the data as it was. Unarmed it costs one atomic load.
#include <atomic>
#include <functional>

namespace velmora::platform {

namespace fault_detail {
extern std::atomic<bool> armed;
int take() noexcept;
}  // namespace fault_detail

// The errno the armed fault gives the current file operation, or 0 to go ahead. The files seam
// calls it before each system call that reads or changes a file; clean-up steps (close, removing
// a temporary) do not count, so a failure never leaves a temporary behind because of the test.
inline int injectedFileFault() noexcept {
  if (!fault_detail::armed.load(std::memory_order_relaxed)) return 0;
  return fault_detail::take();
}

// Arms the fault for its lifetime: the nth file operation from now on (1 = the next one), in any
// thread, fails once with errnum; the ones before and after go through. One guard at a time.
// atFault, when given, runs at that operation first (errnum 0 then lets the operation go ahead):
// a test cancels a long call there, to stop it at every point where it touches a file.
class FileFaultGuard {
 public:
  FileFaultGuard(long nth, int errnum, std::function<void()> atFault = nullptr);
  ~FileFaultGuard();
  FileFaultGuard(const FileFaultGuard&) = delete;
  FileFaultGuard& operator=(const FileFaultGuard&) = delete;

  // Whether the fault has been given to an operation; false after a run means the run had fewer
  // than nth file operations.
  bool fired() const noexcept;
  // File operations counted since arming.
  long operations() const noexcept;
};

// Slows every file operation of the seam by the given time for its lifetime, so a test that kills
// the process at a random moment lands inside short steps (a handful of renames) as often as in
// long ones. Not combined with a FileFaultGuard.
class FileDelayGuard {
 public:
  explicit FileDelayGuard(long microseconds);
  ~FileDelayGuard();
  FileDelayGuard(const FileDelayGuard&) = delete;
  FileDelayGuard& operator=(const FileDelayGuard&) = delete;
};

}  // namespace velmora::platform
