#pragma once
// The text of the velmora::Error a call throws, or "" when it succeeds.
#include <string>

#include "base/error.h"

namespace velmora::testing {

template <class Fn>
std::string errorOf(Fn&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.text();
  }
  return "";
}

}  // namespace velmora::testing
