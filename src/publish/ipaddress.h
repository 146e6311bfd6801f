#pragma once

#include <optional>
#include <string>
#include <vector>

// The bytes of an IPv4 (4) or IPv6 (16) address in its usual text, or nullopt for anything
// else, a host name among it. The same on every system, and needs no network set up.
std::optional<std::vector<unsigned char>> ipAddressBytes(const std::string& text);
