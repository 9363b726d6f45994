/*
 * Checks the life of sessions in SessionStore: opening, finding by token, renewing tokens, and
 * ending by idleness, by token, by account or for want of room. Time comes from a clock moved by
 * hand, so idle limits are tested without waiting; only the thread test runs on the store's
 * default clock. The fixture records the id of each session reported as ended, which shows that
 * the listener is told once per ending. A find() counts as use, so even the checks' own lookups
 * affect which session is idle or oldest.
 */
#include "session_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace velmora::server {
namespace {

using namespace std::chrono_literals;

model::SysUser account(std::int64_t id) {
  model::SysUser user;
  user.id = id;
  user.username = "user" + std::to_string(id);
  user.role = "staff";
  return user;
}

// A clock the test moves by hand.
struct ManualClock {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  // The function keeps a pointer to this clock, so the clock must stay in place for as long as the
  // store may ask the time.
  SessionStore::Clock function() {
    return [this] { return now; };
  }
};

// Writes the user straight into the session's slot without going through the store, so the tokens
// stay as they are and the session's last use does not move.
void signIn(const SessionHandle& session, std::int64_t userId) {
  session.state->slot->set(std::make_shared<const model::SysUser>(account(userId)));
}

class SessionStoreTest : public ::testing::Test {
 protected:
  SessionStoreTest() : store(10min, clock.function()) {
    store.setEndedListener([this](const SessionState& state) { endedIds.push_back(state.id); });
  }
  // Declared before the store because members are built in this order and the store's initializer
  // calls clock.function().
  ManualClock clock;
  SessionStore store;
  std::vector<std::string> endedIds;
};

TEST_F(SessionStoreTest, TokensAreLongRandomAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const auto s = store.open();
    EXPECT_EQ(s.token.size(), 64u);
    EXPECT_EQ(s.csrf.size(), 64u);
    EXPECT_NE(s.token, s.csrf);
    EXPECT_NE(s.state->id, s.token);
    // Tokens and CSRF tokens share one set, so a value of one kind that turns up as the other is
    // caught too.
    EXPECT_TRUE(seen.insert(s.token).second);
    EXPECT_TRUE(seen.insert(s.csrf).second);
  }
  EXPECT_EQ(store.size(), 200u);
}

TEST_F(SessionStoreTest, FindAnswersTheSameSessionAndNothingForAnUnknownToken) {
  const auto s = store.open();
  const auto found = store.find(s.token);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->state, s.state);
  EXPECT_EQ(found->csrf, s.csrf);
  // The CSRF token, an empty string and a token short of its first character must not open the
  // session.
  EXPECT_FALSE(store.find(s.csrf));
  EXPECT_FALSE(store.find(""));
  EXPECT_FALSE(store.find(s.token.substr(1)));
}

TEST_F(SessionStoreTest, AnIdleSessionEndsAndUseKeepsOneAlive) {
  const auto used = store.open();
  const auto left = store.open();
  signIn(left, 5);
  for (int i = 0; i < 4; ++i) {
    clock.now += 4min;  // 16 minutes in all, never 10 without a call
    ASSERT_TRUE(store.find(used.token)) << i;
  }
  // Unused for 16 minutes against a limit of 10, while the other session's longest gap was 4.
  EXPECT_FALSE(store.find(left.token));
  EXPECT_EQ(left.state->slot->get(), nullptr);  // signed out, for a call of it still under way
  EXPECT_EQ(endedIds, std::vector<std::string>{left.state->id});
  EXPECT_EQ(store.size(), 1u);
}

TEST_F(SessionStoreTest, ASessionWithARequestUnderWayIsNotIdleButMayBeEnded) {
  const auto s = store.open();
  signIn(s, 4);
  {
    // Busy marks a request under way until the block closes, so 30 minutes inside it do not count
    // as idle.
    SessionStore::Busy busy(store, s.state);
    clock.now += 30min;  // a long import
    store.sweep();
    EXPECT_TRUE(endedIds.empty());
  }
  // 39 minutes have passed since the session was opened but only 9 since Busy was released, which
  // is under the limit of 10.
  clock.now += 9min;  // its idle time started again when the request ended
  store.sweep();
  EXPECT_TRUE(endedIds.empty());
  ASSERT_TRUE(store.find(s.token));
  // A request is under way again, yet endAccount() does not wait for it: the session is ended and
  // its user cleared at once.
  SessionStore::Busy busy(store, s.state);
  store.endAccount(4);
  EXPECT_EQ(endedIds, std::vector<std::string>{s.state->id});
  EXPECT_EQ(s.state->slot->get(), nullptr);
}

TEST_F(SessionStoreTest, SweepEndsOnlyTheIdleOnes) {
  const auto a = store.open();
  clock.now += 6min;
  const auto b = store.open();
  clock.now += 6min;
  // At this point a has been idle for 12 minutes and b for 6, with the limit at 10.
  store.sweep();
  EXPECT_EQ(endedIds, std::vector<std::string>{a.state->id});
  EXPECT_FALSE(store.find(a.token));
  EXPECT_TRUE(store.find(b.token));
}

TEST_F(SessionStoreTest, RenewKeepsTheSessionUnderNewTokensAndTheOldTokenNamesNothing) {
  const auto s = store.open();
  signIn(s, 3);
  const auto renewed = store.renew(s.token);
  ASSERT_TRUE(renewed);
  EXPECT_NE(renewed->token, s.token);
  EXPECT_NE(renewed->csrf, s.csrf);
  EXPECT_EQ(renewed->state, s.state);
  EXPECT_FALSE(store.find(s.token));
  ASSERT_TRUE(store.find(renewed->token));
  EXPECT_EQ(s.state->slot->get()->id, 3);
  EXPECT_TRUE(endedIds.empty());  // the same session goes on, its staging with it
  // A spent token cannot be renewed a second time, even though its session lives on.
  EXPECT_FALSE(store.renew(s.token));
}

TEST_F(SessionStoreTest, EndingOneSessionLeavesTheOthers) {
  const auto a = store.open();
  const auto b = store.open();
  signIn(a, 1);
  signIn(b, 1);
  store.end(a.token);
  store.end(a.token);  // a second end finds nothing and tells nobody
  EXPECT_FALSE(store.find(a.token));
  ASSERT_TRUE(store.find(b.token));
  EXPECT_EQ(b.state->slot->get()->id, 1);
  EXPECT_EQ(endedIds, std::vector<std::string>{a.state->id});
}

TEST_F(SessionStoreTest, EndingAnAccountEndsEachOfItsSessionsAndNoOther) {
  const auto first = store.open();
  const auto second = store.open();
  const auto other = store.open();
  const auto signedOut = store.open();
  signIn(first, 7);
  signIn(second, 7);
  signIn(other, 8);
  store.endAccount(7);
  EXPECT_FALSE(store.find(first.token));
  EXPECT_FALSE(store.find(second.token));
  EXPECT_TRUE(store.find(other.token));
  // A session nobody is signed in to belongs to no account, so ending account 7 passes it by.
  EXPECT_TRUE(store.find(signedOut.token));
  EXPECT_EQ(endedIds.size(), 2u);
  EXPECT_EQ(first.state->slot->get(), nullptr);
}

TEST_F(SessionStoreTest, AccountZeroEndsEverySession) {
  const auto a = store.open();
  const auto b = store.open();
  signIn(a, 1);
  // Zero is no account's id here but means all sessions, including b, to which nobody signed in.
  store.endAccount(0);
  EXPECT_FALSE(store.find(a.token));
  EXPECT_FALSE(store.find(b.token));
  EXPECT_EQ(store.size(), 0u);
  EXPECT_EQ(endedIds.size(), 2u);
}

TEST(SessionStoreLimit, WhenFullANewSessionTakesThePlaceOfAnIdleThenASignedOutThenTheOldest) {
  ManualClock clock;
  // Room for three sessions, so each open() from the fourth on has to push one out.
  SessionStore store(10min, clock.function(), 3);
  const auto idleOne = store.open();
  clock.now += 11min;
  const auto signedIn = store.open();
  signIn(signedIn, 1);
  clock.now += 1min;
  const auto signedOut = store.open();
  clock.now += 1min;
  store.find(signedIn.token);  // signedIn is now the most recently used

  const auto fourth = store.open();  // the idle one goes
  EXPECT_EQ(store.size(), 3u);
  EXPECT_FALSE(store.find(idleOne.token));
  EXPECT_TRUE(store.find(signedOut.token));
  clock.now += 1min;
  store.find(signedIn.token);
  // Signed in before the next open(), so that signedOut is the only session without a user when
  // one must go.
  signIn(fourth, 2);

  const auto fifth = store.open();  // no idle one: the signed-out one goes, however recent
  EXPECT_FALSE(store.find(signedOut.token));
  EXPECT_TRUE(store.find(signedIn.token));
  EXPECT_TRUE(store.find(fourth.token));
  signIn(fifth, 3);
  // fourth and fifth are looked up a minute after signedIn's last use, which leaves signedIn as
  // the least recently used.
  clock.now += 1min;
  store.find(fourth.token);
  store.find(fifth.token);

  store.open();  // everyone signed in: the least recently used goes
  EXPECT_FALSE(store.find(signedIn.token));
  EXPECT_TRUE(store.find(fourth.token));
  EXPECT_TRUE(store.find(fifth.token));
  EXPECT_EQ(store.size(), 3u);
}

TEST(SessionStoreThreads, ConcurrentOpensFindsAndEndsKeepEverySessionApart) {
  SessionStore store(10min);
  std::atomic<int> faults = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // t is captured by value because the loop goes on changing it. The rest is shared by reference
    // and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const auto s = store.open();
        signIn(s, t + 1);
        const auto renewed = store.renew(s.token);
        // Each thread signs in under its own id, 1 to 6, so another number here would mean that
        // sessions were mixed up between threads.
        if (!renewed || renewed->state->slot->get()->id != t + 1) ++faults;
        if (store.find(s.token)) ++faults;
        store.end(renewed->token);
        if (store.find(renewed->token)) ++faults;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(faults.load(), 0);
  // All 6 × 300 = 1800 sessions were ended by the thread that opened them, so none may remain.
  EXPECT_EQ(store.size(), 0u);
}

}  // namespace
}  // namespace velmora::server
