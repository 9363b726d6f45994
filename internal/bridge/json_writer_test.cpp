/*
 * Holds the direct JSON writer against encodeValue() followed by dumpJson(), first on hand-filled
 * records and then on 2000 random strings joined from whole and broken UTF-8 pieces.
 */
#include "bridge/json_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "model/customer.h"
#include "model/project.h"

namespace velmora::bridge {
namespace {

// The direct writer must say exactly what building the JSON tree and dumping it says.
TEST(JsonWriter, WritesWhatTheTreeWouldForEveryKindOfValue) {
  model::ProjectDetail detail;
  detail.project.id = 9007199254740993;
  detail.project.projectName = "引号\"反斜杠\\换行\n制表\t控制\x01尾";
  detail.project.contractAmount = 12800.5;
  detail.project.paidAmount = 0.1 + 0.2;
  detail.project.dueAmount = std::numeric_limits<double>::quiet_NaN();
  detail.project.createTime = Timestamp::at(Microseconds{std::chrono::microseconds{1740817800500000}});
  detail.plans.push_back({1, 2, "2025-01-01", 1e21});
  detail.records.push_back({3, 2, "2025-02-01", -0.0, "\xF0\x9F\x98\x80 表情"});
  model::ProjectLog log;
  // E4 B8 begins a three-byte character that never ends, so both bytes together become one U+FFFD.
  log.content = "半个字\xE4\xB8";
  detail.logs.push_back(log);
  EXPECT_EQ(toJsonText(detail), dumpJson(encodeValue(detail)));
  model::CustomerDetail empty;
  EXPECT_EQ(toJsonText(empty), dumpJson(encodeValue(empty)));
}

TEST(JsonWriter, BrokenUtf8IsReplacedAsTheLibraryReplacesIt) {
  std::mt19937 rng(7);
  const std::string pieces[] = {"a", "中", "\xF0\x9F\x98\x80", "\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xE4\xB8",
                                "\xF4\x90\x80\x80", "\x80", "\"", "\x1f", "\xC2\xA0"};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    // Chance neighbours matter as well: E4 B8 followed by 80 makes a whole character that must not
    // be replaced.
    for (int i = 0; i < 6; ++i) text += pieces[rng() % std::size(pieces)];
    std::string direct;
    appendJsonString(direct, text);
    ASSERT_EQ(direct, dumpJson(Json(text))) << round;
  }
}

}  // namespace
}  // namespace velmora::bridge
