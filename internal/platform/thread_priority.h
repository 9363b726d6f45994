#pragma once
// Scheduling of the threads that do bulk work beside the calls a person waits for.

namespace velmora::platform {

// Puts the calling thread behind the others when the cores are all busy: a compression worker of
// an export or a backup then takes only the time that the short calls leave. Meant for threads that
// end with their work, as the priority cannot be raised again without privileges. Never fails: a
// system that refuses leaves the thread as it was.
void lowerThisThreadsPriority() noexcept;

}  // namespace velmora::platform
