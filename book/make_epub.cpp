/*
 * Turns a BookInput into an EPUB archive. pack_book gets the text's bytes, decodes and outlines
 * them, settles title, author and dates, builds the package, navigation and toc.ncx documents, and
 * hands an ordered item list to write_zip, with each chapter document rendered from the outline
 * only while the archive is packed. make_epub_bytes copies the finished archive into a string,
 * while make_epub checks the output path first and then streams the archive through
 * write_file_in_place. The cancel flag is polled between steps and passed on to the zip writer and
 * the file write; a failure seen while it is set is reported as cancelled rather than as its own
 * error.
 */
#include "book/make_epub.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <memory>

#include "book/book_identifier.h"
#include "book/book_metadata.h"
#include "book/book_outline.h"
#include "book/cover_image.h"
#include "book/epub_documents.h"
#include "book/epub_zip.h"
#include "book/output_file.h"
#include "book/text_source.h"
#include "book/utf8_chars.h"

namespace lumavex::book {

namespace {

// Gives the time in UTC as ISO 8601 with seconds and a trailing Z, the form dcterms:modified
// takes; the 20 characters fit the 32-byte buffer.
std::string utc_timestamp(std::time_t time)
{
    std::tm parts = {};
    ::gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// The file name without its extension, for the title of last resort.
std::string stem_of(const std::string& name)
{
    // The name goes through u8string so its UTF-8 bytes are kept as they are; stem drops only the
    // last extension, so "云海传说.txt" gives "云海传说".
    const std::u8string stem = std::filesystem::path(std::u8string(name.begin(), name.end())).stem().u8string();
    return std::string(stem.begin(), stem.end());
}

bool stopped(const BookInput& input)
{
    return input.cancel != nullptr && input.cancel->load();
}

BookError packing_failed(std::string words)
{
    BookError error = book_error(BookErrorKind::packing_failed);
    error.library_words = std::move(words);
    return error;
}

BookError cancelled_error()
{
    return book_error(BookErrorKind::cancelled, {}, ECANCELED);
}

// The same file by device and inode: a name the output and the input share in any spelling.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b)
{
    // Both paths must stat: when the output does not exist yet, the files are taken as different.
    struct stat first = {};
    struct stat second = {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

} // namespace

namespace {

// A book packed in memory: the text and its documents are gone, only the archive is left.
struct PackedBook {
    BookSummary summary;
    std::unique_ptr<ZipBytes> zip;
};

// The cover is checked before the text is read, so a bad picture fails without decoding anything.
Result<PackedBook, BookError> pack_book(const BookInput& input)
{
    PackedBook packed;
    BookSummary& summary = packed.summary;

    if (stopped(input))
        return cancelled_error();
    std::optional<CoverKind> cover;
    if (input.cover) {
        if (Result<Done, BookError> usable = check_book_cover(*input.cover); !usable.ok())
            return usable.error();
        cover = cover_kind(*input.cover);
    }

    TextFile text;
    std::filesystem::path source_path;
    if (const auto* path = std::get_if<std::filesystem::path>(&input.text)) {
        source_path = *path;
        auto read = read_text_source(*path);
        if (!read.ok())
            return read.error();
        text = std::move(read.value());
    } else {
        const TextBytes& bytes = std::get<TextBytes>(input.text);
        // Bytes given in memory face the same cap as a file read from disk.
        if (bytes.bytes.size() > max_text_bytes)
            return book_error(BookErrorKind::text_too_large, {}, 0);
        text.bytes = bytes.bytes;
        text.name = bytes.name;
    }
    summary.text_name = text.name;
    summary.text_entries = text.text_entries;

    // Asked between the steps, each a small part of a tenth of a second for a long novel.
    if (stopped(input))
        return cancelled_error();
    // Only the bytes move into decoding; text.name stays valid for the file-name fallback below.
    const DecodedText decoded = decode_text_file(std::move(text.bytes));
    summary.encoding = decoded.encoding;
    if (stopped(input))
        return cancelled_error();
    Outline outline = outline_text(decoded.utf8);
    if (input.revise)
        input.revise(outline);
    if (stopped(input))
        return cancelled_error();
    // Checked after revise, so sections that revise adds count toward a non-empty book.
    if (outline.paragraphs.empty() && outline.sections.empty())
        return book_error(BookErrorKind::empty_text, source_path, 0);

    const TitleAndAuthor head = read_head(outline);
    const TitleAndAuthor named = read_file_name(stem_of(text.name));
    BookFacts facts;
    // A title must say something: an empty one given counts as none.
    const std::string given_title = input.title ? std::string(trim(*input.title)) : std::string();
    // The order of precedence is a non-blank given title, then the text's head, then the file
    // name.
    facts.title = !given_title.empty() ? given_title : !head.title.empty() ? head.title : named.title;
    if (facts.title.empty())
        facts.title = "无题"; // a text with no name at all: "untitled"
    // Unlike the title, a given author wins even when empty, so an empty option keeps the head's
    // and the file name's author out.
    facts.author = input.author ? *input.author : !head.author.empty() ? head.author : named.author;
    facts.description = input.description.value_or(std::string());
    facts.identifier = book_identifier(decoded.utf8, facts.title, facts.author);
    const std::time_t modified =
        std::chrono::system_clock::to_time_t(input.modified.value_or(std::chrono::system_clock::now()));
    facts.modified = utc_timestamp(modified);
    facts.cover = cover;

    const std::vector<TextDocument> documents = plan_documents(outline);
    const std::string package = package_document(documents, facts);
    const std::string navigation = navigation_document(outline, documents, facts);
    const std::string ncx = ncx_document(outline, documents, facts);
    const std::string folder(content_folder);
    std::vector<ZipItem> items;
    // Six fixed items and up to two for the cover come before the chapter documents.
    items.reserve(documents.size() + 9);
    // The mimetype goes first and stored, as the EPUB container format requires.
    items.push_back({"mimetype", "application/epub+zip", {}, false});
    items.push_back({"META-INF/container.xml", container_document(), {}, true});
    items.push_back({folder + "content.opf", package, {}, true});
    items.push_back({folder + "nav.xhtml", navigation, {}, true});
    items.push_back({folder + "toc.ncx", ncx, {}, true});
    items.push_back({folder + "style.css", style_sheet(), {}, true});
    // Declared outside the branch because its item holds only a view of it, which must stay valid
    // until write_zip returns; the same holds for package, navigation and ncx.
    std::string cover_page;
    if (cover) {
        cover_page = cover_document(facts);
        // Pictures are compressed already: deflating them again costs time and saves nothing.
        items.push_back({folder + cover->file_name, *input.cover, {}, false});
        items.push_back({folder + "cover.xhtml", cover_page, {}, true});
    }
    // Each chapter's document is made just before it is deflated and dropped after.
    for (const TextDocument& document : documents)
        items.push_back({folder + document.file, {},
                         [&outline, &document, &facts] { return text_document(outline, document, facts.title); },
                         true});

    ZipResult zip = write_zip(items, modified, input.cancel);
    if (!zip.bytes)
        return stopped(input) ? cancelled_error() : packing_failed(zip.error);
    summary.title = facts.title;
    summary.author = facts.author;
    summary.chapters = outline.chapter_count();
    // The size is read before the archive is moved out of the result.
    summary.bytes = zip.bytes->size();
    packed.zip = std::move(zip.bytes);
    return packed;
}

} // namespace

BookResult make_epub_bytes(const BookInput& input)
{
    auto packed = pack_book(input);
    if (!packed.ok())
        return packed.error();
    PackedBook& book = packed.value();
    BookMade made;
    made.summary = std::move(book.summary);
    // The archive stays in libzip's buffer until here, so memory can still run out while copying
    // it.
    if (!book.zip->append_to(made.epub))
        return packing_failed("out of memory");
    return made;
}

BookResult make_epub(const BookInput& input, const std::filesystem::path& out, bool overwrite)
{
    // lstat, so a symlink at `out`, even a dangling one, counts as existing.
    struct stat info = {};
    if (!overwrite && ::lstat(out.c_str(), &info) == 0)
        return book_error(BookErrorKind::output_exists, out, EEXIST);
    // Replacing the text with its own book would lose the text.
    if (const auto* text = std::get_if<std::filesystem::path>(&input.text); text != nullptr && same_file(*text, out))
        return book_error(BookErrorKind::output_is_input, out, 0);
    auto packed = pack_book(input);
    if (!packed.ok())
        return packed.error();
    PackedBook& book = packed.value();
    const ZipBytes& zip = *book.zip;
    // A write that is stopped leaves no file: the part written is removed, the target kept.
    const Result<Done, BookError> written =
        write_file_in_place(out, overwrite, [&zip, &input](int fd) { return zip.write_to(fd, input.cancel); });
    if (!written.ok())
        return stopped(input) ? cancelled_error() : written.error();

    BookMade made;
    made.summary = std::move(book.summary);
    return made;
}

std::filesystem::path default_epub_path(const std::filesystem::path& input)
{
    std::filesystem::path out = input;
    // A path without an extension gets one: "books/notes" -> "books/notes.epub".
    out.replace_extension(".epub");
    return out;
}

} // namespace lumavex::book
