#pragma once

#include <memory>

#include <unicode/ucnv.h>

namespace lumavex {

// An ICU converter that closes itself.
struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPointer = std::unique_ptr<UConverter, ConverterCloser>;

} // namespace lumavex
