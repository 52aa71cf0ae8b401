#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>

class QSpinBox;

// An IPv4 address edit: four fields of 0..255 between points, so it always holds a whole address
// and nothing typed can stand for another one (no octet above 255, never fewer than four). The
// point key moves to the next field; a click selects the octet clicked, so what is typed replaces
// it. A keystroke a field cannot take is refused with a hint beside the field (RefusedText()).
// Used by the plug-ins' dialogs and the program's pages alike.
class Ipv4AddressEdit : public QWidget {
    Q_OBJECT

public:
    explicit Ipv4AddressEdit(QWidget* parent = nullptr);

    // The first number of the dotted form in the most significant octet.
    std::uint32_t address() const;
    void setAddress(std::uint32_t address);
    // The address as shown: four decimal octets separated by points.
    QString text() const;
    // Shows no address, every field empty, until the user types in one of them; the others then
    // show 0, as address() counts them.
    void clear();

    QSize sizeHint() const override;

    // The hint shown when a keystroke is refused.
    static QString RefusedText();

signals:
    // The user changed what a field shows (typing, its arrow keys or its wheel); once a change.
    void edited();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void FieldChanged();
    // The field that watched is or belongs to; null for none.
    QSpinBox* FieldOf(const QObject* watched) const;
    // Whether typed, put where the field's caret or selection is, leaves an octet of 0..255.
    static bool Takes(const QSpinBox* field, const QString& typed);
    void Refuse(QSpinBox* field);
    // The four fields' texts between points, empty ones included.
    QString Shown() const;

    std::array<QSpinBox*, 4> fields_{};
    bool blank_ = false;
    // Set while the program itself fills the fields.
    bool filling_ = false;
    // What the fields showed when last filled or reported edited.
    QString reported_;
};
