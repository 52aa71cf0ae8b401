// The settings and address dialogs of the loaded BACnet/IP plug-in, offscreen, by object name.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>

#include "tests/bacnet/VelnorTestSupport.h"
#include "tests/support/QtTestApp.h"

namespace {

// Each field starts at -1 or empty so that a dialog which was never read leaves values that no
// check in this file expects.
struct Shown {
    int timeout = -1;
    int port = -1;
    int retries = -1;
    QString interface;
};

// Keeps a picture of the dialog when RURI_GRAB_DIR names a folder, for a look by eye.
void grab(QWidget* dialog) {
    // With the variable unset or empty nothing is saved; otherwise the picture is named after the
    // dialog's object name, e.g. FormVelnorConfig.png.
    const QString folder = qEnvironmentVariable("RURI_GRAB_DIR");
    if (!folder.isEmpty()) dialog->grab().save(QDir(folder).filePath(dialog->objectName() + ".png"));
}

// Reads what the settings dialog shows, types the interface text and saves.
std::function<void(QWidget*)> settingsDialog(Shown& shown, const QString& typed, const char* button) {
    // `shown` is captured by reference and written while the modal dialog is open, so the caller's
    // Shown must outlive the driver's scope; `typed` is copied.
    return [&shown, typed, button](QWidget* dialog) {
        grab(dialog);
        auto* timeout = dialog->findChild<QSpinBox*>(QStringLiteral("edtTimeout"));
        auto* port = dialog->findChild<QSpinBox*>(QStringLiteral("edtPorta"));
        auto* retries = dialog->findChild<QSpinBox*>(QStringLiteral("edtRetries"));
        auto* interfaces = dialog->findChild<QComboBox*>(QStringLiteral("comboInterfaces"));
        ASSERT_TRUE(timeout && port && retries && interfaces);
        // Read before the interface text is typed, so `shown` holds what the dialog loaded from
        // the block, not what the test enters.
        shown = {timeout->value(), port->value(), retries->value(), interfaces->currentText()};
        interfaces->setCurrentText(typed);
        dialog->findChild<QPushButton*>(QLatin1String(button))->click();
    };
}

class VelnorDialogs : public testing::Test {
protected:
    QWidget owner;
};

}  // namespace

TEST_F(VelnorDialogs, AnotherPluginsBlockShowsTheDefaultsAndOkGivesAFullBlock) {
    // A 20-byte block is not the plug-in's 136-byte size, so the dialog falls back to its
    // defaults.
    InterfaceConfigs cfg(std::span<const std::uint8_t>(std::vector<std::uint8_t>(20, 0x11)));
    Shown shown;
    {
        ModalDriver driver(settingsDialog(shown, QString(), "btnSalvar"));
        EXPECT_TRUE(velnorPackage().ShowConfigDialog(&owner, &cfg));
        EXPECT_TRUE(driver.ran());
    }
    // The defaults match the start of the hex below: B80B0000 is 3000 little-endian, C0BA is 47808
    // and 03 is three retries.
    EXPECT_EQ(shown.timeout, 3000);
    EXPECT_EQ(shown.port, 47808);
    EXPECT_EQ(shown.retries, 3);
    EXPECT_EQ(shown.interface, QString());
    // 136 bytes: the 8 bytes of numbers plus 128 bytes of zeros, the 256 hex zeros of the default
    // block.
    ASSERT_EQ(cfg.GetSize(), 136);
    EXPECT_TRUE(cfg.ToHex().startsWith(QStringLiteral("B80B0000C0BA03")));
    EXPECT_EQ(cfg.ToHex(), velnorPackage().GetDefaultConfigs()->ToHex());
}

TEST_F(VelnorDialogs, AnInterfaceTypedByHandIsStoredAndALongOneCut) {
    VelnorConfig stored;
    stored.timeoutMs = 9000;  // beyond what the dialog offers: shown as its highest
    stored.udpPort = 47809;
    stored.retries = 0;
    stored.SetInterfaceText(QStringLiteral("10.0.0.9"));
    // Seventy characters do not fit; only the first 63 survive, leaving room for the terminator.
    const QString long70 = QString(70, u'7');
    const struct {
        QString typed;
        QString kept;
    } cases[] = {{QStringLiteral("192.168.0.5"), QStringLiteral("192.168.0.5")}, {long70, long70.left(63)}};
    for (const auto& c : cases) {
        const auto cfg = velnorRecord(stored);
        Shown shown;
        {
            ModalDriver driver(settingsDialog(shown, c.typed, "btnSalvar"));
            EXPECT_TRUE(velnorPackage().ShowConfigDialog(&owner, cfg.get()));
        }
        EXPECT_EQ(shown.timeout, 5000);
        EXPECT_EQ(shown.port, 47809);
        EXPECT_EQ(shown.retries, 0);
        EXPECT_EQ(shown.interface, u"10.0.0.9");
        const auto saved = VelnorConfig::fromBytes(cfg->Bytes());
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->InterfaceText(), c.kept);
        // The last slot stays zero even when 70 characters were typed.
        EXPECT_EQ(saved->localInterface[63], u'\0');
        EXPECT_EQ(saved->udpPort, 47809);
    }

    // Cancel leaves the block as it was.
    const auto cfg = velnorRecord(stored);
    Shown shown;
    {
        ModalDriver driver(settingsDialog(shown, QStringLiteral("1.2.3.4"), "btnCancelar"));
        EXPECT_FALSE(velnorPackage().ShowConfigDialog(&owner, cfg.get()));
    }
    EXPECT_EQ(VelnorConfig::fromBytes(cfg->Bytes()), stored);
}

// 4194303 is 2^22 - 1, the largest BACnet device instance, so the spin box's range is 1 to
// 4194303.
TEST_F(VelnorDialogs, AddressIsADeviceInstance) {
    const struct {
        int address;
        int shown;
        int typed;
        const char* button;
        bool accepted;
        int after;
    } cases[] = {
        {1234, 1234, 4194303, "btnSalvar", true, 4194303},
        {1234, 1234, 5, "btnCancelar", false, 1234},
        {-1, 1, 77, "btnSalvar", true, 77},  // no address yet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        int address = c.address;
        int shown = -2;
        // -2 cannot be a value a spin box in this range reports, so it marks a dialog that was
        // never read.
        int lowest = -2, highest = -2;
        {
            ModalDriver driver([&](QWidget* dialog) {
                grab(dialog);
                auto* edit = dialog->findChild<QSpinBox*>(QStringLiteral("edtEndereco"));
                ASSERT_TRUE(edit);
                shown = edit->value();
                lowest = edit->minimum();
                highest = edit->maximum();
                edit->setValue(c.typed);
                dialog->findChild<QPushButton*>(QLatin1String(c.button))->click();
            });
            EXPECT_EQ(velnorPackage().ShowAddressDialog(&owner, &address), c.accepted);
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(lowest, 1);
        EXPECT_EQ(highest, 4194303);
        // Cancel leaves the caller's address untouched at 1234; Save overwrites it with the typed
        // value.
        EXPECT_EQ(address, c.after);
    }
}

TEST_F(VelnorDialogs, CaptionsAndLabels) {
    // An empty block is enough here: only captions are read and Cancel stores nothing.
    InterfaceConfigs cfg;
    QString title;
    QStringList labels;
    bool saveIsDefault = false;
    {
        ModalDriver driver([&](QWidget* dialog) {
            title = dialog->windowTitle();
            for (const QLabel* label : dialog->findChildren<QLabel*>())
                labels << label->text();
            saveIsDefault = dialog->findChild<QPushButton*>(QStringLiteral("btnSalvar"))->isDefault();
            EXPECT_EQ(dialog->objectName(), u"FormVelnorConfig");
            dialog->findChild<QPushButton*>(QStringLiteral("btnCancelar"))->click();
        });
        EXPECT_FALSE(velnorPackage().ShowConfigDialog(&owner, &cfg));
    }
    EXPECT_EQ(title, u"Configuração da Interface BACnet/IP");
    for (const char* text : {"Timeout:", "Porta UDP Local:", "Retries:", "Interface local:"})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;
    // As the default button, Save is the one Enter presses.
    EXPECT_TRUE(saveIsDefault);

    int address = 1;
    {
        ModalDriver driver([&](QWidget* dialog) {
            title = dialog->windowTitle();
            EXPECT_EQ(dialog->objectName(), u"FormVelnorAddress");
            dialog->findChild<QPushButton*>(QStringLiteral("btnCancelar"))->click();
        });
        // The result is not checked; only the second dialog's caption matters here.
        velnorPackage().ShowAddressDialog(&owner, &address);
    }
    EXPECT_EQ(title, u"Configurações de endereçamento");
}
