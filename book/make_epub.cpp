#include "book/make_epub.h"

#include <sys/stat.h>

#include <ctime>
#include <deque>

#include "book/book_identifier.h"
#include "book/book_metadata.h"
#include "book/book_outline.h"
#include "book/cover_image.h"
#include "book/epub_documents.h"
#include "book/epub_zip.h"
#include "book/output_file.h"
#include "book/text_source.h"

namespace lumavex::book {

namespace {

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
    const std::u8string stem = std::filesystem::path(std::u8string(name.begin(), name.end())).stem().u8string();
    return std::string(stem.begin(), stem.end());
}

BookResult failed(BookError error)
{
    BookResult result;
    result.error = std::move(error);
    return result;
}

} // namespace

const char* book_error_kind_name(BookErrorKind kind)
{
    switch (kind) {
    case BookErrorKind::unreadable_input:
        return "unreadable_input";
    case BookErrorKind::broken_archive:
        return "broken_archive";
    case BookErrorKind::no_text_in_archive:
        return "no_text_in_archive";
    case BookErrorKind::text_too_large:
        return "text_too_large";
    case BookErrorKind::empty_text:
        return "empty_text";
    case BookErrorKind::not_a_picture:
        return "not_a_picture";
    case BookErrorKind::output_exists:
        return "output_exists";
    case BookErrorKind::unwritable_output:
        return "unwritable_output";
    case BookErrorKind::packing_failed:
        return "packing_failed";
    }
    return "?";
}

BookResult make_epub_bytes(const BookInput& input)
{
    BookResult result;
    BookSummary& summary = result.summary;

    std::optional<CoverKind> cover;
    if (input.cover) {
        cover = cover_kind(*input.cover);
        if (!cover)
            return failed(BookError{BookErrorKind::not_a_picture, {}, 0, {}});
    }

    TextFile text;
    std::filesystem::path source_path;
    if (const auto* path = std::get_if<std::filesystem::path>(&input.text)) {
        source_path = *path;
        auto read = read_text_source(*path);
        if (auto* error = std::get_if<BookError>(&read))
            return failed(std::move(*error));
        text = std::move(std::get<TextFile>(read));
    } else {
        const TextBytes& bytes = std::get<TextBytes>(input.text);
        if (bytes.bytes.size() > max_text_bytes)
            return failed(BookError{BookErrorKind::text_too_large, {}, 0, {}});
        text.bytes = bytes.bytes;
        text.name = bytes.name;
    }
    summary.text_name = text.name;
    summary.text_entries = text.text_entries;

    const DecodedText decoded = decode_text_file(std::move(text.bytes));
    summary.encoding = decoded.encoding;
    const Outline outline = outline_text(decoded.utf8);
    if (outline.paragraphs.empty() && outline.sections.empty())
        return failed(BookError{BookErrorKind::empty_text, source_path, 0, {}});

    const TitleAndAuthor head = read_head(outline);
    const TitleAndAuthor named = read_file_name(stem_of(text.name));
    BookFacts facts;
    facts.title = input.title ? *input.title : !head.title.empty() ? head.title : named.title;
    if (facts.title.empty())
        facts.title = "无题"; // a text with no name at all: "untitled"
    facts.author = input.author ? *input.author : !head.author.empty() ? head.author : named.author;
    facts.description = input.description.value_or(std::string());
    facts.identifier = book_identifier(decoded.utf8, facts.title, facts.author);
    const std::time_t modified = std::chrono::system_clock::to_time_t(
        input.modified.value_or(std::chrono::system_clock::now()));
    facts.modified = utc_timestamp(modified);
    facts.cover = cover;

    const std::vector<TextDocument> documents = plan_documents(outline);
    std::deque<std::string> files; // the items' data: a deque keeps each string where it is
    std::vector<ZipItem> items;
    items.reserve(documents.size() + 9);
    items.push_back({"mimetype", "application/epub+zip", false});
    items.push_back({"META-INF/container.xml", container_document(), true});
    const std::string folder(content_folder);
    const auto add = [&](const std::string& name, std::string content) {
        files.push_back(std::move(content));
        items.push_back({folder + name, files.back(), true});
    };
    add("content.opf", package_document(documents, facts));
    add("nav.xhtml", navigation_document(outline, documents, facts));
    add("toc.ncx", ncx_document(outline, documents, facts));
    items.push_back({folder + "style.css", style_sheet(), true});
    if (cover) {
        // Pictures are compressed already: deflating them again costs time and saves nothing.
        items.push_back({folder + cover->file_name, *input.cover, false});
        add("cover.xhtml", cover_document(facts));
    }
    for (const TextDocument& document : documents)
        add(document.file, text_document(outline, document, facts.title));

    ZipResult zip = write_zip(items, modified);
    if (!zip.error.empty())
        return failed(BookError{BookErrorKind::packing_failed, {}, 0, zip.error});

    summary.title = facts.title;
    summary.author = facts.author;
    summary.chapters = outline.chapter_count();
    summary.bytes = zip.bytes.size();
    result.epub = std::move(zip.bytes);
    return result;
}

BookResult make_epub(const BookInput& input, const std::filesystem::path& out, bool overwrite)
{
    struct stat info = {};
    if (!overwrite && ::lstat(out.c_str(), &info) == 0)
        return failed(BookError{BookErrorKind::output_exists, out, EEXIST, {}});
    BookResult result = make_epub_bytes(input);
    if (result.error)
        return result;
    if (auto error = write_file_in_place(out, result.epub, overwrite))
        return failed(std::move(*error));
    result.epub.clear();
    result.epub.shrink_to_fit();
    return result;
}

std::filesystem::path default_epub_path(const std::filesystem::path& input)
{
    std::filesystem::path out = input;
    out.replace_extension(".epub");
    return out;
}

} // namespace lumavex::book
