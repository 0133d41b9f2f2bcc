/*
 * Checks the demo site's novel download end to end: one novel's zip is unpacked twice, first as
 * stored bytes, which fail the UTF-8 check, then with the UTF-8 text option. The converted text
 * must carry no replacement characters, open with the title and author lines, and equal the
 * program's own code page 936 conversion of the raw file.
 */
#include <gtest/gtest.h>

#include "archive/archive_extract.h"
#include "archive/text_conversion.h"
#include "cli/archive_words.h"
#include "demo/site_server.h"
#include "fixtures.h"
#include "platform/codepage.h"
#include "platform/text.h"

using namespace lumavex;
using namespace lumavex::test;

// The demo site serves each novel as a zip of one code page 936 text; with the UTF-8 option
// it unpacks to a text any reader shows.
TEST(DemoArchive, ExtractsToReadableUtf8Text)
{
    demo::SiteServer site({});
    const auto novels = site.catalogue().page(site.catalogue().categories().front().number, 1);
    ASSERT_FALSE(novels.empty());
    const demo::Novel& novel = *novels.front();
    ScratchFolder scratch;
    write_bytes(scratch / "novel.zip", site.archive(novel));
    const std::string name = novel.title + ".txt";

    // With no options the entry's bytes land unchanged; they serve as the reference for the last
    // comparison.
    const ExtractReport raw = extract_archive(scratch / "novel.zip", scratch / "raw");
    ASSERT_FALSE(raw.failure) << archive_problem_words(*raw.failure);
    EXPECT_EQ(raw.written, (std::vector<std::string>{name}));
    const std::string gbk = read_bytes(scratch / "raw" / name);
    EXPECT_FALSE(is_valid_utf8(gbk));

    const ExtractReport converted = extract_archive(scratch / "novel.zip", scratch / "utf8", {.utf8_text = true});
    ASSERT_FALSE(converted.failure) << archive_problem_words(*converted.failure);
    EXPECT_EQ(converted.converted, (std::vector<std::string>{name}));
    const std::string utf8 = read_bytes(scratch / "utf8" / name);
    EXPECT_TRUE(is_valid_utf8(utf8));
    EXPECT_EQ(utf8.find("\xEF\xBF\xBD"), std::string::npos); // nothing the code page lacked
    // rfind from position 0 can only match at the start, so this proves the text opens with the
    // title line and then the author line, each ended by CR LF.
    EXPECT_EQ(utf8.rfind("《" + novel.title + "》\r\n作者：" + novel.author + "\r\n", 0), 0u);
    EXPECT_EQ(utf8, to_utf8(Text::from_cp936_bytes(gbk)));
}
