#pragma once

#include <QString>

#include "plugins/modbus/BrInterfaceModbus.h"
#include "plugins/modbus/RtuTransport.h"

// The interface object of the Modbus RTU plug-in: one COM port per network, opened with the
// 20-octet SarpenSerialConfig last accepted.
class BrInterfaceSarpenSerial final : public BrInterfaceModbus {
public:
    // programFolder holds Interfaces/serialports.ini, which may map COM numbers to devices.
    explicit BrInterfaceSarpenSerial(const QString& programFolder);

protected:
    ~BrInterfaceSarpenSerial() override;

private:
    modbus::ModbusLine& Line() override { return line_; }
    int ConfigSize() const override;  // 20
    // Failures: "Porta COM inválida!", "Erro ajustando parâmetros da porta COM".
    bool OpenLine(std::span<const std::uint8_t> config, QString& error) override;
    void CloseLine() override;

    modbus::RtuTransport line_;
};
