#include "command_line.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace velmora::browser_host {
namespace {

constexpr const char* kUsage = "用法: velmora-browser-host --data-dir DIR [--port N]";

Error usageError(const std::string& fault) { return Error(fault + "; " + kUsage); }

int parsePort(std::string_view text) {
  int port = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
    throw usageError("端口应为 0 到 65535 之间的整数: " + std::string(text));
  }
  return port;
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
  std::optional<std::string> dataDir;
  std::optional<int> port;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    if (name != "--data-dir" && name != "--port") throw usageError("未知的参数: " + std::string(arg));
    if (!value) {
      if (i + 1 >= argc) throw usageError("参数 " + std::string(name) + " 缺少取值");
      value = argv[++i];
    }
    if (name == "--data-dir") {
      if (dataDir) throw usageError("参数 --data-dir 重复");
      if (value->empty()) throw usageError("数据目录不能为空");
      dataDir = std::string(*value);
    } else {
      if (port) throw usageError("参数 --port 重复");
      port = parsePort(*value);
    }
  }
  if (!dataDir) throw usageError("缺少参数 --data-dir");
  return CommandLine{*dataDir, port.value_or(0)};
}

}  // namespace velmora::browser_host
