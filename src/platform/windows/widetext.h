#pragma once

#include <string>
#include <string_view>
#include <vector>

// Texts are UTF-8 inside the program and UTF-16 for Windows.
std::wstring toWide(std::string_view text);
std::string fromWide(std::wstring_view text);

// The program's arguments after its name, as UTF-8.
std::vector<std::string> commandArguments();
