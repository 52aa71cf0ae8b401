/*
 * Checks IniFile against a settings file written fresh into a temporary folder before each test.
 * Sections and keys are found without regard to case, and a write changes only the line it must
 * while keeping every other byte. New keys and sections are appended in the file's own line-end
 * style, and names or values that would break the line structure are refused. File-system
 * failures, forced through the FileSystemFaults helpers, must leave both the file on disk and the
 * object's values unchanged, and the next write must still succeed.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/Errors.h"
#include "platform/IniFile.h"
#include "tests/support/FileSystemFaults.h"

using platform::IniFile;

namespace {

// A settings file as users and other tools leave it: CRLF line ends, comments, blank lines, names
// with '/' and blanks, a Windows-1252 comment that is not UTF-8, no line end after the last line.
const QByteArray kGolden =
    "; interface defaults\r\n"
    "\r\n"
    "[Modbus RTU]\r\n"
    "configs=0100000080250000\r\n"
    "\r\n"
    "; configura\xE7\xE3o do gateway\r\n"
    "[Modbus/TCP Gateway]\r\n"
    "Configs = 7F000001\r\n"
    "note=\"quoted value\"\r\n"
    "\r\n"
    "[BACnet/IP]\r\n"
    "configs=BAC0";

using test_support::readAll;

// ASSERT inside this void helper returns only from the helper, so a failed write lets the calling
// test go on and fail later on its own checks.
void writeAll(const QString& path, const QByteArray& content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(content), content.size());
}

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("interfaces.ini"));
        writeAll(path, kGolden);
    }

    // The golden file with one piece replaced, which must occur once.
    static QByteArray goldenWith(const QByteArray& before, const QByteArray& after) {
        // Requiring exactly one occurrence keeps replace from changing a second spot, and makes a
        // wrong `before` fail instead of silently matching nothing.
        EXPECT_EQ(kGolden.count(before), 1) << before.constData();
        QByteArray expected = kGolden;
        return expected.replace(before, after);
    }

    QTemporaryDir dir;
    QString path;
};

}  // namespace

TEST_F(IniFileTest, ReadsSectionsAndKeysWithoutCase) {
    const IniFile ini(path);
    EXPECT_EQ(ini.FileName(), path);
    EXPECT_EQ(ini.ReadString(u"modbus rtu"_qs, u"CONFIGS"_qs), u"0100000080250000");
    // Blanks around '=' are trimmed, so 'Configs = 7F000001' reads as 7F000001, and the double
    // quotes around a value are dropped.
    EXPECT_EQ(ini.ReadString(u"MODBUS/TCP GATEWAY"_qs, u"configs"_qs), u"7F000001");
    EXPECT_EQ(ini.ReadString(u"Modbus/TCP Gateway"_qs, u"note"_qs), u"quoted value");
    EXPECT_EQ(ini.ReadString(u"BACnet/IP"_qs, u"configs"_qs), u"BAC0");
    EXPECT_EQ(ini.ReadString(u"BACnet/IP"_qs, u"absent"_qs, u"dflt"_qs), u"dflt");
    // 'Modbus' is a different section from 'Modbus RTU': the name must match whole.
    EXPECT_EQ(ini.ReadString(u"Modbus"_qs, u"configs"_qs, u"dflt"_qs), u"dflt");
    // A key of another section is not found in this one.
    EXPECT_EQ(ini.ReadString(u"BACnet/IP"_qs, u"note"_qs), u"");
}

TEST_F(IniFileTest, WritingOneValueChangesOneLine) {
    struct Case {
        const char16_t* section;
        const char16_t* key;
        const char16_t* value;
        QByteArray before, after;
    };
    // Each write keeps the key's spelling and the blanks around '=' as found, replaces only the
    // value, and drops the quotes of a quoted value. The file is rewritten from the golden copy
    // before each case, so no case depends on another.
    const Case cases[] = {
        {u"modbus/tcp gateway", u"CONFIGS", u"C0A80001", "Configs = 7F000001\r\n", "Configs = C0A80001\r\n"},
        {u"Modbus RTU", u"configs", u"", "configs=0100000080250000\r\n", "configs=\r\n"},
        {u"Modbus/TCP Gateway", u"note", u"plain", "note=\"quoted value\"", "note=plain"},
        // The last line keeps its missing line end.
        {u"BACnet/IP", u"configs", u"0A0B", "configs=BAC0", "configs=0A0B"},
    };
    for (const auto& c : cases) {
        writeAll(path, kGolden);
        IniFile ini(path);
        ini.WriteString(QString::fromUtf16(c.section), QString::fromUtf16(c.key),
                        QString::fromUtf16(c.value));
        EXPECT_EQ(readAll(path), goldenWith(c.before, c.after)) << c.after.constData();
        // Checked through the same object and through a fresh one, so the value is right both in
        // memory and on disk.
        EXPECT_EQ(ini.ReadString(QString::fromUtf16(c.section), QString::fromUtf16(c.key)),
                  QString::fromUtf16(c.value));
        EXPECT_EQ(IniFile(path).ReadString(QString::fromUtf16(c.section), QString::fromUtf16(c.key)),
                  QString::fromUtf16(c.value));
    }
}

TEST_F(IniFileTest, NewKeyGoesAtTheEndOfItsSection) {
    IniFile ini(path);
    ini.WriteString(u"Modbus/TCP Gateway"_qs, u"timeout"_qs, u"1000"_qs);
    // The new key follows the section's last key, before the blank line that separates it from the
    // next section, and it ends in CRLF like the rest of the file.
    EXPECT_EQ(readAll(path),
              goldenWith("note=\"quoted value\"\r\n", "note=\"quoted value\"\r\ntimeout=1000\r\n"));

    // In the last section, whose last line has no line end yet.
    ini.WriteString(u"bacnet/ip"_qs, u"port"_qs, u"47808"_qs);
    // The last line first gets the CRLF it lacked, so the new key does not join onto it.
    EXPECT_TRUE(readAll(path).endsWith("configs=BAC0\r\nport=47808\r\n"));
    EXPECT_EQ(IniFile(path).ReadString(u"BACnet/IP"_qs, u"Port"_qs), u"47808");
}

TEST_F(IniFileTest, NewSectionGoesAtTheEndOfTheFile) {
    IniFile ini(path);
    ini.WriteString(u"Tolvik"_qs, u"configs"_qs, u"00"_qs);
    // A new section is preceded by a line end for the unterminated last line and then a blank
    // line.
    EXPECT_EQ(readAll(path), kGolden + "\r\n\r\n[Tolvik]\r\nconfigs=00\r\n");
    EXPECT_EQ(IniFile(path).ReadString(u"tolvik"_qs, u"configs"_qs), u"00");
}

TEST_F(IniFileTest, AbsentFileReadsEmptyAndIsCreatedByTheFirstWrite) {
    const QString absent = dir.filePath(QStringLiteral("new.ini"));
    IniFile ini(absent);
    EXPECT_EQ(ini.ReadString(u"Modbus RTU"_qs, u"configs"_qs, u"x"_qs), u"x");
    // Reading an absent file neither fails nor creates it.
    EXPECT_FALSE(QFile::exists(absent));
    ini.WriteString(u"Modbus RTU"_qs, u"configs"_qs, u"0A"_qs);
    ini.WriteString(u"Modbus RTU"_qs, u"other"_qs, u"1"_qs);
    // With no existing lines to copy the style from, the created file uses LF line ends and has no
    // blank line before its first section.
    EXPECT_EQ(readAll(absent), "[Modbus RTU]\nconfigs=0A\nother=1\n");
}

TEST_F(IniFileTest, NamesAndValuesThatWouldBreakALineAreRefused) {
    struct Case {
        QString section, key, value;
    };
    // Refused are line breaks or NUL in any part, ']' in a section, '=' in a key, an empty key,
    // and keys that start with '[' or ';'.
    const Case cases[] = {
        {u"Modbus RTU"_qs, u"configs"_qs, u"0A\r\n[Other]"_qs},
        {u"Modbus RTU"_qs, u"configs"_qs, u"0A\nx=1"_qs},
        {u"Modbus RTU"_qs, u"configs"_qs, QStringLiteral("0A") + QChar(u'\0') + u"B"_qs},
        {u"Modbus RTU]\r\n[x"_qs, u"configs"_qs, u"0A"_qs},
        {u"Modbus]RTU"_qs, u"configs"_qs, u"0A"_qs},
        {u"Modbus\rRTU"_qs, u"configs"_qs, u"0A"_qs},
        {u"Modbus RTU"_qs, u"con=figs"_qs, u"0A"_qs},
        {u"Modbus RTU"_qs, u"configs\n"_qs, u"0A"_qs},
        {u"Modbus RTU"_qs, u""_qs, u"0A"_qs},
        {u"Modbus RTU"_qs, u"[x]"_qs, u"0A"_qs},
        {u"Modbus RTU"_qs, u";configs"_qs, u"0A"_qs},
    };
    // One object takes every refused write, so each refusal must also leave its in-memory values
    // as they were, not only the file.
    IniFile ini(path);
    for (const auto& c : cases) {
        EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), platform::Error)
            << c.section.toStdString() << c.key.toStdString();
    }
    EXPECT_EQ(readAll(path), kGolden);
    EXPECT_EQ(ini.ReadString(u"Modbus RTU"_qs, u"configs"_qs), u"0100000080250000");
}

// A write that fails (a folder that may not be written, root included; a disk that fills up
// half-way) leaves the old file and the object as they were.
TEST_F(IniFileTest, FailedWriteKeepsTheOldFile) {
    IniFile ini(path);
    const auto attempt = [&ini] {
        try {
            ini.WriteString(u"Modbus RTU"_qs, u"configs"_qs, u"FF"_qs);
        } catch (const platform::Error& e) {
            return e.message();
        }
        return QString();
    };
    QString readOnlyError;
    {
        // Each fault is undone at the end of its own block, before the file and the object are
        // checked.
        test_support::ReadOnlyPath readOnly(dir.path());
        ASSERT_TRUE(readOnly.Problem().isEmpty()) << readOnly.Problem().toStdString();
        readOnlyError = attempt();
    }
    QString fullError;
    {
        // Half the golden size cannot hold the whole rewritten file, so the write cannot complete.
        test_support::FileSizeLimit full(static_cast<std::uint64_t>(kGolden.size() / 2));
        ASSERT_TRUE(full.Ok());
        fullError = attempt();
    }
    for (const QString& message : {readOnlyError, fullError}) {
        EXPECT_TRUE(message.startsWith(u"Não foi possível gravar o arquivo '"_qs + path))
            << message.toStdString();
    }
    EXPECT_EQ(readAll(path), kGolden);
    // Hidden files are listed too, so no partial or temporary file of any name may remain beside
    // interfaces.ini.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"interfaces.ini"_qs});
    EXPECT_EQ(ini.ReadString(u"Modbus RTU"_qs, u"configs"_qs), u"0100000080250000");
    // The next write goes through.
    EXPECT_EQ(attempt(), QString());
    EXPECT_EQ(IniFile(path).ReadString(u"Modbus RTU"_qs, u"configs"_qs), u"FF");
}

TEST_F(IniFileTest, MissingFolderOrUnreadableFileGivesAnError) {
    // The folder Interfaces does not exist, and the write must throw rather than succeed.
    IniFile inMissingFolder(dir.filePath(QStringLiteral("Interfaces/interfaces.ini")));
    EXPECT_THROW(inMissingFolder.WriteString(u"a"_qs, u"b"_qs, u"c"_qs), platform::Error);

    // A file that exists but cannot be read is never replaced by what little was known of it.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.ini")));
    // A folder has the file's name. Reading gives the default, but the write must fail rather than
    // put a file in its place, and the folder remains.
    IniFile unreadable(dir.filePath(QStringLiteral("folder.ini")));
    EXPECT_EQ(unreadable.ReadString(u"a"_qs, u"b"_qs, u"d"_qs), u"d");
    EXPECT_THROW(unreadable.WriteString(u"a"_qs, u"b"_qs, u"c"_qs), platform::Error);
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("folder.ini"))).isDir());
}
