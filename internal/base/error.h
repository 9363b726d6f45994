#pragma once
// The one error type of the program. It carries the text the user sees, unchanged,
// and is thrown from every layer; the bridge catches it once and hands the text to the page.
#include <exception>
#include <string>
#include <string_view>

namespace velmora {

class Error : public std::exception {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}

  // "prefix: cause", the shape of every message that passes on an underlying error.
  static Error wrap(std::string_view prefix, std::string_view cause) {
    std::string text(prefix);
    text += ": ";
    text += cause;
    return Error(std::move(text));
  }
  static Error wrap(std::string_view prefix, const std::exception& cause) {
    return wrap(prefix, std::string_view(cause.what()));
  }

  const std::string& text() const noexcept { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// An Error that is only a cause, thrown as a type of its own by a step whose caller catches it by
// that type and puts its own words in front.
class CauseError : public Error {
 public:
  explicit CauseError(std::string cause) : Error(std::move(cause)) {}
  const std::string& cause() const noexcept { return text(); }
};

// The answer of a long call stopped on request: "已取消", or a text of its own saying what stays.
// It is never wrapped in a step's prefix: the user asked for it, nothing failed.
class Cancelled : public Error {
 public:
  Cancelled() : Error("已取消") {}
  explicit Cancelled(std::string text) : Error(std::move(text)) {}
};

// Runs fn and answers its value; an Error it throws comes back as "PREFIX: cause" (a Cancelled
// passes as it is). Only the failure is touched, so a step that succeeds costs nothing extra.
template <class Fn>
auto withPrefix(std::string_view failurePrefix, Fn&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const Cancelled&) {
    throw;
  } catch (const Error& e) {
    throw Error::wrap(failurePrefix, e.text());
  }
}

}  // namespace velmora
