#include "service/account_events.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::service {
namespace {

// One registered listener. Its own lock is held while it is called, so ending the subscription
// waits for a call under way, and no call begins once it has ended. The lock is recursive: a
// listener may end its own subscription from inside its call.
struct Entry {
  explicit Entry(AccountEndedListener f) : listener(std::move(f)) {}
  std::recursive_mutex calling;
  bool ended = false;
  AccountEndedListener listener;
};

struct Listeners {
  std::mutex lock;
  std::uint64_t lastId = 0;
  std::map<std::uint64_t, std::shared_ptr<Entry>> byId;
};

Listeners& listeners() {
  static Listeners instance;
  return instance;
}

}  // namespace

AccountEventSubscription::~AccountEventSubscription() { release(); }

AccountEventSubscription& AccountEventSubscription::operator=(AccountEventSubscription&& other) noexcept {
  if (this != &other) {
    release();
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void AccountEventSubscription::release() noexcept {
  if (id_ == 0) return;
  auto& all = listeners();
  std::shared_ptr<Entry> removed;
  {
    std::lock_guard guard(all.lock);
    auto it = all.byId.find(id_);
    if (it != all.byId.end()) {
      removed = std::move(it->second);
      all.byId.erase(it);
    }
  }
  id_ = 0;
  if (removed) {
    std::lock_guard wait(removed->calling);
    removed->ended = true;
  }
}

AccountEventSubscription onAccountEnded(AccountEndedListener listener) {
  auto& all = listeners();
  std::lock_guard guard(all.lock);
  const auto id = ++all.lastId;
  all.byId.emplace(id, std::make_shared<Entry>(std::move(listener)));
  return AccountEventSubscription(id);
}

void notifyAccountEnded(std::int64_t userId) noexcept {
  // Called outside the table's lock, so a listener may subscribe, unsubscribe or take long.
  std::vector<std::shared_ptr<Entry>> current;
  {
    auto& all = listeners();
    std::lock_guard guard(all.lock);
    current.reserve(all.byId.size());
    for (const auto& [id, listener] : all.byId) current.push_back(listener);
  }
  for (const auto& entry : current) {
    std::lock_guard calling(entry->calling);
    if (entry->ended || !entry->listener) continue;
    try {
      entry->listener(userId);
    } catch (...) {
    }
  }
}

}  // namespace velmora::service
