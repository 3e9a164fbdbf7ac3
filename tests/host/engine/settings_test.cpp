// Stored settings: in memory for unit tests, in SQLite for everything else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "scratch_dir.h"
#include "xpromo/host/engine/engine.h"
#include "xpromo/host/storage/files.h"
#include "xpromo/host/storage/settings.h"

namespace xpromo {
namespace {

namespace fs = std::filesystem;
using enginetest::Slurp;
using enginetest::TempDir;

// Another program's connection to `file` after running `sql` on it; nullptr, with a failure,
// when either fails. Closing it is the caller's (sqlite3_close takes nullptr too).
sqlite3* OtherProgram(const fs::path& file, const char* sql) {
    // Stays null until sqlite3_open fills it in, so a caller that gets nullptr back knows that a
    // failure has already been recorded for the test.
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        // SQLite normally hands back a handle even when opening fails, which is why the message
        // can be read from it and it still has to be closed. The message belongs to the handle, so
        // it is read before the close.
        ADD_FAILURE() << file << ": " << sqlite3_errmsg(db);
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

// One kind of store for the parameterized tests: the name ends up in the test's name and in
// failure output, and make opens a store at the given path.
struct SettingsFactory {
    const char* name;
    std::function<std::unique_ptr<platform::SettingsStore>(const fs::path&)> make;
};

// GoogleTest finds this by argument-dependent lookup and prints the parameter by name instead of
// dumping its bytes.
void PrintTo(const SettingsFactory& c, std::ostream* os) {
    *os << c.name;
}

// GoogleTest builds a new fixture for each test and parameter, so no store sees a file left by
// another.
class SettingsContract : public testing::TestWithParam<SettingsFactory> {
protected:
    TempDir dir;
};

TEST_P(SettingsContract, KeepsIntsAndStringsApartAndDeletes) {
    auto store = GetParam().make(dir.Path() / host::kSettingsFileName);
    EXPECT_FALSE(store->HasKey("webView_Version"));
    // A fallback of -1 rather than 0 tells a missing key apart from a stored zero.
    EXPECT_EQ(store->GetInt("webView_Version", -1), -1);
    store->SetInt("webView_Version", 12);
    // An empty string is a value, not an absence: below, HasKey must be true and GetString must
    // return "" instead of the fallback.
    store->SetString("name", "");
    // Quotes, semicolons and a comment marker must come back unchanged, which fails if the value
    // is ever pasted into the SQL text.
    store->SetString("quote", "it's \"x\"; DROP TABLE settings; --");
    EXPECT_EQ(store->GetInt("webView_Version"), 12);
    EXPECT_TRUE(store->HasKey("name"));
    EXPECT_EQ(store->GetString("name", "fallback"), "");
    EXPECT_EQ(store->GetString("quote"), "it's \"x\"; DROP TABLE settings; --");
    // A value of the other kind reads as the fallback.
    EXPECT_EQ(store->GetString("webView_Version", "none"), "none");
    EXPECT_EQ(store->GetInt("quote", 5), 5);
    store->SetString("webView_Version", "13");  // a set replaces the kind too
    EXPECT_EQ(store->GetInt("webView_Version", -1), -1);
    store->SetInt("min", INT32_MIN);
    EXPECT_EQ(store->GetInt("min"), INT32_MIN);
    store->DeleteKey("quote");
    // Deleting an absent key must pass quietly; an exception here would fail the test.
    store->DeleteKey("never there");
    EXPECT_FALSE(store->HasKey("quote"));
}

// The last argument turns each parameter into the test's suffix, Memory or Sqlite. GoogleTest
// needs these suffixes to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Stores, SettingsContract,
    testing::Values(
        SettingsFactory{"Memory",
                        [](const fs::path&) { return std::make_unique<host::MemorySettings>(); }},
        SettingsFactory{
            "Sqlite", [](const fs::path& p) { return std::make_unique<host::SqliteSettings>(p); }}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(SqliteSettings, ValuesSurviveReopeningTheFileThroughTheEngine) {
    TempDir dir;
    host::EngineOptions options;
    // The test does not create this subfolder itself; it leaves that to the engine.
    options.dataFolder = dir.Path() / "data";
    options.persistentSettings = true;
    {
        // The enclosing block destroys this engine before the second one starts, so the values
        // read at the end can only come from the file.
        host::Engine engine(options);
        engine.Settings().SetInt("webView_Version", 7);
        engine.Settings().SetString("stamp", "2024-01-02 03:04:05");
        // Another connection sees the committed values and the write-ahead journal.
        sqlite3* db = nullptr;
        fs::path file = dir.Path() / "data" / host::kSettingsFileName;
        // Read-only mode never creates a file, so a missing database fails here instead of turning
        // up as a new, empty one.
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        // One row carries both answers: the subquery reads the journal mode, and typeof gives the
        // storage class SQLite really used, so a number saved as text would show up.
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "SELECT (SELECT journal_mode FROM pragma_journal_mode), "
                                     "typeof(value) FROM settings WHERE key = 'webView_Version'",
                                     -1, &s, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal");
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)), "integer");
        // The column texts belong to the statement, so they are compared before this.
        // sqlite3_close refuses a connection that still has an open statement.
        sqlite3_finalize(s);
        sqlite3_close(db);
    }
    EXPECT_TRUE(fs::exists(dir.Path() / "data" / host::kSettingsFileName));
    host::Engine again(options);
    EXPECT_EQ(again.Settings().GetInt("webView_Version"), 7);
    EXPECT_EQ(again.Settings().GetString("stamp"), "2024-01-02 03:04:05");
}

TEST(SqliteSettings, ACorruptFileIsRefusedAndLeftAsItWas) {
    TempDir dir;
    fs::path file = dir.Path() / host::kSettingsFileName;
    const std::string garbage = "this is not a database, but it is somebody's file\n";
    host::WriteFileAtomic(file, std::string_view(garbage));
    try {
        host::SqliteSettings settings(file);
        ADD_FAILURE() << "opened a corrupt file";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), testing::StartsWith("'" + file.string() +
                                                  "' is not a valid settings database"));
    }
    host::EngineOptions options;
    options.dataFolder = dir.Path();
    options.persistentSettings = true;
    // The engine has to pass the store's refusal on, not start with empty settings.
    EXPECT_THROW(host::Engine engine(options), std::runtime_error);
    EXPECT_EQ(Slurp(file), garbage);
    // A count of one entry shows that neither attempt left a journal, backup or replacement beside
    // the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(SqliteSettings, ADatabaseOfAnotherShapeIsRefused) {
    TempDir dir;
    fs::path file = dir.Path() / "other.sqlite";
    // A sound SQLite file whose table has the right name but lacks the key and value columns. It
    // is closed at once, so a lock cannot be the reason for the refusal.
    sqlite3_close(OtherProgram(file, "CREATE TABLE settings (a, b)"));
    EXPECT_THROW(host::SqliteSettings settings(file), std::runtime_error);
}

// A healthy database held by another process is waited for, then reported as locked, never as
// invalid; a folder that cannot hold it is reported as such.
TEST(SqliteSettings, ALockOrAnUnopenableFileIsSaidAsSuch) {
    TempDir dir;
    const fs::path file = dir.Path() / host::kSettingsFileName;
    { host::SqliteSettings(file).SetInt("webView_Version", 3); }
    // Under write-ahead logging readers carry on beside a writer, so the journal mode is changed
    // first; the exclusive transaction then keeps readers out too. The update to 4 is never
    // committed.
    sqlite3* other = OtherProgram(file,
                                  "PRAGMA journal_mode = DELETE; PRAGMA locking_mode = EXCLUSIVE;"
                                  "BEGIN EXCLUSIVE; UPDATE settings SET value = 4;");
    ASSERT_NE(other, nullptr);
    try {
        // The second argument is the wait in milliseconds: 50 appears in the message as 0.05 s.
        host::SqliteSettings settings(file, 50);
        ADD_FAILURE() << "opened a database locked by another connection";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("is locked by another process (waited 0.05 s)"));
        EXPECT_THAT(e.what(), testing::Not(testing::HasSubstr("not a valid")));
    }
    // Closing rolls the open transaction back, so the next read finds 3, not 4.
    sqlite3_close(other);
    EXPECT_EQ(host::SqliteSettings(file).GetInt("webView_Version"), 3);

    try {
        // SQLite can create a missing file but not a missing folder.
        host::SqliteSettings settings(dir.Path() / "missing" / "settings.sqlite");
        ADD_FAILURE() << "opened a file in a folder that does not exist";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), testing::StartsWith("cannot open settings database"));
    }
}

// A write that another connection's write lock refuses throws and changes nothing, though the
// store answered from memory before it; once the lock is gone, writes work again.
TEST(SqliteSettings, AWriteRefusedByALockThrowsAndLeavesTheOldValue) {
    TempDir dir;
    const fs::path file = dir.Path() / host::kSettingsFileName;
    host::SqliteSettings settings(file, 50);
    settings.SetInt("webView_Version", 3);
    settings.SetString("stamp", "old");
    settings.SetString("gone", "kept");
    // Reads through the same store that attempted the write, so a remembered value changed before
    // the database refused would be caught.
    auto unchanged = [&settings](const std::string& after) {
        EXPECT_EQ(settings.GetInt("webView_Version"), 3) << after;
        EXPECT_EQ(settings.GetString("stamp"), "old") << after;
        EXPECT_EQ(settings.GetString("gone"), "kept") << after;
        EXPECT_FALSE(settings.HasKey("fresh")) << after;
    };
    unchanged("before the lock");

    // Takes the write lock at once without changing anything; readers are still let in.
    sqlite3* other = OtherProgram(file, "BEGIN IMMEDIATE");
    ASSERT_NE(other, nullptr);
    struct Refused {
        std::string error;
        std::function<void()> write;
    };
    // The cases cover a change of kind in both directions, a delete and a new key. The lambdas
    // only run in the loop below, while the lock is held.
    const Refused refused[] = {
        {"could not store 'webView_Version'", [&] { settings.SetString("webView_Version", "4"); }},
        {"could not store 'stamp'", [&] { settings.SetInt("stamp", 1); }},
        {"could not delete 'gone'", [&] { settings.DeleteKey("gone"); }},
        {"could not store 'fresh'", [&] { settings.SetInt("fresh", 1); }},
    };
    for (const Refused& r : refused) {
        try {
            r.write();
            ADD_FAILURE() << "wrote past the lock: " << r.error;
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(r.error));
        }
        // Checked after each refusal, so a stray change is reported with the write that caused it.
        unchanged(r.error);
    }
    sqlite3_close(other);  // rolls back

    settings.SetInt("webView_Version", 5);
    EXPECT_EQ(settings.GetInt("webView_Version"), 5);
    // A second store has no memory of the first one's values, so it shows what reached the file.
    host::SqliteSettings reopened(file);
    EXPECT_EQ(reopened.GetInt("webView_Version"), 5);
    EXPECT_EQ(reopened.GetString("gone"), "kept");
}

// Values another program wrote: a REAL or a BLOB is there but neither an int nor a string, an
// integer wider than 32 bits is cut as GetInt always cut it, on the first read and the next.
TEST(SqliteSettings, ValuesOfOtherTypesReadTheSameEveryTime) {
    TempDir dir;
    const fs::path file = dir.Path() / host::kSettingsFileName;
    { host::SqliteSettings(file).SetInt("webView_Version", 1); }
    // 4294967301 is 2^32 + 5, so keeping the low 32 bits leaves 5.
    sqlite3_close(OtherProgram(file,
                               "INSERT INTO settings (key, value) VALUES "
                               "('real', 2.5), ('blob', x'00ff'), ('wide', 4294967301)"));

    struct Stored {
        const char* key;
        std::int32_t asInt;
        const char* asString;
    };
    // Here -1 and "none" are the fallbacks passed below. The wide number is still an integer, so
    // only its string read falls back.
    const Stored stored[] = {{"real", -1, "none"}, {"blob", -1, "none"}, {"wide", 5, "none"}};
    host::SqliteSettings settings(file);
    // The second round catches a store that remembers a value after the first read and then
    // answers differently from memory.
    for (int read = 1; read <= 2; ++read) {
        for (const Stored& s : stored) {
            EXPECT_TRUE(settings.HasKey(s.key)) << s.key << " read " << read;
            EXPECT_EQ(settings.GetInt(s.key, -1), s.asInt) << s.key << " read " << read;
            EXPECT_EQ(settings.GetString(s.key, "none"), s.asString) << s.key << " read " << read;
        }
    }
}

}  // namespace
}  // namespace xpromo
