#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// One file in a scratch folder for the whole run, written anew with each input; the folder
// is removed when the fuzzer exits normally.
class ScratchFile {
  public:
    explicit ScratchFile(const char* name) {
        std::string folder = (std::filesystem::temp_directory_path() / "qm74-fuzz-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        m_dir = folder;
        m_file = m_dir / name;
    }
    ~ScratchFile() {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::filesystem::path& file() const { return m_file; }

    // The file holds exactly these bytes; a failure ends the run.
    void write(const std::uint8_t* data, std::size_t size) const {
        std::FILE* out = std::fopen(m_file.c_str(), "wb");
        if (out == nullptr || (size > 0 && std::fwrite(data, 1, size, out) != size) ||
            std::fclose(out) != 0) {
            std::perror("scratch file");
            std::abort();
        }
    }

  private:
    std::filesystem::path m_dir;
    std::filesystem::path m_file;
};
