#include "screencapture.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QImage>
#include <QImageReader>
#include <QWidget>
#include <filesystem>

#include "qtapp.h"

namespace {

struct NameCase {
    const char* prefix;
    std::uint16_t number;
    const char* name;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.prefix << '"'; }

class ImageFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ImageFileName, IsPrefixNumberAndExtension) {
    EXPECT_EQ(imageFileName(QString::fromUtf8(GetParam().prefix), GetParam().number),
              QString::fromUtf8(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Names, ImageFileName,
                         ::testing::Values(NameCase{"QM", 0, "QM0.bmp"},
                                           NameCase{"QM", 65535, "QM65535.bmp"},
                                           NameCase{"", 1, "1.bmp"},
                                           NameCase{"/tmp/run/QM", 12, "/tmp/run/QM12.bmp"},
                                           NameCase{"測定", 3, "測定3.bmp"}));

TEST(ScreenCapture, SavedBitmapIsLosslessTwentyFourBit) {
    testApp();
    QImage picture(37, 11, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            picture.setPixel(x, y, qRgb(x * 7, y * 20, (x + y) * 3));
        }
    }
    const auto path = std::filesystem::temp_directory_path() / "qm74-capture-test.bmp";
    const QString name = QString::fromStdString(path.string());
    saveImageFile(picture, name);

    QImageReader reader(name);
    EXPECT_EQ(reader.format(), "bmp");
    const QImage back = reader.read();
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), picture);
    // 24 bits per pixel in the file header.
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char header[30];
    ASSERT_EQ(std::fread(header, 1, sizeof header, f), sizeof header);
    std::fclose(f);
    EXPECT_EQ(header[0], 'B');
    EXPECT_EQ(header[1], 'M');
    EXPECT_EQ(header[28], 24);
    std::filesystem::remove(path);
}

TEST(ScreenCapture, FileThatCannotBeCreatedNamesItInTheError) {
    testApp();
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::white);
    try {
        saveImageFile(picture, QStringLiteral("/nonexistent-folder/QM0.bmp"));
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "ﾌｧｲﾙ /nonexistent-folder/QM0.bmp を作成できません。");
    }
}

TEST(ScreenCapture, CaptureIsTheClientAreaPixelForPixel) {
    testApp();
    QWidget window;
    window.resize(872, 591);
    window.setStyleSheet("background: rgb(192,192,192)");
    const QImage picture = captureClientArea(window);
    EXPECT_EQ(picture.size(), QSize(872, 591));
    EXPECT_EQ(picture.pixel(10, 10), qRgb(192, 192, 192));
}

}  // namespace
