#pragma once

#include <QIcon>

// The images of the network tree, its menus and the search list, by their number: 0 network,
// 1 equipment, 2 read, 3 write, 4 clock, 5 search, 6 settings, 7 connect, 8 disconnect,
// 9 replicate.
QIcon TreeImage(int image);
