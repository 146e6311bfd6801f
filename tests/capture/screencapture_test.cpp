#include "screencapture.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QWidget>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <ostream>

#include "pseudoterminal.h"
#include "qtapp.h"

namespace {

// The whole suite runs at a desktop scale factor of 2, set before the application object
// exists, so that a picture that follows the scale shows.
const bool kScaledDesktop = qputenv("QT_SCALE_FACTOR", "2");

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

// A window that paints a fixed pattern of single-pixel detail, which any resampling blurs.
class PatternWindow : public QWidget {
public:
    PatternWindow() : m_pattern(872, 591, QImage::Format_RGB32) {
        for (int y = 0; y < m_pattern.height(); ++y) {
            for (int x = 0; x < m_pattern.width(); ++x) {
                m_pattern.setPixel(x, y, (x + y) % 2 ? qRgb(x % 256, y % 256, 0) : qRgb(255, 255, 255));
            }
        }
        resize(m_pattern.size());
    }
    const QImage& pattern() const { return m_pattern; }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, m_pattern); }

private:
    QImage m_pattern;
};

// At a scale factor of 2 the picture is still the client area at its own size.
TEST(ScreenCapture, CaptureIsTheClientAreaPixelForPixelAtAnyScale) {
    testApp();
    ASSERT_TRUE(kScaledDesktop);
    PatternWindow window;
    window.show();
    ASSERT_EQ(window.devicePixelRatio(), 2.0);
    const QImage picture = captureClientArea(window);
    EXPECT_EQ(picture.size(), QSize(872, 591));
    EXPECT_EQ(picture.devicePixelRatio(), 1.0);
    EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB32), window.pattern());
}

// A write that fails part-way (here: the file size limit) leaves the earlier picture as
// it was and no half file beside it.
TEST(ScreenCapture, AFailedWriteLeavesNoTruncatedPicture) {
    testApp();
    TempFolder folder;
    const auto path = folder.path() / "QM0.bmp";
    const QString name = QString::fromStdString(path.string());
    QImage earlier(8, 8, QImage::Format_RGB32);
    earlier.fill(Qt::red);
    saveImageFile(earlier, name);
    const auto earlierSize = std::filesystem::file_size(path);

    QImage large(872, 591, QImage::Format_RGB32);
    large.fill(Qt::blue);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool failed = false;
    try {
        saveImageFile(large, name);
    } catch (const std::runtime_error& e) {
        failed = true;
        EXPECT_EQ(std::string(e.what()), "ﾌｧｲﾙ " + path.string() + " を作成できません。");
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(failed);
    EXPECT_EQ(std::filesystem::file_size(path), earlierSize);
    EXPECT_EQ(QImage(name).convertToFormat(QImage::Format_RGB32), earlier);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace
