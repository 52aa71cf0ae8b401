#pragma once

class QWidget;

namespace contract {

// Places a top-level window in the middle of the screen its owner is on (its own screen when it
// has none): the plug-ins' dialogs open centred on the screen, not over the main window. Called
// from the window's show event, after the dialog's own placement.
void centreOnScreen(QWidget* window);

}  // namespace contract
