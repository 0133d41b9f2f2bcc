#pragma once

#include <string>
#include <string_view>

#include "book/book_outline.h"

namespace lumavex::book {

// What a text says of itself; either may be empty.
struct TitleAndAuthor {
    std::string title;
    std::string author;
};

// How many lines at the text's start are looked at for its title and author.
inline constexpr std::size_t head_lines = 30;

// The title and author from the head of the text: the lines before the first heading (at
// most head_lines of them). A line 《书名》 (or one that starts so) gives the title, a line
// 书名：… too; 作者：… (also 作 者, a ":" for "：") gives the author, on a line of its own or
// after the title. A long line is a paragraph, not a title line.
TitleAndAuthor read_head(const Outline& outline);

// The title and author a file name gives (without its extension): 《书名》作者：某人, 书名
// 作者：某人, or else the whole name as the title.
TitleAndAuthor read_file_name(std::string_view stem);

} // namespace lumavex::book
