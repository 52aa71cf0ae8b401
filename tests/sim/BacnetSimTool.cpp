// bacnet_sim: BACnet/IP devices on loopback, for trying the BACnet/IP plug-in by hand on one
// machine. Device n listens on 127.0.0.(n+1) at the given UDP port and hears the broadcasts of
// 127.255.255.255 there; set the plug-in's interface to 127.0.0.1 and the same port.
// By default every device identifies itself as the example template Equipamentos/ExemploTodosOsTipos_v1.eqp
// (equipment id 65537, data version 1) and holds that template's default values, so the program
// finds a template for it at once and reads valid settings from it.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/sim/BacnetDeviceSim.h"
#include "tests/sim/SimToolArgs.h"
#include "tests/sim/TemplateDefaults.h"

#ifndef RURI_BACNET_MAKER_VENDOR_ID
#error "RURI_BACNET_MAKER_VENDOR_ID comes from the build"
#endif
#ifndef RURI_EXAMPLE_TEMPLATES
#error "RURI_EXAMPLE_TEMPLATES names the folder of the example templates"
#endif

namespace {

using sim_tool::parseInt;

void usage(std::FILE* to) {
    // RURI_EXAMPLE_TEMPLATES is pasted into the text as a string literal, so the build must define
    // it as one.
    std::fputs(
        "usage: bacnet_sim [--port PORT] [--devices N] [--instance N] [--vendor ID]\n"
        "       identification of every device: [--equip-id N] [--data-version N] [--model TEXT]\n"
        "       [--firmware TEXT] [--location TEXT]\n"
        "       configuration file of every device: [--templates FOLDER | --block OCTETS]\n"
        "  --port      the UDP port of the devices and of the plug-in (default 47808)\n"
        "  --devices   how many devices, on 127.0.0.2, 127.0.0.3, ... (default 1, at most 200)\n"
        "  --instance  the first device's instance number; the others follow (default 1234)\n"
        "  --vendor    the vendor identifier the devices report (default: the build's maker id)\n"
        "  --equip-id      equipment id (default 65537, the example template's)\n"
        "  --data-version  data version (default 1; 2 has the program convert to the second example)\n"
        "  --model, --firmware, --location  identification texts\n"
        "                  (defaults \"Controlador de exemplo\", \"1,00\", \"Sala <n>\")\n"
        "  --templates  folder of the template whose default values fill each device's file\n"
        "               (default: the example templates, " RURI_EXAMPLE_TEMPLATES
        ")\n"
        "  --block      a file of that many zero octets instead\n"
        "  --help       this text\n",
        to);
}

// Control characters would end up in the program's tree and lists.
bool plainText(std::string_view text) {
    // The unsigned cast keeps octets from 0x80 up, as in UTF-8 text, from reading as negative and
    // counting as control characters; only 0x00 to 0x1F and 0x7F fail.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // vendor defaults to the build's maker id, and blockSize stays -1 unless --block is given.
    long port = 47808, devices = 1, instance = 1234, vendor = RURI_BACNET_MAKER_VENDOR_ID;
    long blockSize = -1, equipId = 65537, dataVersion = 1;
    std::string templates = RURI_EXAMPLE_TEMPLATES;
    std::string model = "Controlador de exemplo", firmware = "1,00", location;
    bool locationGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Every option but --help needs a following argument. An option given last without one, or
        // any unknown argument, falls to the final else and fails.
        const bool hasValue = i + 1 < argc;
        bool ok = hasValue;
        if (arg == "--port" && hasValue) {
            ok = parseInt(argv[++i], 1, 65535, port);
        } else if (arg == "--devices" && hasValue) {
            ok = parseInt(argv[++i], 1, 200, devices);
        } else if (arg == "--instance" && hasValue) {
            ok = parseInt(argv[++i], 0, 4'194'302, instance);
        } else if (arg == "--vendor" && hasValue) {
            ok = parseInt(argv[++i], 0, 65535, vendor);
        } else if (arg == "--block" && hasValue) {
            // 1 << 24 caps the zero block at 16777216 octets.
            ok = parseInt(argv[++i], 0, 1 << 24, blockSize);
        } else if (arg == "--equip-id" && hasValue) {
            ok = parseInt(argv[++i], 0, 4'294'967'295, equipId);
        } else if (arg == "--data-version" && hasValue) {
            ok = parseInt(argv[++i], 0, 4'294'967'295, dataVersion);
        } else if (arg == "--templates" && hasValue) {
            templates = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--model" && hasValue) {
            model = argv[++i];
            ok = plainText(model);
        } else if (arg == "--firmware" && hasValue) {
            firmware = argv[++i];
            ok = plainText(firmware);
        } else if (arg == "--location" && hasValue) {
            location = argv[++i];
            ok = plainText(location);
            locationGiven = true;
        } else {
            ok = false;
        }
        // The comma operator prints the usage to stderr and then returns 2.
        if (!ok) return usage(stderr), 2;
    }
    // The devices take consecutive instances, so the last must not pass 4194302. For example,
    // instance 4194300 with 5 devices would reach 4194304 and is refused.
    if (instance + devices - 1 > 4'194'302) return usage(stderr), 2;
    // Built once and copied into each identity, so all devices start with the same file.
    const std::vector<std::uint8_t> file =
        sim_tool::StartingBlock("bacnet_sim", blockSize, templates, static_cast<std::uint32_t>(equipId),
                                static_cast<std::uint32_t>(dataVersion));

    // The devices' clocks start at the PC's local time and run from there, and from every setting.
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    // Read once, before the loop, so every device starts from the same reading.
    localtime_r(&t, &local);

    const sim_tool::StopSignals stop;
    std::vector<std::unique_ptr<sim::BacnetSimDevice>> applications;
    std::vector<std::unique_ptr<sim::BacnetDeviceSim>> nodes;
    for (long n = 1; n <= devices; ++n) {
        sim::BacnetSimIdentity identity;
        identity.instance = static_cast<std::uint32_t>(instance + n - 1);
        identity.vendorId = static_cast<std::uint32_t>(vendor);
        identity.model = model;
        identity.firmware = firmware;
        identity.location = locationGiven ? location : "Sala " + std::to_string(n);
        identity.equipId = static_cast<std::uint32_t>(equipId);
        identity.dataVersion = static_cast<std::uint32_t>(dataVersion);
        identity.file = file;
        // BACnet weekdays run from Monday (1) to Sunday (7).
        const int weekday = local.tm_wday == 0 ? 7 : local.tm_wday;
        // tm_year counts from 1900, as the BACnet year octet does (2024 gives 124); tm_mon counts
        // from 0, hence the added 1.
        const std::uint8_t date[4] = {
            static_cast<std::uint8_t>(local.tm_year), static_cast<std::uint8_t>(local.tm_mon + 1),
            static_cast<std::uint8_t>(local.tm_mday), static_cast<std::uint8_t>(weekday)};
        const std::uint8_t time[4] = {static_cast<std::uint8_t>(local.tm_hour),
                                      static_cast<std::uint8_t>(local.tm_min),
                                      static_cast<std::uint8_t>(local.tm_sec), 0};
        std::copy(std::begin(date), std::end(date), identity.date);
        std::copy(std::begin(time), std::end(time), identity.time);
        // The clock then runs on from this reading rather than standing still.
        identity.clockRuns = true;

        sim::BacnetSimAddress address;
        address.ip = 0x7F000001u + static_cast<std::uint32_t>(n);
        address.port = static_cast<std::uint16_t>(port);
        try {
            // Each device is held by a unique_ptr, so the object passed to its node keeps its
            // address as the vector grows. Because nodes is declared after applications, the nodes
            // are destroyed first.
            applications.push_back(std::make_unique<sim::BacnetSimDevice>(identity));
            nodes.push_back(std::make_unique<sim::BacnetDeviceSim>(*applications.back(), address));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bacnet_sim: 127.0.0.%ld:%ld: %s\n", n + 1, port, e.what());
            return 1;
        }
        std::printf("device %u on 127.0.0.%ld:%ld\n", identity.instance, n + 1, port);
    }
    // Flushed so the listing shows at once, even when stdout is a pipe and fully buffered.
    std::fflush(stdout);
    // Blocks until stop.Wait returns; returning then destroys the nodes and after them the
    // devices.
    stop.Wait();
    return 0;
}
