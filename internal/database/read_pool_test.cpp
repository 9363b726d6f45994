// The readers beside the writer: what a read sees while writes run, and what it sees across a
// swap of the open file.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "database/sql.h"
#include "testing/database_fixture.h"
#include "testing/error_of.h"

namespace velmora::database {
namespace {

using velmora::testing::DatabaseTest;
using velmora::testing::errorOf;
using velmora::testing::TempDir;

std::int64_t count(ConnectionLock& conn, const char* sql) {
  Statement s(conn, sql);
  EXPECT_TRUE(s.step());
  return s.columnInt(0);
}

std::int64_t customersSeenByARead() {
  auto reader = read();
  return count(reader, "SELECT COUNT(*) FROM customer");
}

void addCustomer(ConnectionLock& conn, const std::string& name) {
  Statement(conn, "INSERT INTO customer (name, owner_user_id) VALUES (?, 1)").bindAll(name).run();
}

TEST_F(DatabaseTest, AReadDuringALongWriteSeesTheStateBeforeItAndDoesNotWait) {
  {
    auto writer = connect();
    addCustomer(writer, "已有");
  }
  auto writer = connect();
  Transaction tx(writer);
  addCustomer(writer, "未提交");
  // Another thread reads while the write is open; with one shared connection it would wait for
  // the commit below, which only comes after the read is back.
  std::int64_t seen = -1;
  std::thread([&] { seen = customersSeenByARead(); }).join();
  EXPECT_EQ(seen, 1);
  // A read inside the write goes to the writer and sees the write's own rows.
  EXPECT_EQ(customersSeenByARead(), 2);
  tx.commit();
  std::thread([&] { seen = customersSeenByARead(); }).join();
  EXPECT_EQ(seen, 2);
}

TEST_F(DatabaseTest, AllStatementsOfOneReadSeeOneStateWhateverIsCommittedBetweenThem) {
  auto reader = read();
  const std::int64_t before = count(reader, "SELECT COUNT(*) FROM customer");
  std::thread([] {
    auto writer = connect();
    addCustomer(writer, "之间");
  }).join();
  EXPECT_EQ(count(reader, "SELECT COUNT(*) FROM customer"), before);
  {
    // A nested read goes on with the same reader, so it agrees with its caller.
    auto nested = read();
    EXPECT_EQ(count(nested, "SELECT COUNT(*) FROM customer"), before);
  }
  EXPECT_EQ(count(reader, "SELECT COUNT(*) FROM customer"), before);
  // The next read is a new state.
  std::int64_t after = -1;
  std::thread([&] { after = customersSeenByARead(); }).join();
  EXPECT_EQ(after, before + 1);
}

TEST_F(DatabaseTest, ReadersAreReadOnly) {
  std::string error;
  std::thread([&] {
    error = errorOf([] {
      auto reader = read();
      addCustomer(reader, "不该写入");
    });
  }).join();
  EXPECT_NE(error, "");
  auto writer = connect();
  EXPECT_EQ(count(writer, "SELECT COUNT(*) FROM customer WHERE name = '不该写入'"), 0);
}

TEST_F(DatabaseTest, MoreCallersThanReadersAllGetTheirRead) {
  constexpr int kCallers = 24;
  std::latch start(kCallers);
  std::atomic<int> reads{0};
  std::vector<std::string> errors(kCallers);
  std::vector<std::thread> threads;
  for (int t = 0; t < kCallers; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      errors[t] = errorOf([&] {
        for (int i = 0; i < 50; ++i) {
          auto reader = read();
          count(reader, "SELECT COUNT(*) FROM sys_user");
          ++reads;
        }
      });
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  EXPECT_EQ(reads, kCallers * 50);
}

// Long reads each open a reader of their own: while they run, the pool's readers all serve the
// short reads.
TEST_F(DatabaseTest, LongReadsLeaveTheShortReadsTheirReaders) {
  constexpr int kLong = 2;
  std::atomic<int> holding{0};
  std::atomic<bool> release{false};
  std::vector<std::string> errors(kLong);
  std::vector<std::thread> threads;
  for (int t = 0; t < kLong; ++t) {
    threads.emplace_back([&, t] {
      errors[t] = errorOf([&] {
        auto reader = longRead();
        count(reader, "SELECT COUNT(*) FROM sys_user");
        ++holding;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      });
    });
  }
  // A generous bound, only so that a fault ends the test instead of hanging it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (holding < kLong && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(holding, kLong);
  // More short reads at once than the pool has readers: they take turns on the pool's.
  std::atomic<int> shortReads{0};
  std::vector<std::thread> shortOnes;
  for (int t = 0; t < 8; ++t) {
    shortOnes.emplace_back([&] {
      if (customersSeenByARead() == 0) ++shortReads;
    });
  }
  for (auto& th : shortOnes) th.join();
  EXPECT_EQ(shortReads, 8);
  release = true;
  for (auto& th : threads) th.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
}

TEST_F(DatabaseTest, AFileWithoutTheWriteAheadLogIsReadOnTheWriter) {
  Close();
  // A restored file keeps its journal mode; a reader beside a rollback journal would block the
  // writer's commits, so the reads go to the writer and see its state.
  {
    Reopen(dbPath());
    CloseReaders();  // a change of journal mode needs the file to itself
    auto writer = connect();
    execute(writer, "PRAGMA journal_mode = DELETE");
  }
  Reopen(dbPath());
  std::int64_t seen = -1;
  std::thread reader;
  {
    auto writer = connect();
    Transaction tx(writer);
    addCustomer(writer, "同一连接");
    reader = std::thread([&] { seen = customersSeenByARead(); });
    // The reader waits for the writer, so it can only see the row once committed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    tx.commit();
  }
  reader.join();
  EXPECT_EQ(seen, 1);
}

// A restore while reads run: none of them sees the closed database, and once the swap is done no
// read answers from the old file. The files carry a marker row, so each answer names its file.
TEST_F(DatabaseTest, ASwapWhileReadersRunClosesNoReadAndLeavesNoReadOnTheOldFile) {
  {
    auto writer = connect();
    addCustomer(writer, "旧文件");
  }
  TempDir other;
  const std::string replacement = other.file("new.db");
  {
    auto writer = connect();
    Statement(writer, "VACUUM INTO ?").bindAll(replacement).run();
  }
  {
    // Edit the copy on a connection of its own, so the open file stays as it is.
    Reopen(replacement);
    auto writer = connect();
    Statement(writer, "UPDATE customer SET name = '新文件'").run();
    execute(writer, "PRAGMA journal_mode = WAL");
  }
  Reopen(dbPath());

  constexpr int kReaders = 8;
  std::atomic<bool> stop{false};
  std::atomic<bool> swapped{false};
  std::atomic<int> reading{0};
  std::atomic<int> readsDuringMove{0};
  std::atomic<int> oldAfterSwap{0};
  std::atomic<int> afterSwap{0};
  std::vector<std::string> errors(kReaders);
  std::vector<std::thread> threads;
  for (int t = 0; t < kReaders; ++t) {
    threads.emplace_back([&, t] {
      errors[t] = errorOf([&] {
        while (!stop) {
          const bool startedAfterSwap = swapped;
          auto reader = t % 2 == 0 ? read() : longRead();
          ++reading;
          Statement name(reader, "SELECT name FROM customer");
          const bool rowFound = name.step();
          const std::string seen = rowFound ? name.columnText(0) : "";
          --reading;
          if (startedAfterSwap) {
            ++afterSwap;
            if (seen != "新文件") ++oldAfterSwap;
          }
        }
      });
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ReplaceOpenFile(
      [&] {
        readsDuringMove += reading.load();
        std::filesystem::rename(replacement, dbPath());
      },
      [] {});
  swapped = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop = true;
  for (auto& th : threads) th.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  EXPECT_EQ(readsDuringMove, 0) << "a read held a connection while the file was moved";
  EXPECT_GT(afterSwap, 0);
  EXPECT_EQ(oldAfterSwap, 0);
}

TEST_F(DatabaseTest, AfterCloseReadsFailAsTheWriterDoes) {
  Close();
  EXPECT_EQ(errorOf([] { read(); }), "数据库已关闭");
  Reopen(dbPath());
  EXPECT_EQ(customersSeenByARead(), 0);
}

}  // namespace
}  // namespace velmora::database
