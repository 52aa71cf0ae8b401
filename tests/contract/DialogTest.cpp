/*
 * Drives the fake plug-in's modal settings and address dialogs through PluginPackage. A
 * ModalDriver runs a callback on each dialog: it finds the widgets by object name, reads what they
 * show, may type a value, and presses save or cancel. The tests then check what each button did to
 * the caller's record or address.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSpinBox>
#include <QWidget>
#include <cstring>

#include "plugins/contract/PluginPackage.h"
#include "tests/contract/fake/FakeConfig.h"
#include "tests/contract/fake/FakeModules.h"
#include "tests/support/QtTestApp.h"

namespace {

// Values the settings form displayed; they stay at -1 if the callback never ran.
struct Shown {
    int valor = -1;
    int porta = -1;
};

// Reads what the settings form shows, optionally types a value, and closes it with a button.
std::function<void(QWidget*)> settingsForm(Shown& shown, const char* button, int newValor = -1) {
    // shown is captured by reference, so it must outlive the dialog. A newValor of -1 leaves the
    // field as shown.
    return [&shown, button, newValor](QWidget* dialog) {
        auto* valor = dialog->findChild<QSpinBox*>(QStringLiteral("edtValor"));
        auto* porta = dialog->findChild<QSpinBox*>(QStringLiteral("edtPorta"));
        shown = {valor->value(), porta->value()};
        if (newValor >= 0) valor->setValue(newValor);
        dialog->findChild<QPushButton*>(QLatin1String(button))->click();
    };
}

// Unlike settingsForm, this callback always types its value before pressing the button.
std::function<void(QWidget*)> addressForm(int& shown, int typed, const char* button) {
    return [&shown, typed, button](QWidget* dialog) {
        auto* edit = dialog->findChild<QSpinBox*>(QStringLiteral("edtEndereco"));
        shown = edit->value();
        edit->setValue(typed);
        dialog->findChild<QPushButton*>(QLatin1String(button))->click();
    };
}

class Dialogs : public testing::Test {
protected:
    QWidget owner;
    PluginPackage package{fake::modulePath(fake::kComplete)};
};

}  // namespace

TEST_F(Dialogs, ARecordOfAnotherSizeShowsTheDefaults) {
    // 20 octets is not the plug-in's record size, so the form falls back to the defaults.
    auto block = InterfaceConfigs::NewBlock(20);
    std::memset(block.get(), 0x5A, 20);
    InterfaceConfigs cfg(std::move(block), 20);
    const std::uint8_t* before = cfg.GetData();

    Shown shown;
    {
        ModalDriver driver(settingsForm(shown, "btnCancelar", 77));
        EXPECT_FALSE(package.ShowConfigDialog(&owner, &cfg));
        EXPECT_TRUE(driver.ran());
    }
    EXPECT_EQ(shown.valor, fake::kDefaultValue);
    EXPECT_EQ(shown.porta, fake::kDefaultPort);
    // Cancel: the same block, of the other size, untouched.
    EXPECT_EQ(cfg.GetData(), before);
    EXPECT_EQ(cfg.GetSize(), 20);
    EXPECT_EQ(cfg.GetData()[19], 0x5A);

    {
        ModalDriver driver(settingsForm(shown, "btnSalvar", 77));
        EXPECT_TRUE(package.ShowConfigDialog(&owner, &cfg));
    }
    // Save replaces the block with one of the plug-in's size, holding the typed 77 and the default
    // port.
    ASSERT_EQ(cfg.GetSize(), fake::kConfigSize);
    const fake::FakeSettings saved = fake::decodeSettings(cfg.Bytes());
    EXPECT_EQ(saved.value, 77);
    EXPECT_EQ(saved.port, fake::kDefaultPort);
}

TEST_F(Dialogs, ARecordOfThePluginsSizeIsShownAndReplacedOnSave) {
    auto cfg = package.GetDefaultConfigs();
    fake::encodeSettings({31, 8080}, std::span(cfg->GetData(), 8));
    Shown shown;
    {
        ModalDriver driver(settingsForm(shown, "btnSalvar", 32));
        EXPECT_TRUE(package.ShowConfigDialog(&owner, cfg.get()));
    }
    EXPECT_EQ(shown.valor, 31);
    EXPECT_EQ(shown.porta, 8080);
    // Only the typed value changes; the port shown, 8080, is written back as it was.
    EXPECT_EQ(fake::decodeSettings(cfg->Bytes()).value, 32);
    EXPECT_EQ(fake::decodeSettings(cfg->Bytes()).port, 8080);
}

TEST_F(Dialogs, ANullRecordShowsTheDefaultsAndAcceptsNothing) {
    Shown shown;
    ModalDriver driver(settingsForm(shown, "btnSalvar", 5));
    // With a null record the form still shows the defaults, but Save has nowhere to write, so it
    // returns false.
    EXPECT_FALSE(package.ShowConfigDialog(&owner, nullptr));
    EXPECT_EQ(shown.valor, fake::kDefaultValue);
}

TEST_F(Dialogs, AddressIsGivenBackOnlyOnSave) {
    int address = 7;
    int shown = 0;
    {
        // The form copies 99 into its own field when hidden; Cancel must not pass it on.
        ModalDriver driver(addressForm(shown, 99, "btnCancelar"));
        EXPECT_FALSE(package.ShowAddressDialog(&owner, &address));
    }
    // The form starts from the caller's 7, and the typed 99 reaches the caller only through Save.
    EXPECT_EQ(shown, 7);
    EXPECT_EQ(address, 7);
    {
        ModalDriver driver(addressForm(shown, 99, "btnSalvar"));
        EXPECT_TRUE(package.ShowAddressDialog(&owner, &address));
    }
    EXPECT_EQ(address, 99);
}
