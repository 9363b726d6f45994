/*
 * Runs jobs from one queue on threads added on demand; mutex_ guards the queue, idle_ and
 * stopping_.
 */
#include "elastic_thread_pool.h"

#include <system_error>

namespace velmora::browser_host {

ElasticThreadPool::~ElasticThreadPool() { shutdown(); }

void ElasticThreadPool::enqueue(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(fn));
    // Compared with the queue length, not with zero: a worker already notified counts as idle
    // until it runs, so one idle worker and two queued jobs start a thread.
    if (idle_ < jobs_.size() && workers_.size() < maxWorkers_) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        // Out of threads: the job waits for a worker already running.
      }
    }
  }
  wake_.notify_one();
}

void ElasticThreadPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void ElasticThreadPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    // No job here means stopping, so queued work is finished first.
    if (jobs_.empty()) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace velmora::browser_host
