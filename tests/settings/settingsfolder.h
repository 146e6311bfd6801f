#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

#include "settingsfile.h"

// A temporary folder for each settings file test, and the bytes of a record as text.
namespace settingstest {

namespace fs = std::filesystem;

inline const std::string kDefaultFile =
    std::string("1008000008080000A11010") + std::string(8, '\0');

inline ParRecordBytes toRecord(const std::string& bytes) {
    ParRecordBytes record{};
    std::memcpy(record.data(), bytes.data(), record.size());
    return record;
}

inline std::string toString(const ParRecordBytes& record) {
    return std::string(reinterpret_cast<const char*>(record.data()), record.size());
}

inline void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SettingsFolder : public testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        for (int attempt = 0; attempt < 100 && m_dir.empty(); ++attempt) {
            const fs::path candidate =
                fs::temp_directory_path() / ("qm74-settings-" + std::to_string(random()));
            if (fs::create_directory(candidate)) {
                m_dir = candidate;
            }
        }
        ASSERT_FALSE(m_dir.empty());
        m_file = m_dir / "qm74.par";
    }

    void TearDown() override {
        // Undo any read-only folder a test made, so that it can be removed.
        for (const auto& entry : fs::recursive_directory_iterator(m_dir)) {
            if (entry.is_directory()) {
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
            }
        }
        fs::remove_all(m_dir);
    }

    // Everything under the folder, so that a left-over temporary file shows.
    std::set<std::string> contents() const {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(m_dir)) {
            names.insert(fs::relative(entry.path(), m_dir).generic_string());
        }
        return names;
    }

    fs::path m_dir;
    fs::path m_file;
};

}  // namespace settingstest
