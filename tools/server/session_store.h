#pragma once
// The team server's browser sessions. Each has a random token (the cookie), a CSRF token every
// call must echo, and its own signed-in user (a UserSlot the requests run under). A session
// unused for longer than the idle time is gone; its token then names nothing.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "service/frame.h"

namespace velmora::server {

// What lives as long as one browser session: its user and its staging folder's name. A new
// token (at sign-in) keeps it; ending the session releases it.
struct SessionState {
  std::string id;  // names the session's staging folder; never a secret, never the token
  std::shared_ptr<service::UserSlot> slot = std::make_shared<service::UserSlot>();
  // Requests of the session under way: a session is not idle while one runs (a long import may
  // take longer than the idle time), though it may still be ended on purpose.
  std::atomic<int> busy = 0;
  std::chrono::steady_clock::time_point lastUsed{};  // guarded by the store's lock
};

struct SessionHandle {
  std::string token;
  std::string csrf;
  std::shared_ptr<SessionState> state;
};

class SessionStore {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Runs, outside the store's lock, for every session that ends (signed out, idle, ended by account).
  using EndedListener = std::function<void(const SessionState&)>;

  // At most maxSessions at once: a client asking for session after session cannot fill the memory.
  // When full, a new session takes the place of an idle one, else of the least recently used
  // signed-out one, else of the least recently used of all.
  explicit SessionStore(std::chrono::milliseconds idle, Clock clock = &std::chrono::steady_clock::now,
                        std::size_t maxSessions = 10000);

  void setEndedListener(EndedListener listener);

  // Marks the session busy for its lifetime; its idle time starts again when it ends.
  class Busy {
   public:
    Busy(SessionStore& store, std::shared_ptr<SessionState> state);
    ~Busy();
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    SessionStore& store_;
    std::shared_ptr<SessionState> state_;
  };

  // A new session, signed out.
  SessionHandle open();
  // The session of a token, its idle time starting again; nothing for an unknown or idle token.
  std::optional<SessionHandle> find(std::string_view token);
  // The same session under a new token and CSRF token; the old token names nothing from now on.
  // Nothing when the token is unknown or idle.
  std::optional<SessionHandle> renew(std::string_view token);
  // Ends the session of the token, if any.
  void end(std::string_view token);
  // Ends every session signed in as the account; 0 ends every session.
  void endAccount(std::int64_t userId);
  // Ends the sessions idle for longer than the idle time.
  void sweep();
  std::size_t size();

 private:
  struct Entry {
    std::string csrf;
    std::shared_ptr<SessionState> state;
  };
  using Map = std::map<std::string, Entry, std::less<>>;

  bool idle(const Entry& entry, std::chrono::steady_clock::time_point now) const;
  // Removes the entries (taken out under the lock), signs their users out and tells the listener.
  void finish(std::vector<std::shared_ptr<SessionState>> ended);

  // Under the lock: takes out the entry to make room for one more, into `ended`.
  void makeRoom(std::chrono::steady_clock::time_point now, std::vector<std::shared_ptr<SessionState>>& ended);

  const std::chrono::milliseconds idle_;
  const std::size_t maxSessions_;
  const Clock clock_;
  std::mutex mutex_;
  Map sessions_;
  EndedListener listener_;
};

}  // namespace velmora::server
