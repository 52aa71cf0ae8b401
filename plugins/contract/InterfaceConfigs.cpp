#include "plugins/contract/InterfaceConfigs.h"

#include <algorithm>
#include <utility>

InterfaceConfigs::InterfaceConfigs(std::unique_ptr<std::uint8_t[]> data, std::int32_t size) {
    Set(std::move(data), size);
}

InterfaceConfigs::InterfaceConfigs(std::span<const std::uint8_t> bytes) {
    const auto size = static_cast<std::int32_t>(bytes.size());
    auto block = NewBlock(size);
    std::copy(bytes.begin(), bytes.end(), block.get());
    Set(std::move(block), size);
}

void InterfaceConfigs::Set(std::unique_ptr<std::uint8_t[]> data, std::int32_t size) {
    data_ = std::move(data);
    // A size that cannot describe the block is never handed on.
    size_ = data_ != nullptr && size > 0 ? size : 0;
}

void InterfaceConfigs::Free() {
    data_.reset();
    size_ = 0;
}

std::span<const std::uint8_t> InterfaceConfigs::Bytes() const {
    if (data_ == nullptr) return {};
    return {data_.get(), static_cast<std::size_t>(size_)};
}

std::unique_ptr<std::uint8_t[]> InterfaceConfigs::NewBlock(std::int32_t size) {
    return std::make_unique<std::uint8_t[]>(size > 0 ? static_cast<std::size_t>(size) : 0);
}
