/*
 * Decides, for a file operation about to run, whether it goes ahead, waits first or fails with a
 * chosen errno. The guards set up shared atomics and arm them; take() then counts operations
 * across threads and reports the error when the count reaches the target. Both guards share the
 * armed flag, so the end of either one disarms everything.
 */
#include "platform/fault_injection.h"

#include <chrono>
#include <functional>
#include <thread>

namespace velmora::platform {

namespace fault_detail {

std::atomic<bool> armed{false};

namespace {
std::atomic<long> target{0};
std::atomic<long> counted{0};
std::atomic<int> error{0};
std::atomic<bool> fired{false};
std::atomic<long> delayMicros{0};
std::function<void()> atFault;  // set only while disarmed
}  // namespace

int take() noexcept {
  // A delay returns before the counter, so delayed operations are not counted.
  if (const long pause = delayMicros.load(std::memory_order_acquire); pause > 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(pause));
    return 0;
  }
  // fetch_add gives the old value, so the first operation gets n = 1. A target of 0 therefore
  // matches nothing while operations are still counted.
  const long n = counted.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (n != target.load(std::memory_order_acquire)) return 0;
  fired.store(true, std::memory_order_release);
  if (atFault) atFault();
  return error.load(std::memory_order_acquire);
}

}  // namespace fault_detail

FileFaultGuard::FileFaultGuard(long nth, int errnum, std::function<void()> atFault) {
  namespace d = fault_detail;
  // Disarming comes first and arming last, so the fields are filled while new operations skip
  // take().
  d::armed.store(false);
  d::atFault = std::move(atFault);
  d::counted.store(0);
  d::fired.store(false);
  d::error.store(errnum);
  d::target.store(nth);
  d::armed.store(true);
}

FileFaultGuard::~FileFaultGuard() {
  fault_detail::armed.store(false);
  fault_detail::target.store(0);
  fault_detail::atFault = nullptr;
}

FileDelayGuard::FileDelayGuard(long microseconds) {
  fault_detail::delayMicros.store(microseconds);
  fault_detail::armed.store(true);
}

FileDelayGuard::~FileDelayGuard() {
  fault_detail::armed.store(false);
  fault_detail::delayMicros.store(0);
}

bool FileFaultGuard::fired() const noexcept { return fault_detail::fired.load(); }

long FileFaultGuard::operations() const noexcept { return fault_detail::counted.load(); }

}  // namespace velmora::platform
