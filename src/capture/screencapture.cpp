#include "screencapture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPixmap>
#include <QSaveFile>
#include <QWidget>
#include <stdexcept>

QImage captureClientArea(QWidget& window) {
    return window.grab(window.rect()).toImage().convertToFormat(QImage::Format_RGB32);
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
    QImageWriter writer(name, "bmp");
    if (!writer.write(picture.convertToFormat(QImage::Format_RGB888))) {
        throwCannotCreate(name);
    }
}

void saveTextFile(const std::string& text, const QString& name) {
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.commit()) {
        throwCannotCreate(name);
    }
}
