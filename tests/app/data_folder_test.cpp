#include "app/data_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <string>

#include "subprocess.h"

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

TEST_F(DataFolder, EmptyingRemovesTheContentsOnly) {
    const fs::path data = root_ / "data";
    const fs::path outside = root_ / "outside";
    fs::create_directories(data / "WebViewData");
    fs::create_directories(outside);
    Touch(data / "settings.sqlite");
    Touch(data / "WebViewData" / "0.jpg");
    Touch(outside / "keep.txt");
    fs::create_directory_symlink(outside, data / "link");

    app::EmptyDataFolder(data);

    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_TRUE(fs::is_empty(data));
    EXPECT_TRUE(fs::exists(outside / "keep.txt")) << "a symlink must not be followed";

    // A missing folder is simply created.
    app::EmptyDataFolder(root_ / "new" / "data");
    EXPECT_TRUE(fs::is_directory(root_ / "new" / "data"));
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

}  // namespace
