#pragma once

// Called on the GUI thread with each address that a search finds (an address may come more than
// once) and with -1 when the search ends by itself; never after StopSearch has returned.
using SearchCallback = void (*)(int address);
