#pragma once

#include <QString>

// Where every message box of the program goes: an error, a Yes/No question, a confirmation that a
// command was carried out, an information. The
// program installs its boxes at start (texts always shown as plain text, since many come from
// files and devices); tests install a sink of their own. Without one, errors and information go
// to the standard error stream and a question takes its default answer. GUI thread only.
namespace platform {

enum class Answer { Yes, No };

// The icon of a question: a confirmation, or a warning before work would be discarded.
enum class QuestionKind { Confirmation, Warning };

class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void error(const QString& text) = 0;
    virtual Answer question(const QString& text, QuestionKind kind, Answer defaultAnswer) = 0;
    virtual void information(const QString& text) = 0;
    // The confirmation icon and an OK button.
    virtual void confirmation(const QString& text) = 0;
};

void showError(const QString& text);
Answer askYesNo(const QString& text, QuestionKind kind, Answer defaultAnswer = Answer::Yes);
void showInformation(const QString& text);
void showConfirmation(const QString& text);

// Routes the messages to sink until the guard is destroyed; the sink must outlive the guard.
class MessageSinkOverride {
public:
    explicit MessageSinkOverride(MessageSink& sink);
    ~MessageSinkOverride();
    MessageSinkOverride(const MessageSinkOverride&) = delete;
    MessageSinkOverride& operator=(const MessageSinkOverride&) = delete;

private:
    MessageSink* previous_;
};

}  // namespace platform
