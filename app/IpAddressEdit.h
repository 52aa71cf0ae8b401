#pragma once

#include <QLineEdit>
#include <cstdint>
#include <optional>

// An IPv4 address typed as four decimal octets separated by points, the first octet being the most
// significant byte of the 32-bit address. Only digits and points can be typed, at most three digits
// per octet and four octets.
class IpAddressEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit IpAddressEdit(QWidget* parent = nullptr);

    void SetAddress(std::uint32_t address);
    // The address typed; none while the text is not four octets of 0 to 255.
    std::optional<std::uint32_t> Address() const;
};
