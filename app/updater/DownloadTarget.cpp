#include "app/updater/DownloadTarget.h"

#include <QDir>
#include <QFileInfo>

namespace download_target {

namespace {

// The names the catalogue scans; the updater writes nothing else.
bool isTemplateName(const QString& name) {
    return name.endsWith(u".eqp", Qt::CaseInsensitive) && !name.startsWith(u'.');
}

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
    if (!isTemplateName(nome)) return QStringLiteral("não é um arquivo de modelo");
    if (!path.isEmpty() && !isPlainName(withoutTrailingSeparator(path)))
        return QStringLiteral("pasta inválida");
    return {};
}

QString Resolve(const QString& folder, const QString& path, const QString& nome, const QStringList& reserved,
                QString& refusal) {
    refusal = Refusal(path, nome);
    if (!refusal.isEmpty()) return {};
    QString target = folder;
    if (!path.isEmpty()) {
        const QString sub = withoutTrailingSeparator(path);
        QDir(folder).mkdir(sub);  // may already exist; a missing folder fails the download's save
        target += u'/' + sub;
        // A sub-folder that is a link to elsewhere must not carry the file out of the folder.
        const QFileInfo info(target);
        if (info.exists() &&
            QFileInfo(info.canonicalFilePath()).absolutePath() != QFileInfo(folder).canonicalFilePath()) {
            refusal = QStringLiteral("pasta fora de Equipamentos");
            return {};
        }
    }
    target += u'/' + nome;
    // A template name may still be one of the updater's files (a certificate file named *.eqp), or
    // a link to one.
    const QFileInfo file(target);
    for (const QString& own : reserved) {
        const QFileInfo info(own);
        if (file.absoluteFilePath() == info.absoluteFilePath() ||
            (file.exists() && info.exists() && file.canonicalFilePath() == info.canonicalFilePath())) {
            refusal = QStringLiteral("arquivo reservado ao atualizador");
            return {};
        }
    }
    return target;
}

QString Printable(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = u' ';
    }
    return out;
}

}  // namespace download_target
