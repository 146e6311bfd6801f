// START never opens the system console: the window's own message, 2 s, the end.
#include <gtest/gtest.h>
#include <termios.h>

#include <QCoreApplication>
#include <QRadioButton>
#include <QTimer>
#include <cstdlib>

#include "madeupsystem.h"
#include "measurement.h"
#include "pseudoterminal.h"
#include "qtapp.h"
#include "qtmessagepump.h"
#include "recordinghost.h"
#include "scriptedpump.h"
#include "termiosport.h"
#include "tform1.h"

namespace {

constexpr int kOpenFailureTicks = 20;

// COM1 without a link falls back to ttyS0, which the made-up kernel names its console; the
// console is a pseudo-terminal here, so that anything written to it would show.
class ConsoleStart : public ::testing::Test {
  protected:
    void SetUp() override {
        m_system.nodeLink("ttyS0", m_console.slavePath());
        m_system.consoleActive("tty0 ttyS0");
    }

    MadeUpSystem m_system;
    TempFolder m_folder;
    PseudoTerminal m_console;
};

TEST_F(ConsoleStart, ShowsTheMessageWaitsTwoSecondsAndEndsWithoutWritingToIt) {
    FormState state;
    state.SamplingTime = 10;
    TermiosPort port(m_folder.path(), m_system.roots());
    ScriptedPump pump(state);
    Canvas canvas(872, 591, clSilver);
    RecordingHost host;
    host.portName = "COM1";
    Measurement measurement(state, port, pump, canvas, host, [] { return LocalTime{}; });
    termios before{};
    ASSERT_EQ(::tcgetattr(m_console.slaveFd(), &before), 0);

    testing::internal::CaptureStderr();
    try {
        measurement.Start();
        ADD_FAILURE() << "the program did not end";
    } catch (const ProgramEnded& ended) {
        EXPECT_EQ(ended.status, 0);
    }
    const std::string said = testing::internal::GetCapturedStderr();

    EXPECT_EQ(host.status(), "ＣＯＭポートオープンできません。終了します。");
    EXPECT_EQ(pump.ticks(), kOpenFailureTicks);
    EXPECT_EQ(said, "qm74: cannot open COM1 (" + (m_system.dev() / "ttyS0").string() + " -> " +
                        m_console.slavePath() + "): it is the system console\n");
    EXPECT_TRUE(m_console.receiveAvailable().empty());
    termios after{};
    ASSERT_EQ(::tcgetattr(m_console.slaveFd(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
}

// START on COM1, in the event loop; the status the window ends with.
int startTheWindowOnCom1(const std::filesystem::path& folder, const SystemRoots& roots) {
    testApp();
    TermiosPort port(folder, roots);
    QtMessagePump pump;
    FormState state;
    TForm1 form(state, port, pump, FormContext{folder, [] {}, {}, roots});
    form.FormShow();
    form.RadioButton9->setChecked(true);  // COM1
    QTimer::singleShot(0, &form, [&form] { form.dispatch(&TForm1::Button3Click); });
    return QCoreApplication::exec();
}

TEST_F(ConsoleStart, TheWindowEndsWithStatusZeroAndSaysWhy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(startTheWindowOnCom1(m_folder.path(), m_system.roots())),
                ::testing::ExitedWithCode(0), "COM1 .*: it is the system console\n");
}

}  // namespace
