#include "base/work.h"

#include <deque>
#include <map>
#include <utility>

namespace velmora::work {
namespace {

std::mutex gSinkMutex;
std::shared_ptr<const Sink> gSink;

std::shared_ptr<const Sink> sink() {
  std::lock_guard lock(gSinkMutex);
  return gSink;
}

thread_local Work* tCurrent = nullptr;

// Cancels that came before their call: the page may send one right after starting a call that
// has not reached the bridge yet. Only the last few are kept; a stale id costs nothing.
constexpr std::size_t kEarlyCancels = 64;

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Work>, std::less<>> running;
  std::deque<std::string> early;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void setSink(Sink s) {
  auto next = s ? std::make_shared<const Sink>(std::move(s)) : nullptr;
  std::lock_guard lock(gSinkMutex);
  gSink = std::move(next);
}

Work::Work(std::string id) : id_(std::move(id)) {}

bool Work::cancel() {
  std::lock_guard lock(endMutex_);
  if (held_) return false;
  cancelled_.store(true, std::memory_order_relaxed);
  return true;
}

void Work::holdToEnd() {
  std::lock_guard lock(endMutex_);
  held_ = true;
}

void Work::checkCancel() {
  if (!cancelled_.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(endMutex_);
  if (!held_) throw Cancelled();
}

void Work::phase(std::string_view name, std::uint64_t total, std::uint64_t done) {
  phase_ = name;
  total_ = total;
  done_ = done < total ? done : total;
  if (stepHook_) stepHook_(*this);
  checkCancel();
  send(false);
}

void Work::tally(std::uint64_t n) {
  done_ += n;
  // A file that grew after it was measured must not carry the figure past its total.
  if (done_ > total_) done_ = total_;
  if (stepHook_) stepHook_(*this);
  if (std::chrono::steady_clock::now() - lastSent_ >= kReportInterval) send(false);
}

void Work::advance(std::uint64_t n) {
  tally(n);
  checkCancel();
}

void Work::finish(bool succeeded) {
  if (succeeded) done_ = total_;
  send(true);
}

void Work::send(bool last) {
  lastSent_ = std::chrono::steady_clock::now();
  const auto to = sink();
  if (!to) return;
  Report report{id_, phase_, done_, total_, last};
  try {
    (*to)(report);
  } catch (...) {
    // A report that cannot be delivered never stops the call it reports on.
  }
}

Work* current() { return tCurrent; }

Scope::Scope(Work* work) : previous_(tCurrent) { tCurrent = work; }
Scope::~Scope() { tCurrent = previous_; }

std::shared_ptr<Work> begin(const std::string& id) {
  auto work = std::make_shared<Work>(id);
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.running.count(id) != 0) throw Error("该任务编号正在使用");
  for (auto it = r.early.begin(); it != r.early.end(); ++it) {
    if (*it == id) {
      r.early.erase(it);
      work->cancel();
      break;
    }
  }
  r.running.emplace(id, work);
  return work;
}

void end(const std::string& id) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.running.erase(id);
}

bool cancel(const std::string& id) {
  std::shared_ptr<Work> work;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.running.find(id);
    if (it == r.running.end()) {
      r.early.push_back(id);
      if (r.early.size() > kEarlyCancels) r.early.pop_front();
      return true;
    }
    work = it->second;
  }
  return work->cancel();
}

}  // namespace velmora::work
