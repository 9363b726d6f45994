// Attachment path resolution: whatever a stored row or the page says, a path answered lies inside
// the attachment root, a cleaned path uses backslashes only, and a sanitized name is one safe
// element of bounded length (it is always stored behind a stamp, so "." alone is fine).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/installation_settings.h"
#include "database/database.h"
#include "fuzz_home.h"
#include "platform/fs.h"
#include "platform/beneath.h"
#include "platform/inside_root.h"
#include "service/attachment_path.h"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

// An attachment root with files, a link that stays inside, one out of it and one to nowhere.
struct Root {
  Root() {
    const fs::path& dir = fuzz::scratch();
    path = dir / "attachment";
    fs::create_directories(path / "project" / "1");
    fs::create_directories(path / "customer" / "2");
    fs::create_directories(dir / "outside");
    std::ofstream(path / "project" / "1" / "a.pdf") << "a";
    std::ofstream(path / "customer" / "2" / "b c.txt") << "b";
    std::ofstream(dir / "outside" / "secret.txt") << "s";
    fs::create_directory_symlink(path / "project", path / "customer" / "inside");
    fs::create_directory_symlink(dir / "outside", path / "project" / "out");
    fs::create_symlink(dir / "nowhere", path / "project" / "1" / "dangling");
    setInstallationSettings({});
    database::Init((dir / "velmora.db").string(), path.string());
    real = fs::canonical(path);
  }
  fs::path path;
  fs::path real;
};

bool within(const fs::path& p, const fs::path& root) {
  auto it = p.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++it)
    if (it == p.end() || *it != *r) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Root root;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string name = service::sanitizeFileName(text);
  if (name.empty() || name.size() > 200 || name.find_first_of("/\\:*?\"<>|") != std::string::npos ||
      name.find("..") != std::string::npos)
    std::abort();

  const std::string cleaned = service::cleanStoredPath(text);
  if (cleaned.find('/') != std::string::npos) std::abort();

  try {
    // An element the file system cannot take (too long a name) is an error with its cause.
    const auto resolved = platform::resolveInside(root.path, text);
    if (resolved.resolution == platform::Resolution::refused ? !resolved.path.empty()
                                                            : !within(resolved.path, root.real))
      std::abort();
  } catch (const Error& e) {
    if (e.text().empty()) std::abort();
  }

  try {
    // A located path names a file inside an owner's folder, and the walk beneath the root opens
    // nothing but what lies there.
    const auto location = service::locateAttachment(text);
    if ((location.kind != "project" && location.kind != "customer") || location.ownerId < 0 ||
        location.relative.find("..") != std::string::npos || location.relative.rfind(location.kind + "\\", 0) != 0)
      std::abort();
    const platform::file_ops::Fd fd = platform::openBeneath(root.path, location.relative, O_RDONLY | O_NONBLOCK);
    if (fd.valid() && !within(platform::pathOfOpenFile(fd.get()), root.real)) std::abort();
  } catch (const Error& e) {
    if (e.text().empty()) std::abort();
  }

  try {
    const std::string found = service::resolveAttachmentPath(text);
    if (!within(platform::pathFromUtf8(found), root.real)) std::abort();
  } catch (const Error& e) {
    if (e.text().empty()) std::abort();
  }
  return 0;
}
