// What the template updater downloads: the index "templates.xml" through the reader's checks and
// the entries the update takes from it, and the names it would store files under. A name the
// updater accepts must be a template's and keep the file inside the template folder. Input: the
// index.
#include <QByteArray>
#include <QDomDocument>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/updater/DownloadTarget.h"
#include "app/updater/TemplatesThread.h"
#include "fuzz/FuzzQt.h"
#include "model/TemplateFile.h"
#include "platform/Errors.h"

namespace {

const QString kAtualizou = QStringLiteral("2024/12/05_00:00:00");

void checkName(const TemplatesThread::IndexEntry& entry) {
    if (!download_target::Refusal(entry.path, entry.nome).isEmpty()) return;
    // Taken: one plain template name, under at most one plain sub-folder.
    QString sub = entry.path;
    if (sub.endsWith(u'/') || sub.endsWith(u'\\')) sub.chop(1);
    for (const QString& part : {sub, entry.nome}) {
        if (part == u"." || part == u".." || part.contains(u'/') || part.contains(u'\\') ||
            part.contains(u':')) {
            std::fprintf(stderr, "index name taken: Path '%s', Nome '%s'\n", qPrintable(entry.path),
                         qPrintable(entry.nome));
            std::abort();
        }
    }
    if (!entry.nome.endsWith(QStringLiteral(".eqp"), Qt::CaseInsensitive) || entry.nome.startsWith(u'.'))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::StartQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QDomDocument index;
    try {
        index = template_file::Parse(QStringLiteral("templates.xml"), bytes);
    } catch (const platform::Error&) {
        return 0;
    }
    for (const TemplatesThread::IndexEntry& entry : TemplatesThread::IndexEntries(index)) {
        if (entry.missing) break;
        TemplatesThread::IsNewer(entry.data, kAtualizou);
        TemplatesThread::UrlEncode(entry.idgd);
        download_target::Printable(entry.path);
        checkName(entry);
    }
    return 0;
}
