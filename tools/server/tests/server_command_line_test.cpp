/*
 * Checks how the server's arguments become a ServerCommandLine: both spellings of an option, the
 * defaults, and the refusals. Each test goes through parse(), which builds an argv as main would
 * receive it. Refusals are compared as whole messages, usage text included, so a change of wording
 * there has to be made here too.
 */
#include "server_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/error_of.h"

namespace velmora::server {
namespace {

using velmora::testing::errorOf;
using namespace std::chrono_literals;

// Puts a program name first, as argv[0] is not an option. The pointers refer into args, so args
// must not change once they are collected; being a by-value parameter, it lives until parsing is
// done.
ServerCommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "velmora-server");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  return parseServerCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(ServerCommandLine, ReadsEveryOptionInBothSpellings) {
  // The idle time may be a fraction: 0.05 minutes is 3 seconds, or 3000ms. The upload limit is in
  // units of 1 << 20 bytes, so 8 gives 8388608.
  const auto c = parse({"--data-dir", "/srv/账本", "--listen=192.168.1.10", "--port", "9443", "--cert", "c.pem",
                        "--key=k.pem", "--idle-minutes", "0.05", "--upload-limit-mb=8"});
  EXPECT_EQ(c.dataDir, "/srv/账本");
  EXPECT_EQ(c.listen, "192.168.1.10");
  EXPECT_EQ(c.port, 9443);
  EXPECT_EQ(c.certificate, "c.pem");
  EXPECT_EQ(c.key, "k.pem");
  EXPECT_EQ(c.idle, 3000ms);
  EXPECT_EQ(c.uploadLimitBytes, 8u << 20);
  EXPECT_FALSE(c.help);
}

TEST(ServerCommandLine, DefaultsAndHelp) {
  const auto c = parse({"--data-dir", "d", "--listen", "127.0.0.1"});
  EXPECT_EQ(c.port, 8443);
  EXPECT_EQ(c.idle, 30min);
  EXPECT_EQ(c.uploadLimitBytes, 512u << 20);
  EXPECT_TRUE(c.certificate.empty() && c.key.empty());
  // Asking for help wins over the unknown option before it and over the missing --data-dir and
  // --listen, each of which is an error otherwise.
  EXPECT_TRUE(parse({"--bogus", "-h"}).help);
}

TEST(ServerCommandLine, RefusesWhatWouldServeTheWrongWay) {
  // The tail shared by all the refusals, kept apart so that each row holds only its own reason.
  const std::string usage =
      "; 用法: velmora-server --data-dir DIR --listen 地址 [--port N] [--cert 文件 --key 文件] [--idle-minutes N] "
      "[--upload-limit-mb N]";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--listen", "127.0.0.1"}, "缺少参数 --data-dir"},
      {{"--data-dir", "d"}, "缺少参数 --listen"},
      {{"--data-dir", "d", "--listen", "0.0.0.0"}, "--listen 须是本机的一个具体地址，不能是 0.0.0.0"},
      {{"--data-dir", "d", "--listen", "::"}, "--listen 须是本机的一个具体地址，不能是 ::"},
      {{"--data-dir", "d", "--listen", "0:0::0"}, "--listen 须是本机的一个具体地址，不能是 0:0::0"},
      {{"--data-dir", "d", "--listen", "127.0.0.1", "--cert", "c.pem"}, "--cert 与 --key 须同时给出"},
      {{"--data-dir", "d", "--listen", "127.0.0.1", "--port", "65536"}, "参数 --port 的取值无效: 65536"},
      {{"--data-dir", "d", "--listen", "127.0.0.1", "--port", "-1"}, "参数 --port 的取值无效: -1"},
      {{"--data-dir", "d", "--listen", "127.0.0.1", "--idle-minutes", "0"}, "参数 --idle-minutes 的取值无效: 0"},
      {{"--data-dir", "d", "--listen", "127.0.0.1", "--idle-minutes", "5m"}, "参数 --idle-minutes 的取值无效: 5m"},
      {{"--data-dir", "d", "--listen", "127.0.0.1", "--idle-minutes", "nan"}, "参数 --idle-minutes 的取值无效: nan"},
      {{"--data-dir", "d", "--listen", "127.0.0.1", "--upload-limit-mb", "0"}, "参数 --upload-limit-mb 的取值无效: 0"},
      {{"--data-dir", "d", "--data-dir", "e", "--listen", "127.0.0.1"}, "参数 --data-dir 重复"},
      {{"--data-dir", "d", "--listen", "127.0.0.1", "--port"}, "参数 --port 缺少取值"},
      {{"--data-dir", "d", "--listen", "127.0.0.1", "--token", "x"}, "未知的参数: --token"},
  };
  // Rows without the fault under test are otherwise complete, with --data-dir and --listen given,
  // so that a missing option cannot be the error reported instead.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(errorOf([&] { parse(c.args); }), c.error + usage);
  }
}

}  // namespace
}  // namespace velmora::server
