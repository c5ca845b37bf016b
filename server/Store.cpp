// SPDX-License-Identifier: GPL-3.0-or-later
#include "Store.h"

#include "Crypto.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

namespace {

// One prepared statement, finalized on every path.
struct Statement
{
    // Prepares one SQL text. On failure SQLite sets stmt to null, so throwing here leaks nothing
    // even though the destructor of a half-built object never runs.
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("SQL error: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // The bind calls return the statement so they can be chained. Parameter indexes start at 1, as
    // in ?1, while the column indexes of integer() and text() start at 0.
    Statement &bind(int index, std::int64_t value)
    {
        sqlite3_bind_int64(stmt, index, value);
        return *this;
    }
    // Binds raw bytes as a BLOB, which is what the salt and secret columns hold. SQLITE_TRANSIENT
    // makes SQLite take its own copy, so a temporary may be passed.
    Statement &bind(int index, const std::string &value)
    {
        sqlite3_bind_blob(stmt, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    // For TEXT columns such as login, name and token_hash. SQLite never treats a BLOB as equal to
    // a TEXT value, so binding a name with bind() would make its lookup find nothing.
    Statement &bindText(int index, const std::string &value)
    {
        sqlite3_bind_text(stmt, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    // True means a row is ready to read, false that the statement has finished. An INSERT, UPDATE
    // or DELETE does its work in one call and returns false; anything else, a broken constraint
    // included, throws.
    bool step()
    {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw std::runtime_error(std::string("SQL error: ") +
                                 sqlite3_errmsg(sqlite3_db_handle(stmt)));
    }
    std::int64_t integer(int column) { return sqlite3_column_int64(stmt, column); }
    std::string text(int column)
    {
        // Fetch the pointer first and the size second, the order SQLite asks for. An empty value
        // comes back as a null pointer and becomes an empty string; the bytes are copied because
        // the pointer dies with the next step or the finalize.
        const void *data = sqlite3_column_blob(stmt, column);
        const int size = sqlite3_column_bytes(stmt, column);
        return data ? std::string(static_cast<const char *>(data), static_cast<std::size_t>(size))
                    : std::string();
    }

    sqlite3_stmt *stmt = nullptr;
};

// Reads by position, so the order must match accountColumns and also the column list written out
// in accountByToken.
Store::Account readAccount(Statement &s)
{
    Store::Account account;
    account.id = s.integer(0);
    account.login = s.text(1);
    account.email = s.text(2);
    account.quota = s.integer(3);
    account.fileLimit = s.integer(4);
    return account;
}

// Reads by position, so the order must match fileColumns and the column list written out in
// fileByPublicName.
Store::File readFile(Statement &s)
{
    Store::File file;
    file.id = s.integer(0);
    file.accountId = s.integer(1);
    file.folderId = s.integer(2);
    file.name = s.text(3);
    file.size = s.integer(4);
    return file;
}

const char *const accountColumns = "SELECT id, login, email, quota, file_limit FROM accounts ";
const char *const fileColumns = "SELECT id, account_id, folder_id, name, size FROM files ";

} // namespace

// sqlite3_close refuses while statements are still open; each Statement is a local of the method
// using it, so none outlives its call.
Store::~Store()
{
    if (db)
        sqlite3_close(db);
}

// Runs several statements separated by semicolons and stops at the first that fails. SQLite
// allocates the message, so it is copied before sqlite3_free and the throw.
void Store::exec(const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "unknown";
        sqlite3_free(message);
        throw std::runtime_error("SQL error: " + text);
    }
}

// Failures come back through error here, while the other methods let SQL errors out as exceptions.
// The tables are created only if absent, so an existing database opens with its data.
// AUTOINCREMENT keeps the id of a deleted file or folder from being given to a new one.
bool Store::open(const std::string &path, std::string &error)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails; it carries the message and is
        // closed by the destructor. It is null only when memory for it ran out.
        error = db ? sqlite3_errmsg(db) : "cannot open database";
        return false;
    }
    // Wait up to 5 seconds for a lock held by another connection to the database before reporting
    // it as busy.
    sqlite3_busy_timeout(db, 5000);
    try {
        // WAL with NORMAL sync survives a crash of the service; only a power cut may lose the
        // last transactions, which a test peer can afford for one fsync less per request.
        exec("PRAGMA journal_mode=WAL;"
             "PRAGMA synchronous=NORMAL;"
             "PRAGMA foreign_keys=ON;"
             "CREATE TABLE IF NOT EXISTS accounts(id INTEGER PRIMARY KEY, login TEXT UNIQUE NOT "
             "NULL, email TEXT NOT NULL, salt BLOB NOT NULL, secret BLOB NOT NULL, quota INTEGER "
             "NOT NULL, file_limit INTEGER NOT NULL);"
             "CREATE TABLE IF NOT EXISTS sessions(token_hash TEXT PRIMARY KEY, account_id "
             "INTEGER NOT NULL REFERENCES accounts(id), created INTEGER NOT NULL);"
             "CREATE TABLE IF NOT EXISTS folders(id INTEGER PRIMARY KEY AUTOINCREMENT, account_id "
             "INTEGER NOT NULL REFERENCES accounts(id), parent_id INTEGER NOT NULL, name TEXT NOT "
             "NULL, UNIQUE(account_id, parent_id, name));"
             "CREATE TABLE IF NOT EXISTS files(id INTEGER PRIMARY KEY AUTOINCREMENT, account_id "
             "INTEGER NOT NULL REFERENCES accounts(id), folder_id INTEGER NOT NULL, name TEXT NOT "
             "NULL, size INTEGER NOT NULL, UNIQUE(account_id, folder_id, name));"
             "CREATE TABLE IF NOT EXISTS shares(public_name TEXT PRIMARY KEY, file_id INTEGER "
             "UNIQUE NOT NULL REFERENCES files(id) ON DELETE CASCADE);");
    } catch (const std::exception &e) {
        error = e.what();
        return false;
    }
    return true;
}

void Store::upsertAccount(const std::string &login, const std::string &password, std::int64_t quota,
                          std::int64_t fileLimit)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Only a salted slow hash of the digest the client sends is kept, never the password.
    const std::string digest = Crypto::md5Hex(Crypto::utf8ToLatin1(login + password));
    // A new salt is drawn on each call, so the stored secret changes even when the password stays
    // the same.
    const std::string salt = Crypto::randomBytes(16);
    const std::string secret = Crypto::passwordHash(digest, salt);
    // ?1 is used twice: a new account gets its login as its email. When the login exists, the row
    // is updated in place and keeps its id and email, so its sessions, folders and files stay
    // attached.
    Statement s(db, "INSERT INTO accounts(login, email, salt, secret, quota, file_limit) "
                    "VALUES(?1, ?1, ?2, ?3, ?4, ?5) ON CONFLICT(login) DO UPDATE SET "
                    "salt = ?2, secret = ?3, quota = ?4, file_limit = ?5");
    s.bindText(1, login).bind(2, salt).bind(3, secret).bind(4, quota).bind(5, fileLimit);
    s.step();
}

std::optional<Store::Account> Store::accountByLogin(const std::string &login)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Statement s(db, (std::string(accountColumns) + "WHERE login = ?1").c_str());
    s.bindText(1, login);
    if (!s.step())
        return std::nullopt;
    return readAccount(s);
}

std::optional<Store::Account> Store::accountById(std::int64_t id)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Statement s(db, (std::string(accountColumns) + "WHERE id = ?1").c_str());
    s.bind(1, id);
    if (!s.step())
        return std::nullopt;
    return readAccount(s);
}

// Copies the salt and secret under the lock and hashes after releasing it, so the deliberately
// slow hash does not hold up other requests.
bool Store::checkDigest(std::int64_t accountId, const std::string &digestHex)
{
    std::string salt, secret;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        Statement s(db, "SELECT salt, secret FROM accounts WHERE id = ?1");
        s.bind(1, accountId);
        if (!s.step())
            return false;
        salt = s.text(0);
        secret = s.text(1);
    }
    // Clients send the digest as 32 lowercase hexadecimal characters; any other spelling is
    // refused like a wrong password, so a client that writes it differently is noticed here.
    const bool wellFormed =
        digestHex.size() == 32 && std::all_of(digestHex.begin(), digestHex.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        });
    // A malformed digest ends the check before the slow hash is computed.
    return wellFormed && Crypto::equalConstantTime(Crypto::passwordHash(digestHex, salt), secret);
}

// The caller gets the only plain copy of the token; it cannot be read back from the table. An
// account id with no row breaks the foreign key, and step() throws.
std::string Store::createSession(std::int64_t accountId)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // The table holds only a hash of each token, so a copy of the database signs no one in.
    const std::string token = Crypto::randomHex(20);
    // strftime yields the Unix time as text; the INTEGER column turns it into a number when it is
    // stored.
    Statement s(db, "INSERT INTO sessions(token_hash, account_id, created) "
                    "VALUES(?1, ?2, strftime('%s','now'))");
    s.bindText(1, Crypto::sha256Hex(token)).bind(2, accountId);
    s.step();
    return token;
}

std::optional<Store::Account> Store::accountByToken(const std::string &token)
{
    // Empty and overlong tokens are turned down before any hashing or waiting for the lock; 256
    // characters still pass, 257 do not.
    if (token.empty() || token.size() > 256)
        return std::nullopt;
    std::lock_guard<std::recursive_mutex> guard(lock);
    Statement s(db, "SELECT a.id, a.login, a.email, a.quota, a.file_limit FROM sessions s "
                    "JOIN accounts a ON a.id = s.account_id WHERE s.token_hash = ?1");
    s.bindText(1, Crypto::sha256Hex(token));
    if (!s.step())
        return std::nullopt;
    return readAccount(s);
}

bool Store::deleteSession(const std::string &token)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Statement s(db, "DELETE FROM sessions WHERE token_hash = ?1");
    s.bindText(1, Crypto::sha256Hex(token));
    s.step();
    // sqlite3_changes reports on the connection's latest change, so it must be read while the lock
    // is still held. It is 0 when no session had this token.
    return sqlite3_changes(db) > 0;
}

// The caller must hold the lock. SUM over no rows is NULL, which COALESCE turns into 0; such a
// query gives exactly one row even for an account without files, so the result of step() is not
// needed.
std::int64_t Store::spaceUsedLocked(std::int64_t accountId)
{
    Statement s(db, "SELECT COALESCE(SUM(size), 0) FROM files WHERE account_id = ?1");
    s.bind(1, accountId);
    s.step();
    return s.integer(0);
}

std::int64_t Store::spaceUsed(std::int64_t accountId)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return spaceUsedLocked(accountId);
}

bool Store::folderExists(std::int64_t accountId, std::int64_t folderId)
{
    // The root has no row in the folders table, so it is answered without a query. Any other
    // folder must belong to this account; one owned by another account counts as absent.
    if (folderId == 0)
        return true;
    std::lock_guard<std::recursive_mutex> guard(lock);
    Statement s(db, "SELECT 1 FROM folders WHERE id = ?1 AND account_id = ?2");
    s.bind(1, folderId).bind(2, accountId);
    return s.step();
}

// Folder 0 gives nullopt, because the root has no row of its own.
std::optional<Store::Folder> Store::folder(std::int64_t folderId)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Statement s(db, "SELECT id, parent_id, name FROM folders WHERE id = ?1");
    s.bind(1, folderId);
    if (!s.step())
        return std::nullopt;
    return Folder{s.integer(0), s.integer(1), s.text(2)};
}

// The UNIQUE constraint on account, parent and name allows at most one match. For folders at the
// top level parentId is 0.
std::optional<std::int64_t> Store::findFolder(std::int64_t accountId, std::int64_t parentId,
                                              const std::string &name)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Statement s(db, "SELECT id FROM folders WHERE account_id = ?1 AND parent_id = ?2 AND "
                    "name = ?3");
    s.bind(1, accountId).bind(2, parentId).bindText(3, name);
    if (!s.step())
        return std::nullopt;
    return s.integer(0);
}

// An absent parent gives nullopt. The lock is held from the lookup to the insert, so of two
// requests for the same name one creates the folder and the other gets its id. The nested calls
// lock again, which is why the mutex is recursive.
std::optional<std::int64_t> Store::createFolder(std::int64_t accountId, std::int64_t parentId,
                                                const std::string &name, bool &created)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    created = false;
    if (!folderExists(accountId, parentId))
        return std::nullopt;
    if (auto existing = findFolder(accountId, parentId, name))
        return existing;
    Statement s(db, "INSERT INTO folders(account_id, parent_id, name) VALUES(?1, ?2, ?3)");
    s.bind(1, accountId).bind(2, parentId).bindText(3, name);
    s.step();
    created = true;
    // The last row id belongs to the connection, not to the statement; the lock keeps another
    // thread's insert from replacing it first.
    return sqlite3_last_insert_rowid(db);
}

// A flat list sorted by name, not by depth: a folder "a" inside "b" comes before its parent.
// Callers must rebuild the tree from parentId without expecting parents first.
std::vector<Store::Folder> Store::folders(std::int64_t accountId)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Statement s(db, "SELECT id, parent_id, name FROM folders WHERE account_id = ?1 ORDER BY "
                    "name, id");
    s.bind(1, accountId);
    std::vector<Folder> list;
    while (s.step())
        list.push_back(Folder{s.integer(0), s.integer(1), s.text(2)});
    return list;
}

// Lists the files of all the account's folders together. The same name may occur in several
// folders, so the id settles their order.
std::vector<Store::File> Store::files(std::int64_t accountId)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Statement s(db, (std::string(fileColumns) + "WHERE account_id = ?1 ORDER BY name, id").c_str());
    s.bind(1, accountId);
    std::vector<File> list;
    while (s.step())
        list.push_back(readFile(s));
    return list;
}

// Must run under the caller's lock, up to and including the insert, or another upload could take
// the name found here.
std::string Store::uniqueName(std::int64_t accountId, std::int64_t folderId,
                              const std::string &name)
{
    auto taken = [&](const std::string &candidate) {
        Statement s(db, "SELECT 1 FROM files WHERE account_id = ?1 AND folder_id = ?2 AND "
                        "name = ?3");
        s.bind(1, accountId).bind(2, folderId).bindText(3, candidate);
        return s.step();
    };
    if (!taken(name))
        return name;
    const auto dot = name.rfind('.');
    // A leading dot does not start a suffix: ".profile" becomes ".profile (2)". Only the last dot
    // counts, so "a.tar.gz" becomes "a.tar (2).gz".
    const bool hasSuffix = dot != std::string::npos && dot > 0;
    const std::string stem = hasSuffix ? name.substr(0, dot) : name;
    const std::string suffix = hasSuffix ? name.substr(dot) : std::string();
    // Takes the first free number: with "a.txt" and "a (2).txt" present, the next "a.txt" is
    // stored as "a (3).txt".
    for (int n = 2;; ++n) {
        const std::string candidate = stem + " (" + std::to_string(n) + ")" + suffix;
        if (!taken(candidate))
            return candidate;
    }
}

// The checks run in a fixed order, so a file that breaks both limits is reported as OverFileLimit.
// An unknown account is reported as NoFolder. added is filled in only after every check has
// passed, and callers must take the name from it, since it may differ from the one requested.
Store::AddResult Store::addFile(std::int64_t accountId, std::int64_t folderId,
                                const std::string &name, std::int64_t size, File &added)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    const auto account = accountById(accountId);
    if (!account || !folderExists(accountId, folderId))
        return AddResult::NoFolder;
    if (size > account->fileLimit)
        return AddResult::OverFileLimit;
    // Filling the quota exactly is allowed: with a quota of 100 and 90 used, a size of 10 is added
    // and 11 gives OverQuota.
    if (spaceUsedLocked(accountId) + size > account->quota)
        return AddResult::OverQuota;
    added.accountId = accountId;
    added.folderId = folderId;
    added.name = uniqueName(accountId, folderId, name);
    added.size = size;
    Statement s(db, "INSERT INTO files(account_id, folder_id, name, size) VALUES(?1, ?2, ?3, ?4)");
    s.bind(1, accountId).bind(2, folderId).bindText(3, added.name).bind(4, size);
    s.step();
    added.id = sqlite3_last_insert_rowid(db);
    return AddResult::Added;
}

// The file's row in shares goes with it through ON DELETE CASCADE, which SQLite honours only
// because open() turns foreign_keys on. An unknown id deletes nothing and raises no error.
void Store::removeFile(std::int64_t fileId)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Statement s(db, "DELETE FROM files WHERE id = ?1");
    s.bind(1, fileId);
    s.step();
}

// Both the id and the owner must match, so another account's file looks the same as one that does
// not exist.
std::optional<Store::File> Store::file(std::int64_t accountId, std::int64_t fileId)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Statement s(db, (std::string(fileColumns) + "WHERE id = ?1 AND account_id = ?2").c_str());
    s.bind(1, fileId).bind(2, accountId);
    if (!s.step())
        return std::nullopt;
    return readFile(s);
}

// Needs no account: the public name alone leads through shares to the file, whoever owns it.
std::optional<Store::File> Store::fileByPublicName(const std::string &publicName)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    Statement s(db, "SELECT f.id, f.account_id, f.folder_id, f.name, f.size FROM shares s JOIN "
                    "files f ON f.id = s.file_id WHERE s.public_name = ?1");
    s.bindText(1, publicName);
    if (!s.step())
        return std::nullopt;
    return readFile(s);
}

// Each file has at most one shares row, so an existing name is returned before a new one is made.
// An id without a file breaks the foreign key and throws.
std::string Store::share(std::int64_t fileId)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    {
        Statement s(db, "SELECT public_name FROM shares WHERE file_id = ?1");
        s.bind(1, fileId);
        if (s.step())
            return s.text(0);
    }
    const std::string name = Crypto::randomAlnum(12);
    Statement s(db, "INSERT INTO shares(public_name, file_id) VALUES(?1, ?2)");
    s.bindText(1, name).bind(2, fileId);
    s.step();
    return name;
}
