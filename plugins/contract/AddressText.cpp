/*
 * Formats an int as decimal text in one static buffer that all calls share.
 */
#include "plugins/contract/AddressText.h"

#include <charconv>

namespace contract {

const char* AddressText(int address) {
    // "-2147483648" and its terminator.
    static char buffer[12];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer - 1, address).ptr;
    *end = '\0';
    return buffer;
}

}  // namespace contract
