/*
 * Drives the main window through its handlers with no serial device: a recording port takes the
 * requests, and a scripted pump counts the ticks and runs actions at chosen ones. The window, the
 * pump and the tests share one state object, so a test can set a value directly and see the
 * handlers act on it. START runs the whole sweep before its dispatch returns, so replies, STOP and
 * a close have to be scripted before it is pressed. FormShow loads the settings file, so a test
 * writes that file before the call and changes loaded values after it. What follows is checked in
 * the labels, the state, the stored bytes, the saved pictures and the collected error messages.
 */
#include "tform1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontInfo>
#include <QHelpEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

#include "madeupsystem.h"
#include "plot.h"
#include "qtapp.h"
#include "recordingport.h"
#include "scriptedpump.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file, so a test that
// needs the difference has to ask for existence separately.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// caller goes on to FormShow. Binary mode keeps NUL and 0xFF bytes as they are.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The 30-byte settings record: port digit, six hex digits for each channel's colour, four for the
// interval (000A is 10), five option flags and eight reserved bytes. The NULs are appended as a
// counted string because a plain literal would end at the first one.
const std::string kDefaults = std::string("1008000008080000A11010") + std::string(8, '\0');

// A window over a recording port and a scripted pump, with its data folder in a fresh
// temporary folder and its beeps counted.
class FormTest : public ::testing::Test {
  protected:
    // The application object has to exist before any widget is built. The process id keeps
    // parallel runs apart. In a parameterised test the name contains a slash, so the path gains a
    // level and create_directories is needed instead of create_directory.
    void SetUp() override {
        testApp();
        m_folder = fs::temp_directory_path() /
                   ("qm74-form-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        makeForm(m_folder);
    }
    // The window goes first, while its folder and the members its callbacks write to (beeps,
    // errors) still exist. Left to the destructor, it would outlive the error list, which is
    // declared after it.
    void TearDown() override {
        form.reset();
        fs::remove_all(m_folder);
    }
    // Replaces the window, for instance to give it another data folder. The old one is destroyed
    // before the state is reset, and the state is assigned in place, so the reference the pump
    // holds stays good. The port's recorded calls and the pump's ticks carry over.
    void makeForm(const fs::path& dataFolder) {
        form.reset();
        state = FormState{};
        form = std::make_unique<TForm1>(
            state, port, pump,
            FormContext{dataFolder, [this] { ++beeps; },
                        [this](const QString& message) { errors.push_back(message); },
                        m_system.roots()});
    }
    fs::path settings() const { return m_folder / "qm74.par"; }
    std::string stored() const { return readFile(settings()); }
    // Counts the recorded calls that begin with "open", such as "open COM4"; rfind with position 0
    // tests the prefix alone.
    int opens() const {
        return static_cast<int>(std::count_if(port.calls.begin(), port.calls.end(),
                                              [](auto& c) { return c.rfind("open", 0) == 0; }));
    }

    // Declared ahead of the pump and the window, which are built on it and so must be destroyed
    // before it.
    FormState state;
    RecordingPort port;
    ScriptedPump pump{state};
    std::unique_ptr<TForm1> form;
    std::vector<QString> errors;
    int beeps = 0;
    fs::path m_folder;
    MadeUpSystem m_system;
};

TEST_F(FormTest, WindowHasItsIconAndDrawsInIpaPGothic) {
    EXPECT_FALSE(form->windowIcon().pixmap(48, 48).isNull()) << "the icon is compiled in";
    // QFontInfo reports the font really matched; the family of the QFont itself would only repeat
    // the name asked for, even with the font not installed.
    EXPECT_EQ(QFontInfo(form->font()).family(), QStringLiteral("IPAPGothic"));
}

TEST_F(FormTest, TickLowersBothCountdownsButNeverAZeroOne) {
    state.ReplyTicks = 2;
    state.PaceTicks = 0;
    form->Timer1Timer();
    EXPECT_EQ(state.ReplyTicks, 1);
    EXPECT_EQ(state.PaceTicks, 0);
    // Three ticks in all: ReplyTicks goes 2, 1, 0 and stays at 0, while PaceTicks, set to 9 after
    // the first tick, ends at 7.
    state.PaceTicks = 9;
    form->Timer1Timer();
    form->Timer1Timer();
    EXPECT_EQ(state.ReplyTicks, 0);
    EXPECT_EQ(state.PaceTicks, 7);
    EXPECT_TRUE(form->Edit1->text().contains(':'));
}

TEST_F(FormTest, StatusStripIsAsWideAsItsText) {
    form->SetStatus("応答がありません");
    EXPECT_EQ(form->Label3->text(), QString::fromUtf8("応答がありません"));
    EXPECT_EQ(form->Label3->width(),
              form->Label3->fontMetrics().horizontalAdvance(form->Label3->text()));
    const int wide = form->Label3->width();
    form->SetStatus(std::string(15, ' '));
    EXPECT_LT(form->Label3->width(), wide);
}

// On screen, the status line and the plot reach the window once a frame; what reads or
// pictures the window sees every change at once.
TEST_F(FormTest, ChangesWaitingForTheFrameAreInEveryPicture) {
    // Takes the picture the way the user does, through the clipboard. One fixed pixel format lets
    // two pictures be compared with ==.
    auto copy = [&] {
        form->dispatch(&TForm1::Button8Click);
        return QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    };
    auto frameShows = [&](const QString& text) {
        QElapsedTimer deadline;
        deadline.start();
        // Runs the event loop until the delayed text arrives; the 5 s limit turns a text that
        // never comes into a failed check instead of a hang.
        while (form->Label3->text() != text && deadline.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return form->Label3->text() == text;
    };
    const QString noReply = QString::fromUtf8("応答がありません");
    const QString ended = QString::fromUtf8("データ取り込み終了");
    const QString reading = QString::fromUtf8("データ読み込み中");
    // Shown and active, the clock stopped: the pictures differ by what the test changes.
    form->show();
    form->activateWindow();
    QElapsedTimer settling;
    settling.start();
    while (!form->isActiveWindow() && settling.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    form->Timer1->stop();
    const QImage before = copy();

    // The first change after a quiet spell shows at once, the next ones wait: a sample
    // measured, and the status texts of its measurement.
    form->SetStatus("応答がありません");
    EXPECT_EQ(form->Label3->text(), noReply);
    // One reply is fed, CH1 200 and CH2 100, and STOP is queued for the pump's next turn, so the
    // sweep ends after a single sample and the dispatch below returns.
    port.onRequest = [&](std::uint8_t) {
        port.feed({0x55, 0, 200, 0, 100, 0x0A, 0});
        pump.atNextProcess([&] { form->dispatch(&TForm1::Button4Click); });
    };
    form->dispatch(&TForm1::Button3Click);
    // The measurement is already over here, yet the label still has the earlier message, because
    // its texts wait for the frame. Taking the picture in the next step is what brings them in, as
    // the check after it shows.
    EXPECT_EQ(form->Label3->text(), noReply);
    const QImage early = copy();
    EXPECT_NE(early, before);
    EXPECT_EQ(form->Label3->text(), ended);

    form->SetStatus("データ読み込み中");
    EXPECT_TRUE(frameShows(reading));
    EXPECT_EQ(form->Label3->width(), form->Label3->fontMetrics().horizontalAdvance(reading));
    form->SetStatus("データ取り込み終了");
    EXPECT_TRUE(frameShows(ended));
    // By now the same final text has arrived through ordinary frames. Equality with the early
    // picture proves that one lacked nothing that was still waiting.
    EXPECT_EQ(copy(), early);
}

// Every region the window is asked to repaint, as the screen gets it.
class PaintRecorder : public QObject {
  public:
    // The filter sees the events sent to the window itself, not those of its child widgets, so the
    // regions are in window coordinates and can be compared directly with pixels of a grabbed
    // picture.
    explicit PaintRecorder(QWidget& window) { window.installEventFilter(this); }
    QRegion painted;
    int paints = 0;

    // A picture of the window as it is drawn; its own paints reach no screen.
    QImage grab(QWidget& window) {
        // Grabbing renders the window through paint events that pass the same filter. Without this
        // flag they would be added to the painted region, and the test would take pixels as shown
        // that never reached the screen.
        m_grabbing = true;
        QImage picture = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        m_grabbing = false;
        return picture;
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_grabbing) {
            painted += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        // False passes the event on; true would swallow it and the window would never draw.
        return false;
    }

  private:
    bool m_grabbing = false;
};

TEST_F(FormTest, EverythingDrawnWithinOneFrameReachesTheScreen) {
    PaintRecorder recorder(*form);
    form->show();
    form->Timer1->stop();
    // The event loop runs for a while, as the program's would.
    auto runEvents = [](int ms) {
        // A nested loop delivers timers and paint events for the given time, even when called from
        // inside a request while the sweep is running.
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    // The first paint of the whole window, then a quiet spell, before anything is drawn.
    QElapsedTimer clock;
    clock.start();
    int paints = -1;
    // Ends once there has been at least one paint and a further 100 ms brought no new one.
    // Starting from -1 makes sure the loop runs at least once.
    while ((recorder.paints == 0 || recorder.paints != paints) && clock.elapsed() < 5000) {
        paints = recorder.paints;
        runEvents(100);
    }
    ASSERT_GT(recorder.paints, 0);
    recorder.painted = QRegion();

    // Two samples far apart, measured before the frame is due: the sweep's first sample and
    // the plot's clearing reach the screen in a quiet spell, then one sample at the left and
    // one at the right edge follow at once.
    const QRect plot(kPlotLeft, kPlotTop, kPlotRight - kPlotLeft + 1, kPlotBottom - kPlotTop + 1);
    QImage before;
    int requests = 0;
    // Request 1 just gets its sample. Request 2 first waits 300 ms so that sample and the cleared
    // plot are on screen, then empties the record and takes the reference picture. Request 3 moves
    // the sweep near the right edge and queues STOP. CH1 is 256 + 40 per request, so 296, 336 and
    // 376, which keeps the samples from drawing alike.
    port.onRequest = [&](std::uint8_t) {
        ++requests;
        if (requests == 2) {
            runEvents(300);
            recorder.painted = QRegion();
            before = recorder.grab(*form);
        } else if (requests == 3) {
            state.PlotX = kPlotRight - 10;
            pump.atNextProcess([&] { form->dispatch(&TForm1::Button4Click); });
        }
        port.feed({0x55, 0x01, static_cast<std::uint8_t>(40 * requests), 0, 100, 0x0A, 0});
    };
    form->dispatch(&TForm1::Button3Click);
    // Confirms that STOP took effect before a fourth request, so the changed pixels come from
    // samples 2 and 3.
    ASSERT_EQ(requests, 3);
    const QImage after = recorder.grab(*form);
    std::vector<QPoint> changed;
    for (int y = plot.top(); y <= plot.bottom(); ++y) {
        for (int x = plot.left(); x <= plot.right(); ++x) {
            if (before.pixel(x, y) != after.pixel(x, y)) {
                changed.emplace_back(x, y);
            }
        }
    }
    ASSERT_FALSE(changed.empty());
    const auto [left, right] =
        std::minmax_element(changed.begin(), changed.end(),
                            [](const QPoint& a, const QPoint& b) { return a.x() < b.x(); });
    // Both ends must have changed, or the test would not cover two distant areas waiting for the
    // same frame.
    ASSERT_LT(left->x(), kPlotLeft + 20);
    ASSERT_GT(right->x(), kPlotRight - 20);

    // Counts the changed pixels that lie in no region repainted since the reference picture; zero
    // means the screen has received everything drawn.
    auto unpainted = [&] {
        return std::count_if(changed.begin(), changed.end(),
                             [&](const QPoint& p) { return !recorder.painted.contains(p); });
    };
    clock.restart();
    while (unpainted() != 0 && clock.elapsed() < 5000) {
        runEvents(20);
    }
    EXPECT_EQ(unpainted(), 0) << "of " << changed.size() << " changed pixels";
}

// The new file says port 1, but this first time the window stays on RadioButton10, the button for
// port 2, and opens nothing. The same file read at the next start does open COM1, as the
// SecondStart case shows.
TEST_F(FormTest, FirstStartCreatesTheFileAndOpensNoPort) {
    form->FormShow();
    EXPECT_EQ(stored(), kDefaults);
    EXPECT_TRUE(port.calls.empty());
    EXPECT_TRUE(form->RadioButton10->isChecked());
    EXPECT_EQ(form->Edit2->text(), "10");
    EXPECT_TRUE(form->Label3->text().trimmed().isEmpty());
}

// One settings file and what the window must make of it. The five flags are in the order of the
// option bytes in the record.
struct LoadCase {
    const char* name;
    std::string file;
    const char* openedPort;  // nullptr: no port opened
    const char* selected;    // object name of the selected port button
    std::string afterLoad;   // the file after the load
    const char* interval;
    bool ch1, ch2, line, single, save;
};

// googletest finds this by argument-dependent lookup and prints the case name; otherwise it would
// dump the raw bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class SettingsLoad : public FormTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SettingsLoad, AppliesTheFileToTheWindow) {
    const LoadCase& c = GetParam();
    writeFile(settings(), c.file);
    form->FormShow();

    EXPECT_EQ(opens(), c.openedPort ? 1 : 0);
    // The guard matters because comparing a std::string with a null pointer is undefined
    // behaviour.
    if (c.openedPort) {
        EXPECT_EQ(port.name, c.openedPort);
    }
    auto* selected = form->findChild<QRadioButton*>(c.selected);
    ASSERT_NE(selected, nullptr);
    EXPECT_TRUE(selected->isChecked());
    // Loading can rewrite the file, so the content afterwards is given separately: an empty file
    // becomes a full record, while an out-of-range interval is left in place.
    EXPECT_EQ(stored(), c.afterLoad);
    EXPECT_EQ(form->Edit2->text(), c.interval);
    EXPECT_EQ(form->CheckBox2->isChecked(), c.ch1);
    EXPECT_EQ(form->CheckBox3->isChecked(), c.ch2);
    EXPECT_EQ(form->CheckBox4->isChecked(), c.line);
    EXPECT_EQ(form->CheckBox5->isChecked(), c.single);
    EXPECT_EQ(form->CheckBox6->isChecked(), c.save);
}

// Puts together a record of 1 + 16 + 5 + 8 = 30 bytes. Passing letters as the reserved part shows
// that the load leaves those bytes alone.
std::string record(char digit, const std::string& middle, const std::string& options,
                   const std::string& reserved = std::string(8, '\0')) {
    return std::string(1, digit) + middle + options + reserved;
}

// The 16 characters after the port digit: colour 008000, colour 008080 and interval 000A, which is
// 10 in hex.
const std::string kColorsAndTen = "008000008080000A";

// An option counts as on only when its byte is '1', so x, NUL, 1, 0, 1 loads as 00101. The empty
// file reads as 0xFF throughout: the interval becomes 000A and the options are written back as 0,
// 0, FF, 0, FF. The literals are split because "\0" followed by "1" would be read as one octal
// escape, and "\xFF" followed by "0" as one longer hex escape.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsLoad,
    ::testing::Values(
        LoadCase{"SecondStart", kDefaults, "COM1", "RadioButton9", kDefaults, "10", true, true,
                 false, true, false},
        LoadCase{"Com2OpensNothing", record('2', kColorsAndTen, "11010"), nullptr, "RadioButton10",
                 record('2', kColorsAndTen, "11010"), "10", true, true, false, true, false},
        LoadCase{"Com6IsRadioButton1", record('6', kColorsAndTen, "11010"), "COM6", "RadioButton1",
                 record('6', kColorsAndTen, "11010"), "10", true, true, false, true, false},
        LoadCase{"Com7", record('7', kColorsAndTen, "11010"), "COM7", "RadioButton2",
                 record('7', kColorsAndTen, "11010"), "10", true, true, false, true, false},
        LoadCase{"OptionsFlipped", record('2', "0000FFFF00000258", "00101", "ABCDEFGH"), nullptr,
                 "RadioButton10", record('2', "0000FFFF00000258", "00101", "ABCDEFGH"), "600",
                 false, false, true, false, true},
        LoadCase{"OtherOptionBytesMeanOff",
                 record('2', kColorsAndTen,
                        std::string("x\0"
                                    "1"
                                    "01",
                                    5)),
                 nullptr, "RadioButton10", record('2', kColorsAndTen, "00101"), "10", false, false,
                 true, false, true},
        LoadCase{"EmptyFileReadsAs255", "", nullptr, "RadioButton10",
                 std::string(13, '\xFF') + "000A" +
                     "00\xFF"
                     "0" +
                     std::string(9, '\xFF'),
                 "10", false, false, false, false, false},
        LoadCase{"OutOfRangeIntervalFallsBackToTen", record('2', "0080000080800000", "11010"),
                 nullptr, "RadioButton10", record('2', "0080000080800000", "11010"), "10", true,
                 true, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// 8000 in hex is 32768, above the limit of 600, so 10 is used in memory while the file keeps 8000.
// Ticking the line option then writes the whole record, which turns the interval into 000A and the
// options from 11010 into 11110.
TEST_F(FormTest, OutOfRangeIntervalIsStoredAsTenAtTheNextSave) {
    writeFile(settings(), record('2', "0080000080800000", "11010"));
    form->FormShow();
    EXPECT_EQ(state.SamplingTime, 10);
    form->CheckBox4->setChecked(true);
    EXPECT_EQ(stored(), record('2', kColorsAndTen, "11110"));
}

// The data folder does not exist, so the settings file can be neither read nor created. The
// interval still steps from 10 to 11 in memory.
TEST_F(FormTest, UnwritableFolderKeepsTheDefaultsAndSaysSoAtEveryChange) {
    makeForm(m_folder / "missing");
    form->FormShow();
    EXPECT_EQ(form->Label3->text(), QString::fromUtf8("データファイルがありません"));
    // Clears the first message, so that finding it again below proves the failed save reported it
    // anew.
    form->SetStatus("");
    form->Button1Click();
    EXPECT_EQ(state.SamplingTime, 11);
    EXPECT_EQ(form->Label3->text(), QString::fromUtf8("データファイルがありません"));
}

struct StepCase {
    const char* name;
    std::uint16_t from;
    // The handlers are inherited from FormCore, so &TForm1::Button1Click already has this type. If
    // TForm1 declared its own version of one, the table below would no longer compile, since a
    // derived member pointer does not convert to the base's.
    void (FormCore::*button)();
    std::uint16_t to;
    const char* stored;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class IntervalButtons : public FormTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(IntervalButtons, StepWithinOneToSixHundredBeepAndSave) {
    form->FormShow();
    // Set after FormShow, which would otherwise replace the value with the stored interval.
    state.SamplingTime = GetParam().from;
    const int before = beeps;
    (form.get()->*GetParam().button)();
    EXPECT_EQ(state.SamplingTime, GetParam().to);
    EXPECT_EQ(form->Edit2->text(), QString::number(GetParam().to));
    // The beep comes even when the value is at its limit and does not move.
    EXPECT_EQ(beeps, before + 1);
    // The interval starts at offset 13, after the digit and two colours of six characters, as four
    // upper-case hex digits.
    EXPECT_EQ(stored().substr(13, 4), GetParam().stored);
}

// Steps are clamped, not refused: 595 + 10 = 605 becomes 600 (0258 in hex), and 10 - 10 = 0
// becomes 1. Steps of ten do not round either, so 1 goes to 11 and not to 10.
INSTANTIATE_TEST_SUITE_P(
    Edges, IntervalButtons,
    ::testing::Values(StepCase{"PlusOneAt600", 600, &TForm1::Button1Click, 600, "0258"},
                      StepCase{"PlusTenAt600", 600, &TForm1::Button9Click, 600, "0258"},
                      StepCase{"PlusTenFrom595", 595, &TForm1::Button9Click, 600, "0258"},
                      StepCase{"MinusOneAt1", 1, &TForm1::Button2Click, 1, "0001"},
                      StepCase{"MinusTenFrom10", 10, &TForm1::Button10Click, 1, "0001"},
                      StepCase{"MinusTenFrom12", 12, &TForm1::Button10Click, 2, "0002"},
                      StepCase{"PlusTenFrom1", 1, &TForm1::Button9Click, 11, "000B"},
                      StepCase{"PlusOneFrom9", 9, &TForm1::Button1Click, 10, "000A"}),
    [](const auto& info) { return std::string(info.param.name); });

// Answers the colour chooser as soon as it opens.
void answerChooser(TForm1& form, QColor choice, bool accept, QColor* openedOn = nullptr) {
    // Must be called before the click, because the handler does not return until the chooser is
    // closed. The zero timer fires inside the chooser's own event loop. openedOn is written at
    // that moment, so its target has to live until the click returns.
    QTimer::singleShot(0, &form, [&form, choice, accept, openedOn] {
        if (openedOn) {
            *openedOn = form.ColorDialog1->currentColor();
        }
        form.ColorDialog1->setCurrentColor(choice);
        if (accept) {
            form.ColorDialog1->accept();
        } else {
            form.ColorDialog1->reject();
        }
    });
}

// The first opening shows black, not the channel's current colour. Red is stored as 0000FF because
// the red part is in the lowest byte. The second opening, for the other channel, starts at red
// since both buttons use the same dialog.
TEST_F(FormTest, ColourChooserIsSharedAndOpensOnTheLastChoice) {
    form->FormShow();
    QColor opened;
    answerChooser(*form, Qt::red, true, &opened);
    form->Button5Click();
    EXPECT_EQ(opened, QColor(Qt::black));
    EXPECT_EQ(state.Ch1Color, 0x0000FFu);
    EXPECT_EQ(stored().substr(1, 6), "0000FF");

    answerChooser(*form, Qt::blue, false, &opened);
    form->Button6Click();
    EXPECT_EQ(opened, QColor(Qt::red));
    EXPECT_EQ(state.Ch2Color, clOlive);  // cancelled: nothing changes
    EXPECT_EQ(stored().substr(7, 6), "008080");
}

TEST_F(FormTest, PortButtonOpensStoresAndSavesOnlyOnChange) {
    form->FormShow();
    // Makes opening COM5 fail in the recording port, for the last part of the test.
    port.missing.insert("COM5");
    form->RadioButton4->click();
    // The first start opened no port, so the list holds just this click's calls, and their order
    // is checked too: the old port is closed before the new one is opened and configured.
    EXPECT_EQ(port.calls,
              (std::vector<std::string>{"close", "open COM4", "getState", "setState 38400 8 0 0",
                                        "setupComm 10000 10000"}));
    EXPECT_EQ(stored()[0], '4');
    port.calls.clear();
    // A click on the button already selected must not reopen the port; the list was emptied just
    // before so that any call would show.
    form->RadioButton4->click();
    EXPECT_TRUE(port.calls.empty());

    form->RadioButton5->click();  // a port that does not exist: no message, digit stored
    EXPECT_EQ(stored()[0], '5');
    EXPECT_TRUE(form->Label3->text().trimmed().isEmpty());
    EXPECT_EQ(form->SelectedPortName(), "COM5");
}

TEST_F(FormTest, SioMonitorBeepsBothWaysAndIsNotStored) {
    form->FormShow();
    const std::string before = stored();
    const int beepsBefore = beeps;
    form->CheckBox1->click();
    form->CheckBox1->click();
    EXPECT_EQ(beeps, beepsBefore + 2);
    EXPECT_EQ(stored(), before);
}

TEST_F(FormTest, ResetZeroesTheImageCountAfterOneTick) {
    state.ImageCount = 7;
    form->dispatch(&TForm1::Button7Click);
    EXPECT_EQ(state.ImageCount, 0);
    EXPECT_EQ(pump.ticks(), 1);
}

// With no replies scripted, the sweep is still waiting at tick 3, when the close arrives, and at
// tick 10, when STOP is pressed. The window is still visible when START's handler returns, and
// goes once the event loop runs.
TEST_F(FormTest, CloseDuringAMeasurementWaitsForItsEnd) {
    form->FormShow();
    form->show();
    pump.at(3, [&] { form->close(); });
    pump.at(10, [&] {
        EXPECT_TRUE(form->isVisible());
        form->dispatch(&TForm1::Button4Click);
    });
    form->dispatch(&TForm1::Button3Click);
    EXPECT_TRUE(form->isVisible());
    QApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
}

// Answers every request at once with a frame whose values follow the request count.
void answerEveryRequest(RecordingPort& port) {
    // CH1 runs from 0 to 249 and CH2 is fixed at 0x0110, which is 272. The static counter goes on
    // across sweeps and tests in the process, so a test using this must not rely on particular
    // values.
    port.onRequest = [&port](std::uint8_t) {
        static std::uint16_t n = 0;
        ++n;
        port.feed({0x55, 0, static_cast<std::uint8_t>(n % 250), 1, 0x10,
                   static_cast<std::uint8_t>(n), 0});
    };
}

// The unit answers sample n with CH1 300 + n, CH2 n and the levels n & 15 (a reply is
// read once it is longer than a frame, hence the byte after it); STOP is
// pressed with the last of `count` requests, so the sweep ends after `count` samples.
void measureSamples(TForm1& form, FormState& state, RecordingPort& port, int count) {
    // count must be at least 1: with 0 the STOP condition is never met. CH2 is sent as a single
    // byte, so it follows n only up to 255.
    state.SamplingTime = 1;
    // The counter belongs to this lambda, so each call starts again at sample 0.
    port.onRequest = [&form, &port, count, n = 0](std::uint8_t) mutable {
        if (n == count - 1) {
            form.dispatch(&TForm1::Button4Click);
        }
        // CH1 goes out high byte first: sample 4 is 304, or 0x0130, sent as 0x01 and 0x30.
        const auto ch1 = static_cast<std::uint16_t>(300 + n);
        port.feed({0x55, static_cast<std::uint8_t>(ch1 >> 8), static_cast<std::uint8_t>(ch1), 0,
                   static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n & 15), 0});
        ++n;
    };
    form.dispatch(&TForm1::Button3Click);
    // Drops the script, which refers to this form and port, so that a later sweep is not answered
    // by it.
    port.onRequest = nullptr;
}

// True once no tooltip shows (a tooltip that goes fades out first).
bool tooltipGone() {
    QElapsedTimer deadline;
    deadline.start();
    while (QToolTip::isVisible() && deadline.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return !QToolTip::isVisible();
}

// The tooltip the user sees once the pointer has come to rest at that point of the
// window; empty when none shows. The tooltip of an earlier point has faded out first.
QString readoutAt(TForm1& form, QPoint at) {
    // An earlier tooltip still fading would count as visible and be taken for the answer at the
    // new point.
    QToolTip::hideText();
    tooltipGone();
    QHelpEvent help(QEvent::ToolTip, at, form.mapToGlobal(at));
    // Sent directly, not posted, so the window has handled it before the next line looks for the
    // tooltip.
    QCoreApplication::sendEvent(&form, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

TEST_F(FormTest, PointerOverAMeasuredColumnShowsItsSample) {
    form->FormShow();
    form->show();
    EXPECT_EQ(readoutAt(*form, {183, 300}), QString()) << "nothing measured yet";
    measureSamples(*form, state, port, 5);

    // The plot starts at x = 180 with one column for each sample, so x = 183 is sample 3: CH1 303
    // at 0.01 V a step is 3.03 V. Its levels value 3 is binary 0011, giving HH 0, HL 0, LH 1, LL
    // 1.
    const QString third = readoutAt(*form, {183, 300});
    EXPECT_TRUE(third.startsWith(QStringLiteral("sample 3, "))) << third.toStdString();
    EXPECT_TRUE(
        third.endsWith(QStringLiteral("\nCH1 303 (3.03 V)\nCH2 3 (0.03 V)\n"
                                      "HH 0  HL 0  LH 1  LL 1")))
        << third.toStdString();
    // Anywhere up and down the column, edges of the plot area included.
    EXPECT_TRUE(readoutAt(*form, {180, 100}).startsWith(QStringLiteral("sample 0, ")));
    EXPECT_TRUE(readoutAt(*form, {184, 500}).startsWith(QStringLiteral("sample 4, ")));

    // A column the sweep has not reached, and points beside the plot, show nothing.
    EXPECT_EQ(readoutAt(*form, {185, 300}), QString());
    EXPECT_EQ(readoutAt(*form, {183, 99}), QString());
    EXPECT_EQ(readoutAt(*form, {179, 300}), QString());

    // Moved on from a sample to a column not reached, the tooltip goes.
    ASSERT_FALSE(readoutAt(*form, {184, 300}).isEmpty());
    // Sent by hand because readoutAt hides the tooltip first, which would conceal whether the
    // window itself removes it.
    QHelpEvent beyond(QEvent::ToolTip, {185, 300}, form->mapToGlobal(QPoint(185, 300)));
    QCoreApplication::sendEvent(form.get(), &beyond);
    EXPECT_TRUE(tooltipGone());

    // START blanks the plot: the new sweep's columns only.
    measureSamples(*form, state, port, 2);
    EXPECT_TRUE(readoutAt(*form, {181, 300}).contains(QStringLiteral("CH1 301 (3.01 V)")));
    EXPECT_EQ(readoutAt(*form, {183, 300}), QString());
    // The tooltip is shared by the whole application and could otherwise still be showing in the
    // next test.
    QToolTip::hideText();
}

TEST_F(FormTest, PicturesNeverHoldTheReadout) {
    form->FormShow();
    form->show();
    form->Edit3->setText(QString::fromStdString((m_folder / "QM").string()));
    measureSamples(*form, state, port, 5);
    // Keeps the clock text from changing between the pictures that are compared.
    form->Timer1->stop();
    form->Button8Click();
    const QImage plain =
        QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);

    ASSERT_FALSE(readoutAt(*form, {182, 300}).isEmpty());
    form->Button8Click();
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), plain);
    form->SaveScreenImage();
    // The readout is still on screen after the save, so its absence from the picture is not due to
    // its having been dismissed.
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QImage(QString::fromStdString((m_folder / "QM0.bmp").string()))
                  .convertToFormat(QImage::Format_RGB32),
              plain);
    QToolTip::hideText();
}

TEST_F(FormTest, ScreenSavesAreNumberedFromZeroAndResetStartsAgain) {
    form->FormShow();
    form->Edit3->setText(QString::fromStdString((m_folder / "QM").string()));
    form->SaveScreenImage();
    form->SaveScreenImage();
    EXPECT_TRUE(fs::exists(m_folder / "QM0.bmp"));
    EXPECT_TRUE(fs::exists(m_folder / "QM1.bmp"));
    EXPECT_EQ(state.ImageCount, 2);
    // Two saves of ten ticks each, so a tick stands for 0.1 s.
    EXPECT_EQ(pump.ticks(), 20);  // a 1 s pause after each save
    EXPECT_FALSE(form->Image1->pixmap().isNull());

    fs::remove(m_folder / "QM0.bmp");
    form->Button7Click();
    // The counter has 16 bits: this save is named QM65535, the count wraps to 0, the next is QM0,
    // and the count ends at 1. QM0 was deleted above so that its presence proves a new write.
    state.ImageCount = 65535;
    form->SaveScreenImage();
    form->SaveScreenImage();
    EXPECT_TRUE(fs::exists(m_folder / "QM65535.bmp"));
    EXPECT_TRUE(fs::exists(m_folder / "QM0.bmp"));
    EXPECT_EQ(state.ImageCount, 1);
}

TEST_F(FormTest, SingleSweepSavesThePlotThenPausesThenEnds) {
    form->FormShow();
    state.SamplingTime = 1;
    form->CheckBox6->setChecked(true);
    form->Edit3->setText(QString::fromStdString((m_folder / "run").string()));
    // STOP is not pressed here; the sweep ends by itself at the right edge because the
    // single-sweep option is on by default.
    answerEveryRequest(port);
    form->dispatch(&TForm1::Button3Click);

    ASSERT_TRUE(fs::exists(m_folder / "run0.bmp"));
    const QImage saved(QString::fromStdString((m_folder / "run0.bmp").string()));
    ASSERT_EQ(saved.size(), QSize(TForm1::kClientWidth, TForm1::kClientHeight));
    // The plot in the picture is the plot on the window, pixel for pixel.
    const QImage onWindow = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 99; y <= 500; ++y) {
        for (int x = 180; x <= 781; ++x) {
            // The mask drops the top byte, which may hold alpha in one format and filler in
            // another.
            ASSERT_EQ(saved.pixel(x, y) & 0xFFFFFF, onWindow.pixel(x, y) & 0xFFFFFF)
                << x << "," << y;
        }
    }
    // Replies come at once and cost no ticks, so these ten are the pause after the one save.
    EXPECT_EQ(pump.ticks(), 10);
    EXPECT_EQ(form->Label3->text(), QString::fromUtf8("データ取り込み終了"));
}

TEST_F(FormTest, ImageFileThatCannotBeCreatedEndsTheMeasurementInAnErrorBox) {
    form->FormShow();
    state.SamplingTime = 1;
    form->CheckBox6->setChecked(true);
    form->Edit3->setText(QString::fromStdString((m_folder / "missing" / "QM").string()));
    answerEveryRequest(port);
    form->dispatch(&TForm1::Button3Click);

    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              QString::fromStdString("ﾌｧｲﾙ " + (m_folder / "missing" / "QM0.bmp").string() +
                                     " を作成できません。"));
    // The number is used up although the file was not created. The error also leaves Measuring at
    // 1 and the reading text in place, so START must not depend on Measuring being 0.
    EXPECT_EQ(state.ImageCount, 1);
    EXPECT_EQ(state.Measuring, 1);
    EXPECT_EQ(form->Label3->text(), QString::fromUtf8("データ読み込み中"));

    // START can be pressed again at once, and measures.
    form->CheckBox6->setChecked(false);
    form->dispatch(&TForm1::Button3Click);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(state.Measuring, 0);
    EXPECT_EQ(form->Label3->text(), QString::fromUtf8("データ取り込み終了"));
}

TEST_F(FormTest, RecordFileThatCannotBeWrittenEndsTheMeasurementInAnErrorBox) {
    form->FormShow();
    state.SamplingTime = 1;
    form->CheckBox6->setChecked(true);
    form->Edit3->setText(QString::fromStdString((m_folder / "QM").string()));
    // A folder where the file should go: nothing can be renamed over it.
    fs::create_directory(m_folder / "QM0.csv");
    answerEveryRequest(port);
    form->dispatch(&TForm1::Button3Click);

    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], QString::fromStdString("ﾌｧｲﾙ " + (m_folder / "QM0.csv").string() +
                                                " を作成できません。"));
    EXPECT_EQ(state.Measuring, 1);
    EXPECT_EQ(form->Label3->text(), QString::fromUtf8("データ読み込み中"));
    EXPECT_EQ(pump.ticks(), 0);  // no pause after the failed save
    // The picture was written; no half or temporary file is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order. QM0.csv in the expected list is the blocking
    // folder, and qm74.par was created by FormShow.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"QM0.bmp", "QM0.csv", "qm74.par"}));
}

}  // namespace

namespace {

TEST_F(FormTest, StatusLineIsDrawnOverTheLabelsBesideIt) {
    form->show();
    form->SetStatus("ＣＯＭポートオープンできません。終了します。");
    // The message runs past the strip into "38400bps SIO Control" and stays on top of it.
    const QRect both = form->Label3->geometry().intersected(form->Label5->geometry());
    // Makes sure the two labels really overlap; childAt then returns the topmost child at the
    // centre of the shared area.
    ASSERT_GT(both.width(), 20);
    EXPECT_EQ(form->childAt(both.center()), form->Label3);
}

TEST_F(FormTest, MonitorBoxKeepsTheNewestLinesOnly) {
    const int total = TForm1::kMonitorLines + 50;
    for (int i = 0; i < total; ++i) {
        form->AddMonitorLine(std::to_string(i));
    }
    const QTextDocument* lines = form->Memo1->document();
    EXPECT_EQ(lines->blockCount(), TForm1::kMonitorLines);
    EXPECT_EQ(lines->lastBlock().text(), QString::number(total - 1));
    EXPECT_EQ(lines->firstBlock().text(), QString::number(total - TForm1::kMonitorLines));
}

struct ErrorCase {
    const char* name;
    const char* raised;
    const char* shown;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ErrorBox : public FormTest, public ::testing::WithParamInterface<ErrorCase> {};

// An error raised inside a handler ends that handler and shows as one sentence.
TEST_P(ErrorBox, ShowsTheMessageEndingInAFullStop) {
    // Reset waits one tick, so the exception rises inside its handler. dispatch catches it and
    // passes the text to the error callback; a direct call to the handler would let it escape into
    // the test.
    pump.at(1, [] { throw std::runtime_error(GetParam().raised); });
    form->dispatch(&TForm1::Button7Click);
    EXPECT_EQ(errors, std::vector<QString>{QString::fromUtf8(GetParam().shown)});
}

// A full stop is added only when the text has none. The Japanese one takes three bytes in UTF-8,
// so a test of the last byte for '.' would miss it and add a second.
INSTANTIATE_TEST_SUITE_P(Messages, ErrorBox,
                         ::testing::Values(ErrorCase{"WithoutFullStop", "disk full", "disk full."},
                                           ErrorCase{"WithFullStop", "disk full.", "disk full."},
                                           ErrorCase{"WithJapaneseFullStop", "作成できません。",
                                                     "作成できません。"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
