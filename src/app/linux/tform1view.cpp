// A CSV file on the plot: dropped on the window, paged with the keys and the wheel.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QWheelEvent>
#include <optional>

#include "csvlog.h"
#include "tform1.h"

namespace {

// One notch of an ordinary wheel, in eighths of a degree.
constexpr int kWheelNotch = 120;

// The first local file among those dragged.
std::optional<QString> droppedFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) {
        return std::nullopt;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            return url.toLocalFile();
        }
    }
    return std::nullopt;
}

std::optional<FileView::Step> stepOfKey(int key) {
    switch (key) {
        case Qt::Key_PageUp:
            return FileView::Step::PageUp;
        case Qt::Key_PageDown:
            return FileView::Step::PageDown;
        case Qt::Key_Home:
            return FileView::Step::Home;
        case Qt::Key_End:
            return FileView::Step::End;
        default:
            return std::nullopt;
    }
}

}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (droppedFile(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void TForm1::dropEvent(QDropEvent* event) {
    const auto file = droppedFile(event->mimeData());
    if (!file) {
        return;
    }
    event->acceptProposedAction();
    const std::string name = file->toStdString();
    dispatchCall([this, name] { openFile(pathFromUtf8(name)); });
}

// Reaches the window when the control with the focus has no use for the key; the boxes
// one types into keep Home and End for their own text.
void TForm1::keyPressEvent(QKeyEvent* event) {
    const auto step = stepOfKey(event->key());
    bool taken = false;
    if (step && event->modifiers() == Qt::NoModifier) {
        dispatchCall([this, &taken, step] { taken = viewStep(*step); });
    }
    if (!taken) {
        QWidget::keyPressEvent(event);
    }
}

void TForm1::wheelEvent(QWheelEvent* event) {
    const QPoint at = event->position().toPoint();
    if (!viewing() || !plotColumnAt(LayoutPoint{at.x(), at.y()})) {
        m_wheelTurn = 0;
        QWidget::wheelEvent(event);
        return;
    }
    event->accept();
    // A fine wheel or a touchpad turns in small steps: a page per whole notch.
    m_wheelTurn += event->angleDelta().y();
    while (m_wheelTurn >= kWheelNotch || m_wheelTurn <= -kWheelNotch) {
        const bool back = m_wheelTurn > 0;
        m_wheelTurn += back ? -kWheelNotch : kWheelNotch;
        dispatchCall(
            [this, back] { viewStep(back ? FileView::Step::PageUp : FileView::Step::PageDown); });
    }
}
