#pragma once

#include "portfinder.h"

// The system the program works on: the file tree it finds the ports in, and udev's
// descriptions of them.
struct ProgramSystem {
    SystemRoots roots;
    DescriptionLookup describe;
};

// The whole program with its arguments (the program's name first): the window, or what
// the arguments ask for without one. Returns the exit status.
int runProgram(int argc, char** argv, const ProgramSystem& system);
