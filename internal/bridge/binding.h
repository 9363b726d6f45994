#pragma once
// Typed binding: bindOperation(&Service::Login) deduces the parameter list from the member pointer,
// checks the argument count, decodes element i into parameter i, calls through std::apply and
// encodes the result.
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

#include "base/error.h"
#include "base/work.h"
#include "bridge/argument_shape.h"
#include "bridge/codec.h"
#include "bridge/json_writer.h"
#include "bridge/dispatcher.h"
#include "service/service.h"

namespace velmora::bridge {

// A call refused before the operation ran, with the bridge's own message.
struct Refusal : Error {
  using Error::Error;
};

// Limits on what a call may carry. Every argument the page sends is a handful of small records;
// the limits only stop a body like [{},{},…] from growing into gigabytes of parsed values.
inline constexpr int kMaxArgumentDepth = 32;
inline constexpr std::size_t kMaxArgumentValues = 100'000;

inline Json parseArguments(std::string_view argsJson) {
  const ArgumentShape shape = measureArguments(argsJson, kMaxArgumentDepth, kMaxArgumentValues);
  if (shape.depth > kMaxArgumentDepth) throw Refusal("参数嵌套层数过多");
  if (shape.values > kMaxArgumentValues) throw Refusal("参数包含的元素过多");
  Json args = Json::parse(argsJson, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) throw Refusal("参数不是有效的 JSON");
  if (!args.is_array()) throw Refusal("参数应为 JSON 数组");
  return args;
}

// Decodes the parsed arguments into the operation's parameters, calls it and encodes its result.
template <class R, class... Params>
std::string invokeParsed(service::Service& service, R (service::Service::*operation)(Params...), const Json& args) {
  constexpr size_t expected = sizeof...(Params);
  if (args.size() != expected) {
    throw Refusal("参数个数不对: 应为 " + std::to_string(expected) + " 个, 收到 " + std::to_string(args.size()) +
                  " 个");
  }
  std::tuple<std::decay_t<Params>...> values;
  [&]<size_t... I>(std::index_sequence<I...>) {
    auto one = [&](auto index, auto& slot) {
      try {
        decodeValue(args[index], slot);
      } catch (const DecodeFailure& failure) {
        std::string text = "第 " + std::to_string(index + 1) + " 个参数";
        if (!failure.where.empty()) text += "的字段 " + failure.where + " ";
        throw Refusal(text + "应为" + failure.expected);
      }
    };
    (void)one;
    (one(I, std::get<I>(values)), ...);
  }(std::index_sequence_for<Params...>{});

  if constexpr (std::is_void_v<R>) {
    std::apply([&](auto&... v) { (service.*operation)(std::move(v)...); }, values);
    return "null";
  } else {
    R result = std::apply([&](auto&... v) { return (service.*operation)(std::move(v)...); }, values);
    return toJsonText(result);
  }
}

template <class R, class... Params>
Dispatcher::Invoker bindOperation(R (service::Service::*operation)(Params...)) {
  return [operation](service::Service& service, std::string_view argsJson) -> std::string {
    return invokeParsed(service, operation, parseArguments(argsJson));
  };
}

// The id of a long call's progress reports, when the page sent one: one argument more than the
// operation takes, the object {"workId": "…"} (1 to 64 characters). It is taken off the array.
std::optional<std::string> takeWorkArgument(Json& args, std::size_t expected);

// A long operation that reports its progress and may be cancelled: callers that send only its own
// arguments get it as bindOperation gives it; a trailing work argument runs it as that work.
template <class R, class... Params>
Dispatcher::Invoker bindReporting(R (service::Service::*operation)(Params...)) {
  return [operation](service::Service& service, std::string_view argsJson) -> std::string {
    Json args = parseArguments(argsJson);
    const std::optional<std::string> id = takeWorkArgument(args, sizeof...(Params));
    if (!id) return invokeParsed(service, operation, args);
    work::Registered registered(*id);
    bool succeeded = false;
    struct Last {
      work::Work& work;
      const bool& succeeded;
      ~Last() { work.finish(succeeded); }
    } last{registered.work(), succeeded};
    std::string out = invokeParsed(service, operation, args);
    succeeded = true;
    return out;
  };
}

}  // namespace velmora::bridge
