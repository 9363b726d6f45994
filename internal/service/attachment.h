#pragma once
// Where stored files live. Set once at start-up, read afterwards.
#include <string>

namespace velmora::service {

// Remembers the attachment root and the application directory (the root's parent) and creates
// the root with its missing parents. Throws velmora::Error "创建目录失败 DIR: …".
void InitAttachment(const std::string& attachmentRoot);

std::string attachmentRoot();
std::string applicationDirectory();

}  // namespace velmora::service
