#pragma once
// The threads that compress chunks for every Deflate stream of the process: started once, at a
// lowered priority, and kept. A thread of its own for each chunk cost a stack mapped and unmapped
// per megabyte, and with several exports at once those address-space changes stalled every other
// thread of the process at its next page fault.
#include <functional>
#include <future>

namespace velmora::archive {

// Runs job on one of the workers; the future reports its end or rethrows what it threw.
std::future<void> runOnDeflateWorker(std::function<void()> job);

}  // namespace velmora::archive
