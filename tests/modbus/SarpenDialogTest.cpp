/*
 * Drives the Modbus RTU plug-in's settings and address dialogs through the plug-in package's
 * exports. ModalDriver runs a callback on the modal dialog that the export opens. The callback
 * records what the controls show, optionally changes them, and clicks a button by its object name.
 * Settings are passed as a record holding settingsBlock({port, baud, parity, stop bits,
 * time-out}), and each test compares the record's octets after the dialog closes. Cancel leaves
 * the block untouched, and Save rewrites it from the controls.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

#include "tests/modbus/SarpenFixture.h"
#include "tests/support/QtTestApp.h"

// The Modbus RTU plug-in's two dialogs, offscreen, through its exports.
using sarpen_test::Bytes;
using sarpen_test::bytesOf;
using sarpen_test::record;
using sarpen_test::settingsBlock;

namespace {

// All tests share the plug-in loaded once by the SarpenFolder singleton.
const PluginPackage& package() {
    return sarpen_test::SarpenFolder::instance().package();
}

// What the settings form shows: the selected item of each list (-1: none) and the time-out.
struct Shown {
    QString title;
    // -2 marks a value never recorded, which keeps it apart from -1, a list with no selection.
    int porta = -2, baud = -2, paridade = -2, stops = -2, timeout = -2;
    QStringList portas, bauds, paridades, stopsItems;
};

struct Typed {
    int porta = -2, baud = -2, paridade = -2, stops = -2, timeout = -2;  // -2: leave as shown
};

QStringList itemsOf(const QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}

// shown is captured by reference, so it must outlive the dialog run. Each typed value of -2 leaves
// that control as the dialog set it.
std::function<void(QWidget*)> settingsForm(Shown& shown, const char* button, Typed typed = {}) {
    return [&shown, button, typed](QWidget* dialog) {
        auto* porta = dialog->findChild<QComboBox*>(QStringLiteral("cmbPorta"));
        auto* baud = dialog->findChild<QComboBox*>(QStringLiteral("cmbBaud"));
        auto* paridade = dialog->findChild<QComboBox*>(QStringLiteral("cmbParidade"));
        auto* stops = dialog->findChild<QComboBox*>(QStringLiteral("cmbStops"));
        auto* timeout = dialog->findChild<QSpinBox*>(QStringLiteral("edtTimeout"));
        // ASSERT in the callback returns from the callback only.
        ASSERT_TRUE(porta && baud && paridade && stops && timeout);
        shown = {dialog->windowTitle(), porta->currentIndex(), baud->currentIndex(), paridade->currentIndex(),
                 stops->currentIndex(), timeout->value(),      itemsOf(porta),       itemsOf(baud),
                 itemsOf(paridade),     itemsOf(stops)};
        if (typed.porta != -2) porta->setCurrentIndex(typed.porta);
        if (typed.baud != -2) baud->setCurrentIndex(typed.baud);
        if (typed.paridade != -2) paridade->setCurrentIndex(typed.paridade);
        if (typed.stops != -2) stops->setCurrentIndex(typed.stops);
        if (typed.timeout != -2) timeout->setValue(typed.timeout);
        // In these tests btnSalvar makes the export return true and btnCancelar false.
        dialog->findChild<QPushButton*>(QLatin1String(button))->click();
    };
}

class SarpenDialogs : public testing::Test {
protected:
    // The parent widget passed to every dialog export.
    QWidget owner;
};

}  // namespace

TEST_F(SarpenDialogs, SettingsShowTheBlockAndCancelLeavesIt) {
    // COM3 is shown at index 2 (COM1 is index 0). 38400 is index 2, parity 2 is index 2, two stop
    // bits is index 1, and the time-out is 750.
    const auto cfg = record(settingsBlock({3, 38400, 2, 2, 750}));
    const std::uint8_t* before = cfg->GetData();
    Shown shown;
    {
        // Every control is changed before Cancel, so an unchanged block proves the edits were
        // discarded.
        ModalDriver driver(settingsForm(shown, "btnCancelar", {0, 0, 0, 0, 100}));
        EXPECT_FALSE(package().ShowConfigDialog(&owner, cfg.get()));
        EXPECT_TRUE(driver.ran());
    }
    EXPECT_EQ(shown.title, u"Configuração da Interface Modbus RTU");
    EXPECT_EQ(shown.portas.size(), 16);
    EXPECT_EQ(shown.portas.front(), u"COM1");
    EXPECT_EQ(shown.portas.back(), u"COM16");
    EXPECT_EQ(shown.bauds, (QStringList{"9600", "19200", "38400", "57600", "115200"}));
    EXPECT_EQ(shown.paridades, (QStringList{"Nenhuma", "Ímpar", "Par"}));
    EXPECT_EQ(shown.stopsItems, (QStringList{"1", "2"}));
    EXPECT_EQ(shown.porta, 2);
    EXPECT_EQ(shown.baud, 2);
    EXPECT_EQ(shown.paridade, 2);
    EXPECT_EQ(shown.stops, 1);
    EXPECT_EQ(shown.timeout, 750);
    // Even the data pointer is unchanged, so Cancel did not reallocate the block.
    EXPECT_EQ(cfg->GetData(), before);
    EXPECT_EQ(bytesOf(*cfg), settingsBlock({3, 38400, 2, 2, 750}));
}

TEST_F(SarpenDialogs, SavedSettings) {
    struct Case {
        const char* name;
        Bytes block;
        Typed typed;
        Bytes saved;
    };
    // In the first case, indices 15, 4, 1, 1 save as COM16, 115200, parity 1 and two stop bits,
    // with the typed 5000 ms.
    const Case cases[] = {
        {"edited",
         settingsBlock({1, 19200, 0, 1, 200}),
         {15, 4, 1, 1, 5000},
         settingsBlock({16, 115200, 1, 2, 5000})},
        // Values no list offers show no selection; saved so, the baud rate becomes 9600 and the
        // rest the values of no selection, which Open refuses (port 0) or reads as the defaults.
        {"not offered, unchanged",
         settingsBlock({17, 4800, 3, 0, 300}),
         {},
         settingsBlock({0, 9600, -1, 0, 300})},
        {"not offered, then chosen",
         settingsBlock({17, 4800, 3, 0, 300}),
         {0, 1, 0, 0, -2},
         settingsBlock({1, 19200, 0, 1, 300})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cfg = record(c.block);
        Shown shown;
        {
            ModalDriver driver(settingsForm(shown, "btnSalvar", c.typed));
            EXPECT_TRUE(package().ShowConfigDialog(&owner, cfg.get()));
        }
        EXPECT_EQ(bytesOf(*cfg), c.saved);
    }
}

// COM17 is beyond COM16; 4800, parity 3 and stop bits 0 are not in the lists, so each list shows
// -1.
TEST_F(SarpenDialogs, UnofferedValuesShowNoSelection) {
    const auto cfg = record(settingsBlock({17, 4800, 3, 0, 300}));
    Shown shown;
    ModalDriver driver(settingsForm(shown, "btnCancelar"));
    EXPECT_FALSE(package().ShowConfigDialog(&owner, cfg.get()));
    EXPECT_EQ(shown.porta, -1);
    EXPECT_EQ(shown.baud, -1);
    EXPECT_EQ(shown.paridade, -1);
    EXPECT_EQ(shown.stops, -1);
}

// A 16-octet block is not a settings block, so the form shows COM1, 19200, no parity, one stop bit
// and 200 ms. Cancel leaves the odd block as it was, and Save replaces it with a proper settings
// block of those defaults.
TEST_F(SarpenDialogs, ABlockOfAnotherSizeShowsTheDefaults) {
    const auto cfg = record(Bytes(16, 0x5A));
    Shown shown;
    {
        ModalDriver driver(settingsForm(shown, "btnCancelar"));
        EXPECT_FALSE(package().ShowConfigDialog(&owner, cfg.get()));
    }
    EXPECT_EQ(shown.porta, 0);
    EXPECT_EQ(shown.baud, 1);
    EXPECT_EQ(shown.paridade, 0);
    EXPECT_EQ(shown.stops, 0);
    EXPECT_EQ(shown.timeout, 200);
    EXPECT_EQ(bytesOf(*cfg), Bytes(16, 0x5A));
    {
        ModalDriver driver(settingsForm(shown, "btnSalvar"));
        EXPECT_TRUE(package().ShowConfigDialog(&owner, cfg.get()));
    }
    EXPECT_EQ(bytesOf(*cfg), settingsBlock({1, 19200, 0, 1, 200}));
}

TEST_F(SarpenDialogs, Address) {
    struct Case {
        int address;
        int typed;
        const char* button;
        int shown;
        bool accepted;
        int after;
    };
    // The spin box bounds the value to 1..255. Cancel keeps 7 despite the typed 99. Save stores
    // 200. -1 is shown as 1, and the typed 0 is kept at 1. The typed 300 stays at 255.
    const Case cases[] = {
        {7, 99, "btnCancelar", 7, false, 7},
        {7, 200, "btnSalvar", 7, true, 200},
        // No address yet: the control starts at its lowest value.
        {-1, 0, "btnSalvar", 1, true, 1},
        {255, 300, "btnSalvar", 255, true, 255},
    };
    for (const auto& c : cases) {
        int address = c.address;
        int shown = 0;
        QString title;
        QString label;
        {
            ModalDriver driver([&](QWidget* dialog) {
                title = dialog->windowTitle();
                // Every label's text is joined, so the dialog must hold exactly the one expected
                // label text.
                for (const auto* l : dialog->findChildren<QLabel*>())
                    label += l->text();
                auto* edit = dialog->findChild<QSpinBox*>(QStringLiteral("edtEndereco"));
                ASSERT_NE(edit, nullptr);
                EXPECT_EQ(edit->minimum(), 1);
                EXPECT_EQ(edit->maximum(), 255);
                shown = edit->value();
                edit->setValue(c.typed);
                dialog->findChild<QPushButton*>(QLatin1String(c.button))->click();
            });
            EXPECT_EQ(package().ShowAddressDialog(&owner, &address), c.accepted) << c.address;
        }
        EXPECT_EQ(title, u"Configurações de endereçamento");
        EXPECT_EQ(label, u"Endereço rede:");
        EXPECT_EQ(shown, c.shown) << c.address;
        EXPECT_EQ(address, c.after) << c.address;
    }
}
