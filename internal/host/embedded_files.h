#pragma once
// The built front end, compiled into the executable. Paths are relative to the folder that
// holds index.html and use "/" ("index.html", "assets/index-1a2b.js").
#include <string_view>

namespace velmora::host {

struct EmbeddedFile {
  std::string_view path;
  std::string_view data;
  std::string_view mimeType;
};

// Answers the file at that path, or nullptr. A leading "/" is ignored.
const EmbeddedFile* findEmbeddedFile(std::string_view path);

}  // namespace velmora::host
