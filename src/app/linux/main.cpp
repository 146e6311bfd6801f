/*
 * Runs the program on the real machine's files and udev.
 */
#include "program.h"
#include "udevdescriptions.h"

int main(int argc, char** argv) {
    return runProgram(argc, argv, ProgramSystem{SystemRoots::machine(), udevDescriptionLookup()});
}
