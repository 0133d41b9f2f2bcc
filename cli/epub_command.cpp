/*
 * Turns a novel's text file, or an archive holding one, into an EPUB book, and gives every book
 * error its words. make_book rejects empty arguments as usage errors, reads the cover under a size
 * cap, and drops a cover that does not decode with a note. It then calls book::make_epub and
 * prints the file with its chapter count. describe_book_error maps each BookErrorKind to one line,
 * naming the input or the cover where the fault is theirs, and picture_fault_words adds detail for
 * a damaged picture.
 */
#include "cli/epub_command.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "book/cover_image.h"
#include "book/make_epub.h"
#include "cli/archive_words.h"
#include "platform/files.h"
#include "platform/printable_text.h"

namespace lumavex::cli {

namespace {

using Json = nlohmann::ordered_json; // fields in the order they are written

std::filesystem::path path_of(const std::string& argument)
{
    return std::filesystem::path(argument); // as the system gives names: no conversion
}

std::string system_message(int error)
{
    return std::strerror(error);
}

// Where a cover that does not decode goes wrong, in a few words.
std::string picture_fault_words(const book::BookError& error)
{
    using book::PictureFault;
    // Decoder faults carry the picture library's own words, and each GIF fault has fixed words. A
    // value outside the listed cases falls through to "damaged".
    switch (error.picture_fault) {
    case PictureFault::decoder:
        return printable_text(error.library_words);
    case PictureFault::none:
    case PictureFault::out_of_memory:
        return "out of memory";
    case PictureFault::ends_early:
        return "the file ends early";
    case PictureFault::gif_header_cut:
        return "the GIF ends in its header";
    case PictureFault::gif_no_size:
        return "the GIF has no size";
    case PictureFault::gif_colour_table_cut:
        return "the GIF ends in its colour table";
    case PictureFault::gif_no_trailer:
        return "the GIF ends without its trailer";
    case PictureFault::gif_extension_cut:
        return "the GIF ends in an extension";
    case PictureFault::gif_unknown_block:
        return "the GIF holds an unknown block";
    case PictureFault::gif_image_header_cut:
        return "the GIF ends in an image's header";
    case PictureFault::gif_image_colours_cut:
        return "the GIF ends in an image's colour table";
    case PictureFault::gif_image_without_colours:
        return "a GIF image has no colour table";
    case PictureFault::gif_image_outside:
        return "a GIF image lies outside the picture";
    case PictureFault::gif_image_data_cut:
        return "the GIF ends in an image's data";
    case PictureFault::gif_image_data_damaged:
        return "a GIF image's data is damaged";
    case PictureFault::gif_no_image:
        return "the GIF holds no image";
    }
    return "damaged";
}

} // namespace

std::string describe_book_error(const book::BookError& error, const std::string& input, const std::string& cover)
{
    using book::BookErrorKind;
    // Every name that reaches stderr goes through printable_text first. The archive's words are
    // built only when the error carries an archive problem.
    const std::string path = printable_text(error.path.string());
    const std::string input_name = printable_text(input);
    // An empty cover name means the caller has no file to name, so the words say "the cover".
    const std::string cover_name = cover.empty() ? std::string("the cover") : printable_text(cover);
    const std::string archive = error.archive ? archive_problem_words(*error.archive) : std::string();
    const std::string library_words = printable_text(error.library_words);
    switch (error.kind) {
    case BookErrorKind::unreadable_input:
        // An unreadable input gives the system's message when os_error is set, and the archive's
        // problem words otherwise.
        return "cannot read " + path + ": " + (error.os_error != 0 ? system_message(error.os_error) : archive);
    case BookErrorKind::not_regular_input:
        return "cannot read " + path + ": not a regular file";
    case BookErrorKind::broken_archive:
        return path + ": " + archive;
    case BookErrorKind::no_text_in_archive:
        return path + ": the archive holds no .txt file";
    case BookErrorKind::text_too_large:
        // The limit is in bytes and is shown in whole MiB by shifting right 20; for example,
        // 67108864 gives "64 MiB". The entry's name is added when error.entry holds one.
        return (error.entry.empty() ? input_name : input_name + ": " + printable_text(error.entry))
            + ": the text is larger than " + std::to_string(error.limit >> 20) + " MiB";
    case BookErrorKind::empty_text:
        return input_name + ": the text is empty";
    case BookErrorKind::not_a_picture:
        return cover_name + ": not a JPEG, PNG or GIF picture";
    case BookErrorKind::broken_picture:
        return cover_name + ": a damaged picture (" + picture_fault_words(error) + ")";
    case BookErrorKind::picture_too_large:
        // Both limits are shown rounded down: bytes shifted right 20 for MiB, and pixels divided
        // by a million.
        return cover_name + ": the picture is larger than " + std::to_string(book::max_cover_bytes >> 20) + " MiB or "
            + std::to_string(book::max_cover_pixels / 1'000'000) + " million pixels";
    case BookErrorKind::output_exists:
        return path + " exists (--overwrite replaces it)";
    case BookErrorKind::output_is_input:
        return path + " is the input itself; name another output";
    case BookErrorKind::unwritable_output:
        return "cannot write " + path + ": " + system_message(error.os_error);
    case BookErrorKind::packing_failed:
        return "cannot make the book: " + library_words;
    case BookErrorKind::cancelled:
        return "the book was cancelled";
    }
    // Reached only for a kind outside the switch's cases.
    return "cannot make the book";
}

namespace {

// The words for a book that was not made; every kind fails with status 1.
std::string describe(const book::BookError& error, const EpubRequest& request)
{
    // The cover argument is passed as its name. With no cover, the empty string makes the words
    // say "the cover".
    return describe_book_error(error, request.input, request.cover.value_or(std::string()));
}

// The cover's bytes; nothing but a regular file of at most max_cover_bytes is read.
std::string read_cover(const std::string& file)
{
    // The cap is passed to read_regular_file, so an oversized cover fails as too_large.
    FileRead read = read_regular_file(path_of(file), book::max_cover_bytes);
    const std::string name = printable_text(file);
    switch (read.error) {
    case FileReadError::none:
        break;
    case FileReadError::missing:
    // A missing file and any other system failure share one message built from the system's words
    // for os_error.
    case FileReadError::system:
        throw CommandError(exit_failed, "cannot read the cover " + name + ": " + system_message(read.os_error));
    case FileReadError::not_regular:
        throw CommandError(exit_failed, "cannot read the cover " + name + ": not a regular file");
    case FileReadError::too_large:
        throw CommandError(exit_failed, "the cover " + name + " is larger than "
                                            + std::to_string(book::max_cover_bytes >> 20) + " MiB");
    }
    return std::move(read.bytes);
}

} // namespace

int make_book(const CommandContext& context, const EpubRequest& request)
{
    // Empty strings are caught here as usage errors (status 2), before any file is read.
    if (request.input.empty())
        throw CommandError(exit_usage, "the input file name is empty");
    if (request.title && request.title->empty())
        throw CommandError(exit_usage, "the title is empty");
    if (request.output && request.output->empty())
        throw CommandError(exit_usage, "the output file name is empty");

    book::BookInput input;
    input.text = path_of(request.input);
    input.title = request.title;
    input.author = request.author;
    input.description = request.description;
    // An unreadable cover file fails the whole command. A cover file that reads but does not
    // decode only costs the book its cover.
    if (request.cover) {
        input.cover = read_cover(*request.cover);
        // A cover that does not decode is left out: the book is still worth making.
        if (const Result<Done, book::BookError> usable = book::check_book_cover(*input.cover); !usable.ok()) {
            context.err << "lumavex-cli: note: the book has no cover: " << describe(usable.error(), request) << "\n";
            input.cover.reset();
        }
    }
    // Without an output name, the path comes from book::default_epub_path applied to the input
    // path.
    const std::filesystem::path out =
        request.output ? path_of(*request.output) : book::default_epub_path(path_of(request.input));

    // request.overwrite is passed through, and it decides whether make_epub may replace an
    // existing file.
    const book::BookResult made = book::make_epub(input, out, request.overwrite);
    if (!made.ok())
        throw CommandError(exit_failed, describe(made.error(), request));

    const book::BookSummary& book = made.value().summary;
    // An archive with several .txt files yields a book from only one of them; the note names that
    // file on stderr and leaves stdout for the result.
    if (book.text_entries > 1)
        context.err << "lumavex-cli: note: " << printable_text(request.input) << " holds " << book.text_entries
                    << " .txt files; the book is made of the largest, " << printable_text(book.text_name) << "\n";
    // JSON also carries the title, author and byte count. The table and plain lines give only the
    // file and the chapter count, and the table prints the path through printable_text.
    const std::string file = out.string();
    if (context.form == OutputForm::json) {
        const Json document{{"file", file},
                            {"title", book.title},
                            {"author", book.author},
                            {"chapters", book.chapters},
                            {"bytes", book.bytes}};
        write_json(context.out, document);
    } else if (context.form == OutputForm::table) {
        context.out << "file      " << printable_text(file) << "\nchapters  " << book.chapters << "\n";
    } else {
        write_lines(context.out, {{"file", file}, {"chapters", std::to_string(book.chapters)}});
    }
    return exit_done;
}

} // namespace lumavex::cli
