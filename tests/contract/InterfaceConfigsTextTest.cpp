/*
 * Tests the two text forms of an InterfaceConfigs byte block. FromHex and ToHex convert between
 * bytes and hexadecimal text. SaveToIni and LoadFromIni store that text as one value of a
 * platform::IniFile, here in a file inside a temporary folder. The case tables fix the parsing
 * rules and what a load does to a record that already holds bytes.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "platform/IniFile.h"
#include "plugins/contract/InterfaceConfigs.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copying the bytes into a vector lets EXPECT_EQ compare them and print both sides.
Bytes bytesOf(const InterfaceConfigs& cfg) {
    return Bytes(cfg.Bytes().begin(), cfg.Bytes().end());
}

}  // namespace

TEST(InterfaceConfigsText, HexadecimalTextReadsPairsUpToTheFirstBadOne) {
    struct Case {
        QString text;
        Bytes bytes;
    };
    // Text is read two characters at a time, giving length/2 bytes. From the first pair that has a
    // character other than 0-9, A-F or a-f, that pair and every later pair give 0x00. For example,
    // "12 345" splits into "12", " 3" and "45", giving 0x12, 0x00 and 0x00.
    const Case cases[] = {
        {u""_qs, {}},
        {u"0AFF00"_qs, {0x0A, 0xFF, 0x00}},
        {u"0aff00"_qs, {0x0A, 0xFF, 0x00}},
        {u"ABC"_qs, {0xAB}},  // an odd last character is ignored
        {u"7"_qs, {}},
        {u"12G4"_qs, {0x12, 0x00}},
        {u"G1234"_qs, {0x00, 0x00}},
        {u"1234 5"_qs, {0x12, 0x34, 0x00}},
        {u"12 345"_qs, {0x12, 0x00, 0x00}},
        {u"0x12"_qs, {0x00, 0x00}},
        // Digits of other scripts and full-width letters are not hexadecimal digits here.
        {u"\u0663\u0663"_qs, {0x00}},
        {u"\uFF21\uFF22AB"_qs, {0x00, 0x00}},
        {u"FFffGGff"_qs, {0xFF, 0xFF, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        // The nine starting bytes show that FromHex replaces the block whatever its length, and it
        // returns true even for bad text.
        InterfaceConfigs cfg(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9});  // replaced whatever it held
        EXPECT_TRUE(cfg.FromHex(c.text));
        EXPECT_EQ(bytesOf(cfg), c.bytes) << c.text.toStdString();
        EXPECT_EQ(cfg.GetSize(), static_cast<std::int32_t>(c.bytes.size()));
    }
}

TEST(InterfaceConfigsText, EveryBlockRoundTripsThroughUpperCaseText) {
    EXPECT_EQ(InterfaceConfigs().ToHex(), u"");
    EXPECT_EQ(InterfaceConfigs(Bytes{0x0A, 0xFF, 0x00}).ToHex(), u"0AFF00");

    Bytes all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<std::uint8_t>(b));
    const QString text = InterfaceConfigs(all).ToHex();
    // Each of the 256 bytes becomes two upper-case characters.
    EXPECT_EQ(text.size(), 512);
    EXPECT_TRUE(text.startsWith(u"000102030405060708090A0B0C0D0E0F10"));
    EXPECT_TRUE(text.endsWith(u"FAFBFCFDFEFF"));
    InterfaceConfigs back;
    back.FromHex(text);
    EXPECT_EQ(bytesOf(back), all);
    // Lower-case text reads back to the same bytes.
    back.FromHex(text.toLower());
    EXPECT_EQ(bytesOf(back), all);
}

class InterfaceConfigsIni : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QByteArray fileContent() const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    // dir is declared before path, so it already exists when filePath is called here.
    QString path = dir.filePath(QStringLiteral("interfaces.ini"));
    const QString section = QStringLiteral("Modbus/TCP Gateway");
    const QString key = QStringLiteral("configs");
};

TEST_F(InterfaceConfigsIni, SavedBlockLoadsBackIntoAnotherRecord) {
    platform::IniFile ini(path);
    EXPECT_TRUE(InterfaceConfigs(Bytes{0x0A, 0xFF, 0x00}).SaveToIni(ini, section, key));
    // The value is written as upper-case hexadecimal under its section header.
    EXPECT_EQ(fileContent(), "[Modbus/TCP Gateway]\nconfigs=0AFF00\n");

    InterfaceConfigs loaded(Bytes{9, 9, 9, 9});
    // The differently cased section and key still find the value.
    EXPECT_TRUE(loaded.LoadFromIni(platform::IniFile(path), u"modbus/tcp gateway"_qs, u"CONFIGS"_qs));
    EXPECT_EQ(bytesOf(loaded), (Bytes{0x0A, 0xFF, 0x00}));

    // Saving again replaces the one value, as two networks of one interface share it.
    EXPECT_TRUE(InterfaceConfigs(Bytes{0x01}).SaveToIni(ini, section, key));
    EXPECT_EQ(fileContent(), "[Modbus/TCP Gateway]\nconfigs=01\n");
}

TEST_F(InterfaceConfigsIni, EmptyOrAbsentValueKeepsTheRecord) {
    const Bytes defaults{0x10, 0x20, 0x30};
    InterfaceConfigs cfg(defaults);
    // With no file, the load reports failure and leaves the defaults untouched.
    EXPECT_FALSE(cfg.LoadFromIni(platform::IniFile(path), section, key));  // no file
    EXPECT_EQ(bytesOf(cfg), defaults);

    platform::IniFile ini(path);
    EXPECT_TRUE(InterfaceConfigs().SaveToIni(ini, section, key));
    // An empty block is written as an empty value. Loading it fails and keeps the record, as does
    // loading from a section that does not exist.
    EXPECT_EQ(fileContent(), "[Modbus/TCP Gateway]\nconfigs=\n");
    EXPECT_FALSE(cfg.LoadFromIni(platform::IniFile(path), section, key));
    EXPECT_EQ(bytesOf(cfg), defaults);
    EXPECT_FALSE(cfg.LoadFromIni(platform::IniFile(path), u"BACnet/IP"_qs, key));
    EXPECT_EQ(bytesOf(cfg), defaults);

    // A stored value that is not hexadecimal still replaces the defaults, up to its first bad pair.
    ini.WriteString(section, key, u"12G4"_qs);
    // A non-empty value loads successfully even when it is not fully hexadecimal.
    EXPECT_TRUE(cfg.LoadFromIni(platform::IniFile(path), section, key));
    EXPECT_EQ(bytesOf(cfg), (Bytes{0x12, 0x00}));
}
