#include "service/attachment.h"

#include "database/seed.h"
#include "platform/fs.h"

namespace velmora::service {
namespace {

std::string gAttachmentRoot;
std::string gApplicationDirectory;

}  // namespace

void InitAttachment(const std::string& root) {
  gAttachmentRoot = root;
  gApplicationDirectory = platform::pathToUtf8(platform::pathFromUtf8(root).parent_path());
  database::ensureDir(root);
}

std::string attachmentRoot() { return gAttachmentRoot; }
std::string applicationDirectory() { return gApplicationDirectory; }

}  // namespace velmora::service
