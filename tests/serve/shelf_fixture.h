#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/cover_store.h"
#include "library/library.h"
#include "serve/shelf_catalogue.h"
#include "support/data_home.h"

namespace lumavex::test {

// A library of novels made for a test in a data folder of its own: archives (and some books
// and covers) on disk, each with bytes of its own, and a file beside them that no novel owns.
class ShelfFixture {
public:
    static constexpr const char* site = "http://novels.test";

    struct Novel {
        std::string post_id;
        std::string title;
        std::string author;
        std::string key;
        std::string archive_bytes;
        std::string epub_bytes;  // empty: no book
        std::string cover_bytes; // empty: no cover
    };

    ShelfFixture() : m_library(default_library_file())
    {
        std::filesystem::create_directories(books());
        write(secret_file(), "TOP-SECRET-NOT-OF-THE-LIBRARY");
    }

    std::filesystem::path books() const { return m_home.folder() / "books"; }
    std::filesystem::path secret_file() const { return books() / "secret.txt"; }
    Library& library() { return m_library; }

    // A complete novel: its archive of `bytes` bytes, with a book and a cover when asked.
    Novel add(const std::string& post_id, const std::string& title, const std::string& author,
                     std::size_t bytes = 3000, bool book = false, bool cover = false)
    {
        Novel novel{post_id, title, author, serve::shelf_book_key(site, post_id), {}, {}, {}};
        const std::string pattern = "PK\x03\x04" + post_id + title;
        while (novel.archive_bytes.size() < bytes)
            novel.archive_bytes += pattern + std::to_string(novel.archive_bytes.size());
        novel.archive_bytes.resize(bytes);
        const std::filesystem::path archive = books() / (post_id + ".zip");
        write(archive, novel.archive_bytes);
        LibraryEntry entry;
        entry.site = site;
        entry.post_id = post_id;
        entry.title = title;
        entry.author = author;
        entry.size = "1M";
        entry.file = archive;
        m_library.record_started(entry, archive, 0);
        m_library.record_ended(entry, archive, static_cast<std::int64_t>(bytes), LibraryState::complete, "00");
        if (book) {
            novel.epub_bytes = "PK\x03\x04mimetypeapplication/epub+zip" + title + post_id;
            const std::filesystem::path epub = books() / (post_id + ".epub");
            write(epub, novel.epub_bytes);
            m_library.set_epub(site, post_id, epub);
        }
        if (cover) {
            novel.cover_bytes = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + "cover of " + post_id;
            CoverStore(covers_folder_of(m_library.file())).keep(site, post_id, novel.cover_bytes);
        }
        m_novels.push_back(novel);
        return m_novels.back();
    }

    // A novel whose download stopped half way: not offered.
    void add_partial(const std::string& post_id, const std::string& title)
    {
        const std::filesystem::path archive = books() / (post_id + ".zip");
        write(archive, "PK\x03\x04half");
        LibraryEntry entry;
        entry.site = site;
        entry.post_id = post_id;
        entry.title = title;
        entry.author = "某人";
        entry.size = "1M";
        entry.file = archive;
        m_library.record_started(entry, archive, 0);
    }

    const std::vector<Novel>& novels() const { return m_novels; }

    static void write(const std::filesystem::path& file, const std::string& bytes)
    {
        std::ofstream out(file, std::ios::binary);
        out << bytes;
    }

private:
    TemporaryDataHome m_home;
    Library m_library;
    std::vector<Novel> m_novels;
};

} // namespace lumavex::test
