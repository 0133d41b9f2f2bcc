/*
 * Builds the regular expressions that the scrapers match against the catalogue pages and the
 * version page, as Text converted from UTF-8 literals, with the site root spliced in raw where a
 * pattern needs it.
 */
#include "catalogue/site_patterns.h"

#include "platform/codepage.h"

namespace lumavex {

Text category_last_page_pattern(const Text& site_root)
{
    return from_utf8(R"re(</em> <a href=")re") + site_root + from_utf8(R"re(/sort/(.*?)/page/(.*?)" title="尾页">)re");
}

Text category_page_link_pattern(const Text& site_root)
{
    return from_utf8(R"re(</a>  <a href=")re") + site_root + from_utf8(R"re(/sort/(.*?)/page/(.*?)">(.*?)</a> </div>)re");
}

Text category_listing_pattern(const Text& site_root)
{
    // Group 1 opens at the empty parenthesis before the root, so it holds the root and "/post/"
    // while its lazy tail matches nothing, and group 2 takes the rest of the link up to the
    // closing quote; \n matches a newline.
    return from_utf8(R"re(<dl id="plist">\s+<dt><a href="()re") + site_root
        + from_utf8(R"re(/post/.*?)(.*?)">《(.*?)》(.*?)作者：(.*?)</a></dt>\s+<dd class="des">\s+【TXT大小】：(.*?)\n)re"
                    R"re(【内容简介】：([\s\S]*?)</dd>\s+<dd>[\s\S]*?发布者：[\s\S]*?" >(.*?)</a>&nbsp;&nbsp;&nbsp;)re"
                    R"re(时间：(.*?)<)re");
}

Text search_last_page_pattern()
{
    return from_utf8(R"re(</em> <a href="(.*?)&page=(.*?)" title="尾页">)re");
}

Text search_listing_pattern(const Text& site_root)
{
    return from_utf8(R"re(<dl id="plist">\s+<dt><a href="()re") + site_root
        + from_utf8(R"re(/post/.*?)(.*?)">《(.*?)》(.*?)作者：(.*?)</a></dt>\s+<dd class="des">([\s\S]*?))re"
                    R"re(【TXT大小】：(.*?)\s+【内容简介】：([\s\S]*?)</dd>\s+<dd>\s+分类：\s+<a href="(.*?)">(.*?)</a>)re"
                    R"re(\s+&nbsp; <a href="(.*?)">(.*?)</a> &nbsp;&nbsp;&nbsp;发布者：<a href="(.*?)" >(.*?)</a>)re"
                    R"re(&nbsp;&nbsp;&nbsp;时间：(.*?)<div align="right"><a href="(.*?)" class="vw">查看全文)re");
}

Text cover_pattern_1()
{
    return from_utf8(R"re(<img src="(.*?)" title="点击查看原图" )re");
}

Text cover_pattern_2()
{
    return from_utf8(R"re(href="(.*?)" target="_blank"><img title="点击查看原图")re");
}

Text novel_title_pattern_1()
{
    return from_utf8(R"re(<h2>《(.*?)》</h2>)re");
}

Text novel_title_pattern_2()
{
    // The lazy title and the optional tail cut at the first " - ": "<title> Name - Site </title>"
    // gives "Name"; with no dash, the trimmed title is kept whole.
    return from_utf8(R"re(<title>\s*(.*?)\s*(?: - [^<]*)?</title>)re");
}

Text mirror_links_pattern()
{
    // The two mirror spans must follow each other with nothing between them, or neither link is
    // found.
    return from_utf8(R"re(<span class="downfile"><a href="(.*?)" target="_blank">线路一</a></span>)re"
                     R"re(<span class="downfile"><a href="(.*?)" target="_blank">线路二</a>)re");
}

Text version_pattern()
{
    return from_utf8(
        R"re(<div class="sdm_download_title">版本号：(.*?)</div></div><div style="clear:both;"></div>)re");
}

} // namespace lumavex
