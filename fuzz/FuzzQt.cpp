#include "fuzz/FuzzQt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/ProgramFolder.h"

namespace fuzz {

namespace {

// The templates the project file tests use: "Modelo" (id 7, version 1, 6 octets) keeps project
// inputs small; "Grande" has the largest identifiers.
constexpr char kModelo[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<equipamento nome_equip="Modelo" id_equip="7" firmware="1" v_dados="1" tam_bloco="6">
<var default="0" storage_size="2" offset="4"/>
<grupos><grupo descricao="Geral"><v tipo="unsigned" descricao="Ajuste" default="5" unidade="" info="" storage_size="1" min="0" max="200" decimais="0" offset="2"/></grupo></grupos>
</equipamento>
)";
constexpr char kGrande[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<equipamento nome_equip="Grande" id_equip="3000000000" firmware="1" v_dados="4294967295" tam_bloco="4"/>
)";

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz set-up: %s\n", what);
    std::abort();
}

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        fail("cannot write a template");
}

}  // namespace

void StartQt(int* argc, char*** argv) {
    if (QCoreApplication::instance()) return;
    // Never destroyed: the targets run until the process ends.
    new QCoreApplication(*argc, *argv);
}

const QTemporaryDir& ProgramFolderWithTemplates() {
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        // In memory where the system has it: a target rewrites a file there for every input.
        const QString shm = QStringLiteral("/dev/shm");
        auto d = QFileInfo(shm).isDir() && QFileInfo(shm).isWritable()
                     ? std::make_unique<QTemporaryDir>(shm + QStringLiteral("/ruri-fuzz-XXXXXX"))
                     : std::make_unique<QTemporaryDir>();
        if (!d->isValid() || !QDir(d->path()).mkpath(QStringLiteral("Equipamentos")))
            fail("cannot make a program folder");
        const QString templates = d->filePath(QStringLiteral("Equipamentos"));
        const QDir examples(QStringLiteral(RURI_EXAMPLE_TEMPLATES));
        for (const QString& name : examples.entryList({QStringLiteral("*.eqp")}, QDir::Files)) {
            if (!QFile::copy(examples.filePath(name), templates + u'/' + name))
                fail("cannot copy a template");
        }
        write(templates + QStringLiteral("/Modelo.eqp"), kModelo);
        write(templates + QStringLiteral("/Grande.eqp"), kGrande);
        platform::setProgramFolder(d->path());
        return d;
    }();
    return *dir;
}

}  // namespace fuzz
