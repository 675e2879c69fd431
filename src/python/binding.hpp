// Declarative function signatures, argument binding for fast-call entry points and typed readers.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "common/result.hpp"
#include "python/numpy_intake.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

namespace vendrel::python {

/// What a parameter accepts and what it is read as.
enum class Kind : std::uint8_t {
    UnsignedSize,          ///< int or __index__ object, read as unsigned 64-bit
    OptionalUnsignedSize,  ///< None or an unsigned size
    Float,                 ///< anything float() accepts, read as a 64-bit float
    Text,                  ///< str, read as UTF-8
    OptionalText,          ///< None or a text
    OptionalSizePair,      ///< None or a tuple of two unsigned sizes
    RealVector,            ///< 1-D float64 ndarray
    RealMatrix,            ///< 2-D float64 ndarray
    ComplexVector,         ///< 1-D complex128 ndarray
    ComplexMatrix,         ///< 2-D complex128 ndarray
};

/// What an unfilled parameter becomes.
struct Default {
    enum class Tag : std::uint8_t { Required, None, Text, Float, Size };
    Tag tag = Tag::Required;
    /// The text of a Text default, or the literal a Float default was written as.
    const char* text = nullptr;
    double real = 0.0;
    std::uint64_t size = 0;
};

namespace detail {
// Not constexpr: calling it during constant evaluation makes a malformed signature a compile error.
void malformed_signature(const char* reason);

// The value of a decimal literal such as "1.0e-8", when one correctly rounded operation gives it: the
// digits as an integer below 2^53 and a power of ten up to 10^22, both exact in a double, so that
// multiplying or dividing rounds once, as the compiler rounds the literal.
consteval double exact_decimal(const char* literal) {
    std::uint64_t digits = 0;
    int exponent = 0;
    bool fraction = false;
    const char* c = literal;
    for (; (*c >= '0' && *c <= '9') || *c == '.'; ++c) {
        if (*c == '.') {
            fraction = true;
            continue;
        }
        digits = digits * 10 + static_cast<std::uint64_t>(*c - '0');
        if (digits >= (std::uint64_t{1} << 53)) malformed_signature("float default has too many digits");
        if (fraction) --exponent;
    }
    if (c == literal) malformed_signature("float default must start with a digit");
    if (*c == 'e' || *c == 'E') {
        ++c;
        const bool negative = *c == '-';
        if (*c == '-' || *c == '+') ++c;
        int written = 0;
        for (; *c >= '0' && *c <= '9'; ++c) written = written * 10 + (*c - '0');
        exponent += negative ? -written : written;
    }
    if (*c != '\0') malformed_signature("float default is not a decimal literal");
    if (exponent < -22 || exponent > 22) malformed_signature("float default needs a power of ten beyond 10^22");
    double power = 1.0;
    for (int i = 0; i < (exponent < 0 ? -exponent : exponent); ++i) power = power * 10.0;
    const double mantissa = static_cast<double>(digits);
    return exponent < 0 ? mantissa / power : mantissa * power;
}
}  // namespace detail

/// The parameter must be given.
[[nodiscard]] consteval Default required() { return {}; }
/// Unfilled means absent (optional kinds only).
[[nodiscard]] consteval Default none() { return {.tag = Default::Tag::None}; }
/// Unfilled means this text (text kinds only).
[[nodiscard]] consteval Default text_default(const char* text) { return {.tag = Default::Tag::Text, .text = text}; }
/// Unfilled means the float written as `literal` (float kind only), e.g. float_default("1.0e-8"); the
/// literal is also how the text signature shows it.
[[nodiscard]] consteval Default float_default(const char* literal) {
    return {.tag = Default::Tag::Float, .text = literal, .real = detail::exact_decimal(literal)};
}
/// Unfilled means this size (unsigned size kinds only).
[[nodiscard]] consteval Default size_default(std::uint64_t size) { return {.tag = Default::Tag::Size, .size = size}; }

/// One positional-or-keyword parameter.
struct Parameter {
    const char* name;
    Kind kind;
    Default default_value;
};

/// The most parameters any function has; binding uses a fixed slot array of this size.
inline constexpr std::size_t kMaxParameters = 8;

namespace detail {
constexpr bool accepts(Kind kind, Default::Tag tag) {
    using Tag = Default::Tag;
    if (tag == Tag::Required) return true;
    switch (kind) {
        case Kind::UnsignedSize:
            return tag == Tag::Size;
        case Kind::OptionalUnsignedSize:
            return tag == Tag::None || tag == Tag::Size;
        case Kind::Float:
            return tag == Tag::Float;
        case Kind::Text:
            return tag == Tag::Text;
        case Kind::OptionalText:
            return tag == Tag::None || tag == Tag::Text;
        case Kind::OptionalSizePair:
            return tag == Tag::None;
        case Kind::RealVector:
        case Kind::RealMatrix:
        case Kind::ComplexVector:
        case Kind::ComplexMatrix:
            return false;
    }
    return false;
}
}  // namespace detail

/// A function's full name (as it appears in messages, e.g. "tfim_matrix()") and its parameters
/// in declaration order. Built at compile time; a malformed table does not compile:
///
///     constexpr Parameter kParams[] = {{"couplings", Kind::RealMatrix, required()},
///                                      {"basis", Kind::OptionalText, none()}};
///     constexpr Signature kSignature{"heisenberg_matrix()", kParams};
class Signature {
public:
    template <std::size_t N>
    consteval Signature(const char* full_name, const Parameter (&parameters)[N])
        : full_name_(full_name), parameters_(parameters) {
        if (N > kMaxParameters) detail::malformed_signature("too many parameters");
        const std::string_view name(full_name);
        if (name.size() < 3 || !name.ends_with("()")) detail::malformed_signature("full name must end in ()");
        bool defaults_started = false;
        for (std::size_t i = 0; i < N; ++i) {
            const Parameter& parameter = parameters[i];
            if (std::string_view(parameter.name).empty()) detail::malformed_signature("empty parameter name");
            for (std::size_t j = 0; j < i; ++j) {
                if (std::string_view(parameters[j].name) == parameter.name) {
                    detail::malformed_signature("duplicate parameter name");
                }
            }
            if (!detail::accepts(parameter.kind, parameter.default_value.tag)) {
                detail::malformed_signature("default does not suit the parameter kind");
            }
            // Required parameters come first, so "takes from {required} to {max}" is meaningful.
            if (parameter.default_value.tag == Default::Tag::Required) {
                if (defaults_started) detail::malformed_signature("required parameter after a defaulted one");
                ++required_;
            } else {
                defaults_started = true;
            }
        }
    }

    /// A function without parameters.
    consteval explicit Signature(const char* full_name) : full_name_(full_name) {
        const std::string_view name(full_name);
        if (name.size() < 3 || !name.ends_with("()")) detail::malformed_signature("full name must end in ()");
    }

    [[nodiscard]] constexpr const char* full_name() const noexcept { return full_name_; }
    [[nodiscard]] constexpr std::span<const Parameter> parameters() const noexcept { return parameters_; }
    /// How many parameters have no default.
    [[nodiscard]] constexpr std::size_t required_count() const noexcept { return required_; }

private:
    const char* full_name_;
    std::span<const Parameter> parameters_{};
    std::size_t required_ = 0;
};

/// The two unsigned sizes of a pair parameter, in tuple order.
struct SizePair {
    std::uint64_t first;
    std::uint64_t second;
};

/// What a parameter of each kind is read as.
template <Kind K>
struct KindValue;
template <>
struct KindValue<Kind::UnsignedSize> {
    using type = std::uint64_t;
};
template <>
struct KindValue<Kind::OptionalUnsignedSize> {
    using type = std::optional<std::uint64_t>;
};
template <>
struct KindValue<Kind::Float> {
    using type = double;
};
/// The view stays valid for the call: it points into the argument's own UTF-8 cache.
template <>
struct KindValue<Kind::Text> {
    using type = std::string_view;
};
template <>
struct KindValue<Kind::OptionalText> {
    using type = std::optional<std::string_view>;
};
template <>
struct KindValue<Kind::OptionalSizePair> {
    using type = std::optional<SizePair>;
};
/// Array views read the caller's buffer in place: valid only until release_arrays().
template <>
struct KindValue<Kind::RealVector> {
    using type = RealVectorView;
};
template <>
struct KindValue<Kind::RealMatrix> {
    using type = RealMatrixView;
};
template <>
struct KindValue<Kind::ComplexVector> {
    using type = ComplexVectorView;
};
template <>
struct KindValue<Kind::ComplexMatrix> {
    using type = ComplexMatrixView;
};
template <Kind K>
using ValueOf = typename KindValue<K>::type;

/// A parameter's name as a template argument, so that a call's readers can be checked against the
/// signature when the program is compiled.
template <std::size_t N>
struct ParameterName {
    char text[N];
    consteval ParameterName(const char (&name)[N]) {  // NOLINT: implicit, from a string literal
        for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
    }
};

namespace detail {
consteval bool same_name(const char* left, const char* right) {
    for (; *left != '\0' && *left == *right; ++left, ++right) {}
    return *left == *right;
}
}  // namespace detail

/// The arguments of one call, bound to the parameters of a signature and converted. Holds borrowed
/// references only, valid for the duration of the call.
///
/// Every parameter is converted when the arguments are bound, in declaration order, before any
/// array's contents are read: a conversion can run the caller's Python code (`__index__`,
/// `__float__`), which may resize, replace or free the buffer of an array passed earlier. Arrays are
/// type-checked in their turn and viewed only once all conversions are done, so a view always shows
/// the array as it stands when the computation starts. An array that no longer qualifies by then
/// fails like one passed that way.
///
/// A body reads every parameter at once with `read`, naming them in declaration order; the names and
/// the count are checked against the signature at compile time and each value has its kind's type:
///
///     auto values = arguments.read<kSignature, "couplings", "basis">();
///     if (!values) return nullptr;
///     const auto& [couplings, basis] = *values;
///
/// Underneath, `next` hands out one parameter at a time and checks at run time that it is the next in
/// declaration order and of the kind asked for; a mismatch, or an array read after release_arrays(),
/// is a programming error and raises the internal failure. An unfilled parameter yields its default.
/// A conversion failure
/// keeps the interpreter's (or the binding layer's) exception and adds the note
/// "while processing '{name}'".
class BoundArguments {
public:
    /// Every parameter of `kSignature`, named in declaration order, as a tuple of their values.
    template <const Signature& kSignature, ParameterName... kNames>
    [[nodiscard]] auto read() noexcept {
        static_assert(sizeof...(kNames) == kSignature.parameters().size(), "read names every parameter");
        return read_in_order<kSignature, kNames...>(std::make_index_sequence<sizeof...(kNames)>());
    }

    /// The next parameter in declaration order, which must be `name` and of kind K.
    template <Kind K>
    [[nodiscard]] Result<ValueOf<K>, PendingException> next(const char* name) noexcept {
        auto value = take(name, K);
        if (!value) return fail(value.error());
        return std::get<ValueOf<K>>(**value);
    }

    /// Declares that the body has read everything it needs from the caller's arrays (copied it, or
    /// computed from it in place): from here on the interrupt check may run the caller's signal
    /// handlers and result objects may be created. No view may be read afterwards.
    void release_arrays() noexcept;

    /// Whether any parameter is an array that was given.
    [[nodiscard]] bool has_arrays() const noexcept;

    /// Views the arrays afresh and rewinds the readers, so the body can start over after Python code
    /// ran (a Ctrl-C handler that declined to stop the call). From then on must_copy_arrays() holds.
    [[nodiscard]] Result<void, PendingException> reread() noexcept;

    /// Whether the body must copy the arrays before computing, not compute from them in place: true
    /// when it started over, since the reads must then end soon whatever the size of the work.
    [[nodiscard]] bool must_copy_arrays() const noexcept { return started_over_; }

private:
    friend Result<BoundArguments, PendingException> bind(const Signature&, PyObject* const*, Py_ssize_t,
                                                         PyObject*) noexcept;

    using Value = std::variant<std::monostate, std::uint64_t, std::optional<std::uint64_t>, double, std::string_view,
                               std::optional<std::string_view>, std::optional<SizePair>, RealVectorView, RealMatrixView,
                               ComplexVectorView, ComplexMatrixView>;

    explicit BoundArguments(const Signature& signature) noexcept : signature_(&signature) {}
    [[nodiscard]] Result<void, PendingException> convert_all() noexcept;
    [[nodiscard]] Result<void, PendingException> view_arrays() noexcept;
    [[nodiscard]] Result<const Value*, PendingException> take(const char* name, Kind kind) noexcept;

    template <const Signature& kSignature, ParameterName... kNames, std::size_t... kIndex>
    [[nodiscard]] auto read_in_order(std::index_sequence<kIndex...>) noexcept
        -> Result<std::tuple<ValueOf<kSignature.parameters()[kIndex].kind>...>, PendingException> {
        static_assert((detail::same_name(kNames.text, kSignature.parameters()[kIndex].name) && ...),
                      "read names the parameters as the signature does, in its order");
        // One at a time, in declaration order, stopping at the first that fails.
        std::tuple<std::optional<ValueOf<kSignature.parameters()[kIndex].kind>>...> values;
        const bool complete = ([&] {
            auto value = next<kSignature.parameters()[kIndex].kind>(kNames.text);
            if (!value) return false;
            std::get<kIndex>(values).emplace(std::move(*value));
            return true;
        }() && ...);
        if (!complete) return fail(PendingException{});
        return std::tuple<ValueOf<kSignature.parameters()[kIndex].kind>...>(*std::get<kIndex>(values)...);
    }

    const Signature* signature_;
    std::array<PyObject*, kMaxParameters> objects_{};  // nullptr when the parameter was not given
    std::array<Value, kMaxParameters> values_{};
    std::size_t next_ = 0;
    bool arrays_released_ = false;
    bool started_over_ = false;
};

/// Binds the arguments of a METH_FASTCALL | METH_KEYWORDS call: positional arguments fill the
/// parameters from the first on, then keywords in the order given. Raises the binding TypeErrors
/// (too many positional arguments, multiple values, unexpected keyword, missing arguments), then
/// converts every parameter in declaration order and views the arrays (see BoundArguments).
[[nodiscard]] Result<BoundArguments, PendingException> bind(const Signature& signature, PyObject* const* args,
                                                            Py_ssize_t nargs, PyObject* kwnames) noexcept;

}  // namespace vendrel::python
