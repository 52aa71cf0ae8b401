/*
 * Builds the surroundings each main-window test needs: a temporary program folder with an
 * Interfaces subfolder, a message-sink override that records message boxes, and a window setup
 * whose updater is a busy fake. The constructor points the program folder at the temporary one and
 * clears the fake control. The destructor undoes these steps, dropping the sink override first.
 * The fake updater reports into a shared FakeUpdaterState, which outlives it, so tests can still
 * read that state after the window is gone.
 */
#include "tests/app/AppFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QTest>
#include <thread>

#include "platform/HandOver.h"
#include "platform/ProgramFolder.h"
#include "tests/contract/fake/FakeControl.h"
#include "tests/contract/fake/FakeModules.h"

namespace {

class BusyUpdater : public UpdaterThread {
public:
    BusyUpdater(std::shared_ptr<FakeUpdaterState> state, QProgressBar* bar)
        : UpdaterThread([state, bar](const std::atomic<bool>& terminated) {
              state->started = true;
              while (!terminated.load()) {
                  // The progress bar is touched only inside the call handed to the GUI thread.
                  // handOvers rises by one for each handed-over call that runs, and tests wait on
                  // that count.
                  platform::synchronize([&] {
                      bar->setValue(state->handOvers % 100);
                      ++state->handOvers;
                  });
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
              state->bodyEnded = true;
          }),
          state_(std::move(state)) {}

    // destroyed is set only after Terminate and WaitFor have returned, so a test that sees it true
    // knows the body's loop was told to stop first.
    ~BusyUpdater() override {
        Terminate();
        WaitFor();
        state_->destroyed = true;
    }

private:
    std::shared_ptr<FakeUpdaterState> state_;
};

}  // namespace

std::unique_ptr<TemplatesUpdater> makeBusyUpdater(std::shared_ptr<FakeUpdaterState> state,
                                                  QProgressBar* bar) {
    return std::make_unique<BusyUpdater>(std::move(state), bar);
}

void showUntilUpdaterStarts(TMainForm& form) {
    form.show();
    while (!form.UpdaterStarted())
        QTest::qWait(5);
}

AppFixture::AppFixture() {
    // A folder that could not be created stops the fixture before the program folder is redirected
    // anywhere.
    if (!dir.isValid()) throw std::runtime_error("no temporary folder");
    QDir(dir.path()).mkdir(QStringLiteral("Interfaces"));
    platform::setProgramFolder(dir.path());
    fake::Control::instance().clear();
    // Held in a unique_ptr so the destructor can remove the override before it resets the program
    // folder.
    sinkGuard_ = std::make_unique<platform::MessageSinkOverride>(sink);
}

AppFixture::~AppFixture() {
    sinkGuard_.reset();
    platform::setProgramFolder(QString());
    fake::Control::instance().clear();
}

QString AppFixture::path(const QString& relative) const {
    return dir.filePath(relative);
}

void AppFixture::copyModule(const char* fileName, const QString& as) {
    const QString target =
        path(QStringLiteral("Interfaces/") + (as.isEmpty() ? QString::fromLatin1(fileName) : as));
    // QFile::copy does not overwrite an existing file, so copying two modules under the same name
    // throws.
    if (!QFile::copy(fake::modulePath(fileName), target)) throw std::runtime_error("cannot copy the module");
}

void AppFixture::writeRelease(const QByteArray& content) {
    writeFile(QStringLiteral("package.release"), content);
}

void AppFixture::writeFile(const QString& relative, const QByteArray& content) {
    QFile file(path(relative));
    // A short write counts as a failure, just like a failed open.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        throw std::runtime_error("cannot write a fixture file");
    }
}

MainFormSetup AppFixture::setup() {
    MainFormSetup s;
    // The lambda captures the current state pointer, not the fixture. A test that replaces
    // f.updater must therefore call setup() again for the new state to be used.
    s.updaterFactory = [state = updater](QProgressBar* bar) { return makeBusyUpdater(state, bar); };
    // Captures this, so the fixture must outlive any window built from this setup.
    s.packageUnloaded = [this](const QString& name) { unloaded.push_back(name); };
    return s;
}
