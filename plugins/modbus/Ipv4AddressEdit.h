#pragma once

#include <QWidget>
#include <array>
#include <cstdint>

class QSpinBox;

// An IPv4 address edit: four fields of 0..255 between dots, so it always holds a whole address
// and no partial text can be read as another one. The dot key moves to the next field.
class Ipv4AddressEdit : public QWidget {
    Q_OBJECT

public:
    explicit Ipv4AddressEdit(QWidget* parent = nullptr);

    // The first number of the dotted form in the most significant octet.
    std::uint32_t address() const;
    void setAddress(std::uint32_t address);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::array<QSpinBox*, 4> fields_{};
};
