// The X server of a test program (Xvfb), started on first use and ended with the
// program; its display name. Tests that need a display (the browser window, GL
// contexts, dialogs) share it.
#pragma once

#include <string>

const std::string &test_display();
