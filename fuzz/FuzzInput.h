#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

// The front of a fuzz input: the choices a target makes (which decoder, which request it answers)
// before the octets under test. An input too short for a choice gets zeros.
namespace fuzz {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}
    explicit Input(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

    // The next n octets (fewer at the end) as an input of their own.
    Input Take(std::size_t n) {
        const auto part = rest_.first(std::min(n, rest_.size()));
        rest_ = rest_.subspan(part.size());
        return Input(part);
    }

    std::uint8_t Byte() {
        if (rest_.empty()) return 0;
        const std::uint8_t b = rest_[0];
        rest_ = rest_.subspan(1);
        return b;
    }
    std::uint16_t Word() {
        const std::uint16_t high = Byte();
        return static_cast<std::uint16_t>(high << 8 | Byte());
    }
    std::uint32_t Long() {
        const std::uint32_t high = Word();
        return high << 16 | Word();
    }
    std::span<const std::uint8_t> Rest() const { return rest_; }

private:
    std::span<const std::uint8_t> rest_;
};

}  // namespace fuzz
