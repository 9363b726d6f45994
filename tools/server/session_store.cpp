/*
 * Keeps the browser sessions in one map from token to entry, guarded by one mutex. The methods
 * that end sessions share a pattern: under the lock they move the state out of the map into
 * `ended`, then release the lock and pass the list to finish, which signs the users out and calls
 * the listener. States are held by shared pointer, so a request still running keeps its own alive
 * after the entry is gone. The clock is passed in, and idle times are measured with it.
 */
#include "session_store.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "secure_token.h"

namespace velmora::server {
namespace {

// One size for the cookie token and the CSRF token alike.
constexpr std::size_t kTokenBytes = 32;
constexpr std::size_t kIdBytes = 12;

}  // namespace

// At least one session is allowed: with a limit of 0, makeRoom would look for a victim in an empty
// map and erase its end iterator.
SessionStore::SessionStore(std::chrono::milliseconds idle, Clock clock, std::size_t maxSessions)
    : idle_(idle), maxSessions_(std::max<std::size_t>(1, maxSessions)), clock_(std::move(clock)) {}

void SessionStore::makeRoom(std::chrono::steady_clock::time_point now,
                            std::vector<std::shared_ptr<SessionState>>& ended) {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (idle(it->second, now)) {
      ended.push_back(it->second.state);
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
  // Dropping idle sessions may already have made room; a live one is given up only if not.
  if (sessions_.size() < maxSessions_) return;
  auto oldest = sessions_.end();
  auto oldestSignedOut = sessions_.end();
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    if (oldest == sessions_.end() || it->second.state->lastUsed < oldest->second.state->lastUsed) oldest = it;
    if (!it->second.state->slot->get() &&
        (oldestSignedOut == sessions_.end() || it->second.state->lastUsed < oldestSignedOut->second.state->lastUsed)) {
      oldestSignedOut = it;
    }
  }
  // A signed-out session goes before an older signed-in one. With A signed in and last used at
  // 10:00, B signed out at 10:05 and C signed out at 10:03, C is taken; were all three signed in,
  // A would be.
  const auto victim = oldestSignedOut != sessions_.end() ? oldestSignedOut : oldest;
  ended.push_back(victim->second.state);
  sessions_.erase(victim);
}

SessionStore::Busy::Busy(SessionStore& store, std::shared_ptr<SessionState> state)
    : store_(store), state_(std::move(state)) {
  ++state_->busy;
}

// Both fields change under the lock that idle() is called under, so no check can see a count of 0
// together with the time from before a long request.
SessionStore::Busy::~Busy() {
  std::lock_guard lock(store_.mutex_);
  state_->lastUsed = store_.clock_();
  --state_->busy;
}

void SessionStore::setEndedListener(EndedListener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

// The comparison is strict: with 30 minutes, a session unused for exactly 1800000 ms is still
// live.
bool SessionStore::idle(const Entry& entry, std::chrono::steady_clock::time_point now) const {
  return entry.state->busy == 0 && now - entry.state->lastUsed > idle_;
}

SessionHandle SessionStore::open() {
  auto state = std::make_shared<SessionState>();
  state->id = browser_host::randomHex(kIdBytes);
  SessionHandle handle{browser_host::randomHex(kTokenBytes), browser_host::randomHex(kTokenBytes), state};
  std::vector<std::shared_ptr<SessionState>> ended;
  {
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    if (sessions_.size() >= maxSessions_) makeRoom(now, ended);
    state->lastUsed = now;
    sessions_.emplace(handle.token, Entry{handle.csrf, state});
  }
  finish(std::move(ended));
  return handle;
}

// An overdue session is ended right here, so its token stops working even before the next sweep.
std::optional<SessionHandle> SessionStore::find(std::string_view token) {
  std::vector<std::shared_ptr<SessionState>> ended;
  std::optional<SessionHandle> found;
  {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(token);
    if (it == sessions_.end()) return std::nullopt;
    const auto now = clock_();
    if (idle(it->second, now)) {
      ended.push_back(it->second.state);
      sessions_.erase(it);
    } else {
      it->second.state->lastUsed = now;
      found = SessionHandle{it->first, it->second.csrf, it->second.state};
    }
  }
  finish(std::move(ended));
  return found;
}

std::optional<SessionHandle> SessionStore::renew(std::string_view token) {
  std::vector<std::shared_ptr<SessionState>> ended;
  std::optional<SessionHandle> renewed;
  // Drawn before the lock: the random source may take its time.
  SessionHandle fresh{browser_host::randomHex(kTokenBytes), browser_host::randomHex(kTokenBytes), nullptr};
  {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(token);
    if (it == sessions_.end()) return std::nullopt;
    const auto now = clock_();
    if (idle(it->second, now)) {
      ended.push_back(it->second.state);
      sessions_.erase(it);
    } else {
      // The state is copied out before erase destroys the entry. It is not added to `ended`, so
      // the signed-in user and the staged files carry over to the new token.
      fresh.state = it->second.state;
      sessions_.erase(it);
      fresh.state->lastUsed = now;
      sessions_.emplace(fresh.token, Entry{fresh.csrf, fresh.state});
      renewed = fresh;
    }
  }
  finish(std::move(ended));
  return renewed;
}

void SessionStore::end(std::string_view token) {
  std::vector<std::shared_ptr<SessionState>> ended;
  {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(token);
    if (it == sessions_.end()) return;
    ended.push_back(it->second.state);
    sessions_.erase(it);
  }
  finish(std::move(ended));
}

// Signed-out sessions have no user to compare and stay, unless userId is 0.
void SessionStore::endAccount(std::int64_t userId) {
  std::vector<std::shared_ptr<SessionState>> ended;
  {
    std::lock_guard lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      const auto user = it->second.state->slot->get();
      if (userId == 0 || (user && user->id == userId)) {
        ended.push_back(it->second.state);
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  finish(std::move(ended));
}

void SessionStore::sweep() {
  std::vector<std::shared_ptr<SessionState>> ended;
  {
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (idle(it->second, now)) {
        ended.push_back(it->second.state);
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  finish(std::move(ended));
}

// Counts idle sessions that have not been swept yet as well.
std::size_t SessionStore::size() {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

// Must be called without the lock, since it takes the mutex itself. The listener is copied out and
// run unlocked, so it may call back into the store.
void SessionStore::finish(std::vector<std::shared_ptr<SessionState>> ended) {
  if (ended.empty()) return;
  EndedListener listener;
  {
    std::lock_guard lock(mutex_);
    listener = listener_;
  }
  for (const auto& state : ended) {
    // A call of the session still under way sees it signed out from here on.
    state->slot->take();
    if (listener) listener(*state);
  }
}

}  // namespace velmora::server
