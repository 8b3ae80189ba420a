#pragma once

#include <array>
#include <cstddef>

// The two hexadecimal digits of every byte, high digit first, in the case of the digits given:
// a picture's hundred thousand digits are written a byte at a time from this table.
constexpr std::array<std::array<char, 2>, 256> HexDigitPairs(const char (&digits)[17])
{
    std::array<std::array<char, 2>, 256> pairs{};
    for (std::size_t byte = 0; byte < pairs.size(); ++byte)
        pairs[byte] = {digits[byte >> 4], digits[byte & 0x0F]};
    return pairs;
}
