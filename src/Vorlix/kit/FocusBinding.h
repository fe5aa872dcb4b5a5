#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace vorlix {

// A focus flag bound to one text field: setting it true scrolls the field into view in
// every scroll area around it and gives it the keyboard focus, false takes the focus away;
// the user clicking into or out of the field sets it too. While no field is bound (or it
// is hidden) the flag stays false and nothing takes the focus.
class FocusBinding : public QObject {
    Q_OBJECT

  public:
    explicit FocusBinding(QObject* parent = nullptr);

    void bind(QWidget* field);
    QWidget* field() const { return field_; }
    bool isFocused() const { return focused_; }
    void setFocused(bool focused);

  signals:
    void focusedChanged(bool focused);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    static void showInScrollAreas(QWidget* field);
    void store(bool focused);

    QPointer<QWidget> field_;
    bool focused_ = false;
};

} // namespace vorlix
