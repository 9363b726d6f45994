/*
 * Turns the argument list into Options in one pass from left to right, throwing an error that ends
 * with the usage line at the first argument it cannot accept. A repeated option overrides the
 * earlier value.
 */
#include "options.h"

#include <charconv>
#include <optional>

#include "base/error.h"

namespace velmora::stress {
namespace {

Error usageError(const std::string& what) { return Error(what + "\n" + kUsage); }

template <class T>
T parseNumber(const std::string& name, const std::string& text) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be consumed: "12x" stops at the x and is refused, as is "-1" for the
  // unsigned seed.
  if (ec != std::errc() || ptr != end || text.empty()) throw usageError("参数 " + name + " 的值不是有效的数: " + text);
  return value;
}

}  // namespace

Options parseOptions(const std::vector<std::string>& args) {
  Options options;
  // Kept apart from options, so that a missing directory can be told from one that was given.
  std::optional<std::string> dataDir;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--force") {
      options.force = true;
      continue;
    }
    if (name != "--data-dir" && name != "--seed" && name != "--scale") throw usageError("未知的参数: " + name);
    if (i + 1 >= args.size()) throw usageError("参数 " + name + " 缺少值");
    const std::string& value = args[++i];
    if (name == "--data-dir") {
      if (value.empty()) throw usageError("参数 --data-dir 不能为空");
      dataDir = value;
    } else if (name == "--seed") {
      options.seed = parseNumber<std::uint64_t>(name, value);
    } else {
      options.scale = parseNumber<double>(name, value);
    }
  }
  if (!dataDir) throw usageError("缺少参数 --data-dir");
  options.dataDir = *dataDir;
  return options;
}

}  // namespace velmora::stress
