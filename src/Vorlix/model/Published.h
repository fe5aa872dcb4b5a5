#pragma once

#include <functional>
#include <utility>

namespace vorlix {

// A published member of an observable model. Every assignment first announces
// the coming change, then stores, then runs the change hook; also when the new
// value equals the old one. An in-place change (mutate(), +=, -=) is one
// announcement, one store and one hook run.
template <typename T> class Published {
  public:
    using Callback = std::function<void()>;

    // `announce` runs before every store; `changed` after it (the model's finer
    // change signal of the member's group); `hook` last, where the model gives one.
    Published(T initial, Callback announce, Callback changed, Callback hook = {})
        : value_(std::move(initial)), announce_(std::move(announce)), changed_(std::move(changed)),
          hook_(std::move(hook)) {}

    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }
    const T* operator->() const { return &value_; }

    Published& operator=(T value) {
        announce();
        value_ = std::move(value);
        finish();
        return *this;
    }

    template <typename Change> void mutate(Change&& change) {
        announce();
        std::forward<Change>(change)(value_);
        finish();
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
