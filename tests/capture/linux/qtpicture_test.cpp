#include "screencapture.h"
#include "windowcapture.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QImageReader>
#include <QPainter>
#include <QWidget>
#include <csignal>
#include <filesystem>
#include <iterator>

#include "pseudoterminal.h"
#include "qtapp.h"

namespace {

// The whole suite runs at a desktop scale factor of 2, set before the application object
// exists, so that a picture that follows the scale shows.
const bool kScaledDesktop = qputenv("QT_SCALE_FACTOR", "2");

PixelImage toPixels(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    PixelImage pixels(rgb.width(), rgb.height(), clBlack);
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, y);
            pixels.pixels[static_cast<std::size_t>(y * rgb.width() + x)] =
                toPixel(fromRgb(qRed(p), qGreen(p), qBlue(p)));
        }
    }
    return pixels;
}

// Pictures saved before the encoder was our own came from Qt's writer: the bytes stay
// the same, and Qt reads ours back unchanged.
TEST(ScreenCapture, SavedBitmapIsTheBytesQtWritesAndReadsBack) {
    testApp();
    QImage picture(37, 11, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            picture.setPixel(x, y, qRgb(x * 7, y * 20, (x + y) * 3));
        }
    }
    TempFolder folder;
    const auto ours = folder.path() / "ours.bmp";
    saveImageFile(toPixels(picture), ours.string());
    QBuffer qtBytes;
    qtBytes.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&qtBytes, "bmp").write(picture.convertToFormat(QImage::Format_RGB888)));

    QFile file(QString::fromStdString(ours.string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), qtBytes.data());
    QImageReader reader(QString::fromStdString(ours.string()));
    EXPECT_EQ(reader.format(), "bmp");
    EXPECT_EQ(reader.read().convertToFormat(QImage::Format_RGB32), picture);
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
    const std::string name = path.string();
    QImage earlier(8, 8, QImage::Format_RGB32);
    earlier.fill(Qt::red);
    saveImageFile(toPixels(earlier), name);
    const auto earlierSize = std::filesystem::file_size(path);

    const PixelImage large(872, 591, clBlue);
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
    EXPECT_EQ(QImage(QString::fromStdString(name)).convertToFormat(QImage::Format_RGB32), earlier);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace
