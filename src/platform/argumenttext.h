#pragma once

#include <string_view>

// True for text with a user:password@ part, whatever its scheme: such an argument is never
// repeated in a message, since standard error goes into journals and logs.
bool mayHoldPassword(std::string_view text);
