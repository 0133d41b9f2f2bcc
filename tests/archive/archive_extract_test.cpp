#include <gtest/gtest.h>

#include <clocale>

#include <sys/stat.h>

#include "support/text_literals.h"
#include "archive/archive_extract.h"
#include "archive/text_conversion.h"
#include "cli/archive_words.h"
#include "fixtures.h"
#include "platform/codepage.h"
#include "platform/text.h"
#include "zip_builder.h"

using namespace lumavex;
using namespace lumavex::test;

namespace {

using Strings = std::vector<std::string>;

using lumavex::test::gbk;

ExtractReport extract_bytes(const ScratchFolder& scratch, const std::string& bytes, const ExtractOptions& options = {},
                            const std::string& folder = "out")
{
    write_bytes(scratch / "novel.zip", bytes);
    return extract_archive(scratch / "novel.zip", scratch / folder, options);
}

Strings messages(const ExtractReport& report)
{
    Strings out;
    for (const RefusedEntry& refused : report.refused)
        out.push_back(refused_entry_words(refused));
    return out;
}

std::string failure(const ExtractReport& report)
{
    return report.failure ? archive_problem_words(*report.failure) : std::string("no failure");
}

} // namespace

TEST(ExtractNames, UnflaggedZipNamesAreCodePage936AndFlaggedOnesUtf8InAnyLocale)
{
    ScratchFolder scratch;
    // 小说 in code page 936 is also well-formed UTF-8, so only the flag can tell how to read it.
    const std::string unflagged = build_zip({{gbk("第一章.txt"), gbk("第一章\r\n"), false, false},
                                             {gbk("小说.txt"), gbk("小说\r\n"), false, true}});
    const std::string flagged = build_zip({{"第一章.txt", gbk("第一章\r\n"), true, false},
                                           {"小说.txt", gbk("小说\r\n"), true, true}});
    for (std::size_t n = 0; n < 2; ++n) {
        EXPECT_EQ(local_flags(unflagged, n) & 0x0800, 0) << n;
        EXPECT_EQ(central_flags(unflagged, n) & 0x0800, 0) << n;
        EXPECT_EQ(local_flags(flagged, n) & 0x0800, 0x0800) << n;
        EXPECT_EQ(central_flags(flagged, n) & 0x0800, 0x0800) << n;
    }

    // The process locale must not matter: neither the C locale a program starts in, nor a
    // UTF-8 one that the window program or a user's shell sets.
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        if (std::setlocale(LC_ALL, locale) == nullptr) {
            ADD_FAILURE() << "locale " << locale << " missing (scripts/setup.sh makes it)";
            continue;
        }
        for (const auto& [what, zip] : {std::pair{"unflagged", unflagged}, std::pair{"flagged", flagged}}) {
            SCOPED_TRACE(std::string(locale) + ", " + what);
            const std::string folder = std::string(what) + "-" + locale;
            const ExtractReport report = extract_bytes(scratch, zip, {}, folder);
            EXPECT_EQ(failure(report), "no failure");
            EXPECT_EQ(report.written, (Strings{"第一章.txt", "小说.txt"}));
            EXPECT_EQ(tree(scratch / folder), (Strings{"小说.txt", "第一章.txt"}));
            EXPECT_EQ(read_bytes(scratch / folder / "第一章.txt"), gbk("第一章\r\n"));
        }
    }
    std::setlocale(LC_ALL, "C");
}

TEST(ExtractNames, NamesTheLibraryCannotConvertAreStillRead)
{
    ScratchFolder scratch;
    const std::string not_cp936 = "\x81\x20" "bad.txt"; // a lead byte before a space
    const std::string zip = build_zip({
        {not_cp936, "a", false, false},
        // UTF-8 without the flag whose bytes are no code page 936 text: read as the UTF-8 it is.
        {"中.txt", "b", false, false},
        // Flagged, but not UTF-8: the name cannot be read at all.
        {"\xFF\xFE.txt", "c", true, false},
        {"ok.txt", "d", false, false},
    });
    const ExtractReport report = extract_bytes(scratch, zip);
    EXPECT_EQ(failure(report), "no failure");
    const std::string decoded = to_utf8(Text::from_cp936_bytes(not_cp936));
    ASSERT_TRUE(is_valid_utf8(decoded));
    EXPECT_NE(decoded.find("\xEF\xBF\xBD"), std::string::npos); // U+FFFD for the lone lead byte
    EXPECT_EQ(report.written, (Strings{decoded, "中.txt", "ok.txt"}));
    EXPECT_EQ(messages(report), (Strings{"refused #3: unreadable name"}));
    EXPECT_EQ(read_bytes(scratch / "out" / decoded), "a");
    EXPECT_EQ(read_bytes(scratch / "out" / "中.txt"), "b");
}

TEST(ExtractNames, UnicodeNamesOfOtherFormats)
{
    ScratchFolder scratch;
    const std::vector<ArchiveItem> items = {{"卷一", "", ArchiveItem::Kind::folder}, {"卷一/第一章.txt", "x"}};
    for (const char* format : {"7zip", "pax"}) {
        SCOPED_TRACE(format);
        const ExtractReport report = extract_bytes(scratch, write_with_libarchive(format, items), {}, format);
        EXPECT_EQ(failure(report), "no failure");
        EXPECT_EQ(report.written, (Strings{"卷一/第一章.txt"}));
        EXPECT_EQ(tree(scratch / format), (Strings{"卷一/", "卷一/第一章.txt"}));
    }
}

TEST(ExtractArchive, StoredDeflatedEmptyAndNestedEntries)
{
    ScratchFolder scratch;
    std::string long_text;
    for (int i = 0; i < 3000; ++i)
        long_text += "line " + std::to_string(i) + "\n";
    const std::string zip = build_zip({
        {"stored.txt", "stored text\r\n", false, false},
        {"deflated.txt", long_text, false, true},
        {"empty.txt", "", false, false},
        {"books/", "", false, false, ZipEntry::Kind::folder},
        {"books/deep/a.txt", "nested", false, true}, // its folder has no entry of its own
        {"empty folder/", "", false, false, ZipEntry::Kind::folder},
    });
    const ExtractReport report = extract_bytes(scratch, zip);
    EXPECT_EQ(failure(report), "no failure");
    EXPECT_EQ(report.written, (Strings{"stored.txt", "deflated.txt", "empty.txt", "books/deep/a.txt"}));
    EXPECT_TRUE(report.refused.empty());
    EXPECT_TRUE(report.skipped.empty());
    EXPECT_EQ(tree(scratch / "out"), (Strings{"books/", "books/deep/", "books/deep/a.txt", "deflated.txt", "empty folder/",
                                              "empty.txt", "stored.txt"}));
    EXPECT_EQ(read_bytes(scratch / "out/stored.txt"), "stored text\r\n");
    EXPECT_EQ(read_bytes(scratch / "out/deflated.txt"), long_text);
    EXPECT_EQ(read_bytes(scratch / "out/books/deep/a.txt"), "nested");
}

TEST(ExtractSafety, EntriesThatWouldLeaveTheFolderAreRefusedAndTheOthersWritten)
{
    ScratchFolder scratch;
    ASSERT_FALSE(std::filesystem::exists("/etc/evil"));
    const std::string absolute = (scratch / "absolute-evil").string();
    const std::string zip = build_zip({
        {"../evil.txt", "x"},
        {"/etc/evil", "x"},
        {absolute, "x"},
        {"a/../../evil", "x"},
        // The zip reader turns backslashes into slashes before we see them.
        {"..\\evil.txt", "x"},
        {"a\\..\\..\\evil", "x", true},
        {"C:evil.txt", "x"},
        {"c:\\windows\\evil.txt", "x", true},
        {"good.txt", "good"},
        {"sub/../../../evil", "x"},
    });
    // Two levels deep, so that every way out would land inside the scratch folder.
    const ExtractReport report = extract_bytes(scratch, zip, {}, "deep/out");
    EXPECT_EQ(failure(report), "no failure");
    EXPECT_EQ(report.written, (Strings{"good.txt"}));
    EXPECT_EQ(messages(report), (Strings{
                                    "refused ../evil.txt: '..' in the path",
                                    "refused /etc/evil: absolute path",
                                    "refused " + absolute + ": absolute path",
                                    "refused a/../../evil: '..' in the path",
                                    "refused ../evil.txt: '..' in the path",
                                    "refused a/../../evil: '..' in the path",
                                    "refused C:evil.txt: drive letter",
                                    "refused c:/windows/evil.txt: drive letter",
                                    "refused sub/../../../evil: '..' in the path",
                                }));
    EXPECT_EQ(tree(scratch.path()), (Strings{"deep/", "deep/out/", "deep/out/good.txt", "novel.zip"}));
    EXPECT_FALSE(std::filesystem::exists("/etc/evil"));

    // A tar keeps backslashes as they are; they still count as separators.
    const std::string tar = write_with_libarchive("pax", {{"..\\evil.txt", "x"}, {"ok\\a.txt", "ok"}});
    const ExtractReport from_tar = extract_bytes(scratch, tar, {}, "deep/tar");
    EXPECT_EQ(from_tar.written, (Strings{"ok/a.txt"}));
    EXPECT_EQ(messages(from_tar), (Strings{"refused ..\\evil.txt: '..' in the path"}));
    EXPECT_EQ(tree(scratch / "deep"), (Strings{"out/", "out/good.txt", "tar/", "tar/ok/", "tar/ok/a.txt"}));
}

TEST(ExtractSafety, SymbolicLinksStayInsideAndAreNeverWrittenThrough)
{
    ScratchFolder scratch;
    const auto link = ZipEntry::Kind::symlink;
    const std::string zip = build_zip({
        {"good.txt", "good"},
        {"up", "../outside", false, false, link},
        {"absolute", "/etc/passwd", false, false, link},
        {"books/to-good", "../good.txt", false, false, link},
        {"here", ".", false, false, link},
        {"tricky", "here/..", false, false, link},
        // An earlier link used as a folder: writing through it would be writing elsewhere.
        {"here/evil.txt", "x"},
        {"books/to-good/evil.txt", "x"},
        // The refused link was not made, so this is an ordinary folder.
        {"up/inside.txt", "fine"},
    });
    const ExtractReport report = extract_bytes(scratch, zip, {}, "deep/out");
    EXPECT_EQ(failure(report), "no failure");
    EXPECT_EQ(report.written, (Strings{"good.txt", "books/to-good", "here", "up/inside.txt"}));
    EXPECT_EQ(messages(report), (Strings{
                                    "refused up: link target ../outside leaves the folder",
                                    "refused absolute: absolute link target /etc/passwd",
                                    "refused tricky: link target here/.. has '..' after a name",
                                    "refused here/evil.txt: path goes through the symbolic link here",
                                    "refused books/to-good/evil.txt: path goes through the symbolic link books/to-good",
                                }));
    EXPECT_EQ(tree(scratch.path()), (Strings{"deep/", "deep/out/", "deep/out/books/", "deep/out/books/to-good -> ../good.txt",
                                             "deep/out/good.txt", "deep/out/here -> .", "deep/out/up/",
                                             "deep/out/up/inside.txt", "novel.zip"}));
    EXPECT_EQ(read_bytes(scratch / "deep/out/books/to-good"), "good");
}

TEST(ExtractSafety, LinksAlreadyInTheFolderAreNeverFollowed)
{
    ScratchFolder scratch;
    std::filesystem::create_directories(scratch / "outside");
    write_bytes(scratch / "outside/target.txt", "outside");
    std::filesystem::create_directories(scratch / "out");
    std::filesystem::create_directory_symlink(scratch / "outside", scratch / "out/escape");
    std::filesystem::create_symlink(scratch / "outside/target.txt", scratch / "out/note.txt");
    const std::string zip = build_zip({{"escape/evil.txt", "x"}, {"note.txt", "from the archive"}});

    const ExtractReport kept = extract_bytes(scratch, zip);
    EXPECT_EQ(failure(kept), "no failure");
    EXPECT_TRUE(kept.written.empty());
    EXPECT_EQ(kept.skipped, (Strings{"note.txt"}));
    EXPECT_EQ(messages(kept), (Strings{"refused escape/evil.txt: path goes through the symbolic link escape"}));

    // With overwrite the link itself is replaced; the file it pointed at stays as it was.
    const ExtractReport replaced = extract_bytes(scratch, zip, {.overwrite = true});
    EXPECT_EQ(replaced.written, (Strings{"note.txt"}));
    EXPECT_EQ(messages(replaced), (Strings{"refused escape/evil.txt: path goes through the symbolic link escape"}));
    EXPECT_FALSE(std::filesystem::is_symlink(scratch / "out/note.txt"));
    EXPECT_EQ(read_bytes(scratch / "out/note.txt"), "from the archive");
    EXPECT_EQ(tree(scratch / "outside"), (Strings{"target.txt"}));
    EXPECT_EQ(read_bytes(scratch / "outside/target.txt"), "outside");
}

TEST(ExtractSafety, HardLinksOnlyToFilesInsideAndOtherKindsRefused)
{
    ScratchFolder scratch;
    write_bytes(scratch / "outside.txt", "outside");
    using Kind = ArchiveItem::Kind;
    const std::string tar = write_with_libarchive("pax", {
                                                             {"a.txt", "content"},
                                                             {"b.txt", "a.txt", Kind::hardlink},
                                                             {"passwd", "/etc/passwd", Kind::hardlink},
                                                             {"up", "../outside.txt", Kind::hardlink},
                                                             {"link", "a.txt", Kind::symlink},
                                                             {"c.txt", "link", Kind::hardlink},
                                                             {"d.txt", "missing.txt", Kind::hardlink},
                                                             {"pipe", "", Kind::fifo},
                                                         });
    const ExtractReport report = extract_bytes(scratch, tar);
    EXPECT_EQ(failure(report), "no failure");
    EXPECT_EQ(report.written, (Strings{"a.txt", "b.txt", "link"}));
    EXPECT_EQ(messages(report), (Strings{
                                    "refused passwd: hard link target /etc/passwd: absolute path",
                                    "refused up: hard link target ../outside.txt: '..' in the path",
                                    "refused c.txt: hard link target link is not a file in the folder",
                                    "refused d.txt: hard link target missing.txt is not a file in the folder",
                                    "refused pipe: not a file, folder or link",
                                }));
    struct stat a {};
    struct stat b {};
    ASSERT_EQ(::stat((scratch / "out/a.txt").c_str(), &a), 0);
    ASSERT_EQ(::stat((scratch / "out/b.txt").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(tree(scratch.path()), (Strings{"novel.zip", "out/", "out/a.txt", "out/b.txt", "out/link -> a.txt",
                                             "outside.txt"}));
}

TEST(ExtractExisting, SkippedWithoutOverwriteReplacedWithIt)
{
    ScratchFolder scratch;
    std::filesystem::create_directories(scratch / "out/folder.txt");
    write_bytes(scratch / "out/第一章.txt", "mine");
    const std::string zip = build_zip({
        {gbk("第一章.txt"), "from the archive"},
        {"第二章.txt", "second", true},
        {"folder.txt", "a file where a folder is"},
    });

    const ExtractReport kept = extract_bytes(scratch, zip);
    EXPECT_EQ(failure(kept), "no failure");
    EXPECT_EQ(kept.skipped, (Strings{"第一章.txt"}));
    EXPECT_EQ(kept.written, (Strings{"第二章.txt"}));
    EXPECT_EQ(messages(kept), (Strings{"refused folder.txt: a folder of that name exists"}));
    EXPECT_EQ(read_bytes(scratch / "out/第一章.txt"), "mine");

    const ExtractReport replaced = extract_bytes(scratch, zip, {.overwrite = true});
    EXPECT_TRUE(replaced.skipped.empty());
    EXPECT_EQ(replaced.written, (Strings{"第一章.txt", "第二章.txt"}));
    EXPECT_EQ(messages(replaced), (Strings{"refused folder.txt: a folder of that name exists"}));
    EXPECT_EQ(read_bytes(scratch / "out/第一章.txt"), "from the archive");
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "out/folder.txt"));
}

TEST(ExtractText, Utf8OptionConvertsCodePage936TextAndLeavesUnicodeText)
{
    ScratchFolder scratch;
    const std::string gbk_text = gbk("第一章\r\n　　夜色渐深。\n\r末行");
    std::string big_text; // crosses the reader's 64 KiB blocks, deflated
    for (int i = 0; i < 6000; ++i)
        big_text += gbk("第" + std::to_string(i) + "行，夜色渐深。\r\n");
    const std::string utf8_text = "第一章\r\n夜色\n";
    const std::string bom_text = "\xEF\xBB\xBF第一章\r\n";
    const std::string utf16_text("\xFF\xFE\x2C\x7B\x0D\x00\x0A\x00", 8);
    // Neither: read whole as GBK, the UTF-8 lines would become nonsense.
    const std::string mixed_text = gbk("第一章　夜色渐深，城门已经关了。\r\n") + "他说：“今晚不走了。”\r\n";
    const std::string bare_utf16_text("\x2C\x7B\x00\x4E\x0D\x00\x0A\x00", 8);
    const std::string zip = build_zip({
        {"gbk.txt", gbk_text},
        {"UPPER.TXT", gbk_text, false, true},
        {"big.txt", big_text, false, true},
        {"utf8.txt", utf8_text},
        {"bom.txt", bom_text},
        {"utf16.txt", utf16_text},
        {"notes.dat", gbk_text},
        {"mixed.txt", mixed_text},
        {"bare16.txt", bare_utf16_text},
    });

    const ExtractReport converted = extract_bytes(scratch, zip, {.utf8_text = true}, "utf8");
    EXPECT_EQ(failure(converted), "no failure");
    EXPECT_EQ(converted.converted, (Strings{"gbk.txt", "UPPER.TXT", "big.txt", "utf16.txt"}));
    EXPECT_EQ(read_bytes(scratch / "utf8/gbk.txt"), "第一章\r\n　　夜色渐深。\n\r末行");
    EXPECT_EQ(read_bytes(scratch / "utf8/UPPER.TXT"), "第一章\r\n　　夜色渐深。\n\r末行");
    EXPECT_EQ(read_bytes(scratch / "utf8/big.txt"), to_utf8(Text::from_cp936_bytes(big_text)));
    EXPECT_EQ(read_bytes(scratch / "utf8/utf8.txt"), utf8_text);
    EXPECT_EQ(read_bytes(scratch / "utf8/bom.txt"), bom_text);
    // UTF-16 with its byte order mark is what the mark says: converted, the mark dropped.
    EXPECT_EQ(read_bytes(scratch / "utf8/utf16.txt"), "第\r\n");
    EXPECT_EQ(read_bytes(scratch / "utf8/notes.dat"), gbk_text);
    EXPECT_EQ(read_bytes(scratch / "utf8/mixed.txt"), mixed_text);
    EXPECT_EQ(read_bytes(scratch / "utf8/bare16.txt"), bare_utf16_text);
    Strings warnings;
    for (const UnconvertedText& text : converted.unconverted)
        warnings.push_back(unconverted_words(text));
    EXPECT_EQ(warnings, (Strings{"not converted to UTF-8, left as it is: mixed.txt: UTF-8 and GBK lines mixed",
                                 "not converted to UTF-8, left as it is: bare16.txt: zero bytes in it: UTF-16 without "
                                 "a byte order mark, or no text"}));

    // Without the option every file is written as stored.
    const ExtractReport as_stored = extract_bytes(scratch, zip, {}, "raw");
    EXPECT_TRUE(as_stored.converted.empty());
    EXPECT_TRUE(as_stored.unconverted.empty());
    EXPECT_EQ(read_bytes(scratch / "raw/gbk.txt"), gbk_text);
    EXPECT_EQ(read_bytes(scratch / "raw/big.txt"), big_text);
}

TEST(ExtractBroken, ABrokenArchiveIsReportedAndNothingIsWritten)
{
    ScratchFolder scratch;
    auto entries = std::vector<ZipEntry>{{"a.txt", "first"}, {"b.txt", "second", false, true}};
    entries[1].crc = 1;
    const std::string bad_crc = build_zip(entries);
    const std::string good = build_zip({{"a.txt", "first"}, {"b.txt", "second", false, true}});
    struct Row {
        const char* what;
        std::string bytes;
        ProblemKind kind;
        std::string reason;
    };
    const Row rows[] = {
        {"bad checksum in the last entry", bad_crc, ProblemKind::bad_checksum, "bad checksum in entry b.txt"},
        {"truncated", good.substr(0, good.size() - 30), ProblemKind::truncated,
         "truncated (the zip directory at its end is missing)"},
        {"an HTML page", "<html><body>404</body></html>", ProblemKind::not_an_archive, "not an archive: an HTML page"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ExtractReport report = extract_bytes(scratch, row.bytes);
        ASSERT_TRUE(report.failure);
        EXPECT_EQ(report.failure->kind, row.kind);
        EXPECT_EQ(archive_problem_words(*report.failure), row.reason);
        EXPECT_TRUE(report.written.empty());
        EXPECT_FALSE(std::filesystem::exists(scratch / "out"));
    }

    const ExtractReport missing = extract_archive(scratch / "missing.zip", scratch / "out");
    ASSERT_TRUE(missing.failure);
    EXPECT_EQ(missing.failure->kind, ProblemKind::unreadable_file);

    // A folder that cannot be made: a file stands where a parent folder should be.
    write_bytes(scratch / "file", "");
    const ExtractReport unwritable = extract_bytes(scratch, good, {}, "file/out");
    ASSERT_TRUE(unwritable.failure);
    EXPECT_EQ(unwritable.failure->kind, ProblemKind::unwritable_folder);
    EXPECT_EQ(archive_problem_words(*unwritable.failure).rfind("cannot make folder " + (scratch / "file/out").string() + ": ", 0), 0u)
        << archive_problem_words(*unwritable.failure);
}

TEST(DefaultExtractFolder, ANewFolderInsideTheArchivesOwnWhateverItsName)
{
    const std::pair<const char*, const char*> rows[] = {
        {"/books/novel.zip", "/books/novel"},
        {"/books/第一卷.rar", "/books/第一卷"},
        {"novel.zip", "novel"},
        {"a.b.7z", "a.b"},
        {"/x/a.tar.gz", "/x/a"},
        {"/x/novel", "/x/novel.d"},
        {"/x/.zip", "/x/.zip.d"},
        // Names whose stem would be the folder itself or its parent, or shows as nothing.
        {"/x/..zip", "/x/..zip.d"},
        {"/x/...zip", "/x/...zip.d"},
        {"/x/...tar.gz", "/x/...tar.gz.d"},
        {"/x/..tar.gz", "/x/..tar.gz.d"},
        {"/x/....", "/x/.....d"},
        {"/x/ .zip", "/x/ .zip.d"},
        {"/x/. . .zip", "/x/. . .zip.d"},
        {"...zip", "...zip.d"},
        {"/x/a..zip", "/x/a."},
    };
    for (const auto& [file, folder] : rows) {
        SCOPED_TRACE(file);
        const std::filesystem::path made = default_extract_folder(file);
        EXPECT_EQ(made, std::filesystem::path(folder));
        EXPECT_EQ(made.parent_path(), std::filesystem::path(file).parent_path());
        EXPECT_NE(made.filename(), ".");
        EXPECT_NE(made.filename(), "..");
    }
}

TEST(DefaultExtractFolder, AnArchiveNamedWithDotsUnpacksInsideItsOwnFolder)
{
    ScratchFolder scratch;
    std::filesystem::create_directories(scratch / "books");
    const std::string zip = build_zip({{"a.txt", "inside"}});
    for (const char* name : {"...zip", "..zip", ".zip"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path file = scratch / "books" / name;
        write_bytes(file, zip);
        const ExtractReport report = extract_archive(file, default_extract_folder(file));
        EXPECT_EQ(report.written, (Strings{"a.txt"}));
        EXPECT_EQ(read_bytes(scratch / "books" / (std::string(name) + ".d") / "a.txt"), "inside");
    }
    EXPECT_FALSE(std::filesystem::exists(scratch / "a.txt"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "books/a.txt"));
}
