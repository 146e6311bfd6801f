// The fixed layout of the main window: every control with its place, text, look and
// initial state, the tab order, and the binding of each control event to its handler.
#include <QCheckBox>
#include <QColorDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "color.h"
#include "formlayout.h"
#include "tform1.h"

namespace {

QColor toQColor(TColor c) { return QColor::fromRgb(toPixel(c)); }

template <typename W>
W* place(QWidget* parent, const char* name, int x, int y, int width, int height) {
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, width, height);
    return widget;
}

void setColor(QWidget* widget, QPalette::ColorRole role, TColor color) {
    QPalette palette = widget->palette();
    palette.setColor(role, toQColor(color));
    widget->setPalette(palette);
}

void setFontLook(QWidget* widget, int pixelSize, bool bold) {
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    widget->setFont(font);
}

// A text label draws its caption from its top-left corner on an opaque background,
// the window's silver unless it says otherwise.
QLabel* label(QWidget* parent, const char* name, int x, int y, int width, int height,
              const QString& caption) {
    auto* widget = place<QLabel>(parent, name, x, y, width, height);
    widget->setTextFormat(Qt::PlainText);
    widget->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    widget->setWordWrap(false);
    widget->setText(caption);
    widget->setAutoFillBackground(true);
    setColor(widget, QPalette::Window, clSilver);
    return widget;
}

template <typename Button>
Button* button(QWidget* parent, const char* name, int x, int y, int width, int height,
               const QString& caption) {
    auto* widget = place<Button>(parent, name, x, y, width, height);
    widget->setText(caption);
    return widget;
}

QLineEdit* edit(QWidget* parent, const char* name, int x, int y, int width, int height,
                const QString& text, bool readOnly) {
    auto* widget = place<QLineEdit>(parent, name, x, y, width, height);
    widget->setText(text);
    widget->setReadOnly(readOnly);
    return widget;
}

QGroupBox* groupBox(QWidget* parent, const char* name, int x, int y, int width, int height,
                    const QString& caption) {
    auto* widget = place<QGroupBox>(parent, name, x, y, width, height);
    widget->setTitle(caption);
    return widget;
}

// The layout was drawn for a narrower font. A label sizes itself to its caption, never
// below its place in the layout; a check box or port button widens into the free room
// before the next control on its line, so that its caption shows whole.
void fitCaptions(QWidget* window) {
    for (QLabel* label : window->findChildren<QLabel*>()) {
        const QFontMetrics metrics = label->fontMetrics();
        label->resize(std::max(label->width(), metrics.horizontalAdvance(label->text())),
                      std::max(label->height(), metrics.height()));
    }
    for (QAbstractButton* box : window->findChildren<QAbstractButton*>()) {
        if (qobject_cast<QCheckBox*>(box) == nullptr &&
            qobject_cast<QRadioButton*>(box) == nullptr) {
            continue;
        }
        // Only the boxes take the style sheet: on the window it would switch every control
        // to the style-sheet style.
        box->setStyleSheet(QStringLiteral("spacing: 2px;"));
        QWidget* parent = box->parentWidget();
        int room = parent->width() - box->x();
        for (QWidget* other : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const bool sameLine =
                other->y() < box->y() + box->height() && box->y() < other->y() + other->height();
            if (other != box && sameLine && other->x() > box->x()) {
                room = std::min(room, other->x() - box->x());
            }
        }
        box->resize(std::clamp(box->sizeHint().width(), box->width(), std::max(room, box->width())),
                    box->height());
    }
}

}  // namespace

void TForm1::CreateControls() {
    // Labels on the window.
    label2 = label(this, "label2", 14, 6, 222, 16, QStringLiteral("QM-74グラフ表示ソフト Ver1.1"));
    setColor(label2, QPalette::WindowText, clFuchsia);
    setFontLook(label2, 16, true);

    Label3 = label(this, "Label3", 13, 31, 144, 12, QString(36, u' '));
    setColor(Label3, QPalette::WindowText, clRed);
    setColor(Label3, QPalette::Window, clWhite);

    Label5 = label(this, "Label5", 176, 35, 111, 12, QStringLiteral("38400bps SIO Control"));
    setColor(Label5, QPalette::WindowText, clBlue);

    // The gap between INPUT and VOLTAGE is one full-width space.
    Label23 = label(this, "Label23", 136, 64, 329, 12,
                    QStringLiteral("DISPLAY VALUE (or INPUT\u3000VOLTAGE)  AND  OUTPUT LEVEL"));

    Label14 =
        label(this, "Label14", 8, 520, 222, 13, QStringLiteral("QM-74 graph display, version 1.1"));
    setColor(Label14, QPalette::WindowText, clBlue);
    setFontLook(Label14, 13, true);

    Label33 = label(this, "Label33", 120, 552, 119, 12, QStringLiteral("sampling image display"));

    // Axis labels around the plot area.
    Label4 = label(this, "Label4", 176, 504, 6, 12, QStringLiteral("0"));
    Label18 = label(this, "Label18", 232, 504, 12, 12, QStringLiteral("60"));
    Label17 = label(this, "Label17", 288, 504, 18, 12, QStringLiteral("120"));
    Label16 = label(this, "Label16", 352, 504, 18, 12, QStringLiteral("180"));
    Label15 = label(this, "Label15", 408, 504, 18, 12, QStringLiteral("240"));
    Label7 = label(this, "Label7", 472, 504, 18, 12, QStringLiteral("300"));
    Label19 = label(this, "Label19", 528, 504, 18, 12, QStringLiteral("360"));
    Label20 = label(this, "Label20", 592, 504, 18, 12, QStringLiteral("420"));
    Label21 = label(this, "Label21", 648, 504, 18, 12, QStringLiteral("480"));
    Label22 = label(this, "Label22", 712, 504, 18, 12, QStringLiteral("540"));
    Label26 = label(this, "Label26", 776, 504, 18, 12, QStringLiteral("600"));
    Label24 = label(this, "Label24", 464, 520, 26, 12, QStringLiteral("TIME"));
    Label13 = label(this, "Label13", 136, 96, 22, 12, QStringLiteral("5.5V"));
    Label12 = label(this, "Label12", 136, 144, 22, 12, QStringLiteral("5.0V"));
    Label11 = label(this, "Label11", 136, 200, 22, 12, QStringLiteral("4.0V"));
    Label10 = label(this, "Label10", 136, 248, 22, 12, QStringLiteral("3.0V"));
    Label9 = label(this, "Label9", 136, 296, 22, 12, QStringLiteral("2.0V"));
    Label8 = label(this, "Label8", 136, 344, 22, 12, QStringLiteral("1.0V"));
    Label28 = label(this, "Label28", 144, 392, 14, 12, QStringLiteral("0V"));
    Label29 = label(this, "Label29", 144, 416, 16, 12, QStringLiteral("HH"));
    Label30 = label(this, "Label30", 144, 440, 14, 12, QStringLiteral("HL"));
    Label31 = label(this, "Label31", 144, 464, 14, 12, QStringLiteral("LH"));
    Label32 = label(this, "Label32", 144, 488, 12, 12, QStringLiteral("LL"));

    // Other controls on the window.
    Edit1 = edit(this, "Edit1", 749, 2, 68, 21, QString(), true);
    setColor(Edit1, QPalette::Text, clBlack);
    setFontLook(Edit1, 13, false);

    // An empty document is one empty line.
    Memo1 = place<QPlainTextEdit>(this, "Memo1", 8, 448, 121, 65);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A monitor left on overnight must not take the memory: the newest lines are kept.
    Memo1->setMaximumBlockCount(kMonitorLines);

    // A picture is shown at its own size from the top-left corner; the rest is clipped.
    Image1 = place<QLabel>(this, "Image1", 16, 544, 89, 25);
    Image1->setScaledContents(false);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Group boxes; their controls are placed relative to the box's top-left corner.
    GroupBox2 = groupBox(this, "GroupBox2", 8, 56, 121, 153, QStringLiteral("Data Load"));
    GroupBox5 = groupBox(this, "GroupBox5", 344, 536, 505, 41, QStringLiteral("SIO SEL"));
    GroupBox1 = groupBox(this, "GroupBox1", 8, 216, 121, 113, QStringLiteral("Measure"));
    GroupBox3 = groupBox(this, "GroupBox3", 8, 336, 121, 105, QStringLiteral("DataSave"));

    Button3 = button<QPushButton>(GroupBox2, "Button3", 8, 16, 49, 25, QStringLiteral("START"));
    Button4 = button<QPushButton>(GroupBox2, "Button4", 64, 16, 49, 25, QStringLiteral("STOP"));
    Label27 = label(GroupBox2, "Label27", 8, 48, 103, 12, QStringLiteral("SamplingTime×0.1s"));
    Label1 = label(GroupBox2, "Label1", 48, 64, 58, 12,
                   QStringLiteral("+10") + QString(7, u' ') + QStringLiteral("+1"));
    Edit2 = edit(GroupBox2, "Edit2", 8, 80, 33, 20, QStringLiteral("10"), true);
    Button9 = button<QPushButton>(GroupBox2, "Button9", 48, 80, 33, 17, QStringLiteral("▲"));
    Button10 = button<QPushButton>(GroupBox2, "Button10", 48, 96, 33, 17, QStringLiteral("▼"));
    Button1 = button<QPushButton>(GroupBox2, "Button1", 80, 80, 33, 17, QStringLiteral("▲"));
    Button2 = button<QPushButton>(GroupBox2, "Button2", 80, 96, 33, 17, QStringLiteral("▼"));
    Button7 = button<QPushButton>(GroupBox2, "Button7", 8, 120, 49, 25, QStringLiteral("RESET"));
    Button8 = button<QPushButton>(GroupBox2, "Button8", 64, 120, 49, 25, QStringLiteral("COPY"));

    CheckBox2 = button<QCheckBox>(GroupBox1, "CheckBox2", 8, 16, 41, 17, QStringLiteral("CH1"));
    Button5 = button<QPushButton>(GroupBox1, "Button5", 64, 16, 49, 17, QStringLiteral("Color"));
    CheckBox3 = button<QCheckBox>(GroupBox1, "CheckBox3", 8, 40, 41, 17, QStringLiteral("CH2"));
    Button6 = button<QPushButton>(GroupBox1, "Button6", 64, 40, 49, 17, QStringLiteral("Color"));
    CheckBox4 =
        button<QCheckBox>(GroupBox1, "CheckBox4", 8, 64, 73, 17, QStringLiteral("Line/Dot"));
    CheckBox5 =
        button<QCheckBox>(GroupBox1, "CheckBox5", 8, 88, 97, 17, QStringLiteral("1回／連続計測"));

    Label34 = label(GroupBox3, "Label34", 8, 24, 53, 12, QStringLiteral("ファイル名"));
    Edit3 = edit(GroupBox3, "Edit3", 8, 40, 73, 20, QStringLiteral("QM"), false);
    CheckBox6 =
        button<QCheckBox>(GroupBox3, "CheckBox6", 8, 72, 105, 17, QStringLiteral("自動画面セーブ"));

    // The seven port buttons share their parent, so selecting one deselects the others.
    RadioButton9 =
        button<QRadioButton>(GroupBox5, "RadioButton9", 8, 19, 55, 14, QStringLiteral("COM1"));
    RadioButton10 =
        button<QRadioButton>(GroupBox5, "RadioButton10", 64, 16, 55, 17, QStringLiteral("COM2"));
    RadioButton3 =
        button<QRadioButton>(GroupBox5, "RadioButton3", 120, 16, 49, 17, QStringLiteral("COM3"));
    RadioButton4 =
        button<QRadioButton>(GroupBox5, "RadioButton4", 176, 16, 49, 17, QStringLiteral("COM4"));
    RadioButton5 =
        button<QRadioButton>(GroupBox5, "RadioButton5", 232, 16, 57, 17, QStringLiteral("COM5"));
    RadioButton1 =
        button<QRadioButton>(GroupBox5, "RadioButton1", 288, 16, 49, 17, QStringLiteral("COM6"));
    RadioButton2 =
        button<QRadioButton>(GroupBox5, "RadioButton2", 344, 16, 57, 17, QStringLiteral("COM7"));
    CheckBox1 =
        button<QCheckBox>(GroupBox5, "CheckBox1", 408, 16, 89, 17, QStringLiteral("SIO MON ON"));

    fitCaptions(this);
    // A long status text runs over the labels to its right and must stay readable whole.
    Label3->raise();

    // Initial states, given before any handler is bound so that none of them runs.
    CheckBox2->setChecked(true);
    CheckBox3->setChecked(true);
    CheckBox5->setChecked(true);
    RadioButton10->setChecked(true);
    portSelectionChanged(selectedPortDigit());

    // Tab goes through the window's controls in order and into each group box in turn,
    // through the box's own controls in their order.
    // clang-format off
    const std::initializer_list<QWidget*> tabOrder = {
        Edit1,
        // GroupBox2
        Button3, Edit2, Button1, Button2, Button4, Button7, Button8, Button9, Button10,
        // GroupBox5
        RadioButton9, RadioButton10, CheckBox1, RadioButton1, RadioButton2, RadioButton3,
        RadioButton4, RadioButton5,
        Memo1,
        // GroupBox1
        CheckBox2, CheckBox3, CheckBox4, Button5, Button6, CheckBox5,
        // GroupBox3
        CheckBox6, Edit3};
    // clang-format on
    for (auto it = tabOrder.begin(); std::next(it) != tabOrder.end(); ++it) {
        QWidget::setTabOrder(*it, *std::next(it));
    }

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    Timer1->setTimerType(Qt::PreciseTimer);

    // Shared by both colour buttons.
    ColorDialog1 = new QColorDialog(this);
    ColorDialog1->setObjectName(QStringLiteral("ColorDialog1"));
    ColorDialog1->setCurrentColor(Qt::black);

    // Event bindings.
    // The handlers are the shared ones: called through a pointer of their own class.
    using Handler = void (FormCore::*)();
    const auto onClick = [this](QPushButton* control, Handler handler) {
        connect(control, &QPushButton::clicked, this, [this, handler] { dispatch(handler); });
    };
    // A check box's handler runs on every change of its state, by a click or from code.
    const auto onToggle = [this](QCheckBox* control, Handler handler) {
        connect(control, &QCheckBox::toggled, this, [this, handler] { dispatch(handler); });
    };
    // A port button's handler runs only when it becomes selected.
    const auto onSelect = [this](QRadioButton* control, Handler handler) {
        const char digit = portDigitOfButton(control->objectName().toStdString());
        connect(control, &QRadioButton::toggled, this, [this, handler, digit](bool checked) {
            if (checked && portSelectionChanged(digit)) {
                dispatch(handler);
            }
        });
    };

    onClick(Button3, &TForm1::Button3Click);
    onClick(Button4, &TForm1::Button4Click);
    onClick(Button1, &TForm1::Button1Click);
    onClick(Button2, &TForm1::Button2Click);
    onClick(Button9, &TForm1::Button9Click);
    onClick(Button10, &TForm1::Button10Click);
    onClick(Button5, &TForm1::Button5Click);
    onClick(Button6, &TForm1::Button6Click);
    onClick(Button7, &TForm1::Button7Click);
    onClick(Button8, &TForm1::Button8Click);

    onToggle(CheckBox1, &TForm1::CheckBox1Click);
    onToggle(CheckBox2, &TForm1::CheckBox2Click);
    onToggle(CheckBox3, &TForm1::CheckBox3Click);
    onToggle(CheckBox4, &TForm1::CheckBox4Click);
    onToggle(CheckBox5, &TForm1::CheckBox5Click);
    onToggle(CheckBox6, &TForm1::CheckBox6Click);

    onSelect(RadioButton9, &TForm1::RadioButton9Click);
    onSelect(RadioButton10, &TForm1::RadioButton10Click);
    onSelect(RadioButton3, &TForm1::RadioButton3Click);
    onSelect(RadioButton4, &TForm1::RadioButton4Click);
    onSelect(RadioButton5, &TForm1::RadioButton5Click);
    onSelect(RadioButton1, &TForm1::RadioButton1Click);
    onSelect(RadioButton2, &TForm1::RadioButton2Click);

    // A right-click on a port button opens its menu; its tooltip says where it leads.
    for (char digit = '1'; digit <= '7'; ++digit) {
        QRadioButton* port = portButtonForDigit(digit);
        port->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(
            port, &QWidget::customContextMenuRequested, this,
            [this, port, digit](const QPoint& at) { showPortMenu(digit, port->mapToGlobal(at)); });
        port->installEventFilter(this);
    }

    connect(Timer1, &QTimer::timeout, this, [this] { dispatch(&TForm1::Timer1Timer); });
    // Enabled from creation; its ticks are handled once messages are handled.
    Timer1->start();
}
