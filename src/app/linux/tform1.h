#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "formcore.h"
#include "portfinder.h"
#include "portmenu.h"

class QCheckBox;
class QColorDialog;
class QGroupBox;
class QHelpEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class MessagePump;
class SerialPort;

// What the window needs from its surroundings: where its settings file and port links
// live, how a beep sounds (the program plays the desktop's sound, tests count them in
// silence), where an error of a handler is shown (empty: in a modal box), and where the
// serial devices are found and described (a made-up tree in tests), and who else wants
// its samples.
struct FormContext {
    std::filesystem::path dataFolder;
    std::function<void()> beep;
    std::function<void(const QString&)> errorBox = {};
    SystemRoots roots;
    DescriptionLookup describe = {};
    MeasurementListener* listener = nullptr;  // hears of the samples too (a publisher)
};

// The program's one window on Qt. Its client area is the drawing surface of the graph:
// the plot lives in an off-screen canvas that is painted whenever the window needs it.
class TForm1 : public QWidget, public FormCore {
    Q_OBJECT

  public:
    // Changes reach the screen at most once per frame of the display.
    static constexpr std::chrono::milliseconds kFramePeriod{16};

    // The form state lives as long as the window; it is zero when the window is created.
    TForm1(FormState& state, SerialPort& port, MessagePump& pump, FormContext context,
           QWidget* parent = nullptr);
    ~TForm1() override;

    // MeasurementHost, where it takes the controls.
    bool IsChecked(Option option) const override;
    void AddMonitorLine(const std::string& line) override;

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
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // A CSV file dropped on the window is shown on the plot; Page Up, Page Down, Home, End
    // and the wheel over the plot page through it (tform1view.cpp).
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

    // FormCore
    char selectedPortDigit() const override;
    void selectPortButton(char digit) override;
    void setOptionBox(Option option, bool checked) override;
    void showSamplingTime(std::uint16_t value) override;
    void showClock(const std::string& text) override;
    std::string filePrefix() const override;
    PixelImage pictureOfWindow() override;
    void putOnClipboard(const PixelImage& picture) override;
    void showThumbnail(const PixelImage& picture) override;
    std::optional<TColor> askColor(TColor start) override;
    void showError(const std::string& message) override;
    void leaveLoops(int status) override;
    void closeLater() override;
    bool isShowing() const override;
    bool frameTimerRunning() const override;
    void startFrameTimer() override;
    void putStatusText(const std::string& text) override;
    void hideSerialLine() override;
    void repaintCanvas(const PixelRect& area) override;

  private:
    // Builds every control from the fixed layout and binds the handlers.
    void CreateControls();
    QRadioButton* portButtonForDigit(char digit) const;
    // The menu of a port button: built here, opened without blocking at the pointer.
    void showPortMenu(char digit, const QPoint& at);
    void fillPortMenu(QMenu& menu, char digit);
    void choosePortEntry(char digit, const PortMenuEntry& entry);
    // Selects the button as a left click does; an already selected one runs its action
    // again when its link changed, so that the port is opened anew.
    void choosePortButton(char digit, bool linkChanged);
    ComLead portLead(char digit) const;
    QCheckBox* checkBoxFor(Option option) const;
    // The tooltip for the plot column under the pointer; false when there is none.
    bool showReadout(const QHelpEvent& help);

    FormContext m_context;
    PortFinder m_finder;
    bool m_shown = false;
    QTimer* m_frameTimer = nullptr;
    int m_wheelTurn = 0;  // the wheel's turn not yet taken as a page, in eighths of a degree
};
