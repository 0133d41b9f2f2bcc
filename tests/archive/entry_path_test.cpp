/*
 * Table tests for entry_path, which splits an archive entry name into parts or refuses it, and
 * symlink_target, which checks a link's target against the folder holding the link. Each row
 * states the expected joined text and the refusal words, empty when there is none.
 */
#include <gtest/gtest.h>

#include "archive/entry_path.h"
#include "cli/archive_words.h"

using namespace lumavex;

TEST(EntryPath, SplitsSafeNamesAndRefusesOnesThatLeaveTheFolder)
{
    struct Row {
        const char* name;
        const char* joined;  // when accepted
        const char* refusal; // when refused
    };
    // Backslashes split like slashes, empty and "." parts drop out, and ".." is refused wherever
    // it appears, even when the path would come back inside, as "a/../b" does; names that merely
    // contain two dots are kept.
    const Row rows[] = {
        {"第一章.txt", "第一章.txt", ""},
        {"books/a.txt", "books/a.txt", ""},
        {"./books//a.txt", "books/a.txt", ""},
        {"books\\a.txt", "books/a.txt", ""},
        {"books/", "books", ""},
        {"./", "", ""},
        {"a..b/..c", "a..b/..c", ""},
        {"../evil.txt", "", "'..' in the path"},
        {"a/../../evil", "", "'..' in the path"},
        {"a/../b", "", "'..' in the path"},
        {"..\\evil.txt", "", "'..' in the path"},
        {"a\\..\\..\\evil", "", "'..' in the path"},
        {"..", "", "'..' in the path"},
        {"/etc/evil", "", "absolute path"},
        {"//server/share/evil", "", "absolute path"},
        {"\\evil.txt", "", "absolute path"},
        {"C:evil.txt", "", "drive letter"},
        {"c:/windows/evil", "", "drive letter"},
        {"D:\\evil", "", "drive letter"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const EntryPath path = entry_path(row.name);
        // An accepted name has no refusal, so its words compare against an empty string; every
        // refused row also expects joined() to be empty.
        EXPECT_EQ(path.refusal ? refusal_words(*path.refusal) : std::string(), row.refusal);
        EXPECT_EQ(path.joined(), row.joined);
    }
}

TEST(EntryPath, SymbolicLinkTargetsStayInsideTheFolder)
{
    struct Row {
        const char* link;
        const char* target;
        const char* text;    // the target as the link is made, when accepted
        const char* refusal; // when refused
    };
    const Row rows[] = {
        {"link", "a.txt", "a.txt", ""},
        {"link", "./books//a.txt", "books/a.txt", ""},
        {"link", ".", ".", ""},
        {"books/link", "../a.txt", "../a.txt", ""},
        {"a/b/link", "../../c/d", "../../c/d", ""},
        {"link", "../outside", "", "link target ../outside leaves the folder"},
        {"books/link", "../../outside", "", "link target ../../outside leaves the folder"},
        {"link", "..", "", "link target .. leaves the folder"},
        {"link", "..\\outside", "", "link target ..\\outside leaves the folder"},
        {"link", "/etc/passwd", "", "absolute link target /etc/passwd"},
        {"link", "C:/x", "", "absolute link target C:/x"},
        // "sub/.." is the folder only while sub is a real folder; a later link named sub
        // would move it.
        {"books/link", "sub/../..", "", "link target sub/../.. has '..' after a name"},
        {"link", "sub/..", "", "link target sub/.. has '..' after a name"},
        {"link", "", "", "empty link target"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.link) + " -> " + row.target);
        // The link's folder comes from entry_path's parts, so "books/link" may climb one level
        // with "../a.txt" but not two. The target is checked against that depth, and its text
        // keeps the cleaned form, "./books//a.txt" becoming "books/a.txt".
        const LinkTarget target = symlink_target(entry_path(row.link).parts, row.target);
        EXPECT_EQ(target.refusal ? refusal_words(*target.refusal) : std::string(), row.refusal);
        EXPECT_EQ(target.text, row.text);
    }
}
