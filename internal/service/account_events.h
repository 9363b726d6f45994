#pragma once
// Telling a host that an account's sign-ins are over: its password was reset, it was disabled, or
// a restore replaced every account. The server ends the account's sessions when it hears of it;
// the desktop listens to nothing.
#include <cstdint>
#include <functional>

namespace velmora::service {

// The account's id, or 0 for every account.
using AccountEndedListener = std::function<void(std::int64_t userId)>;

// Keeps a listener registered while it lives; moving it moves the registration. Its end waits for a
// call of the listener under way on another thread, and the listener is not called after it.
class AccountEventSubscription {
 public:
  AccountEventSubscription() = default;
  explicit AccountEventSubscription(std::uint64_t id) : id_(id) {}
  ~AccountEventSubscription();
  AccountEventSubscription(AccountEventSubscription&& other) noexcept : id_(other.id_) { other.id_ = 0; }
  AccountEventSubscription& operator=(AccountEventSubscription&& other) noexcept;
  AccountEventSubscription(const AccountEventSubscription&) = delete;
  AccountEventSubscription& operator=(const AccountEventSubscription&) = delete;

 private:
  void release() noexcept;
  std::uint64_t id_ = 0;
};

// Registers the listener; it is called on the thread that notifies, after the change is committed.
[[nodiscard]] AccountEventSubscription onAccountEnded(AccountEndedListener listener);

// Calls every listener with the id. A listener that throws is not let through: the change it hears
// of has been made, and the caller's answer is that change's. Listeners may subscribe or unsubscribe
// from inside a call; the ones registered when the notice began, and not ended since, are called.
void notifyAccountEnded(std::int64_t userId) noexcept;

}  // namespace velmora::service
