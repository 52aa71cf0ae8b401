#pragma once

#include <cstdint>
#include <memory>
#include <span>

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

    // A zeroed block of size octets from the shared allocation pair.
    static std::unique_ptr<std::uint8_t[]> NewBlock(std::int32_t size);

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::int32_t size_ = 0;
};
