/*
 * Each message function sends its text to the sink set by the latest live MessageSinkOverride, or
 * to Qt's log when none is set, where a question returns its default answer.
 */
#include "platform/MessageSink.h"

#include <QDebug>
#include <utility>

namespace platform {

namespace {

// Boxes are modal on the GUI thread, so the sink needs no lock.
MessageSink* current = nullptr;

}  // namespace

void showError(const QString& text) {
    if (current != nullptr) {
        current->error(text);
    } else {
        qCritical().noquote() << text;
    }
}

Answer askYesNo(const QString& text, QuestionKind kind, Answer defaultAnswer) {
    if (current != nullptr) return current->question(text, kind, defaultAnswer);
    qWarning().noquote() << text;
    return defaultAnswer;
}

void showInformation(const QString& text) {
    if (current != nullptr) {
        current->information(text);
    } else {
        qInfo().noquote() << text;
    }
}

void showConfirmation(const QString& text) {
    if (current != nullptr) {
        current->confirmation(text);
    } else {
        qInfo().noquote() << text;
    }
}

// The guard keeps the sink it replaced and puts it back when destroyed, so nested guards must end
// in the reverse order of their creation.
MessageSinkOverride::MessageSinkOverride(MessageSink& sink) : previous_(std::exchange(current, &sink)) {}

MessageSinkOverride::~MessageSinkOverride() {
    current = previous_;
}

}  // namespace platform
