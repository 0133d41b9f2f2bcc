/*
 * Hashes a file with OpenSSL's SHA-256, reading it in fixed blocks through a raw descriptor and
 * writing the digest out in hex. Descriptor and DigestContextFree release the descriptor and the
 * digest context on every return path, so each early nullopt leaves nothing open.
 */
#include "library/file_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include <openssl/evp.h>

namespace lumavex {

namespace {

// Large enough that the system calls cost little beside the hashing.
constexpr std::size_t read_bytes = 256 * 1024;

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

class Descriptor final {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

std::optional<std::string> sha256_of_file(const std::filesystem::path& file)
{
    const Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    const auto buffer = std::make_unique<unsigned char[]>(read_bytes);
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.get(), read_bytes);
        // A read cut short by a signal is retried; any other read error gives no digest rather
        // than the hash of part of the file.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        if (EVP_DigestUpdate(context.get(), buffer.get(), static_cast<std::size_t>(n)) != 1)
            return std::nullopt;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1)
        return std::nullopt;
    static const char* const hex = "0123456789abcdef";
    std::string text;
    // Each byte becomes two digits, high nibble first: 0xA3 gives "a3", so SHA-256's 32 bytes make
    // 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0x0F];
    }
    return text;
}

} // namespace lumavex
