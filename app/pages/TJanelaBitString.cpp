/*
 * Builds one checkbox for each character of a bit text, up to 32 of them, four to a row below a
 * description label. It reads the boxes back as a text of the original length. The constructor
 * sizes the dialog from the row count, which decides where the OK and Cancel buttons sit.
 */
#include "app/pages/TJanelaBitString.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <algorithm>

namespace {

// A bit string lives in an integer of at most four bytes: further flags are always off.
constexpr qsizetype kMaxBits = 32;
constexpr int kColumns = 4;
constexpr int kColumnWidth = 72;
constexpr int kRowPitch = 22;
constexpr int kWidth = 16 + kColumns * kColumnWidth;

}  // namespace

TJanelaBitString::TJanelaBitString(QWidget* owner, const QString& descricao, const QString& bits)
    : TJanelaPadrao(owner), length_(bits.size()) {
    SetCaption(QStringLiteral("Configuração de bits"));
    // Only the first 32 characters get boxes. length_ keeps the full length so that Bits() can pad
    // the rest.
    const qsizetype shown = std::min(bits.size(), kMaxBits);
    // Rounds up: 10 bits give (10 + 3) / 4 = 3 rows, and the last row holds bits 8 and 9.
    const int rows = static_cast<int>((shown + kColumns - 1) / kColumns);
    const int boxesTop = kTitleHeight + 32;
    const int buttonsTop = boxesTop + rows * kRowPitch + 12;
    SetClientSize(kWidth, buttonsTop + 38);

    QLabel* name = CreateLabel(descricao, QRect(12, kTitleHeight + 6, kWidth - 24, 20));
    name->setObjectName(QStringLiteral("lbDescricao"));
    // A template text, never markup.
    name->setTextFormat(Qt::PlainText);

    for (qsizetype i = 0; i < shown; ++i) {
        const int left = 16 + static_cast<int>(i % kColumns) * kColumnWidth;
        const int top = boxesTop + static_cast<int>(i / kColumns) * kRowPitch;
        auto* box = new QCheckBox(this);
        box->setObjectName(QStringLiteral("bit%1").arg(i));
        // Any character other than '1' leaves the box unticked.
        box->setChecked(bits.at(i) == u'1');
        box->setGeometry(left, top, 16, 18);
        // The dialogs' light label beside the box, as the schedule's day boxes have.
        CreateLabel(QStringLiteral("Bit %1").arg(i), QRect(left + 20, top, kColumnWidth - 24, 18))
            ->setBuddy(box);
        boxes_.push_back(box);
    }

    connect(CreateOkCancel(QStringLiteral("OK"), buttonsTop).ok, &QPushButton::clicked, this,
            [this] { done(mrOk); });
}

QString TJanelaBitString::Bits() const {
    QString text;
    text.reserve(length_);
    for (const QCheckBox* box : boxes_)
        text += box->isChecked() ? u'1' : u'0';
    // Characters past the 32nd had no box, so they come back as '0'.
    while (text.size() < length_)
        text += u'0';
    return text;
}
