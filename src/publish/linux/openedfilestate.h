#pragma once

#include <sys/stat.h>

// What an OpenedFile holds on Linux: the descriptor, and the file's kind, owner and mode.
struct OpenedFileState {
    int fd = -1;
    int error = 0;
    struct stat info {};
};
