#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

// A file named by an option, opened once: what is checked (its kind, owner and mode) and
// what is read are the same file, even when its name is pointed elsewhere in between.
class OpenedFile {
  public:
    OpenedFile() = default;
    ~OpenedFile();
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    // False, with errno set, when it cannot be opened. A FIFO without a writer does not
    // hold the open up (it reads as empty).
    bool open(const std::string& path);
    const struct stat& info() const { return m_info; }
    // A regular file, or a pipe (a password handed over by `<(...)`).
    bool isFileOrPipe() const;
    // Its content, at most `limit` bytes; false, with errno set, when reading fails.
    bool read(std::string& content, std::size_t limit);

  private:
    int m_fd = -1;
    struct stat m_info {};
};
