// Failures are values: a Status or a Result carries either success or the
// message the user will read, in the program's own French words (UTF-8).
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace runtime {

class [[nodiscard]] Status {
public:
    Status() = default;  // success
    static Status Fail(std::string message) { return Status(std::move(message), true); }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    // The message of a failure; empty on success.
    const std::string& message() const { return message_; }

private:
    Status(std::string message, bool failed) : message_(std::move(message)), failed_(failed) {}
    std::string message_;
    bool failed_ = false;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Status failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const std::string& message() const {
        static const std::string none;
        return ok() ? none : std::get<1>(state_).message();
    }
    Status status() const { return ok() ? Status() : std::get<1>(state_); }

private:
    std::variant<T, Status> state_;
};

}  // namespace runtime

// Returns from the enclosing function when `expr` (a Status) failed.
#define RUNTIME_TRY(expr)                                \
    do {                                                 \
        ::runtime::Status runtime_try_s_ = (expr);       \
        if (!runtime_try_s_.ok()) return runtime_try_s_; \
    } while (0)
