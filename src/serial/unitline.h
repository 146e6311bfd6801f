#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The unit's serial line as every part of the program names it: the ports COM1 to COM7
// and the line speed.
constexpr std::uint32_t kUnitLineSpeed = 38400;
constexpr int kFirstPort = 1;
constexpr int kLastPort = 7;

// "COM1".."COM7" for 1..7.
std::string portName(int number);
// 1..7 for "COM1".."COM7"; nullopt for any other text.
std::optional<int> portNumber(std::string_view name);
bool isPortName(std::string_view name);
// All seven, COM1 first.
std::vector<std::string> allPortNames();
// "COM1 to COM7", for messages about a name that is none of them.
std::string portNameRange();
