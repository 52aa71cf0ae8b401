#include "plugins/contract/InterfaceConfigs.h"

#include <algorithm>
#include <utility>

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

namespace {

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    return -1;
}

}  // namespace

QString InterfaceConfigs::ToHex() const {
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    QString text;
    text.reserve(static_cast<qsizetype>(size_) * 2);
    for (const std::uint8_t byte : Bytes()) {
        text += QChar(digits[byte >> 4]);
        text += QChar(digits[byte & 0x0F]);
    }
    return text;
}

bool InterfaceConfigs::FromHex(const QString& text) {
    Free();
    // A text longer than any size the record can hold keeps what fits.
    const auto pairs = std::min<qsizetype>(text.size() / 2, INT32_MAX);
    const auto size = static_cast<std::int32_t>(pairs);
    auto block = NewBlock(size);  // zeroed, so octets behind a bad pair stay 0
    for (qsizetype i = 0; i < pairs; ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) break;
        block[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    // A block of 0 octets is still a block: Set keeps it and reports size 0.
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
