#pragma once

class QWidget;

// Places a top-level window in the middle of the screen its owner is on (the primary screen
// when it has none). Called from the window's show event, after the dialog's own placement.
void centreOnScreen(QWidget& window);
