/*
 * Builds the main window frame: a title label above a document-mode tab widget with a Control tab
 * and a Settings tab, each inside a vertically scrolling area. The host's builders are called once
 * in the constructor. Their widgets are released from the unique_ptrs and added to layouts, which
 * parent them. Tab icons are symbol glyphs tinted with the window text colour and are drawn again
 * on each palette change.
 */
#include "SharedUI/AppLaunchContainer.h"

#include "SharedUI/SharedStyle.h"
#include "SharedUI/Symbols.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace SharedUI {

namespace {

constexpr double tabIconSize = 16;

QScrollArea* makeScrollArea(QWidget* content) {
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    // Horizontal scrolling is off and the content is resized to the area's width, so wide content
    // is squeezed rather than scrolled sideways.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setWidget(content);
    return area;
}

} // namespace

AppLaunchContainer::AppLaunchContainer(const QString& appTitle, const ViewBuilder& main,
                                       const ViewBuilder& settingsExtra, QWidget* parent)
    : QWidget(parent), appTitle_(appTitle) {
    if (main) {
        // release hands ownership to Qt, and the layout below reparents the widget under its tab.
        mainContent_ = main().release();
    }
    if (settingsExtra) {
        settingsExtra_ = settingsExtra().release();
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    title_ = new QLabel(appTitle_, this);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(systemFont(TextStyle::title2, QFont::DemiBold));
    title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title_->setContentsMargins(16, 10, 16, 6);
    // The label is ignored horizontally, so a long title does not force the window wider.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    column->addWidget(title_);

    auto* tabHolder = new QWidget(this);
    auto* tabMargins = new QVBoxLayout(tabHolder);
    tabMargins->setContentsMargins(8, 0, 8, 8);
    tabs_ = new QTabWidget(tabHolder);
    tabs_->setDocumentMode(true);
    tabMargins->addWidget(tabs_);
    // Stretch 1 gives the tabs all the height left after the title.
    column->addWidget(tabHolder, 1);

    auto* control = new QWidget;
    auto* controlColumn = new QVBoxLayout(control);
    controlColumn->setContentsMargins(0, 0, 0, 0);
    if (mainContent_) {
        controlColumn->addWidget(mainContent_);
    }
    // The stretch keeps the host content at the top when it is shorter than the tab.
    controlColumn->addStretch(1);
    tabs_->addTab(makeScrollArea(control), QCoreApplication::translate("AppLaunchContainer", "Control"));

    auto* settings = new QWidget;
    auto* settingsColumn = new QVBoxLayout(settings);
    settingsColumn->setContentsMargins(8, 12, 8, 12);
    settingsColumn->setSpacing(settingsSpacing);
    settingsForm_ = new SharedAppSettingsFormView(settings);
    settingsColumn->addWidget(settingsForm_);
    if (settingsExtra_) {
        settingsColumn->addWidget(settingsExtra_);
    }
    settingsColumn->addStretch(1);
    tabs_->addTab(makeScrollArea(settings), QCoreApplication::translate("AppLaunchContainer", "Settings"));
    // The icons are set only after both tabs exist, because updateTabIcons addresses the tabs by
    // index.
    updateTabIcons();

    tabs_->setCurrentIndex(ControlTab);
    setMinimumSize(minimumContainerSize);
}

void AppLaunchContainer::updateTabIcons() {
    // Symbols are glyphs drawn in the text colour: a new palette draws them again.
    const QColor colour = palette().color(QPalette::WindowText);
    tabs_->setTabIcon(ControlTab, Symbols::icon(QStringLiteral("slider.horizontal.3"), tabIconSize, colour));
    tabs_->setTabIcon(SettingsTab, Symbols::icon(QStringLiteral("gearshape"), tabIconSize, colour));
}

void AppLaunchContainer::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // tabs_ stays null until the constructor creates it, so a palette change that arrives before
    // then is ignored.
    if (event->type() == QEvent::PaletteChange && tabs_ != nullptr) {
        updateTabIcons();
    }
}

QScrollArea* AppLaunchContainer::scrollArea(Tab tab) const {
    // Each page is the scroll area added in the constructor; an index with no page gives null.
    return qobject_cast<QScrollArea*>(tabs_->widget(tab));
}

} // namespace SharedUI
