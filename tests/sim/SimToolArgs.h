#pragma once

// What the simulator tools share: reading their arguments and waiting for Ctrl+C.
#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace sim_tool {

inline bool parseInt(const char* text, long min, long max, long& out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < min || v > max) return false;
    out = v;
    return true;
}

// A UTF-8 argument as the Windows-1252 octets a device sends: Latin-1 characters as they are,
// anything else (and broken UTF-8) as '?'. False when the text holds a control character.
inline bool toWindows1252(std::string_view utf8, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::uint32_t code = lead;
        std::size_t length = 1;
        if (lead >= 0xC0 && lead < 0xE0)
            length = 2, code = lead & 0x1F;
        else if (lead >= 0xE0 && lead < 0xF0)
            length = 3, code = lead & 0x0F;
        else if (lead >= 0xF0 && lead < 0xF8)
            length = 4, code = lead & 0x07;
        else if (lead >= 0x80)
            code = '?';
        if (i + length > utf8.size()) length = utf8.size() - i, code = '?';
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            code = (next & 0xC0) == 0x80 && code != '?' ? code << 6 | (next & 0x3F) : '?';
        }
        if (code < 0x20 || code == 0x7F) return false;
        out.push_back(code <= 0xFF && (code < 0x80 || code >= 0xA0) ? static_cast<char>(code) : '?');
        i += length;
    }
    return true;
}

// Ctrl+C and SIGTERM are taken by Wait, not by the simulators' threads: made before any of them.
class StopSignals {
public:
    StopSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    }
    void Wait() const {
        int signal = 0;
        sigwait(&set_, &signal);
    }

private:
    sigset_t set_;
};

}  // namespace sim_tool
