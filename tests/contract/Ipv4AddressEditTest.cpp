#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QWidget>
#include <array>
#include <cstdint>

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

// A click into a field, anywhere on it, and the digits typed after it make the octet typed,
// whatever the field held.
TEST_F(Ipv4AddressEditTest, AClickIntoAFieldThenTypingReplacesItsOctet) {
    QLineEdit* line = field(3)->findChild<QLineEdit*>();
    for (const QPoint where : {QPoint(2, line->height() / 2), line->rect().center(),
                               QPoint(line->width() - 2, line->height() / 2)}) {
        edit_->setAddress(0x0A000000);  // 10.0.0.0
        leave();
        QTest::mouseClick(line, Qt::LeftButton, {}, where);
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), field(3));
        type(QStringLiteral("127"));
        EXPECT_EQ(edit_->text(), u"10.0.0.127");
    }
}
