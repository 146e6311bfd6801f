#include "windowcapture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QWidget>

QImage captureClientArea(QWidget& window) {
    // Drawn at one image pixel per window pixel whatever the desktop's scale factor, so
    // the picture is the client area pixel for pixel, never resampled.
    QImage picture(window.size(), QImage::Format_RGB32);
    picture.setDevicePixelRatio(1);
    picture.fill(Qt::black);
    window.render(&picture, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return picture;
}

void putImageOnClipboard(const QImage& picture) { QGuiApplication::clipboard()->setImage(picture); }
