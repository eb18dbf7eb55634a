/*
 * Checks how the program finds its data folder and where it puts its logs. The executable's path
 * is turned into an ordered list of candidate folders, and the search takes the first one that
 * holds the marker file. A folder given by the user replaces that list altogether. A failed search
 * returns an empty root, the places tried and an error text. The log folder is worked out from two
 * plain strings passed in, so no test has to change the environment.
 */
#include "main/data_paths.h"

#include "support/test_game.h"

#include <gtest/gtest.h>

namespace rl::main {
namespace {

using test::TempDir;
using test::writeFile;
namespace fs = std::filesystem;

using Paths = std::vector<fs::path>;

TEST(DataPaths, CandidatesFollowTheExecutableFromBuildTreeToPrefix) {
    struct Case {
        const char* exe;
        Paths expected;
    };
    // Candidates are data/ beside the executable, then one and two folders up, then the share/
    // folders. The prefix's own share/ is listed only for an executable in bin/. At the filesystem
    // root the parents are the same folder, so /data appears once, and an empty path leaves just
    // the system folder.
    const Case cases[] = {
        {"/src/ridgeline/build/ridgeline",
         {"/src/ridgeline/build/data", "/src/ridgeline/data", "/src/data", "/usr/share/ridgeline"}},
        // A relocated prefix finds its own share/ before the system's.
        {"/opt/rl/bin/ridgeline",
         {"/opt/rl/bin/data", "/opt/rl/data", "/opt/data", "/opt/rl/share/ridgeline", "/usr/share/ridgeline"}},
        // Installed: the prefix's share/ is the system's, named once.
        {"/usr/bin/ridgeline", {"/usr/bin/data", "/usr/data", "/data", "/usr/share/ridgeline"}},
        {"/ridgeline", {"/data", "/usr/share/ridgeline"}},
        {"", {"/usr/share/ridgeline"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dataCandidates(c.exe), c.expected) << c.exe;
}

struct Tree {
    TempDir dir;
    fs::path add(const std::string& root) {
        // The marker file alone makes a folder count as data; its content here is just an empty
        // object.
        writeFile(dir.path / root / kDataMarker, "{}");
        return dir.path / root;
    }
};

TEST(DataPaths, TheFirstFolderHoldingTheDataWins) {
    Tree t;
    fs::create_directories(t.dir.path / "prefix/bin/data/config"); // a data/ without the marker
    const fs::path installed = t.add("prefix/share/ridgeline");
    const fs::path exe = t.dir.path / "prefix/bin/ridgeline";

    DataRoot r = findDataRoot("", dataCandidates(exe));
    EXPECT_EQ(r.root, installed);
    EXPECT_TRUE(r.error.empty());
    // Folders that were passed over are reported as well, so tried starts with the data/ that has
    // no marker.
    EXPECT_EQ(r.tried.front(), (t.dir.path / "prefix/bin/data").lexically_normal());

    // A build tree beside the executable comes before the installed data.
    const fs::path built = t.add("prefix/data");
    // prefix/data is the second candidate and share/ comes later, so adding it changes the answer
    // for the same executable.
    EXPECT_EQ(findDataRoot("", dataCandidates(exe)).root, built.lexically_normal());
}

TEST(DataPaths, NoDataNamesEveryPlaceTried) {
    Tree t;
    const Paths candidates = {t.dir.path / "a", t.dir.path / "b"};
    // One candidate exists without the marker and the other does not exist at all; both must be
    // named in the error.
    fs::create_directories(t.dir.path / "a");
    DataRoot r = findDataRoot("", candidates);
    EXPECT_TRUE(r.root.empty());
    EXPECT_EQ(r.tried, candidates);
    for (const auto& c : candidates)
        EXPECT_NE(r.error.find(c.string()), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("--data DIR"), std::string::npos) << r.error;
}

TEST(DataPaths, AGivenFolderIsTheOnlyOneTried) {
    Tree t;
    const fs::path good = t.add("good");
    // A given folder needs no candidates, so the list may be empty.
    EXPECT_EQ(findDataRoot(good.string(), {}).root, good);

    // No falling back to another copy of the data when --data names a wrong folder.
    fs::create_directories(t.dir.path / "empty");
    // The good folder is offered as a candidate and must still be ignored.
    DataRoot r = findDataRoot((t.dir.path / "empty").string(), {good});
    EXPECT_TRUE(r.root.empty());
    EXPECT_EQ(r.tried, Paths{t.dir.path / "empty"});
    EXPECT_NE(r.error.find("--data " + (t.dir.path / "empty").string()), std::string::npos) << r.error;
    EXPECT_NE(r.error.find(kDataMarker), std::string::npos) << r.error;
}

TEST(DataPaths, LogFolderFollowsTheXdgRules) {
    struct Case {
        const char* state;
        const char* home;
        const char* expected; // "" when there is none
    };
    const Case cases[] = {
        {"/s", "/h", "/s/ridgeline"},
        {nullptr, "/h", "/h/.local/state/ridgeline"},
        {"", "/h", "/h/.local/state/ridgeline"},
        {"relative/state", "/h", "/h/.local/state/ridgeline"}, // relative values are ignored
        {"/s", nullptr, "/s/ridgeline"},
        {nullptr, nullptr, ""},
        {"", "", ""},
        {nullptr, "relative-home", ""},
    };
    for (const Case& c : cases) {
        std::string why;
        fs::path got = logFolder(c.state, c.home, why);
        // A null pointer must not be streamed as text, so unset values are printed as a word
        // instead.
        EXPECT_EQ(got, fs::path(c.expected)) << (c.state ? c.state : "(unset)") << " " << (c.home ? c.home : "(unset)");
        // A reason is given exactly when there is no folder: why is empty for every case that
        // expects a path.
        EXPECT_EQ(why.empty(), *c.expected != '\0') << why;
    }
}

} // namespace
} // namespace rl::main
