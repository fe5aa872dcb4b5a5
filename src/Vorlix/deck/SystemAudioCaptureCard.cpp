/*
 * Builds a fixed announcement card from nested Qt layouts and paints only its rounded purple
 * background. The header row holds a symbol, a title and an orange "UPCOMING" badge, which is
 * itself a small rounded card. Under the header come three feature lines and a centred cyan
 * footer, all stacked in one column. Every label and the badge are handed to layouts rooted in the
 * column layout installed on this widget, so they end up as its children. The card reads nothing
 * and reacts to no input.
 */
#include "Vorlix/deck/SystemAudioCaptureCard.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/Fonts.h"
#include "Vorlix/kit/RoundedCard.h"
#include "Vorlix/kit/SymbolView.h"
#include "Vorlix/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace vorlix {

SystemAudioCaptureCard::SystemAudioCaptureCard(QWidget* parent) : QWidget(parent) {
    // The background is translucent so the area outside the rounded rectangle drawn in paintEvent
    // stays see-through instead of showing as a filled square.
    setAttribute(Qt::WA_TranslucentBackground);
    const QColor gray = Color::named(NamedColor::gray);
    const QColor orange = Color::named(NamedColor::orange);

    auto* badge = new TextLabel(QStringLiteral("UPCOMING"), Fonts::system(8, QFont::Bold), orange);
    RoundedCard::Look badgeLook;
    badgeLook.cornerRadius = 4.0;
    badgeLook.fill = Color::named(NamedColor::orange, 0.2);
    auto* badgeCard = new RoundedCard(badgeLook);
    auto* badgeLayout = new QHBoxLayout(badgeCard);
    // These margins pad the badge text by 6 pixels left and right and 2 pixels above and below
    // inside its tinted rounded card.
    badgeLayout->setContentsMargins(6, 2, 6, 2);
    badgeLayout->addWidget(badge);

    auto* header = new QHBoxLayout;
    header->addWidget(new SymbolView(QStringLiteral("waveform"), Color::named(NamedColor::purple),
                                     Fonts::pixelSize(TextStyle::body)));
    header->addWidget(new TextLabel(QStringLiteral("SYSTEM AUDIO CAPTURE"),
                                    Fonts::system(10, QFont::Bold, FontDesign::standard, 1.0), gray));
    // The stretch pushes the badge to the right edge, whatever width the title takes.
    header->addStretch(1);
    header->addWidget(badgeCard);

    auto* features = new QVBoxLayout;
    features->setSpacing(6);
    features->addWidget(new TextLabel(QStringLiteral("🎧 Capture audio from Chrome, Spotify, any app"),
                                      Fonts::system(10), gray));
    features->addWidget(new TextLabel(QStringLiteral("🎛️ Route system audio through FX in real-time"),
                                      Fonts::system(10), gray));
    features->addWidget(new TextLabel(QStringLiteral("🔧 Requires BlackHole virtual audio driver"),
                                      Fonts::system(9), Color::withOpacity(gray, 0.7)));

    auto* footer = new TextLabel(QStringLiteral("Coming in next update!"), Fonts::system(10, QFont::Medium),
                                 Color::named(NamedColor::cyan));
    footer->setAlignment(Qt::AlignCenter);
    // The label expands horizontally so that Qt::AlignCenter centres the text across the whole
    // card, not just inside the label's own preferred width.
    footer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* footerRow = new QVBoxLayout;
    footerRow->setContentsMargins(0, 6, 0, 6);
    footerRow->addWidget(footer);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    column->addLayout(header);
    column->addLayout(features);
    column->addLayout(footerRow);
}

void SystemAudioCaptureCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1-pixel border stroke wholly inside the widget; drawn on the
    // integer edge, half of the stroke would be clipped away.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Color::named(NamedColor::purple, 0.2), 1.0));
    painter.setBrush(Color::named(NamedColor::purple, 0.05));
    painter.drawRoundedRect(area, cornerRadius, cornerRadius);
}

} // namespace vorlix
