/*
 * Starts a copy of the running test program as nobody, limited to the current test, and turns its
 * result into an assertion. The copy is not root and would fail at the first check here, so the
 * calling test has to branch on its user before calling.
 */
#include "ordinaryuser.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "childprocess.h"
#include "pseudoterminal.h"

namespace fs = std::filesystem;

::testing::AssertionResult passesAsOrdinaryUser() {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr) {
        return ::testing::AssertionFailure() << "needs root and the user nobody";
    }
    // Null outside a running test, so this may be called only from within one.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();

    // A copy in a folder of its own that nobody may enter: the build tree may be closed.
    TempFolder folder;
    fs::permissions(folder.path(), fs::perms(0755));
    const fs::path program = folder.path() / "tests";
    // This link names the running program whatever its path or the current folder.
    fs::copy_file("/proc/self/exe", program);
    fs::permissions(program, fs::perms(0755));
    const fs::path output = folder.path() / "output.txt";

    // The output file is opened before setpriv changes the user, so nobody needs no right to write
    // in the folder.
    const auto status = runToEnd(asUser(nobody->pw_uid, nobody->pw_gid, {program.string(), filter}),
                                 sanitizerEnvironment(), output, std::chrono::seconds(60));
    std::ifstream in(output);
    const std::string said{std::istreambuf_iterator<char>(in), {}};
    // A filter that matched nothing would pass as well.
    if (status == 0 && said.find("[  PASSED  ] 1 test.") != std::string::npos) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "as nobody: " << said;
}
