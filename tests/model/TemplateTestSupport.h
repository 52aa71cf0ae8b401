/*
 * Points the program folder at a fresh temporary directory holding an empty "Equipamentos"
 * subfolder, and writes or removes template files inside it for tests. Constructing
 * TempProgramFolder sets the folder; destroying it sets an empty path rather than restoring an
 * earlier one. templateText wraps an XML body in an equipamento root element with default
 * attributes.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <ostream>
#include <stdexcept>

#include "platform/ProgramFolder.h"

// Readable failures for texts.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace test_support {

// A temporary program folder with an empty "Equipamentos", made the program's folder for the
// lifetime of the object.
class TempProgramFolder {
public:
    TempProgramFolder() {
        // If the constructor throws, the destructor never runs, so a failed setup leaves the
        // program folder untouched.
        if (!dir_.isValid() || !QDir(dir_.path()).mkpath(QStringLiteral("Equipamentos")))
            throw std::runtime_error("cannot make a temporary program folder");
        platform::setProgramFolder(dir_.path());
    }
    ~TempProgramFolder() { platform::setProgramFolder(QString()); }
    // A copy's destructor would clear the program folder while the original is still in use.
    TempProgramFolder(const TempProgramFolder&) = delete;
    TempProgramFolder& operator=(const TempProgramFolder&) = delete;

    QString Templates() const { return dir_.path() + QStringLiteral("/Equipamentos"); }

    void WriteBytes(const QString& relative, const QByteArray& bytes) const {
        QFile f(Templates() + u'/' + relative);
        // Truncate keeps a shorter rewrite from leaving the old file's tail, and a short write
        // counts as a failure.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write a template");
    }
    // Stored as UTF-8 to match the encoding that templateText declares.
    void Write(const QString& relative, const QString& text) const { WriteBytes(relative, text.toUtf8()); }
    // A failed removal, such as of a missing file, is silently ignored.
    void Remove(const QString& relative) const { QFile::remove(Templates() + u'/' + relative); }

private:
    QTemporaryDir dir_;
};

// A template's root element around `body`.
inline QString templateText(const QString& body,
                            const QString& root = QStringLiteral(
                                R"(nome_equip="M" id_equip="7" firmware="1,5" v_dados="2" tam_bloco="16")")) {
    // The multi-argument arg fills %1 and %2 in a single pass, so a "%2" inside the root
    // attributes is not replaced by the body.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<equipamento %1>\n%2\n</equipamento>\n")
        .arg(root, body);
}

}  // namespace test_support
