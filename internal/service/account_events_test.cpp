/*
 * Checks who hears an ended account and when a subscription stops hearing. The listener table is
 * shared by the whole process, so each test keeps its subscriptions in locals that end with it.
 * The counters and flags a listener writes to are declared before its subscription and so outlive
 * it.
 */
#include "service/account_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velmora::service {
namespace {

TEST(AccountEvents, EveryLiveSubscriberHearsTheIdUntilItsSubscriptionEnds) {
  std::vector<std::int64_t> first, second;
  auto a = onAccountEnded([&](std::int64_t id) { first.push_back(id); });
  std::optional<AccountEventSubscription> b = onAccountEnded([&](std::int64_t id) { second.push_back(id); });
  notifyAccountEnded(7);
  b.reset();
  notifyAccountEnded(0);
  EXPECT_EQ(first, (std::vector<std::int64_t>{7, 0}));
  EXPECT_EQ(second, (std::vector<std::int64_t>{7}));
}

TEST(AccountEvents, AMovedSubscriptionKeepsOneRegistration) {
  int calls = 0;
  AccountEventSubscription kept;
  {
    auto made = onAccountEnded([&](std::int64_t) { ++calls; });
    kept = std::move(made);
  }  // the moved-from one ends here and must not take the listener with it
  notifyAccountEnded(3);
  EXPECT_EQ(calls, 1);
  kept = AccountEventSubscription();
  notifyAccountEnded(3);
  EXPECT_EQ(calls, 1);
}

TEST(AccountEvents, AThrowingListenerNeitherEscapesNorStopsTheOthers) {
  int heard = 0;
  // Listeners are called in the order of their ids, so the throwing one runs first and the count
  // in the second shows that the loop went on.
  auto bad = onAccountEnded([](std::int64_t) { throw std::runtime_error("listener broke"); });
  auto good = onAccountEnded([&](std::int64_t) { ++heard; });
  EXPECT_NO_THROW(notifyAccountEnded(5));
  EXPECT_EQ(heard, 1);
}

TEST(AccountEvents, AListenerMayEndItsOwnSubscriptionWhileCalled) {
  int calls = 0;
  std::optional<AccountEventSubscription> self;
  self = onAccountEnded([&](std::int64_t) {
    ++calls;
    // This takes the entry's lock again on the thread that already holds it, which needs a
    // recursive mutex. The notifier's own shared_ptr keeps the running lambda alive.
    self.reset();
  });
  notifyAccountEnded(1);
  notifyAccountEnded(1);
  EXPECT_EQ(calls, 1);
}

TEST(AccountEvents, EndingASubscriptionWaitsForItsCallOnAnotherThread) {
  std::atomic<bool> entered = false, release = false, finished = false;
  std::optional<AccountEventSubscription> sub = onAccountEnded([&](std::int64_t) {
    entered = true;
    while (!release) std::this_thread::yield();
    finished = true;
  });
  std::thread notifier([] { notifyAccountEnded(9); });
  while (!entered) std::this_thread::yield();
  std::thread ender([&] { sub.reset(); });
  // The listener is still running: whatever it uses must outlive it, so the end has to wait.
  release = true;
  ender.join();
  // Read before notifier.join(): after that join the flag would be true whether or not the end had
  // waited.
  EXPECT_TRUE(finished);
  notifier.join();
}

}  // namespace
}  // namespace velmora::service
