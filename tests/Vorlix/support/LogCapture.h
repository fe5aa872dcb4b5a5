#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace vorlix::test {

// Collects the log lines of one logging category while it lives, instead of printing them; lines
// of other categories go to the handler that was there before. One at a time; any thread may log.
class LogCapture {
  public:
    explicit LogCapture(const char* category);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    void clear();

  private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    const QString category_;
    mutable QMutex mutex_;
    QStringList lines_;
    QtMessageHandler previous_ = nullptr;
};

} // namespace vorlix::test
