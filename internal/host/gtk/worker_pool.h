#pragma once
// Threads for the bridge's calls, kept for reuse. A job goes to a thread that is waiting for
// work; when every thread is busy a new one starts, so a call that waits (a dialog, a restore)
// never holds up the others. A thread left without work for idleLimit ends, so a burst of calls
// leaves no crowd of threads behind.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace velmora::host::gtk {

class WorkerPool {
 public:
  explicit WorkerPool(std::chrono::milliseconds idleLimit = std::chrono::seconds(30));
  // Threads waiting for work end now; jobs still running finish on their own threads, which end
  // after them. Nothing is joined, so this may run on one of the pool's own threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Any thread. Runs the job on a thread of the pool. Throws std::system_error, with the job
  // not taken, when it needed a new thread and none could be started. A job must not throw;
  // should it, the exception is swallowed so that the thread lives on.
  void submit(std::function<void()> job);

  // The threads alive now, busy or waiting, and those of them waiting for a job.
  std::size_t threads() const;
  std::size_t waitingThreads() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace velmora::host::gtk
