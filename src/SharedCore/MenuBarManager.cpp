#include "SharedCore/MenuBarManager.h"

#include "SharedCore/ConsoleLine.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace SharedCore {

bool configureAsMenuBarOnlyApp() {
    QApplication::setQuitOnLastWindowClosed(false);
    // A tray may still come up later in the session, so the application stays configured.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        detail::printConsoleLine(
            "⚠️ MenuBarManager: No system tray on this desktop; the status icon is not shown");
        return false;
    }
    return true;
}

void setStatusMenu(QSystemTrayIcon& statusItem, const QList<StatusMenuItem>& items) {
    // The tray icon does not own its menu; this one goes with the icon.
    auto* menu = new QMenu;
    QObject::connect(&statusItem, &QObject::destroyed, menu, &QObject::deleteLater);
    for (const StatusMenuItem& item : items) {
        QAction* action = menu->addAction(item.title);
        if (item.action) {
            QObject::connect(action, &QAction::triggered, menu, [callback = item.action] { callback(); });
        }
    }
    if (QMenu* previous = statusItem.contextMenu()) {
        previous->deleteLater();
    }
    statusItem.setContextMenu(menu);
}

AnimatedStatusIcon::AnimatedStatusIcon(QObject* parent)
    : QObject(parent), clock_([] { return std::chrono::steady_clock::now().time_since_epoch(); }) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &AnimatedStatusIcon::tick);
}

void AnimatedStatusIcon::setClock(Clock clock) {
    if (clock) {
        clock_ = std::move(clock);
    }
}

std::optional<double> AnimatedStatusIcon::frameIntervalFor(double bpm, qsizetype frameCount) {
    if (frameCount <= 0 || !std::isfinite(bpm) || bpm <= 0.0) {
        return std::nullopt;
    }
    const double interval = (60.0 / bpm) / double(frameCount);
    if (!std::isfinite(interval) || interval <= 0.0) {
        return std::nullopt;
    }
    return interval;
}

void AnimatedStatusIcon::startAnimation(QSystemTrayIcon* statusItem, const QList<QIcon>& frames, double bpm) {
    stopAnimation();
    const auto interval = frameIntervalFor(bpm, frames.size());
    if (!interval) {
        frames_.clear();
        statusItem_ = nullptr;
        return;
    }
    statusItem_ = statusItem;
    frames_ = frames;
    frameInterval_ = *interval;
    startedAt_ = clock_();
    running_ = true;
    waitForNextFrame();
}

double AnimatedStatusIcon::secondsSinceStart() const {
    return std::chrono::duration<double>(clock_() - startedAt_).count();
}

void AnimatedStatusIcon::waitForNextFrame() {
    // Each frame's moment counts from the start, so the timer's whole milliseconds never add
    // up. A wait of at least a millisecond keeps a tempo beyond the timer's grain from
    // spinning; at most a day keeps an absurdly slow one within the timer's range.
    constexpr double shortestWait = 0.001;
    constexpr double longestWait = 86400.0;
    const double wait = frameInterval_ * double(frameIndex_ + 1) - secondsSinceStart();
    const double milliseconds = std::ceil(std::clamp(wait, shortestWait, longestWait) * 1000.0 - 1e-6);
    timer_.start(std::chrono::milliseconds(qint64(milliseconds)));
}

void AnimatedStatusIcon::tick() {
    if (!running_) {
        return;
    }
    // Steps due by now; the tolerance keeps a tick at its frame's moment from counting short,
    // and the cap keeps the count exact for tempos far beyond any display.
    constexpr double tolerance = 1e-6;
    constexpr double mostSteps = 9'007'199'254'740'992.0; // 2^53
    const auto due =
        qint64(std::min(std::floor(secondsSinceStart() / frameInterval_ + tolerance), mostSteps));
    if (due > frameIndex_) {
        frameIndex_ = due - 1;
        advanceFrame();
    }
    waitForNextFrame();
}

void AnimatedStatusIcon::updateBPM(QSystemTrayIcon* statusItem, const QList<QIcon>& frames, double bpm) {
    startAnimation(statusItem, frames, bpm);
}

void AnimatedStatusIcon::stopAnimation() {
    timer_.stop();
    running_ = false;
    frameIndex_ = 0;
}

void AnimatedStatusIcon::advanceFrame() {
    if (frames_.isEmpty()) {
        return;
    }
    if (statusItem_) {
        statusItem_->setIcon(frames_.at(qsizetype(frameIndex_ % frames_.size())));
    }
    ++frameIndex_;
}

QRectF heartFrameRect(int index, int count, double size) {
    if (count <= 0) {
        return {};
    }
    const double scale =
        1.0 + heartSwellAmplitude * std::sin(2.0 * std::numbers::pi * double(index) / double(count));
    const double edge = size * scale;
    const double offset = (size - edge) / 2.0;
    return QRectF(offset, offset, edge, edge);
}

namespace {

// A filled heart filling the unit square: two lobes on top, the point at the bottom.
QPainterPath heartPath(const QRectF& box) {
    const auto at = [&](double x, double y) {
        return QPointF(box.left() + x * box.width(), box.top() + y * box.height());
    };
    QPainterPath path;
    path.moveTo(at(0.5, 0.96));
    path.cubicTo(at(0.18, 0.72), at(0.0, 0.52), at(0.0, 0.30));
    path.cubicTo(at(0.0, 0.12), at(0.13, 0.04), at(0.27, 0.04));
    path.cubicTo(at(0.38, 0.04), at(0.46, 0.10), at(0.5, 0.20));
    path.cubicTo(at(0.54, 0.10), at(0.62, 0.04), at(0.73, 0.04));
    path.cubicTo(at(0.87, 0.04), at(1.0, 0.12), at(1.0, 0.30));
    path.cubicTo(at(1.0, 0.52), at(0.82, 0.72), at(0.5, 0.96));
    path.closeSubpath();
    return path;
}

} // namespace

QList<QIcon> generateHeartFrames(int count, double size) {
    QList<QIcon> frames;
    if (count <= 0 || !(size > 0.0)) {
        return frames;
    }
    // Drawn at twice the size so that the icon stays sharp on dense displays.
    constexpr double pixelRatio = 2.0;
    const int pixels = std::max(1, int(std::ceil(size * pixelRatio)));
    for (int index = 0; index < count; ++index) {
        QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        image.setDevicePixelRatio(pixelRatio);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipRect(QRectF(0, 0, size, size));
        painter.fillPath(heartPath(heartFrameRect(index, count, size)), Qt::black);
        painter.end();
        QIcon icon(QPixmap::fromImage(image));
        icon.setIsMask(true);
        frames.append(icon);
    }
    return frames;
}

} // namespace SharedCore
