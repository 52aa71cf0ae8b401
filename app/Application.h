#pragma once

#include <QApplication>
#include <memory>

class QTranslator;

// The program speaks Brazilian Portuguese whatever the system's locale: what Qt writes itself
// (calendars, the names of months and days, the file dialogs' dates, sizes and file types) follows
// it. Our own text formats never depend on a locale.
//
// Before the application object exists: Qt reads the system's formats once, at start, and the file
// dialogs write their dates and sizes with those. Makes the system's dates and numbers Brazilian
// Portuguese for this process, when the C library knows that locale (else they stay the system's).
void UseBrazilianPortugueseSystemFormats();
// Once the application object exists and before any widget does: the locale of every widget.
void UseBrazilianPortuguese();

// Qt's own texts (file dialogs, standard buttons, their questions) in Brazilian Portuguese, as
// every other text of the program, whatever the user's language; the few that Qt's catalogue
// lacks are supplied here. Installed in the application while the result lives; null, after a
// warning, when the catalogue is not installed.
std::unique_ptr<QTranslator> InstallQtTranslation();

// The program's application object: in Brazilian Portuguese whatever the system's locale, with
// Qt's own texts translated; an exception that escapes the handling of any event is shown by the
// exception display, and the program goes on.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    ~Application() override;
    bool notify(QObject* receiver, QEvent* event) override;

private:
    std::unique_ptr<QTranslator> qtTexts_;
};
