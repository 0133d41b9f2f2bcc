// The catalogue read back whole by two OPDS client libraries written by others: Readium's
// r2-opds-js (Node) and feedparser (Python). Each walks it as an e-reader app does and
// downloads every link; what they found must be the library, byte for byte.
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "serve/shelf_server.h"
#include "shelf_fixture.h"
#include "support/child_process.h"

namespace lumavex::serve {
namespace {

using Json = nlohmann::json;
using test::ShelfFixture;

std::string sha256_hex(const std::string& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : digest) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

// What a client should find of the fixture's novels, in the order of 全部 (by title).
Json expected_books(std::vector<ShelfFixture::Novel> novels, bool with_language)
{
    std::sort(novels.begin(), novels.end(), [](const auto& a, const auto& b) { return a.title < b.title; });
    Json books = Json::array();
    for (const ShelfFixture::Novel& novel : novels) {
        Json files = Json::object();
        files["application/zip"] = sha256_hex(novel.archive_bytes);
        if (!novel.epub_bytes.empty())
            files["application/epub+zip"] = sha256_hex(novel.epub_bytes);
        if (!novel.cover_bytes.empty()) {
            files["image"] = sha256_hex(novel.cover_bytes);
            files["thumbnail"] = sha256_hex(novel.cover_bytes);
        }
        Json book = {{"id", "urn:uuid:" + novel.key}, {"title", novel.title}, {"authors", Json::array({novel.author})},
                     {"files", files}};
        if (with_language)
            book["language"] = "zh";
        books.push_back(book);
    }
    return books;
}

class OpdsClientsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 53 novels: two pages of 全部; titles and authors with what XML must escape.
        for (int i = 0; i < 50; ++i)
            shelf.add(std::to_string(5000 + i), "第" + std::to_string(100 + i) + "卷", "路人" + std::to_string(i % 3));
        shelf.add("6001", "斗破苍穹 <第一部> & \"外传\"", "天蚕土豆", 20000, true, true);
        shelf.add("6002", "凡人修仙传", "忘语", 5000, true, false);
        shelf.add("6003", "诡秘之主", "爱潜水的乌贼", 7000, false, true);
        shelf.add_partial("6004", "未完成的下载");
    }

    // Runs one client against a server of the fixture; its JSON, or the test fails.
    Json read_with(const std::vector<std::string>& client, const std::string& host, std::optional<std::string> password)
    {
        ShelfServer server(ShelfServerOptions{shelf.library().file(), ListenAddress{host, 0}, password, {}});
        EXPECT_FALSE(server.start().has_value());
        std::vector<std::string> argv = client;
        argv.push_back("http://127.0.0.1:" + std::to_string(server.port()) + "/opds");
        argv.push_back("天蚕"); // a Chinese keyword, percent-encoded by the client
        if (password) {
            argv.push_back("lumavex");
            argv.push_back(*password);
        }
        const test::ProcessResult result = test::run_process_within(std::chrono::seconds(120), argv);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        if (result.exit_status != 0)
            return {};
        return Json::parse(result.out);
    }

    void check(const Json& found, bool with_language)
    {
        ASSERT_FALSE(found.is_null());
        EXPECT_EQ(found["navigation"], Json::array({"最近下载", "全部", "按作者", "有更新"}));
        EXPECT_EQ(found["pages"], 2);
        EXPECT_EQ(found["all"], expected_books(shelf.novels(), with_language));
        EXPECT_EQ(found["search"], Json::array({"斗破苍穹 <第一部> & \"外传\""}));
        EXPECT_EQ(found["recent"].size(), 50U);
        ASSERT_EQ(found["authors"].size(), 6U);
        const auto lu_xun = std::find_if(found["authors"].begin(), found["authors"].end(),
                                         [](const Json& author) { return author["name"] == "忘语"; });
        ASSERT_NE(lu_xun, found["authors"].end());
        EXPECT_EQ((*lu_xun)["titles"], Json::array({"凡人修仙传"}));
    }

    ShelfFixture shelf;
};

TEST_F(OpdsClientsTest, ReadiumReadsTheCatalogueWhole)
{
    check(read_with({"/usr/bin/env", "node", OPDS_CLIENTS "/read_catalogue.js"}, "127.0.0.1", std::nullopt), true);
}

TEST_F(OpdsClientsTest, FeedparserReadsTheCatalogueWholeWithThePassword)
{
    // Listening on every address, reached through loopback: the client gives the password.
    check(read_with({"/usr/bin/python3", OPDS_CLIENTS "/read_catalogue.py"}, "0.0.0.0", "feedparser-password-123"),
          false);
}

} // namespace
} // namespace lumavex::serve
