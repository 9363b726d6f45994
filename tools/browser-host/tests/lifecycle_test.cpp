// Start, stop and the listening socket of the real executable.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "command_line.h"
#include "host_process.h"

namespace velmora::browser_host::testing {
namespace {

namespace fs = std::filesystem;

// A run ended by a signal never matches, whatever code is asked for: WEXITSTATUS has a meaning
// only when WIFEXITED holds.
bool exitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

// A loopback socket bound to a free port and listening, held for the test's length.
class ListeningSocket {
 public:
  // Binds with the port left at 0 from the zeroed address, so the kernel picks a free one, and
  // getsockname then reads the choice back into the same struct. Throws when a step fails, so that
  // a test never goes on with port 0.
  ListeningSocket() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 1) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(addr.sin_port);
  }
  ~ListeningSocket() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port that was free a moment ago.
int freePort() { return ListeningSocket().port(); }

TEST(BrowserHostLifecycle, StopSignalsCloseTheDatabaseAndExitZero) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    TempDir dir;
    {
      // The inner block destroys this host before the files are looked at and before a second host
      // starts on the same folder.
      RunningHost host(dir.path());
      EXPECT_EQ(host.result("Login", json::array({"admin", "tulip4Rx"}))["username"], "admin");
      const int status = host.process().signalAndWait(signal);
      EXPECT_TRUE(exitedWith(status, 0)) << status << " " << host.process().standardError();
      // Exactly one line on standard output, and nothing on standard error.
      EXPECT_EQ(host.process().standardOutput(), host.process().readyLine() + "\n");
      EXPECT_EQ(host.process().standardError(), "");
    }
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "velmora.db"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "attachment"));
    // A connection closed cleanly folds its write-ahead journal back and removes it.
    EXPECT_FALSE(fs::exists(dir.path() / "velmora.db-wal"));

    // The data outlives the run: a second start on the same folder signs in as before.
    RunningHost again(dir.path());
    EXPECT_EQ(again.result("Login", json::array({"admin", "tulip4Rx"}))["userId"], 1);
  }
}

TEST(BrowserHostLifecycle, TokenAndPortAreTheRunsOwn) {
  RunningHost first;
  RunningHost second;
  EXPECT_NE(first.token(), second.token());
  EXPECT_EQ(first.token().size(), 64u);

  // A token of one run opens nothing in another.
  auto res = second.post("/bridge/CurrentUserInfo", "[]", first.withToken());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);

  // Both spellings must mean the same: for port 40001 the joined form is the single argument
  // "--port=40001", the other the two arguments "--port" and "40001".
  for (const bool joined : {false, true}) {
    SCOPED_TRACE(joined ? "--port=N" : "--port N");
    TempDir dir;
    const int port = freePort();
    std::vector<std::string> args{"--data-dir", dir.path().string()};
    if (joined) {
      args.push_back("--port=" + std::to_string(port));
    } else {
      args.insert(args.end(), {"--port", std::to_string(port)});
    }
    HostProcess host(args);
    ASSERT_TRUE(host.waitReady()) << host.standardOutput();
    EXPECT_EQ(host.port, port);
    EXPECT_TRUE(exitedWith(host.signalAndWait(SIGTERM), 0));
  }
}

// The local addresses of listening TCP sockets on this port, from /proc/net/tcp or tcp6.
std::vector<std::string> listeningAddresses(const char* table, int port) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // header
  std::vector<std::string> found;
  char portHex[8];
  std::snprintf(portHex, sizeof portHex, "%04X", port);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const auto colon = local.rfind(':');
    // State 0A is LISTEN, so connections already open on the same port are not counted. The port
    // is compared as text, which is why it is formatted above with four upper-case digits, as the
    // kernel prints it.
    if (state == "0A" && colon != std::string::npos && local.substr(colon + 1) == portHex) {
      found.push_back(local.substr(0, colon));
    }
  }
  return found;
}

TEST(BrowserHostLifecycle, ListensOnLoopbackOnly) {
  RunningHost host;
  EXPECT_EQ(listeningAddresses("/proc/net/tcp", host.port()), std::vector<std::string>{"0100007F"});
  EXPECT_TRUE(listeningAddresses("/proc/net/tcp6", host.port()).empty());

  // Every other address of this machine refuses the connection.
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    // An interface may have no address at all, and ifa_addr is then null.
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    // A copy, so that setting the port below leaves the system's list as it was.
    sockaddr_in addr = *reinterpret_cast<sockaddr_in*>(a->ifa_addr);
    if ((ntohl(addr.sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    SCOPED_TRACE(text);
    addr.sin_port = htons(static_cast<uint16_t>(host.port()));
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // A host bound to all interfaces would accept here. On a machine with loopback addresses only,
    // the loop checks nothing and the table checks above carry the test.
    EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
  }
  freeifaddrs(list);
}

TEST(BrowserHostLifecycle, StartUpFailuresExitOneWithOneLineAndNoSecret) {
  // Planted in the installation.json cases, so that an error message quoting the file's content is
  // caught by the search below.
  const std::string secret = "plum-secret-4711";
  // One way to make the start fail. The loop below gives every case a fresh directory, lets
  // prepare spoil it where there is one, and expects the same outcome: exit code 1, empty standard
  // output and a single line on standard error.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> prepare;  // sets up the data directory
    // After --data-dir DIR, or instead of it when noDataDir; "PLAIN" stands for the file DIR/plain.
    std::vector<std::string> extraArgs;
    bool noDataDir = false;
    bool nothingWritten = false;  // the data directory is left empty
  };
  // Declared outside the loop because it has to keep its port busy while the case that asks for
  // that port runs.
  ListeningSocket taken;
  const std::vector<Case> cases = {
      {"attachment is a regular file", [](const fs::path& d) { std::ofstream(d / "attachment") << "x"; }, {}},
      {"installation.json is malformed",
       [&](const fs::path& d) { std::ofstream(d / "installation.json") << "{\"backupPassphrase\": \"" << secret; },
       {}},
      {"installation.json holds a non-text value",
       [&](const fs::path& d) {
         std::ofstream(d / "installation.json") << "{\"initialAdminPassword\": [\"" << secret << "\"]}";
       },
       {}},
      {"installation.json holds a misspelt key",
       [&](const fs::path& d) { std::ofstream(d / "installation.json") << "{\"backupPasphrase\": \"" << secret << "\"}"; },
       {}},
      {"velmora.db is not a database",
       [](const fs::path& d) { std::ofstream(d / "velmora.db") << std::string(4096, 'z'); },
       {}},
      {"the data directory does not exist", nullptr, {"--data-dir", "/nonexistent/zvr_missing"}, true},
      {"the data directory is a file", [](const fs::path& d) { std::ofstream(d / "plain") << "x"; },
       {"--data-dir", "PLAIN"}, true},
      {"the port is taken", nullptr, {"--port", std::to_string(taken.port())}, false, true},
      {"the port is not a number", nullptr, {"--port", "eighty"}},
      {"the port is out of range", nullptr, {"--port", "65536"}},
      {"the port has no value", nullptr, {"--port"}},
      {"an unknown argument", nullptr, {"--verbose"}},
      {"--data-dir twice", nullptr, {"--data-dir", "/tmp"}},
      {"no --data-dir", nullptr, {"--port", "0"}, true},
      {"--data-dir without a value", nullptr, {"--data-dir"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.prepare) c.prepare(dir.path());
    std::vector<std::string> args;
    // The directory comes first and the extra arguments follow, so "--data-dir twice" becomes
    // "--data-dir DIR --data-dir /tmp", while a noDataDir case passes its extra arguments alone.
    if (!c.noDataDir) args = {"--data-dir", dir.path().string()};
    // "PLAIN" is replaced only here, because the directory's path is not known when the table is
    // built.
    for (const auto& arg : c.extraArgs) args.push_back(arg == "PLAIN" ? (dir.path() / "plain").string() : arg);
    HostProcess host(args);
    const int status = host.waitExit();
    EXPECT_TRUE(exitedWith(status, 1)) << status;
    EXPECT_EQ(host.standardOutput(), "");
    const std::string& err = host.standardError();
    // The newline check below needs this one: for empty output find() gives npos and size() - 1
    // wraps round to the same value, so silence would pass as one line.
    EXPECT_GT(err.size(), 1u);
    // The first newline must be the last character, which means exactly one complete line: in
    // "bad\n" the size is 4 and the newline is at 3.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(err.find(secret), std::string::npos) << err;
    // Set only for the taken port, where the directory starts out empty and the arguments are well
    // formed: the host must fail on the port before it creates its files.
    if (c.nothingWritten) {
      EXPECT_TRUE(fs::is_empty(dir.path())) << "a file was written before the start failed";
    }
  }
}

// A database written by a newer version of the program stops the start with the reason, and is left
// exactly as it was: not one byte of it changes and no journal file stays beside it.
TEST(BrowserHostLifecycle, ADatabaseOfANewerVersionStopsTheStartAndIsLeftAsItWas) {
  TempDir dir;
  {
    // A normal run first, so that the database is one the host made itself and differs only in the
    // version number set below.
    RunningHost host(dir.path());
    EXPECT_TRUE(exitedWith(host.process().signalAndWait(SIGTERM), 0));
  }
  const fs::path db = dir.path() / "velmora.db";
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
  }
  // Maps each file name to its full content, so comparing two of these maps shows a changed, added
  // or missing file at once. Subdirectories are skipped, and what they hold is not compared.
  auto files = [&] {
    std::map<std::string, std::string> found;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      // The lock file names whichever copy started last.
      if (!e.is_regular_file() || e.path().filename() == "velmora.lock") continue;
      std::ifstream in(e.path(), std::ios::binary);
      found[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return found;
  };
  const auto before = files();
  ASSERT_EQ(before.count("velmora.db"), 1u);
  // Without this a journal present beforehand would be in both snapshots, and the comparison at
  // the end would accept it.
  ASSERT_EQ(before.count("velmora.db-wal"), 0u);

  HostProcess host({"--data-dir", dir.path().string()});
  EXPECT_TRUE(exitedWith(host.waitExit(), 1));
  EXPECT_EQ(host.standardOutput(), "");
  EXPECT_EQ(host.standardError(), "velmora-browser-host: 数据库来自更新版本的本软件，请先升级本软件\n");
  EXPECT_EQ(files(), before);
}

TEST(BrowserHostLifecycle, APortAnotherHostListensOnIsRefused) {
  RunningHost first;
  TempDir dir;
  // The second host gets a data directory of its own, so the port is the only thing the two can
  // clash over.
  HostProcess second({"--data-dir", dir.path().string(), "--port", std::to_string(first.port())});
  EXPECT_TRUE(exitedWith(second.waitExit(), 1));
  EXPECT_EQ(second.standardOutput(), "");
  EXPECT_EQ(second.standardError(), "velmora-browser-host: 无法监听 127.0.0.1:" + std::to_string(first.port()) +
                                        "（端口可能已被占用）\n");
  // Every connection still reaches the first host: its token is taken each time.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(first.error("CurrentUserInfo"), "尚未登录") << i;
}

TEST(BrowserHostLifecycle, ASecondCopyOnTheSameDataIsRefusedUntilTheFirstHasGone) {
  TempDir dir;
  // Held by pointer so that it can be destroyed in the middle of the test, before the next host
  // starts on the directory.
  auto first = std::make_unique<RunningHost>(dir.path());
  first->result("Login", json::array({"admin", "tulip4Rx"}));
  // Kept for the message expected below, which has to name the process that holds the directory.
  const pid_t firstPid = first->process().pid();

  HostProcess second({"--data-dir", dir.path().string()});
  EXPECT_TRUE(exitedWith(second.waitExit(), 1));
  EXPECT_EQ(second.standardOutput(), "");
  EXPECT_EQ(second.standardError(), "velmora-browser-host: 另一个墨衡簿程序（进程号 " + std::to_string(firstPid) +
                                        "）正在使用数据目录 " + dir.path().string() + "，请先关闭它再启动\n");
  // The same directory spelled another way is the same data.
  HostProcess spelledOtherwise({"--data-dir", (dir.path() / "." / "").string()});
  EXPECT_TRUE(exitedWith(spelledOtherwise.waitExit(), 1));
  EXPECT_NE(spelledOtherwise.standardError().find("正在使用数据目录"), std::string::npos);
  // The refused copies touched nothing: the first is still signed in and serving.
  EXPECT_EQ(first->result("CurrentUserInfo")["username"], "admin");

  // Killed outright, the first leaves no lock behind.
  const int status = first->process().signalAndWait(SIGKILL);
  // Confirms that the signal ended the process, so it had no chance to release anything through
  // its normal stop.
  EXPECT_TRUE(WIFSIGNALED(status));
  first.reset();
  RunningHost next(dir.path());
  EXPECT_EQ(next.result("Login", json::array({"admin", "tulip4Rx"}))["userId"], 1);
}

TEST(BrowserHostLifecycle, HelpPrintsTheUsageAndExitsZero) {
  // In the last set --help wins over a port value that would otherwise stop the start with code 1.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"--port", "x", "--help"}}) {
    SCOPED_TRACE(args.front());
    HostProcess host(args);
    EXPECT_TRUE(exitedWith(host.waitExit(), 0));
    EXPECT_EQ(host.standardOutput(), usageText());
    EXPECT_EQ(host.standardError(), "");
  }
  // The comparison above takes both sides from usageText(), so it would hold for any wording.
  // These parts are therefore looked for by themselves.
  const std::string usage = usageText();
  for (const char* part : {"用法: velmora-browser-host --data-dir DIR [--port N]", "--help", "READY"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
}

TEST(BrowserHostLifecycle, AnUnusableDataDirectoryIsNamedWithTheCause) {
  TempDir dir;
  std::ofstream(dir.path() / "plain") << "x";
  fs::create_directory(dir.path() / "locked");
  // Everyone may list and enter the directory but nobody may write, so the missing write
  // permission is all that can stop the host.
  fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // A host running as another user has to pass through this directory to reach "locked", which
  // takes the execute permission. The add option keeps the bits already set.
  fs::permissions(dir.path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
  // Root writes anywhere: the host meets the read-only directory as an ordinary user.
  SpawnOptions unprivileged;
  // File permissions do not hold root back, so under root the launcher drops to an unprivileged
  // user and group first. Otherwise the options stay empty and the host runs as the current user.
  if (geteuid() == 0) unprivileged.launcher = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  struct Case {
    const char* what;
    std::string given;
    SpawnOptions options;
    std::string expected;
  };
  const std::string d = dir.path().string();
  // The expected messages also fix how the path is shown: a relative one is completed with the
  // current directory, and a trailing slash is dropped.
  const std::vector<Case> cases = {
      {"missing", d + "/missing", {}, "数据目录不存在: " + d + "/missing"},
      {"missing, relative", "zvr_no_such_dir", {}, "数据目录不存在: " + (fs::current_path() / "zvr_no_such_dir").string()},
      {"a file", d + "/plain", {}, "数据目录不是目录: " + d + "/plain"},
      {"a file, with a slash", d + "/plain/", {}, "数据目录不是目录: " + d + "/plain"},
      {"read-only", d + "/locked", unprivileged, "数据目录不可写: " + d + "/locked（没有写入权限）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostProcess host({"--data-dir", c.given}, c.options);
    EXPECT_TRUE(exitedWith(host.waitExit(), 1));
    EXPECT_EQ(host.standardError(), "velmora-browser-host: " + c.expected + "\n");
  }
  // Finding out that the directory cannot be written must leave nothing in it.
  EXPECT_TRUE(fs::is_empty(dir.path() / "locked"));
}

}  // namespace
}  // namespace velmora::browser_host::testing
