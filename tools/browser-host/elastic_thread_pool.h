#pragma once
// The HTTP server's workers. Each connection holds a worker for as long as it is open, idle
// keep-alive time included, so a fixed pool lets a handful of slow or idle clients stall every
// other caller. This pool starts a worker whenever a connection arrives and none is free, up to
// a ceiling; workers stay for the run once started.
#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::browser_host {

class ElasticThreadPool : public httplib::TaskQueue {
 public:
  explicit ElasticThreadPool(std::size_t maxWorkers) : maxWorkers_(maxWorkers) {}
  ~ElasticThreadPool() override;

  // Runs fn on a free worker, a new one when none is free and the ceiling allows, else queues it.
  void enqueue(std::function<void()> fn) override;
  // Runs what is queued, then joins every worker.
  void shutdown() override;

 private:
  void work();

  const std::size_t maxWorkers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace velmora::browser_host
