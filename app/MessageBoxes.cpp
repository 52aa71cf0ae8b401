/*
 * Shows the program's messages as modal boxes titled with the application's display name, each
 * routed through showBox, which blocks until the user answers.
 */
#include "app/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

namespace {

int showBox(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
            QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, QApplication::applicationDisplayName(), text, buttons,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    // Escape gives No when that button exists, else Ok, so dismissing a question counts as a
    // refusal.
    box.setEscapeButton(buttons.testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok);
    return box.exec();
}

}  // namespace

void MessageBoxes::error(const QString& text) {
    showBox(QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::Ok);
}

platform::Answer MessageBoxes::question(const QString& text, platform::QuestionKind kind,
                                        platform::Answer defaultAnswer) {
    const auto icon = kind == platform::QuestionKind::Warning ? QMessageBox::Warning : QMessageBox::Question;
    const auto preset = defaultAnswer == platform::Answer::Yes ? QMessageBox::Yes : QMessageBox::No;
    // Anything but Yes, Escape included, is No.
    return showBox(icon, text, QMessageBox::Yes | QMessageBox::No, preset) == QMessageBox::Yes
               ? platform::Answer::Yes
               : platform::Answer::No;
}

void MessageBoxes::information(const QString& text) {
    showBox(QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::Ok);
}

// A question icon with only Ok: the user acknowledges, with no choice to make.
void MessageBoxes::confirmation(const QString& text) {
    showBox(QMessageBox::Question, text, QMessageBox::Ok, QMessageBox::Ok);
}
