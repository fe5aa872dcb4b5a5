/*
 * Draws one flash: a backdrop that either dims the whole display or forms an opaque rounded card,
 * a purple glow, a centred column of texts (brand, an optional key block, title, subtitle and
 * footer) and three animated wave layers. The texts are measured by columnItems and placed by
 * layout; layOut keeps the results in waveRect_ and textBounds_, and laidOut_ says whether they
 * are current. textsChanged clears that flag along with the cached text layer and wave still. A
 * full paint draws the still parts and then the waves, while the frame timer repaints only the
 * wave area, which paintEvent serves from the cached still with fresh waves over it.
 * prepareContent and showUnseen let a hidden window draw and be mapped once before its first real
 * show, so that show costs no more than a later one.
 */
#include "Vorlix/overlays/VorlixPerformModeOverlayView.h"

#include "Vorlix/kit/Color.h"
#include "Vorlix/kit/GlowSprites.h"
#include "Vorlix/overlays/WaveStroke.h"

#include <QBackingStore>
#include <QCache>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMoveEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRadialGradient>
#include <QRegion>
#include <QResizeEvent>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

namespace vorlix {

namespace {

// The kit's named colours; the overlay is always dark, as they are.
const QColor cyanColour = Color::named(NamedColor::cyan);
const QColor purpleColour = Color::named(NamedColor::purple);
const QColor mintColour = Color::named(NamedColor::mint);
// The card stands alone on the desktop, so it is the dimmed backdrop made opaque.
const QColor cardColour(14, 10, 20);

// Components run from 0 to 1 and are narrowed to float for QColor::fromRgbF; the opacity defaults
// to opaque.
QColor fromSrgb(double red, double green, double blue, double opacity = 1.0) {
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                            static_cast<float>(opacity));
}

// Measuring, the shadow masks and the drawing all use these flags, so a text wraps onto the same
// lines in all three.
constexpr int textFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;

// A rounded family when one is installed; plain text families are the fallback.
QString roundedFamily(const QString& fallback) {
    // Runs once per process, on the first call. The first preferred name found among the installed
    // families wins, matched without regard to case, and the installed spelling is kept. When none
    // is found the empty result makes every call return the caller's fallback.
    static const QString installed = [] {
        static const std::array<QString, 4> preferred{
            QStringLiteral("Nunito"), QStringLiteral("M PLUS Rounded 1c"), QStringLiteral("Rounded Mplus 1c"),
            QStringLiteral("Varela Round")};
        const QStringList families = QFontDatabase::families();
        for (const QString& wanted : preferred) {
            for (const QString& family : families) {
                if (family.compare(wanted, Qt::CaseInsensitive) == 0) {
                    return family;
                }
            }
        }
        return QString();
    }();
    return installed.isEmpty() ? fallback : installed;
}

// Takes the font by value, so the caller's font is left unchanged.
QFont sizedFont(QFont font, int pixelSize, QFont::Weight weight) {
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Brand, key caption and title use the rounded family, the subtitle uses the system's fixed-pitch
// font, and the rest use the widget font. Waves has no text and falls through to the base font.
QFont fontFor(VorlixPerformModeOverlayView::Element element, const QFont& base) {
    using Element = VorlixPerformModeOverlayView::Element;
    // The desktop's text styles: subheadline 11 and caption 10.
    switch (element) {
    case Element::Brand: {
        QFont font = sizedFont(QFont(roundedFamily(base.family())), 13, QFont::Bold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 3);
        return font;
    }
    case Element::YouPressed:
        return sizedFont(base, 11, QFont::DemiBold);
    case Element::KeyCaption:
        return sizedFont(QFont(roundedFamily(base.family())), 40, QFont::Black);
    case Element::Title:
        return sizedFont(QFont(roundedFamily(base.family())), 32, QFont::ExtraBold);
    case Element::Subtitle:
        return sizedFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), 18, QFont::DemiBold);
    case Element::Footer:
        return sizedFont(base, 10, QFont::Medium);
    case Element::Waves:
        break;
    }
    return base;
}

// A blurred copy of a text: its colour, blur radius and offset in logical pixels.
struct Shadow {
    QColor colour;
    double radius;
    QPointF offset;
};

// `inkRect` is where the text lands inside `textRect`; the blur only works around it.
void drawShadow(QPainter& painter, const QRectF& textRect, const QRectF& inkRect, const QString& text,
                const QFont& font, const Shadow& shadow, qreal devicePixelRatio) {
    // The mask covers only the ink rectangle plus room for the blur, so the text is drawn shifted
    // by the ink's top-left. The glow is then placed back, moved up and left by the margin.
    // Example: ink at (40, 100) with margin m gives a pixmap at (40 − m, 100 − m) plus the offset.
    const QImage mask = GlowSprites::maskWithMargin(
        inkRect.size(), devicePixelRatio, shadow.radius, [&](QPainter& maskPainter) {
            maskPainter.setFont(font);
            maskPainter.setPen(Qt::black);
            maskPainter.drawText(textRect.translated(-inkRect.topLeft()), textFlags, text);
        });
    const qreal margin = GlowSprites::margin(shadow.radius);
    painter.drawPixmap(inkRect.topLeft() - QPointF(margin, margin) + shadow.offset,
                       GlowSprites::renderGlow(mask, shadow.colour, shadow.radius));
}

// The shadow goes first so the text lies over it; a null shadow draws the text alone. The pen has
// width 0 and only carries the fill brush.
void drawText(QPainter& painter, const QRectF& textRect, const QRectF& inkRect, const QString& text,
              const QFont& font, const QBrush& fill, const Shadow* shadow, qreal devicePixelRatio) {
    if (shadow != nullptr) {
        drawShadow(painter, textRect, inkRect, text, font, *shadow, devicePixelRatio);
    }
    painter.setFont(font);
    painter.setPen(QPen(fill, 0));
    painter.drawText(textRect, textFlags, text);
}

// The animation time of the waves; monotonic, so a clock change never makes them jump.
double wavePhaseNow() {
    using namespace std::chrono;
    // Seconds since the steady clock's epoch, as a double.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The wave stack, back to front: speed, amplitude, opacity and colour of each layer.
struct WaveLayer {
    double speed;
    double amplitude;
    double opacity;
    const QColor& colour;
};
// Drawn in this order. Each later layer is faster, has a smaller amplitude and is more opaque.
// `colour` refers to the file-scope constants above, which live as long as the program.
const WaveLayer waveLayers[] = {
    {1.0, 0.85, 0.35, purpleColour},
    {1.6, 0.65, 0.5, cyanColour},
    {2.2, 0.45, 0.7, mintColour},
};

} // namespace

// A blank window that dims the whole display.
VorlixPerformModeOverlayView::VorlixPerformModeOverlayView(QWidget* parent)
    : VorlixPerformModeOverlayView(Backdrop::dimmedDisplay, parent) {}

VorlixPerformModeOverlayView::VorlixPerformModeOverlayView(Backdrop backdrop, QWidget* parent)
    : VorlixPerformModeOverlayView(QString(), QString(), 0.0, QString(), backdrop, parent) {}

// The other two constructors end here with empty texts and a zero meter.
VorlixPerformModeOverlayView::VorlixPerformModeOverlayView(const QString& title, const QString& subtitle,
                                                           double meter, const QString& keyCaption,
                                                           Backdrop backdrop, QWidget* parent)
    : QWidget(parent), backdrop_(backdrop), title_(title), subtitle_(subtitle), meter_(meter),
      keyCaption_(keyCaption) {
    if (backdrop_ == Backdrop::dimmedDisplay) {
        // The backdrop only dims what lies beneath; nothing may paint it opaque first.
        setAttribute(Qt::WA_TranslucentBackground);
    } else {
        // A card's paint fills every pixel with the Source mode, so Qt need not clear the window
        // first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    // Rounded up, so the waves are redrawn at most 45 times a second.
    frameTimer_.setInterval((1000 + maximumFramesPerSecond - 1) / maximumFramesPerSecond);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    // Each tick repaints only the wave area, which paintEvent can serve from the cached still
    // picture.
    connect(&frameTimer_, &QTimer::timeout, this, [this] { update(waveUpdateRect()); });
    unseenTimeout_.setSingleShot(true);
    unseenTimeout_.setInterval(1000);
    // A safety net for a window shown unseen whose paint never arrives. It checks the flag because
    // stopShowingUnseen may have turned the window into a real show in the meantime.
    connect(&unseenTimeout_, &QTimer::timeout, this, [this] {
        if (shownUnseen_) {
            hide();
        }
    });
}

void VorlixPerformModeOverlayView::setContent(const QString& title, const QString& subtitle, double meter,
                                              const QString& keyCaption) {
    // Key repeats flash the same texts again and again; their shadows need no new blur.
    if (title != title_ || subtitle != subtitle_ || keyCaption != keyCaption_) {
        // A flash taking over a shown window repaints its texts and waves, not the whole
        // display's dimming around them.
        const QRegion before = laidOut_ ? textArea() : QRegion(rect());
        // `before` is taken first because textsChanged clears laidOut_. The union then covers both
        // where the old texts were and where the new ones are.
        title_ = title;
        subtitle_ = subtitle;
        keyCaption_ = keyCaption;
        textsChanged();
        if (isVisible()) {
            // Laying out now, while visible, gives textArea the new bounds rather than the whole
            // window. A hidden window just marks itself dirty and lays out on its next paint.
            layOut();
            update(before | textArea());
        } else {
            update();
        }
    }
    // Written so that a NaN meter, never equal to itself, still repaints.
    if (!(meter == meter_)) {
        // A new meter changes only the waves, so only their area is repainted.
        meter_ = meter;
        update(waveUpdateRect());
    }
}

// One element of the column, with its measured size and the gap below it.
struct VorlixPerformModeOverlayView::ColumnItem {
    Element element;
    QString text;
    QSizeF size;
    double spaceAfter;
};

std::vector<VorlixPerformModeOverlayView::ColumnItem>
VorlixPerformModeOverlayView::columnItems(double availableWidth) const {
    // Each text is measured in a box of the column width and practically unlimited height, so the
    // size includes every wrapped line.
    auto measure = [&](Element element, const QString& text) {
        const QFontMetricsF metrics(fontFor(element, font()));
        return metrics.boundingRect(QRectF(0, 0, availableWidth, 1e6), textFlags, text).size();
    };
    std::vector<ColumnItem> items;
    const QString brand = tr("Vorlix");
    items.push_back({Element::Brand, brand, measure(Element::Brand, brand), columnSpacing});
    // The "You pressed" label and the key come only with a non-empty caption; the key's gap below
    // adds extra padding.
    if (!keyCaption_.isEmpty()) {
        const QString youPressed = tr("You pressed");
        items.push_back(
            {Element::YouPressed, youPressed, measure(Element::YouPressed, youPressed), keyBlockSpacing});
        items.push_back({Element::KeyCaption, keyCaption_, measure(Element::KeyCaption, keyCaption_),
                         keyBlockBottomPadding + columnSpacing});
    }
    items.push_back({Element::Title, title_, measure(Element::Title, title_), columnSpacing});
    items.push_back({Element::Subtitle, subtitle_, measure(Element::Subtitle, subtitle_),
                     columnSpacing + spacerAboveWaves + columnSpacing});
    // The waves have no text; their width is the column width, capped at maximumWaveWidth.
    items.push_back({Element::Waves, QString(),
                     QSizeF(std::min(maximumWaveWidth, availableWidth), waveHeight),
                     columnSpacing + spacerBelowWaves + columnSpacing});
    const QString footer = tr("Keyboard perform mode");
    items.push_back({Element::Footer, footer, measure(Element::Footer, footer), 0.0});
    return items;
}

namespace {
// Adds each item's height and the gap after it; the footer's gap is 0, so nothing trails the
// column.
template <typename Items> double columnHeight(const Items& items) {
    double height = 0.0;
    for (const auto& item : items) {
        height += item.size.height() + item.spaceAfter;
    }
    return height;
}
} // namespace

// Example: a 600-pixel-high window with column height H gives top = padding + (600 − 2·padding −
// H) / 2 = (600 − H) / 2. Each block is centred horizontally on its own width. The width is at
// least 1, so a tiny window still measures.
QList<VorlixPerformModeOverlayView::Block> VorlixPerformModeOverlayView::layout(const QSizeF& size) const {
    const double availableWidth = std::max(1.0, size.width() - 2 * columnPadding);
    const std::vector<ColumnItem> items = columnItems(availableWidth);
    // Centred in the padded area; a column taller than the display overflows evenly.
    double top = columnPadding + (size.height() - 2 * columnPadding - columnHeight(items)) / 2.0;
    QList<Block> blocks;
    blocks.reserve(static_cast<qsizetype>(items.size()));
    for (const ColumnItem& item : items) {
        const QRectF rect((size.width() - item.size.width()) / 2.0, top, item.size.width(),
                          item.size.height());
        blocks.push_back({item.element, item.text, rect});
        top += item.size.height() + item.spaceAfter;
    }
    return blocks;
}

// Measures with the full display width, then wraps the widest item and the column's height in
// padding on every side. The result is never larger than the display.
QSize VorlixPerformModeOverlayView::cardSize(const QSize& displaySize) const {
    const std::vector<ColumnItem> items = columnItems(std::max(1.0, displaySize.width() - 2 * columnPadding));
    double columnWidth = 0.0;
    for (const ColumnItem& item : items) {
        columnWidth = std::max(columnWidth, item.size.width());
    }
    // Rounded up, so the texts wrap on the card as they were measured here.
    const QSize card(static_cast<int>(std::ceil(columnWidth + 2 * columnPadding)),
                     static_cast<int>(std::ceil(columnHeight(items) + 2 * columnPadding)));
    return card.boundedTo(displaySize);
}

void VorlixPerformModeOverlayView::prepareContent() {
    // Applies style and font now, so the measurements below match those of a shown window.
    ensurePolished();
    // A hidden window is told of its place and size only when shown; told now, its
    // first show neither shapes the card nor throws away the texts drawn here.
    if (testAttribute(Qt::WA_PendingMoveEvent)) {
        // The flag is cleared before the event is sent, so Qt does not deliver the event again on
        // show.
        setAttribute(Qt::WA_PendingMoveEvent, false);
        QMoveEvent moved(pos(), pos());
        QCoreApplication::sendEvent(this, &moved);
    }
    if (testAttribute(Qt::WA_PendingResizeEvent)) {
        setAttribute(Qt::WA_PendingResizeEvent, false);
        // An invalid old size, like the one in Qt's own first resize. resizeEvent then sets the
        // card's mask and clears the caches before the frame below fills them.
        QResizeEvent resized(size(), QSize());
        QCoreApplication::sendEvent(this, &resized);
    }
    // One whole frame drawn while the window is hidden, into its own drawing surface
    // where it has one: the surface's memory is made and touched, the texts are laid out
    // and drawn, and every drawing path of the first real paint has run once.
    QBackingStore* store = isWindow() ? backingStore() : nullptr;
    if (store != nullptr) {
        store->resize(size());
        store->beginPaint(QRegion(rect()));
        if (QPaintDevice* device = store->paintDevice()) {
            QPainter painter(device);
            paintFrame(painter);
        }
        store->endPaint();
        return;
    }
    const qreal devicePixelRatio = devicePixelRatioF();
    // A throwaway image at the display's pixel ratio, at least 1×1 so a zero-sized widget still
    // gets a painter. Only the caches it fills are kept.
    QImage scratch((QSizeF(size()) * devicePixelRatio).toSize().expandedTo(QSize(1, 1)),
                   QImage::Format_ARGB32_Premultiplied);
    scratch.setDevicePixelRatio(devicePixelRatio);
    scratch.fill(Qt::transparent);
    QPainter painter(&scratch);
    paintFrame(painter);
}

// Maps the window at zero opacity. Its first paint clears it to transparent and queues a hide, and
// the one-second timeout hides it if no paint comes. A window already visible is left as it is.
void VorlixPerformModeOverlayView::showUnseen() {
    if (isVisible()) {
        return;
    }
    shownUnseen_ = true;
    setWindowOpacity(0.0);
    show();
    unseenTimeout_.start();
}

// Turns an unseen show into a real one. If the window is still visible it starts the waves and
// repaints it fully; the window's opacity is not touched here.
void VorlixPerformModeOverlayView::stopShowingUnseen() {
    if (!shownUnseen_) {
        return;
    }
    shownUnseen_ = false;
    unseenTimeout_.stop();
    if (isVisible()) {
        frameTimer_.start();
    }
    update();
}

// The same texts as the column, in the same order, without measuring them.
QStringList VorlixPerformModeOverlayView::textLines() const {
    QStringList lines{tr("Vorlix")};
    if (!keyCaption_.isEmpty()) {
        lines << tr("You pressed") << keyCaption_;
    }
    lines << title_ << subtitle_ << tr("Keyboard perform mode");
    return lines;
}

// A NaN is caught first, since std::clamp would pass it through unchanged.
double VorlixPerformModeOverlayView::waveIntensity(double meter) {
    if (std::isnan(meter)) {
        return minimumIntensity;
    }
    return std::clamp(meter, minimumIntensity, maximumIntensity);
}

// Spreads wavePointCount points evenly from x = 0 to the full width, around the vertical middle.
// The three sine weights add up to 0.75, so the swing is at most 0.75 × scale. Example: height 40,
// amplitude 0.85 and intensity 1 give a scale of 14.28, so a swing of at most about ±10.7 pixels.
QList<QPointF> VorlixPerformModeOverlayView::wavePoints(double phase, double speed, double amplitude,
                                                        double intensity, const QSizeF& size) {
    using std::numbers::pi;
    const double width = size.width();
    const double height = size.height();
    const double scaledPhase = phase * speed;
    const double scale = amplitude * intensity * height * 0.42;
    QList<QPointF> points;
    points.reserve(wavePointCount);
    for (int index = 0; index < wavePointCount; ++index) {
        const double position = static_cast<double>(index) / (wavePointCount - 1);
        const double deflection = 0.38 * std::sin(5 * pi * position + 2.4 * scaledPhase) +
                                  0.22 * std::sin(11 * pi * position + 3.1 * scaledPhase) +
                                  0.15 * std::sin(2 * pi * position + 1.2 * scaledPhase);
        points.push_back(QPointF(position * width, height / 2 + deflection * scale));
    }
    return points;
}

// Marks the layout stale and tells both cached pictures to rebuild; the next paint redoes all
// three.
void VorlixPerformModeOverlayView::textsChanged() {
    laidOut_ = false;
    textLayer_.changed();
    waveStill_.changed();
}

// Leaves waveRect_ empty if no Waves block exists. The text bounds are grown by the shadow margin,
// clipped to the window and rounded out to whole pixels.
void VorlixPerformModeOverlayView::layOut() {
    QRectF textBounds;
    waveRect_ = QRectF();
    for (const Block& block : layout(size())) {
        if (block.element == Element::Waves) {
            waveRect_ = block.rect;
        } else {
            textBounds = textBounds.united(block.rect);
        }
    }
    textBounds_ = textBounds.adjusted(-shadowMargin, -shadowMargin, shadowMargin, shadowMargin)
                      .intersected(QRectF(rect()))
                      .toAlignedRect();
    laidOut_ = true;
}

// Each text with its shadow, as one picture: a flash whose texts were shown before, as a
// pad's are again and again, blurs no shadow anew.
QImage VorlixPerformModeOverlayView::textSprite(const Block& block, double availableWidth,
                                                const QRectF& spriteRect, qreal devicePixelRatio) const {
    // One cache for every view in the process, with each entry's cost counted in kilobytes. The
    // key holds the element, column width, left offset within the column, height, pixel ratio,
    // font and text, but not the top. The sprite is drawn relative to its own rectangle, so the
    // same text at another height reuses it.
    static QCache<QString, QImage> sprites(spriteCacheKilobytes);
    const QFont font = fontFor(block.element, this->font());
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                            .arg(static_cast<int>(block.element))
                            .arg(availableWidth)
                            .arg(block.rect.left() - columnPadding)
                            .arg(block.rect.height())
                            .arg(devicePixelRatio)
                            .arg(font.key(), block.text);
    if (const QImage* kept = sprites.object(key)) {
        return *kept;
    }
    // The sprite is the block plus its shadow margin, in device pixels.
    auto sprite = std::make_unique<QImage>((spriteRect.size() * devicePixelRatio).toSize(),
                                           QImage::Format_ARGB32_Premultiplied);
    sprite->setDevicePixelRatio(devicePixelRatio);
    sprite->fill(Qt::transparent);
    {
        QPainter painter(sprite.get());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // Moves the origin so widget coordinates land inside the sprite.
        painter.translate(-spriteRect.topLeft());
        // Drawn across the whole column width, as measured, so lines wrap the same way.
        const QRectF textRect(columnPadding, block.rect.top(), availableWidth, block.rect.height());
        switch (block.element) {
        case Element::Brand:
            drawText(painter, textRect, block.rect, block.text, font, fromSrgb(1, 1, 1, 0.45), nullptr,
                     devicePixelRatio);
            break;
        case Element::YouPressed:
            drawText(painter, textRect, block.rect, block.text, font, fromSrgb(1, 1, 1, 0.5), nullptr,
                     devicePixelRatio);
            break;
        case Element::KeyCaption: {
            QLinearGradient fill(block.rect.topLeft(), block.rect.bottomLeft());
            fill.setColorAt(0.0, Qt::white);
            fill.setColorAt(1.0, fromSrgb(0.7, 0.95, 1.0));
            const Shadow shadow{fromSrgb(0, 0, 0, 0.55), 6, QPointF(0, 3)};
            drawText(painter, textRect, block.rect, block.text, font, fill, &shadow, devicePixelRatio);
            break;
        }
        case Element::Title: {
            QLinearGradient fill(block.rect.topLeft(), block.rect.topRight());
            fill.setColorAt(0.0, fromSrgb(0.55, 0.95, 1.0));
            fill.setColorAt(1.0, fromSrgb(0.95, 0.55, 1.0));
            const Shadow shadow{Color::withOpacity(cyanColour, 0.45), 18, QPointF(0, 0)};
            drawText(painter, textRect, block.rect, block.text, font, fill, &shadow, devicePixelRatio);
            break;
        }
        case Element::Subtitle: {
            const Shadow shadow{fromSrgb(0, 0, 0, 0.35), 4, QPointF(0, 2)};
            drawText(painter, textRect, block.rect, block.text, font, fromSrgb(0.75, 0.92, 1.0), &shadow,
                     devicePixelRatio);
            break;
        }
        case Element::Footer:
            drawText(painter, textRect, block.rect, block.text, font, fromSrgb(1, 1, 1, 0.32), nullptr,
                     devicePixelRatio);
            break;
        case Element::Waves:
            break;
        }
    }
    // The copy is taken before insert because QCache takes ownership and deletes an object at once
    // if its cost exceeds the cache's limit.
    const QImage picture = *sprite;
    // A cost of at least 1 kilobyte, so a tiny sprite still counts against the limit.
    const auto kilobytes = static_cast<int>(std::max<qsizetype>(1, sprite->sizeInBytes() / 1024));
    sprites.insert(key, sprite.release(), kilobytes);
    return picture;
}

// The margin of the line width plus 2 keeps thick, antialiased strokes inside the area. Before any
// layout the whole window is used.
QRect VorlixPerformModeOverlayView::waveUpdateRect() const {
    if (!laidOut_ || waveRect_.isEmpty()) {
        return rect();
    }
    const double margin = waveLineWidth + 2;
    return waveRect_.adjusted(-margin, -margin, margin, margin).toAlignedRect();
}

// The texts with their shadows and the wave area; the whole window before any layout.
QRect VorlixPerformModeOverlayView::textArea() const {
    if (!laidOut_) {
        return rect();
    }
    return textBounds_ | waveUpdateRect();
}

void VorlixPerformModeOverlayView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (shownUnseen_) {
        // The Source mode replaces every pixel with transparent, so nothing shows even where the
        // zero opacity is not honoured.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        // Hidden once this paint has reached the window system, not from inside it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (shownUnseen_) {
                    hide();
                }
            },
            Qt::QueuedConnection);
        return;
    }
    // A frame of the waves alone: their still picture beneath and the waves over it.
    if (laidOut_ && waveStill_.isCurrent(waveUpdateRect().size(), devicePixelRatioF()) &&
        waveUpdateRect().contains(event->rect())) {
        paintWaves(painter);
        return;
    }
    paintFrame(painter);
}

void VorlixPerformModeOverlayView::paintFrame(QPainter& painter) {
    // Lays out on demand, so a hidden window whose texts changed lays out only when it paints.
    if (!laidOut_) {
        layOut();
    }
    paintStill(painter);
    paintWaves(painter);
}

// Serves both the window and the wave still, into which the painter is moved so only the wave
// area's part lands.
void VorlixPerformModeOverlayView::paintStill(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    // Laid in place of whatever the window held there: a repaint of part of the window
    // then never dims the dimming again, whether or not the window system cleared it.
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(bounds,
                     backdrop_ == Backdrop::dimmedDisplay ? fromSrgb(0, 0, 0, dimmingOpacity) : cardColour);
    painter.restore();

    // The glow sits on the centre line, a little above the middle; its radii are fixed, whatever
    // the window size.
    const QPointF glowCentre(bounds.width() * 0.5, bounds.height() * 0.42);
    // Full strength out to the start radius, then fading to the end radius. Written as
    // stops of a plain radial gradient: Qt's two-radius form leaves a dark pixel at its centre.
    QRadialGradient glow(glowCentre, glowEndRadius);
    glow.setColorAt(0.0, fromSrgb(0.45, 0.15, 0.55, 0.38));
    glow.setColorAt(glowStartRadius / glowEndRadius, fromSrgb(0.45, 0.15, 0.55, 0.38));
    glow.setColorAt(1.0, fromSrgb(0.45, 0.15, 0.55, 0.0));
    painter.fillRect(bounds, glow);
    // Inset by half the pen width, so the 1.5-pixel border lies fully inside the masked shape.
    if (backdrop_ == Backdrop::card) {
        painter.setPen(QPen(Color::withOpacity(purpleColour, 0.45), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bounds.adjusted(0.75, 0.75, -0.75, -0.75), cardCornerRadius,
                                cardCornerRadius);
    }

    const qreal devicePixelRatio = devicePixelRatioF();
    // The layer spans textBounds_; each text's cached sprite is placed at its offset from that
    // rectangle's top-left.
    textLayer_.make(textBounds_.size(), devicePixelRatio, [&](QPainter& layer) {
        const double availableWidth = std::max(1.0, width() - 2 * columnPadding);
        for (const Block& block : layout(size())) {
            if (block.element == Element::Waves) {
                continue;
            }
            const QRectF spriteRect =
                block.rect.adjusted(-shadowMargin, -shadowMargin, shadowMargin, shadowMargin);
            layer.drawImage(spriteRect.topLeft() - QPointF(textBounds_.topLeft()),
                            textSprite(block, availableWidth, spriteRect, devicePixelRatio));
        }
    });
    // Draws nothing when the layer holds no picture.
    if (!textLayer_.picture().isNull()) {
        painter.drawImage(textBounds_.topLeft(), textLayer_.picture());
    }
}

void VorlixPerformModeOverlayView::paintWaves(QPainter& painter) {
    // Nothing is drawn before the waves have a place.
    const QRect area = waveUpdateRect();
    if (waveRect_.isEmpty() || area.isEmpty()) {
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // The still is paintStill painted only over the wave area, moved so that the area's corner
    // becomes its origin.
    waveStill_.make(area.size(), ratio, [&](QPainter& still) {
        still.translate(-area.topLeft());
        paintStill(still);
    });
    const QImage& stillPicture = waveStill_.picture();
    // The frame buffer is made anew only when the size changes. Each frame starts as a byte copy
    // of the still, so waves never pile up.
    if (waveFrame_.size() != stillPicture.size()) {
        waveFrame_ = QImage(stillPicture.size(), QImage::Format_ARGB32_Premultiplied);
    }
    waveFrame_.setDevicePixelRatio(ratio);
    std::memcpy(waveFrame_.bits(), stillPicture.constBits(),
                static_cast<std::size_t>(stillPicture.sizeInBytes()));

    // The waves in the frame's own pixels.
    const QRectF frame((waveRect_.topLeft() - QPointF(area.topLeft())) * ratio, waveRect_.size() * ratio);
    const double phase = wavePhaseNow();
    const double intensity = waveIntensity(meter_);
    for (const WaveLayer& layer : waveLayers) {
        QList<QPointF> points = wavePoints(phase, layer.speed, layer.amplitude, intensity, frame.size());
        for (QPointF& point : points) {
            point += frame.topLeft();
        }
        WaveStroke::stroke(waveFrame_, points, waveLineWidth * ratio, layer.colour,
                           {0.2, layer.opacity, 0.15}, frame.left(), frame.right());
    }
    painter.save();
    // Source mode makes the frame replace the pixels below, so the translucent dimming it already
    // holds is not blended twice.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(area.topLeft(), waveFrame_);
    painter.restore();
}

void VorlixPerformModeOverlayView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window shown unseen has no waves to animate.
    if (!shownUnseen_) {
        frameTimer_.start();
    }
}

void VorlixPerformModeOverlayView::hideEvent(QHideEvent* event) {
    // Any hide ends an unseen show, so the next show is a normal one.
    QWidget::hideEvent(event);
    frameTimer_.stop();
    shownUnseen_ = false;
    unseenTimeout_.stop();
}

void VorlixPerformModeOverlayView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new size invalidates the layout and both cached pictures.
    textsChanged();
    if (backdrop_ == Backdrop::card) {
        // Rounded corners without a compositor: the window's shape leaves them out.
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()), cardCornerRadius, cardCornerRadius);
        // The card's corners are cut from the window's shape, and the mask is redone at every new
        // size.
        setMask(QRegion(outline.toFillPolygon().toPolygon()));
    }
}

void VorlixPerformModeOverlayView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new font changes every measurement, and a new language changes the translated texts.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LanguageChange) {
        textsChanged();
        update();
    }
}

} // namespace vorlix
