#pragma once

// Another process in the middle of writing a file (vorlix_file_writer_host): through a file
// replacement, through the settings writer, or holding an flock as flock(1) does. It stays there
// until it is let finish, stopped or killed. Header-only; for the programs that name the host.

#include <QProcess>
#include <QStringList>

#include <csignal>

namespace vorlix::test {

class WriterInTheMiddle {
  public:
    // Starts the writer and waits until it says it is writing.
    explicit WriterInTheMiddle(const QStringList& arguments) {
        process_.start(QStringLiteral(VORLIX_FILE_WRITER_HOST), arguments);
        while (process_.waitForReadyRead(10000)) {
            output_ += process_.readAllStandardOutput();
            if (output_.contains("writing\n")) {
                writing_ = true;
                break;
            }
        }
    }
    ~WriterInTheMiddle() {
        if (process_.state() != QProcess::NotRunning) {
            kill();
        }
    }
    WriterInTheMiddle(const WriterInTheMiddle&) = delete;
    WriterInTheMiddle& operator=(const WriterInTheMiddle&) = delete;

    // Whether it came to the middle of its write.
    bool writing() const { return writing_; }
    void stop() { ::kill(static_cast<pid_t>(process_.processId()), SIGSTOP); }
    void resume() { ::kill(static_cast<pid_t>(process_.processId()), SIGCONT); }
    // Ends it with SIGKILL, as a crash or a power cut would, and waits until it has gone.
    void kill() {
        process_.kill();
        process_.waitForFinished(10000);
    }
    // Lets it write the rest; whether it then ended having written it all.
    bool finish() {
        process_.closeWriteChannel();
        return process_.waitForFinished(10000) && process_.exitStatus() == QProcess::NormalExit &&
               process_.exitCode() == 0;
    }
    // Lets it write the rest without waiting for it.
    void letFinish() { process_.closeWriteChannel(); }
    QProcess& process() { return process_; }

  private:
    QProcess process_;
    QByteArray output_;
    bool writing_ = false;
};

} // namespace vorlix::test
