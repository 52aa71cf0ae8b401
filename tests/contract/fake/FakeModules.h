/*
 * Locates the three fake plug-in builds. The folder comes from RURI_FAKE_PLUGIN_DIR, which the
 * build defines. modulePath joins that folder and a file name with a forward slash.
 */
#pragma once

#include <QString>

#ifndef RURI_FAKE_PLUGIN_DIR
#error "link the CMake target ruri_fake_plugin"
#endif

// Where the fake plug-in's modules are built.
namespace fake {

inline constexpr char kComplete[] = "FakeInterface.bpl";
inline constexpr char kNoConfigDialog[] = "FakeNoConfigDialog.bpl";
inline constexpr char kNoDescription[] = "FakeNoDescription.bpl";

inline QString moduleDir() {
    return QStringLiteral(RURI_FAKE_PLUGIN_DIR);
}

inline QString modulePath(const char* fileName) {
    return moduleDir() + QLatin1Char('/') + QLatin1String(fileName);
}

}  // namespace fake
