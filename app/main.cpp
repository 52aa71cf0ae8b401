/*
 * Starts the program: system formats, style and name, then message and exception display through
 * message boxes, then a single instance, then the main window and its event loop.
 */
#include <QStyleFactory>
#include <exception>

#include "app/Application.h"
#include "app/MessageBoxes.h"
#include "app/SingleInstance.h"
#include "app/TMainForm.h"
#include "platform/ExceptionDisplay.h"
#include "platform/MessageSink.h"

int main(int argc, char** argv) {
    UseBrazilianPortugueseSystemFormats();
    Application app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setApplicationName(QStringLiteral("Ruriruzeredi"));

    MessageBoxes boxes;
    const platform::MessageSinkOverride sink(boxes);
    const platform::ExceptionDisplayOverride display([](const QString& text) { platform::showError(text); });

    SingleInstance instance;
    // When another running instance is already primary, this one ends without a window.
    if (!instance.BecomePrimary()) return 0;

    try {
        TMainForm form;
        QObject::connect(&instance, &SingleInstance::raiseRequested, &form, &TMainForm::BringToFront);
        form.show();
        QApplication::exec();
    } catch (...) {
        // An exception from the window's constructor or the event loop is shown, and the program
        // still returns 0.
        platform::showException(std::current_exception());
    }
    return 0;
}
