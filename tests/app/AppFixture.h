#pragma once

#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <deque>
#include <memory>
#include <vector>

#include "app/TMainForm.h"
#include "app/updater/TemplatesUpdater.h"
#include "platform/MessageSink.h"

// Records every message box and answers questions from a script (the default answer once the
// script runs out).
class RecordingSink : public platform::MessageSink {
public:
    struct Message {
        enum Kind { Error, Question, Information, Confirmation } kind;
        QString text;
        platform::QuestionKind questionKind = platform::QuestionKind::Confirmation;
        platform::Answer defaultAnswer = platform::Answer::Yes;
    };

    void error(const QString& text) override { messages.push_back({Message::Error, text}); }
    platform::Answer question(const QString& text, platform::QuestionKind kind,
                              platform::Answer defaultAnswer) override {
        messages.push_back({Message::Question, text, kind, defaultAnswer});
        if (answers.empty()) return defaultAnswer;
        const platform::Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    void information(const QString& text) override { messages.push_back({Message::Information, text}); }
    void confirmation(const QString& text) override { messages.push_back({Message::Confirmation, text}); }

    std::vector<Message> messages;
    std::deque<platform::Answer> answers;
};

// What a fake updater did, kept apart from the updater so it can be read after the updater is gone.
struct FakeUpdaterState {
    std::atomic<bool> started{false};
    std::atomic<bool> bodyEnded{false};
    std::atomic<bool> destroyed{false};
    std::atomic<int> handOvers{0};
};

// An updater that keeps handing work to the GUI thread until it is terminated, as the real one does
// while it shows its progress.
std::unique_ptr<TemplatesUpdater> makeBusyUpdater(std::shared_ptr<FakeUpdaterState> state, QProgressBar* bar);

// Shows the window and serves its events until it has started its updater (after its first paint).
void showUntilUpdaterStarts(TMainForm& form);

// A temporary program folder (Interfaces/ and package.release) that the program folder points at
// for the test's lifetime, and a recording message sink.
class AppFixture {
public:
    AppFixture();
    ~AppFixture();

    QString path(const QString& relative) const;
    void copyModule(const char* fileName, const QString& as = {});
    void writeRelease(const QByteArray& content);
    void writeFile(const QString& relative, const QByteArray& content);

    // A setup whose updater is a busy fake and whose unloads are recorded.
    MainFormSetup setup();

    QTemporaryDir dir;
    RecordingSink sink;
    std::shared_ptr<FakeUpdaterState> updater = std::make_shared<FakeUpdaterState>();
    std::vector<QString> unloaded;

private:
    std::unique_ptr<platform::MessageSinkOverride> sinkGuard_;
};
