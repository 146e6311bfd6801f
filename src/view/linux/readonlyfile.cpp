/*
 * Opens an ordinary file through POSIX calls and reads it by position. open gets a descriptor,
 * checks what it leads to and takes the size from it; readPart then serves readAt, and the
 * destructor closes the descriptor.
 */
#include "readonlyfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

struct ReadOnlyFile::Handle {
    int fd = -1;
};

ReadOnlyFile::ReadOnlyFile(std::unique_ptr<Handle> handle, std::uint64_t size)
    : m_handle(std::move(handle)), m_size(size) {}

ReadOnlyFile::~ReadOnlyFile() { ::close(m_handle->fd); }

std::unique_ptr<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path,
                                                 std::string& error) {
    // O_NONBLOCK keeps the opening of a named pipe from waiting for a writer: the kind of file is
    // checked only once there is a descriptor.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    auto handle = std::make_unique<Handle>(Handle{fd});
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Taken before close, which may change errno.
        error = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        error = "it is a folder, not a file";
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "it is not an ordinary file";
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<ReadOnlyFile>(
        new ReadOnlyFile(std::move(handle), static_cast<std::uint64_t>(st.st_size)));
}

std::optional<std::size_t> ReadOnlyFile::readPart(std::uint64_t offset, char* into,
                                                  std::size_t length, std::string& error) const {
    // A signal may interrupt the read before a byte arrives; EINTR then repeats the same request.
    for (;;) {
        const ssize_t n = ::pread(m_handle->fd, into, length, static_cast<off_t>(offset));
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            error = std::strerror(errno);
            return std::nullopt;
        }
    }
}
