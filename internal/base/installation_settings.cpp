/*
 * Reads the installation's JSON file over the built-in defaults and holds the settings in force
 * for the process. loadInstallationSettings checks the file, then the top-level names, and lets
 * applyKey and applyLimits overwrite just what the file gives. It works on a local object and
 * throws at the first problem, so a failed load leaves gSettings as it was. The caller puts a
 * result into force with setInstallationSettings.
 */
#include "base/installation_settings.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>
#include <vector>

#include "base/error.h"

namespace velmora {
namespace {

InstallationSettings gSettings;

// An absent key and an empty text both leave target at its default; null counts as present and is
// refused as no text.
void applyKey(const nlohmann::json& doc, const char* key, std::string& target, const std::string& path) {
  auto it = doc.find(key);
  if (it == doc.end()) return;
  if (!it->is_string()) {
    throw Error("安装设置文件 " + path + " 中的 " + key + " 应为文本");
  }
  const auto& value = it->get_ref<const std::string&>();
  if (!value.empty()) target = value;
}

constexpr const char* kThrottleKey = "signInThrottle";
// Must match the keys applied in loadInstallationSettings: one missing here is refused as unknown,
// one listed here but not applied would be accepted without effect.
const std::vector<std::string> kKnownKeys = {"initialAdminPassword", "backupPassphrase", kThrottleKey};

// One limit of the sign-in throttle with the range it may take.
struct Limit {
  const char* key;
  int SignInLimits::*member;
  int least;
  int most;
};
// This table drives the accepted names, the range checks and the numbers in the messages; a new
// limit needs a field in SignInLimits and a row here.
constexpr Limit kLimits[] = {
    {"delaySeconds", &SignInLimits::delaySeconds, 0, 60},
    {"longestDelaySeconds", &SignInLimits::longestDelaySeconds, 0, 600},
    {"accountLockFailures", &SignInLimits::accountLockFailures, 1, 1000},
    {"addressLockFailures", &SignInLimits::addressLockFailures, 1, 10000},
    {"lockMinutes", &SignInLimits::lockMinutes, 1, 1440},
};

// "A、B 和 C"
std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The separator depends on whether this is the last name: two names give "A 和 B", and a single
    // one stands alone.
    if (i > 0) text += i + 1 == names.size() ? " 和 " : "、";
    text += names[i];
  }
  return text;
}

// A misspelt key would otherwise leave its value at the default without a word, and a mistyped
// pass phrase key seals every package with the phrase every copy of the program knows.
void refuseUnknownKeys(const nlohmann::json& doc, const std::vector<std::string>& known, const std::string& prefix,
                       const std::string& path) {
  for (const auto& item : doc.items()) {
    if (std::find(known.begin(), known.end(), item.key()) == known.end()) {
      throw Error("安装设置文件 " + path + " 中有未知的设置项 " + prefix + item.key() + "，可用的设置项只有 " +
                  listed(known));
    }
  }
}

void applyLimits(const nlohmann::json& doc, SignInLimits& limits, const std::string& path) {
  auto it = doc.find(kThrottleKey);
  if (it == doc.end()) return;
  const std::string prefix = std::string(kThrottleKey) + ".";
  if (!it->is_object()) throw Error("安装设置文件 " + path + " 中的 " + kThrottleKey + " 应为 JSON 对象");
  std::vector<std::string> known;
  for (const auto& limit : kLimits) known.push_back(limit.key);
  refuseUnknownKeys(*it, known, prefix, path);
  for (const auto& limit : kLimits) {
    auto value = it->find(limit.key);
    if (value == it->end()) continue;
    const bool whole = value->is_number_integer() || value->is_number_unsigned();
    // A value that is not whole becomes one below the minimum, so the single range test refuses it
    // too: "15" for lockMinutes turns into 0, under the minimum of 1. Comparing in 64 bits comes
    // before the cast to int, which could turn 4294967301 into 5.
    const auto number = whole ? value->get<std::int64_t>() : std::int64_t{limit.least} - 1;
    if (number < limit.least || number > limit.most) {
      throw Error("安装设置文件 " + path + " 中的 " + prefix + limit.key + " 应为 " + std::to_string(limit.least) +
                  " 到 " + std::to_string(limit.most) + " 之间的整数");
    }
    limits.*limit.member = static_cast<int>(number);
  }
}

}  // namespace

InstallationSettings loadInstallationSettings(const std::string& path) {
  InstallationSettings settings;
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // Tested before ec, because a missing file may set ec as well and must still give the defaults.
  if (status.type() == std::filesystem::file_type::not_found) return settings;
  if (ec) throw Error::wrap("读取安装设置文件失败 " + path, ec.message());
  if (!std::filesystem::is_regular_file(status)) throw Error("安装设置文件 " + path + " 不是普通文件");

  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  // Catches a failed open. An empty file gets past this and is refused below as invalid JSON.
  if (!in) throw Error("读取安装设置文件失败 " + path);

  // Parse errors name only the place, never the content: the file holds secrets.
  nlohmann::json doc = nlohmann::json::parse(buffer.str(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) throw Error("安装设置文件 " + path + " 不是有效的 JSON");
  if (!doc.is_object()) throw Error("安装设置文件 " + path + " 应为 JSON 对象");
  refuseUnknownKeys(doc, kKnownKeys, "", path);
  applyKey(doc, "initialAdminPassword", settings.initialAdminPassword, path);
  applyKey(doc, "backupPassphrase", settings.backupPassphrase, path);
  applyLimits(doc, settings.signInThrottle, path);
  return settings;
}

const InstallationSettings& installationSettings() { return gSettings; }

void setInstallationSettings(InstallationSettings settings) { gSettings = std::move(settings); }

}  // namespace velmora
