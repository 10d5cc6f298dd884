// Small media files for the window tests, made with cairo.
#pragma once

#include <string>

// A one-page US-letter PDF filled with red.
std::string red_pdf();
// A PNG of the size filled with blue.
std::string blue_png(int width, int height);
