#pragma once

// The launch container with its settings form, and the launch window controller.
#include "SharedUI/LaunchWindowController.h"
#include "SharedUI/SharedAppSettingsFormView.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QScrollArea;
class QTabWidget;

namespace SharedUI {

// The frame every host's main window shares: the host's name as a title row over two
// tabs, "Control" with the host's own content and "Settings" with the shared settings
// form followed by the host's extra settings. Both tabs scroll vertically.
class AppLaunchContainer final : public QWidget {
    Q_OBJECT

  public:
    using ViewBuilder = std::function<std::unique_ptr<QWidget>()>;

    static constexpr QSize minimumContainerSize{420, 560};
    static constexpr int settingsSpacing = 20;
    enum Tab { ControlTab = 0, SettingsTab = 1 };

    // Calls `main` once and then `settingsExtra` once (when given) and keeps what they
    // return; the title is shown verbatim.
    AppLaunchContainer(const QString& appTitle, const ViewBuilder& main,
                       const ViewBuilder& settingsExtra = {}, QWidget* parent = nullptr);

    const QString& appTitle() const { return appTitle_; }
    QWidget* mainContent() const { return mainContent_; }
    // The host's extra settings, or none when it gave none.
    QWidget* settingsExtra() const { return settingsExtra_; }
    SharedAppSettingsFormView* settingsForm() const { return settingsForm_; }
    QTabWidget* tabs() const { return tabs_; }
    QLabel* titleLabel() const { return title_; }
    QScrollArea* scrollArea(Tab tab) const;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void updateTabIcons();

    QString appTitle_;
    QLabel* title_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QWidget* mainContent_ = nullptr;
    QWidget* settingsExtra_ = nullptr;
    SharedAppSettingsFormView* settingsForm_ = nullptr;
};

} // namespace SharedUI
