// Stored-time parsing: any text either answers nothing or a time that writes back as RFC 3339 text
// which both readers take back to the same microsecond.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/timestamp.h"

namespace {

using namespace std::chrono;

// formatRfc3339 writes four-digit years; an offset can carry a time just past either end.
bool fourDigitYear(velmora::Microseconds t) {
  const year_month_day ymd{floor<days>(t)};
  return ymd.year() >= year{0} && ymd.year() <= year{9999};
}

void roundTrip(velmora::Microseconds t) {
  if (!fourDigitYear(t)) return;
  const std::string text = velmora::formatRfc3339(t);
  const auto again = velmora::parseRfc3339(text);
  const auto stored = velmora::parseStoredTime(text);
  if (!again || *again != t || !stored || *stored != t) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto t = velmora::parseStoredTime(text)) roundTrip(*t);
  if (auto t = velmora::parseRfc3339(text)) roundTrip(*t);
  return 0;
}
