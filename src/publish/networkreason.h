#pragma once

#include <string>

// The words for an error the network library left in errno (on Windows a Winsock code),
// the same on every system for the errors a broker's connection meets ("Connection
// refused").
std::string networkReason(int error);

// Ends the connection on the library's socket both ways without a word to the peer.
void dropConnection(int socket);
