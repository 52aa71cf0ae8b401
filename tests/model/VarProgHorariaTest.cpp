/*
 * Tests VarProgHoraria, a schedule of 8-byte periods placed at an offset in an ObjetoDados block.
 * Construction zeroes the periods' bytes. StorePeriods and LoadPeriods copy between the Periodo
 * records and the block, in a byte order that differs from the record's field order. IsDefault
 * reads only the block. The tests also cover the missing text form and out-of-range offsets and
 * indexes.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "VariableTestSupport.h"
#include "model/VarProgHoraria.h"

using namespace test_support;
using Var::VarProgHoraria;

namespace {

// Builds a schedule of `periods` periods at `offset`, leaving the other constructor arguments
// empty.
VarProgHoraria schedule(ObjetoDados& b, std::uint32_t offset, std::uint32_t periods) {
    return VarProgHoraria(&b, offset, u"Programação"_qs, QString(), {}, {}, periods);
}

// The what() text of a std::out_of_range thrown by `f`, or empty if nothing is thrown; other
// exceptions pass through.
QString outOfRangeMessage(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::out_of_range& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

}  // namespace

TEST(VarProgHoraria, ConstructionZeroesItsPeriods) {
    ObjetoDados b(28);
    b.FromHex(u"EE"_qs.repeated(28));
    auto v = schedule(b, 10, 2);
    // Offset 10 with 2 periods zeroes bytes 10 to 25, leaving ten EE bytes before and two after in
    // the 28-byte block.
    EXPECT_EQ(hexOf(b), u"EE"_qs.repeated(10) + u"00"_qs.repeated(16) + u"EEEE"_qs);
    ASSERT_EQ(v.GetPeriodCount(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        const auto* p = v.GetPeriod(i);
        EXPECT_EQ(p->dias | p->horaInicio | p->horaFim | p->minutoInicio | p->minutoFim, 0);
    }
    EXPECT_TRUE(v.IsDefault());
    EXPECT_EQ(v.GetTypeCode(), 7);
}

TEST(VarProgHoraria, RecordOrderAgainstBlockOrder) {
    ObjetoDados b(16);
    auto v = schedule(b, 0, 2);
    // Rewriting the block after construction leaves the in-memory records zeroed, and StorePeriods
    // must keep these bytes 5 to 7 of each period.
    b.FromHex(u"00000000000A0B0C"_qs.repeated(2));  // bytes +5 to +7 as a device left them
    VarProgHoraria::Periodo* second = v.GetPeriod(1);
    // Mask 0x81, 07:30 to 18:00, in record order: mask, start hour, end hour, start minute, end minute.
    *second = {0x81, 7, 18, 30, 0};
    v.StorePeriods();
    // The second period starts at byte 8 as mask 81, start hour 07, start minute 1E (30), end hour
    // 12 (18), end minute 00, so the minutes and end hour swap places relative to the record.
    EXPECT_EQ(hexOf(b), u"00000000000A0B0C"_qs + u"81071E1200"_qs + u"0A0B0C"_qs);
    EXPECT_FALSE(v.IsDefault());

    // Only the records are cleared; the block keeps its bytes.
    v.ClearPeriods();
    EXPECT_EQ(second->dias, 0);
    EXPECT_EQ(hexOf(b).mid(16, 10), u"81071E1200"_qs);  // the block is the value
    v.LoadPeriods();
    EXPECT_EQ(v.GetPeriod(1), second);  // the dialog's pointers stay valid
    EXPECT_EQ(second->dias, 0x81);
    EXPECT_EQ(second->horaInicio, 7);
    EXPECT_EQ(second->horaFim, 18);
    EXPECT_EQ(second->minutoInicio, 30);
    EXPECT_EQ(second->minutoFim, 0);
    EXPECT_EQ(v.GetPeriod(0)->dias, 0);
}

TEST(VarProgHoraria, IsDefaultLooksAtTheFiveUsedBytesOfEachPeriod) {
    for (unsigned at = 0; at < 16; ++at) {
        ObjetoDados b(16);
        auto v = schedule(b, 0, 2);
        b.SetByte(at, 1);
        // For example, at 13 gives 13 % 8 = 5, an unused byte, so the schedule stays default,
        // while at 12 does not.
        EXPECT_EQ(v.IsDefault(), at % 8 >= 5) << at;
    }
    ObjetoDados none(1);
    // Zero periods fit even at offset 5 of a one-byte block.
    auto empty = schedule(none, 5, 0);
    EXPECT_TRUE(empty.IsDefault());
    EXPECT_EQ(empty.GetPeriodCount(), 0u);
}

TEST(VarProgHoraria, NoTextForm) {
    ObjetoDados b(8);
    auto v = schedule(b, 0, 1);
    b.SetByte(0, 0x7F);
    v.SetValue(u"qualquer coisa"_qs);
    // SetValue leaves the block as it was.
    EXPECT_EQ(hexOf(b), u"7F00000000000000"_qs);
    QString text;
    EXPECT_TRUE(v.GetValue(text));
    EXPECT_EQ(text, QString());
    EXPECT_FALSE(v.IsDefault());
}

TEST(VarProgHoraria, OutOfRangeAndPastTheBlock) {
    ObjetoDados b(12);
    b.FromHex(u"EE"_qs.repeated(12));
    // 4 + 2 × 8 = 20 bytes exceed the 12-byte block, yet the expected hex shows bytes 4 to 11
    // zeroed.
    EXPECT_EQ(errorOf([&] { schedule(b, 4, 2); }), u"Erro na escrita de dados. Offset inválido."_qs);
    EXPECT_EQ(hexOf(b), u"EEEEEEEE"_qs + u"00"_qs.repeated(8));
    // A count whose bytes pass 2^32 fails at the block's end; nothing wraps to its start.
    ObjetoDados small(8);
    // UINT32_MAX × 8 bytes pass 2^32.
    EXPECT_EQ(errorOf([&] { schedule(small, 0, UINT32_MAX); }),
              u"Erro na escrita de dados. Offset inválido."_qs);

    auto v = schedule(b, 0, 1);
    EXPECT_EQ(outOfRangeMessage([&] { v.GetPeriod(1); }), u"invalid vector<T> subscript"_qs);
    EXPECT_EQ(outOfRangeMessage([&] { v.GetPeriod(UINT32_MAX); }), u"invalid vector<T> subscript"_qs);
}
