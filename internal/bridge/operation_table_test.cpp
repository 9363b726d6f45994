// Every operation declared on the service is in the bridge's table. A declaration the table lacks
// still compiles, and the page would only learn of it as "未知的操作" at run time; here the public
// declarations of service.h are read and compared with the table's names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "bridge/dispatcher.h"
#include "service/service.h"

namespace velmora::bridge {
namespace {

std::string withoutComments(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "//") == 0) {
      i = text.find('\n', i);
      if (i == std::string::npos) break;
    } else if (text.compare(i, 2, "/*") == 0) {
      i = text.find("*/", i);
      if (i == std::string::npos) break;
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

// The names of the member functions in the public part of `class Service`, static ones left out
// (they are not called on the object the page talks to).
std::set<std::string> publicOperations(const std::string& header) {
  const std::string text = withoutComments(header);
  std::set<std::string> names;
  const auto start = text.find("class Service {");
  if (start == std::string::npos) return names;
  auto at = text.find("public:", start);
  if (at == std::string::npos) return names;
  at += 7;
  auto end = text.find("};", at);
  for (const char* stop : {"private:", "protected:"}) end = std::min(end, text.find(stop, at));
  const std::string body = text.substr(at, end - at);
  std::size_t from = 0;
  for (std::size_t semicolon; (semicolon = body.find(';', from)) != std::string::npos; from = semicolon + 1) {
    std::string declaration = body.substr(from, semicolon - from);
    const auto first = declaration.find_first_not_of(" \t\n");
    if (first == std::string::npos) continue;
    declaration.erase(0, first);
    if (declaration.rfind("static ", 0) == 0 || declaration.rfind("using ", 0) == 0 ||
        declaration.rfind("friend ", 0) == 0) {
      continue;
    }
    auto paren = declaration.find('(');
    if (paren == std::string::npos) continue;  // a data member
    while (paren > 0 && std::isspace(static_cast<unsigned char>(declaration[paren - 1]))) --paren;
    auto begin = paren;
    while (begin > 0 && (std::isalnum(static_cast<unsigned char>(declaration[begin - 1])) || declaration[begin - 1] == '_')) {
      --begin;
    }
    const std::string name = declaration.substr(begin, paren - begin);
    if (!name.empty() && name != "Service") names.insert(name);
  }
  return names;
}

TEST(OperationTable, TheDeclarationReaderFindsThePublicMemberFunctionsOnly) {
  const std::string header = R"(
class Other {
 public:
  void NotThis();
};
class Service {
 public:
  // Says "Commented(x);" in passing.
  model::PageResult<model::Customer> ListThings(model::Query query);
  void Plain();
  std::int64_t Spread(
      std::int64_t id,
      std::string text);
  /* void Hidden(); */
  static void SetContext(std::shared_ptr<platform::HostContext> context);
 private:
  void Inner();
};
)";
  EXPECT_EQ(publicOperations(header), (std::set<std::string>{"ListThings", "Plain", "Spread"}));
}

TEST(OperationTable, EveryPublicOperationOfTheServiceIsInTheTableAndNothingElse) {
  std::ifstream in(VELMORA_SERVICE_HEADER);
  ASSERT_TRUE(in) << VELMORA_SERVICE_HEADER;
  const std::set<std::string> declared = publicOperations(std::string(std::istreambuf_iterator<char>(in), {}));
  ASSERT_GT(declared.size(), 40u) << "the reader found too few declarations to be reading service.h";

  service::Service svc;
  const Dispatcher dispatcher(svc);
  const auto names = dispatcher.names();
  const std::set<std::string> published(names.begin(), names.end());

  std::string missing;
  for (const auto& name : declared) {
    if (!published.count(name)) missing += " " + name;
  }
  std::string unknown;
  for (const auto& name : published) {
    if (!declared.count(name)) unknown += " " + name;
  }
  EXPECT_EQ(missing, "") << "declared in service.h but missing from bridge/operations.cpp";
  EXPECT_EQ(unknown, "") << "in the table but not a public operation of service.h";
}

}  // namespace
}  // namespace velmora::bridge
