/*
 * Derives a book's identifier from its text, title and author. A two-lane 64-bit hash takes the
 * three in that order, and its two results become the 16 bytes of a version 8 UUID. Those bytes
 * are then written out as a lowercase urn:uuid string. The same three inputs always give the same
 * identifier.
 */
#include "book/book_identifier.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace lumavex::book {

namespace {

// Two 64-bit lanes over 8-byte words, each finished with the MurmurHash3 finaliser: a word at
// a time, so that a 10 MB text costs a few milliseconds.
class Fingerprint {
public:
    // Reads whole 8-byte words through memcpy, which needs no alignment. The 0 to 7 bytes left
    // over are packed into one more word, tagged with their count in the top byte. So 11 bytes mix
    // one full word, then a 3-byte tail xored with 3 << 56. An empty input still mixes two words,
    // both zero.
    void add(std::string_view bytes)
    {
        std::size_t pos = 0;
        for (; pos + 8 <= bytes.size(); pos += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + pos, sizeof word);
            mix(word);
        }
        std::uint64_t tail = 0;
        if (pos < bytes.size())
            std::memcpy(&tail, bytes.data() + pos, bytes.size() - pos);
        mix(tail ^ (static_cast<std::uint64_t>(bytes.size() - pos) << 56));
        mix(bytes.size()); // so that "ab" + "c" and "a" + "bc" differ
    }

    // Each output mixes both lanes before its finaliser, so neither half of the identifier depends
    // on one lane alone.
    std::array<std::uint64_t, 2> finish() const { return {finalise(m_a ^ m_b), finalise(m_b + m_a * 3)}; }

private:
    static std::uint64_t rotate(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }
    static std::uint64_t finalise(std::uint64_t x)
    {
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDULL;
        x ^= x >> 33;
        x *= 0xC4CEB9FE1A85EC53ULL;
        x ^= x >> 33;
        return x;
    }
    void mix(std::uint64_t word)
    {
        m_a = rotate((m_a ^ word) * 0x87C37B91114253D5ULL, 31);
        m_b = rotate((m_b + word) * 0x4CF5AD432745937FULL, 27) ^ m_a;
    }

    std::uint64_t m_a = 0x9E3779B97F4A7C15ULL;
    std::uint64_t m_b = 0x632BE59BD9B4E019ULL;
};

} // namespace

std::string book_identifier(std::string_view text_bytes, std::string_view title, std::string_view author)
{
    Fingerprint fingerprint;
    fingerprint.add(text_bytes);
    fingerprint.add(title);
    fingerprint.add(author);
    const std::array<std::uint64_t, 2> value = fingerprint.finish();
    std::array<unsigned char, 16> uuid;
    for (std::size_t i = 0; i < 8; ++i) {
        // Big-endian layout: the top byte of value[0] becomes uuid[0], and the top byte of
        // value[1] becomes uuid[8].
        uuid[i] = static_cast<unsigned char>(value[0] >> (56 - 8 * i));
        uuid[8 + i] = static_cast<unsigned char>(value[1] >> (56 - 8 * i));
    }
    // Keeps the low nibble and sets the high nibble to 8. The variant line below keeps the low six
    // bits and sets the top two to 10, so 6 of the 128 bits are fixed.
    uuid[6] = static_cast<unsigned char>((uuid[6] & 0x0F) | 0x80); // version 8
    uuid[8] = static_cast<unsigned char>((uuid[8] & 0x3F) | 0x80); // the RFC's variant
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "urn:uuid:";
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping: 32 hex digits and 4
        // dashes, 36 characters after the prefix.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += hex[uuid[i] >> 4];
        out += hex[uuid[i] & 0x0F];
    }
    return out;
}

} // namespace lumavex::book
