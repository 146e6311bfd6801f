#pragma once

#include <cstddef>
#include <string>

#include "openedfilestate.h"

// A file named by an option, opened once: what is checked (its kind, its owner and who may
// read it) and what is read are the same file, even when its name is pointed elsewhere in
// between.
class OpenedFile {
  public:
    OpenedFile() = default;
    ~OpenedFile();
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    // False when it cannot be opened; failure() says why. A FIFO without a writer does not
    // hold the open up (it reads as empty).
    bool open(const std::string& path);
    bool isRegularFile() const;
    // A regular file, or a pipe (a password handed over by `<(...)`).
    bool isFileOrPipe() const;
    // Why it may not hold a password (another user's, or readable by other users), or
    // empty when it may.
    std::string privacyProblem(const std::string& path) const;
    // Its content, at most `limit` bytes; false when reading fails, failure() says why.
    bool read(std::string& content, std::size_t limit);
    // The system's words for the last failure.
    std::string failure() const;

  private:
    OpenedFileState m_state;
};
