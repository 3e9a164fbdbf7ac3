// The data folder: its default place, and what --fresh may and may not empty.
#include "app/board/data_folder.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>
#include <ostream>

#include <fstream>
#include <optional>
#include <string>

#include "tests/support/cli_run.h"
#include "tests/support/subprocess.h"

namespace xpromo {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = getenv(name))
            old_ = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class DataFolder : public ::testing::Test {
protected:
    static void Touch(const fs::path& p) { std::ofstream(p) << "x"; }
    apptest::TempDir temp_;
    const fs::path root_ = temp_.Path();
};

TEST_F(DataFolder, DefaultFollowsXdgThenHome) {
    {
        ScopedEnv xdg("XDG_DATA_HOME", "/srv/data");
        ScopedEnv home("HOME", "/home/player");
        EXPECT_EQ(app::DefaultDataFolder(), fs::path("/srv/data/xpromo"));
    }
    {
        // A relative XDG_DATA_HOME is invalid and ignored.
        ScopedEnv xdg("XDG_DATA_HOME", "relative/data");
        ScopedEnv home("HOME", "/home/player");
        EXPECT_EQ(app::DefaultDataFolder(), fs::path("/home/player/.local/share/xpromo"));
    }
    {
        ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
        ScopedEnv home("HOME", std::nullopt);
        EXPECT_THROW(app::DefaultDataFolder(), std::runtime_error);
    }
}

TEST_F(DataFolder, EmptyingRemovesWhatXpromoWrote) {
    const fs::path data = root_ / "data";
    fs::create_directories(data / "WebViewData");
    for (const char* name :
         {"settings.sqlite", "settings.sqlite-wal", "settings.sqlite-shm", "embedded-server-port",
          ".embedded-server-port.tmp-12-34-0", "board_reports.txt", ".board_reports.txt.tmp-1-2-3",
          "WebViewData/0.jpg", "WebViewData/11.jpg", "WebViewData/webViewLinkData.csv",
          "WebViewData/.3.jpg.tmp-12-34-5"}) {
        Touch(data / name);
    }

    app::EmptyDataFolder(data);

    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_TRUE(fs::is_empty(data));

    // A missing folder is simply created.
    app::EmptyDataFolder(root_ / "new" / "data");
    EXPECT_TRUE(fs::is_directory(root_ / "new" / "data"));
}

struct ForeignCase {
    const char* name;
    const char* entry;  // what the folder holds besides xpromo's own files
    bool folder = false;
    bool link = false;
};

// A failing case names itself in the first line of its message.
void PrintTo(const ForeignCase& c, std::ostream* os) {
    *os << c.name;
}

class ForeignEntry : public ::testing::TestWithParam<ForeignCase> {};

// Anything xpromo did not write keeps the whole folder as it is, and the refusal names it.
TEST_P(ForeignEntry, RefusesAndDeletesNothing) {
    const ForeignCase& c = GetParam();
    apptest::TempDir temp;
    const fs::path data = temp / "data";
    const fs::path outside = temp / "outside";
    fs::create_directories(data / "WebViewData");
    fs::create_directories(outside);
    std::ofstream(outside / "keep.txt") << "x";
    std::ofstream(data / "settings.sqlite") << "x";
    std::ofstream(data / "WebViewData" / "0.jpg") << "x";
    const fs::path foreign = data / c.entry;
    if (c.link) {
        fs::create_directory_symlink(outside, foreign);
    } else if (c.folder) {
        fs::create_directories(foreign);
    } else {
        std::ofstream(foreign) << "precious";
    }

    try {
        app::EmptyDataFolder(data);
        ADD_FAILURE() << "not refused";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find(foreign.string()), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::exists(fs::symlink_status(foreign)));
    EXPECT_TRUE(fs::exists(data / "settings.sqlite"));
    EXPECT_TRUE(fs::exists(data / "WebViewData" / "0.jpg"));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

const ForeignCase kForeign[] = {
    {.name = "FileBesideTheSettings", .entry = "notes.txt"},
    {.name = "FileInTheCache", .entry = "WebViewData/holiday.png"},
    {.name = "Subfolder", .entry = "photos", .folder = true},
    {.name = "SymlinkOut", .entry = "link", .link = true},
    {.name = "SettingsLookalike", .entry = "settings.sqlite.bak"},
};
INSTANTIATE_TEST_SUITE_P(Cases, ForeignEntry, ::testing::ValuesIn(kForeign),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(DataFolder, WithHomeUnsetTheHomeFolderIsStillRefused) {
    const passwd* pw = getpwuid(getuid());
    ASSERT_TRUE(pw && pw->pw_dir);
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_THROW(app::EmptyDataFolder(pw->pw_dir), std::invalid_argument);
}

TEST_F(DataFolder, RefusesRootHomeAndWhatHoldsHome) {
    const fs::path home = root_ / "home" / "player";
    fs::create_directories(home);
    Touch(home / "precious.txt");
    fs::create_directory_symlink(home, root_ / "alias");
    ScopedEnv env("HOME", home.string());

    for (const fs::path& p : {fs::path("/"), fs::path(""), home, home / "", root_ / "home",
                              home / ".." / "player", root_ / "alias"}) {
        SCOPED_TRACE(p.string());
        EXPECT_THROW(app::EmptyDataFolder(p), std::invalid_argument);
    }
    EXPECT_TRUE(fs::exists(home / "precious.txt"));

    Touch(root_ / "file");
    EXPECT_THROW(app::EmptyDataFolder(root_ / "file"), std::invalid_argument);
}

// Without --fresh too: the board's files would land among everyone's.
TEST_F(DataFolder, TheRootAndTheHomeFolderAreNoDataFolderForBoardOrPlay) {
    const fs::path home = root_ / "home" / "player";
    fs::create_directories(home);
    ScopedEnv env("HOME", home.string());
    const std::string scene = (fs::path(XPROMO_SOURCE_DIR) / "samples/scenes/ads.json").string();
    for (const fs::path& p : {fs::path("/"), fs::path("//tmp/.."), home}) {
        SCOPED_TRACE(p.string());
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"board", "--data", p.string(), "--out",
                                       (root_ / "out").string()},
              std::vector<std::string>{"play", scene, "--data", p.string()}}) {
            const apptest::CliRun r = apptest::RunXpromo(args);
            EXPECT_EQ(r.status, 2) << args[0];
            EXPECT_NE(r.err.find("refusing the data folder '" + p.string() + "': it is the "),
                      std::string::npos)
                << r.err;
        }
    }
    EXPECT_TRUE(fs::is_empty(home));
    EXPECT_FALSE(fs::exists(root_ / "out"));
    EXPECT_EQ(app::DataFolderProblem(root_ / "data"), "");
    std::string deep = root_.string();
    for (int i = 0; i < 3000; ++i)
        deep += "/a";
    EXPECT_NE(app::DataFolderProblem(deep).find("cannot resolve the data folder"),
              std::string::npos);
}

}  // namespace
}  // namespace xpromo
