// A bench on Linux (the window with its feed, the simulated unit) and a watcher on Windows
// (qm74.exe --watch under wine on a virtual display) on a broker of the test's own: after a
// sweep the watcher's saved picture has the bench's plot, pixel for pixel, and its numbers.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "broker.h"
#include "childprocess.h"
#include "madeupsystem.h"
#include "parrecord.h"
#include "plot.h"
#include "pseudoterminal.h"
#include "publisher.h"
#include "qtapp.h"
#include "qtmessagepump.h"
#include "seriallabel.h"
#include "settingsfile.h"
#include "simunit.h"
#include "termiosport.h"
#include "tform1.h"
#include "windowpublisher.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Wine's first prefix takes about 20 s, the window's start a few more.
constexpr auto kSubscribedDeadline = 120s;
constexpr auto kSavedDeadline = 60s;

std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool eventually(const std::function<bool()>& condition, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(200ms);
    }
    return true;
}

std::vector<std::string> environment() {
    std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"};
    for (const char* name : {"HOME", "TMPDIR", "XDG_CACHE_HOME", "QM74_WINE_CACHE"}) {
        if (const char* value = std::getenv(name)) {
            env.push_back(std::string(name) + "=" + value);
        }
    }
    return env;
}

// The watcher's settings: the default colours, both channels, dots, one sweep and the
// automatic save, as the window writes them.
bool writeWatcherSettings(const fs::path& file) {
    ParRecordBytes record{};
    record[kPortDigitByte] = '1';
    encodeColor(record, kCh1ColorByte, clGreen);
    encodeColor(record, kCh2ColorByte, clOlive);
    encodeSamplingTime(record, 1);
    for (const Option option : kStoredOptions) {
        encodeOption(record, option, option != Option::LineMode);
    }
    return SaveSettings(file, record);
}

TEST(BenchOnLinuxWatcherUnderWine, SeeTheSamePlot) {
    testApp();
    TempFolder folder;
    const fs::path benchFolder = folder.path() / "bench";
    const fs::path run = folder.path() / "run";
    const fs::path brokerFolder = folder.path() / "broker";
    for (const fs::path& made : {benchFolder, run, brokerFolder}) {
        fs::create_directory(made);
    }
    fs::copy_file(fs::path(QM74_WINDOWS_BUILD) / "qm74.exe", run / "qm74.exe");
    ASSERT_TRUE(writeWatcherSettings(run / "qm74.par"));

    Broker broker(brokerFolder);
    // Subscriptions in its log: the sweep starts once the watcher has subscribed.
    std::ofstream(brokerFolder / "mosquitto.conf", std::ios::app) << "log_type all\n";
    broker.start();

    // The watcher, its current folder the run's, where it saves; closed as a user closes it
    // once the test asks for that.
    const fs::path closeRequest = run / "close.request";
    const std::string script =
        "cd \"$1\" && { wine ./qm74.exe --watch \"$2\" & }; "
        "until [ -e close.request ]; do sleep 0.2; done; "
        "wine taskkill /im qm74.exe; wait";
    std::ofstream(folder.path() / "watch.sh") << script << '\n';
    ChildProcess wine({"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", QM74_WINE_RUNNER,
                       "--timeout", "300", "--script", (folder.path() / "watch.sh").string(),
                       run.string(), broker.url("lab/bench3")},
                      environment(), folder.path() / "wine.log");
    const auto wineLog = [&] { return readFile(folder.path() / "wine.log"); };
    ASSERT_TRUE(eventually(
        [&] {
            return readFile(brokerFolder / "broker.log").find("Received SUBSCRIBE") !=
                   std::string::npos;
        },
        kSubscribedDeadline))
        << wineLog() << readFile(brokerFolder / "broker.log");
    // Its acknowledgement on the way back.
    std::this_thread::sleep_for(1s);

    // The bench: the window with its feed, one sweep against the simulated unit.
    std::ostringstream said;
    int status = 0;
    std::string error;
    const auto config = publishConfig({broker.url("lab/bench3"), "", ""}, error);
    ASSERT_TRUE(config) << error;
    const auto publisher = launchPublisher(*config, "qm74", said, status);
    ASSERT_TRUE(publisher) << said.str();
    const auto listener = windowListener(publisher.get());
    SimOptions unit;
    unit.folder = benchFolder;
    unit.names = {"COM2"};
    SimUnit sim(unit);
    sim.start();
    MadeUpSystem system;
    {
        FormState state;
        TermiosPort port(benchFolder, system.roots());
        QtMessagePump pump;
        TForm1 bench(
            state, port, pump,
            FormContext{benchFolder,
                        [] {},
                        [](const QString& message) { ADD_FAILURE() << message.toStdString(); },
                        system.roots(),
                        {},
                        listener.get()});
        bench.FormShow();
        bench.CheckBox5->setChecked(true);
        bench.CheckBox6->setChecked(true);
        bench.Edit3->setText(QString::fromStdString((benchFolder / "QM").string()));
        state.SamplingTime = 1;
        bench.dispatch(&TForm1::Button3Click);
    }
    sim.stop();
    ASSERT_TRUE(fs::exists(benchFolder / "QM0.bmp"));

    // The watcher saves the picture, then its numbers.
    const bool saved = eventually(
        [&] {
            return readFile(run / "QM0.csv").size() == readFile(benchFolder / "QM0.csv").size();
        },
        kSavedDeadline);
    std::ofstream(closeRequest).put('\n');
    if (!wine.wait(60s)) {
        wine.terminate(10s);
    }
    ASSERT_TRUE(saved) << wineLog();

    EXPECT_EQ(readFile(run / "QM0.csv"), readFile(benchFolder / "QM0.csv"));
    const QImage benchPicture(QString::fromStdString((benchFolder / "QM0.bmp").string()));
    const QImage watcherPicture(QString::fromStdString((run / "QM0.bmp").string()));
    ASSERT_FALSE(watcherPicture.isNull()) << wineLog();
    int differ = 0;
    for (int y = kPlotTop; y <= kPlotBottom; ++y) {
        for (int x = kPlotLeft; x <= kPlotRight + 1; ++x) {
            differ += watcherPicture.pixel(x, y) != benchPicture.pixel(x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(differ, 0) << wineLog();
    // The watcher has no serial line: its label is gone, also from the picture.
    EXPECT_GT(serialLineInk(benchPicture), 0);
    EXPECT_EQ(serialLineInk(watcherPicture), 0);
}

}  // namespace
