#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <string>

class QWidget;

// A picture of the window's client area as it is on screen, controls included:
// pixel x, y of the picture is pixel x, y of the window.
QImage captureClientArea(QWidget& window);

// Puts the picture on the system clipboard, where other programs can paste it.
void putOnClipboard(const QImage& picture);

// prefix + number + ".bmp", the number in decimal without leading zeros.
QString imageFileName(const QString& prefix, std::uint16_t number);
// The same name with ".csv": the file of numbers beside the picture.
QString recordFileName(const QString& prefix, std::uint16_t number);

// Writes the picture as a 24-bit BMP; throws std::runtime_error with the message
// "ﾌｧｲﾙ <name> を作成できません。" when the file cannot be created.
void saveImageFile(const QImage& picture, const QString& name);

// Writes the text through a temporary file renamed over the name, so that no half file
// is ever left; throws as saveImageFile() does when it cannot be written.
void saveTextFile(const std::string& text, const QString& name);
