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
#include "zip_builder.h"

using namespace lumavex;
using namespace lumavex::test;
using Json = nlohmann::ordered_json;

// lumavex-cli epub as a script runs it: stdout, stderr, exit status and the files it leaves.

namespace {

using lumavex::test::usage_line;

// A short GBK novel with a head and two chapters.
const std::string novel = from_utf8("《云海传说》\r\n作者：张三\r\n第一章 少年\r\n　　正文。\r\n第二章 归来\r\n　　完。\r\n").bytes();

ProcessResult epub(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {LUMAVEX_CLI, "epub"});
    return run_process(arguments);
}

} // namespace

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
    write_bytes(scratch / "cover.gif", "GIF89a\x01\x00\x01\x00\x00\x00\x00;");
    const ProcessResult made = run_process({LUMAVEX_CLI, "--json", "epub", (scratch / "novel.txt").string(), "-o", named,
                                            "--title", "别名", "--author", "李四", "--description", "简介", "--cover",
                                            (scratch / "cover.gif").string()});
    EXPECT_EQ(made.exit_status, 0) << made.err;
    EXPECT_EQ(made.out, Json({{"file", named},
                              {"title", "别名"},
                              {"author", "李四"},
                              {"chapters", 2},
                              {"bytes", std::filesystem::file_size(named)}})
                            .dump(2)
                            + "\n");
    EXPECT_EQ(made.err, "");
}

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
         "lumavex-cli: cannot read " + (scratch / "cover.png").string() + ": No such file or directory\n"},
        {"cover that is no picture", {text, "--cover", (scratch / "cover.webp").string()}, 1,
         "lumavex-cli: " + (scratch / "cover.webp").string() + ": not a JPEG, PNG or GIF picture\n"},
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
    EXPECT_EQ(read_bytes(scratch / "old.epub"), "an older book");
    EXPECT_EQ(tree(scratch.path()), (std::vector<std::string>{"cover.webp", "novel.txt", "old.epub", "page.zip"}));

    const ProcessResult replaced = epub({text, "-o", (scratch / "old.epub").string(), "--overwrite"});
    EXPECT_EQ(replaced.exit_status, 0) << replaced.err;
    EXPECT_EQ(read_bytes(scratch / "old.epub").substr(30, 28), "mimetypeapplication/epub+zip");
}

// An archive as a download leaves it; one with several texts is made of the largest, named on stderr.
TEST(CliEpub, ReadsTheTextOutOfAnArchive)
{
    ScratchFolder scratch;
    demo::SiteServer site({});
    const demo::Novel& demo_novel = *site.catalogue().novel(1001);
    write_bytes(scratch / "1001.zip", site.archive(demo_novel));
    const ProcessResult demo_book = epub({(scratch / "1001.zip").string(), "--json"}); // --json after the command too
    EXPECT_EQ(demo_book.exit_status, 0) << demo_book.err;
    const Json made = Json::parse(demo_book.out);
    EXPECT_EQ(made["file"], (scratch / "1001.epub").string());
    EXPECT_EQ(made["title"], demo_novel.title);
    EXPECT_EQ(made["author"], demo_novel.author);
    EXPECT_GE(made["chapters"].get<int>(), 40);

    write_bytes(scratch / "two.zip", build_zip({ZipEntry("a.txt", from_utf8("第一章\n短。\n").bytes()),
                                                ZipEntry("b.txt", novel)}));
    const ProcessResult two = epub({(scratch / "two.zip").string()});
    EXPECT_EQ(two.exit_status, 0);
    EXPECT_EQ(two.err, "lumavex-cli: note: " + (scratch / "two.zip").string()
                           + " holds 2 .txt files; the book is made of the largest, b.txt\n");
    EXPECT_EQ(two.out, "file\t" + (scratch / "two.epub").string() + "\nchapters\t2\n");
}
