#pragma once
// Long work (an export's walk over every row) run on a thread of its own whose priority is
// lowered, so that when every core is busy the short calls a person waits for go first; the
// calling thread waits for it. The thread carries the call's progress and cancel token. It does
// not carry a session scope: the work must take what it needs of the user before it starts.
#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "base/work.h"
#include "platform/thread_priority.h"

namespace velmora::service {

template <class Fn>
auto behindShortCalls(Fn&& fn) -> decltype(fn()) {
  using Result = decltype(fn());
  work::Work* const work = work::current();
  std::optional<Result> result;
  std::exception_ptr failure;
  // A thread that ends with the work: a lowered priority cannot be raised again without
  // privileges, so it must not stay on a thread that later serves a short call.
  std::thread walker([&] {
    platform::lowerThisThreadsPriority();
    work::Scope scope(work);
    try {
      result.emplace(fn());
    } catch (...) {
      failure = std::current_exception();
    }
  });
  walker.join();
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

}  // namespace velmora::service
