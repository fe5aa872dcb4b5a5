#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace SharedUI {

// Opens a host application's one main window by hand: builds it around the host's root
// view on the first request and shows that same window on every later one, also after
// the user closed it. The window's place and size are remembered in the host's QSettings
// under "<application name>.mainWindow" and restored when it is built again; a place that
// cannot be saved is said on the console. Every operation must be called on the main thread.
class LaunchWindowController final : public QObject {
    Q_OBJECT

  public:
    using RootBuilder = std::function<std::unique_ptr<QWidget>()>;

    static constexpr QSize defaultIdealSize{480, 680};
    static constexpr QSize minimumSize{380, 520};
    static const QString autosaveSuffix;
    // Moves and resizes are written once the window has been still this long.
    static constexpr int saveDelayMs = 250;

    static LaunchWindowController& shared();

    LaunchWindowController(const LaunchWindowController&) = delete;
    LaunchWindowController& operator=(const LaunchWindowController&) = delete;

    // Shows the window, building it first if there is none: titled `appName`, content
    // `root()` (called only then), `idealSize` centred on the screen, or the place and
    // size remembered under the name. An existing window is only brought forward.
    void present(const QString& appName, QSize idealSize, const RootBuilder& root);
    void present(const QString& appName, const RootBuilder& root) {
        present(appName, defaultIdealSize, root);
    }
    // The same on a later turn of the event loop, after the work running now.
    void presentDeferred(const QString& appName, QSize idealSize, RootBuilder root);
    void presentDeferred(const QString& appName, RootBuilder root) {
        presentDeferred(appName, defaultIdealSize, std::move(root));
    }
    // Brings the window forward if there is one.
    void bringToFront();

    // The window, once built; it lives as long as the controller.
    QWidget* window() const { return window_.get(); }
    // The settings key of a window's place: the name followed by ".mainWindow", nothing removed.
    static QString autosaveName(const QString& appName);

  private:
    LaunchWindowController();
    ~LaunchWindowController() override;
    void showWindow();
    void saveGeometry();
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::unique_ptr<QWidget> window_;
    QString autosaveName_;
    QTimer saveTimer_;
};

} // namespace SharedUI
