// Where this installation keeps its data, for the about screen.
#include "service/attachment.h"
#include "service/frame.h"
#include "service/service.h"

namespace velmora::service {

std::string Service::GetDataDirectory() {
  requireUser();
  return applicationDirectory();
}

}  // namespace velmora::service
