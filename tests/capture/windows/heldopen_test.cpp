// A picture or its numbers that another program holds open: on Windows the file cannot be
// replaced then, and the error box says why.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "screencapture.h"

namespace {

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Holds at most one file open at a time, in a folder named after the process so that parallel runs
// keep apart. INVALID_HANDLE_VALUE in m_held means that nothing is held.
class HeldOpenFile : public ::testing::Test {
  protected:
    void SetUp() override {
        m_folder = std::filesystem::temp_directory_path() /
                   ("qm74-heldopen-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override {
        // A test that stops early may still hold its file, and Windows does not remove the folder
        // while a file in it is open this way.
        if (m_held != INVALID_HANDLE_VALUE) {
            CloseHandle(m_held);
        }
        // With an error code the removal reports failure instead of throwing out of the clean-up.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    // Opened as a viewer or a spreadsheet opens it.
    void holdOpen(const std::filesystem::path& path, DWORD share) {
        m_held = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(m_held, INVALID_HANDLE_VALUE) << GetLastError();
    }

    std::filesystem::path m_folder;
    HANDLE m_held = INVALID_HANDLE_VALUE;
};

TEST_F(HeldOpenFile, TheBoxSaysTheFileIsOpenInAnotherProgram) {
    const std::string picture = (m_folder / "QM1.bmp").string();
    const std::string numbers = (m_folder / "QM1.csv").string();
    saveImageFile(PixelImage(4, 4, clRed), picture);
    saveTextFile("old\n", numbers);
    for (const bool isPicture : {true, false}) {
        const std::string& name = isPicture ? picture : numbers;
        const std::string before = contents(name);
        // Others may read and write the file, which lets contents() work, but FILE_SHARE_DELETE is
        // left out, so the file can be neither deleted nor replaced by a rename while the handle
        // lives.
        holdOpen(name, FILE_SHARE_READ | FILE_SHARE_WRITE);
        try {
            if (isPicture) {
                saveImageFile(PixelImage(4, 4, clBlue), name);
            } else {
                saveTextFile("new\n", name);
            }
            ADD_FAILURE() << "no error for " << name;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "ﾌｧｲﾙ " + name + " を作成できません。" + name +
                                                 " is open in another program.");
        }
        CloseHandle(m_held);
        // Cleared after closing so that TearDown does not close the same handle twice; the next
        // round then holds the other file.
        m_held = INVALID_HANDLE_VALUE;
        EXPECT_EQ(contents(name), before);
    }
}

}  // namespace
