#pragma once

#include "SharedUI/Binding.h"

#include <QObject>

namespace SharedUI::test {

// A host's value that announces its changes, with a binding onto it and a count of the
// writes that came through the binding.
class HostValue final : public QObject {
    Q_OBJECT

  public:
    explicit HostValue(double value = 0.0) : value_(value) {}

    double value() const { return value_; }
    // A change made by the host itself.
    void change(double value) {
        value_ = value;
        emit changed();
    }
    int writes() const { return writes_; }

    Binding<double> doubleBinding() {
        return Binding<double>::observing([this] { return value_; },
                                          [this](const double& next) {
                                              ++writes_;
                                              change(next);
                                          },
                                          this, &HostValue::changed);
    }
    Binding<bool> boolBinding() {
        return Binding<bool>::observing([this] { return value_ != 0.0; },
                                        [this](const bool& next) {
                                            ++writes_;
                                            change(next ? 1.0 : 0.0);
                                        },
                                        this, &HostValue::changed);
    }

  signals:
    void changed();

  private:
    double value_;
    int writes_ = 0;
};

} // namespace SharedUI::test
