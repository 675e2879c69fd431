// A function's name and docstring made from its signature when the program is compiled.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "python/binding.hpp"

namespace vendrel::python {

namespace detail {

// Appends text to a buffer that may be absent, counting what it would hold; one routine both sizes
// and fills the compile-time strings below.
struct TextSink {
    char* out = nullptr;
    std::size_t size = 0;

    constexpr void put(char c) {
        if (out != nullptr) out[size] = c;
        ++size;
    }
    constexpr void put(std::string_view text) {
        for (const char c : text) put(c);
    }
    constexpr void put_decimal(std::uint64_t value) {
        char digits[20] = {};
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0) put(digits[--count]);
    }
};

// "name" from the full name "name()".
constexpr std::string_view bare_name(const Signature& signature) {
    const std::string_view full(signature.full_name());
    return full.substr(0, full.size() - 2);
}

// The default as the text signature shows it: None, "text", a float as written, or a size.
constexpr void put_default(TextSink& sink, const Default& fallback) {
    switch (fallback.tag) {
        case Default::Tag::Required:
            return;
        case Default::Tag::None:
            sink.put("=None");
            return;
        case Default::Tag::Text:
            sink.put("=\"");
            sink.put(fallback.text);
            sink.put('"');
            return;
        case Default::Tag::Float:
            sink.put('=');
            sink.put(fallback.text);
            return;
        case Default::Tag::Size:
            sink.put('=');
            sink.put_decimal(fallback.size);
            return;
    }
}

// "name(a, b=None)\n--\n\n" followed by the summary: the form from which the interpreter's
// introspection takes a builtin's signature.
constexpr void put_docstring(TextSink& sink, const Signature& signature, std::string_view summary) {
    sink.put(bare_name(signature));
    sink.put('(');
    bool first = true;
    for (const Parameter& parameter : signature.parameters()) {
        if (!first) sink.put(", ");
        first = false;
        sink.put(parameter.name);
        put_default(sink, parameter.default_value);
    }
    sink.put(")\n--\n\n");
    sink.put(summary);
}

// A NUL-terminated copy of what `write` puts into a sink.
template <auto kWrite>
consteval auto terminated() {
    constexpr std::size_t size = [] {
        TextSink counter;
        kWrite(counter);
        return counter.size;
    }();
    std::array<char, size + 1> text{};
    TextSink sink{text.data()};
    kWrite(sink);
    return text;
}

}  // namespace detail

/// The function's name: its full name without "()".
template <const Signature& kSignature>
inline constexpr auto kFunctionName =
    detail::terminated<[](detail::TextSink& sink) { sink.put(detail::bare_name(kSignature)); }>();

/// The docstring: the text signature line made from the parameter table, then `kSummary`.
template <const Signature& kSignature, const char* kSummary>
inline constexpr auto kDocstring =
    detail::terminated<[](detail::TextSink& sink) { detail::put_docstring(sink, kSignature, kSummary); }>();

}  // namespace vendrel::python
