#include "tform1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTime>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "parrecord.h"
#include "portcontrol.h"
#include "screencapture.h"
#include "serialport.h"
#include "settingsfile.h"
#include "wait.h"

namespace {
const char* const kNoDataFile = "データファイルがありません";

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

TForm1::TForm1(SerialPort& port, MessagePump& pump, FormContext context, QWidget* parent)
    : QWidget(parent),
      m_port(port),
      m_pump(pump),
      m_context(std::move(context)),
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
    m_errorBox = [this](const QString& message) {
        QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), message,
                        QMessageBox::Ok, this);
        box.exec();
    };
    CreateControls();
}

TForm1::~TForm1() = default;

QString TForm1::statusText() const { return m_pendingStatus.value_or(Label3->text()); }

void TForm1::setErrorBox(std::function<void(const QString&)> show) { m_errorBox = std::move(show); }

void TForm1::dispatch(void (TForm1::*handler)()) {
    {
        DepthGuard guard(m_dispatchDepth);
        try {
            (this->*handler)();
        } catch (const std::exception& e) {
            QString message = QString::fromStdString(e.what());
            if (!message.endsWith(QChar('.')) && !message.endsWith(QStringLiteral("。"))) {
                message += QChar('.');
            }
            m_errorBox(message);
        }
    }
    // A close asked for while a handler was running takes effect once control is back
    // in the application's own loop.
    if (m_dispatchDepth == 0 && m_closeRequested) {
        m_closeRequested = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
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
    if (m_context.beep) {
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
    const std::pair<QRadioButton*, const char*> order[] = {
        {RadioButton9, "COM1"}, {RadioButton10, "COM2"}, {RadioButton3, "COM3"},
        {RadioButton4, "COM4"}, {RadioButton5, "COM5"},  {RadioButton1, "COM6"},
    };
    for (const auto& [button, name] : order) {
        if (button->isChecked()) {
            return name;
        }
    }
    return "COM7";
}

void TForm1::AddMonitorLine(const std::string& line) {
    Memo1->appendPlainText(QString::fromStdString(line));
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
    ApplyLineFormat(m_port, Measurement::kLineSpeed);
    m_state.ParRecord[kPortDigitByte] = static_cast<std::uint8_t>(digit);
    saveSettings();
    m_port.setupComm(kPortButtonQueueSize, kPortButtonQueueSize);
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
