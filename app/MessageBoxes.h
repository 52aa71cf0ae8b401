#pragma once

#include "platform/MessageSink.h"

// The program's message boxes, each over the active window. Texts are always plain text: many
// come from files and devices and must never be read as markup.
class MessageBoxes : public platform::MessageSink {
public:
    void error(const QString& text) override;
    platform::Answer question(const QString& text, platform::QuestionKind kind,
                              platform::Answer defaultAnswer) override;
    void information(const QString& text) override;
    void confirmation(const QString& text) override;
};
