// The guard the desk's download and installation tools run under (yt-dlp, brew, the setup
// screen's shells):
//
//     vorlix_tool_guard DESK-PID REPORT-FD PROGRAM [ARGUMENT...]
//
// It starts PROGRAM with the arguments, environment, standard streams and folder it was given
// and ends as PROGRAM ends: with its exit status, or killed by the same signal. When PROGRAM
// cannot be started, the failed call and its errno ("execve 2") go to REPORT-FD and the status
// is 127. Nothing PROGRAM starts outlives it: every orphan of its tree is handed to this
// process (a child subreaper), and when PROGRAM ends, when the desk asks (SIGTERM) or when the
// desk dies, however it dies, whatever is left below is killed. A grandchild never gets the
// parent-death signal itself, and a process group or session can be left, hence this process.
// Plain system calls only: it lives as long as the program it guards.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kNotStarted = 127;

// The processes whose parent is this one, orphans re-parented here included. A child's number
// cannot be taken by another process before it has been reaped, so killing it is safe.
std::vector<pid_t> children() {
    std::vector<pid_t> found;
    const long self = getpid();
    DIR* processes = opendir("/proc");
    if (processes == nullptr) {
        return found;
    }
    while (const dirent* entry = readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') {
            continue;
        }
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const int file = open(path, O_RDONLY | O_CLOEXEC);
        if (file < 0) {
            continue;
        }
        char stat[512];
        const ssize_t length = read(file, stat, sizeof stat - 1);
        close(file);
        if (length <= 0) {
            continue;
        }
        stat[length] = '\0';
        // The name is in parentheses and may hold any character; the state and the parent follow.
        const char* nameEnd = std::strrchr(stat, ')');
        char state = 0;
        long parent = 0;
        if (nameEnd != nullptr && std::sscanf(nameEnd + 1, " %c %ld", &state, &parent) == 2 &&
            parent == self) {
            found.push_back(static_cast<pid_t>(pid));
        }
    }
    closedir(processes);
    return found;
}

struct Program {
    pid_t pid = -1;
    bool ended = false;
    int status = 0;
};

// Reaps every child that has ended, noting the program's status.
void reapEnded(Program& program) {
    int status = 0;
    pid_t pid = 0;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
        if (pid == program.pid) {
            program.ended = true;
            program.status = status;
        }
    }
}

// Kills everything below this process: the children, then the orphans each one leaves, until
// none is left.
void endEverything(Program& program) {
    sigset_t childEnded;
    sigemptyset(&childEnded);
    sigaddset(&childEnded, SIGCHLD);
    for (;;) {
        reapEnded(program);
        const std::vector<pid_t> left = children();
        if (left.empty()) {
            return;
        }
        for (const pid_t pid : left) {
            kill(pid, SIGKILL);
        }
        const timespec moment{0, 20'000'000};
        sigtimedwait(&childEnded, nullptr, &moment);
    }
}

void report(int reportFd, const char* call, int error) {
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%s %d", call, error);
    if (length > 0 && write(reportFd, text, static_cast<size_t>(length)) < 0) {
        // The desk has gone: no one is left to tell.
    }
}

// Ends this process as `status` says the program ended.
int passOn(int status) {
    if (!WIFSIGNALED(status)) {
        return WEXITSTATUS(status);
    }
    const int number = WTERMSIG(status);
    // The program's crash leaves no core file of this process.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    std::signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    return 128 + number;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: vorlix_tool_guard DESK-PID REPORT-FD PROGRAM [ARGUMENT...]\n", stderr);
        return kNotStarted;
    }
    const long desk = std::strtol(argv[1], nullptr, 10);
    const int reportFd = static_cast<int>(std::strtol(argv[2], nullptr, 10));

    // Signals are taken one at a time in the loop below, never by a handler; the program gets
    // the mask this process was started with.
    sigset_t taken;
    sigemptyset(&taken);
    for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPIPE}) {
        sigaddset(&taken, number);
    }
    sigset_t original;
    sigprocmask(SIG_BLOCK, &taken, &original);
    // Children must be waited for, even when the desk ignored their ends.
    struct sigaction childEnded {};
    childEnded.sa_handler = SIG_DFL;
    struct sigaction originalChildEnded {};
    sigaction(SIGCHLD, &childEnded, &originalChildEnded);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The desk may have died before the promise was made.
    if (getppid() != desk) {
        return kNotStarted;
    }
    fcntl(reportFd, F_SETFD, FD_CLOEXEC);

    // The child tells whether its exec failed through a pipe that a successful exec closes.
    int started[2];
    if (pipe2(started, O_CLOEXEC) != 0) {
        report(reportFd, "pipe", errno);
        return kNotStarted;
    }
    Program program;
    program.pid = fork();
    if (program.pid < 0) {
        report(reportFd, "fork", errno);
        return kNotStarted;
    }
    if (program.pid == 0) {
        sigaction(SIGCHLD, &originalChildEnded, nullptr);
        sigprocmask(SIG_SETMASK, &original, nullptr);
        execvp(argv[3], argv + 3);
        const int error = errno;
        if (write(started[1], &error, sizeof error) < 0) {
            // The guard reads it; nothing else can be done here.
        }
        _exit(kNotStarted);
    }
    close(started[1]);
    int execError = 0;
    ssize_t got = 0;
    do {
        got = read(started[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    close(started[0]);
    if (got == static_cast<ssize_t>(sizeof execError)) {
        waitpid(program.pid, nullptr, 0);
        report(reportFd, "execve", execError);
        return kNotStarted;
    }
    close(reportFd);

    while (!program.ended) {
        const int signal = sigwaitinfo(&taken, nullptr);
        if (signal == SIGCHLD) {
            reapEnded(program);
        } else if (signal == SIGTERM || signal == SIGINT || signal == SIGHUP) {
            break;
        }
    }
    endEverything(program);
    return passOn(program.status);
}
