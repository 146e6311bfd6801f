#pragma once

#include <string>
#include <string_view>

// The window's texts are UTF-8 inside the program and UTF-16 for Windows.
std::wstring toWide(std::string_view text);
std::string fromWide(std::wstring_view text);
