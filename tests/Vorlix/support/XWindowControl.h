#pragma once

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

namespace vorlix::test {

// Runs xdotool with `arguments`; its output, or nothing when it failed.
inline std::optional<QString> xdotool(const QStringList& arguments, int timeoutMs = 20000) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// The largest visible window titled exactly `title`, waiting for one to appear; 0 when none
// does. Largest: a flash card on the display carries the application's title too.
inline xcb_window_t findWindow(const QString& title, int timeoutMs = 20000) {
    const QStringList found =
        xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--name"), u'^' + title + u'$'},
                timeoutMs)
            .value_or(QString())
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    xcb_window_t largest = 0;
    long largestArea = -1;
    for (const QString& id : found) {
        long width = 0;
        long height = 0;
        const QStringList lines =
            xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id.trimmed()}, 5000)
                .value_or(QString())
                .split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            if (line.startsWith(QLatin1String("WIDTH="))) {
                width = line.mid(6).toLong();
            } else if (line.startsWith(QLatin1String("HEIGHT="))) {
                height = line.mid(7).toLong();
            }
        }
        if (width * height > largestArea) {
            largestArea = width * height;
            largest = static_cast<xcb_window_t>(id.trimmed().toULong());
        }
    }
    return largest;
}

inline xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t found = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return found;
}

// Asks the window to close, as the close button of a window manager does.
inline bool requestClose(xcb_window_t window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return false;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = internAtom(connection, "WM_PROTOCOLS");
    event.data.data32[0] = internAtom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // Checked, so the server has acted on the request before the connection goes: requests
    // still unread when a client hangs up may be dropped.
    const xcb_void_cookie_t cookie = xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                            reinterpret_cast<const char*>(&event));
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    const bool sent =
        error == nullptr && event.type != XCB_ATOM_NONE && event.data.data32[0] != XCB_ATOM_NONE;
    std::free(error);
    xcb_disconnect(connection);
    return sent;
}

// Whether `window` is mapped and viewable on the display (false once it is gone).
inline bool isViewable(xcb_window_t window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    bool viewable = false;
    if (xcb_connection_has_error(connection) == 0) {
        xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, window), nullptr);
        viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
    }
    xcb_disconnect(connection);
    return viewable;
}

// Closes `window` as a window manager's close button does, asking again every two seconds
// (a busy display now and then drops a request), until it is no longer shown.
inline bool closeWindow(xcb_window_t window, int timeoutMs = 20000) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        if (!requestClose(window)) {
            return false;
        }
        QElapsedTimer asked;
        asked.start();
        while (asked.elapsed() < 2000) {
            if (!isViewable(window)) {
                return true;
            }
            spinEventLoop(50);
        }
    }
    return !isViewable(window);
}

// Moves the pointer to `point` in `window` and clicks the first button there.
inline bool clickAt(xcb_window_t window, QPoint point) {
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
                    QString::number(point.x()), QString::number(point.y()), QStringLiteral("click"),
                    QStringLiteral("1")})
        .has_value();
}

// What the window shows now, read from the X server; a null image when it cannot be read.
inline QImage grabWindow(xcb_window_t window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    QImage image;
    if (xcb_connection_has_error(connection) == 0) {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        if (geometry != nullptr && geometry->depth == 24) {
            xcb_get_image_reply_t* reply =
                xcb_get_image_reply(connection,
                                    xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                                  geometry->width, geometry->height, ~0u),
                                    nullptr);
            if (reply != nullptr) {
                if (xcb_get_image_data_length(reply) >= geometry->width * geometry->height * 4) {
                    image = QImage(xcb_get_image_data(reply), geometry->width, geometry->height,
                                   geometry->width * 4, QImage::Format_RGB32)
                                .copy();
                }
                std::free(reply);
            }
        }
        std::free(geometry);
    }
    xcb_disconnect(connection);
    return image;
}

// Grabs the window until `seen` holds for its picture or `timeoutMs` pass; the last picture
// either way.
inline QImage waitForPicture(xcb_window_t window, const std::function<bool(const QImage&)>& seen,
                             int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    QImage image;
    do {
        image = grabWindow(window);
        if (!image.isNull() && seen(image)) {
            return image;
        }
        spinEventLoop(150);
    } while (waited.elapsed() < timeoutMs);
    return image;
}

// An X display of its own with one screen of `size`, for a test of how the desk fits a
// display of that size; DISPLAY names it while it lives, so the desk started meanwhile,
// xdotool and the window grabs above all use it.
class PrivateDisplay {
  public:
    explicit PrivateDisplay(QSize size) : previous_(qgetenv("DISPLAY")) {
        // The server picks a free display number and writes it to its standard output.
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height())});
        QElapsedTimer waited;
        waited.start();
        while (server_.waitForStarted(1000) && !server_.canReadLine() && waited.elapsed() < 10000) {
            server_.waitForReadyRead(100);
        }
        const QByteArray number = server_.readLine().trimmed();
        if (!number.isEmpty()) {
            qputenv("DISPLAY", ":" + number);
        }
    }
    ~PrivateDisplay() {
        if (previous_.isNull()) {
            qunsetenv("DISPLAY");
        } else {
            qputenv("DISPLAY", previous_);
        }
        server_.terminate();
        server_.waitForFinished(5000);
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool started() const { return qgetenv("DISPLAY") != previous_; }

  private:
    QByteArray previous_;
    QProcess server_;
};

} // namespace vorlix::test
