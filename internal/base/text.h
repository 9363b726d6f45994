#pragma once
// UTF-8 text helpers shared by the validators and the database layer.
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// Removes leading and trailing characters that Unicode marks White_Space (blank, tab, line
// breaks, no-break space, U+3000 ideographic space and the rest of the 25).
std::string_view trimWhiteSpace(std::string_view text);

// Number of Unicode code points of valid UTF-8 text (bytes that do not continue a sequence).
std::size_t codePointCount(std::string_view text);

// ASCII-only case-insensitive equality, for JSON keys.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace velmora
