#pragma once

#include <QString>
#include <QStringList>

// Where a file named by the downloaded template index may be stored. The index comes from a
// server, so its names are taken only as plain template names (what the catalogue scans: "*.eqp",
// not hidden): the file lands in the template folder or in one of its direct sub-folders, never
// elsewhere, and never on the updater's own files or on the certificates it trusts.
namespace download_target {

// Why the entry's sub-folder `path` and file name `nome` cannot be used; empty when they can.
// `path` may be empty (the template folder itself) or one plain name, with one trailing "/" or
// "\" as an index written on Windows may have.
QString Refusal(const QString& path, const QString& nome);

// The file's full path, its sub-folder made when missing (one level). Empty, with the reason in
// `refusal`, when the names are refused, the sub-folder leads out of `folder` (a link) or the file
// is one of `reserved` (full paths; links followed).
QString Resolve(const QString& folder, const QString& path, const QString& nome, const QStringList& reserved,
                QString& refusal);

// Control characters of a text from outside shown as blanks, so a log record stays one line.
QString Printable(const QString& text);

}  // namespace download_target
