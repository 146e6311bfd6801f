// qm74-port-probe FOLDER DEVICES COMn: opens the port as the program does, with its COMn
// links in FOLDER and its ttyS devices in DEVICES, and ends. Status 0 when it opened, 1
// when not (the port has said why on standard error), 2 for wrong arguments. Tests run it
// as another user.
#include <cstdio>

#include "termiosport.h"

int main(int argc, char** argv) {
    constexpr int kArguments = 4;
    if (argc != kArguments) {
        std::fprintf(stderr, "usage: qm74-port-probe FOLDER DEVICES COMn\n");
        return 2;
    }
    SystemRoots roots;
    roots.dev = argv[2];
    TermiosPort port(argv[1], roots);
    return port.open(argv[3]) ? 0 : 1;
}
