#pragma once

#include <QImage>

class QWidget;

// A picture of the window's client area as it is on screen, controls included:
// pixel x, y of the picture is pixel x, y of the window.
QImage captureClientArea(QWidget& window);

// Puts the picture on the system clipboard, where other programs can paste it.
void putImageOnClipboard(const QImage& picture);
