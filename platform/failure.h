#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>

namespace lumavex {

// The facts a failure of the core carries, whichever module met it. The failure's kind says
// which of them are set; the front ends turn the kind and the facts into words, so no text of
// the core says what went wrong.
struct FailureFacts {
    std::string address;        // the address (UTF-8) of a failed exchange
    std::filesystem::path path; // the file or folder concerned
    int os_error = 0;           // the errno of the system call that refused; 0 when none did
    int http_status = 0;        // the server's status, when it was not the one wanted
    std::uint64_t limit = 0;    // the limit that was passed, in the unit its kind names
};

// One failure: the kind (an enum of the module that met it) and the facts.
template <class Kind>
struct Failure : FailureFacts {
    Kind kind{};
};

// The value of an operation that gives nothing but success.
struct Done {};

// What an operation gives: its value, or the failure that left it without one.
template <class T, class E>
class Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(E error) : m_value(std::move(error)) {}

    bool ok() const { return m_value.index() == 0; }
    const T& value() const { return std::get<0>(m_value); }
    T& value() { return std::get<0>(m_value); }
    const E& error() const { return std::get<1>(m_value); }

private:
    std::variant<T, E> m_value;
};

} // namespace lumavex
