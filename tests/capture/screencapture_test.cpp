/*
 * Pins down the file names, the BMP bytes and the way pictures and texts reach the disk. The
 * encoder is checked byte by byte on a tiny picture, and the file tests then take encodeBmp as the
 * measure of what saveImageFile must have written. Each test on disk works in a folder named after
 * itself.
 */
#include "screencapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bmpfile.h"

namespace {

struct NameCase {
    const char* prefix;
    std::uint16_t number;
    const char* name;
};

// GoogleTest finds this through the argument's namespace and uses it to show a case; without it
// the struct would appear as raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.prefix << '"'; }

class ImageFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ImageFileName, IsPrefixNumberAndExtension) {
    EXPECT_EQ(imageFileName(GetParam().prefix, GetParam().number), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Names, ImageFileName,
                         ::testing::Values(NameCase{"QM", 0, "QM0.bmp"},
                                           NameCase{"QM", 65535, "QM65535.bmp"},
                                           NameCase{"", 1, "1.bmp"},
                                           NameCase{"/tmp/run/QM", 12, "/tmp/run/QM12.bmp"},
                                           NameCase{"測定", 3, "測定3.bmp"}));

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // The top byte is widened before its shift because a value of 0x80 or more moved up by 24 does
    // not fit a signed int. The caller must leave four bytes from `at` on.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// An odd width needs padding at the end of each row; the rows go from the bottom up.
TEST(BmpFile, HoldsEveryPixelBottomUpInPaddedRows) {
    PixelImage picture(3, 2, clBlack);
    picture.pixels = {toPixel(fromRgb(1, 2, 3)), toPixel(fromRgb(4, 5, 6)), toPixel(fromRgb(7, 8, 9)),
                      toPixel(fromRgb(10, 11, 12)), toPixel(fromRgb(13, 14, 15)),
                      toPixel(fromRgb(16, 17, 18))};
    const std::vector<std::uint8_t> file = encodeBmp(picture);

    // A row of 3 pixels takes 9 bytes and is padded to 12, so two rows and the 54 header bytes
    // make 78. The check is fatal because the reads below index into the file.
    ASSERT_EQ(file.size(), 54u + 2 * 12);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(le32(file, 2), file.size());
    EXPECT_EQ(le32(file, 10), 54u) << "pixels follow the headers";
    EXPECT_EQ(le32(file, 18), 3u);
    EXPECT_EQ(le32(file, 22), 2u);
    EXPECT_EQ(file[28], 24) << "bits per pixel";
    EXPECT_EQ(le32(file, 30), 0u) << "no compression";
    const std::vector<std::uint8_t> pixels(file.begin() + 54, file.end());
    // The picture's second row comes first, and each pixel is stored blue, green, red: (10, 11,
    // 12) becomes 12, 11, 10.
    EXPECT_EQ(pixels, (std::vector<std::uint8_t>{12, 11, 10, 15, 14, 13, 18, 17, 16, 0, 0, 0,  //
                                                 3,  2,  1,  6,  5,  4,  9,  8,  7,  0, 0, 0}));
}

class SavedFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        m_folder = std::filesystem::temp_directory_path() /
                   ("qm74-capture-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Files left by a run that broke off would upset the count of directory entries.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::filesystem::path m_folder;
};

std::vector<std::uint8_t> contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(SavedFiles, ThePictureAndItsNumbersAreWrittenWholeOverEarlierOnes) {
    const std::string picture = (m_folder / "QM0.bmp").string();
    const std::string numbers = (m_folder / "QM0.csv").string();
    saveImageFile(PixelImage(8, 8, clRed), picture);
    saveTextFile("old\n", numbers);
    // The later picture is the smaller one, 102 bytes against 246, so a tail left over from the
    // earlier file would show in the comparison.
    const PixelImage later(5, 3, clBlue);
    saveImageFile(later, picture);
    saveTextFile("sample,time\n", numbers);

    EXPECT_EQ(contents(picture), encodeBmp(later));
    const std::vector<std::uint8_t> text = contents(numbers);
    EXPECT_EQ(std::string(text.begin(), text.end()), "sample,time\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder),
                            std::filesystem::directory_iterator()),
              2)
        << "no temporary file is left";
}

TEST_F(SavedFiles, AFileThatCannotBeCreatedIsNamedInTheError) {
    // The folder `missing` is never created, so neither writer can create its file, and both must
    // report it in the same words.
    const std::string name = (m_folder / "missing" / "QM0.bmp").string();
    for (const bool picture : {true, false}) {
        try {
            if (picture) {
                saveImageFile(PixelImage(4, 4, clWhite), name);
            } else {
                saveTextFile("x", name);
            }
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "ﾌｧｲﾙ " + name + " を作成できません。");
        }
    }
}

}  // namespace
