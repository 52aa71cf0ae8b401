#pragma once

#include <QString>

// The program's own folder, where every run-time file is found (plug-ins, settings, templates).
// It is the executable's folder unless set otherwise once at start; tests point it at a
// temporary folder. Safe to read from any thread.
namespace platform {

QString programFolder();

// An empty text goes back to the executable's folder.
void setProgramFolder(const QString& folder);

// `relative` taken inside the program folder; "\" separators are accepted for "/".
QString programPath(const QString& relative);

}  // namespace platform
