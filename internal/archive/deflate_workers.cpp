#include "archive/deflate_workers.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/thread_priority.h"

namespace velmora::archive {
namespace {

class Workers {
 public:
  explicit Workers(unsigned count) {
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
  }

  std::future<void> run(std::function<void()> job) {
    std::packaged_task<void()> task(std::move(job));
    std::future<void> done = task.get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(task));
    }
    wake_.notify_one();
    return done;
  }

 private:
  void work() {
    // Behind the short calls when every core is busy; these threads only ever compress.
    platform::lowerThisThreadsPriority();
    for (;;) {
      std::packaged_task<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !jobs_.empty(); });
        task = std::move(jobs_.front());
        jobs_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<void()>> jobs_;
  std::vector<std::thread> threads_;
};

}  // namespace

std::future<void> runOnDeflateWorker(std::function<void()> job) {
  // As many as the cores: several streams at once share them, each keeping only a few chunks in
  // flight. Never destroyed, so no exit waits for a worker; they sleep when there is nothing to do.
  static Workers* const workers = new Workers(std::max(2u, std::thread::hardware_concurrency()));
  return workers->run(std::move(job));
}

}  // namespace velmora::archive
