// A sweep's or a log's CSV file shown in the window: the round trip from a measured sweep
// to its picture, the pages of a log, the keys, the wheel, a drop and the bad files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "commandline.h"
#include "madeupsystem.h"
#include "plot.h"
#include "pseudoterminal.h"
#include "qtapp.h"
#include "qtmessagepump.h"
#include "recordingport.h"
#include "scriptedpump.h"
#include "simunit.h"
#include "termiosport.h"
#include "tform1.h"

namespace fs = std::filesystem;

namespace {

QImage pictureOf(TForm1& form) {
    return form.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The pixels a sweep draws on, plot and all: columns 180..781, rows 99..500.
int sweepAreaDifferences(const QImage& a, const QImage& b) {
    int differ = 0;
    for (int y = kPlotTop - 1; y <= kPlotBottom; ++y) {
        for (int x = kPlotLeft; x <= kPlotRight + 1; ++x) {
            differ += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF) ? 1 : 0;
        }
    }
    return differ;
}

struct RoundTripCase {
    const char* label;
    bool lineMode;
    bool ch1;
    bool ch2;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.label; }

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {
  protected:
    void SetUp() override { testApp(); }

    std::unique_ptr<TForm1> makeForm(FormState& state, TermiosPort& port, QtMessagePump& pump) {
        auto form = std::make_unique<TForm1>(
            state, port, pump,
            FormContext{m_folder.path(), [] {},
                        [](const QString& message) { ADD_FAILURE() << message.toStdString(); },
                        m_system.roots()});
        form->FormShow();
        return form;
    }

    TempFolder m_folder;
    MadeUpSystem m_system;
};

// A sweep measured from the simulated unit and saved with its numbers; the numbers opened
// in a new window draw the saved picture again, pixel for pixel.
TEST_P(RoundTrip, TheNumbersDrawTheSavedPicture) {
    const RoundTripCase& c = GetParam();
    SimOptions unit;
    unit.folder = m_folder.path();
    unit.names = {"COM2"};
    SimUnit sim(unit);
    sim.start();
    {
        FormState state;
        TermiosPort port(m_folder.path(), m_system.roots());
        QtMessagePump pump;
        auto form = makeForm(state, port, pump);
        state.SamplingTime = 1;
        form->CheckBox2->setChecked(c.ch1);
        form->CheckBox3->setChecked(c.ch2);
        form->CheckBox4->setChecked(c.lineMode);
        form->CheckBox6->setChecked(true);
        form->Edit3->setText(QString::fromStdString((m_folder.path() / "QM").string()));
        form->dispatch(&TForm1::Button3Click);
    }
    sim.stop();
    const QImage saved(QString::fromStdString((m_folder.path() / "QM0.bmp").string()));
    ASSERT_FALSE(saved.isNull());

    // The new window takes the boxes from the settings file the first one saved.
    FormState state;
    TermiosPort port(m_folder.path(), m_system.roots());
    QtMessagePump pump;
    auto viewer = makeForm(state, port, pump);
    ASSERT_EQ(viewer->CheckBox4->isChecked(), c.lineMode);
    viewer->openFile(m_folder.path() / "QM0.csv");
    EXPECT_EQ(viewer->Label3->text(), QStringLiteral("QM0.csv 0-600"));
    EXPECT_EQ(sweepAreaDifferences(pictureOf(*viewer), saved.convertToFormat(QImage::Format_RGB32)),
              0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RoundTrip,
                         ::testing::Values(RoundTripCase{"DotsBothChannels", false, true, true},
                                           RoundTripCase{"LinesBothChannels", true, true, true},
                                           RoundTripCase{"LinesCh1Hidden", true, false, true}));

SampleRow rowFor(std::uint64_t sample) {
    const int second = static_cast<int>(sample % 86400);
    return {sample,
            {2026, 12, 15, second / 3600, second / 60 % 60, second % 60, 500},
            static_cast<std::uint16_t>(sample % 601),
            static_cast<std::uint16_t>(200),
            static_cast<std::uint8_t>(sample / 5 % 16)};
}

std::string logText(std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> runs,
                    bool header = true) {
    std::string text = header ? std::string(kCsvHeader) + "\n" : "";
    for (const auto& [first, last] : runs) {
        for (std::uint64_t sample = first; sample <= last; ++sample) {
            appendCsvRow(text, rowFor(sample));
        }
    }
    return text;
}

// A window over a recording port and a scripted pump, its error boxes collected.
class FileWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        testApp();
        form = std::make_unique<TForm1>(
            state, port, pump,
            FormContext{m_folder.path(), [] {},
                        [this](const QString& message) { errors.push_back(message); },
                        m_system.roots()});
        form->FormShow();
    }
    fs::path write(const std::string& name, const std::string& text) {
        std::ofstream(m_folder.path() / name, std::ios::binary) << text;
        return m_folder.path() / name;
    }
    QString status() const { return form->Label3->text(); }
    // A key pressed while `target` has the focus.
    void press(QWidget* target, int key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &down);
    }
    void turnWheel(QPoint at, int angle) {
        QWheelEvent wheel(at, form->mapToGlobal(at), {}, {0, angle}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(form.get(), &wheel);
    }
    // The tooltip once the pointer rests there; the one of an earlier point has faded out.
    QString readoutAt(QPoint at) {
        QToolTip::hideText();
        QElapsedTimer deadline;
        deadline.start();
        while (QToolTip::isVisible() && deadline.elapsed() < 3000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        QHelpEvent help(QEvent::ToolTip, at, form->mapToGlobal(at));
        QCoreApplication::sendEvent(form.get(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    TempFolder m_folder;
    MadeUpSystem m_system;
    FormState state;
    RecordingPort port;
    ScriptedPump pump{state};
    std::unique_ptr<TForm1> form;
    std::vector<QString> errors;
};

// A night with a stretch of numbers missing (a restart): the pages, the keys from any
// button, the wheel over the plot, and the value under the pointer with the file's times.
TEST_F(FileWindow, ALogWithAGapPagesByKeysAndWheel) {
    form->openFile(write("night.csv", logText({{0, 999}, {1500, 2999}})));
    ASSERT_TRUE(errors.empty()) << errors.front().toStdString();
    EXPECT_EQ(status(), QStringLiteral("night.csv 2399-2999"));
    EXPECT_TRUE(readoutAt({kPlotLeft + 600, 300})
                    .startsWith(QStringLiteral("sample 2999, 2026-12-15T00:49:59.500")));

    press(form->Button3, Qt::Key_PageUp);
    EXPECT_EQ(status(), QStringLiteral("night.csv 1798-2398"));
    press(form->CheckBox2, Qt::Key_PageUp);
    EXPECT_EQ(status(), QStringLiteral("night.csv 1500-1797"));
    // Columns 0..302 are the gap: nothing drawn, nothing to read.
    EXPECT_EQ(readoutAt({kPlotLeft + 100, 300}), QString());
    EXPECT_EQ(pictureOf(*form).pixel(kPlotLeft + 100, ValueToRow(rowFor(1296).ch1)) & 0xFFFFFF,
              0xFFFFFFu);
    EXPECT_TRUE(readoutAt({kPlotLeft + 303, 300}).startsWith(QStringLiteral("sample 1500, ")));

    press(form->Button8, Qt::Key_Home);
    EXPECT_EQ(status(), QStringLiteral("night.csv 0-600"));
    press(form->Button8, Qt::Key_PageDown);
    EXPECT_EQ(status(), QStringLiteral("night.csv 601-999"));
    press(form->Button8, Qt::Key_End);
    EXPECT_EQ(status(), QStringLiteral("night.csv 2399-2999"));

    // A box one types into keeps Home for its text.
    press(form->Edit3, Qt::Key_Home);
    EXPECT_EQ(status(), QStringLiteral("night.csv 2399-2999"));

    // Two half notches make one page back; beside the plot the wheel pages nothing.
    turnWheel({400, 300}, 60);
    EXPECT_EQ(status(), QStringLiteral("night.csv 2399-2999"));
    turnWheel({400, 300}, 60);
    EXPECT_EQ(status(), QStringLiteral("night.csv 1798-2398"));
    turnWheel({400, 300}, -120);
    EXPECT_EQ(status(), QStringLiteral("night.csv 2399-2999"));
    turnWheel({60, 300}, 120);
    EXPECT_EQ(status(), QStringLiteral("night.csv 2399-2999"));
    QToolTip::hideText();
}

// Changing Line/Dot redraws what is shown; START leaves the file and measures.
TEST_F(FileWindow, OptionsRedrawTheFileAndStartLeavesIt) {
    form->openFile(write("log.csv", logText({{5000, 5010}}, false)));
    EXPECT_EQ(status(), QStringLiteral("log.csv 5000-5010"));
    // Sample 5005: CH2 200 on row 300 (a grid line), CH1 5005 % 601 = 197 on row 302.
    const int x = kPlotLeft + 5;
    EXPECT_EQ(pictureOf(*form).pixel(x, 360) & 0xFFFFFF, 0xFFFFFFu);
    form->CheckBox4->click();
    EXPECT_EQ(QColor(pictureOf(*form).pixel(x, 360)), QColor::fromRgb(toPixel(clOlive)));
    form->CheckBox4->click();
    EXPECT_EQ(pictureOf(*form).pixel(x, 360) & 0xFFFFFF, 0xFFFFFFu);

    EXPECT_TRUE(readoutAt({x, 300}).startsWith(QStringLiteral("sample 5005, ")));
    state.SamplingTime = 1;
    port.onRequest = [this](std::uint8_t) {
        form->dispatch(&TForm1::Button4Click);
        port.feed({0x55, 0, 100, 0, 50, 0, 0});
    };
    form->dispatch(&TForm1::Button3Click);
    EXPECT_TRUE(readoutAt({kPlotLeft, 300}).startsWith(QStringLiteral("sample 0, ")));
    EXPECT_EQ(readoutAt({x, 300}), QString());
    // Paging keys have nothing to page now.
    press(form->Button3, Qt::Key_Home);
    EXPECT_EQ(status(), QString::fromUtf8("データ取り込み終了"));
    QToolTip::hideText();
}

TEST_F(FileWindow, ADroppedFileIsShown) {
    const fs::path file = write("QM3.csv", logText({{0, 600}}));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.get(), &drop);
    EXPECT_EQ(status(), QStringLiteral("QM3.csv 0-600"));
    EXPECT_TRUE(errors.empty()) << errors.front().toStdString();
}

// A bad file: the error box and standard error name the file and the line; the window
// is as it was, the file shown before still shown.
TEST_F(FileWindow, ABadFileLeavesTheWindowAsItWas) {
    form->openFile(write("good.csv", logText({{0, 100}})));
    const QImage before = pictureOf(*form);
    std::string bad = logText({{0, 10}});
    bad += "11,2026-12-15T00:00:11.500,1,1,0.01,0.01,0,0,0,7\n";
    const fs::path file = write("bad.csv", bad);
    ::testing::internal::CaptureStderr();
    form->openFile(file);
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string problem = file.string() + ", line 13: LL \"7\" is neither 0 nor 1";
    EXPECT_EQ(said, "qm74: " + problem + "\n");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].toStdString(), problem + ".");
    EXPECT_EQ(pictureOf(*form), before);
    EXPECT_EQ(status(), QStringLiteral("good.csv 0-100"));
}

TEST(FileArgument, OpensTheWindowOnTheFile) {
    const CommandLine command = parseCommandLine({"Night.CSV"});
    EXPECT_EQ(command.mode, RunMode::Window);
    EXPECT_EQ(command.openFile, "Night.CSV");
    EXPECT_EQ(parseCommandLine({"--ports", "night.csv"}).mode, RunMode::Error);
}

}  // namespace
