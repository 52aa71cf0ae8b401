#pragma once

#include <QApplication>
#include <memory>

class QTranslator;

// Qt's own texts (file dialogs, standard buttons, their questions) in Brazilian Portuguese, as
// every other text of the program, whatever the user's language. Installed in the application
// while the result lives; null, after a warning, when the catalogue is not installed.
std::unique_ptr<QTranslator> InstallQtTranslation();

// The program's application object: an exception that escapes the handling of any event is
// shown by the exception display, and the program goes on.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    ~Application() override;
    bool notify(QObject* receiver, QEvent* event) override;

private:
    std::unique_ptr<QTranslator> qtTexts_;
};
