/*
 * Measures JSON nesting and value count in a single streaming pass. The parser reports each token
 * to ShapeCounter, whose callbacks update the shape and return false to stop once a limit is
 * passed. The shape then holds a figure above the limit, which is how a caller can tell that it
 * was exceeded.
 */
#include "bridge/argument_shape.h"

#include <nlohmann/json.hpp>
#include <string>

namespace velmora::bridge {
namespace {

// A SAX handler that only counts; returning false ends the parse at once.
class ShapeCounter : public nlohmann::json_sax<nlohmann::json> {
 public:
  ShapeCounter(int depthLimit, std::size_t valueLimit) : depthLimit_(depthLimit), valueLimit_(valueLimit) {}

  ArgumentShape shape;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(); }
  // Keys are not counted: {"a":1} has two values, the object and the 1.
  bool key(string_t&) override { return true; }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Counts before comparing, so the value that breaks the limit leaves values at valueLimit_ + 1.
  bool value() { return ++shape.values <= valueLimit_; }
  bool open() {
    ++depth_;
    // Recorded before the limit check, so a refused container still shows in depth. For [[1,2],{}]
    // the result is depth 2 and 5 values.
    if (depth_ > shape.depth) shape.depth = depth_;
    return value() && depth_ <= depthLimit_;
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  int depthLimit_;
  std::size_t valueLimit_;
};

}  // namespace

ArgumentShape measureArguments(std::string_view json, int depthLimit, std::size_t valueLimit) {
  ShapeCounter counter(depthLimit, valueLimit);
  nlohmann::json::sax_parse(json.begin(), json.end(), &counter, nlohmann::json::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  return counter.shape;
}

}  // namespace velmora::bridge
