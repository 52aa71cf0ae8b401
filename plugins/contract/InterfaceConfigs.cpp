#include "plugins/contract/InterfaceConfigs.h"

#include <algorithm>
#include <utility>

#include "platform/HexText.h"
#include "platform/IniFile.h"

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

QString InterfaceConfigs::ToHex() const {
    return platform::toHexText(Bytes());
}

bool InterfaceConfigs::FromHex(const QString& text) {
    Free();
    // A text longer than any size the record can hold keeps what fits.
    const auto size = static_cast<std::int32_t>(std::min<qsizetype>(text.size() / 2, INT32_MAX));
    auto block = NewBlock(size);  // zeroed, so the octets behind a bad pair stay 0
    platform::fromHexText(text, {block.get(), static_cast<std::size_t>(size)});
    // A block of 0 octets is still a block; the record reports size 0 for it.
    Set(std::move(block), size);
    return true;
}

bool InterfaceConfigs::LoadFromIni(const platform::IniFile& ini, const QString& section, const QString& key) {
    const QString text = ini.ReadString(section, key);
    if (text.isEmpty()) return false;
    return FromHex(text);
}

bool InterfaceConfigs::SaveToIni(platform::IniFile& ini, const QString& section, const QString& key) const {
    ini.WriteString(section, key, ToHex());
    return true;
}
