#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/pages/TFrBacnetObj.h"
#include "app/widgets/SpinEdit.h"
#include "model/ObjetoDados.h"
#include "model/VarBacnetObject.h"
#include "platform/Errors.h"
#include "platform/ExceptionDisplay.h"
#include "platform/NumberText.h"

namespace {

constexpr std::uint32_t id(std::uint32_t type, std::uint32_t instance) {
    return (type << 22) | instance;
}

// A page holding one frame over an object identifier variable of a block of its own, and a line
// edit to move the focus to. Records the value text at every change the frame reports and every
// message of the exception display.
class TFrBacnetObjTest : public testing::Test {
protected:
    TFrBacnetObjTest() : page_(std::make_unique<QWidget>()) {
        page_->resize(560, 80);
        other_ = new QLineEdit(page_.get());
        other_->setGeometry(10, 40, 100, 21);
    }

    TFrBacnetObj* build(std::uint32_t stored) {
        var_.SetValue(QString::number(stored));
        built_ = block_.ToHex();
        frame_ = new TFrBacnetObj(&var_, page_.get());
        frame_->move(300, 8);
        QObject::connect(frame_, &TFrBacnetObj::valueChanged, [this] { reported_.push_back(value()); });
        page_->show();
        QApplication::setActiveWindow(page_.get());
        QApplication::processEvents();
        return frame_;
    }

    std::uint32_t value() {
        QString text;
        EXPECT_TRUE(var_.GetValue(text));
        return static_cast<std::uint32_t>(platform::tryParseInt64(text).value_or(-1));
    }

    QComboBox* combo() const { return frame_->comboObject(); }
    SpinEdit* edit() const { return frame_->editInstance(); }
    QLineEdit* editText() const { return edit()->findChild<QLineEdit*>(); }

    void focusInstance() {
        edit()->setFocus();
        ASSERT_TRUE(edit()->hasFocus());
        editText()->selectAll();
    }
    void leave() {
        other_->setFocus();
        ASSERT_FALSE(edit()->hasFocus());
    }

    ObjetoDados block_{4};
    Var::VarBacnetObject var_{&block_, 0, QStringLiteral("Objeto"), QStringLiteral("0"), QString(), false};
    std::unique_ptr<QWidget> page_;
    QLineEdit* other_;
    TFrBacnetObj* frame_ = nullptr;
    QString built_;
    std::vector<std::uint32_t> reported_;
    std::vector<QString> shown_;
    // How long a message stays open, its own event loop running as a modal box's does; 0 shows
    // it without a loop. A message shown while another is open is only counted.
    int modalMs_ = 0;
    bool messageOpen_ = false;
    platform::ExceptionDisplayOverride display_{[this](const QString& text) {
        shown_.push_back(text);
        if (modalMs_ == 0 || messageOpen_) return;
        messageOpen_ = true;
        QEventLoop loop;
        QTimer::singleShot(modalMs_, &loop, &QEventLoop::quit);
        loop.exec();
        messageOpen_ = false;
    }};
};

TEST_F(TFrBacnetObjTest, OffersTheObjectTypesByNameWithTheirNumbersInTheEntries) {
    build(id(8, 1234));
    const char* const names[] = {"Analog Input",
                                 "Analog Output",
                                 "Analog Value",
                                 "Binary Input",
                                 "Binary Output",
                                 "Binary Value",
                                 "Calendar",
                                 "Command",
                                 "Device",
                                 "EventEnrollment",
                                 "File",
                                 "Group",
                                 "Loop",
                                 "Multistate Input",
                                 "Multistate Output",
                                 "Notification Class",
                                 "Program",
                                 "Schedule",
                                 "Averaging",
                                 "Multistate Value",
                                 "Trendlog",
                                 "Life Safety Point",
                                 "Life Safety Zone",
                                 "Accumulator",
                                 "Pulse converter"};
    ASSERT_EQ(combo()->count(), 25);
    for (int type = 0; type < 25; ++type) {
        const QString name = QString::fromLatin1(names[type]);
        EXPECT_EQ(combo()->itemText(type), name);
        EXPECT_EQ(combo()->itemData(type).toString(), QStringLiteral("%1=%2").arg(name).arg(type));
        EXPECT_EQ(frame_->IndexOfType(type), type);
    }
    EXPECT_EQ(frame_->IndexOfType(25), -1);
    EXPECT_EQ(frame_->IndexOfType(-1), -1);
    EXPECT_FALSE(combo()->isEditable());
}

// Building the frame shows the value and writes nothing, even once the page is on screen; the first
// change composes the value from what the controls show.
TEST_F(TFrBacnetObjTest, ShowsTheValueWithoutWritingAndComposesOnTheFirstChange) {
    struct Row {
        std::uint32_t value;
        const char* shownType;  // nullptr: no type selected
        int shownInstance;
        int chosenType;
        std::uint32_t written;
    };
    const Row rows[] = {
        {id(8, 1234), "Device", 1234, 2, id(2, 1234)},
        {id(0, 0), "Analog Input", 0, 24, id(24, 0)},
        {id(24, 4194302), "Pulse converter", 4194302, 0, id(0, 4194302)},
        // The reserved instance is shown as the largest one offered and is written only on a change.
        {id(8, 4194303), "Device", 4194302, 2, id(2, 4194302)},
        {id(25, 7), nullptr, 7, 3, id(3, 7)},
        {0xFFFFFFFFu, nullptr, 4194302, 5, id(5, 4194302)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        reported_.clear();
        build(row.value);
        EXPECT_EQ(block_.ToHex(), built_);
        EXPECT_TRUE(reported_.empty());
        if (row.shownType) {
            EXPECT_EQ(combo()->currentText(), QString::fromLatin1(row.shownType));
        } else {
            EXPECT_EQ(combo()->currentIndex(), -1);
        }
        EXPECT_EQ(edit()->value(), row.shownInstance);
        EXPECT_EQ(editText()->text(), QString::number(row.shownInstance));

        combo()->setCurrentIndex(frame_->IndexOfType(row.chosenType));
        EXPECT_EQ(value(), row.written);
        EXPECT_EQ(reported_, std::vector<std::uint32_t>{row.written});
        delete frame_;
    }
    EXPECT_TRUE(shown_.empty());
}

// Typed in one step (a paste over the selection), then the edit is left.
TEST_F(TFrBacnetObjTest, WritesATypedInstanceAtOnceAndCropsOnlyWhenTheEditIsLeft) {
    struct Row {
        const char* typed;
        std::optional<std::uint32_t> whileTyping;
        std::optional<std::uint32_t> onLeaving;
        const char* shownAfter;
    };
    const Row rows[] = {
        // Beyond the limit: nothing until the edit is left, then the limit (never the low 22 bits).
        {"5000000", std::nullopt, id(8, 4194302), "4194302"},
        {"4194303", std::nullopt, id(8, 4194302), "4194302"},
        {"4194302", id(8, 4194302), std::nullopt, "4194302"},
        {"99", id(8, 99), std::nullopt, "99"},
        {"0", id(8, 0), std::nullopt, "0"},
        // The number already shown, or no number at all: nothing is written.
        {"01234", std::nullopt, std::nullopt, "1234"},
        {"", std::nullopt, std::nullopt, "1234"},
        // What is not a number of the range's digits is refused as it is typed.
        {"12a", std::nullopt, std::nullopt, "1234"},
        {"-5", std::nullopt, std::nullopt, "1234"},
        {"12345678901", std::nullopt, std::nullopt, "1234"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        reported_.clear();
        build(id(8, 1234));
        focusInstance();
        editText()->insert(QString::fromLatin1(row.typed));
        EXPECT_EQ(value(), row.whileTyping.value_or(id(8, 1234)));
        EXPECT_EQ(reported_.size(), row.whileTyping ? 1u : 0u);
        leave();
        EXPECT_EQ(value(), row.onLeaving.value_or(row.whileTyping.value_or(id(8, 1234))));
        EXPECT_EQ(reported_.size(), (row.whileTyping ? 1u : 0u) + (row.onLeaving ? 1u : 0u));
        EXPECT_EQ(editText()->text(), QString::fromLatin1(row.shownAfter));
        if (!row.whileTyping && !row.onLeaving) {
            EXPECT_EQ(block_.ToHex(), built_);
        }
        delete frame_;
    }
    EXPECT_TRUE(shown_.empty());
}

// Key by key every number within the limit is written as it is typed; the one beyond it is not.
TEST_F(TFrBacnetObjTest, TypingKeyByKeyNeverWritesTheLow22BitsOfANumberBeyondTheLimit) {
    build(id(8, 1234));
    focusInstance();
    QTest::keyClicks(edit(), QStringLiteral("5000000"));
    EXPECT_EQ(editText()->text(), QStringLiteral("5000000"));
    const std::vector<std::uint32_t> typed = {id(8, 5),    id(8, 50),    id(8, 500),
                                              id(8, 5000), id(8, 50000), id(8, 500000)};
    EXPECT_EQ(reported_, typed);
    EXPECT_EQ(value(), id(8, 500000));

    // Another window taking over is no exit.
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(edit(), &away);
    EXPECT_EQ(editText()->text(), QStringLiteral("5000000"));
    EXPECT_EQ(value(), id(8, 500000));

    // Enter confirms as leaving does.
    QTest::keyClick(edit(), Qt::Key_Return);
    EXPECT_EQ(value(), id(8, 4194302));
    EXPECT_EQ(reported_.size(), typed.size() + 1);
    leave();
    EXPECT_EQ(reported_.size(), typed.size() + 1);
}

TEST_F(TFrBacnetObjTest, ArrowsAndTheWheelOfTheFocusedEditStepWithinTheLimits) {
    build(id(8, 4194301));
    focusInstance();
    QTest::keyClick(edit(), Qt::Key_Up);
    EXPECT_EQ(value(), id(8, 4194302));
    QTest::keyClick(edit(), Qt::Key_Up);
    EXPECT_EQ(reported_, std::vector<std::uint32_t>{id(8, 4194302)});

    // A number typed beyond the limit steps from the limit.
    editText()->selectAll();
    editText()->insert(QStringLiteral("9999999"));
    QTest::keyClick(edit(), Qt::Key_Down);
    EXPECT_EQ(value(), id(8, 4194301));

    const QPointF at(20, 10);
    QWheelEvent wheel(at, edit()->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(edit(), &wheel);
    EXPECT_EQ(value(), id(8, 4194300));

    edit()->setValue(0);
    QTest::keyClick(edit(), Qt::Key_Down);
    EXPECT_EQ(value(), id(8, 0));
    EXPECT_EQ(edit()->value(), 0);
}

TEST_F(TFrBacnetObjTest, ChoosingTheShownTypeOrTypingTheShownNumberWritesNothing) {
    build(id(0, 1234));
    combo()->setFocus();
    QTest::keyClick(combo(), Qt::Key_Up);  // already the first type
    combo()->setCurrentIndex(0);
    focusInstance();
    // The last digit typed over itself, then a leading zero: the number stays as it was.
    editText()->setSelection(3, 1);
    QTest::keyClicks(edit(), QStringLiteral("4"));
    QTest::keyClick(edit(), Qt::Key_Home);
    QTest::keyClicks(edit(), QStringLiteral("0"));
    EXPECT_EQ(editText()->text(), QStringLiteral("01234"));
    leave();
    EXPECT_EQ(editText()->text(), QStringLiteral("1234"));
    // Composing what is already stored is no change either.
    frame_->ApplyValue();
    EXPECT_TRUE(reported_.empty());
    EXPECT_EQ(block_.ToHex(), built_);
}

// Without a type the value cannot be composed: the conversion error is shown and the variable
// keeps its value; choosing a type then composes with the instance shown.
TEST_F(TFrBacnetObjTest, AnInstanceChangeWithoutATypeShowsTheConversionErrorAndKeepsTheValue) {
    build(id(100, 7));
    focusInstance();
    QTest::keyClick(edit(), Qt::Key_Up);
    EXPECT_EQ(edit()->value(), 8);
    EXPECT_EQ(shown_, std::vector<QString>{platform::notAnInteger(QString()).message()});
    EXPECT_EQ(block_.ToHex(), built_);
    EXPECT_TRUE(reported_.empty());

    combo()->setCurrentIndex(frame_->IndexOfType(8));
    EXPECT_EQ(value(), id(8, 8));
    EXPECT_EQ(shown_.size(), 1u);
}

// A type above the list's (670 here) leaves no type selected. Each press of the Up key or of the
// up arrow gives one message and writes nothing. The message runs an event loop of its own past
// the arrow's repeat delay, as a modal box does, and takes the button's release, as a box opened
// under the pointer does: the arrow must not go on stepping behind it.
TEST_F(TFrBacnetObjTest, AStepThatCannotBeComposedShowsOneMessagePerKeyOrClick) {
    const int repeatDelay = QApplication::style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatThreshold);
    const int repeatRate = QApplication::style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatRate);
    modalMs_ = repeatDelay + repeatRate;
    for (const bool mouse : {false, true}) {
        SCOPED_TRACE(mouse ? "up arrow" : "Up key");
        shown_.clear();
        build(id(670, 3061180));
        ASSERT_EQ(combo()->currentIndex(), -1);
        ASSERT_EQ(edit()->value(), 3061180);
        QStyleOptionSpinBox option;
        option.initFrom(edit());
        option.subControls = QStyle::SC_All;
        option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        const QPoint up = edit()
                              ->style()
                              ->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, edit())
                              .center();
        for (int press = 1; press <= 2; ++press) {
            if (mouse) {
                QTest::mousePress(edit(), Qt::LeftButton, {}, up);
            } else {
                focusInstance();
                QTest::keyClick(edit(), Qt::Key_Up);
            }
            EXPECT_EQ(shown_.size(), static_cast<std::size_t>(press));
            EXPECT_EQ(edit()->value(), 3061180 + press);
        }
        // Nothing repeats once the messages are closed either.
        QTest::qWait(repeatDelay + 2 * repeatRate);
        EXPECT_EQ(shown_.size(), 2u);
        EXPECT_EQ(shown_.front(), platform::notAnInteger(QString()).message());
        EXPECT_EQ(block_.ToHex(), built_);
        EXPECT_TRUE(reported_.empty());
        delete frame_;
    }
}

// After the arrow's message, the Up and Down keys go on stepping, one message a step, without a
// digit typed first.
TEST_F(TFrBacnetObjTest, TheKeysGoOnSteppingAfterTheArrowsMessage) {
    const int repeatDelay = QApplication::style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatThreshold);
    const int repeatRate = QApplication::style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatRate);
    modalMs_ = repeatDelay + repeatRate;
    build(id(670, 3061180));
    QStyleOptionSpinBox option;
    option.initFrom(edit());
    option.subControls = QStyle::SC_All;
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    const QPoint up =
        edit()->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, edit()).center();
    QTest::mousePress(edit(), Qt::LeftButton, {}, up);
    ASSERT_EQ(shown_.size(), 1u);
    ASSERT_EQ(edit()->value(), 3061181);

    ASSERT_TRUE(edit()->hasFocus());
    const struct {
        Qt::Key key;
        int value;
    } steps[] = {
        {Qt::Key_Up, 3061182}, {Qt::Key_Up, 3061183}, {Qt::Key_Down, 3061182}, {Qt::Key_Down, 3061181}};
    std::size_t messages = 1;
    for (const auto& step : steps) {
        QTest::keyClick(edit(), step.key);
        EXPECT_EQ(edit()->value(), step.value);
        EXPECT_EQ(shown_.size(), ++messages);
    }
    QTest::qWait(repeatDelay + 2 * repeatRate);
    EXPECT_EQ(shown_.size(), messages);
    EXPECT_EQ(block_.ToHex(), built_);
    EXPECT_TRUE(reported_.empty());
}

TEST_F(TFrBacnetObjTest, ASplitValueThatIsNoNumberIsAConversionErrorAndChangesNothing) {
    build(id(8, 1234));
    EXPECT_THROW(frame_->SplitValue(QStringLiteral("abc")), platform::ConvertError);
    EXPECT_EQ(combo()->currentIndex(), 8);
    EXPECT_EQ(edit()->value(), 1234);
    frame_->SplitValue(QString::number(id(3, 77)));
    EXPECT_EQ(combo()->currentIndex(), 3);
    EXPECT_EQ(edit()->value(), 77);
    EXPECT_EQ(block_.ToHex(), built_);
    EXPECT_TRUE(reported_.empty());
}

TEST_F(TFrBacnetObjTest, FramesAreNamedApartAndLaidOutAtTheirPlaces) {
    build(id(8, 1234));
    auto* second = new TFrBacnetObj(&var_, page_.get());
    const QRegularExpression pattern(QStringLiteral("^FrBacnetObj(\\d+)$"));
    const auto first = pattern.match(frame_->objectName());
    const auto next = pattern.match(second->objectName());
    ASSERT_TRUE(first.hasMatch()) << frame_->objectName().toStdString();
    ASSERT_TRUE(next.hasMatch()) << second->objectName().toStdString();
    EXPECT_EQ(next.captured(1).toInt(), first.captured(1).toInt() + 1);

    EXPECT_EQ(frame_->size(), QSize(220, 25));
    EXPECT_EQ(frame_->findChild<QComboBox*>(QStringLiteral("comboObject")), combo());
    EXPECT_EQ(frame_->findChild<SpinEdit*>(QStringLiteral("editInstance")), edit());
    EXPECT_EQ(combo()->geometry(), QRect(0, 1, 120, 22));
    EXPECT_EQ(edit()->geometry(), QRect(126, 2, 88, 21));
    EXPECT_EQ(edit()->alignment(), Qt::AlignCenter);
    EXPECT_EQ(edit()->minimum(), 0);
    EXPECT_EQ(edit()->maximum(), 4194302);

    // A picture of the frame for a look by eye, when RURI_GRAB_DIR names a folder.
    if (const QString folder = qEnvironmentVariable("RURI_GRAB_DIR"); !folder.isEmpty()) {
        page_->grab().save(QDir(folder).filePath(QStringLiteral("TFrBacnetObj.png")));
        combo()->showPopup();
        QApplication::processEvents();
        if (QWidget* popup = combo()->view()->window()) {
            popup->grab().save(QDir(folder).filePath(QStringLiteral("TFrBacnetObjPopup.png")));
        }
        combo()->hidePopup();
    }
}

}  // namespace
