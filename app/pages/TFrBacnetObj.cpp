/*
 * Makes a fixed-size frame that edits a BACnet object identifier, with the type in a list beside
 * the instance number. The constructor fills the list from the table of "name=type" entries and
 * reads the variable, falling back to its default. It shows that value through SplitValue before
 * connecting the change handlers. SplitValue splits the 32-bit number into type and instance, and
 * ApplyValue joins them again and writes the result, signalling only when the stored text differs.
 */
#include "app/pages/TFrBacnetObj.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <array>
#include <cstdint>

#include "app/widgets/SpinEdit.h"
#include "model/VarBacnetObject.h"
#include "platform/Errors.h"
#include "platform/ExceptionDisplay.h"
#include "platform/NumberText.h"

namespace {

// The standard object types of BACnet, numbered as the protocol numbers them.
constexpr std::array<const char*, 25> kObjectTypes = {
    "Analog Input=0",
    "Analog Output=1",
    "Analog Value=2",
    "Binary Input=3",
    "Binary Output=4",
    "Binary Value=5",
    "Calendar=6",
    "Command=7",
    "Device=8",
    "EventEnrollment=9",
    "File=10",
    "Group=11",
    "Loop=12",
    "Multistate Input=13",
    "Multistate Output=14",
    "Notification Class=15",
    "Program=16",
    "Schedule=17",
    "Averaging=18",
    "Multistate Value=19",
    "Trendlog=20",
    "Life Safety Point=21",
    "Life Safety Zone=22",
    "Accumulator=23",
    "Pulse converter=24",
};

// An object identifier: the type in the top 10 bits, the instance in the low 22.
constexpr int kTypeShift = 22;
constexpr std::uint32_t kInstanceMask = 0x3FFFFF;
// 4194303 is reserved by the protocol for "no instance", so it is not offered.
constexpr int kMaxInstance = 4194302;

// Gives every frame of the run a name of its own.
int frameCounter = 0;

QString namePart(const QString& entry) {
    return entry.section(u'=', 0, 0);
}

// For "Device=8" this gives "8"; an entry with no '=' gives empty text.
QString numberPart(const QString& entry) {
    const qsizetype eq = entry.indexOf(u'=');
    return eq < 0 ? QString() : entry.mid(eq + 1);
}

}  // namespace

TFrBacnetObj::TFrBacnetObj(Var::VarBacnetObject* variable, QWidget* owner)
    : QFrame(owner),
      variable_(variable),
      comboObject_(new QComboBox(this)),
      editInstance_(new SpinEdit(this)) {
    setObjectName(QStringLiteral("FrBacnetObj%1").arg(frameCounter++));
    setFixedSize(220, 25);

    comboObject_->setObjectName(QStringLiteral("comboObject"));
    comboObject_->setGeometry(0, 1, 120, 22);
    comboObject_->setEditable(false);
    for (const char* type : kObjectTypes) {
        const QString entry = QString::fromLatin1(type);
        comboObject_->addItem(namePart(entry), entry);
    }
    // No type is selected until SplitValue picks one, and none stays selected when the value's
    // type is not in the table.
    comboObject_->setCurrentIndex(-1);

    editInstance_->setObjectName(QStringLiteral("editInstance"));
    editInstance_->setGeometry(126, 2, 88, 21);
    editInstance_->setAlignment(Qt::AlignCenter);
    editInstance_->setRange(0, kMaxInstance);
    editInstance_->setValue(kMaxInstance);

    QString text;
    if (!variable_->GetValue(text)) text = variable_->GetDefault();
    // This runs before the connects below, so the first value is shown without being written back.
    SplitValue(text);

    connect(comboObject_, &QComboBox::currentIndexChanged, this, &TFrBacnetObj::comboObjectChange);
    connect(editInstance_, &SpinEdit::valueChanged, this, &TFrBacnetObj::editInstanceChange);
}

void TFrBacnetObj::SplitValue(const QString& text) {
    const auto read = platform::tryParseInt64(text);
    if (!read) throw platform::notAnInteger(text);
    // Only the low 32 bits count: 33554437 gives type 8 (Device) and instance 5.
    const auto v = static_cast<std::uint32_t>(*read);
    // Showing a value is not a change of it.
    const QSignalBlocker blockCombo(comboObject_);
    const QSignalBlocker blockEdit(editInstance_);
    // A type missing from the table makes IndexOfType return -1, which clears the selection.
    comboObject_->setCurrentIndex(IndexOfType(static_cast<int>(v >> kTypeShift)));
    editInstance_->setValue(static_cast<int>(v & kInstanceMask));
}

void TFrBacnetObj::ApplyValue() {
    // While no item is selected, currentData is empty, so the parse gets empty text.
    const auto type =
        static_cast<std::uint32_t>(platform::parseInt32(numberPart(comboObject_->currentData().toString())));
    const auto instance = static_cast<std::uint32_t>(editInstance_->value());
    QString before;
    variable_->GetValue(before);
    // The mask keeps the instance out of the type bits: Device (8) with instance 5 writes 8<<22|5
    // = 33554437.
    variable_->SetValue(QString::number((type << kTypeShift) | (instance & kInstanceMask)));
    QString after;
    variable_->GetValue(after);
    // Comparing the text read back keeps a write that left the value unchanged from signalling.
    if (after != before) emit valueChanged();
}

int TFrBacnetObj::IndexOfType(int type) const {
    for (int i = 0; i < comboObject_->count(); ++i) {
        // An entry whose number does not parse never matches.
        if (platform::tryParseInt32(numberPart(comboObject_->itemData(i).toString())) == type) return i;
    }
    return -1;
}

void TFrBacnetObj::comboObjectChange() {
    platform::runGuarded([this] { ApplyValue(); });
}

void TFrBacnetObj::editInstanceChange() {
    // This handler catches locally, unlike the combo handler, so the held step can end before the
    // message is shown.
    try {
        ApplyValue();
    } catch (...) {
        // One message per press: the box must not leave the arrow stepping behind it.
        editInstance_->EndHold();
        platform::showException(std::current_exception());
    }
}
