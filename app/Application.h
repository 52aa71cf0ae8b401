#pragma once

#include <QApplication>

// The program's application object: an exception that escapes the handling of any event is
// shown by the exception display, and the program goes on.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
