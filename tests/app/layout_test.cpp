// The main window's fixed layout: every control at its place with its text and initial
// state, the tab order, the special looks, and the binding of control events to handlers.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "color.h"
#include "formlayout.h"
#include "madeupsystem.h"
#include "qtapp.h"
#include "recordingport.h"
#include "tform1.h"

// Readable failure messages for the Qt values compared below.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// googletest looks for PrintTo in the namespace of the value's type, and Qt's types are global, so
// these overloads stand outside the unnamed namespace below. A colour prints as #rrggbb, without
// its alpha.
static void PrintTo(const QColor& c, std::ostream* os) { *os << c.name().toStdString(); }
static void PrintTo(const QPoint& p, std::ostream* os) { *os << p.x() << "," << p.y(); }
static void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << "x" << s.height(); }

namespace {

// A handler that pumps messages or waits gets control back at once and no Qt event is dispatched
// on the way. A test that needs events has to run Qt's event loop itself, as the timer test at the
// end does.
class IdlePump : public MessagePump {
  public:
    void ProcessMessages() override {}
    void WaitMessage(int) override {}
};

// Brings a TColor into Qt's red-green-blue order for comparing with a palette. fromRgb() takes no
// alpha from the value, so the result is opaque.
QColor qcolor(TColor c) { return QColor::fromRgb(toPixel(c)); }

// A window built but never shown, so nothing reads or writes the settings file unless a
// test runs a handler; then it goes to the context's folder.
struct Window {
    // The form works on these objects, and the tests read state and port.calls to see what it did.
    // Members are destroyed in reverse order, so they must stay above form to outlive it.
    MadeUpSystem system;
    FormState state;
    RecordingPort port;
    IdlePump pump;
    std::unique_ptr<TForm1> form;
    // What the form reports through the error callback of its context. BindingTest expects this to
    // be empty at the end of each of its tests.
    std::vector<QString> errors;

    explicit Window(std::filesystem::path dataFolder = {}, std::function<void()> beep = {}) {
        // Qt picks its platform plugin when the application object is created, so the variable has
        // to be set before testApp(). A platform chosen by the caller is kept, for instance to
        // watch the tests on a real screen.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        testApp();
        // Widgets need an application object, hence testApp() first. The error callback captures
        // this, so a Window must stay at its address: the fixtures hold it by pointer, and the
        // picture test has it as a local.
        form = std::make_unique<TForm1>(
            state, port, pump,
            FormContext{std::move(dataFolder), std::move(beep),
                        [this](const QString& message) { errors.push_back(message); },
                        system.roots()});
    }
};

// Label and Image are both QLabel in Qt. They are kept apart here because a label may grow to fit
// its caption, while the picture must have its exact size.
enum class Kind { Label, Edit, Button, CheckBox, Radio, GroupBox, Memo, Image };
// Checked and Unchecked belong to check boxes and radio buttons, ReadOnly and Editable to text
// fields. ControlTest casts the widget according to this value, so a row must not pair a state
// with a kind that lacks it.
enum class State { None, Checked, Unchecked, ReadOnly, Editable };

struct ControlRow {
    const char* name;
    // Fetches the form's own member, so that a test can tell whether it and the child found by
    // object name are the same widget.
    QWidget* (*member)(TForm1&);
    Kind kind;
    const char* parent;  // null: the window itself
    int x, y, width, height;
    // An empty string and no string differ: Edit1 has QString() and must show nothing, while
    // Label14 has nullopt and may show any single line that is not blank.
    std::optional<QString> text;  // none: left to the implementer, one line
    State state;
};

void PrintTo(const ControlRow& row, std::ostream* os) { *os << row.name; }

// Fills the first two fields of a row, name and member, from one word, so the two cannot disagree.
// The lambda captures nothing and therefore converts to the plain function pointer.
#define CONTROL(n) #n, [](TForm1 & f) -> QWidget* { return f.n; }

// Built at run time, as is the table below that copies it. Both are initialised in the order of
// their definition, so this has to come first.
const QString kLabel1Caption = QStringLiteral("+10") + QString(7, u' ') + QStringLiteral("+1");

// Positions are relative to the parent, as QWidget::pos() gives them: Button3 at 8,16 in
// GroupBox2, itself at 8,56, lies at 16,72 in the window. The table is also the list of known
// names for the tests of completeness, tab order and fonts, so a new control needs a row here.
const ControlRow kControls[] = {
    // Labels on the window.
    {CONTROL(label2), Kind::Label, nullptr, 14, 6, 222, 16,
     QStringLiteral("QM-74グラフ表示ソフト Ver1.1"), State::None},
    {CONTROL(Label3), Kind::Label, nullptr, 13, 31, 144, 12, QString(36, u' '), State::None},
    {CONTROL(Label5), Kind::Label, nullptr, 176, 35, 111, 12,
     QStringLiteral("38400bps SIO Control"), State::None},
    {CONTROL(Label23), Kind::Label, nullptr, 136, 64, 329, 12,
     QStringLiteral("DISPLAY VALUE (or INPUT\u3000VOLTAGE)  AND  OUTPUT LEVEL"), State::None},
    {CONTROL(Label14), Kind::Label, nullptr, 8, 520, 222, 13, std::nullopt, State::None},
    {CONTROL(Label33), Kind::Label, nullptr, 120, 552, 119, 12,
     QStringLiteral("sampling image display"), State::None},
    // Axis labels.
    {CONTROL(Label4), Kind::Label, nullptr, 176, 504, 6, 12, QStringLiteral("0"), State::None},
    {CONTROL(Label18), Kind::Label, nullptr, 232, 504, 12, 12, QStringLiteral("60"), State::None},
    {CONTROL(Label17), Kind::Label, nullptr, 288, 504, 18, 12, QStringLiteral("120"), State::None},
    {CONTROL(Label16), Kind::Label, nullptr, 352, 504, 18, 12, QStringLiteral("180"), State::None},
    {CONTROL(Label15), Kind::Label, nullptr, 408, 504, 18, 12, QStringLiteral("240"), State::None},
    {CONTROL(Label7), Kind::Label, nullptr, 472, 504, 18, 12, QStringLiteral("300"), State::None},
    {CONTROL(Label19), Kind::Label, nullptr, 528, 504, 18, 12, QStringLiteral("360"), State::None},
    {CONTROL(Label20), Kind::Label, nullptr, 592, 504, 18, 12, QStringLiteral("420"), State::None},
    {CONTROL(Label21), Kind::Label, nullptr, 648, 504, 18, 12, QStringLiteral("480"), State::None},
    {CONTROL(Label22), Kind::Label, nullptr, 712, 504, 18, 12, QStringLiteral("540"), State::None},
    {CONTROL(Label26), Kind::Label, nullptr, 776, 504, 18, 12, QStringLiteral("600"), State::None},
    {CONTROL(Label24), Kind::Label, nullptr, 464, 520, 26, 12, QStringLiteral("TIME"), State::None},
    {CONTROL(Label13), Kind::Label, nullptr, 136, 96, 22, 12, QStringLiteral("5.5V"), State::None},
    {CONTROL(Label12), Kind::Label, nullptr, 136, 144, 22, 12, QStringLiteral("5.0V"), State::None},
    {CONTROL(Label11), Kind::Label, nullptr, 136, 200, 22, 12, QStringLiteral("4.0V"), State::None},
    {CONTROL(Label10), Kind::Label, nullptr, 136, 248, 22, 12, QStringLiteral("3.0V"), State::None},
    {CONTROL(Label9), Kind::Label, nullptr, 136, 296, 22, 12, QStringLiteral("2.0V"), State::None},
    {CONTROL(Label8), Kind::Label, nullptr, 136, 344, 22, 12, QStringLiteral("1.0V"), State::None},
    {CONTROL(Label28), Kind::Label, nullptr, 144, 392, 14, 12, QStringLiteral("0V"), State::None},
    {CONTROL(Label29), Kind::Label, nullptr, 144, 416, 16, 12, QStringLiteral("HH"), State::None},
    {CONTROL(Label30), Kind::Label, nullptr, 144, 440, 14, 12, QStringLiteral("HL"), State::None},
    {CONTROL(Label31), Kind::Label, nullptr, 144, 464, 14, 12, QStringLiteral("LH"), State::None},
    {CONTROL(Label32), Kind::Label, nullptr, 144, 488, 12, 12, QStringLiteral("LL"), State::None},
    // Other controls on the window.
    {CONTROL(Edit1), Kind::Edit, nullptr, 749, 2, 68, 21, QString(), State::ReadOnly},
    {CONTROL(Memo1), Kind::Memo, nullptr, 8, 448, 121, 65, QString(), State::Editable},
    {CONTROL(Image1), Kind::Image, nullptr, 16, 544, 89, 25, QString(), State::None},
    // Group boxes.
    {CONTROL(GroupBox2), Kind::GroupBox, nullptr, 8, 56, 121, 153, QStringLiteral("Data Load"),
     State::None},
    {CONTROL(GroupBox5), Kind::GroupBox, nullptr, 344, 536, 505, 41, QStringLiteral("SIO SEL"),
     State::None},
    {CONTROL(GroupBox1), Kind::GroupBox, nullptr, 8, 216, 121, 113, QStringLiteral("Measure"),
     State::None},
    {CONTROL(GroupBox3), Kind::GroupBox, nullptr, 8, 336, 121, 105, QStringLiteral("DataSave"),
     State::None},
    // In "Data Load".
    {CONTROL(Button3), Kind::Button, "GroupBox2", 8, 16, 49, 25, QStringLiteral("START"),
     State::None},
    {CONTROL(Button4), Kind::Button, "GroupBox2", 64, 16, 49, 25, QStringLiteral("STOP"),
     State::None},
    {CONTROL(Label27), Kind::Label, "GroupBox2", 8, 48, 103, 12,
     QStringLiteral("SamplingTime×0.1s"), State::None},
    {CONTROL(Label1), Kind::Label, "GroupBox2", 48, 64, 58, 12, kLabel1Caption, State::None},
    {CONTROL(Edit2), Kind::Edit, "GroupBox2", 8, 80, 33, 20, QStringLiteral("10"), State::ReadOnly},
    {CONTROL(Button9), Kind::Button, "GroupBox2", 48, 80, 33, 17, QStringLiteral("▲"), State::None},
    {CONTROL(Button10), Kind::Button, "GroupBox2", 48, 96, 33, 17, QStringLiteral("▼"),
     State::None},
    {CONTROL(Button1), Kind::Button, "GroupBox2", 80, 80, 33, 17, QStringLiteral("▲"), State::None},
    {CONTROL(Button2), Kind::Button, "GroupBox2", 80, 96, 33, 17, QStringLiteral("▼"), State::None},
    {CONTROL(Button7), Kind::Button, "GroupBox2", 8, 120, 49, 25, QStringLiteral("RESET"),
     State::None},
    {CONTROL(Button8), Kind::Button, "GroupBox2", 64, 120, 49, 25, QStringLiteral("COPY"),
     State::None},
    // In "Measure".
    {CONTROL(CheckBox2), Kind::CheckBox, "GroupBox1", 8, 16, 41, 17, QStringLiteral("CH1"),
     State::Checked},
    {CONTROL(Button5), Kind::Button, "GroupBox1", 64, 16, 49, 17, QStringLiteral("Color"),
     State::None},
    {CONTROL(CheckBox3), Kind::CheckBox, "GroupBox1", 8, 40, 41, 17, QStringLiteral("CH2"),
     State::Checked},
    {CONTROL(Button6), Kind::Button, "GroupBox1", 64, 40, 49, 17, QStringLiteral("Color"),
     State::None},
    {CONTROL(CheckBox4), Kind::CheckBox, "GroupBox1", 8, 64, 73, 17, QStringLiteral("Line/Dot"),
     State::Unchecked},
    {CONTROL(CheckBox5), Kind::CheckBox, "GroupBox1", 8, 88, 97, 17,
     QStringLiteral("1回／連続計測"), State::Checked},
    // In "DataSave".
    {CONTROL(Label34), Kind::Label, "GroupBox3", 8, 24, 53, 12, QStringLiteral("ファイル名"),
     State::None},
    {CONTROL(Edit3), Kind::Edit, "GroupBox3", 8, 40, 73, 20, QStringLiteral("QM"), State::Editable},
    {CONTROL(CheckBox6), Kind::CheckBox, "GroupBox3", 8, 72, 105, 17,
     QStringLiteral("自動画面セーブ"), State::Unchecked},
    // In "SIO SEL".
    {CONTROL(RadioButton9), Kind::Radio, "GroupBox5", 8, 19, 55, 14, QStringLiteral("COM1"),
     State::Unchecked},
    {CONTROL(RadioButton10), Kind::Radio, "GroupBox5", 64, 16, 55, 17, QStringLiteral("COM2"),
     State::Checked},
    {CONTROL(RadioButton3), Kind::Radio, "GroupBox5", 120, 16, 49, 17, QStringLiteral("COM3"),
     State::Unchecked},
    {CONTROL(RadioButton4), Kind::Radio, "GroupBox5", 176, 16, 49, 17, QStringLiteral("COM4"),
     State::Unchecked},
    {CONTROL(RadioButton5), Kind::Radio, "GroupBox5", 232, 16, 57, 17, QStringLiteral("COM5"),
     State::Unchecked},
    {CONTROL(RadioButton1), Kind::Radio, "GroupBox5", 288, 16, 49, 17, QStringLiteral("COM6"),
     State::Unchecked},
    {CONTROL(RadioButton2), Kind::Radio, "GroupBox5", 344, 16, 57, 17, QStringLiteral("COM7"),
     State::Unchecked},
    {CONTROL(CheckBox1), Kind::CheckBox, "GroupBox5", 408, 16, 89, 17, QStringLiteral("SIO MON ON"),
     State::Unchecked},
};

#undef CONTROL

// What a control shows as its caption or text.
QString shownText(QWidget* w, Kind kind) {
    // The casts are unchecked, so the caller must have made sure of the kind with isKind() first,
    // as ControlTest does. There is no default label, which lets a compiler warn when a new Kind
    // is not handled.
    switch (kind) {
        case Kind::Label:
        case Kind::Image:
            return static_cast<QLabel*>(w)->text();
        case Kind::Edit:
            return static_cast<QLineEdit*>(w)->text();
        case Kind::Button:
        case Kind::CheckBox:
        case Kind::Radio:
            return static_cast<QAbstractButton*>(w)->text();
        case Kind::GroupBox:
            return static_cast<QGroupBox*>(w)->title();
        case Kind::Memo:
            return static_cast<QPlainTextEdit*>(w)->toPlainText();
    }
    return {};
}

// qobject_cast gives null for a widget of another class, so a check box does not pass as a push
// button although both are QAbstractButton. A label and the picture cannot be told apart this way.
bool isKind(QWidget* w, Kind kind) {
    switch (kind) {
        case Kind::Label:
        case Kind::Image:
            return qobject_cast<QLabel*>(w) != nullptr;
        case Kind::Edit:
            return qobject_cast<QLineEdit*>(w) != nullptr;
        case Kind::Button:
            return qobject_cast<QPushButton*>(w) != nullptr;
        case Kind::CheckBox:
            return qobject_cast<QCheckBox*>(w) != nullptr;
        case Kind::Radio:
            return qobject_cast<QRadioButton*>(w) != nullptr;
        case Kind::GroupBox:
            return qobject_cast<QGroupBox*>(w) != nullptr;
        case Kind::Memo:
            return qobject_cast<QPlainTextEdit*>(w) != nullptr;
    }
    return false;
}

// One window for every test that only looks.
class LayoutTest : public ::testing::Test {
  protected:
    // googletest runs this pair once for each suite, so ControlTest and LookTest, which inherit
    // it, get a window of their own in turn. Within a suite the tests share the window and must
    // leave it unchanged.
    static void SetUpTestSuite() { s_window = new Window; }
    static void TearDownTestSuite() {
        delete s_window;
        s_window = nullptr;
    }
    static TForm1& form() { return *s_window->form; }

    static inline Window* s_window = nullptr;
};

// LayoutTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class ControlTest : public LayoutTest, public ::testing::WithParamInterface<ControlRow> {};

TEST_P(ControlTest, PlacedWithTextAndInitialState) {
    const ControlRow& row = GetParam();
    // The search goes through all levels below the window, so a second control of the same name is
    // noticed even inside another box. Stopping here on a wrong count keeps front() off an empty
    // list.
    const auto found = form().findChildren<QWidget*>(QString::fromLatin1(row.name));
    ASSERT_EQ(found.size(), 1) << "one control of that name";
    QWidget* w = found.front();
    EXPECT_EQ(row.member(form()), w) << "the member of that name is the control";
    // An ASSERT, because the casts in shownText() and in the state check below rely on the kind.
    ASSERT_TRUE(isKind(w, row.kind));

    // A group box that does not exist gives null here, which then fails the comparison with the
    // control's real parent.
    QWidget* parent = row.parent == nullptr
                          ? static_cast<QWidget*>(&form())
                          : form().findChild<QGroupBox*>(QString::fromLatin1(row.parent));
    EXPECT_EQ(w->parentWidget(), parent);
    EXPECT_EQ(w->pos(), QPoint(row.x, row.y));
    if (row.kind == Kind::Label) {
        // Labels grow to fit their caption, never shrink.
        EXPECT_GE(w->width(), row.width);
        EXPECT_GE(w->height(), row.height);
        // Measured in the label's own font, so a bold or larger caption must fit as well, even
        // where that takes more than the width in the table.
        EXPECT_GE(w->width(), w->fontMetrics().horizontalAdvance(shownText(w, row.kind)));
    } else if (row.kind == Kind::CheckBox || row.kind == Kind::Radio) {
        // Boxes may widen into free room so that their captions show whole.
        EXPECT_GE(w->width(), row.width);
        EXPECT_EQ(w->height(), row.height);
    } else {
        EXPECT_EQ(w->size(), QSize(row.width, row.height));
    }

    const QString text = shownText(w, row.kind);
    if (row.text) {
        EXPECT_EQ(text, *row.text);
    } else {
        // The wording is open, but the label must say something and keep to one line.
        EXPECT_FALSE(text.trimmed().isEmpty());
        EXPECT_FALSE(text.contains(u'\n'));
    }

    switch (row.state) {
        case State::Checked:
        case State::Unchecked:
            // One comparison serves both states: for an Unchecked row the right side is false, so
            // the box must be off.
            EXPECT_EQ(static_cast<QAbstractButton*>(w)->isChecked(), row.state == State::Checked);
            break;
        case State::ReadOnly:
        case State::Editable: {
            // QPlainTextEdit and QLineEdit each have an isReadOnly() of their own with no common
            // base that declares it, so the row's kind decides the cast.
            const bool readOnly = row.kind == Kind::Memo
                                      ? static_cast<QPlainTextEdit*>(w)->isReadOnly()
                                      : static_cast<QLineEdit*>(w)->isReadOnly();
            EXPECT_EQ(readOnly, row.state == State::ReadOnly);
            break;
        }
        case State::None:
            break;
    }

    // Labels, the picture and the group boxes take no focus; every other control does.
    const bool takesFocus =
        row.kind != Kind::Label && row.kind != Kind::Image && row.kind != Kind::GroupBox;
    // The policy is a set of bits. Qt::StrongFocus contains the TabFocus bit and counts as taking
    // focus here; Qt::ClickFocus alone does not.
    EXPECT_EQ((w->focusPolicy() & Qt::TabFocus) != 0, takesFocus);
    EXPECT_TRUE(w->isEnabled());
    // The window is never shown, so isVisible() would be false for every control. isHidden() tells
    // whether a control was hidden explicitly.
    EXPECT_FALSE(w->isHidden());
}

// The control's name becomes the end of the test's name, so a failure names the control and one
// row can be run by filter. googletest needs these names to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Layout, ControlTest, ::testing::ValuesIn(kControls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LayoutTest, HoldsNoControlBeyondTheLayout) {
    std::set<QString> expected;
    for (const ControlRow& row : kControls) {
        expected.insert(QString::fromLatin1(row.name));
    }
    std::set<QString> present;
    // Just two levels are searched, the window and its group boxes, and direct children at that.
    // Widgets that Qt creates inside a control, such as the memo's viewport and scroll bars, are
    // thus not taken for controls of the layout.
    std::vector<QWidget*> parents = {&form()};
    for (QGroupBox* box : form().findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly)) {
        parents.push_back(box);
    }
    for (QWidget* parent : parents) {
        for (QWidget* w : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // The colour dialog is a child of the form but a window of its own, so it is passed
            // over.
            if (!w->isWindow()) {
                present.insert(w->objectName());
            }
        }
    }
    // Compared as sets, this fails for a missing control as well as for an extra one; a widget
    // without a name would show up as an empty string. Duplicate names vanish in a set and are
    // caught by ControlTest.
    EXPECT_EQ(present, expected);
}

// The Windows window is built from the shared layout table; this window must say the same,
// so that the two never drift apart.
TEST_F(LayoutTest, AgreesWithTheSharedLayoutTable) {
    for (const ControlLayout& control : formLayout()) {
        // The length is passed along, so the text in the table need not end in a zero byte.
        const QString name =
            QString::fromUtf8(control.name.data(), static_cast<qsizetype>(control.name.size()));
        SCOPED_TRACE(name.toStdString());
        auto* w = form().findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr);
        const QString parent =
            QString::fromUtf8(control.parent.data(), static_cast<qsizetype>(control.parent.size()));
        // The table leaves the parent empty for a control directly on the window, so the form
        // itself is turned into an empty name before comparing.
        EXPECT_EQ(w->parentWidget() == &form() ? QString() : w->parentWidget()->objectName(),
                  parent);
        EXPECT_EQ(w->pos(), QPoint(control.x, control.y));
        // Labels and boxes may grow to show their captions whole, never shrink.
        EXPECT_GE(w->width(), control.width);
        EXPECT_GE(w->height(), control.height);
        const QString caption = QString::fromUtf8(control.caption.data(),
                                                  static_cast<qsizetype>(control.caption.size()));
        QString shown;
        // The picture is a QLabel too and would be taken for a label without the test of the kind.
        // It matches none of the casts that follow and ends in the last branch, where the caption
        // is compared with itself.
        if (auto* label = qobject_cast<QLabel*>(w);
            label != nullptr && control.kind == ControlKind::Label) {
            shown = label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            shown = button->text();
            // Push buttons come through here as well. They are never checked, so their entry in
            // the table must say false.
            EXPECT_EQ(button->isChecked(), control.checked);
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            shown = edit->text();
            EXPECT_EQ(edit->isReadOnly(), control.readOnly);
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            shown = box->title();
        } else {
            shown = caption;  // the monitor box and the picture show no caption
        }
        EXPECT_EQ(shown, caption);
        // pixelSize() is -1 for a font whose size was set in points, so this also holds the fonts
        // to sizes in pixels.
        EXPECT_EQ(w->font().pixelSize(), control.fontPixelSize);
        EXPECT_EQ(w->font().bold(), control.bold);
    }
}

// Both windows find a port button and an option's box by the shared names: each leads to
// the control that says it.
TEST(SharedControlNames, LeadToTheControlsThatSayThem) {
    // The number in a button's name is not its port: COM1 is on RadioButton9 and COM6 on
    // RadioButton1. Going from digit to name to caption and back to the digit shows that the two
    // functions agree for every port.
    for (char digit = '1'; digit <= '7'; ++digit) {
        const ControlLayout* button = findControl(portButtonName(digit));
        ASSERT_NE(button, nullptr) << digit;
        EXPECT_EQ(button->kind, ControlKind::RadioButton);
        EXPECT_EQ(button->caption, "COM" + std::string(1, digit));
        EXPECT_EQ(portDigitOfButton(button->name), digit);
    }
    // Outside the known ports the answers are an empty name and a zero character, which callers
    // can test for.
    EXPECT_EQ(portButtonName('8'), "");
    EXPECT_EQ(portDigitOfButton("CheckBox1"), '\0');
    // Six options must lead to six different boxes; two options sharing a box would leave the set
    // smaller.
    std::set<std::string_view> boxes;
    for (const Option option : {Option::SioMonitor, Option::Ch1, Option::Ch2, Option::LineMode,
                                Option::SingleSweep, Option::AutoSave}) {
        const ControlLayout* box = findControl(optionBoxName(option));
        ASSERT_NE(box, nullptr) << static_cast<int>(option);
        EXPECT_EQ(box->kind, ControlKind::CheckBox);
        boxes.insert(box->name);
    }
    EXPECT_EQ(boxes.size(), 6u);
    // The count above would not notice two options swapped, so this one is pinned to its caption.
    EXPECT_EQ(findControl(optionBoxName(Option::SioMonitor))->caption, "SIO MON ON");
}

TEST_F(LayoutTest, ClientAreaIs872By591) {
    // The size is checked against plain numbers and then against the constants, so changing the
    // constants alone does not pass unnoticed.
    EXPECT_EQ(form().size(), QSize(872, 591));
    EXPECT_EQ(form().rect().size(), QSize(TForm1::kClientWidth, TForm1::kClientHeight));
}

// Tab runs through the window's controls in order and through each group box's controls
// in their order when it reaches the box.
TEST_F(LayoutTest, TabVisitsControlsInTheirOrder) {
    // clang-format off
    const std::vector<QString> expected = {
        "Edit1",
        "Button3", "Edit2", "Button1", "Button2", "Button4", "Button7", "Button8", "Button9",
        "Button10",
        "RadioButton9", "RadioButton10", "CheckBox1", "RadioButton1", "RadioButton2",
        "RadioButton3", "RadioButton4", "RadioButton5",
        "Memo1",
        "CheckBox2", "CheckBox3", "CheckBox4", "Button5", "Button6", "CheckBox5",
        "CheckBox6", "Edit3"};
    // clang-format on
    std::set<QString> named;
    // The focus chain also holds group boxes, labels and the inner widgets of controls. The names
    // from the table and the focus policy sift out what Tab is expected to visit.
    for (const ControlRow& row : kControls) {
        named.insert(QString::fromLatin1(row.name));
    }
    std::vector<QString> visited;
    QWidget* w = &form();
    // The chain is a ring, so the walk normally ends on coming back to the form. The bound ends it
    // too once a 28th name follows the 27 expected, when the lists already differ.
    do {
        if (w->window() == &form() && (w->focusPolicy() & Qt::TabFocus) != 0 &&
            named.count(w->objectName()) != 0) {
            visited.push_back(w->objectName());
        }
        w = w->nextInFocusChain();
    } while (w != &form() && visited.size() <= expected.size());
    EXPECT_EQ(visited, expected);
}

// textRole names the palette entry the widget draws its text with: WindowText for a label, Text
// for an edit field. Without a background value the test leaves the background unchecked.
struct LookRow {
    const char* name;
    int pixelSize;
    bool bold;
    QPalette::ColorRole textRole;
    TColor text;
    std::optional<TColor> background;  // filled behind the text
};

void PrintTo(const LookRow& row, std::ostream* os) { *os << row.name; }

// A control listed here is left out of the test for the common font and silver background. One
// given a special look without a row here makes that test fail.
const LookRow kLooks[] = {
    {"label2", 16, true, QPalette::WindowText, clFuchsia, clSilver},
    {"Label3", 12, false, QPalette::WindowText, clRed, clWhite},
    {"Label5", 12, false, QPalette::WindowText, clBlue, clSilver},
    {"Label14", 13, true, QPalette::WindowText, clBlue, clSilver},
    {"Edit1", 13, false, QPalette::Text, clBlack, std::nullopt},
};

class LookTest : public LayoutTest, public ::testing::WithParamInterface<LookRow> {};

TEST_P(LookTest, FontAndColours) {
    const LookRow& row = GetParam();
    auto* w = form().findChild<QWidget*>(QString::fromLatin1(row.name));
    ASSERT_NE(w, nullptr);
    // The special controls differ from the window in size, weight and colour but not in typeface.
    EXPECT_EQ(w->font().family(), form().font().family());
    EXPECT_EQ(w->font().pixelSize(), row.pixelSize);
    EXPECT_EQ(w->font().bold(), row.bold);
    EXPECT_EQ(w->palette().color(row.textRole), qcolor(row.text));
    if (row.background) {
        // Both checks are needed: a child widget paints the palette's Window colour behind itself
        // only when autoFillBackground is on.
        EXPECT_TRUE(w->autoFillBackground());
        EXPECT_EQ(w->palette().color(QPalette::Window), qcolor(*row.background));
    }
}

INSTANTIATE_TEST_SUITE_P(Layout, LookTest, ::testing::ValuesIn(kLooks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LayoutTest, OtherControlsUseTheWindowFontAndLabelsItsSilver) {
    EXPECT_EQ(form().font().family(), QStringLiteral("IPAPGothic"));
    EXPECT_EQ(form().font().pixelSize(), 12);
    for (const ControlRow& row : kControls) {
        const QString name = QString::fromLatin1(row.name);
        // Controls with a special look have been covered by LookTest and would fail the
        // comparisons below, so they are skipped.
        if (std::any_of(std::begin(kLooks), std::end(kLooks),
                        [&](const LookRow& look) { return name == look.name; })) {
            continue;
        }
        QWidget* w = row.member(form());
        EXPECT_EQ(w->font(), form().font()) << row.name;
        if (row.kind == Kind::Label) {
            EXPECT_TRUE(w->autoFillBackground()) << row.name;
            EXPECT_EQ(w->palette().color(QPalette::Window), qcolor(clSilver)) << row.name;
        }
    }
}

TEST_F(LayoutTest, MemoStartsAsOneEmptyLineWithAVerticalScrollBar) {
    QPlainTextEdit* memo = form().Memo1;
    // An empty text document still has one block, so 1 means a single line with nothing in it.
    EXPECT_EQ(memo->document()->blockCount(), 1);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(LayoutTest, CaptionsAreDrawnFromTheTopLeftCorner) {
    for (const ControlRow& row : kControls) {
        // The picture is included because a QLabel places its pixmap by the same alignment.
        // ImageTest relies on this to see the top-left part.
        if (row.kind == Kind::Label || row.kind == Kind::Image) {
            EXPECT_EQ(static_cast<QLabel*>(row.member(form()))->alignment(),
                      Qt::AlignLeft | Qt::AlignTop)
                << row.name;
        }
    }
}

TEST_F(LayoutTest, ColourDialogStartsOnBlack) {
    QColorDialog* dialog = form().ColorDialog1;
    ASSERT_NE(dialog, nullptr);
    // As a child of the form, the dialog is deleted together with it.
    EXPECT_EQ(dialog->parent(), &form());
    EXPECT_EQ(dialog->currentColor(), QColor(Qt::black));
    EXPECT_FALSE(dialog->isVisible());
}

// A picture larger than the control shows its top-left part at its own size.
TEST(ImageTest, ShowsAPictureUnscaledFromItsTopLeftCorner) {
    // A window of its own, because setting a picture changes the control and the shared window of
    // LayoutTest must stay as built.
    Window window;
    QLabel* image = window.form->Image1;
    EXPECT_TRUE(image->pixmap().isNull());

    QImage picture(200, 100, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // Each pixel's colour tells its position: the one at 88,24 has red 88, green 24 and
            // blue 167. With x below 200 and y below 100 the values stay within a byte.
            picture.setPixel(x, y, qRgb(x, y, 255 - x));
        }
    }
    image->setPixmap(QPixmap::fromImage(picture));
    // grab() renders the widget into a pixmap without the window being shown.
    const QImage shown = image->grab().toImage();
    ASSERT_EQ(shown.size(), QSize(89, 25));
    // The corners of the 89 by 25 area tell the wrong placements apart. Scaled to fit, the picture
    // would bring its far corner 199,99 to the bottom right; centred, it would start near 55,37
    // instead of 0,0.
    for (const QPoint p : {QPoint(0, 0), QPoint(88, 0), QPoint(0, 24), QPoint(88, 24)}) {
        EXPECT_EQ(shown.pixel(p), picture.pixel(p)) << p.x() << "," << p.y();
    }
}

// Windows with their handlers live: the settings file goes to a folder of their own.
class BindingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp() writes the unique ending over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/qm74-layout-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        // The callback counts beeps in the fixture, which is how the tests see that a handler ran.
        m_window = std::make_unique<Window>(m_folder, [this] { ++m_beeps; });
    }
    // Any error message from a handler fails the test here, whatever the test itself looked at.
    // The window is destroyed before its folder is removed, so it never outlives the place for its
    // settings.
    void TearDown() override {
        EXPECT_TRUE(m_window->errors.empty());
        m_window.reset();
        std::filesystem::remove_all(m_folder);
    }

    TForm1& form() { return *m_window->form; }
    FormState& state() { return m_window->state; }
    RecordingPort& port() { return m_window->port; }
    // Counts exact entries in the port's record of calls: opens("COM6") counts "open COM6".
    int opens(const std::string& name) const {
        return static_cast<int>(
            std::count(m_window->port.calls.begin(), m_window->port.calls.end(), "open " + name));
    }

    std::filesystem::path m_folder;
    int m_beeps = 0;
    std::unique_ptr<Window> m_window;
};

// The initial layout has boxes and a port button already checked. Had setting them run the
// handlers, there would be beeps, an opened port or a settings file. SamplingTime is still 0
// although Edit2 shows 10, and the clock field stays empty until the first timer tick.
TEST_F(BindingTest, CreatingTheWindowRunsNoHandler) {
    EXPECT_EQ(m_beeps, 0);
    EXPECT_TRUE(port().calls.empty());
    EXPECT_TRUE(std::filesystem::is_empty(m_folder)) << "no settings written";
    EXPECT_EQ(state().SamplingTime, 0);
    EXPECT_EQ(state().ParRecord, decltype(state().ParRecord){});
    EXPECT_EQ(form().Edit1->text(), QString());
}

// The settings load sets boxes and port buttons from code and relies on this.
TEST_F(BindingTest, StateSetFromCodeRunsTheHandlerOnlyWhenItChanges) {
    // The first call turns the box on and beeps once, the second changes nothing, and turning it
    // off beeps again, which makes 2.
    form().CheckBox1->setChecked(true);
    form().CheckBox1->setChecked(true);
    EXPECT_EQ(m_beeps, 1);
    form().CheckBox1->setChecked(false);
    EXPECT_EQ(m_beeps, 2);

    // RadioButton1 is COM6, and RadioButton10, COM2, is selected at the start. Selecting one
    // changes the state of both, so the handler must act just for the button that is now on;
    // repeating the call must not open the port twice.
    form().RadioButton1->setChecked(true);
    form().RadioButton1->setChecked(true);
    EXPECT_FALSE(form().RadioButton10->isChecked()) << "the port buttons form one group";
    EXPECT_EQ(opens("COM6"), 1);
    EXPECT_EQ(opens("COM2"), 0) << "the button that lost the selection runs nothing";
}

TEST_F(BindingTest, TimerTickCountsDownAndShowsTheClock) {
    state().ReplyTicks = 5;
    QElapsedTimer elapsed;
    elapsed.start();
    // Events are processed until a timer tick has filled the clock field. After five seconds the
    // loop gives up, so a timer that does not run fails the check below instead of hanging the
    // test.
    while (form().Edit1->text().isEmpty() && elapsed.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_FALSE(form().Edit1->text().isEmpty());
    // Not compared with exactly 4, because more than one tick may pass before the loop looks
    // again.
    EXPECT_LT(state().ReplyTicks, 5);
}

}  // namespace
