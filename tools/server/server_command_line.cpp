/*
 * Turns the server's arguments into a ServerCommandLine or throws a usage error. Parsing goes in
 * three steps: a first pass looks for a help request, a second collects name and value pairs in a
 * map and refuses unknown or repeated names, and the last reads the options out of the map, checks
 * their ranges and leaves the struct's defaults where an option was not given. Faults go through
 * usageError, so the reason and the usage text reach the caller as one message.
 */
#include "server_command_line.h"

#include <arpa/inet.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace velmora::server {
namespace {

// Kept free of line breaks because usageError appends it to a fault; the help text below may span
// several lines.
constexpr const char* kUsage =
    "用法: velmora-server --data-dir DIR --listen 地址 [--port N] [--cert 文件 --key 文件] [--idle-minutes N] "
    "[--upload-limit-mb N]";

constexpr const char* kHelp =
    "用法: velmora-server --data-dir DIR --listen 地址 [--port N] [--cert 文件 --key 文件]\n"
    "                     [--idle-minutes N] [--upload-limit-mb N]\n"
    "把墨衡簿作为团队服务器运行：局域网内的浏览器通过 HTTPS 访问同一个账本，每人用自己的账号登录。\n"
    "\n"
    "  --data-dir DIR         数据目录，须已存在且可写；数据库、附件和服务器证书都放在这里。\n"
    "  --listen 地址          监听的本机地址（如 192.168.1.10 或 127.0.0.1），不接受 0.0.0.0 或 ::。\n"
    "  --port N               端口（0 到 65535，默认 8443；0 为任选空闲端口）。\n"
    "  --cert 文件 --key 文件 使用给定的证书和私钥（PEM）；省略时首次启动生成自签名证书并保存在数据目录。\n"
    "  --idle-minutes N       会话空闲多少分钟后失效（默认 30，可为小数）。\n"
    "  --upload-limit-mb N    单个上传文件的大小上限（MB，默认 512）。\n"
    "  --help, -h             显示本说明并退出。\n"
    "\n"
    "就绪后打印一行 \"READY https://地址:端口/ SHA256:证书指纹\"。只接受 TLS 连接，明文 HTTP 请求会被拒绝。\n"
    "收到 SIGTERM 或 SIGINT 后关闭数据库并以状态 0 退出；启动失败时打印一行原因并以状态 1 退出。\n";

Error usageError(const std::string& fault) { return Error(fault + "; " + kUsage); }

// Both bounds are inclusive. from_chars skips no blanks and stops at the first character that does
// not fit, so "80x" leaves end short of the text and is refused, as are an empty text and a number
// too large for T.
template <typename T>
T parseInteger(std::string_view name, std::string_view text, T low, T high) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    throw usageError("参数 " + std::string(name) + " 的取值无效: " + std::string(text));
  }
  return value;
}

double parseMinutes(std::string_view text) {
  // from_chars for double is missing from gcc 10's library; strtod reads a plain decimal as well.
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // strtod also accepts "inf" and "nan", which isfinite turns away; the end check refuses a tail
  // as in "30m". The upper bound is 43200 minutes, thirty days.
  if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(value) || value <= 0 || value > 60 * 24 * 30) {
    throw usageError("参数 --idle-minutes 的取值无效: " + copy);
  }
  return value;
}

// Compares parsed addresses, so "0:0:0:0:0:0:0:0" counts as a wildcard just as "::" does. Text
// that is no numeric address answers false and is left for the bind to judge.
bool isWildcard(const std::string& address) {
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return v4.s_addr == INADDR_ANY;
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_UNSPECIFIED(&v6);
  return false;
}

}  // namespace

const char* serverUsageText() { return kHelp; }

ServerCommandLine parseServerCommandLine(int argc, const char* const* argv) {
  // Scanned ahead of the real parse, so help is answered even when other arguments are wrong or
  // missing.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      ServerCommandLine help;
      help.help = true;
      return help;
    }
  }
  std::map<std::string, std::string, std::less<>> given;
  static constexpr std::string_view kNames[] = {"--data-dir", "--listen",       "--port",           "--cert",
                                                "--key",      "--idle-minutes", "--upload-limit-mb"};
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view name = arg;
    std::optional<std::string_view> value;
    // Splits at the first '=', so "--data-dir=/a=b" gives the value "/a=b".
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    bool known = false;
    for (auto k : kNames) known = known || k == name;
    if (!known) throw usageError("未知的参数: " + std::string(arg));
    if (!value) {
      if (i + 1 >= argc) throw usageError("参数 " + std::string(name) + " 缺少取值");
      value = argv[++i];
    }
    if (!given.emplace(std::string(name), std::string(*value)).second) {
      throw usageError("参数 " + std::string(name) + " 重复");
    }
  }
  ServerCommandLine out;
  auto take = [&](std::string_view name) -> std::optional<std::string> {
    const auto it = given.find(name);
    if (it == given.end()) return std::nullopt;
    return it->second;
  };
  const auto dataDir = take("--data-dir");
  if (!dataDir || dataDir->empty()) throw usageError("缺少参数 --data-dir");
  out.dataDir = *dataDir;
  const auto listen = take("--listen");
  if (!listen || listen->empty()) throw usageError("缺少参数 --listen");
  if (isWildcard(*listen)) throw usageError("--listen 须是本机的一个具体地址，不能是 " + *listen);
  out.listen = *listen;
  if (auto port = take("--port")) out.port = parseInteger<int>("--port", *port, 0, 65535);
  out.certificate = take("--cert").value_or("");
  out.key = take("--key").value_or("");
  // Compares emptiness, so a lone "--cert=" counts as not given.
  if (out.certificate.empty() != out.key.empty()) throw usageError("--cert 与 --key 须同时给出");
  if (auto idle = take("--idle-minutes")) {
    // For example, "1.5" becomes 90000 ms.
    out.idle = std::chrono::milliseconds(static_cast<long long>(std::llround(parseMinutes(*idle) * 60000.0)));
  }
  if (auto limit = take("--upload-limit-mb")) {
    // Megabytes to bytes: 512 << 20 is 536870912. The cap of 1048576 MB keeps the result at 2^40,
    // well inside 64 bits.
    out.uploadLimitBytes = parseInteger<std::uint64_t>("--upload-limit-mb", *limit, 1, 1u << 20) << 20;
  }
  return out;
}

}  // namespace velmora::server
