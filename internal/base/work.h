#pragma once
// A long call's progress and cancel token. The page names the call by an id of its own; the
// bridge makes a Work for it and sets it as the calling thread's current work, and the steps
// below (rows written, bytes copied) tell it how far they are and ask it whether to stop. The
// reports go to one sink the host installs; the service never learns how they travel.
//
// Reports of one work arrive in order, at most one per throttle interval besides the first report
// of every phase and the last one; `done` never exceeds `total`, and the last report of a call that
// succeeded has done == total.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::work {

using velmora::Cancelled;

struct Report {
  std::string id;
  std::string phase;       // a short key the page shows in its own words ("rows", "database", …)
  std::uint64_t done = 0;  // rows or bytes, or steps for a call of named steps
  std::uint64_t total = 0;
  bool last = false;       // the call has ended (answered, failed or cancelled)
};

using Sink = std::function<void(const Report&)>;

// The host's one sink for every report; none installed drops them. Any thread.
void setSink(Sink sink);

inline constexpr std::chrono::milliseconds kReportInterval{100};

class Work {
 public:
  explicit Work(std::string id);

  const std::string& id() const { return id_; }

  // Any thread. Asks the call to stop at its next step; refused (false) once the call has passed
  // the point where it can still be stopped.
  bool cancel();
  bool cancelRequested() const { return cancelled_.load(std::memory_order_relaxed); }
  // From here on the call runs to its end: later cancels are refused.
  void holdToEnd();

  // The calling thread. Starts a phase at `done` of `total`, reported at once.
  void phase(std::string_view name, std::uint64_t total, std::uint64_t done = 0);
  // Moves on by n; reported when the interval has passed. Throws Cancelled when asked to stop.
  void advance(std::uint64_t n);
  // Moves on by n without the cancel check, for a step that stops on its own terms.
  void tally(std::uint64_t n);
  // Throws Cancelled when asked to stop (and still allowed to).
  void checkCancel();
  // The last report: done raised to the total when the call succeeded.
  void finish(bool succeeded);

  // Tests: called at every step (phase start and advance) before the cancel check, unthrottled.
  void setStepHook(std::function<void(Work&)> hook) { stepHook_ = std::move(hook); }
  std::uint64_t done() const { return done_; }
  const std::string& currentPhase() const { return phase_; }

 private:
  void send(bool last);

  std::string id_;
  std::atomic<bool> cancelled_{false};
  std::mutex endMutex_;  // orders holdToEnd against cancel
  bool held_ = false;
  std::string phase_;
  std::uint64_t done_ = 0;
  std::uint64_t total_ = 0;
  std::chrono::steady_clock::time_point lastSent_{};
  std::function<void(Work&)> stepHook_;
};

// The calling thread's current work, or null.
Work* current();

// Sets the current work of this thread for its lifetime.
class Scope {
 public:
  explicit Scope(Work* work);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  Work* previous_;
};

// What the steps call; each does nothing when the thread has no current work.
inline void phase(std::string_view name, std::uint64_t total, std::uint64_t done = 0) {
  if (Work* w = current()) w->phase(name, total, done);
}
inline void advance(std::uint64_t n) {
  if (Work* w = current()) w->advance(n);
}
inline void checkCancel() {
  if (Work* w = current()) w->checkCancel();
}
inline bool reporting() { return current() != nullptr; }

// The works running now, by id, so a cancel can find its call.
// Registers a new work; throws Error("该任务编号正在使用") when the id is taken. A cancel that came
// for the id before the call began counts: the work starts cancelled.
std::shared_ptr<Work> begin(const std::string& id);
// Removes the work once its call has ended.
void end(const std::string& id);
// Asks the work of that id to stop. A cancel for an id not (yet) running is kept for a while, so a
// call overtaken by its own cancel still stops. False when the work refuses (see holdToEnd).
bool cancel(const std::string& id);

// Registers a work, runs it as the thread's current one and removes it again.
class Registered {
 public:
  explicit Registered(const std::string& id) : work_(begin(id)), scope_(work_.get()) {}
  ~Registered() { end(work_->id()); }
  Registered(const Registered&) = delete;
  Registered& operator=(const Registered&) = delete;
  Work& work() { return *work_; }

 private:
  std::shared_ptr<Work> work_;
  Scope scope_;
};

}  // namespace velmora::work
