// scripts/setup: who may install, and what a user without root is told.
#include "support/test_game.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace rl::test {
namespace {

std::string readAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeTool(const fs::path& p, const std::string& body) {
    writeFile(p, "#!/bin/bash\n" + body + "\n");
    chmod(p.c_str(), 0755);
}

struct SetupCase {
    const char* name;
    bool installed; // every package already there
    const char* uid;
    bool hasSudo;
    int code;
    const char* stderrHas;
    const char* rootRan; // what ran as root, in order ("" for nothing)
};

void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.name; }

class Setup : public ::testing::TestWithParam<SetupCase> {};

// The script runs on a PATH of stand-ins only, so no package is looked up or installed.
TEST_P(Setup, InstallsOnlyWhenItMayAndSaysWhatToRunOtherwise) {
    const SetupCase& c = GetParam();
    TempDir d;
    fs::path bin = d.path / "bin", ran = d.path / "ran";
    fs::create_directories(bin);
    fs::create_symlink("/usr/bin/grep", bin / "grep");
    fs::create_symlink("/usr/bin/env", bin / "env");
    writeTool(bin / "id", std::string("echo ") + c.uid);
    writeTool(bin / "dpkg-query", c.installed ? "printf 'install ok installed'" : "exit 1");
    // apt-get records the environment it got, which is what sudo must pass on.
    writeTool(bin / "apt-get", "echo \"DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-} apt-get $1\" >> '" + ran.string() + "'");
    // Like sudo, the stand-in drops the caller's environment.
    if (c.hasSudo) writeTool(bin / "sudo", "exec /usr/bin/env -i PATH='" + bin.string() + "' \"$@\"");
    std::string cmd = "PATH=" + bin.string() + " /bin/bash " + RL_SOURCE_DIR + "/scripts/setup >/dev/null 2>'" +
                      (d.path / "err").string() + "'";
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.code);
    std::string err = readAll(d.path / "err");
    EXPECT_NE(err.find(c.stderrHas), std::string::npos) << err;
    EXPECT_EQ(readAll(ran), c.rootRan);
}

constexpr const char* kInstalled = "DEBIAN_FRONTEND=noninteractive apt-get update\n"
                                   "DEBIAN_FRONTEND=noninteractive apt-get install\n";

INSTANTIATE_TEST_SUITE_P(
    All, Setup,
    ::testing::Values(SetupCase{"AllThereForAnyUser", true, "1000", false, 0, "", ""},
                      SetupCase{"Root", false, "0", false, 0, "", kInstalled},
                      SetupCase{"UserWithSudo", false, "1000", true, 0, "", kInstalled},
                      SetupCase{"UserWithoutSudo", false, "1000", false, 1,
                                "as root, run:\n  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y "
                                "--no-install-recommends build-essential cmake",
                                ""}),
    [](const auto& tc) { return std::string(tc.param.name); });

} // namespace
} // namespace rl::test
