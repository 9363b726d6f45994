#include "host/gtk/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace velmora::host::gtk {

struct WorkerPool::State {
  explicit State(std::chrono::milliseconds limit) : idleLimit(limit) {}

  const std::chrono::milliseconds idleLimit;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;  // submitted, not yet taken by a thread
  std::size_t waiting = 0;                 // threads waiting for a job
  std::size_t threads = 0;
  bool stopping = false;
};

namespace {

void work(const std::shared_ptr<WorkerPool::State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    if (!state->jobs.empty()) {
      std::function<void()> job = std::move(state->jobs.front());
      state->jobs.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        // The job's own business; the thread stays for the next one.
      }
      job = nullptr;  // whatever it holds goes before the lock is taken again
      lock.lock();
      continue;
    }
    if (state->stopping) break;
    ++state->waiting;
    const bool woken = state->wake.wait_for(lock, state->idleLimit,
                                            [&] { return !state->jobs.empty() || state->stopping; });
    --state->waiting;
    if (!woken) break;  // idle for too long
  }
  --state->threads;
}

}  // namespace

WorkerPool::WorkerPool(std::chrono::milliseconds idleLimit) : state_(std::make_shared<State>(idleLimit)) {}

WorkerPool::~WorkerPool() {
  std::lock_guard lock(state_->mutex);
  state_->stopping = true;
  state_->wake.notify_all();
}

void WorkerPool::submit(std::function<void()> job) {
  std::lock_guard lock(state_->mutex);
  state_->jobs.push_back(std::move(job));
  // Each waiting thread takes one job; a job beyond them needs a thread of its own.
  if (state_->jobs.size() <= state_->waiting) {
    state_->wake.notify_one();
    return;
  }
  try {
    std::thread(work, state_).detach();
  } catch (...) {
    state_->jobs.pop_back();  // no thread has seen it: the lock was held throughout
    throw;
  }
  ++state_->threads;
}

std::size_t WorkerPool::threads() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

std::size_t WorkerPool::waitingThreads() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiting;
}

}  // namespace velmora::host::gtk
