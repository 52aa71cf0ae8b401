#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QToolTip>
#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

#include "plugins/contract/Ipv4AddressEdit.h"
#include "tests/support/QtTestApp.h"

namespace {

// An address edit beside another control to leave it for, in an active window.
class Ipv4AddressEditTest : public testing::Test {
protected:
    Ipv4AddressEditTest() {
        window_.resize(300, 80);
        edit_ = new Ipv4AddressEdit(&window_);
        edit_->setGeometry(10, 10, 121, 21);
        other_ = new QLineEdit(&window_);
        other_->setGeometry(10, 40, 100, 21);
        QObject::connect(edit_, &Ipv4AddressEdit::edited, [this] { ++edited_; });
        window_.show();
        QApplication::setActiveWindow(&window_);
    }

    QSpinBox* field(int i) const { return edit_->findChild<QSpinBox*>(QStringLiteral("octet%1").arg(i + 1)); }
    // What the four fields show, between points.
    QString shown() const {
        QStringList parts;
        for (int i = 0; i < 4; ++i)
            parts << field(i)->text();
        return parts.join(u'.');
    }
    // Key by key into whatever has the focus, as the keyboard does.
    static void type(const QString& text) {
        for (const QChar c : text)
            QTest::keyClicks(QApplication::focusWidget(), QString(c));
    }
    void leave() { other_->setFocus(Qt::TabFocusReason); }
    // A picture of the window and the tip shown, for a look by eye, when RURI_GRAB_DIR names a folder.
    void grabWithTip() {
        const QString folder = qEnvironmentVariable("RURI_GRAB_DIR");
        if (folder.isEmpty()) return;
        window_.grab().save(QDir(folder).filePath(QStringLiteral("Ipv4AddressEdit.png")));
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == u"qtooltip_label" && top->isVisible())
                top->grab().save(QDir(folder).filePath(QStringLiteral("Ipv4AddressEditTip.png")));
        }
    }
    // Qt hides a tip after a short delay; waits for it, generously.
    static void hideTip() {
        QToolTip::hideText();
        ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 30000));
    }

    QWidget window_;
    Ipv4AddressEdit* edit_;
    QLineEdit* other_;
    int edited_ = 0;
};

}  // namespace

// Typed over the whole first field, as after a click and Ctrl+A: no text of an octet above 255
// or of fewer than four octets can be made, and the address is what the fields show.
TEST_F(Ipv4AddressEditTest, HoldsFourOctetsOf0To255WhateverIsTyped) {
    struct Case {
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {"10.20.30.40", "10.20.30.40"},
        {"300.1.1.1", "30.1.1.1"},  // the digit that would make 300 is refused
        {"256.1.1.1", "25.1.1.1"},
        {"10.20.30", "10.20.30.8"},   // the fourth octet keeps what it held
        {"1.2.3.4.5", "1.2.3.45"},    // no fifth octet: the point is ignored in the last field
        {"1,2,3,4", "1.2.3.4"},       // the comma moves on as the point does
        {"1234.5.6.7", "123.5.6.7"},  // three digits at most
        {"010.001.1.1", "10.1.1.1"},  // decimal, never octal
        {"-1.x.2 .3", "1.6.2.3"},     // signs, letters and blanks are refused
        {"255.255.255.255", "255.255.255.255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        edit_->setAddress(0x05060708);
        edited_ = 0;
        edit_->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        type(QString::fromLatin1(c.typed));
        leave();
        EXPECT_EQ(shown(), QString::fromLatin1(c.shown));
        EXPECT_EQ(edit_->text(), QString::fromLatin1(c.shown));
        std::uint32_t expected = 0;
        for (const QString& octet : QString::fromLatin1(c.shown).split(u'.'))
            expected = (expected << 8) | octet.toUInt();
        EXPECT_EQ(edit_->address(), expected);
        EXPECT_GT(edited_, 0);
    }
}

// An emptied field is no 0 the user never sees: leaving it shows its value again, the one counted.
TEST_F(Ipv4AddressEditTest, AnEmptiedFieldShowsItsValueAgainOnLeaving) {
    edit_->setAddress(0xC0A8000A);
    EXPECT_EQ(shown(), u"192.168.0.10");
    EXPECT_EQ(edited_, 0);
    field(3)->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(field(3), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field(3), Qt::Key_Backspace);
    EXPECT_EQ(field(3)->text(), QString());
    EXPECT_EQ(edit_->address(), 0xC0A8000Au);
    leave();
    EXPECT_EQ(shown(), u"192.168.0.10");
    EXPECT_EQ(edit_->text(), u"192.168.0.10");
}

// An edit that shows no address: once the user types in one field, the others show the 0 that
// the address counts for them.
TEST_F(Ipv4AddressEditTest, ABlankEditShowsZeroInTheFieldsNotTypedIn) {
    edit_->setAddress(0x01020304);
    edit_->clear();
    EXPECT_EQ(shown(), u"...");
    EXPECT_EQ(edit_->address(), 0u);
    EXPECT_EQ(edited_, 0);
    leave();
    EXPECT_EQ(shown(), u"...");

    field(1)->setFocus(Qt::MouseFocusReason);
    type(QStringLiteral("7"));
    EXPECT_EQ(shown(), u"0.7.0.0");
    EXPECT_EQ(edit_->text(), u"0.7.0.0");
    EXPECT_EQ(edited_, 1);
    // Stepping a field with its arrow key is an edit too.
    QTest::keyClick(field(1), Qt::Key_Up);
    EXPECT_EQ(edit_->address(), 0x00080000u);
    EXPECT_EQ(edited_, 2);
}

// A click into a field, anywhere on it and whether it had the focus or not, selects its octet: the
// digits typed after it make the octet typed, whatever the field held and wherever its caret was.
TEST_F(Ipv4AddressEditTest, AClickIntoAFieldThenTypingReplacesItsOctet) {
    QLineEdit* line = field(3)->findChild<QLineEdit*>();
    const int middle = line->height() / 2;
    for (const bool focused : {false, true}) {
        for (const QPoint where :
             {QPoint(2, middle), line->rect().center(), QPoint(line->width() - 2, middle)}) {
            SCOPED_TRACE(testing::Message() << (focused ? "focused, " : "") << where.x());
            edit_->setAddress(0x0A000037);  // 10.0.0.55
            leave();
            if (focused) {
                // The caret between the digits, nothing selected.
                field(3)->setFocus(Qt::TabFocusReason);
                QTest::keyClick(field(3), Qt::Key_Home);
                QTest::keyClick(field(3), Qt::Key_Right);
                ASSERT_FALSE(line->hasSelectedText());
            }
            QTest::mouseClick(line, Qt::LeftButton, {}, where);
            ASSERT_EQ(QApplication::focusWidget(), field(3));
            EXPECT_EQ(line->selectedText(), u"55");
            hideTip();
            type(QStringLiteral("192"));
            EXPECT_EQ(edit_->text(), u"10.0.0.192");
            EXPECT_FALSE(QToolTip::isVisible());
            // A double click or a drag leaves the whole octet selected as well.
            QTest::mouseDClick(line, Qt::LeftButton, {}, where);
            EXPECT_EQ(line->selectedText(), u"192");
            QTest::keyClick(field(3), Qt::Key_End);
            QTest::mousePress(line, Qt::LeftButton, {}, where);
            QTest::mouseMove(line, QPoint(where.x() == 2 ? line->width() - 2 : 2, middle));
            QTest::mouseRelease(line, Qt::LeftButton, {},
                                QPoint(where.x() == 2 ? line->width() - 2 : 2, middle));
            EXPECT_EQ(line->selectedText(), u"192");
        }
    }
}

// What the user types stands, or is refused with a hint beside the field: never dropped unseen.
TEST_F(Ipv4AddressEditTest, AKeystrokeAFieldCannotTakeIsRefusedVisibly) {
    struct Case {
        const char* name;
        std::uint32_t address;
        std::vector<int> keys;  // before typing, e.g. Home
        const char* typed;
        const char* shown;
        bool refused;
    };
    const Case cases[] = {
        {"Home, then 127 before a 0", 0x0A000000, {Qt::Key_Home}, "127", "10.0.0.120", true},
        {"a digit after 55 making 551", 0x0A000037, {Qt::Key_End}, "1", "10.0.0.55", true},
        {"a digit after 25 making 255", 0x0A000019, {Qt::Key_End}, "5", "10.0.0.255", false},
        {"a fourth digit", 0x0A000037, {Qt::Key_Home, Qt::Key_Delete}, "1000", "10.0.0.105", true},
        {"a letter", 0x0A000037, {Qt::Key_End}, "x", "10.0.0.55", true},
        {"a blank", 0x0A000037, {Qt::Key_End}, " ", "10.0.0.55", true},
        {"a sign", 0x0A000037, {Qt::Key_Home}, "-", "10.0.0.55", true},
        {"a point in the last field", 0x0A000037, {Qt::Key_End}, ".", "10.0.0.55", true},
        {"digits over the selection", 0x0A000037, {}, "7", "10.0.0.7", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit_->setAddress(c.address);
        field(3)->setFocus(Qt::TabFocusReason);
        field(3)->selectAll();
        for (const int key : c.keys)
            QTest::keyClick(field(3), static_cast<Qt::Key>(key));
        hideTip();
        type(QString::fromLatin1(c.typed));
        EXPECT_EQ(edit_->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(shown(), QString::fromLatin1(c.shown));
        EXPECT_EQ(QToolTip::isVisible(), c.refused);
        if (c.refused) {
            EXPECT_EQ(QToolTip::text(), Ipv4AddressEdit::RefusedText());
            grabWithTip();
        }
        // Editing keys and shortcuts are no typing to refuse.
        hideTip();
        QTest::keyClick(field(3), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field(3), Qt::Key_Left);
        EXPECT_FALSE(QToolTip::isVisible());
        leave();
    }
}
