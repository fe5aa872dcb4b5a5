// The guard the desk's download and installation tools run under (yt-dlp, brew, the setup
// screen's shells):
//
//     vorlix_tool_guard DESK-PID REPORT-FD HELD-FD PROGRAM [ARGUMENT...]
//
// It starts PROGRAM with the arguments, environment, standard streams and folder it was given
// and ends as PROGRAM ends: with its exit status, or killed by the same signal. When PROGRAM
// cannot be started, the failed call and its errno ("execve 2") go to REPORT-FD and the status
// is 127. Nothing PROGRAM starts outlives it: when PROGRAM ends, when the desk asks (SIGTERM)
// or when the desk dies, however it dies, whatever is left below is killed. HELD-FD, unless it
// is -1, is a descriptor the desk gave it to hold (a lock on PROGRAM's files): it keeps it open
// until whatever is below has ended, and PROGRAM does not get it.
//
// Where the system allows, PROGRAM runs in a PID namespace of its own (in a user namespace that
// maps the desk's user and group to themselves where the desk is unprivileged), under a small
// init of this program: when the init dies, the kernel kills every process of the namespace,
// sessions and groups or not, and the init dies with this process however it ends, a SIGKILL
// included. Nothing inside can name this process, so nothing there can stop it either.
// Elsewhere every orphan of PROGRAM's tree is handed to this process (a child subreaper), which
// kills them itself; a grandchild never gets the parent-death signal, and a process group or
// session can be left, hence this process. Plain system calls only: it lives as long as the
// program it guards.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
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

// What the namespace's init tells this process, one note at a time.
enum NoteKind : int { kRunning, kRefused, kNotRun, kEnded };
struct Note {
    int kind = kNotRun;
    int status = 0;
};

void tell(int notes, int kind, int status = 0) {
    const Note note{kind, status};
    if (write(notes, &note, sizeof note) < 0) {
        // This process has gone, and the init goes with it.
    }
}

bool readNote(int notes, Note& note) {
    ssize_t got = 0;
    do {
        got = read(notes, &note, sizeof note);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof note);
}

struct Program {
    // The program, or the init it runs under in a namespace.
    pid_t pid = -1;
    // The init's notes, in a namespace.
    int notes = -1;
    bool ended = false;
    int status = 0;
};

// Reaps every child that has ended, noting the program's status.
void reapEnded(Program& program) {
    int status = 0;
    pid_t pid = 0;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
        if (pid != program.pid) {
            continue;
        }
        program.ended = true;
        program.status = status;
        // The init told how the program ended before it ended; an init that was killed told
        // nothing, and its own end stands.
        Note note;
        if (program.notes >= 0 && readNote(program.notes, note) && note.kind == kEnded) {
            program.status = note.status;
        }
    }
}

// Kills everything below this process: the children, then the orphans each one leaves, until
// none is left. In a namespace that is the init, whose end the kernel waits on until every
// process of the namespace has ended.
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

// Exec keeps an ignored signal ignored: the program gets the default of every signal the desk
// ignored (a file size limit, a closed pipe), as a program the user starts would.
void resetIgnoredSignals() {
    for (int number = 1; number < NSIG; ++number) {
        struct sigaction action {};
        if (sigaction(number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
            struct sigaction fallback {};
            fallback.sa_handler = SIG_DFL;
            sigaction(number, &fallback, nullptr);
        }
    }
}

// Starts the program as a child of this process with the signal mask `mask`; its pid, or -1
// once REPORT-FD has been told why it could not be started.
pid_t startProgram(char** command, const sigset_t& mask, int reportFd) {
    // The child tells whether its exec failed through a pipe that a successful exec closes.
    int started[2];
    if (pipe2(started, O_CLOEXEC) != 0) {
        report(reportFd, "pipe", errno);
        return -1;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        report(reportFd, "fork", errno);
        close(started[0]);
        close(started[1]);
        return -1;
    }
    if (pid == 0) {
        resetIgnoredSignals();
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        execvp(command[0], command);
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
        waitpid(pid, nullptr, 0);
        report(reportFd, "execve", execError);
        return -1;
    }
    return pid;
}

bool writeText(const char* path, const char* text) {
    const int file = open(path, O_WRONLY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    const size_t length = std::strlen(text);
    const bool written = write(file, text, length) == static_cast<ssize_t>(length);
    return close(file) == 0 && written;
}

// Maps the desk's user and group to themselves in this process's new user namespace, so the
// program's files are the user's and every permission stays as it was. An unprivileged process
// may map its group only once setgroups() is refused there; the supplementary groups stay.
bool mapOwnIds(uid_t user, gid_t group) {
    char line[64];
    std::snprintf(line, sizeof line, "%u %u 1\n", user, user);
    if (!writeText("/proc/self/uid_map", line) || !writeText("/proc/self/setgroups", "deny")) {
        return false;
    }
    std::snprintf(line, sizeof line, "%u %u 1\n", group, group);
    return writeText("/proc/self/gid_map", line);
}

// The first process of the program's PID namespace: starts the program, reaps whatever is
// orphaned inside, tells the guard how the program ended and ends, and with it the namespace.
// Its signals stay blocked, and the kernel keeps every signal from inside away from it that it
// has no handler for: nothing of the program can stop or end it.
[[noreturn]] void runInit(char** command, const sigset_t& mask, int reportFd, int notes, bool mapIds,
                          uid_t user, gid_t group) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The guard may have died before the promise was made: then no one reads the notes.
    pollfd guard{notes, POLLOUT, 0};
    if (poll(&guard, 1, 0) != 1 || (guard.revents & POLLERR) != 0) {
        _exit(kNotStarted);
    }
    if (mapIds && !mapOwnIds(user, group)) {
        tell(notes, kRefused);
        _exit(kNotStarted);
    }
    // A group of its own: a program that signals its group reaches nothing outside.
    setpgid(0, 0);
    const pid_t program = startProgram(command, mask, reportFd);
    if (program < 0) {
        tell(notes, kNotRun);
        _exit(kNotStarted);
    }
    close(reportFd);
    tell(notes, kRunning);
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(-1, &status, 0);
        if (ended == program) {
            tell(notes, kEnded, status);
            _exit(0);
        }
        if (ended < 0 && errno == ECHILD) {
            _exit(kNotStarted);
        }
    }
}

enum class Start { Running, NotRun, Refused };

// Starts the program under an init in a PID namespace of its own; Refused where the system
// allows no such namespace, or no user namespace to make one in.
Start startInNamespace(Program& program, char** command, const sigset_t& mask, int reportFd) {
    int notes[2];
    if (pipe2(notes, O_CLOEXEC) != 0) {
        return Start::Refused;
    }
    const uid_t user = geteuid();
    const gid_t group = getegid();
    // A PID namespace needs a privilege in the user namespace it is made in: a desk without it
    // makes one of its own for it.
    pid_t init = -1;
    bool mapIds = false;
    for (const unsigned long flags : {CLONE_NEWPID, CLONE_NEWPID | CLONE_NEWUSER}) {
        // A fork that puts the child in the new namespaces, which the C library's fork cannot.
        // The child leaves alone what the library keeps of its thread (raise, abort).
        init = static_cast<pid_t>(syscall(SYS_clone, flags | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
        if (init >= 0) {
            mapIds = (flags & CLONE_NEWUSER) != 0;
            break;
        }
    }
    if (init == 0) {
        close(notes[0]);
        runInit(command, mask, reportFd, notes[1], mapIds, user, group);
    }
    close(notes[1]);
    if (init < 0) {
        close(notes[0]);
        return Start::Refused;
    }
    program.pid = init;
    program.notes = notes[0];
    Note note;
    if (!readNote(program.notes, note)) {
        // Killed before it said a word: its end is the program's.
        waitpid(init, &program.status, 0);
        program.ended = true;
        return Start::Running;
    }
    if (note.kind == kRunning) {
        return Start::Running;
    }
    waitpid(init, nullptr, 0);
    close(program.notes);
    program = Program();
    return note.kind == kRefused ? Start::Refused : Start::NotRun;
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
    if (argc < 5) {
        std::fputs("usage: vorlix_tool_guard DESK-PID REPORT-FD HELD-FD PROGRAM [ARGUMENT...]\n", stderr);
        return kNotStarted;
    }
    const long desk = std::strtol(argv[1], nullptr, 10);
    const int reportFd = static_cast<int>(std::strtol(argv[2], nullptr, 10));
    const int heldFd = static_cast<int>(std::strtol(argv[3], nullptr, 10));
    char** command = argv + 4;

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
    sigaction(SIGCHLD, &childEnded, nullptr);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The desk may have died before the promise was made.
    if (getppid() != desk) {
        return kNotStarted;
    }
    fcntl(reportFd, F_SETFD, FD_CLOEXEC);
    if (heldFd >= 0) {
        fcntl(heldFd, F_SETFD, FD_CLOEXEC);
    }

    Program program;
    switch (startInNamespace(program, command, original, reportFd)) {
    case Start::NotRun:
        return kNotStarted;
    case Start::Refused:
        program.pid = startProgram(command, original, reportFd);
        if (program.pid < 0) {
            return kNotStarted;
        }
        break;
    case Start::Running:
        // The kernel ends the namespace with this process: a stopped guard whose desk dies
        // ends all the same, and so does what it guards.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        break;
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
