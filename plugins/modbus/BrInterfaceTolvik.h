#pragma once

#include "plugins/modbus/BrInterfaceModbus.h"
#include "plugins/modbus/TcpTransport.h"

// The interface object of the Modbus/TCP gateway plug-in: one gateway per network, reached with
// the 16-octet TolvikConfig last accepted. Opening never fails for want of the gateway: with the
// connection kept, a gateway that cannot be reached leaves "Timeout conexão" and every request
// tries again.
class BrInterfaceTolvik final : public BrInterfaceModbus {
public:
    BrInterfaceTolvik();

protected:
    ~BrInterfaceTolvik() override;

private:
    modbus::ModbusLine& Line() override { return line_; }
    int ConfigSize() const override;  // 16
    bool OpenLine(std::span<const std::uint8_t> config, QString& error) override;
    void CloseLine() override;
    // Whether the connection is kept takes effect at the next exchange, even on an open line;
    // the gateway's address, port and time-out wait for the next Open.
    void ConfigsAccepted(std::span<const std::uint8_t> config) override;

    modbus::TcpTransport line_;
};
