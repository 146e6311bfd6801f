// The whole program over pseudo-terminals: the window, the real serial layer, the
// event loop and the simulated unit, in real time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>

#include "childprocess.h"
#include "endonsignal.h"
#include "localhours.h"
#include "madeupsystem.h"
#include "pseudoterminal.h"
#include "qtapp.h"
#include "qtmessagepump.h"
#include "simunit.h"
#include "stopsignals.h"
#include "termiosport.h"
#include "tform1.h"
#include "unitrows.h"

using namespace std::chrono_literals;

namespace {

// Counts how often a wait woke, to tell sleeping from spinning without timing anything.
class CountingPump : public QtMessagePump {
  public:
    void WaitMessage(int wakeFd) override {
        ++wakes;
        QtMessagePump::WaitMessage(wakeFd);
    }
    int wakes = 0;
};

class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override { testApp(); }

    // The window as the program builds it, on COM2, after its settings load.
    std::unique_ptr<TForm1> makeForm() {
        m_state = FormState{};
        auto form = std::make_unique<TForm1>(
            m_state, m_port, m_pump,
            FormContext{m_folder.path(), [this] { ++m_beeps; },
                        [](const QString& message) { ADD_FAILURE() << message.toStdString(); },
                        m_system.roots()});
        form->FormShow();
        m_state.SamplingTime = 1;
        return form;
    }
    SimOptions unit() const {
        SimOptions options;
        options.folder = m_folder.path();
        options.names = {"COM2"};
        return options;
    }
    // STOP, pressed once the condition holds (checked on every tick).
    void stopWhen(TForm1& form, std::function<bool()> condition) {
        auto* timer = new QTimer(&form);
        QObject::connect(timer, &QTimer::timeout, &form, [&form, condition, timer] {
            if (condition()) {
                timer->stop();
                form.dispatch(&TForm1::Button4Click);
            }
        });
        timer->start(20);
    }

    TempFolder m_folder;
    MadeUpSystem m_system;
    FormState m_state;
    TermiosPort m_port{m_folder.path(), m_system.roots()};
    CountingPump m_pump;
    int m_beeps = 0;
};

TEST_F(EndToEnd, SingleSweepAtLineRate) {
    SimUnit sim(unit());
    sim.start();
    auto form = makeForm();
    form->CheckBox1->setChecked(true);
    form->dispatch(&TForm1::Button3Click);

    EXPECT_EQ(sim.requestCount(), 601u);
    EXPECT_EQ(m_state.PlotX, 781);
    EXPECT_EQ(form->Label3->text(), QString::fromUtf8("データ取り込み終了"));
    // The monitor shows CH1 of each frame; the first frame's CH1 is the sine's start.
    const auto first = SimUnit::frame(0);
    EXPECT_EQ(form->Memo1->toPlainText().split('\n', Qt::SkipEmptyParts).first().toInt(),
              first[1] * 256 + first[2]);
    EXPECT_EQ(form->Memo1->toPlainText().split('\n', Qt::SkipEmptyParts).size(), 601);
    sim.stop();
}

TEST_F(EndToEnd, SingleSweepWithTheSaveOnLeavesThePictureAndItsNumbers) {
    const TestTimeZone zone;
    SimUnit sim(unit());
    sim.start();
    auto form = makeForm();
    form->CheckBox6->setChecked(true);
    form->Edit3->setText(QString::fromStdString((m_folder.path() / "QM").string()));
    LocalHours hours;
    form->dispatch(&TForm1::Button3Click);
    hours.end();
    sim.stop();

    EXPECT_TRUE(std::filesystem::exists(m_folder.path() / "QM0.bmp"));
    std::ifstream file(m_folder.path() / "QM0.csv", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const QStringList lines = QString::fromStdString(text.str()).split('\n');
    ASSERT_EQ(lines.size(), 1 + 601 + 1);  // header, rows, nothing after the last line end
    EXPECT_EQ(lines[0], QStringLiteral("sample,time,ch1,ch2,ch1_V,ch2_V,HH,HL,LH,LL"));
    EXPECT_TRUE(lines.back().isEmpty());
    const QRegularExpression time(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$)"));
    QString previousTime;
    for (int i = 0; i < 601; ++i) {
        const QStringList fields = lines[i + 1].split(',');
        ASSERT_EQ(fields.size(), 10) << i;
        // What the unit sent for its i-th request, every request having been answered.
        const QString expected = expectedUnitRow(i, static_cast<std::uint32_t>(i), fields[1]);
        ASSERT_EQ(lines[i + 1], expected) << "row " << i;
        ASSERT_TRUE(time.match(fields[1]).hasMatch()) << fields[1].toStdString();
        ASSERT_TRUE(hours.holds(fields[1]));
        ASSERT_GE(fields[1], previousTime);
        previousTime = fields[1];
    }
}

TEST_F(EndToEnd, UnitThatGoesAwayAndComesBackGoesOnInTheNextColumns) {
    SimOptions options = unit();
    options.vanishAfter = 20;
    options.returnAfter = 300ms;
    SimUnit sim(options);
    sim.start();
    auto form = makeForm();
    form->CheckBox5->setChecked(false);
    stopWhen(*form, [&] { return sim.requestCount() >= 25; });
    form->dispatch(&TForm1::Button3Click);

    // Every reply, before and after the absence, is a sample in the next column; only a
    // request that reached the unit as it left can have gone unanswered.
    EXPECT_GE(sim.requestCount(), 25u);
    EXPECT_LE(m_state.PlotX, 180 + sim.requestCount());
    EXPECT_GE(m_state.PlotX, 180 + sim.requestCount() - 1);
    sim.stop();
}

TEST_F(EndToEnd, SilentUnitEndsEachPassAsATimeOut) {
    SimOptions options = unit();
    options.silent = true;
    SimUnit sim(options);
    sim.start();
    auto form = makeForm();
    stopWhen(*form, [&] { return sim.requestCount() >= 1; });
    const int beeps = m_beeps;
    form->dispatch(&TForm1::Button3Click);

    // START, the time-out, STOP and the end: the pass ran to its time-out, not past it.
    EXPECT_EQ(m_beeps - beeps, 4);
    EXPECT_EQ(sim.requestCount(), 1u);
    EXPECT_EQ(m_state.PlotX, 180);
    sim.stop();
}

TEST_F(EndToEnd, UnitThatNeverComesBackLeavesTheProgramIdleBetweenTicks) {
    SimOptions options = unit();
    options.vanishAfter = 3;
    SimUnit sim(options);
    sim.start();
    auto form = makeForm();
    form->CheckBox5->setChecked(false);
    // STOP during the first pass without the unit; the pass still runs its 5 s.
    QTimer::singleShot(2000, form.get(), [&form] { form->dispatch(&TForm1::Button4Click); });
    const int wakesBefore = m_pump.wakes;
    form->dispatch(&TForm1::Button3Click);

    EXPECT_EQ(m_state.PlotX, 180 + 3);
    EXPECT_TRUE(m_port.hasGone());
    // A 50-tick pass: the waits wake for the ticks and little else.
    EXPECT_LT(m_pump.wakes - wakesBefore, 200);
    sim.stop();
}

TEST_F(EndToEnd, RandomBytesAtFullSpeedWithTheMonitorOn) {
    SimOptions options = unit();
    options.noise = true;
    SimUnit sim(options);
    sim.start();
    auto form = makeForm();
    form->CheckBox1->setChecked(true);
    form->dispatch(&TForm1::Button3Click);

    // A whole sweep of whatever frames the noise held: one column and one monitor line
    // each, everything else a reception error.
    EXPECT_EQ(form->Memo1->toPlainText().split('\n', Qt::SkipEmptyParts).size(), 601);
    EXPECT_EQ(m_state.PlotX, 781);
    EXPECT_EQ(form->Label3->text(), QString::fromUtf8("データ取り込み終了"));
    sim.stop();
}

// A START whose port cannot be had shows its message, waits 2 s and ends the program the
// way every end goes, out of the event loop with its status.
int startOnPortThatCannotBeOpened(const std::filesystem::path& folder) {
    testApp();
    const MadeUpSystem system;
    TermiosPort port(folder, system.roots());
    QtMessagePump pump;
    FormState state;
    TForm1 form(state, port, pump, FormContext{folder, [] {}, {}, system.roots()});
    form.FormShow();
    QTimer::singleShot(0, &form, [&form] { form.dispatch(&TForm1::Button3Click); });
    return QCoreApplication::exec();
}

TEST_F(EndToEnd, StartOnAMissingPortEndsTheProgramWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::filesystem::create_symlink(m_folder.path() / "no-such-device", m_folder.path() / "COM2");
    EXPECT_EXIT(std::_Exit(startOnPortThatCannotBeOpened(m_folder.path())),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(EndToEnd, PortHeldByAnotherCopyCannotBeOpened) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PseudoTerminal unitPort;
    unitPort.linkAs(m_folder.path(), "COM2");
    TermiosPort first(m_folder.path(), m_system.roots());
    ASSERT_TRUE(first.open("COM2"));
    EXPECT_EXIT(std::_Exit(startOnPortThatCannotBeOpened(m_folder.path())),
                ::testing::ExitedWithCode(0), "");
}

class WindowEnding : public ::testing::TestWithParam<int> {};

// kill, a logout or Ctrl+C in the terminal during a measurement: the measuring stops
// without another request, the program's loop returns as on a normal end, and once the
// window and its port are gone an ordinary user can open the port again. The unit is
// played here on a bare pseudo-terminal, which clears nothing by itself.
TEST_P(WindowEnding, ASignalDuringAMeasurementLeavesThePortUsable) {
    testApp();
    TempFolder folder;
    PseudoTerminal unit;
    unit.linkAs(folder.path(), "COM2");
    int requests = 0;
    int requestsAtSignal = -1;
    {
        StopSignals stopSignals;
        const MadeUpSystem system;
        TermiosPort port(folder.path(), system.roots());
        QtMessagePump pump;
        FormState state;
        TForm1 form(
            state, port, pump,
            FormContext{folder.path(), [] {},
                        [](const QString& message) { ADD_FAILURE() << message.toStdString(); },
                        system.roots()});
        endOnStopSignals(form, stopSignals);
        form.FormShow();
        state.SamplingTime = 1;

        QSocketNotifier unitSide(unit.masterFd(), QSocketNotifier::Read);
        QObject::connect(&unitSide, &QSocketNotifier::activated, &form, [&] {
            for (const std::uint8_t byte : unit.receiveAvailable()) {
                static_cast<void>(byte);
                if (++requests == 5) {
                    requestsAtSignal = requests;
                    ::kill(::getpid(), GetParam());
                }
                unit.send({0x55, 0x01, 0x2C, 0x00, 0x64, 0x05, 0x0A});
            }
        });
        QTimer::singleShot(0, &form, [&form] { form.dispatch(&TForm1::Button3Click); });
        bool late = false;
        QTimer::singleShot(20s, &form, [&] {
            late = true;
            state.Measuring = 0;
            QCoreApplication::exit(1);
        });
        QApplication::exec();
        EXPECT_FALSE(late) << "the program did not end";
        EXPECT_EQ(state.Measuring, 0);
    }
    EXPECT_EQ(requestsAtSignal, 5);
    EXPECT_EQ(requests, requestsAtSignal) << "a request went out after the signal";
    const auto opened = openAsOrdinaryUser(unit.slavePath(), folder.path() / "open.txt", 10s);
    std::ifstream said(folder.path() / "open.txt");
    EXPECT_EQ(opened, 0) << std::string(std::istreambuf_iterator<char>(said), {});
}

INSTANTIATE_TEST_SUITE_P(Signals, WindowEnding, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
