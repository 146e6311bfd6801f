// The whole program as qm74 runs it, but on the made-up system in the folder that
// $QM74_MADE_UP_SYSTEM names (see MadeUpSystem), so that tests can run it as a child
// process without reaching the machine's own devices.
#include <cstdio>
#include <cstdlib>

#include "madeupsystem.h"
#include "program.h"

int main(int argc, char** argv) {
    const char* folder = std::getenv("QM74_MADE_UP_SYSTEM");
    if (folder == nullptr) {
        std::fprintf(stderr, "QM74_MADE_UP_SYSTEM names no made-up system\n");
        return 99;
    }
    return runProgram(
        argc, argv,
        ProgramSystem{MadeUpSystem::rootsAt(folder), MadeUpSystem::descriptionsAt(folder)});
}
