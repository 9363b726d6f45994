#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmora::platform {

void lowerThisThreadsPriority() noexcept {
  // On Linux the nice value belongs to the thread named by its id, not to the whole process.
  const auto thread = static_cast<id_t>(syscall(SYS_gettid));
  setpriority(PRIO_PROCESS, thread, 10);
}

}  // namespace velmora::platform
