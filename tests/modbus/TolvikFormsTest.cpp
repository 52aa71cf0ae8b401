/*
 * Drives TFormTolvikConfig and TFormTolvikAddress modally through ModalDriver. A callback reads
 * what each control shows, may type new values, and clicks btnSalvar or btnCancelar. The test then
 * checks what ShowOn returned and what it left in the InterfaceConfigs record or the address int.
 * For settings, a save replaces the block and a cancel leaves the very same data pointer. Other
 * tests pin object names, captions, labels and spin box ranges, and check that out-of-range
 * addresses are shown clamped but written back only on save.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <functional>

#include "plugins/contract/Ipv4AddressEdit.h"
#include "plugins/modbus/TFormTolvikAddress.h"
#include "plugins/modbus/TFormTolvikConfig.h"
#include "plugins/modbus/TolvikConfig.h"
#include "tests/support/QtTestApp.h"

using modbus::TolvikConfig;

namespace {

// Copies the serialized config into storage from InterfaceConfigs::NewBlock, the kind of block an
// InterfaceConfigs record is built from.
std::unique_ptr<std::uint8_t[]> blockOf(const TolvikConfig& c) {
    const auto bytes = c.toBytes();
    auto block = InterfaceConfigs::NewBlock(TolvikConfig::kSize);
    std::copy(bytes.begin(), bytes.end(), block.get());
    return block;
}

// Passed to ShowOn as the source of defaults; each call builds a new record holding the block of
// TolvikConfig{}.
InterfaceConfigs* defaults() {
    return new InterfaceConfigs(blockOf(TolvikConfig{}), TolvikConfig::kSize);
}

// Each start value differs from what the tests expect to see, so a callback that never ran shows
// up as a mismatch.
struct Shown {
    std::uint32_t ip = 1;
    int port = -1;
    int timeout = -1;
    bool keep = false;
};

// No member has a default, so every case must state all four values it types.
struct Typed {
    std::uint32_t ip;
    int port;
    int timeout;
    bool keep;
};

// Reads what the settings form shows, optionally types new values, and closes it with a button.
std::function<void(QWidget*)> settingsForm(Shown& shown, const char* button,
                                           std::optional<Typed> typed = {}) {
    // shown is captured by reference and must outlive the driver; typed is copied into the
    // callback.
    return [&shown, button, typed](QWidget* dialog) {
        auto* ip = dialog->findChild<Ipv4AddressEdit*>(QStringLiteral("edtIP"));
        auto* port = dialog->findChild<QSpinBox*>(QStringLiteral("edtPorta"));
        auto* timeout = dialog->findChild<QSpinBox*>(QStringLiteral("edtTimeout"));
        auto* keep = dialog->findChild<QCheckBox*>(QStringLiteral("chkManterConexao"));
        // ASSERT_TRUE returns only from this callback, so a missing control skips both the reading
        // and the click.
        ASSERT_TRUE(ip && port && timeout && keep);
        shown = {ip->address(), port->value(), timeout->value(), keep->isChecked()};
        // A picture of the form for a look by eye, when RURI_GRAB_DIR names a folder.
        if (const QString folder = qEnvironmentVariable("RURI_GRAB_DIR"); !folder.isEmpty())
            dialog->grab().save(folder + QStringLiteral("/TFormTolvikConfig.png"));
        // Without typed values the dialog closes on whatever it showed, which is how the second
        // save in SettingsAreShownAndSaved keeps the defaults.
        if (typed) {
            ip->setAddress(typed->ip);
            port->setValue(typed->port);
            timeout->setValue(typed->timeout);
            keep->setChecked(typed->keep);
        }
        // The button is found by object name: btnSalvar makes ShowOn return true and write the
        // block, btnCancelar makes it return false.
        dialog->findChild<QPushButton*>(QLatin1String(button))->click();
    };
}

class TolvikForms : public testing::Test {
protected:
    // Parent of every form a test builds; forms made in inner scopes are destroyed there, before
    // the checks after them.
    QWidget owner;
};

}  // namespace

TEST_F(TolvikForms, SettingsAreShownAndSaved) {
    TolvikConfig stored;
    stored.timeoutMs = 250;
    stored.tcpPort = 502;
    stored.gatewayIp = 0xC0A80A14;  // 192.168.10.20
    // Mode 7 rather than 1 shows that any nonzero mode is shown as a ticked box.
    stored.keepConnection = 7;
    InterfaceConfigs cfg(blockOf(stored), TolvikConfig::kSize);
    Shown shown;
    {
        TFormTolvikConfig form(&owner);
        // Types the top of each range (port 65535, time-out 30000) and unticks the box, so the
        // saved block must hold exactly those values.
        ModalDriver driver(settingsForm(shown, "btnSalvar", Typed{0x0A000001, 65535, 30000, false}));
        EXPECT_TRUE(form.ShowOn(&cfg, TolvikConfig::kSize, defaults));
        EXPECT_TRUE(driver.ran());
    }
    EXPECT_EQ(shown.ip, 0xC0A80A14u);
    EXPECT_EQ(shown.port, 502);
    EXPECT_EQ(shown.timeout, 250);
    EXPECT_TRUE(shown.keep);

    ASSERT_EQ(cfg.GetSize(), TolvikConfig::kSize);
    TolvikConfig saved;
    saved.timeoutMs = 30000;
    saved.tcpPort = 65535;
    saved.gatewayIp = 0x0A000001;
    // An unticked box is written as 0.
    saved.keepConnection = 0;
    EXPECT_EQ(TolvikConfig::fromBytes(cfg.Bytes()), saved);

    {
        // The defaults, saved unchanged but for the box, give the default block with it ticked.
        cfg.Set(blockOf(TolvikConfig{}), TolvikConfig::kSize);
        TFormTolvikConfig form(&owner);
        ModalDriver driver(settingsForm(shown, "btnSalvar", Typed{0, 5000, 3000, true}));
        EXPECT_TRUE(form.ShowOn(&cfg, TolvikConfig::kSize, defaults));
    }
    EXPECT_EQ(shown.ip, 0u);
    EXPECT_EQ(shown.port, 5000);
    EXPECT_EQ(shown.timeout, 3000);
    EXPECT_FALSE(shown.keep);
    // Compares the raw stored octets: the ticked box is written as 1, not the 7 saved earlier.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(cfg.GetData()), cfg.GetSize()).toHex().toUpper(),
              "B80B0000881300000000000001000000");
}

TEST_F(TolvikForms, CancelLeavesTheBlock) {
    TolvikConfig stored;
    stored.timeoutMs = 0;  // shown as the smallest offered, kept as stored
    InterfaceConfigs cfg(blockOf(stored), TolvikConfig::kSize);
    // Holding the data pointer shows that a cancel does not even swap in an equal copy of the
    // block.
    const std::uint8_t* before = cfg.GetData();
    Shown shown;
    {
        TFormTolvikConfig form(&owner);
        ModalDriver driver(settingsForm(shown, "btnCancelar", Typed{0x7F000001, 1, 100, true}));
        EXPECT_FALSE(form.ShowOn(&cfg, TolvikConfig::kSize, defaults));
    }
    // A stored 0 is shown as kMinTimeoutMs, the same floor effectiveTimeoutMs applies.
    EXPECT_EQ(shown.timeout, TolvikConfig::kMinTimeoutMs);
    EXPECT_EQ(cfg.GetData(), before);
    EXPECT_EQ(TolvikConfig::fromBytes(cfg.Bytes()), stored);
}

TEST_F(TolvikForms, FormsCarryTheirNamesAndCaptions) {
    TFormTolvikConfig settings(&owner);
    EXPECT_EQ(settings.objectName(), u"FormTolvikConfig");
    EXPECT_EQ(settings.windowTitle(), u"Interface Modbus TCP Gateway");
    auto* timeout = settings.findChild<QSpinBox*>(QStringLiteral("edtTimeout"));
    ASSERT_TRUE(timeout);
    // 100..30000 are the same bounds effectiveTimeoutMs clamps to, so the dialog cannot offer a
    // value the line would not use.
    EXPECT_EQ(timeout->minimum(), 100);
    EXPECT_EQ(timeout->maximum(), 30000);
    EXPECT_EQ(timeout->singleStep(), 50);
    EXPECT_EQ(settings.findChild<QCheckBox*>(QStringLiteral("chkManterConexao"))->text(), u"Manter conexão");
    EXPECT_TRUE(settings.findChild<QPushButton*>(QStringLiteral("btnSalvar"))->isDefault());
    const auto labels = settings.findChildren<QLabel*>();
    const auto has = [&](const QString& text) {
        return std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == text; });
    };
    EXPECT_TRUE(has(QStringLiteral("Endereço Gateway:")));
    EXPECT_TRUE(has(QStringLiteral("Porta:")));
    EXPECT_TRUE(has(QStringLiteral("Timeout:")));
    EXPECT_TRUE(has(QStringLiteral("1.00")));

    TFormTolvikAddress address(&owner);
    EXPECT_EQ(address.objectName(), u"FormTolvikAddress");
    EXPECT_EQ(address.windowTitle(), u"Configurações de endereçamento");
    auto* edit = address.findChild<QSpinBox*>(QStringLiteral("edtEndereco"));
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->minimum(), 1);
    EXPECT_EQ(edit->maximum(), 255);
}

// Addresses outside 1..255 are shown clamped (0 as 1, 256 as 255). The caller's int changes only
// on btnSalvar, so 256 survives a cancel, while -1 saved as 12 becomes 12.
TEST_F(TolvikForms, AddressIsGivenBackOnlyOnSave) {
    const struct {
        int address;
        int shown;
        const char* button;
        int typed;
        bool accepted;
        int after;
    } cases[] = {
        {7, 7, "btnCancelar", 99, false, 7},  {7, 7, "btnSalvar", 99, true, 99},
        {-1, 255, "btnSalvar", 12, true, 12},  // no address yet: shown as an unsigned number
        {0, 1, "btnSalvar", 1, true, 1},      {256, 255, "btnCancelar", 3, false, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        int address = c.address;
        // Starts at -2, a value the spin box cannot show, so a callback that never ran is caught.
        int shown = -2;
        TFormTolvikAddress form(&owner);
        ModalDriver driver([&](QWidget* dialog) {
            auto* edit = dialog->findChild<QSpinBox*>(QStringLiteral("edtEndereco"));
            shown = edit->value();
            edit->setValue(c.typed);
            dialog->findChild<QPushButton*>(QLatin1String(c.button))->click();
        });
        EXPECT_EQ(form.ShowOn(&address), c.accepted);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(address, c.after);
    }
}
