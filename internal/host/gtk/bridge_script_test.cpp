/*
 * Checks the texts of the bridge without a web view: envelopes are parsed back as JSON, the script
 * is searched for its literals, and call messages and keys are tried with well-formed and
 * malformed input.
 */
#include "host/gtk/bridge_script.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velmora::host::gtk {
namespace {

using nlohmann::json;

TEST(Envelopes, CarryTheValueOrTheTextUnchanged) {
  EXPECT_EQ(json::parse(successEnvelope("{\"userId\":1}")), json({{"ok", true}, {"value", {{"userId", 1}}}}));
  EXPECT_EQ(json::parse(successEnvelope("null")), json({{"ok", true}, {"value", nullptr}}));
  // Quotes, a backslash and a line break need JSON escapes, and the empty text must still come
  // back as an error.
  for (const std::string text : {"账号或密码错误", "带\"引号\"与\\反斜杠", "两行\n文本", "</script>", ""}) {
    EXPECT_EQ(json::parse(errorEnvelope(text)), json({{"ok", false}, {"error", text}})) << text;
  }
}

TEST(Envelopes, ReplaceBrokenUtf8InsteadOfFailing) {
  // A lone 0xff is never valid UTF-8; the expected bytes ef bf bd are U+FFFD, and the characters
  // around it survive.
  const json parsed = json::parse(errorEnvelope("坏\xff字节"));
  EXPECT_EQ(parsed["error"], "坏\xef\xbf\xbd字节");
}

// The literals must match to the character, as the script body refers to names and key by these
// declarations.
TEST(BridgeScript, NamesEveryOperationAndCarriesTheKey) {
  const std::string script = bridgeScript({"Login", "ListUsers"}, "0123abcd");
  EXPECT_NE(script.find(R"(const names = ["Login","ListUsers"];)"), std::string::npos) << script;
  EXPECT_NE(script.find(R"(const key = "0123abcd";)"), std::string::npos) << script;
  EXPECT_NE(script.find(R"(window.webkit.messageHandlers["velmoraBridge"])"), std::string::npos);
}

// Only the first two line breaks separate, so a third stays in the arguments. Empty parts are
// accepted here; whether the key is right is for sameKey to decide.
TEST(CallMessage, SplitsKeyNameAndArguments) {
  const struct {
    const char* text;
    bool parsed;
    const char* key;
    const char* name;
    const char* args;
  } cases[] = {
      {"k1\nLogin\n[\"admin\",\"x\"]", true, "k1", "Login", R"(["admin","x"])"},
      {"k1\nEcho\n[\"a\\nb\"]", true, "k1", "Echo", R"(["a\nb"])"},
      {"k1\nEcho\n[\"中\n文\"]", true, "k1", "Echo", "[\"中\n文\"]"},  // the rest is the arguments
      {"\nLogout\n[]", true, "", "Logout", "[]"},
      {"k1\n\n", true, "k1", "", ""},
      {"k1\nLogout", false, "", "", ""},
      {"k1 Logout []", false, "", "", ""},
      {"", false, "", "", ""},
  };
  for (const auto& c : cases) {
    const auto message = parseCallMessage(c.text);
    // Malformed rows expect std::nullopt and are skipped below, so their empty strings are never
    // compared.
    ASSERT_EQ(message.has_value(), c.parsed) << c.text;
    if (!message) continue;
    EXPECT_EQ(message->key, c.key) << c.text;
    EXPECT_EQ(message->name, c.name) << c.text;
    EXPECT_EQ(message->args, c.args) << c.text;
  }
}

TEST(CallKey, IsFreshHexOf128Bits) {
  const std::string a = newCallKey();
  const std::string b = newCallKey();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  // Two keys of 128 random bits being equal by chance is too unlikely to make this flaky.
  EXPECT_NE(a, b);
}

TEST(CallKey, MatchesOnlyTheSameText) {
  EXPECT_TRUE(sameKey("00ff", "00ff"));
  // Covers a difference in the last and in the first character, a shorter, a longer and an empty
  // text, and the same digits in upper case.
  for (const char* other : {"00fe", "10ff", "00f", "00ff0", "", "00FF"}) EXPECT_FALSE(sameKey("00ff", other)) << other;
}

}  // namespace
}  // namespace velmora::host::gtk
