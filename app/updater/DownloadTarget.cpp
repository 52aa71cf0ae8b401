#include "app/updater/DownloadTarget.h"

#include <QDir>
#include <QFileInfo>
#include <array>

namespace download_target {

namespace {

// The updater's own files in the template folder.
constexpr std::array kOwnFiles = {u"templates.ini", u"templates.xml", u"TemplatesLog.txt"};

bool isPlainName(const QString& name) {
    if (name.isEmpty() || name == u"." || name == u"..") return false;
    for (const QChar c : name) {
        // ":" names a drive or a stream on the systems the index is written for.
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
    }
    return true;
}

QString withoutTrailingSeparator(const QString& path) {
    if (path.endsWith(u'/') || path.endsWith(u'\\')) return path.chopped(1);
    return path;
}

}  // namespace

QString Refusal(const QString& path, const QString& nome) {
    if (!isPlainName(nome)) return QStringLiteral("nome de arquivo inválido");
    if (!path.isEmpty() && !isPlainName(withoutTrailingSeparator(path)))
        return QStringLiteral("pasta inválida");
    if (path.isEmpty()) {
        for (const char16_t* own : kOwnFiles) {
            if (nome.compare(QStringView(own), Qt::CaseInsensitive) == 0)
                return QStringLiteral("arquivo reservado ao atualizador");
        }
    }
    return {};
}

QString Resolve(const QString& folder, const QString& path, const QString& nome, QString& refusal) {
    refusal = Refusal(path, nome);
    if (!refusal.isEmpty()) return {};
    if (path.isEmpty()) return folder + u'/' + nome;
    const QString sub = withoutTrailingSeparator(path);
    QDir(folder).mkdir(sub);  // may already exist; a missing folder fails the download's save
    const QString target = folder + u'/' + sub;
    // A sub-folder that is a link to elsewhere must not carry the file out of the folder.
    const QFileInfo info(target);
    if (info.exists() &&
        QFileInfo(info.canonicalFilePath()).absolutePath() != QFileInfo(folder).canonicalFilePath()) {
        refusal = QStringLiteral("pasta fora de Equipamentos");
        return {};
    }
    return target + u'/' + nome;
}

QString Printable(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = u' ';
    }
    return out;
}

}  // namespace download_target
