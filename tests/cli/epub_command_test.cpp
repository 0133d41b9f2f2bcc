/*
 * Runs lumavex-cli epub as a child process and checks what a script would see: exit status,
 * stdout, stderr and the files left in a scratch folder. Fixed inputs come from the GBK `novel`
 * text, the UTF-16LE `to_utf16_le` text, and pictures and archives built in each test. The `epub`
 * helper puts the binary and subcommand in front of a test's arguments. The hostile-input test
 * builds its own argument list instead, so it can move `--json` ahead of the subcommand and give
 * each run a 20-second deadline.
 */
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/usage_line.h"
#include "demo/site_server.h"
#include "fixtures.h"
#include "platform/codepage.h"
#include "support/child_process.h"
#include "support/pictures.h"
#include "zip_builder.h"

using namespace lumavex;
using namespace lumavex::test;
using Json = nlohmann::ordered_json;

// lumavex-cli epub as a script runs it: stdout, stderr, exit status and the files it leaves.

namespace {

using lumavex::test::usage_line;

// A short GBK novel with a head and two chapters.
const std::string novel = from_utf8("《云海传说》\r\n作者：张三\r\n第一章 少年\r\n　　正文。\r\n第二章 归来\r\n　　完。\r\n").bytes();

// UTF-8 of the basic plane as UTF-16LE without a byte order mark, as some editors save it.
std::string to_utf16_le(const std::string& utf8)
{
    // Decodes one UTF-8 sequence at a time, taking the length from the lead byte: below 0x80 is
    // one byte, below 0xE0 is two, otherwise three. For example "第" (E7 AC AC) gives 0x7, then
    // 0x1EC, then 0x7B2C, and is written as the two bytes 2C 7B.
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
        unsigned code = length == 1 ? lead : length == 2 ? lead & 0x1Fu : lead & 0x0Fu;
        for (std::size_t k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        // Low byte first, which is what makes the output little-endian.
        out += static_cast<char>(code & 0xFF);
        out += static_cast<char>(code >> 8);
        i += length;
    }
    return out;
}

// No deadline here, unlike the hostile-input runs, which call run_process_within.
ProcessResult epub(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {LUMAVEX_CLI, "epub"});
    return run_process(arguments);
}

} // namespace

// Without -o the book is named after the input, with .epub in place of .txt, in the same folder.
// Plain output is one tab-separated key/value pair per line.
TEST(CliEpub, WritesTheBookBesideTheInput)
{
    ScratchFolder scratch;
    write_bytes(scratch / "novel.txt", novel);
    const std::string book = (scratch / "novel.epub").string();

    const ProcessResult lines = epub({(scratch / "novel.txt").string()});
    EXPECT_EQ(lines.exit_status, 0) << lines.err;
    EXPECT_EQ(lines.out, "file\t" + book + "\nchapters\t2\n");
    EXPECT_EQ(lines.err, "");
    ASSERT_TRUE(std::filesystem::exists(book));

    // Options name the output and beat the text's head.
    const std::string named = (scratch / "named.epub").string();
    // The novel's head names 《云海传说》 by 张三, so the title and author in the JSON can only have come
    // from the options.
    write_bytes(scratch / "cover.gif", gif_cover());
    const ProcessResult made = run_process({LUMAVEX_CLI, "--json", "epub", (scratch / "novel.txt").string(), "-o", named,
                                            "--title", "别名", "--author", "李四", "--description", "简介", "--cover",
                                            (scratch / "cover.gif").string()});
    EXPECT_EQ(made.exit_status, 0) << made.err;
    // ordered_json keeps the insertion order, so the keys must be printed in exactly this order
    // with two-space indentation. `bytes` is compared against the size of the file actually
    // written.
    EXPECT_EQ(made.out, Json({{"file", named},
                              {"title", "别名"},
                              {"author", "李四"},
                              {"chapters", 2},
                              {"bytes", std::filesystem::file_size(named)}})
                            .dump(2)
                            + "\n");
    EXPECT_EQ(made.err, "");
}

// Usage errors exit with 2 and add the usage line; failures of reading or writing exit with 1.
// Every case leaves stdout empty.
TEST(CliEpub, ErrorsGiveOneLineAndLeaveNothingBehind)
{
    ScratchFolder scratch;
    write_bytes(scratch / "novel.txt", novel);
    write_bytes(scratch / "old.epub", "an older book");
    write_bytes(scratch / "page.zip", "<html><body>404</body></html>");
    write_bytes(scratch / "cover.webp", "RIFF\x10\0\0\0WEBPVP8 ");
    const std::string text = (scratch / "novel.txt").string();
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"no input", {}, 2, "lumavex-cli: INPUT is required\n" + usage_line},
        {"missing input", {(scratch / "missing.txt").string()}, 1,
         "lumavex-cli: cannot read " + (scratch / "missing.txt").string() + ": No such file or directory\n"},
        {"no archive", {(scratch / "page.zip").string()}, 1,
         "lumavex-cli: " + (scratch / "page.zip").string() + ": not an archive: an HTML page\n"},
        {"existing output", {text, "-o", (scratch / "old.epub").string()}, 1,
         "lumavex-cli: " + (scratch / "old.epub").string() + " exists (--overwrite replaces it)\n"},
        {"missing cover", {text, "--cover", (scratch / "cover.png").string()}, 1,
         "lumavex-cli: cannot read the cover " + (scratch / "cover.png").string() + ": No such file or directory\n"},
        {"missing folder", {text, "-o", (scratch / "no" / "x.epub").string()}, 1,
         "lumavex-cli: cannot write " + (scratch / "no" / "x.epub").string() + ": No such file or directory\n"},
        {"empty title", {text, "--title", ""}, 2, "lumavex-cli: the title is empty\n" + usage_line},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult run = epub(c.arguments);
        EXPECT_EQ(run.exit_status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
    // After every failure the existing book is unchanged, and the folder still holds only the four
    // inputs, so no partial output was left.
    EXPECT_EQ(read_bytes(scratch / "old.epub"), "an older book");
    EXPECT_EQ(tree(scratch.path()), (std::vector<std::string>{"cover.webp", "novel.txt", "old.epub", "page.zip"}));

    const ProcessResult replaced = epub({text, "-o", (scratch / "old.epub").string(), "--overwrite"});
    EXPECT_EQ(replaced.exit_status, 0) << replaced.err;
    // A ZIP local header is 30 bytes long. When the first entry is a stored "mimetype" with no
    // extra field, bytes 30..57 are its 8-byte name followed by its 20-byte content, which is what
    // an EPUB needs first.
    EXPECT_EQ(read_bytes(scratch / "old.epub").substr(30, 28), "mimetypeapplication/epub+zip");
}

// An archive as a download leaves it; one with several texts is made of the largest, named on stderr.
TEST(CliEpub, ReadsTheTextOutOfAnArchive)
{
    ScratchFolder scratch;
    demo::SiteServer site({});
    const demo::Novel& demo_novel = *site.catalogue().novel(1001);
    write_bytes(scratch / "1001.zip", site.archive(demo_novel));
    // The input path comes before `--json` here, so the flag is also accepted after the subcommand
    // and its input.
    const ProcessResult demo_book = epub({(scratch / "1001.zip").string(), "--json"}); // --json after the command too
    EXPECT_EQ(demo_book.exit_status, 0) << demo_book.err;
    const Json made = Json::parse(demo_book.out);
    EXPECT_EQ(made["file"], (scratch / "1001.epub").string());
    EXPECT_EQ(made["title"], demo_novel.title);
    EXPECT_EQ(made["author"], demo_novel.author);
    // Only a lower bound: the demo archive holds many chapters, and at least 40 must be found.
    EXPECT_GE(made["chapters"].get<int>(), 40);

    // b.txt holds the whole novel and a.txt one short line, so b.txt is the larger and is the one
    // used. The output is still named after the archive: two.epub.
    write_bytes(scratch / "two.zip", build_zip({ZipEntry("a.txt", from_utf8("第一章\n短。\n").bytes()),
                                                ZipEntry("b.txt", novel)}));
    const ProcessResult two = epub({(scratch / "two.zip").string()});
    EXPECT_EQ(two.exit_status, 0);
    EXPECT_EQ(two.err, "lumavex-cli: note: " + (scratch / "two.zip").string()
                           + " holds 2 .txt files; the book is made of the largest, b.txt\n");
    EXPECT_EQ(two.out, "file\t" + (scratch / "two.epub").string() + "\nchapters\t2\n");
}

// What an attacker's files and arguments do: endless or blocking files are refused at once,
// covers that are not whole pictures are left out with a note, the text is never replaced by
// its book, and nothing from outside reaches the terminal as a control. Each run has a
// deadline: one that hangs fails here instead of holding up the tests.
TEST(CliEpub, HostileInputIsRefusedLeftOutOrEscaped)
{
    ScratchFolder scratch;
    const std::filesystem::path folder = scratch.path();
    const std::string text = (folder / "novel.txt").string();
    write_bytes(folder / "novel.txt", novel);
    // Opening a FIFO for reading blocks until a writer appears, so any command that opened one
    // without checking its type first would hit the deadline.
    ASSERT_EQ(::mkfifo((folder / "fifo.txt").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((folder / "fifo.jpg").c_str(), 0600), 0);
    // The first 40 bytes of a valid JPEG start the same way as the whole picture, so only decoding
    // the picture can tell that it is cut off.
    write_bytes(folder / "cut.jpg", jpeg_cover().substr(0, 40));
    write_bytes(folder / "fake.png", "\x89PNG\r\n\x1A\nnothing");
    write_bytes(folder / "six.gif", "GIF89a");
    // The explicit length of 16 keeps the NUL bytes that the string literal contains.
    write_bytes(folder / "cover.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16));
    write_bytes(folder / "whole.jpg", jpeg_cover());
    // The first entry's name holds a terminal title sequence, a clear-screen sequence and a
    // newline. Its content is the larger one, so that name is the one printed in the note.
    write_bytes(folder / "hostile.zip",
                build_zip({ZipEntry("\x1B]0;pwned\a\x1B[2J\nfake.txt", novel), ZipEntry("b.txt", "x")}));
    write_bytes(folder / "utf16.txt", to_utf16_le("第一章 开始\n　　正文。\n第二章 继续\n　　更多。\n"));
    const std::string no_cover = "lumavex-cli: note: the book has no cover: ";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string err;
        // Expected as a substring of stdout.
        std::string out{}; // empty: not compared
    };
    // An `err` that does not end in a newline is compared as a prefix, because the detail after "a
    // damaged picture (" is left open.
    const Case cases[] = {
        {"a FIFO as the text", {(folder / "fifo.txt").string(), "-o", (folder / "a.epub").string()}, 1,
         "lumavex-cli: cannot read " + (folder / "fifo.txt").string() + ": not a regular file\n"},
        {"/dev/zero as the cover", {text, "-o", (folder / "b.epub").string(), "--cover", "/dev/zero"}, 1,
         "lumavex-cli: cannot read the cover /dev/zero: not a regular file\n"},
        {"a FIFO as the cover", {text, "-o", (folder / "c.epub").string(), "--cover", (folder / "fifo.jpg").string()}, 1,
         "lumavex-cli: cannot read the cover " + (folder / "fifo.jpg").string() + ": not a regular file\n"},
        {"a JPEG's first bytes", {text, "-o", (folder / "d.epub").string(), "--cover", (folder / "cut.jpg").string()}, 0,
         no_cover + (folder / "cut.jpg").string() + ": a damaged picture ("},
        {"a PNG signature alone", {text, "-o", (folder / "e.epub").string(), "--cover", (folder / "fake.png").string()}, 0,
         no_cover + (folder / "fake.png").string() + ": a damaged picture ("},
        {"a GIF of six bytes", {text, "-o", (folder / "f.epub").string(), "--cover", (folder / "six.gif").string()}, 0,
         no_cover + (folder / "six.gif").string() + ": a damaged picture ("},
        {"no picture", {text, "-o", (folder / "g.epub").string(), "--cover", (folder / "cover.webp").string()}, 0,
         no_cover + (folder / "cover.webp").string() + ": not a JPEG, PNG or GIF picture\n"},
        {"the text as its own output", {text, "-o", text, "--overwrite"}, 1,
         "lumavex-cli: " + text + " is the input itself; name another output\n"},
        {"control characters in an entry's name", {(folder / "hostile.zip").string()}, 0,
         "lumavex-cli: note: " + (folder / "hostile.zip").string()
             + " holds 2 .txt files; the book is made of the largest, \\x1B]0;pwned\\x07\\x1B[2J\\x0Afake.txt\n"},
        {"control characters in a path", {(folder / "\x1B[2J\nfake.txt").string()}, 1,
         "lumavex-cli: cannot read " + folder.string() + "/\\x1B[2J\\x0Afake.txt: No such file or directory\n"},
        {"C1 and bidi controls in JSON", {"--json", text, "-o", (folder / "h.epub").string(), "--title", "\xC2\x9B" "31mA\xE2\x80\xAE" "B"},
         0, "", "\"title\": \"\\u009b31mA\\u202eB\""},
        {"UTF-16 without a byte order mark", {"--json", (folder / "utf16.txt").string()}, 0, "", "\"chapters\": 2"},
    };
    // A leading `--json` is moved between the binary and `epub`, so the argv becomes: binary,
    // --json, epub, and then the rest.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.arguments;
        const bool json = !arguments.empty() && arguments.front() == "--json";
        if (json)
            arguments.erase(arguments.begin());
        arguments.insert(arguments.begin(), {LUMAVEX_CLI, "epub"});
        if (json)
            arguments.insert(arguments.begin() + 1, "--json");
        const ProcessResult run = run_process_within(std::chrono::seconds(20), arguments);
        ASSERT_FALSE(run.timed_out) << "it hung";
        EXPECT_EQ(run.exit_status, c.status) << run.err;
        // The same rule as the `err` field: exact when the text ends in a newline, otherwise a
        // prefix.
        if (c.err.empty() || c.err.back() == '\n') {
            EXPECT_EQ(run.err, c.err);
        } else {
            EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
        }
        if (!c.out.empty()) {
            EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        }
        // Whatever the case, no raw ESC byte reaches stderr and no raw C1 CSI byte reaches stdout.
        EXPECT_EQ(run.err.find('\x1B'), std::string::npos);
        EXPECT_EQ(run.out.find("\xC2\x9B"), std::string::npos);
    }
    // Checked after the case that names the text as its own output with --overwrite.
    EXPECT_EQ(read_bytes(folder / "novel.txt"), novel) << "the text is not replaced";
    // A cover left out leaves a book without one; a whole one goes in.
    EXPECT_EQ(read_bytes(folder / "d.epub").find("cover.jpg"), std::string::npos);
    // A whole JPEG gives no note at all, and its cover.jpg entry appears in the book.
    const ProcessResult covered = epub({text, "-o", (folder / "i.epub").string(), "--cover", (folder / "whole.jpg").string()});
    EXPECT_EQ(covered.exit_status, 0) << covered.err;
    EXPECT_EQ(covered.err, "");
    EXPECT_NE(read_bytes(folder / "i.epub").find("cover.jpg"), std::string::npos);
}
