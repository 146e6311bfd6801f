#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// A file opened for reading only, never locked: a log still being written goes on
// growing, and may be renamed or removed, while it is open here. Its size is taken at
// opening: what was written since is not read.
class ReadOnlyFile {
  public:
    // Null with the reason in `error` ("it is a folder, not a file", or the system's own).
    static std::unique_ptr<ReadOnlyFile> open(const std::filesystem::path& path,
                                              std::string& error);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    std::uint64_t size() const { return m_size; }
    // Up to `length` bytes from `offset`, cut to the size taken at opening; nullopt with
    // the reason in `error` when the system cannot read them.
    std::optional<std::string> readAt(std::uint64_t offset, std::size_t length,
                                      std::string& error) const;

  private:
    struct Handle;
    // Up to `length` bytes at `offset` into `into`: how many, 0 at the end; nullopt with
    // the reason in `error`. The system's own read.
    std::optional<std::size_t> readPart(std::uint64_t offset, char* into, std::size_t length,
                                        std::string& error) const;
    ReadOnlyFile(std::unique_ptr<Handle> handle, std::uint64_t size);

    std::unique_ptr<Handle> m_handle;
    std::uint64_t m_size = 0;
};
