#pragma once

// `qm74 --log ...`: the measurement without a window, on a core application. argv[1] is
// "--log". Returns the program's exit status.
int runLogMode(int argc, char** argv);
