/*
 * Tests the block operations of Equipamento around a CRC field: the CRC-16/ARC step, UpdateCrc,
 * copying bytes in from buffers and other blocks, and reading chunks out. makeEquip gives an
 * equipment with a fresh block and an unsigned CRC variable of chosen offset, size and byte order.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "model/Equipamento.h"
#include "platform/Errors.h"

namespace {

std::vector<int> bytesOf(const ObjetoDados& b) {
    std::vector<int> out;
    for (std::uint32_t i = 0; i < b.Size(); ++i)
        out.push_back(b.GetByte(i));
    return out;
}

// An equipment of `size` bytes whose CRC field lies at `crcOffset`.
std::unique_ptr<Equipamento> makeEquip(std::uint32_t size, std::uint32_t crcOffset, bool lsb,
                                       std::uint8_t crcSize = 2) {
    auto e = std::make_unique<Equipamento>();
    e->CreateBlock(size);
    e->SetCrcVar(std::make_unique<Var::VarUnsigned>(e->GetBlock(), crcOffset, u"CRC"_qs, u"0"_qs, QString(),
                                                    QString(), crcSize, lsb, 0, 65535, 0));
    return e;
}

// Writes the text's bytes without its terminating zero.
void putText(ObjetoDados& b, std::uint32_t at, const char* text) {
    for (std::size_t i = 0; i < std::strlen(text); ++i)
        b.SetByte(at + i, static_cast<std::uint8_t>(text[i]));
}

}  // namespace

TEST(Crc16Arc, CheckValue) {
    std::uint16_t crc = 0;
    for (char c : std::string("123456789"))
        crc = Equipamento::Crc16Step(crc, static_cast<std::uint8_t>(c));
    // 0xBB3D is the standard CRC-16/ARC check value for "123456789" with a starting value of 0.
    EXPECT_EQ(crc, 0xBB3D);
}

TEST(UpdateCrc, StoresTheCrcOfTheBlockWithItsFieldZeroed) {
    struct Case {
        std::uint32_t crcOffset;
        std::uint32_t textOffset;
        bool lsb;
        int first, second;
    };
    // With the field first, the zeroed field comes before the text, and leading zero bytes keep a
    // zero CRC at zero, so 0xBB3D reappears. With the field last, the two trailing zeros change
    // the CRC to 0xE350.
    const Case cases[] = {
        {0, 2, true, 0x3D, 0xBB},
        {0, 2, false, 0xBB, 0x3D},
        {9, 0, true, 0x50, 0xE3},
        {9, 0, false, 0xE3, 0x50},
    };
    for (const auto& c : cases) {
        auto e = makeEquip(11, c.crcOffset, c.lsb);
        putText(*e->GetBlock(), c.textOffset, "123456789");
        e->GetBlock()->SetByte(c.crcOffset, 0x55);  // what the field held before does not count
        e->UpdateCrc();
        EXPECT_EQ(e->GetBlock()->GetByte(c.crcOffset), c.first);
        EXPECT_EQ(e->GetBlock()->GetByte(c.crcOffset + 1), c.second);
        const auto once = bytesOf(*e->GetBlock());
        // A second run must give the same bytes, which shows the stored CRC is not fed into the
        // new one.
        e->UpdateCrc();
        EXPECT_EQ(bytesOf(*e->GetBlock()), once);
    }
}

TEST(UpdateCrc, ZeroBlockGetsZero) {
    auto e = makeEquip(16, 4, true);
    e->UpdateCrc();
    EXPECT_EQ(e->DataToHex(), QString(32, u'0'));
}

TEST(UpdateCrc, FailsWithoutATwoByteFieldAndLeavesTheBlock) {
    Equipamento e;
    e.CreateBlock(4);
    e.DataFromHex(u"01020304"_qs);
    EXPECT_THROW(e.UpdateCrc(), platform::Error);
    EXPECT_EQ(e.DataToHex(), u"01020304"_qs);

    // A field of another size would hold no CRC, or part of one.
    for (std::uint8_t size : {0, 1, 3, 4}) {
        auto other = makeEquip(4, 0, true, size);
        other->DataFromHex(u"01020304"_qs);
        EXPECT_THROW(other->UpdateCrc(), platform::Error) << int{size};
        EXPECT_EQ(other->DataToHex(), u"01020304"_qs);
    }

    // A two-byte field at offset 3 ends past the four-byte block.
    auto outside = makeEquip(4, 3, true);
    EXPECT_THROW(outside->UpdateCrc(), platform::Error);
}

TEST(BlockCopies, BufferAndBlockSources) {
    auto e = makeEquip(4, 0, true);
    const std::uint8_t buffer[] = {1, 2, 3, 4, 5};
    // The buffer holds five bytes, but only the block's four are copied.
    e->CopyDataFromBuffer(buffer);
    EXPECT_EQ(e->DataToHex(), u"01020304"_qs);

    // A short buffer copies what it has, then fails.
    e->DataFromHex(u"00000000"_qs);
    EXPECT_THROW(e->CopyDataFromBuffer(std::span(buffer, 2)), platform::Error);
    EXPECT_EQ(e->DataToHex(), u"01020000"_qs);

    ObjetoDados shorter(2), longer(6);
    shorter.FromHex(u"AABB"_qs);
    longer.FromHex(u"112233445566"_qs);
    // A shorter block, like a short buffer, copies its bytes before throwing; a longer block gives
    // its first four.
    EXPECT_THROW(e->CopyDataFrom(shorter), platform::Error);
    EXPECT_EQ(e->DataToHex(), u"AABB0000"_qs);
    e->CopyDataFrom(longer);
    EXPECT_EQ(e->DataToHex(), u"11223344"_qs);
}

TEST(BlockCopies, Chunks) {
    auto e = makeEquip(5, 0, true);
    e->DataFromHex(u"0A0B0C0D0E"_qs);
    auto chunk = e->GetDataChunk(3, 2);
    EXPECT_EQ(chunk[0], 0x0D);
    EXPECT_EQ(chunk[1], 0x0E);
    // A zero-length chunk at the very end is allowed and still gives a pointer.
    EXPECT_NE(e->GetDataChunk(5, 0), nullptr);
    EXPECT_THROW(e->GetDataChunk(4, 2), platform::Error);
    // UINT32_MAX plus 2 wraps to 1 in 32-bit arithmetic; this row shows that the range check still
    // refuses it.
    EXPECT_THROW(e->GetDataChunk(UINT32_MAX, 2), platform::Error);
}
