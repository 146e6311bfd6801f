#pragma once

#include <QColor>
#include <QWidget>
#include <QRect>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "canvas.h"
#include "formstate.h"
#include "measurement.h"
#include "measurementhost.h"

class QCheckBox;
class QColorDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class MessagePump;
class SerialPort;

// What the window needs from its surroundings: where its settings file lives, how a beep
// sounds (the program plays the desktop's sound, tests count them in silence) and who else
// wants its samples.
struct FormContext {
    std::filesystem::path dataFolder;
    std::function<void()> beep;
    MeasurementListener* listener = nullptr;  // hears of the samples too (a publisher)
};

// The program's one window. Its client area is the drawing surface of the graph: the
// plot lives in an off-screen canvas that is painted whenever the window needs it.
class TForm1 : public QWidget, public MeasurementHost {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 872;
    static constexpr int kClientHeight = 591;
    // Lines the monitor box keeps; older ones are dropped.
    static constexpr int kMonitorLines = 10000;
    // Changes reach the screen at most once per frame of the display.
    static constexpr std::chrono::milliseconds kFramePeriod{16};

    TForm1(SerialPort& port, MessagePump& pump, FormContext context, QWidget* parent = nullptr);
    ~TForm1() override;

    FormState& state() { return m_state; }
    Canvas& canvas() { return m_canvas; }
    Measurement& measurement() { return m_measurement; }
    // The status line's current text, also while it waits for the next frame.
    QString statusText() const;

    // Runs a handler as the window's event dispatch does: an exception ends that
    // handler alone and is shown in the error box.
    void dispatch(void (TForm1::*handler)());
    // Replaces the modal error box (tests record the message instead).
    void setErrorBox(std::function<void(const QString&)> show);

    // Named operations shared between handlers.
    void CopyActiveWindow();

    // Event handlers, bound by name to their controls.
    void FormShow();
    void Timer1Timer();
    void Button3Click();   // START
    void Button4Click();   // STOP
    void Button1Click();   // sampling time +1
    void Button2Click();   // sampling time -1
    void Button9Click();   // sampling time +10
    void Button10Click();  // sampling time -10
    void Button5Click();   // CH1 colour
    void Button6Click();   // CH2 colour
    void Button7Click();   // RESET
    void Button8Click();   // COPY
    void CheckBox1Click(); // SIO MON ON
    void CheckBox2Click();
    void CheckBox3Click();
    void CheckBox4Click();
    void CheckBox5Click();
    void CheckBox6Click();
    void RadioButton9Click();   // COM1
    void RadioButton10Click();  // COM2
    void RadioButton3Click();   // COM3
    void RadioButton4Click();   // COM4
    void RadioButton5Click();   // COM5
    void RadioButton1Click();   // COM6
    void RadioButton2Click();   // COM7

    // MeasurementHost
    void SetStatus(const std::string& text) override;
    void Beep() override;
    bool IsChecked(Option option) const override;
    std::string SelectedPortName() const override;
    void AddMonitorLine(const std::string& line) override;
    void SaveScreenImage() override;
    void EndProgram(int status) override;

    // Controls, by the names the handlers use.
    QLabel* label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label23 = nullptr;
    QLabel* Label14 = nullptr;
    QLabel* Label33 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label18 = nullptr;
    QLabel* Label17 = nullptr;
    QLabel* Label16 = nullptr;
    QLabel* Label15 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label19 = nullptr;
    QLabel* Label20 = nullptr;
    QLabel* Label21 = nullptr;
    QLabel* Label22 = nullptr;
    QLabel* Label26 = nullptr;
    QLabel* Label24 = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* Label12 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label28 = nullptr;
    QLabel* Label29 = nullptr;
    QLabel* Label30 = nullptr;
    QLabel* Label31 = nullptr;
    QLabel* Label32 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* Image1 = nullptr;

    QGroupBox* GroupBox2 = nullptr;  // "Data Load"
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QLabel* Label27 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* Button9 = nullptr;
    QPushButton* Button10 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* Button8 = nullptr;

    QGroupBox* GroupBox1 = nullptr;  // "Measure"
    QCheckBox* CheckBox2 = nullptr;
    QPushButton* Button5 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QPushButton* Button6 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QCheckBox* CheckBox5 = nullptr;

    QGroupBox* GroupBox3 = nullptr;  // "DataSave"
    QLabel* Label34 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QCheckBox* CheckBox6 = nullptr;

    QGroupBox* GroupBox5 = nullptr;  // "SIO SEL"
    QRadioButton* RadioButton9 = nullptr;
    QRadioButton* RadioButton10 = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QRadioButton* RadioButton4 = nullptr;
    QRadioButton* RadioButton5 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QCheckBox* CheckBox1 = nullptr;

    QTimer* Timer1 = nullptr;
    QColorDialog* ColorDialog1 = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Builds every control from the fixed layout and binds the handlers.
    void CreateControls();
    void portButtonAction(char digit);
    QRadioButton* portButtonForDigit(char digit) const;
    void changeSamplingTime(int step);
    void chooseColor(TColor& color, int firstByte);
    void optionChanged(Option option);
    QCheckBox* checkBoxFor(Option option) const;
    void saveSettings();
    // The canvas's changes and the status text reach the screen once a frame, so that a
    // burst of samples costs one repaint.
    void showFrame();
    // Puts the pending status text into the label; the strip is measured only then.
    void commitStatus();

    SerialPort& m_port;
    MessagePump& m_pump;
    FormContext m_context;
    FormState m_state;
    Canvas m_canvas;
    Measurement m_measurement;
    int m_dispatchDepth = 0;
    QColor m_lastChosenColor = Qt::black;
    std::function<void(const QString&)> m_errorBox;
    bool m_shown = false;
    bool m_closeRequested = false;
    QTimer* m_frameTimer = nullptr;
    QRect m_pendingCanvas;
    std::optional<QString> m_pendingStatus;
};
