#pragma once

#include "support/TestSupport.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace vorlix::test {

// An HTTP/1.1 server on the loopback address that answers each GET from a table: plain, or over
// TLS with the certificate of tests/fixtures/loopback-tls.pem, which a client must be told to take
// (acceptsLoopbackCertificate()).
class LoopbackServer : public QObject {
  public:
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray location;
        // The body repeats until the client hangs up.
        bool endless = false;
        // Only the head goes out at once; the body waits for release().
        bool held = false;
    };

    enum class Scheme { http, https };

    explicit LoopbackServer(Scheme scheme = Scheme::http) : scheme_(scheme) {
        if (scheme == Scheme::https) {
            auto server = std::make_unique<QSslServer>();
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setLocalCertificate(loopbackCertificate());
            tls.setPrivateKey(QSslKey(fixture(), QSsl::Rsa));
            server->setSslConfiguration(tls);
            server_ = std::move(server);
        } else {
            server_ = std::make_unique<QTcpServer>();
        }
        EXPECT_TRUE(server_->listen(QHostAddress::LocalHost));
        // A TLS connection is pending only once its handshake is done.
        connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, &LoopbackServer::accept);
    }
    ~LoopbackServer() override {
        // The sockets go with server_, after the tables they are kept in: none may reach them.
        for (QTcpSocket* socket : server_->findChildren<QTcpSocket*>()) {
            socket->disconnect(this);
        }
    }

    static QSslCertificate loopbackCertificate() { return QSslCertificate(fixture()); }
    // Lets `manager` take this server's certificate, and no other that its system does not trust.
    static void acceptsLoopbackCertificate(QNetworkAccessManager& manager) {
        QObject::connect(&manager, &QNetworkAccessManager::sslErrors,
                         [](QNetworkReply* reply, const QList<QSslError>&) {
                             if (reply->sslConfiguration().peerCertificate() == loopbackCertificate()) {
                                 reply->ignoreSslErrors();
                             }
                         });
    }

    // scheme://127.0.0.1:port
    QString origin() const {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(scheme_ == Scheme::https ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(server_->serverPort());
    }
    QString base() const { return origin() + QStringLiteral("/releases/latest"); }
    void set(const QString& path, Response response) { routes_[path] = std::move(response); }
    void remove(const QString& path) { routes_.remove(path); }
    const QStringList& requests() const { return requests_; }
    // Bytes of endless bodies sent so far.
    qint64 streamedBytes() const { return streamedBytes_; }
    int openConnections() const { return openConnections_; }
    // Sends the next `bytes` of every held body, as a slow server drips them.
    void release(qint64 bytes) {
        for (auto it = held_.begin(); it != held_.end(); ++it) {
            if (it.key()->state() == QAbstractSocket::ConnectedState) {
                it.key()->write(it.value().left(bytes));
                it.value().remove(0, std::min<qint64>(bytes, it.value().size()));
            }
        }
    }

  private:
    void accept() {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            ++openConnections_;
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this] { --openConnections_; });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void answer(QTcpSocket* socket) {
        QByteArray& request = pending_[socket];
        request.append(socket->readAll());
        if (!request.contains("\r\n\r\n")) {
            return;
        }
        const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
        pending_.remove(socket);
        const QString path = words.size() >= 2 ? QString::fromLatin1(words[1]) : QString();
        requests_ << path;
        const auto route = routes_.constFind(path);
        const Response response = route != routes_.cend() ? *route : Response{404, "Not Found", {}};
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
        if (!response.location.isEmpty()) {
            head += "Location: " + response.location + "\r\n";
        }
        if (response.endless) {
            socket->write(head + "Content-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
            // Another piece whenever the last one has gone out, for as long as the client reads.
            auto more = [this, socket, body = response.body] {
                if (socket->state() == QAbstractSocket::ConnectedState &&
                    socket->bytesToWrite() < body.size()) {
                    socket->write(body);
                    streamedBytes_ += body.size();
                }
            };
            connect(socket, &QTcpSocket::bytesWritten, this, more);
            more();
            return;
        }
        head += "Content-Type: application/octet-stream\r\nContent-Length: " +
                QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
        if (response.held) {
            socket->write(head);
            held_.insert(socket, response.body);
            connect(socket, &QObject::destroyed, this, [this, socket] { held_.remove(socket); });
            return;
        }
        socket->write(head + response.body);
        socket->disconnectFromHost();
    }

    static QByteArray fixture() {
        QFile file(fixturePath(QStringLiteral("loopback-tls.pem")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        return file.readAll();
    }

    Scheme scheme_;
    std::unique_ptr<QTcpServer> server_;
    QMap<QString, Response> routes_;
    QMap<QTcpSocket*, QByteArray> pending_;
    QMap<QTcpSocket*, QByteArray> held_;
    QStringList requests_;
    qint64 streamedBytes_ = 0;
    int openConnections_ = 0;
};

inline QByteArray sha256Hex(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

} // namespace vorlix::test
