// Built twice by the record_fields_check test: as it is it must compile; with
// VELMORA_DROP_A_FIELD the field list misses a member and the build must fail on that.
#include <cstdint>
#include <string>

#include "bridge/codec.h"

namespace velmora::model {

struct Sample {
  std::int64_t id = 0;
  std::string name;
  double amount = 0;
};

template <>
struct RecordFields<Sample> {
#ifdef VELMORA_DROP_A_FIELD
  static constexpr auto fields = std::make_tuple(field("id", &Sample::id), field("name", &Sample::name));
#else
  static constexpr auto fields =
      std::make_tuple(field("id", &Sample::id), field("name", &Sample::name), field("amount", &Sample::amount));
#endif
};

}  // namespace velmora::model

int main() { return velmora::bridge::encodeValue(velmora::model::Sample{}).size() == 3 ? 0 : 1; }
