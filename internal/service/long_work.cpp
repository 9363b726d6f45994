// Stopping a long call from the page: the call itself checks its work between rows or chunks.
#include "base/work.h"
#include "service/frame.h"
#include "service/service.h"

namespace velmora::service {

void Service::CancelWork(std::string workId) {
  requireUser();
  if (!work::cancel(workId)) throw Error("恢复已进入替换阶段，无法取消");
}

}  // namespace velmora::service
