/*
 * Drives the bridge as its caller does: an operation name and a JSON argument text go into
 * Dispatcher::call, and the tests check the value text or the refusal text in the Reply. The
 * fixture puts a fake host behind the service, so what the host recorded shows which arguments got
 * through decoding. The Codec tests go below the dispatcher and decode JSON straight into two
 * records declared here, then encode them again. Those records need RecordFields specialisations
 * in another namespace, which is why the anonymous namespace closes and reopens in the middle.
 * Threads are used at the end, for concurrent calls and for calls held back until start-up is
 * done.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <cmath>
#include <future>
#include <random>
#include <thread>

#include "bridge/codec.h"
#include "bridge/dispatcher.h"
#include "database/sql.h"
#include "service/service.h"
#include "testing/database_fixture.h"
#include "testing/fake_host.h"

namespace velmora::bridge {
namespace {

// googletest builds a new fixture object for each test, so the service, dispatcher and host
// members below are never carried over from one test to the next.
class DispatcherTest : public velmora::testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // The context is set on the class, not on svc, so it outlives this fixture object unless
    // TearDown clears it.
    service::Service::SetContext(host);
  }
  void TearDown() override {
    // Undoes SetUp in reverse order: the static context is dropped first, then the database
    // fixture goes down.
    service::Service::SetContext(nullptr);
    DatabaseTest::TearDown();
  }
  // EXPECT does not stop the test, so an unexpected success is recorded with its value and the
  // caller still gets reply.error to compare.
  std::string error(std::string_view name, std::string_view args) {
    auto reply = dispatcher.call(name, args);
    EXPECT_FALSE(reply.ok) << reply.value;
    return reply.error;
  }
  // Parsing goes ahead even after a refusal was recorded; a value that is not JSON then ends the
  // test through the parser's exception.
  Json value(std::string_view name, std::string_view args) {
    auto reply = dispatcher.call(name, args);
    EXPECT_TRUE(reply.ok) << reply.error;
    return Json::parse(reply.value);
  }

  // Must stay above dispatcher: members are built in declaration order, and dispatcher is built
  // from svc.
  service::Service svc;
  Dispatcher dispatcher{svc};
  std::shared_ptr<velmora::testing::FakeHost> host = std::make_shared<velmora::testing::FakeHost>();
};

// Arguments are counted from 1 in a refusal, but list elements from 0, so filters[1] is the second
// filter. An integer must be written as one: 1.0 and 1e3 are refused although their values are
// whole. 9223372036854775808 is one more than an int64 can hold and must be refused, not wrapped
// to a negative id.
TEST_F(DispatcherTest, RefusesArgumentsThatDoNotFitBeforeTheOperationRuns) {
  struct Case {
    const char* op;
    const char* args;
    // The complete refusal text, compared exactly; a key sent as "Pattern" is reported in the
    // record's own spelling, pattern.
    const char* refusal;
  } cases[] = {
      {"Login", R"(["admin"])", "参数个数不对: 应为 2 个, 收到 1 个"},
      {"Login", R"(["admin", "tulip4Rx", 1])", "参数个数不对: 应为 2 个, 收到 3 个"},
      {"Logout", R"([1])", "参数个数不对: 应为 0 个, 收到 1 个"},
      {"Login", R"([5, "tulip4Rx"])", "第 1 个参数应为文本"},
      {"Login", R"(["admin", {"p": 1}])", "第 2 个参数应为文本"},
      {"Login", R"(["admin", true])", "第 2 个参数应为文本"},
      {"ToggleUserEnable", R"(["1"])", "第 1 个参数应为整数"},
      {"ToggleUserEnable", R"([1.5])", "第 1 个参数应为整数"},
      {"ToggleUserEnable", R"([1.0])", "第 1 个参数应为整数"},
      {"ToggleUserEnable", R"([1e3])", "第 1 个参数应为整数"},
      {"ToggleUserEnable", R"([9223372036854775808])", "第 1 个参数应为整数"},
      {"ToggleUserEnable", R"([-9223372036854775809])", "第 1 个参数应为整数"},
      {"ResetUserPassword", R"([2, 123456])", "第 2 个参数应为文本"},
      {"SelectFile", R"(["title"])", "第 1 个参数应为对象"},
      {"SelectFile", R"([[]])", "第 1 个参数应为对象"},
      {"SelectFile", R"([{"title": 5}])", "第 1 个参数的字段 title 应为文本"},
      {"SelectFile", R"([{"filters": {}}])", "第 1 个参数的字段 filters 应为数组"},
      {"SelectFile", R"([{"filters": [{"name": "a"}, {"Pattern": 1}]}])", "第 1 个参数的字段 filters[1].pattern 应为文本"},
      {"Login", "[", "参数不是有效的 JSON"},
      {"Login", R"({"0": "admin"})", "参数应为 JSON 数组"},
      {"NoSuchOperation", "[]", "未知的操作: NoSuchOperation"},
  };
  for (const auto& c : cases) {
    // All rows fail at the same source line, so the trace is what tells which operation and
    // arguments were at fault.
    SCOPED_TRACE(std::string(c.op) + " " + c.args);
    EXPECT_EQ(error(c.op, c.args), c.refusal);
  }
  // Nothing ran: nobody got signed in by the refused calls above.
  EXPECT_EQ(error("CurrentUserInfo", "[]"), "尚未登录");
}

TEST_F(DispatcherTest, NullAndMissingLeaveZeroValuesAndKeysMatchWithoutCase) {
  // Each null leaves an empty string, so this refusal is about empty credentials and not about
  // argument types.
  EXPECT_EQ(error("Login", "[null, null]"), "账号和密码不能为空");
  EXPECT_EQ(error("CurrentUserInfo", "[]"), "尚未登录");  // nothing else ran

  // A null object leaves the options at their defaults, and the empty title is then replaced by
  // the standard one.
  value("SelectFile", "[null]");
  EXPECT_EQ(host->last().title, "选择文件");

  // Three spellings of title compete and the exact one wins, although it is neither first nor
  // last. The unknown key is skipped with all it contains, and the null in filters still counts as
  // an element, giving a second, empty filter.
  value("SaveFile",
        R"([{"TITLE": "upper", "title": "exact", "Title": "mixed", "DEFAULTNAME": "客户清单",
             "unknown": {"deep": [1, 2]}, "filters": [{"PATTERN": "*.xlsx", "Name": "Excel"}, null]}])");
  EXPECT_EQ(host->last().title, "exact");
  EXPECT_EQ(host->last().defaultFilename, "客户清单");
  // Stops the test here if the size is wrong, since the lines below index both elements.
  ASSERT_EQ(host->last().filters.size(), 2u);
  EXPECT_EQ(host->last().filters[0].pattern, "*.xlsx");
  EXPECT_EQ(host->last().filters[0].displayName, "Excel");
  EXPECT_EQ(host->last().filters[1].pattern, "");

  value("SaveFile", R"([{"defaultname": "小写"}])");
  EXPECT_EQ(host->last().defaultFilename, "小写");
}

// Every kind of member the ledger's records use, with a nested record and a list of them.
struct Line {
  std::string label;
  double amount = 0;
};
struct Sheet {
  std::int64_t id = 0;
  // Narrower than id, so it has a range of its own: 2147483648 fits an int64 but is refused here.
  int count = 0;
  bool done = false;
  // Empty for a missing key as well as for null, and written back as null, so the two cannot be
  // told apart after a round trip.
  std::optional<std::int64_t> parent;
  Line head;
  std::vector<Line> lines;
};

}  // namespace
}  // namespace velmora::bridge

namespace velmora::model {
// A specialisation has to stand in a namespace enclosing its template, hence the step out of
// velmora::bridge. It must also come before the first use of the codec on these records.
template <>
struct RecordFields<bridge::Line> {
  static constexpr auto fields = std::make_tuple(field("label", &bridge::Line::label), field("amount", &bridge::Line::amount));
};
template <>
struct RecordFields<bridge::Sheet> {
  // The order of this tuple is the order of the keys in the encoded text.
  static constexpr auto fields =
      std::make_tuple(field("id", &bridge::Sheet::id), field("count", &bridge::Sheet::count),
                      field("done", &bridge::Sheet::done), field("parent", &bridge::Sheet::parent),
                      field("head", &bridge::Sheet::head), field("lines", &bridge::Sheet::lines));
};
}  // namespace velmora::model

namespace velmora::bridge {
namespace {

// The id is 2^53 + 1, which a double cannot hold: passing through one would turn 9007199254740993
// into 9007199254740992. The round trip therefore shows that integers stay integers.
TEST(Codec, RecordsOfEveryMemberKindRoundTripInTheirOwnKeyOrder) {
  Sheet sheet;
  // The keys are deliberately out of record order and HEAD is in capitals; the first line has no
  // label, so it must come out with an empty one.
  decodeValue(Json::parse(R"({"lines": [{"amount": 0.1}, {"label": "尾款", "amount": 2.5}], "HEAD": {"label": "首"},
                               "parent": 7, "done": true, "count": -3, "id": 9007199254740993})"),
              sheet);
  EXPECT_EQ(sheet.id, 9007199254740993);
  EXPECT_EQ(sheet.count, -3);
  EXPECT_TRUE(sheet.done);
  EXPECT_EQ(sheet.parent, std::optional<std::int64_t>(7));
  EXPECT_EQ(sheet.head.label, "首");
  ASSERT_EQ(sheet.lines.size(), 2u);
  EXPECT_EQ(sheet.lines[1].label, "尾款");
  // Keys come out in the record's order, whatever order they came in.
  EXPECT_EQ(dumpJson(encodeValue(sheet)),
            R"({"id":9007199254740993,"count":-3,"done":true,"parent":7,"head":{"label":"首","amount":0.0},)"
            R"("lines":[{"label":"","amount":0.1},{"label":"尾款","amount":2.5}]})");
  // An almost empty object is accepted: members without a key keep their initial values, and the
  // output still lists all six keys.
  Sheet empty;
  decodeValue(Json::parse(R"({"parent": null})"), empty);
  EXPECT_FALSE(empty.parent.has_value());
  EXPECT_EQ(dumpJson(encodeValue(empty)), R"({"id":0,"count":0,"done":false,"parent":null,"head":{"label":"","amount":0.0},"lines":[]})");
}

// The count rows lie one step outside the int range of -2147483648 to 2147483647. The place is a
// path from the record down, so a bad amount in the first line reads lines[0].amount.
TEST(Codec, ValuesThatDoNotFitTheirMemberAreRefusedWithTheirPlace) {
  struct Case {
    const char* json;
    const char* where;
    const char* expected;
  } cases[] = {
      {R"({"count": 2147483648})", "count", "整数"},
      {R"({"count": -2147483649})", "count", "整数"},
      {R"({"count": 1.5})", "count", "整数"},
      {R"({"done": 1})", "done", "真或假"},
      {R"({"parent": "7"})", "parent", "整数"},
      {R"({"head": []})", "head", "对象"},
      {R"({"lines": [{"amount": "1"}]})", "lines[0].amount", "数字"},
      {R"({"lines": [{}, {"amount": 1e999}]})", "lines[1].amount", "数字"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    Sheet sheet;
    try {
      decodeValue(Json::parse(c.json), sheet);
      // Reached only when decoding did not throw, which would mean that a misfit was taken in
      // silently.
      ADD_FAILURE() << "accepted";
    } catch (const DecodeFailure& failure) {
      EXPECT_EQ(failure.where, c.where);
      EXPECT_EQ(failure.expected, c.expected);
    } catch (const Json::exception&) {
      // A number beyond a double may already be refused by the parser itself; either way it never arrives.
      EXPECT_STREQ(c.where, "lines[1].amount");
    }
  }
  // A stored amount that is not finite goes out as null rather than breaking the answer.
  EXPECT_EQ(dumpJson(encodeValue(Line{"x", std::numeric_limits<double>::infinity()})), R"({"label":"x","amount":null})");
}

TEST_F(DispatcherTest, ArgumentsTooDeepOrTooManyAreRefusedBeforeTheyAreBuilt) {
  std::string wide = "[[";
  // The first element goes in without a comma, giving one list of 150,000 empty objects inside the
  // argument list.
  for (int i = 0; i < 150'000; ++i) wide += i ? ",{}" : "{}";
  wide += "]]";
  EXPECT_EQ(error("SetClipboard", wide), "参数包含的元素过多");
  // With the outer bracket this nests 41 levels; the accepted case below nests 21, so the limit
  // lies somewhere between.
  EXPECT_EQ(error("SetClipboard", "[" + std::string(40, '[') + std::string(40, ']') + "]"), "参数嵌套层数过多");
  // Within the limits the call reaches its own decoding.
  EXPECT_EQ(error("SetClipboard", "[" + std::string(20, '[') + std::string(20, ']') + "]"), "第 1 个参数应为文本");
  value("SetClipboard", R"(["fine"])");
  EXPECT_EQ(host->clipboard, "fine");
}

// The two ends of the int64 range must get as far as the record lookup, which answers that no such
// record exists. A type refusal here would mean the decoder had narrowed or rounded the number. Id
// 1 is the signed-in admin, so it is found and refused for another reason.
TEST_F(DispatcherTest, BigIdsTravelWhole) {
  value("Login", R"(["admin", "tulip4Rx"])");
  EXPECT_EQ(error("ToggleUserEnable", "[9223372036854775807]"), "记录不存在");
  EXPECT_EQ(error("ToggleUserEnable", "[-9223372036854775808]"), "记录不存在");
  EXPECT_EQ(error("ToggleUserEnable", "[1]"), "不能禁用当前登录的账号");
}

// A fraction and an offset are both allowed: 16:30:00.5+08:00 is half a second after 08:30 UTC.
// The database's form, with a space and no offset, is refused, and so are a count of seconds and
// an empty string, which does not pass for a missing time.
TEST_F(DispatcherTest, TimeFieldsMustBeAbsentNullOrRfc3339) {
  struct Case {
    const char* json;
    bool accepted;
  } cases[] = {
      {R"({"id": 3})", true},
      {R"({"createTime": null})", true},
      {R"({"createTime": "2025-03-01T08:30:00Z"})", true},
      {R"({"CreateTime": "2025-03-01T16:30:00.5+08:00"})", true},
      {R"({"createTime": "2025-03-01 08:30:00"})", false},
      {R"({"createTime": 1740817800})", false},
      {R"({"createTime": ""})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    model::UserItem item;
    // Stays true unless DecodeFailure is caught; an exception of another type is not handled and
    // fails the test.
    bool accepted = true;
    try {
      decodeValue(Json::parse(c.json), item);
    } catch (const DecodeFailure& failure) {
      accepted = false;
      EXPECT_EQ(failure.where, "createTime");
      EXPECT_EQ(failure.expected, "RFC 3339 时间文本");
    }
    EXPECT_EQ(accepted, c.accepted);
  }
}

TEST_F(DispatcherTest, ResultsUseTheirJsonKeysAndUtcTimes) {
  EXPECT_EQ(value("Login", R"(["admin", "tulip4Rx"])"),
            Json::parse(R"({"userId": 1, "username": "admin", "role": "admin", "roleName": "管理员",
                            "mustChangePassword": false})"));
  {
    // The inner block ends the connection's lifetime before the dispatcher is called again.
    auto conn = database::connect();
    // Gives the row a known time. The stored text has no zone and is read as UTC, so it is
    // expected back as 2025-03-01T08:30:00Z.
    database::Statement(conn, "UPDATE sys_user SET create_time = '2025-03-01 08:30:00'").run();
  }
  const Json users = value("ListUsers", "[]");
  ASSERT_TRUE(users.is_array());
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0], Json::parse(R"({"id": 1, "username": "admin", "role": "admin", "roleName": "管理员",
                                      "enable": 1, "createTime": "2025-03-01T08:30:00Z"})"));
  // Whether the phrase is the built-in one, and never the phrase itself.
  EXPECT_EQ(value("GetBackupStatus", "[]"), Json::parse(R"({"builtInPassphrase": true})"));
  EXPECT_EQ(value("GetRunMode", "[]"), "desktop");
  // Called directly rather than through value() so that the raw text can be checked: an operation
  // without a result still answers valid JSON.
  auto reply = dispatcher.call("Logout", "[]");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, "null");
}

// The bytes 61 FF 62 are an a, a byte that can never occur in UTF-8, and a b. Only the middle one
// may be replaced; the rest of the list must still arrive.
TEST_F(DispatcherTest, BrokenUtf8FromTheDatabaseIsReplacedNotThrown) {
  {
    auto conn = database::connect();
    database::Statement(conn,
                        "INSERT INTO sys_user (username, password_hash, role) VALUES (CAST(X'61FF62' AS TEXT), 'x', 'staff')")
        .run();
  }
  value("Login", R"(["admin", "tulip4Rx"])");
  const auto reply = dispatcher.call("ListUsers", "[]");
  ASSERT_TRUE(reply.ok) << reply.error;
  const Json users = Json::parse(reply.value);
  // The literal is split because a hex escape takes in as many hex digits as follow, and the b
  // would otherwise become part of \xBD.
  EXPECT_EQ(users[1]["username"], "a\xEF\xBF\xBD" "b");
}

TEST_F(DispatcherTest, PublishesEveryOperationButTheStartUpHook) {
  const auto names = dispatcher.names();
  for (const char* op : {"Login", "Logout", "CurrentUserInfo", "ChangePassword", "ListUsers", "CreateUser",
                         "ToggleUserEnable", "ResetUserPassword", "GetBackupStatus", "GetRunMode", "SelectFile",
                         "SaveFile", "SelectDirectory", "SetClipboard"}) {
    // Checks a sample of names; the comparison with the whole service header is made in
    // operation_table_test.cpp.
    EXPECT_NE(std::find(names.begin(), names.end(), op), names.end()) << op;
  }
  EXPECT_EQ(std::find(names.begin(), names.end(), "SetContext"), names.end());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

// Random and hostile argument lists for every operation: each call answers a value or a text,
// never crashes, and a refusal is never empty.
TEST_F(DispatcherTest, HostileArgumentsNeverCrash) {
  // The fixed seed makes a failing input come up again on the next run.
  std::mt19937 rng(20261221);
  // Takes itself as a parameter, because a lambda with a deduced type cannot name itself in its
  // own body.
  auto randomValue = [&](auto& self, int depth) -> Json {
    // Beyond depth 3 only cases 0 to 5 can be drawn. These are plain values, so the recursion is
    // sure to end.
    switch (rng() % (depth > 3 ? 6 : 8)) {
      case 0: return nullptr;
      // Shifts the 32-bit draw to the signed range -2147483648 to 2147483647.
      case 1: return static_cast<std::int64_t>(rng()) - (1LL << 31);
      case 2: return std::ldexp(static_cast<double>(rng()), static_cast<int>(rng() % 200) - 100);
      case 3: return std::string(rng() % 80, static_cast<char>('a' + rng() % 26));
      case 4: return rng() % 2 == 0;
      case 5: return "\u0000\u3000中文";
      case 6: {
        Json list = Json::array();
        // The limit is drawn again on each pass, so a list gets 0 to 3 elements, with short ones
        // more likely.
        for (unsigned i = 0; i < rng() % 4; ++i) list.push_back(self(self, depth + 1));
        return list;
      }
      default: {
        Json object = Json::object();
        for (const char* key : {"title", "Filters", "defaultDir", "x"}) {
          if (rng() % 2) object[key] = self(self, depth + 1);
        }
        return object;
      }
    }
  };
  // These twelve texts must stay first and keep their number: the password operations below run on
  // the first 12 inputs only. They cover text that is not JSON, a lone surrogate, extreme nesting,
  // bytes that are not UTF-8, and numbers beyond 64 bits or beyond a double.
  std::vector<std::string> inputs = {"", " ", "null", "[]", "{}", "\"\"", "[1,", "[\"\\ud800\"]",
                                     std::string(100000, '[') + std::string(100000, ']'),
                                     "[\"\xff\xfe\"]", "[18446744073709551616]", "[1e999]"};
  for (int i = 0; i < 300; ++i) {
    Json args = Json::array();
    for (unsigned n = 0; n < rng() % 4; ++n) args.push_back(randomValue(randomValue, 0));
    inputs.push_back(args.dump());
  }
  for (const auto& name : dispatcher.names()) {
    if (name == "Login" || name == "ChangePassword" || name == "CreateUser" || name == "ResetUserPassword") {
      // These hash passwords; a handful of inputs is enough to cover their decoding.
      for (size_t i = 0; i < 12; ++i) {
        auto reply = dispatcher.call(name, inputs[i]);
        EXPECT_TRUE(reply.ok || !reply.error.empty()) << name << " " << inputs[i].substr(0, 40);
      }
      continue;
    }
    for (const auto& input : inputs) {
      auto reply = dispatcher.call(name, input);
      // Cut to 40 characters because one of the inputs is 200,000 characters long.
      EXPECT_TRUE(reply.ok || !reply.error.empty()) << name << " " << input.substr(0, 40);
    }
  }
}

// Many threads calling through the dispatcher at once: readers of the account list and the
// signed-in user, writers creating accounts. No call may fail and no account may go missing.
TEST_F(DispatcherTest, ConcurrentCallsNeitherFailNorLoseWrites) {
  // One sign-in serves all the threads, since they share the same svc.
  value("Login", R"(["admin", "tulip4Rx"])");
  std::atomic<bool> stop{false};
  std::atomic<int> created{0};
  std::vector<std::string> failures;
  // Guards failures, which several threads may append to at once.
  std::mutex failuresMutex;
  auto fail = [&](const std::string& text) {
    std::lock_guard lock(failuresMutex);
    failures.push_back(text);
  };
  std::vector<std::thread> threads;
  // Threads 0 to 3 create accounts, the even ones from 4 list them, and the odd ones from 5 ask
  // for the signed-in user: four of each.
  for (int t = 0; t < 12; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; !stop; ++i) {
        Reply reply;
        if (t < 4) {
          // Thread and round number make each name unique, as in u2_17, so a refusal cannot be put
          // down to a duplicate name.
          reply = dispatcher.call("CreateUser", Json::array({"u" + std::to_string(t) + "_" + std::to_string(i),
                                                             "secret1", "staff"})
                                                    .dump());
          if (reply.ok) ++created;
        } else if (t % 2 == 0) {
          reply = dispatcher.call("ListUsers", "[]");
        } else {
          reply = dispatcher.call("CurrentUserInfo", "[]");
        }
        if (!reply.ok) fail(reply.error);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(4));
  stop = true;
  // After the joins no thread is left to write, so failures can be read without the lock.
  for (auto& th : threads) th.join();
  // The message is evaluated only when the check fails, so front() is never called on an empty
  // list.
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_GT(created.load(), 8);
  // The one extra account is admin, which was there before the threads began.
  EXPECT_EQ(value("ListUsers", "[]").size(), static_cast<size_t>(created.load() + 1));
}

}  // namespace
}  // namespace velmora::bridge

namespace velmora::bridge {
namespace {

// The program opens its data beside the window's start: a call that comes first waits for it,
// and a start that failed answers its reason instead of reaching a service that has no data.
TEST_F(DispatcherTest, CallsWaitForTheStartAndAFailedStartAnswersItsReason) {
  std::promise<void> opened;
  // A shared future, because many calls may have to wait on the same start.
  dispatcher.holdCallsUntil(opened.get_future().share());
  std::atomic<bool> answered{false};
  Reply early;
  std::thread caller([&] {
    early = dispatcher.call("CurrentUserInfo", "[]");
    answered = true;
  });
  // Gives a call that wrongly does not wait enough time to answer and be noticed.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(answered) << "a call ran before the data was open";
  opened.set_value();
  // The join also makes it safe to read early, which the other thread wrote.
  caller.join();
  // The service's own refusal shows that the held call went through once the data was open.
  EXPECT_EQ(early.error, "尚未登录");

  std::promise<void> failed;
  dispatcher.holdCallsUntil(failed.get_future().share());
  // The stored exception is rethrown to each waiter, not used up by the first, so all four callers
  // must see the same reason.
  failed.set_exception(std::make_exception_ptr(Error("打开数据库失败: 磁盘空间不足")));
  std::vector<std::thread> callers;
  // Sized before the threads start and not resized after, since each thread writes through a
  // reference to its element.
  std::vector<Reply> replies(4);
  for (auto& reply : replies) callers.emplace_back([&] { reply = dispatcher.call("Login", R"(["admin","x"])"); });
  for (auto& t : callers) t.join();
  for (const auto& reply : replies) {
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, "打开数据库失败: 磁盘空间不足");
  }
}

}  // namespace
}  // namespace velmora::bridge
