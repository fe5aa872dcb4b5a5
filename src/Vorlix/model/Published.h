#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace vorlix {

// Values whose equal store is no change at all: numbers, enums, text, and an optional
// of one of them. Containers announce every store; their in-place edits are changes.
template <typename T>
inline constexpr bool isPlainPublishedValue = std::is_arithmetic_v<T> || std::is_enum_v<T>;
template <> inline constexpr bool isPlainPublishedValue<QString> = true;
template <typename T>
inline constexpr bool isPlainPublishedValue<std::optional<T>> = isPlainPublishedValue<T>;

// A published member of an observable model. A store first announces the coming
// change, then stores, then emits its group's change signal; the change hook runs
// after every store. A store of a plain value equal to the one held announces and
// signals nothing (the hook still runs), so views hear only real changes. An
// in-place change (mutate(), +=, -=) is one announcement, one store and one hook run.
template <typename T> class Published {
  public:
    using Callback = std::function<void()>;

    // `announce` runs before a store; `changed` after it (the model's finer change
    // signal of the member's group); `hook` last, where the model gives one.
    Published(T initial, Callback announce, Callback changed, Callback hook = {})
        : value_(std::move(initial)), announce_(std::move(announce)), changed_(std::move(changed)),
          hook_(std::move(hook)) {}

    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }
    const T* operator->() const { return &value_; }

    Published& operator=(T value) {
        if constexpr (isPlainPublishedValue<T>) {
            if (value == value_) {
                runHook();
                return *this;
            }
        }
        announce();
        value_ = std::move(value);
        finish();
        return *this;
    }

    template <typename Change> void mutate(Change&& change) {
        if constexpr (isPlainPublishedValue<T>) {
            T value = value_;
            std::forward<Change>(change)(value);
            *this = std::move(value);
        } else {
            announce();
            std::forward<Change>(change)(value_);
            finish();
        }
    }

    template <typename U> Published& operator+=(const U& amount) {
        mutate([&](T& value) { value += amount; });
        return *this;
    }
    template <typename U> Published& operator-=(const U& amount) {
        mutate([&](T& value) { value -= amount; });
        return *this;
    }

  private:
    void announce() const {
        if (announce_) {
            announce_();
        }
    }
    void finish() const {
        if (changed_) {
            changed_();
        }
        runHook();
    }
    void runHook() const {
        if (hook_) {
            hook_();
        }
    }

    T value_;
    Callback announce_;
    Callback changed_;
    Callback hook_;
};

} // namespace vorlix
