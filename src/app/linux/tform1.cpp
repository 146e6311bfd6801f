#include "tform1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QFileDialog>
#include <QHelpEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "formlayout.h"
#include "plot.h"
#include "portcontrol.h"
#include "windowcapture.h"

namespace {
constexpr char kFirstPortDigit = '1';
constexpr char kLastPortDigit = '7';

// The canvas's pixels as Qt sees them, without a copy.
QImage canvasImage(const PixelImage& pixels) {
    return QImage(reinterpret_cast<const uchar*>(pixels.pixels.data()), pixels.width, pixels.height,
                  pixels.width * static_cast<int>(sizeof(std::uint32_t)), QImage::Format_RGB32);
}

// A control's name in the layout as its object name.
QString latin1(std::string_view name) {
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

PixelImage toPixelImage(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    PixelImage pixels(rgb.width(), rgb.height(), clBlack);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(rgb.constScanLine(y));
        std::copy(line, line + rgb.width(),
                  pixels.pixels.begin() + static_cast<std::ptrdiff_t>(y) * rgb.width());
    }
    return pixels;
}
}  // namespace

TForm1::TForm1(FormState& state, SerialPort& port, MessagePump& pump, FormContext context,
               QWidget* parent)
    : QWidget(parent),
      FormCore(state, port, pump, context.dataFolder, context.beep, context.listener),
      m_context(std::move(context)),
      m_finder(m_context.roots, currentUserFacts(), m_context.describe) {
    setWindowTitle(QStringLiteral("QM-74"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/qm74.png")));
    // The first one installed wins; the others are Japanese fonts Debian also ships.
    QFont font;
    font.setFamilies({QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP"),
                      QStringLiteral("IPAGothic"), QStringLiteral("VL PGothic"),
                      QStringLiteral("VL Gothic")});
    font.setPixelSize(12);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(toPixel(clSilver)));
    setPalette(pal);
    resize(kClientWidth, kClientHeight);
    move(301, 165);
    setAttribute(Qt::WA_OpaquePaintEvent);  // paintEvent covers every pixel itself
    setAcceptDrops(true);
    m_frameTimer = new QTimer(this);
    m_frameTimer->setSingleShot(true);
    m_frameTimer->setInterval(kFramePeriod);
    connect(m_frameTimer, &QTimer::timeout, this, [this] { showFrame(); });
    collectCanvasChanges();
    if (!m_context.errorBox) {
        m_context.errorBox = [this](const QString& message) {
            QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), message,
                            QMessageBox::Ok, this);
            box.exec();
        };
    }
    CreateControls();
}

TForm1::~TForm1() = default;

bool TForm1::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        if (!showReadout(static_cast<QHelpEvent&>(*event))) {
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

// The value under the pointer, for a plot column that holds a sample of the sweep. A
// tooltip is a window of its own, so no picture of this window ever contains it.
bool TForm1::showReadout(const QHelpEvent& help) {
    const SampleRow* row = rowAt(LayoutPoint{help.pos().x(), help.pos().y()});
    if (row == nullptr) {
        QToolTip::hideText();
        return false;
    }
    // Shown until the pointer leaves the plot.
    const QRect plot(QPoint(kPlotLeft, kPlotTop), QPoint(kPlotRight, kPlotBottom));
    QToolTip::showText(help.globalPos(), QString::fromStdString(readoutText(*row)), this, plot);
    return true;
}

void TForm1::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QImage image = canvasImage(m_canvas.image());
    const QRect canvasPart = event->rect() & image.rect();
    painter.drawImage(canvasPart, image, canvasPart);
    // A window made larger than the canvas shows its background beyond it.
    for (const QRect& beyond : event->region() - image.rect()) {
        painter.fillRect(beyond, palette().brush(backgroundRole()));
    }
}

bool TForm1::isShowing() const { return isVisible(); }

bool TForm1::frameTimerRunning() const { return m_frameTimer->isActive(); }

void TForm1::startFrameTimer() {
    if (!m_frameTimer->isActive()) {
        m_frameTimer->start();
    }
}

void TForm1::repaintCanvas(const PixelRect& area) {
    update(QRect(area.left, area.top, area.width(), area.height()));
}

void TForm1::putStatusText(const std::string& text) {
    const QString caption = QString::fromStdString(text);
    if (caption == Label3->text()) {
        return;
    }
    Label3->setText(caption);
    // The white strip is exactly as wide as the text.
    Label3->resize(Label3->fontMetrics().horizontalAdvance(caption), Label3->height());
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        dispatch(&TForm1::FormShow);
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (!mayCloseNow()) {
        event->ignore();
        return;
    }
    event->accept();
}

// ---- tick and status line

void TForm1::showClock(const std::string& text) {
    // Ten ticks a second, one new text: the clock is repainted only when it changes.
    const QString clock = QString::fromStdString(text);
    if (clock != Edit1->text()) {
        Edit1->setText(clock);
    }
}

QCheckBox* TForm1::checkBoxFor(Option option) const {
    return findChild<QCheckBox*>(latin1(optionBoxName(option)));
}

bool TForm1::IsChecked(Option option) const { return checkBoxFor(option)->isChecked(); }

char TForm1::selectedPortDigit() const {
    for (char digit = kFirstPortDigit; digit < kLastPortDigit; ++digit) {
        if (portButtonForDigit(digit)->isChecked()) {
            return digit;
        }
    }
    return kLastPortDigit;
}

void TForm1::selectPortButton(char digit) { portButtonForDigit(digit)->setChecked(true); }

void TForm1::setOptionBox(Option option, bool checked) { checkBoxFor(option)->setChecked(checked); }

void TForm1::showSamplingTime(std::uint16_t value) { Edit2->setText(QString::number(value)); }

std::string TForm1::filePrefix() const { return Edit3->text().toStdString(); }

void TForm1::AddMonitorLine(const std::string& line) {
    Memo1->appendPlainText(QString::fromStdString(line));
}

void TForm1::leaveLoops(int status) {
    // Every loop, the measurement's waits inside them included, returns to the one of
    // QApplication::exec(), which then returns the status itself.
    QCoreApplication::exit(status);
}

void TForm1::closeLater() { QTimer::singleShot(0, this, &QWidget::close); }

void TForm1::hideSerialLine() { Label5->hide(); }

void TForm1::showError(const std::string& message) {
    m_context.errorBox(QString::fromStdString(message));
}

// ---- screen capture

// A picture shows the window as it is now, changes still waiting for the frame included:
// the canvas is painted from its image, the status text goes into its label first.
PixelImage TForm1::pictureOfWindow() {
    commitStatus();
    return toPixelImage(captureClientArea(*this));
}

void TForm1::putOnClipboard(const PixelImage& picture) {
    // The clipboard keeps the image after the picture is gone: it gets pixels of its own.
    putImageOnClipboard(canvasImage(picture).copy());
}

void TForm1::showThumbnail(const PixelImage& picture) {
    // A pixmap may share the image it is made from: it gets pixels of its own.
    Image1->setPixmap(QPixmap::fromImage(canvasImage(picture).copy()));
}

std::optional<TColor> TForm1::askColor(TColor start) {
    ColorDialog1->setCurrentColor(QColor::fromRgb(toPixel(start)));
    if (ColorDialog1->exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QColor chosen = ColorDialog1->selectedColor();
    return fromRgb(chosen.red(), chosen.green(), chosen.blue());
}

QRadioButton* TForm1::portButtonForDigit(char digit) const {
    const std::string_view name = portButtonName(digit);
    return name.empty() ? nullptr : findChild<QRadioButton*>(latin1(name));
}

// ---- port menus

ComLead TForm1::portLead(char digit) const {
    return whereComLeads(portNameForDigit(digit), m_dataFolder, m_finder);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        for (char digit = kFirstPortDigit; digit <= kLastPortDigit; ++digit) {
            QRadioButton* button = portButtonForDigit(digit);
            if (watched == button) {
                // Said when asked, so that it tells where the port leads now; plain text,
                // so that a device's name never passes for markup.
                QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                                   Qt::convertFromPlainText(
                                       QString::fromStdString(portButtonTip(portLead(digit)))),
                                   button);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::showPortMenu(char digit, const QPoint& at) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("PortMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillPortMenu(*menu, digit);
    // Not exec(): the menu must not hold a measurement's waits in a loop of its own.
    menu->popup(at);
}

void TForm1::fillPortMenu(QMenu& menu, char digit) {
    const ComLead lead = portLead(digit);
    const std::filesystem::path fallback =
        fallbackPortPath(portNameForDigit(digit), m_finder.roots().dev);
    for (const PortMenuEntry& entry : portMenuEntries(lead, m_finder.list(), fallback)) {
        if (entry.kind == PortMenuEntry::Kind::NoLink) {
            menu.addSeparator();
        }
        QString text = QString::fromStdString(entry.text);
        text.replace(QChar('&'), QStringLiteral("&&"));
        QAction* action = menu.addAction(text);
        action->setCheckable(entry.checked);
        action->setChecked(entry.checked);
        action->setEnabled(entry.enabled);
        connect(action, &QAction::triggered, this, [this, digit, entry] {
            dispatchCall([this, digit, entry] { choosePortEntry(digit, entry); });
        });
    }
}

void TForm1::choosePortEntry(char digit, const PortMenuEntry& entry) {
    const std::string name = portNameForDigit(digit);
    if (entry.kind == PortMenuEntry::Kind::OtherFile) {
        // Opened as the menu is, not exec(): a dialog left open must not hold a
        // measurement's waits in a loop of its own.
        auto* dialog = new QFileDialog(
            this, QStringLiteral("Device file for %1").arg(QString::fromStdString(name)),
            QString::fromStdString(m_finder.roots().dev.string()));
        dialog->setObjectName(QStringLiteral("DeviceFileDialog"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::ExistingFile);
        connect(dialog, &QFileDialog::fileSelected, this, [this, digit](const QString& chosen) {
            dispatchCall([this, digit, chosen] {
                PortMenuEntry file{PortMenuEntry::Kind::Device, {}, chosen.toStdString()};
                choosePortEntry(digit, file);
            });
        });
        dialog->open();
        return;
    }
    const std::filesystem::path& device = entry.device;
    if (entry.checked) {
        choosePortButton(digit, false);
        return;
    }
    const LinkResult result = entry.kind == PortMenuEntry::Kind::NoLink
                                  ? unlinkPort(m_dataFolder, name)
                                  : linkPort(m_dataFolder, name, device, m_finder);
    if (!result.done) {
        showError(result.message);
        return;
    }
    choosePortButton(digit, true);
}

void TForm1::choosePortButton(char digit, bool linkChanged) {
    QRadioButton* button = portButtonForDigit(digit);
    if (!button->isChecked()) {
        button->click();
    } else if (linkChanged) {
        portButtonAction(digit);
    }
}
