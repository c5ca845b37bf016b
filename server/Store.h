// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

// Accounts, sessions, folders, files and share names in one SQLite database. File contents live
// beside it under names made of the file's number only, so no name from a request ever becomes
// part of a path. Every call takes the one lock: the HTTP worker threads share the connection.
class Store
{
public:
    struct Account
    {
        std::int64_t id = 0;
        std::string login;
        std::string email;
        std::int64_t quota = 0;
        std::int64_t fileLimit = 0;
    };
    struct Folder
    {
        std::int64_t id = 0;
        std::int64_t parentId = 0;
        std::string name;
    };
    struct File
    {
        std::int64_t id = 0;
        std::int64_t accountId = 0;
        std::int64_t folderId = 0;
        std::string name;
        std::int64_t size = 0;
    };
    enum class AddResult
    {
        Added,
        OverFileLimit,
        OverQuota,
        NoFolder
    };

    Store() = default;
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    bool open(const std::string &path, std::string &error);

    // Creates the account or updates its password, quota and limit.
    void upsertAccount(const std::string &login, const std::string &password, std::int64_t quota,
                       std::int64_t fileLimit);
    std::optional<Account> accountByLogin(const std::string &login);
    std::optional<Account> accountById(std::int64_t id);
    // digestHex is md5 of the Latin-1 login followed by the password, as the client sends it.
    bool checkDigest(std::int64_t accountId, const std::string &digestHex);

    std::string createSession(std::int64_t accountId);
    std::optional<Account> accountByToken(const std::string &token);
    bool deleteSession(const std::string &token);

    std::int64_t spaceUsed(std::int64_t accountId);

    // Folder 0 is every account's root.
    bool folderExists(std::int64_t accountId, std::int64_t folderId);
    std::optional<Folder> folder(std::int64_t folderId);
    std::optional<std::int64_t> findFolder(std::int64_t accountId, std::int64_t parentId,
                                           const std::string &name);
    // Returns the new folder's id, or the existing one's when created is set to false.
    std::optional<std::int64_t> createFolder(std::int64_t accountId, std::int64_t parentId,
                                             const std::string &name, bool &created);
    std::vector<Folder> folders(std::int64_t accountId);
    std::vector<File> files(std::int64_t accountId);

    // Checks the limit and the quota and records the file under a name unique in its folder
    // ("name (2).ext" after "name.ext"), all under one lock so parallel uploads cannot overrun.
    AddResult addFile(std::int64_t accountId, std::int64_t folderId, const std::string &name,
                      std::int64_t size, File &added);
    void removeFile(std::int64_t fileId);
    std::optional<File> file(std::int64_t accountId, std::int64_t fileId);
    std::optional<File> fileByPublicName(const std::string &publicName);
    // The file's public name, made on the first call and the same afterwards.
    std::string share(std::int64_t fileId);

private:
    void exec(const char *sql);
    std::string uniqueName(std::int64_t accountId, std::int64_t folderId, const std::string &name);
    std::int64_t spaceUsedLocked(std::int64_t accountId);

    sqlite3 *db = nullptr;
    std::recursive_mutex lock;
};
