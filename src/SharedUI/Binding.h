#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <utility>

namespace SharedUI {

// A two-way reference to a value another object owns: reading gives the owner's value,
// writing stores into it. When the owner announces changes with a signal, a view that
// holds the binding re-reads it on that signal; otherwise the host calls the view's
// refresh() after changing the value itself.
template <typename T> class Binding {
  public:
    using Getter = std::function<T()>;
    using Setter = std::function<void(const T&)>;
    // Calls `onChange` in `context` whenever the owner's value changes.
    using Subscriber =
        std::function<QMetaObject::Connection(QObject* context, std::function<void()> onChange)>;

    Binding(Getter get, Setter set, Subscriber subscribe = {})
        : get_(std::move(get)), set_(std::move(set)), subscribe_(std::move(subscribe)) {}

    // A binding whose owner announces every change with `signal` of `sender`.
    template <typename Sender, typename Signal>
    static Binding observing(Getter get, Setter set, const Sender* sender, Signal signal) {
        return Binding(std::move(get), std::move(set),
                       [sender, signal](QObject* context, std::function<void()> onChange) {
                           return QObject::connect(sender, signal, context, std::move(onChange));
                       });
    }

    // A value of its own, for previews and hosts that keep nothing.
    static Binding constant(T value) {
        auto stored = std::make_shared<T>(std::move(value));
        return Binding([stored] { return *stored; }, [stored](const T& next) { *stored = next; });
    }

    T get() const { return get_ ? get_() : T{}; }
    void set(const T& value) const {
        if (set_) {
            set_(value);
        }
    }
    QMetaObject::Connection subscribe(QObject* context, std::function<void()> onChange) const {
        return subscribe_ ? subscribe_(context, std::move(onChange)) : QMetaObject::Connection();
    }

  private:
    Getter get_;
    Setter set_;
    Subscriber subscribe_;
};

} // namespace SharedUI
