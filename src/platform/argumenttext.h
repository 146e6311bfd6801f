#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// True for text with a user:password@ part, whatever its scheme: such an argument is never
// repeated in a message, since standard error goes into journals and logs.
bool mayHoldPassword(std::string_view text);

// The parts one after another, for messages: chains of + on strings trip a false overlap
// warning of some compilers.
std::string joined(std::initializer_list<std::string_view> parts);
