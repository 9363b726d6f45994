#include "base/installation_settings.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "base/error.h"

namespace velmora {
namespace {

InstallationSettings gSettings;

void applyKey(const nlohmann::json& doc, const char* key, std::string& target, const std::string& path) {
  auto it = doc.find(key);
  if (it == doc.end()) return;
  if (!it->is_string()) {
    throw Error("安装设置文件 " + path + " 中的 " + key + " 应为文本");
  }
  const auto& value = it->get_ref<const std::string&>();
  if (!value.empty()) target = value;
}

constexpr const char* kKnownKeys[] = {"initialAdminPassword", "backupPassphrase"};

// A misspelt key would otherwise leave its value at the default without a word, and a mistyped
// pass phrase key seals every package with the phrase every copy of the program knows.
void refuseUnknownKeys(const nlohmann::json& doc, const std::string& path) {
  for (const auto& item : doc.items()) {
    bool known = false;
    for (const char* key : kKnownKeys) known = known || item.key() == key;
    if (!known) {
      throw Error("安装设置文件 " + path + " 中有未知的设置项 " + item.key() + "，可用的设置项只有 " +
                  kKnownKeys[0] + " 和 " + kKnownKeys[1]);
    }
  }
}

}  // namespace

InstallationSettings loadInstallationSettings(const std::string& path) {
  InstallationSettings settings;
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return settings;
  if (ec) throw Error::wrap("读取安装设置文件失败 " + path, ec.message());
  if (!std::filesystem::is_regular_file(status)) throw Error("安装设置文件 " + path + " 不是普通文件");

  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (!in) throw Error("读取安装设置文件失败 " + path);

  // Parse errors name only the place, never the content: the file holds secrets.
  nlohmann::json doc = nlohmann::json::parse(buffer.str(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) throw Error("安装设置文件 " + path + " 不是有效的 JSON");
  if (!doc.is_object()) throw Error("安装设置文件 " + path + " 应为 JSON 对象");
  refuseUnknownKeys(doc, path);
  applyKey(doc, "initialAdminPassword", settings.initialAdminPassword, path);
  applyKey(doc, "backupPassphrase", settings.backupPassphrase, path);
  return settings;
}

const InstallationSettings& installationSettings() { return gSettings; }

void setInstallationSettings(InstallationSettings settings) { gSettings = std::move(settings); }

}  // namespace velmora
