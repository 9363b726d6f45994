/*
 * Parses envelopes back and compares them as JSON values, so key order and spacing do not matter.
 * The script is searched as text and not run, so there the spacing does count.
 */
#include "platform/gtk/bridge_script.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velmora::platform::gtk {
namespace {

using nlohmann::json;

TEST(Envelopes, CarryTheValueOrTheTextUnchanged) {
  EXPECT_EQ(json::parse(successEnvelope("{\"userId\":1}")), json({{"ok", true}, {"value", {{"userId", 1}}}}));
  EXPECT_EQ(json::parse(successEnvelope("null")), json({{"ok", true}, {"value", nullptr}}));
  for (const std::string text : {"账号或密码错误", "带\"引号\"与\\反斜杠", "两行\n文本", "</script>", ""}) {
    EXPECT_EQ(json::parse(errorEnvelope(text)), json({{"ok", false}, {"error", text}})) << text;
  }
}

TEST(Envelopes, ReplaceBrokenUtf8InsteadOfFailing) {
  // The byte ff can occur nowhere in UTF-8. Its replacement U+FFFD is the three bytes ef bf bd,
  // and the characters on both sides must survive.
  const json parsed = json::parse(errorEnvelope("坏\xff字节"));
  EXPECT_EQ(parsed["error"], "坏\xef\xbf\xbd字节");
}

TEST(BridgeScript, NamesEveryOperationAndCarriesTheKey) {
  const std::string script = bridgeScript({"Login", "ListUsers"}, "0123abcd");
  EXPECT_NE(script.find(R"(const names = ["Login","ListUsers"];)"), std::string::npos) << script;
  EXPECT_NE(script.find(R"(const key = "0123abcd";)"), std::string::npos) << script;
  EXPECT_NE(script.find(R"(window.webkit.messageHandlers["velmoraBridge"])"), std::string::npos);
}

TEST(CallKey, IsFreshHexOf128Bits) {
  const std::string a = newCallKey();
  const std::string b = newCallKey();
  // 128 bits at four bits per hex digit make 32 characters.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, b);
}

TEST(CallKey, MatchesOnlyTheSameText) {
  EXPECT_TRUE(sameKey("00ff", "00ff"));
  // In turn: last digit changed, first digit changed, one short, one extra, empty, upper case.
  for (const char* other : {"00fe", "10ff", "00f", "00ff0", "", "00FF"}) EXPECT_FALSE(sameKey("00ff", other)) << other;
}

}  // namespace
}  // namespace velmora::platform::gtk
