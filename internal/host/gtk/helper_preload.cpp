/*
 * Finds the path under which a library was loaded and keeps it at the head of LD_PRELOAD between a
 * begin and an end. The search result travels through dl_iterate_phdr's data pointer, and the
 * earlier value waits in one static record that takes no lock.
 */
#include "host/gtk/helper_preload.h"

#include <link.h>

#include <cstdlib>
#include <optional>

namespace velmora::host::gtk {
namespace {

struct Search {
  std::string_view fileName;
  std::string found;
};

int visitLoaded(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  const std::string_view path = info->dlpi_name != nullptr ? info->dlpi_name : "";
  const auto slash = path.rfind('/');
  // A name without a slash is passed over; /usr/lib/libc.so.6 is compared as libc.so.6.
  if (slash == std::string_view::npos || path.substr(slash + 1) != search->fileName) return 0;
  search->found = path;
  return 1;  // stop
}

// What LD_PRELOAD held before the begin: nullopt when no preload is in place.
struct Saved {
  bool active = false;
  std::optional<std::string> previous;
};
Saved saved;

}  // namespace

std::string loadedLibraryPath(std::string_view fileName) {
  Search search{fileName, {}};
  dl_iterate_phdr(visitLoaded, &search);
  return search.found;
}

void beginHelperPreload(std::string_view fileName) {
  if (saved.active) return;
  const std::string path = loadedLibraryPath(fileName);
  if (path.empty()) return;
  const char* current = std::getenv("LD_PRELOAD");
  std::string value = path;
  // With /lib/x.so found and /opt/a.so set before, the value becomes /lib/x.so:/opt/a.so; an empty
  // earlier value adds no colon.
  if (current != nullptr && *current != '\0') value += std::string(":") + current;
  // Empty and unset are kept apart so the end can restore either.
  saved.previous = current != nullptr ? std::optional<std::string>(current) : std::nullopt;
  saved.active = true;
  setenv("LD_PRELOAD", value.c_str(), 1);
}

void endHelperPreload() noexcept {
  if (!saved.active) return;
  saved.active = false;
  // The name is there already, so neither call grows the environment's table.
  if (saved.previous) {
    setenv("LD_PRELOAD", saved.previous->c_str(), 1);
  } else {
    unsetenv("LD_PRELOAD");
  }
  saved.previous.reset();
}

}  // namespace velmora::host::gtk
