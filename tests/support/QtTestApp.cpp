/*
 * Gives each test run one QApplication, created and destroyed by a gtest global environment, and
 * drives modal dialogs by polling for them.
 */
#include "tests/support/QtTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

namespace {

class QtApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override {
        // These are static because QApplication keeps the argc and argv it receives, so they must
        // outlive it.
        static int argc = 1;
        static char name[] = "ruri-test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

// gtest owns the environment.
[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace

ModalDriver::ModalDriver(std::function<void(QWidget*)> fn)
    : fn_(std::move(fn)), timer_(std::make_unique<QTimer>()) {
    // Every 5 ms the timer looks for a shown modal dialog. It stops before calling fn, so fn runs
    // for one dialog only.
    timer_->setInterval(5);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || !dialog->isVisible()) return;
        timer_->stop();
        ran_ = true;
        fn_(dialog);
    });
    timer_->start();
}

ModalDriver::~ModalDriver() = default;
