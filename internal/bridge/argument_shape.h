#pragma once
// How deep and how many values a JSON text holds, measured without building it, so a call that
// would take gigabytes to parse is refused before any of it is allocated.
#include <cstddef>
#include <string_view>

namespace velmora::bridge {

struct ArgumentShape {
  int depth = 0;           // deepest nesting of arrays and objects seen
  std::size_t values = 0;  // values of every kind, containers included
};

// Stops counting once either limit is passed; text that is no JSON answers what was seen so far
// (the real parse then refuses it).
ArgumentShape measureArguments(std::string_view json, int depthLimit = 32, std::size_t valueLimit = 100'000);

}  // namespace velmora::bridge
