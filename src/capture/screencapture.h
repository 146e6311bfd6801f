#pragma once

#include <QImage>
#include <QString>
#include <cstdint>

class QWidget;

// A picture of the window's client area as it is on screen, controls included:
// pixel x, y of the picture is pixel x, y of the window.
QImage captureClientArea(QWidget& window);

// Puts the picture on the system clipboard, where other programs can paste it.
void putOnClipboard(const QImage& picture);

// prefix + number + ".bmp", the number in decimal without leading zeros.
QString imageFileName(const QString& prefix, std::uint16_t number);

// Writes the picture as a 24-bit BMP; throws std::runtime_error with the message
// "ﾌｧｲﾙ <name> を作成できません。" when the file cannot be created.
void saveImageFile(const QImage& picture, const QString& name);
