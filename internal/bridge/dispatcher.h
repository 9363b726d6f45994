#pragma once
// The table of operations by name that both window hosts call. Arguments arrive as a JSON array,
// one element per parameter; they are decoded into the parameter types before the operation
// runs, and the result is encoded back. Nothing here throws: every outcome is a Reply.
#include <functional>
#include <future>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::service {
class Service;
}

namespace velmora::bridge {

struct Reply {
  bool ok = false;
  std::string value = "null";  // the result as JSON text when ok ("null" for no value)
  std::string error;           // the text the page shows when not ok
};

class Dispatcher {
 public:
  // Decoded arguments in, encoded JSON result out; throws velmora::Error or a refusal.
  using Invoker = std::function<std::string(service::Service&, std::string_view argsJson)>;

  explicit Dispatcher(service::Service& service);

  bool has(std::string_view name) const;
  // The operation names, sorted; the hosts publish them to the page.
  std::vector<std::string> names() const;

  // Runs the operation on the calling thread. argsJson must be a JSON array of the arguments.
  Reply call(std::string_view name, std::string_view argsJson) const;

  void add(std::string name, Invoker invoker);

  // Calls wait until ready has finished: the program opens its data beside the window's start,
  // and no operation may reach the service before that. A failed start answers its error to
  // every call. Set once, before the first call.
  void holdCallsUntil(std::shared_future<void> ready);

 private:
  service::Service& service_;
  std::shared_future<void> ready_;
  std::map<std::string, Invoker, std::less<>> table_;
};

// Every operation the page may call, registered on a dispatcher.
void registerOperations(Dispatcher& dispatcher);

}  // namespace velmora::bridge
