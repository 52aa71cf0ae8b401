#pragma once

#include <QStringList>
#include <QWidget>

namespace velnor {

// The dotted IPv4 addresses of the machine's interfaces that are up, loopback aside, in the
// order the system lists them.
QStringList localIpv4Addresses();

// Places a top-level window in the middle of the screen its owner is on (its own screen when it
// has none). Called from the window's show event, after the dialog's own placement.
void centreOnScreen(QWidget* window);

}  // namespace velnor
