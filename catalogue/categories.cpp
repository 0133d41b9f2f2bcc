/*
 * Looks a category up in category_table by its number or by its exact UTF-8 name, returning the
 * first entry that matches.
 */
#include "catalogue/categories.h"

#include <charconv>

namespace lumavex {

std::optional<CategoryEntry> find_category(std::string_view number_or_name)
{
    int number = 0;
    const char* end = number_or_name.data() + number_or_name.size();
    const auto [rest, error] = std::from_chars(number_or_name.data(), end, number);
    // Only a string that from_chars reads completely is a number. "23" matches number 23, while
    // "23a" or " 23" are compared as names and match nothing.
    const bool is_number = error == std::errc() && rest == end;
    for (const CategoryEntry& category : category_table)
        if ((is_number && category.number == number) || (!is_number && number_or_name == category.name))
            return category;
    return std::nullopt;
}

} // namespace lumavex
