#include "bridge/dispatcher.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "base/error.h"
#include "base/os_cause.h"
#include "service/service.h"

namespace velmora::bridge {

Dispatcher::Dispatcher(service::Service& service) : service_(service) { registerOperations(*this); }

void Dispatcher::add(std::string name, Invoker invoker) { table_.emplace(std::move(name), std::move(invoker)); }

bool Dispatcher::has(std::string_view name) const { return table_.find(name) != table_.end(); }

std::vector<std::string> Dispatcher::names() const {
  std::vector<std::string> out;
  out.reserve(table_.size());
  for (const auto& [name, invoker] : table_) out.push_back(name);
  return out;
}

void Dispatcher::holdCallsUntil(std::shared_future<void> ready) { ready_ = std::move(ready); }

Reply Dispatcher::call(std::string_view name, std::string_view argsJson) const {
  Reply reply;
  if (ready_.valid()) {
    try {
      // A copy of its own per call: waiting on one shared_future from several threads is not safe.
      std::shared_future<void>(ready_).get();
    } catch (const std::exception& e) {
      reply.error = e.what();
      return reply;
    }
  }
  auto it = table_.find(name);
  if (it == table_.end()) {
    reply.error = "未知的操作: " + std::string(name);
    return reply;
  }
  try {
    reply.value = it->second(service_, argsJson);
    reply.ok = true;
  } catch (const Error& e) {
    reply.error = e.text();
  } catch (const std::bad_alloc&) {
    reply.error = "内存不足";
  } catch (const std::filesystem::filesystem_error& e) {
    // The file seam answers its own Chinese messages; one that slips past still names its cause.
    reply.error = "文件操作失败: " + osErrorCause(e.code().value());
  } catch (const std::system_error& e) {
    reply.error = "系统调用失败: " + osErrorCause(e.code().value());
  } catch (const std::exception& e) {
    // Nothing else should reach here; if it does, the page still gets a text, not a dead call.
    reply.error = std::string("内部错误: ") + e.what();
  }
  return reply;
}

}  // namespace velmora::bridge
