#include "move-to-applications/RelaunchAfterExit.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

#ifndef CLOSE_RANGE_CLOEXEC
constexpr unsigned CLOSE_RANGE_CLOEXEC = 1U << 2;
#endif

// Everything the waiter needs, prepared before forking: after the fork only calls that are
// safe in the child of a threaded process are made.
struct Waiter {
    pid_t process;
    int processHandle;
    int nullInput;
    long highestDescriptor;
    std::vector<std::string> strings;
    std::vector<char*> argv;
};

void closeOnExecAbove(int lowest, long highest)
{
    if (::syscall(SYS_close_range, unsigned(lowest), ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    for (long fd = lowest; fd <= highest; ++fd)
        ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
}

void waitForExit(Waiter const& waiter)
{
    if (waiter.processHandle >= 0) {
        pollfd ended {waiter.processHandle, POLLIN, 0};
        while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
        }
        return;
    }
    timespec tenth {0, 100'000'000};
    while (::kill(waiter.process, 0) == 0 || errno == EPERM)
        ::nanosleep(&tenth, nullptr);
}

[[noreturn]] void runWaiter(Waiter const& waiter)
{
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD})
        ::sigaction(signal, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (waiter.nullInput >= 0)
        ::dup2(waiter.nullInput, STDIN_FILENO);
    // None of our descriptors but the standard streams reaches the new copy, even one a
    // library opened without close-on-exec: a lock among them would outlive this process.
    closeOnExecAbove(STDERR_FILENO + 1, waiter.highestDescriptor);
    waitForExit(waiter);
    ::execv(waiter.argv[0], waiter.argv.data());
    ::_exit(127);
}

}

bool RelaunchAfterExit::start(std::int64_t processIdentifier, QString const& program, QStringList const& arguments)
{
    Waiter waiter {pid_t(processIdentifier), -1, -1, ::sysconf(_SC_OPEN_MAX), {}, {}};
    if (waiter.highestDescriptor < 0 || waiter.highestDescriptor > 65536)
        waiter.highestDescriptor = 65536;
    waiter.strings.push_back(QFile::encodeName(program).toStdString());
    for (auto const& argument : arguments)
        waiter.strings.push_back(argument.toLocal8Bit().toStdString());
    for (auto& string : waiter.strings)
        waiter.argv.push_back(string.data());
    waiter.argv.push_back(nullptr);
    // A handle on the process itself: no race with a later process that reuses its number.
    waiter.processHandle = int(::syscall(SYS_pidfd_open, waiter.process, 0));
    waiter.nullInput = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        pid_t waiterProcess = ::fork();
        if (waiterProcess != 0)
            ::_exit(waiterProcess < 0 ? 1 : 0);
        runWaiter(waiter);
    }
    for (int fd : {waiter.processHandle, waiter.nullInput}) {
        if (fd >= 0)
            ::close(fd);
    }
    if (child < 0)
        return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
