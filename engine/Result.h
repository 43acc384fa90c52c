#pragma once

// A value or an error, for calls that can fail with a ready sentence. The
// caller must look at it.

#include <utility>
#include <variant>

namespace Engine {

template <typename T, typename E>
class [[nodiscard]] Result {
public:
    Result(T value)
        : m_data(std::in_place_index<0>, std::move(value))
    {
    }
    static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(m_data); }
    T& value() { return std::get<0>(m_data); }
    const E& error() const { return std::get<1>(m_data); }

private:
    template <std::size_t I, typename V>
    Result(std::in_place_index_t<I> index, V&& v)
        : m_data(index, std::forward<V>(v))
    {
    }
    std::variant<T, E> m_data;
};

// For calls that return nothing on success.
struct Done { };

} // namespace Engine
