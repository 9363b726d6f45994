/*
 * Takes a trailing object holding just a workId off the argument list and returns its id, leaving
 * the expected arguments behind.
 */
#include <optional>
#include <string>

#include "bridge/binding.h"

namespace velmora::bridge {

std::optional<std::string> takeWorkArgument(Json& args, std::size_t expected) {
  // With expected 2, a list of three goes on; any other length returns nullopt with args
  // untouched.
  if (args.size() != expected + 1) return std::nullopt;
  const Json& last = args.back();
  if (!last.is_object() || last.size() != 1) return std::nullopt;
  const Json* id = detail::findKey(last, "workId");
  if (id == nullptr) return std::nullopt;
  // Letters, digits and . _ : - only: the id goes back to the page inside every report.
  bool fits = id->is_string() && !id->get_ref<const std::string&>().empty() &&
              id->get_ref<const std::string&>().size() <= 64;
  if (fits) {
    for (char c : id->get_ref<const std::string&>()) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '_' || c == ':' || c == '-';
      fits = fits && plain;
    }
  }
  // args is still whole when this throws.
  if (!fits) throw Refusal("第 " + std::to_string(expected + 1) + " 个参数的字段 workId 应为任务编号");
  // Copied before the erase, which destroys the element id points into.
  std::string out = id->get<std::string>();
  args.erase(args.size() - 1);
  return out;
}

}  // namespace velmora::bridge
