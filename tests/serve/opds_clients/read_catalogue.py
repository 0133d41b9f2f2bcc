"""Walks an OPDS 1.2 catalogue as an e-reader app does, with the feedparser library: the root's
navigation, every page of 全部 through rel="next", 最近下载, the authors, a search through the
OpenSearch description, and every acquisition and picture link downloaded. Prints one JSON
document of what it found; fails on a feed that is no well-formed XML or an answer not 200.

Usage: python3 read_catalogue.py ROOT-URL KEYWORD [USER PASSWORD]
"""
import base64
import hashlib
import json
import sys
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ElementTree

import feedparser

root, keyword = sys.argv[1], sys.argv[2]
headers = {}
if len(sys.argv) > 4:
    credentials = f"{sys.argv[3]}:{sys.argv[4]}".encode()
    headers["Authorization"] = "Basic " + base64.b64encode(credentials).decode()


def get(url):
    with urllib.request.urlopen(urllib.request.Request(url, headers=headers)) as response:
        if response.status != 200:
            raise SystemExit(f"{url}: HTTP {response.status}")
        return response.read()


def feed(url):
    parsed = feedparser.parse(get(url))
    if parsed.bozo:
        raise SystemExit(f"{url}: not well-formed: {parsed.bozo_exception}")
    return parsed


def link_of(links, rel):
    return next((link for link in links if link.get("rel") == rel), None)


def books(start, walk):
    found, pages, url = [], 0, start
    while url:
        page = feed(url)
        pages += 1
        for entry in page.entries:
            book = {
                "id": entry.get("id"),
                "title": entry.get("title"),
                "authors": [author.get("name") for author in entry.get("authors", []) if author.get("name")],
                "files": {},
            }
            if walk:
                for link in entry.get("links", []):
                    rel = link.get("rel")
                    name = {"http://opds-spec.org/acquisition": link.get("type"),
                            "http://opds-spec.org/image": "image",
                            "http://opds-spec.org/image/thumbnail": "thumbnail"}.get(rel)
                    if name:
                        body = get(urllib.parse.urljoin(url, link["href"]))
                        book["files"][name] = hashlib.sha256(body).hexdigest()
            found.append(book)
        following = link_of(page.feed.get("links", []), "next")
        url = urllib.parse.urljoin(url, following["href"]) if following else None
    return found, pages


def main():
    top = feed(root)
    result = {"navigation": [], "authors": []}
    for entry in top.entries:
        href = urllib.parse.urljoin(root, link_of(entry.links, "subsection")["href"])
        result["navigation"].append(entry.title)
        if entry.title == "全部":
            result["all"], result["pages"] = books(href, True)
        elif entry.title == "最近下载":
            result["recent"] = [book["title"] for book in books(href, False)[0]]
        elif entry.title == "按作者":
            for author in feed(href).entries:
                theirs = urllib.parse.urljoin(href, link_of(author.links, "subsection")["href"])
                result["authors"].append({"name": author.title,
                                          "titles": [book["title"] for book in books(theirs, False)[0]]})
    search = link_of(top.feed.links, "search")
    description = ElementTree.fromstring(get(urllib.parse.urljoin(root, search["href"])))
    template = description.find("{http://a9.com/-/spec/opensearch/1.1/}Url").get("template")
    query = template.replace("{searchTerms}", urllib.parse.quote(keyword, safe=""))
    result["search"] = [book["title"] for book in books(query, False)[0]]
    sys.stdout.write(json.dumps(result, ensure_ascii=False))


main()
