#pragma once

#include <string>

// Both ends of a fresh pseudo-terminal, non-blocking and closed on exec.
struct PtyPair {
    int master = -1;
    int slave = -1;
    std::string slavePath;
};

// Throws std::system_error when no pseudo-terminal can be had.
PtyPair openPtyPair();
