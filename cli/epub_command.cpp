#include "cli/epub_command.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "book/make_epub.h"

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

} // namespace

std::string describe_book_error(const book::BookError& error, const std::string& input, const std::string& cover)
{
    using book::BookErrorKind;
    const std::string path = error.path.string();
    switch (error.kind) {
    case BookErrorKind::unreadable_input:
        return "cannot read " + path + ": " + (error.system_error != 0 ? system_message(error.system_error) : error.detail);
    case BookErrorKind::broken_archive:
        return path + ": " + error.detail;
    case BookErrorKind::no_text_in_archive:
        return path + ": the archive holds no .txt file";
    case BookErrorKind::text_too_large:
        return (error.detail.empty() ? input : input + ": " + error.detail)
            + ": the text is larger than " + std::to_string(book::max_text_bytes >> 20) + " MiB";
    case BookErrorKind::empty_text:
        return input + ": the text is empty";
    case BookErrorKind::not_a_picture:
        return (cover.empty() ? std::string("the cover") : cover) + ": not a JPEG, PNG or GIF picture";
    case BookErrorKind::output_exists:
        return path + " exists (--overwrite replaces it)";
    case BookErrorKind::unwritable_output:
        return "cannot write " + path + ": " + system_message(error.system_error);
    case BookErrorKind::packing_failed:
        return "cannot make the book: " + error.detail;
    case BookErrorKind::cancelled:
        return "the book was cancelled";
    }
    return "cannot make the book";
}

namespace {

// The words for a book that was not made; every kind fails with status 1.
std::string describe(const book::BookError& error, const EpubRequest& request)
{
    return describe_book_error(error, request.input, request.cover.value_or(std::string()));
}

std::string read_cover(const std::string& file)
{
    std::ifstream in(path_of(file), std::ios::binary);
    if (!in)
        throw CommandError(exit_failed, "cannot read " + file + ": " + system_message(errno));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw CommandError(exit_failed, "cannot read " + file + ": " + system_message(errno));
    return bytes;
}

} // namespace

int make_book(const CommandContext& context, const EpubRequest& request)
{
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
    if (request.cover)
        input.cover = read_cover(*request.cover);
    const std::filesystem::path out =
        request.output ? path_of(*request.output) : book::default_epub_path(path_of(request.input));

    const book::BookResult made = book::make_epub(input, out, request.overwrite);
    if (made.error)
        throw CommandError(exit_failed, describe(*made.error, request));

    const book::BookSummary& book = made.summary;
    if (book.text_entries > 1)
        context.err << "lumavex-cli: note: " << request.input << " holds " << book.text_entries
                    << " .txt files; the book is made of the largest, " << book.text_name << "\n";
    const std::string file = out.string();
    if (context.form == OutputForm::json) {
        const Json document{{"file", file},
                            {"title", book.title},
                            {"author", book.author},
                            {"chapters", book.chapters},
                            {"bytes", book.bytes}};
        context.out << document.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
    } else if (context.form == OutputForm::table) {
        context.out << "file      " << file << "\nchapters  " << book.chapters << "\n";
    } else {
        write_lines(context.out, {{"file", file}, {"chapters", std::to_string(book.chapters)}});
    }
    return exit_done;
}

} // namespace lumavex::cli
