#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace lumavex::test {

// While it lives, XDG_DATA_HOME names a new empty folder of its own, so that the download
// library of the windows and programs under test is never the user's. Child processes
// started meanwhile inherit it.
class TemporaryDataHome final {
public:
    TemporaryDataHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumavex-data-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a data folder for the tests");
        m_folder = pattern;
        ::setenv("XDG_DATA_HOME", m_folder.c_str(), 1);
    }
    ~TemporaryDataHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    TemporaryDataHome(const TemporaryDataHome&) = delete;
    TemporaryDataHome& operator=(const TemporaryDataHome&) = delete;

    const std::filesystem::path& folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
};

} // namespace lumavex::test
