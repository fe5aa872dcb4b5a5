#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

namespace vorlix {

// Runs an outside program of the desk (yt-dlp, brew, a setup screen's shell) under the desk's
// guard program, so that nothing the program starts outlives it or the desk: the guard kills
// whatever is left when the program ends, when the desk ends it (end()) and when the desk dies,
// a crash or a kill -9 included. Where the system allows, the program runs in a PID namespace
// that the kernel ends with the guard, however the guard ends (its process ids there are not
// those /proc shows); elsewhere the guard adopts every orphan of the program's tree. The program
// gets its arguments, environment, standard streams and folder unchanged.
//
// The guard dies with the thread that starts it: start it from a thread that outlives it.
class ToolGuard {
  public:
    // Where the guard puts the program: a process group of its own, which end() kills should
    // the guard not answer; without the desk's controlling terminal too, for shells whose
    // profiles might wait on it. Not a session of its own: where the kernel groups processes by
    // session for scheduling, a new session was starved of the processor by a busy desk.
    enum class Grouping { ProcessGroup, ProcessGroupWithoutTerminal };

    ToolGuard();
    ~ToolGuard();
    ToolGuard(const ToolGuard&) = delete;
    ToolGuard& operator=(const ToolGuard&) = delete;

    // The guard program: beside the application when it is there, else where the build put it.
    static QString program();

    // Readies `process` to run `program` with `arguments` under the guard. Its environment, its
    // channels and its folder are the caller's to set; the program gets them as they are.
    // `held`, when given, is a descriptor of the desk's that the guard keeps open for as long as
    // it lives (the program does not get it): a lock it holds on the files the program writes then
    // outlives a desk that dies until the guard has ended the program.
    void prepare(QProcess& process, const QString& program, const QStringList& arguments,
                 Grouping grouping = Grouping::ProcessGroup, int held = -1);
    // Starts the prepared `process`.
    void start(QProcess& process);
    // Once `process` has finished: why the program could not be started, as QProcess words it
    // ("execve: No such file or directory"), or nothing when it ran.
    std::optional<QString> launchFailure();

    // Ends a started `process`, everything its program started with it, and reaps it; kills the
    // guard and its whole group should it not have done so within `milliseconds` (a stopped
    // guard is woken first): a guard that does not answer holds the caller twice that at most.
    static void end(QProcess& process, int milliseconds = 500);

  private:
    // The guard's report of a program that could not be started.
    int reportRead_ = -1;
    int reportWrite_ = -1;
};

} // namespace vorlix
