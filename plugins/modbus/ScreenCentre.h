#pragma once

class QWidget;

namespace modbus {

// Places a top-level window in the middle of the screen it is on, whatever its owner: the
// plug-ins' dialogs open centred on the screen, not over the main window.
void centreOnScreen(QWidget* window);

}  // namespace modbus
