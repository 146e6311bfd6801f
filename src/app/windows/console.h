#pragma once

#include <string>

// Writes UTF-8 text to the standard output or error the program was given, else to the
// console of the program that started it (a window program has none of its own); nothing
// when there is neither.
void writeOut(const std::string& text);
void writeError(const std::string& text);
