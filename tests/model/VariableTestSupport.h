#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "model/ObjetoDados.h"
#include "platform/Errors.h"

namespace test_support {

// The message of the platform::Error that `f` raises, or an empty text.
inline QString errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const platform::Error& e) {
        return e.message();
    }
    return {};
}

inline QString hexOf(const ObjetoDados& b) {
    return b.ToHex();
}

inline QString valueOf(auto& var) {
    QString text;
    var.GetValue(text);
    return text;
}

}  // namespace test_support
