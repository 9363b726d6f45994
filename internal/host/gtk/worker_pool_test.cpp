#include "host/gtk/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace velmora::host::gtk {
namespace {

using namespace std::chrono_literals;

// Polls a condition that another thread makes true; false when it never does.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A gate that jobs wait at until the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  void wait() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return open; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

TEST(WorkerPool, CallsOneAfterAnotherReuseOneThread) {
  WorkerPool pool;
  std::mutex mutex;
  std::set<std::thread::id> seen;
  std::atomic<int> done{0};
  for (int i = 0; i < 20; ++i) {
    // Once the thread is back waiting, the next job must go to it rather than to a new thread.
    ASSERT_TRUE(eventually([&] { return done == i && (i == 0 || pool.waitingThreads() == 1); })) << i;
    pool.submit([&] {
      std::lock_guard lock(mutex);
      seen.insert(std::this_thread::get_id());
      ++done;
    });
  }
  ASSERT_TRUE(eventually([&] { return done == 20; }));
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(pool.threads(), 1u);
  EXPECT_EQ(seen.count(std::this_thread::get_id()), 0u);
}

TEST(WorkerPool, AJobThatWaitsNeverHoldsUpTheOthers) {
  WorkerPool pool;
  Gate gate;
  std::atomic<bool> blockedDone{false};
  std::atomic<int> others{0};
  pool.submit([&] {
    gate.wait();
    blockedDone = true;
  });
  // Each of these starts while everything before it may still be busy; all must finish while
  // the first job is still held.
  for (int i = 0; i < 8; ++i) pool.submit([&] { ++others; });
  EXPECT_TRUE(eventually([&] { return others == 8; })) << "a job waited behind the held one";
  EXPECT_FALSE(blockedDone);
  EXPECT_GE(pool.threads(), 2u);
  gate.release();
  EXPECT_TRUE(eventually([&] { return blockedDone.load(); }));
}

TEST(WorkerPool, GrowsToOneThreadPerJobWhenAllWaitTogether) {
  WorkerPool pool;
  constexpr int kJobs = 6;
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  std::atomic<int> met{0};
  for (int i = 0; i < kJobs; ++i) {
    pool.submit([&] {
      std::unique_lock lock(mutex);
      ++inside;
      changed.notify_all();
      // Only answers once all are inside at the same time.
      if (changed.wait_for(lock, 10s, [&] { return inside == kJobs; })) ++met;
    });
  }
  EXPECT_TRUE(eventually([&] { return met == kJobs; }, 15s));
  EXPECT_EQ(pool.threads(), static_cast<std::size_t>(kJobs));
}

TEST(WorkerPool, ThreadsLeftWithoutWorkEnd) {
  WorkerPool pool(50ms);
  Gate gate;
  std::atomic<int> done{0};
  for (int i = 0; i < 4; ++i) {
    pool.submit([&] {
      gate.wait();
      ++done;
    });
  }
  ASSERT_EQ(pool.threads(), 4u);
  gate.release();
  ASSERT_TRUE(eventually([&] { return done == 4; }));
  EXPECT_TRUE(eventually([&] { return pool.threads() == 0; })) << pool.threads() << " threads stayed";
  // An emptied pool starts a thread again.
  pool.submit([&] { ++done; });
  EXPECT_TRUE(eventually([&] { return done == 5; }));
}

TEST(WorkerPool, AJobStillRunningWhenThePoolGoesFinishes) {
  Gate gate;
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto started = std::make_shared<std::atomic<bool>>(false);
  {
    WorkerPool pool;
    pool.submit([&gate, finished, started] {
      *started = true;
      gate.wait();
      *finished = true;
    });
    ASSERT_TRUE(eventually([&] { return started->load(); }));
  }
  gate.release();
  EXPECT_TRUE(eventually([&] { return finished->load(); }));
}

TEST(WorkerPool, AThrowingJobLeavesTheThreadForTheNext) {
  WorkerPool pool;
  std::atomic<bool> ran{false};
  pool.submit([] { throw std::runtime_error("boom"); });
  ASSERT_TRUE(eventually([&] { return pool.waitingThreads() == 1; }));
  pool.submit([&] { ran = true; });
  EXPECT_TRUE(eventually([&] { return ran.load(); }));
  EXPECT_EQ(pool.threads(), 1u);
}

}  // namespace
}  // namespace velmora::host::gtk
