#pragma once

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>

// Qt set-up for the targets whose code needs an application object or a program folder.
namespace fuzz {

// One application object for the whole run; libFuzzer's own flags stay in argv.
void StartQt(int* argc, char*** argv);

// A program folder of the run's own, made the program's folder, with the example templates of
// the repository and the small ones of the tests in "Equipamentos".
const QTemporaryDir& ProgramFolderWithTemplates();

}  // namespace fuzz
