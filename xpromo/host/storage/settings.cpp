// Stored settings: in memory for unit tests, in SQLite for everything else.
#include "xpromo/host/storage/settings.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <stdexcept>
#include <utility>

namespace xpromo::host {

bool MemorySettings::HasKey(std::string_view key) const {
    return values_.find(key) != values_.end();
}

// A key that holds a string yields the fallback, just like a missing key; nothing is converted.
// SqliteSettings follows the same rule.
std::int32_t MemorySettings::GetInt(std::string_view key, std::int32_t fallback) const {
    auto it = values_.find(key);
    if (it == values_.end())
        return fallback;
    if (auto* v = std::get_if<std::int32_t>(&it->second))
        return *v;
    return fallback;
}

void MemorySettings::SetInt(std::string_view key, std::int32_t value) {
    // Replaces the old value even if it had the other type: after SetString and then SetInt on one
    // key, GetString gives its fallback.
    values_.insert_or_assign(std::string(key), value);
}

std::string MemorySettings::GetString(std::string_view key, std::string_view fallback) const {
    auto it = values_.find(key);
    if (it == values_.end())
        return std::string(fallback);
    if (auto* v = std::get_if<std::string>(&it->second))
        return *v;
    return std::string(fallback);
}

void MemorySettings::SetString(std::string_view key, std::string_view value) {
    values_.insert_or_assign(std::string(key), std::string(value));
}

void MemorySettings::DeleteKey(std::string_view key) {
    auto it = values_.find(key);
    if (it != values_.end())
        values_.erase(it);
}

namespace {

struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

struct ConnectionDeleter {
    // The v2 form accepts a connection that still has unfinalized statements and defers the real
    // close until they are gone.
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionDeleter>;

// Resets a statement whichever way the caller leaves.
class Use {
public:
    explicit Use(sqlite3_stmt* s) : s_(s) {}
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    // A SELECT that has returned a row keeps its read transaction open until reset. Clearing the
    // bindings releases the key and value copies, so none carry over to the next call. Since this
    // runs when the scope unwinds, Throw has already read the error message by then.
    ~Use() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    sqlite3_stmt* operator*() const { return s_; }

private:
    sqlite3_stmt* s_;
};

}  // namespace

struct SqliteSettings::Db {
    // What a key's first read found: nothing, an integer already cast as GetInt casts it, text,
    // or a value of another type (there, but neither an int nor a string).
    struct OtherType {};
    using Found = std::variant<std::monostate, std::int32_t, std::string, OtherType>;

    Connection conn;
    Statement get, set, del;
    std::map<std::string, Found, std::less<>> found;  // std::less<>: a hit allocates nothing

    // The text describes the connection's latest failure, so call this before any other SQLite
    // call on it.
    [[noreturn]] void Throw(const std::filesystem::path& file, const std::string& what) const {
        throw std::runtime_error("Settings database '" + file.string() + "': " + what + ": " +
                                 sqlite3_errmsg(conn.get()));
    }

    Statement Prepare(const std::filesystem::path& file, const char* sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(conn.get(), sql, -1, &s, nullptr) != SQLITE_OK) {
            Throw(file, "could not prepare a statement");
        }
        return Statement(s);
    }

    // The key is parameter 1 in all three statements. SQLITE_TRANSIENT makes SQLite copy the
    // bytes, so the view need not outlive the call. A null pointer would bind NULL, which `key =
    // ?1` never matches.
    static void BindKey(sqlite3_stmt* s, std::string_view key) {
        sqlite3_bind_text(s, 1, key.empty() ? "" : key.data(), static_cast<int>(key.size()),
                          SQLITE_TRANSIENT);
    }

    // The key's value, from memory after its first read. A failed query remembers nothing.
    const Found& Read(const std::filesystem::path& file, std::string_view key) {
        if (auto it = found.find(key); it != found.end())
            return it->second;
        Use s(get.get());
        BindKey(*s, key);
        Found value;
        const int rc = sqlite3_step(*s);
        if (rc == SQLITE_ROW) {
            switch (sqlite3_column_type(*s, 0)) {
                case SQLITE_INTEGER:
                    value = static_cast<std::int32_t>(sqlite3_column_int64(*s, 0));
                    break;
                case SQLITE_TEXT: {
                    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(*s, 0));
                    // Out of memory reads as no text; remembered, it would stay wrong.
                    if (!text && sqlite3_errcode(conn.get()) == SQLITE_NOMEM)
                        Throw(file, "could not read '" + std::string(key) + "'");
                    const auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(*s, 0));
                    value = text ? std::string(text, bytes) : std::string();
                    break;
                }
                default:
                    value = OtherType{};
            }
        } else if (rc != SQLITE_DONE) {
            Throw(file, "could not read '" + std::string(key) + "'");
        }
        return found.emplace(std::string(key), std::move(value)).first->second;
    }

    // Runs a bound write. A remembered value follows it only once it is committed; a failed
    // one forgets the key, so that its next read asks the file what is there.
    void Write(const std::filesystem::path& file, sqlite3_stmt* s, std::string_view key,
               const char* what, Found after) {
        const auto it = found.find(key);
        if (sqlite3_step(s) != SQLITE_DONE) {
            if (it != found.end())
                found.erase(it);
            Throw(file, std::string("could not ") + what + " '" + std::string(key) + "'");
        }
        if (it != found.end())
            it->second = std::move(after);
    }
};

// Opens the file, checks it, sets it up and prepares the statements, in that order. A throw at any
// step destroys db_, which closes whatever was opened.
SqliteSettings::SqliteSettings(std::filesystem::path file, int busyTimeoutMs)
    : file_(std::move(file)), db_(std::make_unique<Db>()) {
    sqlite3* raw = nullptr;
    // Only a file whose content is wrong is "not a valid settings database"; a lock held past
    // the time-out or a file that cannot be opened is said as such.
    auto refuse = [this, &raw, busyTimeoutMs](const std::string& cause) -> void {
        // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and
        // 517 & 0xff gives 5, SQLITE_BUSY. Without the mask, such variants would be reported as
        // invalid content. A null handle means the open itself failed.
        const int code = raw ? (sqlite3_extended_errcode(raw) & 0xff) : SQLITE_CANTOPEN;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
            throw std::runtime_error(
                fmt::format("settings database '{}' is locked by another process (waited {:g} s); "
                            "is another xpromo pass using this data folder?",
                            file_.string(), busyTimeoutMs / 1000.0));
        }
        if (code == SQLITE_CANTOPEN || code == SQLITE_READONLY || code == SQLITE_PERM ||
            code == SQLITE_IOERR) {
            throw std::runtime_error("cannot open settings database '" + file_.string() + "': " +
                                     cause + " (is its folder writable, and the file yours?)");
        }
        throw std::runtime_error("'" + file_.string() +
                                 "' is not a valid settings database: " + cause);
    };
    int rc =
        sqlite3_open_v2(file_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Ownership is taken before the result is checked, because a failed open usually still returns
    // a handle that must be closed.
    db_->conn.reset(raw);
    if (rc != SQLITE_OK) {
        refuse(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    }
    sqlite3_extended_result_codes(raw, 1);
    // Set before the first statement, so the checks below also wait for another process's lock.
    sqlite3_busy_timeout(raw, busyTimeoutMs);

    // Read-only checks first, so that nothing is written to a file that is not ours.
    {
        Statement check;
        sqlite3_stmt* s = nullptr;
        // SQLite opens lazily, so a file with foreign content can pass the open and be found out
        // only here. A sound database, including a new empty one, answers with the single row
        // "ok"; otherwise the first row describes a problem and becomes the cause.
        if (sqlite3_prepare_v2(raw, "PRAGMA quick_check", -1, &s, nullptr) != SQLITE_OK) {
            refuse(sqlite3_errmsg(raw));
        }
        check.reset(s);
        rc = sqlite3_step(s);
        if (rc != SQLITE_ROW)
            refuse(sqlite3_errmsg(raw));
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        std::string verdict = text ? text : "";
        if (verdict != "ok")
            refuse(verdict);
    }
    {
        sqlite3_stmt* s = nullptr;
        const char* sql =
            "SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = 'settings'";
        if (sqlite3_prepare_v2(raw, sql, -1, &s, nullptr) != SQLITE_OK) {
            refuse(sqlite3_errmsg(raw));
        }
        Statement schema(s);
        rc = sqlite3_step(s);
        // No row means there is no such table yet, as in a new file, and the setup below creates
        // it.
        if (rc == SQLITE_ROW) {
            // An existing table must be ours: a key column and a value column.
            Statement cols;
            sqlite3_stmt* c = nullptr;
            if (sqlite3_prepare_v2(raw, "SELECT name FROM pragma_table_info('settings')", -1, &c,
                                   nullptr) != SQLITE_OK) {
                refuse(sqlite3_errmsg(raw));
            }
            cols.reset(c);
            bool hasKey = false, hasValue = false;
            while (sqlite3_step(c) == SQLITE_ROW) {
                std::string name = reinterpret_cast<const char*>(sqlite3_column_text(c, 0));
                // Extra columns are accepted; only these two must exist.
                hasKey |= name == "key";
                hasValue |= name == "value";
            }
            if (!hasKey || !hasValue)
                refuse("table 'settings' has another shape");
        } else if (rc != SQLITE_DONE) {
            refuse(sqlite3_errmsg(raw));
        }
    }

    char* err = nullptr;
    // In WAL mode, synchronous FULL syncs the log at each commit, so a stored value survives a
    // power cut. The value column has no declared type on purpose of storage: SQLite then keeps
    // the bound type, so the string "12" stays TEXT and the number 12 stays INTEGER, which the
    // getters' type checks depend on.
    const char* setup =
        "PRAGMA journal_mode = WAL;"
        "PRAGMA synchronous = FULL;"
        "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY NOT NULL, value NOT NULL);";
    if (sqlite3_exec(raw, setup, nullptr, nullptr, &err) != SQLITE_OK) {
        // The message is copied before it is freed; it belongs to SQLite's allocator.
        std::string cause = err ? err : sqlite3_errmsg(raw);
        sqlite3_free(err);
        refuse(cause);
    }

    // Prepared only now because compiling these statements needs the table to exist.
    db_->get = db_->Prepare(file_, "SELECT value FROM settings WHERE key = ?1");
    db_->set = db_->Prepare(file_,
                            "INSERT INTO settings (key, value) VALUES (?1, ?2) "
                            "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    db_->del = db_->Prepare(file_, "DELETE FROM settings WHERE key = ?1");
}

// Defined here, where Db is a complete type, as unique_ptr needs in order to delete it.
SqliteSettings::~SqliteSettings() = default;

bool SqliteSettings::HasKey(std::string_view key) const {
    return !std::holds_alternative<std::monostate>(db_->Read(file_, key));
}

std::int32_t SqliteSettings::GetInt(std::string_view key, std::int32_t fallback) const {
    const auto* v = std::get_if<std::int32_t>(&db_->Read(file_, key));
    return v ? *v : fallback;
}

std::string SqliteSettings::GetString(std::string_view key, std::string_view fallback) const {
    const auto* v = std::get_if<std::string>(&db_->Read(file_, key));
    return v ? *v : std::string(fallback);
}

void SqliteSettings::SetInt(std::string_view key, std::int32_t value) {
    Use s(db_->set.get());
    Db::BindKey(*s, key);
    sqlite3_bind_int64(*s, 2, value);
    db_->Write(file_, *s, key, "store", value);
}

void SqliteSettings::SetString(std::string_view key, std::string_view value) {
    Use s(db_->set.get());
    Db::BindKey(*s, key);
    // An empty view may have no data pointer, which would bind NULL.
    sqlite3_bind_text(*s, 2, value.empty() ? "" : value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
    db_->Write(file_, *s, key, "store", std::string(value));
}

void SqliteSettings::DeleteKey(std::string_view key) {
    Use s(db_->del.get());
    Db::BindKey(*s, key);
    db_->Write(file_, *s, key, "delete", std::monostate{});
}

}  // namespace xpromo::host
