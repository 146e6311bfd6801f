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
#include <QTime>
#include <QTimer>
#include <QToolTip>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

#include "parrecord.h"
#include "plot.h"
#include "portcontrol.h"
#include "screencapture.h"
#include "serialport.h"
#include "settingsfile.h"
#include "unitline.h"
#include "wait.h"

namespace {
const char* const kNoDataFile = "データファイルがありません";
constexpr char kFirstPortDigit = '1';
constexpr char kLastPortDigit = '7';

// Leaves the scope with the counter as it found it, also when a handler throws.
class DepthGuard {
  public:
    explicit DepthGuard(int& depth) : m_depth(depth) { ++m_depth; }
    ~DepthGuard() { --m_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

  private:
    int& m_depth;
};
}  // namespace

TForm1::TForm1(FormState& state, SerialPort& port, MessagePump& pump, FormContext context,
               QWidget* parent)
    : QWidget(parent),
      m_port(port),
      m_pump(pump),
      m_context(std::move(context)),
      m_finder(m_context.roots, currentUserFacts(), m_context.describe),
      m_state(state),
      m_canvas(kClientWidth, kClientHeight, clSilver),
      m_measurement(m_state, port, pump, m_canvas, *this, localTimeNow, m_context.listener) {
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
    pal.setColor(QPalette::Window, QColor::fromRgb(toArgb(clSilver)));
    setPalette(pal);
    resize(kClientWidth, kClientHeight);
    move(301, 165);
    setAttribute(Qt::WA_OpaquePaintEvent);  // paintEvent covers every pixel itself
    m_frameTimer = new QTimer(this);
    m_frameTimer->setSingleShot(true);
    m_frameTimer->setInterval(kFramePeriod);
    connect(m_frameTimer, &QTimer::timeout, this, &TForm1::showFrame);
    // A sample draws in bursts of a few strokes: they go to the screen together.
    m_canvas.setChangeListener([this](const QRect& changed) {
        m_pendingCanvas |= changed;
        if (!m_frameTimer->isActive()) {
            m_frameTimer->start();
        }
    });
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

void TForm1::dispatch(void (TForm1::*handler)()) {
    dispatchCall([this, handler] { (this->*handler)(); });
}

void TForm1::dispatchCall(const std::function<void()>& call) {
    {
        DepthGuard guard(m_dispatchDepth);
        try {
            call();
        } catch (const std::exception& e) {
            QString message = QString::fromStdString(e.what());
            if (!message.endsWith(QChar('.')) && !message.endsWith(QStringLiteral("。"))) {
                message += QChar('.');
            }
            m_context.errorBox(message);
        }
    }
    // A close asked for while a handler was running takes effect once control is back
    // in the application's own loop.
    if (m_dispatchDepth == 0 && m_closeRequested) {
        m_closeRequested = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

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
    const QRect plot(QPoint(kPlotLeft, kPlotTop), QPoint(kPlotRight, kPlotBottom));
    const SampleRow* row = plot.contains(help.pos())
                               ? m_measurement.sweepRecord().find(
                                     static_cast<std::uint64_t>(help.pos().x() - kPlotLeft))
                               : nullptr;
    if (row == nullptr) {
        QToolTip::hideText();
        return false;
    }
    QToolTip::showText(help.globalPos(), QString::fromStdString(readoutText(*row)), this, plot);
    return true;
}

void TForm1::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect canvasPart = event->rect() & m_canvas.image().rect();
    painter.drawImage(canvasPart, m_canvas.image(), canvasPart);
    // A window made larger than the canvas shows its background beyond it.
    for (const QRect& beyond : event->region() - m_canvas.image().rect()) {
        painter.fillRect(beyond, palette().brush(backgroundRole()));
    }
}

void TForm1::showFrame() {
    const bool changed = m_pendingStatus || !m_pendingCanvas.isEmpty();
    commitStatus();
    if (!m_pendingCanvas.isEmpty()) {
        update(m_pendingCanvas);
        m_pendingCanvas = QRect();
    }
    // Changes that follow wait for the next frame; a quiet frame ends the run.
    if (changed) {
        m_frameTimer->start();
    }
}

void TForm1::commitStatus() {
    if (!m_pendingStatus) {
        return;
    }
    const QString caption = *std::exchange(m_pendingStatus, std::nullopt);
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
    if (m_dispatchDepth > 0) {
        m_closeRequested = true;
        event->ignore();
        return;
    }
    event->accept();
}

// ---- tick and status line

void TForm1::Timer1Timer() {
    TickCountdowns(m_state.ReplyTicks, m_state.PaceTicks);
    if (m_ending) {
        // A wait begun after the end was asked for (a picture's pause, say) ends too.
        m_state.ReplyTicks = 0;
        m_state.PaceTicks = 0;
    }
    // Ten ticks a second, one new text: the clock is repainted only when it changes.
    const QString clock = QTime::currentTime().toString(QStringLiteral("H:mm:ss"));
    if (clock != Edit1->text()) {
        Edit1->setText(clock);
    }
}

void TForm1::SetStatus(const std::string& text) {
    m_pendingStatus = QString::fromStdString(text);
    // A change after a quiet frame shows at once, and one on a hidden window too (there
    // is no frame to wait for); the changes that follow it wait for the next frame.
    if (isVisible() && m_frameTimer->isActive()) {
        return;
    }
    commitStatus();
    if (isVisible()) {
        m_frameTimer->start();
    }
}

void TForm1::Beep() {
    // The measurement's closing beeps would only sound the program away.
    if (m_context.beep && !m_ending) {
        m_context.beep();
    }
}

QCheckBox* TForm1::checkBoxFor(Option option) const {
    switch (option) {
        case Option::SioMonitor:
            return CheckBox1;
        case Option::Ch1:
            return CheckBox2;
        case Option::Ch2:
            return CheckBox3;
        case Option::LineMode:
            return CheckBox4;
        case Option::SingleSweep:
            return CheckBox5;
        case Option::AutoSave:
            return CheckBox6;
    }
    return CheckBox1;
}

bool TForm1::IsChecked(Option option) const { return checkBoxFor(option)->isChecked(); }

std::string TForm1::SelectedPortName() const {
    for (int number = kFirstPort; number < kLastPort; ++number) {
        if (portButtonForDigit(static_cast<char>('0' + number))->isChecked()) {
            return portName(number);
        }
    }
    return portName(kLastPort);
}

void TForm1::AddMonitorLine(const std::string& line) {
    Memo1->appendPlainText(QString::fromStdString(line));
}

void TForm1::EndNow() {
    m_ending = true;
    m_state.Measuring = 0;
    m_state.ReplyTicks = 0;
    m_state.PaceTicks = 0;
    // Every loop, the measurement's waits inside them included, returns to the one of
    // QApplication::exec(), which then returns itself.
    QCoreApplication::exit(0);
}

void TForm1::EndProgram(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

// ---- measurement

void TForm1::Button3Click() { m_measurement.Start(); }

void TForm1::Button4Click() { m_measurement.Stop(); }

void TForm1::Button7Click() {
    PulseReset(m_port, m_state.ReplyTicks, m_pump);
    m_state.ImageCount = 0;
}

// ---- screen capture

// A picture shows the window as it is now, changes still waiting for the frame included:
// the canvas is painted from its image, the status text goes into its label first.
void TForm1::CopyActiveWindow() {
    commitStatus();
    putOnClipboard(captureClientArea(*this));
}

void TForm1::Button8Click() { CopyActiveWindow(); }

void TForm1::SaveScreenImage() {
    commitStatus();
    const QImage picture = captureClientArea(*this);
    putOnClipboard(picture);
    Image1->setPixmap(QPixmap::fromImage(picture));
    const QString prefix = Edit3->text();
    const std::uint16_t number = m_state.ImageCount;
    ++m_state.ImageCount;
    saveImageFile(picture, imageFileName(prefix, number));
    saveTextFile(m_measurement.sweepRecord().csv(), recordFileName(prefix, number));
    WaitTicks(m_state.PaceTicks, 10, m_pump);
}

// ---- settings

void TForm1::saveSettings() {
    if (!SaveSettings(settingsFilePath(m_context.dataFolder), m_state.ParRecord)) {
        SetStatus(kNoDataFile);
    }
}

void TForm1::FormShow() {
    m_state.SamplingTime = kDefaultSamplingTime;
    m_state.Ch1Color = clGreen;
    m_state.Ch2Color = clOlive;
    m_state.ImageCount = 0;
    m_state.GridDrawn = 0;

    const auto path = settingsFilePath(m_context.dataFolder);
    if (const auto stored = loadSettingsFile(path)) {
        ParRecordBytes& record = m_state.ParRecord;
        record = *stored;
        m_state.Ch1Color = decodeColor(record, kCh1ColorByte);
        m_state.Ch2Color = decodeColor(record, kCh2ColorByte);
        m_state.SamplingTime = decodeSamplingTime(record);
        if (!samplingTimeStored(record)) {
            // Out of range: the default is in force and is what the next save stores.
            encodeSamplingTime(record, m_state.SamplingTime);
        }
        Edit2->setText(QString::number(m_state.SamplingTime));
        // Each box that changes runs its handler, which saves the record.
        for (const Option option : kStoredOptions) {
            checkBoxFor(option)->setChecked(decodeOption(record, option));
        }
        if (QRadioButton* button = portButtonForDigit(static_cast<char>(record[kPortDigitByte]))) {
            button->setChecked(true);
        }
        return;
    }

    ParRecordBytes& record = m_state.ParRecord;
    encodeColor(record, kCh1ColorByte, m_state.Ch1Color);
    encodeColor(record, kCh2ColorByte, m_state.Ch2Color);
    encodeSamplingTime(record, m_state.SamplingTime);
    for (const Option option : kStoredOptions) {
        encodeOption(record, option, IsChecked(option));
    }
    const std::uint8_t previousDigit = record[kPortDigitByte];
    record[kPortDigitByte] = '1';
    if (!SaveSettings(path, record)) {
        record[kPortDigitByte] = previousDigit;
        SetStatus(kNoDataFile);
    }
}

QRadioButton* TForm1::portButtonForDigit(char digit) const {
    switch (digit) {
        case '1':
            return RadioButton9;
        case '2':
            return RadioButton10;
        case '3':
            return RadioButton3;
        case '4':
            return RadioButton4;
        case '5':
            return RadioButton5;
        case '6':
            return RadioButton1;
        case '7':
            return RadioButton2;
        default:
            return nullptr;
    }
}

void TForm1::portButtonAction(char digit) {
    m_port.open(portNameForDigit(digit));
    ApplyLineFormat(m_port, kUnitLineSpeed);
    m_state.ParRecord[kPortDigitByte] = static_cast<std::uint8_t>(digit);
    saveSettings();
    m_port.setupComm(kPortButtonQueueSize, kPortButtonQueueSize);
}

// ---- port menus

ComLead TForm1::portLead(char digit) const {
    return whereComLeads(portNameForDigit(digit), m_context.dataFolder, m_finder);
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
        selectPortButton(digit, false);
        return;
    }
    const LinkResult result = entry.kind == PortMenuEntry::Kind::NoLink
                                  ? unlinkPort(m_context.dataFolder, name)
                                  : linkPort(m_context.dataFolder, name, device, m_finder);
    if (!result.done) {
        m_context.errorBox(QString::fromStdString(result.message));
        return;
    }
    selectPortButton(digit, true);
}

void TForm1::selectPortButton(char digit, bool linkChanged) {
    QRadioButton* button = portButtonForDigit(digit);
    if (!button->isChecked()) {
        button->click();
    } else if (linkChanged) {
        portButtonAction(digit);
    }
}

void TForm1::RadioButton9Click() { portButtonAction('1'); }
void TForm1::RadioButton10Click() { portButtonAction('2'); }
void TForm1::RadioButton3Click() { portButtonAction('3'); }
void TForm1::RadioButton4Click() { portButtonAction('4'); }
void TForm1::RadioButton5Click() { portButtonAction('5'); }
void TForm1::RadioButton1Click() { portButtonAction('6'); }
void TForm1::RadioButton2Click() { portButtonAction('7'); }

void TForm1::changeSamplingTime(int step) {
    Beep();
    std::uint16_t value = m_state.SamplingTime;
    if (step > 0) {
        value = static_cast<std::uint16_t>(value + step);
        if (value > 600) {
            value = 600;
        }
    } else if (step == -1) {
        value = static_cast<std::uint16_t>(value - 1);
        if (value < 1) {
            value = 1;
        }
    } else {
        value = value <= 10 ? 1 : static_cast<std::uint16_t>(value - 10);
    }
    m_state.SamplingTime = value;
    Edit2->setText(QString::number(value));
    encodeSamplingTime(m_state.ParRecord, value);
    saveSettings();
}

void TForm1::Button1Click() { changeSamplingTime(+1); }
void TForm1::Button2Click() { changeSamplingTime(-1); }
void TForm1::Button9Click() { changeSamplingTime(+10); }
void TForm1::Button10Click() { changeSamplingTime(-10); }

void TForm1::chooseColor(TColor& color, int firstByte) {
    // The chooser opens on the colour last chosen in it, for either channel.
    ColorDialog1->setCurrentColor(m_lastChosenColor);
    if (ColorDialog1->exec() != QDialog::Accepted) {
        return;
    }
    m_lastChosenColor = ColorDialog1->selectedColor();
    color = fromRgb(m_lastChosenColor.red(), m_lastChosenColor.green(), m_lastChosenColor.blue());
    encodeColor(m_state.ParRecord, firstByte, color);
    saveSettings();
}

void TForm1::Button5Click() { chooseColor(m_state.Ch1Color, kCh1ColorByte); }
void TForm1::Button6Click() { chooseColor(m_state.Ch2Color, kCh2ColorByte); }

void TForm1::optionChanged(Option option) {
    encodeOption(m_state.ParRecord, option, IsChecked(option));
    saveSettings();
}

void TForm1::CheckBox1Click() { Beep(); }
void TForm1::CheckBox2Click() { optionChanged(Option::Ch1); }
void TForm1::CheckBox3Click() { optionChanged(Option::Ch2); }
void TForm1::CheckBox4Click() { optionChanged(Option::LineMode); }
void TForm1::CheckBox5Click() { optionChanged(Option::SingleSweep); }
void TForm1::CheckBox6Click() { optionChanged(Option::AutoSave); }
