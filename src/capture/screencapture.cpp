#include "screencapture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImageWriter>
#include <QSaveFile>
#include <QWidget>
#include <stdexcept>

QImage captureClientArea(QWidget& window) {
    // Drawn at one image pixel per window pixel whatever the desktop's scale factor, so
    // the picture is the client area pixel for pixel, never resampled.
    QImage picture(window.size(), QImage::Format_RGB32);
    picture.setDevicePixelRatio(1);
    picture.fill(Qt::black);
    window.render(&picture, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return picture;
}

void putOnClipboard(const QImage& picture) { QGuiApplication::clipboard()->setImage(picture); }

QString imageFileName(const QString& prefix, std::uint16_t number) {
    return prefix + QString::number(number) + QStringLiteral(".bmp");
}

namespace {
[[noreturn]] void throwCannotCreate(const QString& name) {
    throw std::runtime_error(QStringLiteral("ﾌｧｲﾙ %1 を作成できません。").arg(name).toStdString());
}
}  // namespace

QString recordFileName(const QString& prefix, std::uint16_t number) {
    return prefix + QString::number(number) + QStringLiteral(".csv");
}

void saveImageFile(const QImage& picture, const QString& name) {
    // Written beside the target and renamed over it only when complete: a full disk or a
    // failing last write never leaves a truncated picture that looks like a good one.
    QSaveFile file(name);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        QImageWriter writer(&file, "bmp");
        ok = writer.write(picture.convertToFormat(QImage::Format_RGB888)) && file.commit();
    }
    if (!ok) {
        file.cancelWriting();
        throwCannotCreate(name);
    }
}

void saveTextFile(const std::string& text, const QString& name) {
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.commit()) {
        file.cancelWriting();
        throwCannotCreate(name);
    }
}
