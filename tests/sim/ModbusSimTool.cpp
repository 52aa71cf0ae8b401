// modbus_sim: Modbus RTU devices on a pseudo-terminal, for trying the RTU plug-in by hand.
// Prints the pty's path; map it to a COM port in Interfaces/serialports.ini ([ports] COM1=path).
// With --tcp the same devices sit behind a Modbus/TCP gateway on 127.0.0.1 instead, for the
// gateway plug-in; it prints the address and port to enter in the plug-in's settings.
// By default every unit identifies itself as the example template Equipamentos/ExemploTodosOsTipos_v1.eqp
// (equipment id 65537, data version 1) and holds that template's default values, so the program
// finds a template for it at once and reads valid settings from it.
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "plugins/modbus/ModbusGuards.h"
#include "tests/sim/ModbusRtuSim.h"
#include "tests/sim/ModbusTcpSim.h"
#include "tests/sim/SimToolArgs.h"
#include "tests/sim/TemplateDefaults.h"

#ifndef RURI_EXAMPLE_TEMPLATES
#error "RURI_EXAMPLE_TEMPLATES names the folder of the example templates"
#endif

namespace {

using sim_tool::parseInt;
using sim_tool::toWindows1252;

// Prints the help to stdout when --help asks for it, and to stderr on an error.
void usage(std::FILE* to) {
    std::fputs(
        "usage: modbus_sim [--units 1,2,...] [--baud RATE] [--link PATH] [--quiet]\n"
        "       modbus_sim --tcp [--port PORT] [--silent-absent] [--units 1,2,...] [--quiet]\n"
        "       identification of every unit: [--equip-id N] [--data-version N] [--model TEXT]\n"
        "       [--firmware TEXT] [--location TEXT]\n"
        "       data block of every unit: [--templates FOLDER | --block OCTETS]\n"
        "  --units  unit addresses that answer (default 1)\n"
        "  --equip-id      equipment id (default 65537, the example template's)\n"
        "  --data-version  data version (default 1; 2 has the program convert to the second example)\n"
        "  --model, --firmware, --location  identification texts, Windows-1252 on the wire\n"
        "                  (defaults \"Controlador de exemplo\", \"1,00\", \"Unidade <address>\")\n"
        "  --templates  folder of the template whose default values fill each unit's data block\n"
        "               (default: the example templates, " RURI_EXAMPLE_TEMPLATES
        ")\n"
        "  --block  a data block of that many zero octets instead\n"
        "  --baud   line speed to emulate; 0 answers at once (default 0)\n"
        "  --link   also make PATH a symbolic link to the pty\n"
        "  --tcp    a Modbus/TCP gateway on 127.0.0.1 instead of the pty\n"
        "  --port   the gateway's TCP port; 0 takes a free one (default 5000)\n"
        "  --silent-absent  no answer for absent units (default: exception 0x0B, as gateways do)\n"
        "  --quiet  do not print the frames\n"
        "  --help   this text\n",
        to);
}

// Exit status 2 marks a bad command line.
int badUsage() {
    usage(stderr);
    return 2;
}

// One line per frame: the direction, then each octet as two hex digits, so '<' with 01 03 prints
// "< 01 03". hex holds a space, two digits and the terminating zero. The flush makes each frame
// show at once when stdout is a pipe.
void printFrame(char direction, std::span<const std::uint8_t> bytes) {
    std::string line(1, direction);
    char hex[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, " %02X", b);
        line += hex;
    }
    std::puts(line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string units = "1";
    // blockSize stays -1 only when --block is not given, since a given value must lie between 0
    // and 1 << 24.
    long blockSize = -1, baud = 0, port = 5000;
    std::string templates = RURI_EXAMPLE_TEMPLATES;
    long equipId = 65537, dataVersion = 1;
    std::string model = "Controlador de exemplo", firmware = "1,00", location;
    bool locationGiven = false;
    std::string link;
    bool quiet = false, tcp = false, silentAbsent = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option that needs a value but comes last fails this check and ends in badUsage.
        const bool hasValue = i + 1 < argc;
        if (arg == "--units" && hasValue) {
            units = argv[++i];
        } else if (arg == "--block" && hasValue) {
            if (!parseInt(argv[++i], 0, 1 << 24, blockSize)) return badUsage();
        } else if (arg == "--baud" && hasValue) {
            if (!parseInt(argv[++i], 0, 4'000'000, baud)) return badUsage();
        } else if (arg == "--link" && hasValue) {
            link = argv[++i];
        } else if (arg == "--port" && hasValue) {
            if (!parseInt(argv[++i], 0, 65535, port)) return badUsage();
        } else if (arg == "--equip-id" && hasValue) {
            // The range fits 32 bits, so the casts to std::uint32_t below keep the value.
            if (!parseInt(argv[++i], 0, 4'294'967'295, equipId)) return badUsage();
        } else if (arg == "--data-version" && hasValue) {
            if (!parseInt(argv[++i], 0, 4'294'967'295, dataVersion)) return badUsage();
        } else if (arg == "--model" && hasValue) {
            if (!toWindows1252(argv[++i], model)) return badUsage();
        } else if (arg == "--firmware" && hasValue) {
            if (!toWindows1252(argv[++i], firmware)) return badUsage();
        } else if (arg == "--location" && hasValue) {
            if (!toWindows1252(argv[++i], location)) return badUsage();
            // Tells an empty --location apart from the default "Unidade <address>".
            locationGiven = true;
        } else if (arg == "--templates" && hasValue) {
            templates = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--tcp") {
            tcp = true;
        } else if (arg == "--silent-absent") {
            silentAbsent = true;
        } else if (arg == "--quiet") {
            quiet = true;
        } else {
            return badUsage();
        }
    }
    // Every unit gets its own copy of this one starting block.
    const std::vector<std::uint8_t> block =
        sim_tool::StartingBlock("modbus_sim", blockSize, templates, static_cast<std::uint32_t>(equipId),
                                static_cast<std::uint32_t>(dataVersion));

    // The simulator's clock starts at the PC's local time and runs from there, and from every setting.
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    // The clock starts from the local time, not UTC.
    localtime_r(&t, &local);

    sim::ModbusSimDevice device(modbus::kResetGuard, modbus::kClockGuard);
    // The trailing comma lets the loop find the last item: "1,3" becomes "1,3,", which yields "1"
    // and "3". Empty items, as in "1,,2", are skipped.
    std::string list = units + ",";
    for (std::size_t at = 0, comma; (comma = list.find(',', at)) != std::string::npos; at = comma + 1) {
        long address = 0;
        const std::string item = list.substr(at, comma - at);
        if (item.empty()) continue;
        // 0 is refused, because respond never answers broadcast address 0.
        if (!parseInt(item.c_str(), 1, 247, address)) return badUsage();
        sim::ModbusSimUnit unit;
        unit.equipId = static_cast<std::uint32_t>(equipId);
        unit.dataVersion = static_cast<std::uint32_t>(dataVersion);
        unit.model = model;
        unit.firmware = firmware;
        // The item text is used as written, so "03" gives "Unidade 03".
        unit.location = locationGiven ? location : "Unidade " + item;
        // The identification reply (14 octets, three texts with their zeros) must fit in one RTU
        // frame of 256 octets with its address and CRC.
        if (14 + unit.model.size() + unit.firmware.size() + unit.location.size() + 3 > 254) {
            // Example with the defaults: 22 + 4 + 9 octets of text give 14 + 35 + 3 = 52, well
            // under 254.
            std::fputs("modbus_sim: the identification texts are too long\n", stderr);
            return 2;
        }
        unit.block = block;
        // struct tm counts months from 0 and years from 1900, so both are adjusted.
        unit.clock = {
            static_cast<std::uint16_t>(local.tm_mday),        static_cast<std::uint16_t>(local.tm_mon + 1),
            static_cast<std::uint16_t>(local.tm_year + 1900), static_cast<std::uint16_t>(local.tm_hour),
            static_cast<std::uint16_t>(local.tm_min),         static_cast<std::uint16_t>(local.tm_sec)};
        // AddUnit stamps the setting time, so the clock runs from here.
        unit.clockRuns = true;
        // An address listed twice replaces the unit added before it.
        device.AddUnit(static_cast<std::uint8_t>(address), std::move(unit));
    }

    const sim_tool::StopSignals stop;

    if (tcp) {
        std::unique_ptr<sim::ModbusTcpSim> listening;
        try {
            listening = std::make_unique<sim::ModbusTcpSim>(device, static_cast<std::uint16_t>(port));
        } catch (const std::exception& e) {
            // Any failure to set up the gateway is printed with its text and gives exit status 1.
            std::fprintf(stderr, "modbus_sim: %s\n", e.what());
            return 1;
        }
        sim::ModbusTcpSim& gateway = *listening;
        // Absent units get an answer unless --silent-absent was given.
        gateway.SetAnswerAbsentUnits(!silentAbsent);
        if (!quiet) gateway.SetTrace(printFrame);
        // The port is printed from Port() rather than from the option, so --port 0 shows the port
        // actually taken.
        std::printf("127.0.0.1:%u\n", unsigned{gateway.Port()});
        std::fflush(stdout);
        stop.Wait();
        return 0;
    }

    sim::ModbusRtuSim line(device, static_cast<int>(baud));
    if (!quiet) line.SetTrace(printFrame);
    // symlink fails when PATH already exists; the program then ends without serving.
    if (!link.empty() && symlink(line.SlavePath().c_str(), link.c_str()) != 0) {
        std::perror("modbus_sim: --link");
        return 1;
    }
    // The path is printed only after the link has succeeded.
    std::printf("%s\n", line.SlavePath().c_str());
    std::fflush(stdout);

    stop.Wait();
    // The link is removed after the wait ends. The line's destructor then stops its thread and
    // closes the pty.
    if (!link.empty()) unlink(link.c_str());
    return 0;
}
