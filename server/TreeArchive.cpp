// SPDX-License-Identifier: GPL-3.0-or-later
#include "TreeArchive.h"

#include <zip.h>

#include <cstdio>
#include <fstream>
#include <iterator>

// Packs named byte strings into a zip file on disk and returns that file's bytes. Entries are only
// registered in the loop; zip_close does the compressing and writing, after which the file is read
// back and deleted. Each failure path must give up the archive with zip_discard, as libzip keeps
// it open until then. A repeated entry name makes zip_file_add fail, and the whole build with it.
std::string TreeArchive::build(const std::vector<std::pair<std::string, std::string>> &entries,
                               const std::string &tempPath, std::string &error)
{
    int code = 0;
    zip_t *archive = zip_open(tempPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        error = "cannot create archive";
        return std::string();
    }
    for (const auto &entry : entries) {
        // libzip reads the buffer only at zip_close, and entries outlives that call.
        zip_source_t *source =
            zip_source_buffer(archive, entry.second.data(), entry.second.size(), 0);
        if (!source) {
            error = zip_strerror(archive);
            zip_discard(archive);
            return std::string();
        }
        const zip_int64_t index =
            zip_file_add(archive, entry.first.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            error = zip_strerror(archive);
            // The archive takes ownership of the source only when the add succeeds, so here it
            // must be freed by hand.
            zip_source_free(source);
            zip_discard(archive);
            return std::string();
        }
        // Level 0 selects the default deflate level, not storage without compression.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    }
    if (zip_close(archive) != 0) {
        // A failed zip_close leaves the archive open, so the message can still be read from it
        // before the discard.
        error = zip_strerror(archive);
        zip_discard(archive);
        std::remove(tempPath.c_str());
        return std::string();
    }
    std::ifstream in(tempPath, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::remove(tempPath.c_str());
    return bytes;
}
