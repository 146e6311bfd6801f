// qm74-port-probe FOLDER ROOT COMn: opens the port as the program does, with its COMn
// links in FOLDER and the made-up system in ROOT (ROOT/dev, ROOT/sys, ROOT/cmdline), and
// ends. Status 0 when it opened, 1
// when not (the port has said why on standard error), 2 for wrong arguments. Tests run it
// as another user.
#include <cstdio>

#include "termiosport.h"

int main(int argc, char** argv) {
    constexpr int kArguments = 4;
    if (argc != kArguments) {
        std::fprintf(stderr, "usage: qm74-port-probe FOLDER ROOT COMn\n");
        return 2;
    }
    const std::filesystem::path root = argv[2];
    TermiosPort port(argv[1], SystemRoots{root / "dev", root / "sys", root / "cmdline"});
    return port.open(argv[3]) ? 0 : 1;
}
