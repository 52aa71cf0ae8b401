#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <span>

namespace platform {
class IniFile;
}

// The settings block of one network's interface, opaque to the program: its layout and its one
// accepted size are the plug-in's. The record owns its block. Every module allocates blocks with
// new std::uint8_t[] and releases them with delete[] (the modules share one C++ runtime), so a
// block made by a plug-in may be replaced or released by the program, and the reverse.
class InterfaceConfigs {
public:
    InterfaceConfigs() = default;  // no block, size 0
    // Takes ownership of data, which holds size octets.
    InterfaceConfigs(std::unique_ptr<std::uint8_t[]> data, std::int32_t size);
    // A record holding a copy of bytes.
    explicit InterfaceConfigs(std::span<const std::uint8_t> bytes);
    InterfaceConfigs(const InterfaceConfigs&) = delete;
    InterfaceConfigs& operator=(const InterfaceConfigs&) = delete;

    // Releases the old block, then takes ownership of data with size.
    void Set(std::unique_ptr<std::uint8_t[]> data, std::int32_t size);
    // Releases the block; afterwards no block and size 0.
    void Free();

    std::uint8_t* GetData() const { return data_.get(); }
    std::int32_t GetSize() const { return size_; }
    std::span<const std::uint8_t> Bytes() const;

    // The block as two upper-case hexadecimal digits per octet, high nibble first.
    QString ToHex() const;
    // Replaces the block with size text.size() / 2 (an odd last character is ignored), converting pairs
    // up to the first that is not two hexadecimal digits; the octets behind it are 0. Always true.
    bool FromHex(const QString& text);
    // Reads key of section; a non-empty value goes through FromHex and gives true, an empty or absent
    // one gives false and leaves the record as it was.
    bool LoadFromIni(const platform::IniFile& ini, const QString& section, const QString& key);
    // Writes ToHex() as key of section; always true (a write failure throws platform::Error).
    bool SaveToIni(platform::IniFile& ini, const QString& section, const QString& key) const;

    // A zeroed block of size octets from the shared allocation pair.
    static std::unique_ptr<std::uint8_t[]> NewBlock(std::int32_t size);

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::int32_t size_ = 0;
};
