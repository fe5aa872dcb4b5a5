#include "Vorlix/setup/VorlixSetupView.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/GridPattern.h"
#include "Vorlix/kit/LabelButton.h"
#include "Vorlix/kit/TextLabel.h"

#include <QPainter>
#include <QSettings>
#include <QVBoxLayout>

namespace vorlix {

VorlixSetupView::VorlixSetupView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(minimumWidth, minimumHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(48, 48, 48, 48);
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(new TextLabel(QStringLiteral("Vorlix PRO"),
                                    Fonts::system(28, QFont::Bold, FontDesign::rounded),
                                    Color::hex(u"e879f9")),
                      0, Qt::AlignHCenter);
    column->addWidget(new TextLabel(QStringLiteral("QUICK SETUP"),
                                    Fonts::system(13, QFont::DemiBold, {}, 3.0), Color::hex(u"565370")),
                      0, Qt::AlignHCenter);
    LabelButton::Look look;
    look.titleFont = Fonts::system(13, QFont::DemiBold);
    look.foreground = Qt::white;
    look.padding = QMargins(20, 11, 20, 11);
    look.cornerRadius = 8.0;
    look.fill = Color::hex(u"17141f");
    look.stroke = Color::hex(u"302c3e");
    column->addSpacing(20);
    column->addWidget(
        new LabelButton(QStringLiteral("Continue to the Deck"), look, [this] { finishSetup(); }), 0,
        Qt::AlignHCenter);
    column->addStretch(1);
}

void VorlixSetupView::finishSetup() {
    QSettings().setValue(setupSeenKey, true);
    emit setupDone();
}

void VorlixSetupView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    GridPattern::paintBackdrop(painter, rect(), Color::hex(u"09080c"), Color::hex(u"13101c"),
                               Color::hex(u"09080c"), 0.035);
}

} // namespace vorlix
