// What the host's tests share: running the built host as a child process,
// ended with the test whatever becomes of it, a temporary folder, and audio
// files made and read with libsndfile.

#pragma once

#include "../../Core/TextTestSupport.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <map>
#include <optional>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace hosttest {

// The exit status of a sanitizer's report in the programs the tests start:
// one that no command of the host gives (0, 1, 2, 128 + N), so that a
// report never passes for a refusal. Set once, before any test runs, in the
// options the sanitizers read from the environment, after any already
// there; every program the tests start inherits them.
constexpr int SanitizerExit = 99;

inline bool setSanitizerExit()
{
    for (const char* variable : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* options = std::getenv(variable);
        const std::string before = options && *options ? std::string(options) + ":" : "";
        setenv(variable, (before + "exitcode=" + std::to_string(SanitizerExit)).c_str(), 1);
    }
    return true;
}
inline const bool sanitizerExitSet = setSanitizerExit();

// Whether the host is built with a sanitizer that reports a fault (the
// address or the thread sanitizer): the tests' programs are built as the
// tests are.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SanitizerReportsFaults = true;
#elif defined(__has_feature)
constexpr bool SanitizerReportsFaults = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool SanitizerReportsFaults = false;
#endif

struct HostRun {
    int status = -1; // as a shell reports it: the exit status, or 128 + the signal that ended it
    int signal = 0;  // the signal that ended it, or 0 when it exited
    std::string out;
    std::string err;
};

inline std::string readText(const std::filesystem::path& path)
{
    // Read plainly: a file of /proc whose process ends meanwhile fails its
    // read (ESRCH), which a stream's buffer throws for.
    std::string text;
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return text;
    char block[4096];
    for (ssize_t got; (got = ::read(file, block, sizeof block)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        text.append(block, size_t(got));
    }
    close(file);
    return text;
}

// The WAV with the data size of a writer that cannot seek back to its
// header: a length left open, which the host reads to the stream's end.
inline std::string withOpenLength(std::string wav)
{
    wav.replace(wav.find("data") + 4, 4, 4, '\xFF');
    return wav;
}

// A folder of its own for each test, removed at the end; in TMPDIR, which
// is the folder of the test's process (ProcessWatcher, below), which the
// watcher removes where the test's process is killed.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quellan-host-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TemporaryFolder() { std::filesystem::remove_all(path_); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }
    // The names of what the folder holds, sorted.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Every path below the folder, relative to it, sorted.
    std::vector<std::string> tree() const
    {
        std::vector<std::string> paths;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path_))
            paths.push_back(std::filesystem::relative(entry.path(), path_).string());
        std::sort(paths.begin(), paths.end());
        return paths;
    }

private:
    std::filesystem::path path_;
};

// How a host program is started, besides its arguments.
struct HostStart {
    std::string input; // the file its standard input reads (none when empty)
    int output = -1;   // a descriptor of the test's for its standard output (an OutputPipe's); else a file
    std::string program = QUELLAN_HOST;
    // Every program starts in a process group of its own, as a shell's job
    // does (forkChild): a signal to the group (kill(-pid)) reaches it and
    // its children, as Ctrl-C does. With `ownSession`, in a session of its
    // own, whose controlling terminal is the terminal that `input` names, as
    // a login shell's is.
    bool ownSession = false;
    // Standard descriptors it starts without (`<&-`, `>&-`, `2>&-`).
    std::vector<int> closed;
    int error = -1; // a descriptor of the test's for its standard error; else a file
    // Run in the child before the host (a limit, a filter of system calls):
    // a host started with it is started by fork and exec. Only calls that
    // are safe between the two.
    std::function<void()> inChild;
};

// Forks a child of the test's that leads a process group of its own (with
// `ownSession`, a session of its own, which is one too), as every process
// that a test starts does; 0 in the child, as fork() gives. The group is
// made on both sides of the fork, so that it is there whichever side goes on
// first.
inline pid_t forkChild(bool ownSession = false)
{
    const pid_t child = fork();
    if (child == 0) {
        if (ownSession)
            setsid();
        else
            setpgid(0, 0);
    } else if (child > 0 && !ownSession) {
        setpgid(child, child);
    }
    return child;
}

// A HostStart::inChild after which the host runs in the folder, as one
// started there; the folder's path is copied before the fork.
inline std::function<void()> inWorkingFolder(const std::string& folder)
{
    return [folder] {
        if (chdir(folder.c_str()) != 0)
            _exit(127);
    };
}

// Installs the seccomp filter in the process, whose children inherit it.
inline void installSeccompFilter(sock_filter* filter, size_t length)
{
    sock_fprog program {static_cast<unsigned short>(length), filter};
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program);
}

// A HostStart::inChild after which the system call fails at once with the
// errno, as on a system that refuses it: a seccomp filter, which the host
// inherits.
inline std::function<void()> refusedCall(long call, int error)
{
    return [call, error] {
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(call), 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (uint32_t(error) & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        installSeccompFilter(filter, std::size(filter));
    };
}

// A HostStart::inChild after which no file of no name can be made: an open
// with O_TMPFILE fails with EOPNOTSUPP, as on a file system without them (a
// network or FUSE one), and the host's outputs are named partial files.
inline std::function<void()> withoutUnnamedFiles()
{
    return [] {
        // O_TMPFILE's own bit (it includes O_DIRECTORY), in the flags'
        // lower half, the first on a little-endian machine.
        constexpr uint32_t UnnamedBit = O_TMPFILE & ~O_DIRECTORY;
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(SYS_openat), 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
            BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, UnnamedBit, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        installSeccompFilter(filter, std::size(filter));
    };
}

// Sets up the standard descriptors of a forked child as startHost's file
// actions do, runs HostStart::inChild and runs the host; never returns.
// `out` and `err` are the files of its output, named before the fork: the
// child allocates nothing.
[[noreturn]] inline void runHostInChild(char* const argv[], const char* out, const char* err, const HostStart& start)
{
    const auto openAs = [](int descriptor, const char* path, int flags) {
        const int opened = open(path, flags, 0600);
        if (opened >= 0 && opened != descriptor) {
            dup2(opened, descriptor);
            close(opened);
        }
    };
    if (start.output >= 0)
        dup2(start.output, STDOUT_FILENO);
    else
        openAs(STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_TRUNC);
    if (start.error >= 0)
        dup2(start.error, STDERR_FILENO);
    else
        openAs(STDERR_FILENO, err, O_WRONLY | O_CREAT | O_TRUNC);
    if (!start.input.empty())
        openAs(STDIN_FILENO, start.input.c_str(), O_RDONLY);
    for (int descriptor : start.closed)
        close(descriptor);
    start.inChild();
    execve(argv[0], argv, environ);
    _exit(127);
}

// Starts a host program with the arguments, its output going to files of
// the folder named by `base` (standard output unless given); returns its
// process id (0 when it could not start). It dumps no core when a signal
// ends it (SIGQUIT's default action): the test's limit, which it inherits,
// is 0.
inline pid_t startHost(const std::vector<std::string>& arguments, const std::string& base, const HostStart& start = {})
{
    static const bool noCoreFiles = [] {
        struct rlimit limit {};
        getrlimit(RLIMIT_CORE, &limit);
        limit.rlim_cur = 0;
        return setrlimit(RLIMIT_CORE, &limit) == 0;
    }();
    static_cast<void>(noCoreFiles);
    std::vector<std::string> words = {start.program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    if (start.inChild) {
        const std::string out = base + ".out";
        const std::string err = base + ".err";
        const pid_t child = forkChild(start.ownSession);
        if (child == 0)
            runHostInChild(argv.data(), out.c_str(), err.c_str(), start);
        return child < 0 ? 0 : child;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (start.output >= 0)
        posix_spawn_file_actions_adddup2(&actions, start.output, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (base + ".out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (start.error >= 0)
        posix_spawn_file_actions_adddup2(&actions, start.error, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (base + ".err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!start.input.empty())
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, start.input.c_str(), O_RDONLY, 0);
    for (int descriptor : start.closed)
        posix_spawn_file_actions_addclose(&actions, descriptor);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session's leader leads its group: setsid() alone.
    posix_spawnattr_setflags(&attributes, start.ownSession ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ) != 0)
        child = 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// Waits for a started program: its status and signal.
inline HostRun endedRun(pid_t child)
{
    HostRun run;
    if (child) {
        int status = 0;
        waitpid(child, &status, 0);
        run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + run.signal;
    }
    return run;
}

// Waits for a started host and collects what it printed; a sanitizer's
// report fails the test, whatever it expects of the run, but where the test
// expects one (a fault that the sanitizer is handed).
inline HostRun finishHost(pid_t child, const std::string& base, bool reportExpected = false)
{
    HostRun run = endedRun(child);
    run.out = readText(base + ".out");
    run.err = readText(base + ".err");
    if (run.status == SanitizerExit && !reportExpected)
        ADD_FAILURE() << "a sanitizer's report:\n" << run.err;
    std::filesystem::remove(base + ".out");
    std::filesystem::remove(base + ".err");
    return run;
}

// Runs the built host with the arguments, its output captured in files
// beside the folder (and its input read from `input`).
inline HostRun runHost(const std::vector<std::string>& arguments, const TemporaryFolder& folder,
                       const std::string& input = "", const std::string& program = QUELLAN_HOST)
{
    const std::string base = folder.path().string() + ".run";
    HostStart start;
    start.input = input;
    start.program = program;
    return finishHost(startHost(arguments, base, start), base);
}

// Bytes on a pipe, for a host's standard input: a stream, not a file. The
// host opens the pipe's read end, which it inherits, through /proc by the
// path(). The bytes are written before the host starts, so they fit in the
// pipe's buffer: 64 KiB, made as large as they are where they take more (a
// process may make it up to 1 MiB).
class InputPipe {
public:
    explicit InputPipe(const std::string& bytes)
    {
        constexpr size_t PipeBytes = 64 * 1024;
        if (pipe(ends_) != 0 || (bytes.size() > PipeBytes && fcntl(ends_[1], F_SETPIPE_SZ, int(bytes.size())) < 0)) {
            ADD_FAILURE() << "no pipe of " << bytes.size() << " bytes";
            return;
        }
        EXPECT_EQ(::write(ends_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(ends_[1]);
    }
    ~InputPipe() { close(ends_[0]); }
    InputPipe(const InputPipe&) = delete;
    InputPipe& operator=(const InputPipe&) = delete;
    std::string path() const { return "/proc/self/fd/" + std::to_string(ends_[0]); }

private:
    int ends_[2] = {-1, -1};
};

// A pipe for a host's standard output (HostStart::output) whose reader, the
// test, reads none of it, or has gone.
class OutputPipe {
public:
    OutputPipe()
    {
        if (pipe2(ends_, O_CLOEXEC) != 0)
            ADD_FAILURE() << "no pipe";
    }
    ~OutputPipe()
    {
        for (int end : ends_)
            if (end >= 0)
                close(end);
    }
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;

    int writeEnd() const { return ends_[1]; }
    // The bytes written into it and not read.
    int heldBytes() const
    {
        int bytes = 0;
        return ioctl(ends_[0], FIONREAD, &bytes) == 0 ? bytes : 0;
    }
    // Reads the bytes written into it and not read yet.
    std::string takeHeld()
    {
        std::string bytes(size_t(heldBytes()), '\0');
        const ssize_t got = bytes.empty() ? 0 : ::read(ends_[0], bytes.data(), bytes.size());
        bytes.resize(got > 0 ? size_t(got) : 0);
        return bytes;
    }
    // Closes the read end: a write to the pipe meets a reader that has gone.
    void closeReader()
    {
        close(ends_[0]);
        ends_[0] = -1;
    }

private:
    int ends_[2] = {-1, -1};
};

// Sets an environment variable of the host's for the lifetime of the object.
class HostEnvironment {
public:
    HostEnvironment(const char* name, const std::string& value) : name_(name)
    {
        if (const char* previous = std::getenv(name))
            previous_ = previous;
        setenv(name, value.c_str(), 1);
    }
    ~HostEnvironment()
    {
        if (previous_)
            setenv(name_, previous_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> previous_;
};

// While it lives, the sanitizer's leak check at the exit of the hosts that
// the test starts is off: where a limit of descriptors or of processes
// refuses what the check needs (it reads the process's threads in /proc and
// stops them from a thread of its own), or where a plug-in leaves what the
// check would count as lost.
class WithoutLeakCheck {
public:
    WithoutLeakCheck() : options_("ASAN_OPTIONS", before() + ":detect_leaks=0") {}

private:
    static std::string before()
    {
        const char* options = std::getenv("ASAN_OPTIONS");
        return options ? options : "";
    }
    HostEnvironment options_;
};

// Runs of the host without /proc, as in a chroot or a sandbox that has
// none: each host is started in a mount namespace of its own with an empty
// tmpfs over /proc, which the test's own view never shows. The loader then
// finds the host's folder, for its run path $ORIGIN, in LD_ORIGIN_PATH,
// which the object sets while it lives. A sanitizer's runtime reads its
// options from /proc (so its exit status is not the suite's) and ends its
// leak check there with status 1: under a sanitizer, a run's status is not
// the host's.
class WithoutProc {
public:
    WithoutProc() : origin_("LD_ORIGIN_PATH", std::filesystem::path(QUELLAN_HOST).parent_path().string()) {}

    // Hides /proc in a forked child; where the system refuses the namespace
    // or the mount (no CAP_SYS_ADMIN), the child ends with Refused.
    static constexpr int Refused = 77;
    static void hideProc()
    {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/proc", "tmpfs", 0, "size=4k") != 0)
            _exit(Refused);
    }
    // A start of the host without /proc, with `thenInChild` run after it is
    // hidden.
    static HostStart start(const std::function<void()>& thenInChild = {})
    {
        HostStart start;
        start.inChild = [thenInChild] {
            hideProc();
            if (thenInChild)
                thenInChild();
        };
        return start;
    }
    // Why no host runs without /proc here, for the test to skip: the system
    // refuses the namespace, or the host's sanitizer does not start without
    // /proc; empty where a host prints its help.
    std::string unavailable(const TemporaryFolder& folder) const
    {
        const std::string base = folder.path().string() + ".probe";
        const HostRun run = finishHost(startHost({"--help"}, base, start()), base);
        if (run.status == Refused)
            return "the system refuses a mount namespace with /proc hidden";
        if (run.out.rfind("Usage: quellan-host", 0) != 0)
            return "the host does not start without /proc: " + run.err;
        return "";
    }

private:
    HostEnvironment origin_;
};

// Polls until the condition holds, for at most `bound` by the clock (a
// count of looks would last as long as a loaded machine makes each look
// take); whether it held.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::steady_clock::duration bound = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        usleep(1000);
    }
    return condition();
}

// Whether a started host has ended (it is still to be collected).
inline bool hasEnded(pid_t child)
{
    siginfo_t info {};
    return waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
}

// Waits for a started process to end, for at most waitUntil's time, and
// kills it (its process group with `group`) where it has not; whether it
// ended. It is still to be collected.
inline bool endedOrKilled(pid_t child, bool group = false)
{
    const bool ended = waitUntil([&] { return hasEnded(child); });
    if (!ended)
        kill(group ? -child : child, SIGKILL);
    return ended;
}

// Whether the signal is in a mask of the process's status ("SigCgt": its
// handled signals, "SigIgn": its ignored ones).
inline bool signalIn(pid_t process, const std::string& mask, int signal)
{
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(mask + ":", 0) == 0)
            return (std::stoull(line.substr(mask.size() + 1), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// Ignores the signal in this process while the object lives: a host started
// meanwhile starts with it ignored, as under nohup.
class IgnoredSignal {
public:
    explicit IgnoredSignal(int signal) : signal_(signal), previous_(std::signal(signal, SIG_IGN)) {}
    ~IgnoredSignal() { std::signal(signal_, previous_); }
    IgnoredSignal(const IgnoredSignal&) = delete;
    IgnoredSignal& operator=(const IgnoredSignal&) = delete;

private:
    int signal_;
    void (*previous_)(int);
};

// Whether the descriptor of the process only locates its file (O_PATH),
// which neither reads nor writes it.
inline bool onlyLocates(pid_t process, const std::string& descriptor)
{
    std::ifstream info("/proc/" + std::to_string(process) + "/fdinfo/" + descriptor);
    for (std::string field; info >> field;)
        if (field == "flags:") {
            int flags = 0;
            return info >> std::oct >> flags && (flags & O_PATH);
        }
    return false;
}

// How many files the process has open for reading or writing whose path
// (as /proc gives it: with its links followed) matches.
inline int openCount(pid_t process, const std::function<bool(const std::filesystem::path&)>& matches)
{
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/fd", error))
        if (matches(std::filesystem::read_symlink(entry.path(), error)) &&
            !onlyLocates(process, entry.path().filename().string()))
            ++count;
    return count;
}

// Whether the process has one such file open.
inline bool hasOpen(pid_t process, const std::function<bool(const std::filesystem::path&)>& matches)
{
    return openCount(process, matches) > 0;
}

// How many files of no name in the folder the process has open (the system
// names one "#INODE (deleted)"): the outputs it writes, or its copies of
// streams in $TMPDIR.
inline int unnamedFilesOpenIn(pid_t process, const std::filesystem::path& folder)
{
    const std::filesystem::path canonicalFolder = std::filesystem::canonical(folder);
    return openCount(process, [&](const std::filesystem::path& open) {
        return open.parent_path() == canonicalFolder && open.filename().string().rfind('#', 0) == 0;
    });
}

// The processes that the process (any of its threads) has started and not
// yet collected.
inline std::vector<pid_t> childrenOf(pid_t process)
{
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/task", error)) {
        std::ifstream list(task.path() / "children");
        children.insert(children.end(), std::istream_iterator<pid_t>(list), std::istream_iterator<pid_t>());
    }
    return children;
}

// Whether the process's main thread sleeps in one of the system calls
// (/proc gives the number of the call a thread sleeps in).
inline bool sleepsIn(pid_t process, std::initializer_list<long> calls)
{
    std::ifstream call("/proc/" + std::to_string(process) + "/syscall");
    long number = -1;
    return call >> number && std::find(calls.begin(), calls.end(), number) != calls.end();
}

// Whether a process that runs a command as its child (timeout, a shell)
// knows that child: it waits for it, the child started. Until its own side
// of fork() has returned, such a process that takes a signal cannot pass it
// on (coreutils' timeout then ends at once, its child left running).
inline bool waitsForItsChild(pid_t process)
{
    return !childrenOf(process).empty() && sleepsIn(process, {SYS_wait4, SYS_waitid, SYS_rt_sigsuspend});
}

// Whether the process's main thread (or, with `anyThread`, any of its
// threads) sleeps in poll, where the host waits for input, or to write.
inline bool waitsInPoll(pid_t process, bool anyThread = false)
{
    const auto pollsIn = [](pid_t thread) {
#ifdef SYS_poll
        return sleepsIn(thread, {SYS_poll, SYS_ppoll});
#else
        return sleepsIn(thread, {SYS_ppoll});
#endif
    };
    if (!anyThread)
        return pollsIn(process);
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/task", error))
        if (pollsIn(pid_t(std::stol(task.path().filename().string()))))
            return true;
    return false;
}

// The processes that a test starts end with it. Each leads a process group
// of its own (forkChild), and the test's process is the subreaper of all
// that they start in turn: one that outlives its parent comes back to the
// test, never to init. At the end of every test, whatever its result, what
// is left below the test's process is killed with SIGKILL, each child with
// its group, and collected, and a host that was still running fails the
// test, named: left rendering, it would load the machine for as long as its
// render lasts. Others go silently: a sanitizer's symbolizer that a host
// started ends by itself once that host has ended, but may not have yet.
//
// Where the test's process itself is killed (a test runner's timeout sends
// SIGKILL), what it started is ended by a watcher that it forks as it
// starts (ProcessWatcher): every process that the test's process starts,
// and every one they start in turn, inherits a mark in its environment
// that names the test's process, and once that process has ended, the
// watcher stops each process that shows the mark (SIGTERM: a host removes
// what it holds, and timeout passes it on), kills what is left of them a
// second later, removes the folder of the test's process and ends. That
// folder, which the watcher makes as it starts, is the TMPDIR of the test's
// process and so of every process it starts: it holds the test's
// TemporaryFolders, with the files of their runs beside them, and what a
// host killed by SIGKILL leaves in TMPDIR (its private settings copy), and
// nothing of another test's or of the user's. The watcher removes it once
// the test's process has ended, killed or not.

// Whether the process still runs: neither ended (a zombie, to be collected)
// nor ending (PF_EXITING, or a SIGKILL pending).
inline bool stillRuns(pid_t process)
{
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
        return false;
    // After the command's name: the state, then parent, group, session,
    // terminal and its group, then the kernel's flags.
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    char state = 0;
    long skipped = 0;
    unsigned long flags = 0;
    fields >> state >> skipped >> skipped >> skipped >> skipped >> skipped >> flags;
    constexpr unsigned long Exiting = 0x4; // PF_EXITING
    return state != 'Z' && state != 'X' && !(flags & Exiting) && !signalIn(process, "SigPnd", SIGKILL) &&
           !signalIn(process, "ShdPnd", SIGKILL);
}

// Whether the process runs the host's program (by any path to it, or a
// copy of it elsewhere).
inline bool runsTheHost(pid_t process)
{
    const std::string folder = "/proc/" + std::to_string(process);
    std::error_code error;
    return std::filesystem::read_symlink(folder + "/exe", error) == std::filesystem::canonical(QUELLAN_HOST, error) ||
           readText(folder + "/comm") == "quellan-host\n";
}

// The process's id and command line, for a message.
inline std::string processNamed(pid_t process)
{
    std::string words = readText("/proc/" + std::to_string(process) + "/cmdline");
    std::replace(words.begin(), words.end(), '\0', ' ');
    while (!words.empty() && words.back() == ' ')
        words.pop_back();
    return std::to_string(process) + " (" + words + ")";
}

// The watcher of the test's process (above), forked as the suite starts.
class ProcessWatcher {
public:
    // The variable of the mark, which names the process that set it.
    static constexpr const char* MarkVariable = "QUELLAN_HOST_TEST_PROCESS";

    // Marks the process's environment, which every process it starts from
    // now on inherits, starts the watcher and sets TMPDIR to the folder that
    // the watcher made in the TMPDIR before. The watcher is the child of a
    // child that ends at once, so that it is no process of the test's, which
    // a test runner that kills the test's tree at its timeout (ctest) would
    // kill with it: it must start before the test's process becomes a
    // subreaper, which its orphan would go to instead of init. It leads a
    // group of its own, so that a Ctrl-C to the test's ends the test, not
    // it. Whether it started.
    static bool start()
    {
        const std::string mark = std::to_string(getpid()) + "-" + std::to_string(monotonicNanoseconds());
        setenv(MarkVariable, mark.c_str(), 1);
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
            return false;
        const pid_t starter = fork();
        if (starter == 0) {
            if (fork() != 0)
                _exit(0);
            setpgid(0, 0);
            close(ends[1]);
            watch(ends[0], std::string(MarkVariable) + "=" + mark);
        }
        close(ends[0]);
        int status = 0;
        if (starter < 0 || waitpid(starter, &status, 0) != starter || status != 0) {
            close(ends[1]);
            return false;
        }
        // The watcher's one message: the folder's path, empty where it made
        // none.
        std::string folder(PATH_MAX, '\0');
        ssize_t got = -1;
        do
            got = recv(ends[1], folder.data(), folder.size(), 0);
        while (got < 0 && errno == EINTR);
        if (got > 0)
            setenv("TMPDIR", folder.substr(0, size_t(got)).c_str(), 1);
        // The test's end stays open in this process alone, past exec in none:
        // the watcher sees it close as the process ends.
        return true;
    }

private:
    static long long monotonicNanoseconds()
    {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return now.tv_sec * 1000000000LL + now.tv_nsec;
    }

    // A pidfd of the process, -1 where there is none: the process has ended
    // (ESRCH), or the kernel has no pidfds (before Linux 5.3).
    static int pidfdOf(pid_t process)
    {
#ifdef SYS_pidfd_open
        return int(syscall(SYS_pidfd_open, process, 0));
#else
        errno = ENOSYS;
        return -1;
#endif
    }

    // Sends the signal (0: none) to each process of the system but this one
    // whose environment holds the mark's entry, through a pidfd of it taken
    // before its environment is read: the signal reaches that process, or
    // none where it has ended, never another that its id has come to name
    // (a process that lives when signalled lived at the read, which was then
    // its own). Without pidfds, by its id, right after the read. Whether any
    // was found.
    static bool signalMarked(const std::string& entry, int signal)
    {
        bool found = false;
        std::error_code error;
        for (auto process = std::filesystem::directory_iterator("/proc", error);
             !error && process != std::filesystem::directory_iterator(); process.increment(error)) {
            const std::string name = process->path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos || std::stol(name) == getpid())
                continue;
            const pid_t id = pid_t(std::stol(name));
            const int pidfd = pidfdOf(id);
            if (pidfd < 0 && errno == ESRCH)
                continue;
            // Its entries, each ended by a null byte.
            const std::string environment = std::string(1, '\0') + readText(process->path() / "environ");
            if (environment.find('\0' + entry + '\0') != std::string::npos) {
                found = true;
#ifdef SYS_pidfd_send_signal
                if (signal && pidfd >= 0)
                    syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
#endif
                if (signal && pidfd < 0)
                    kill(id, signal);
            }
            if (pidfd >= 0)
                close(pidfd);
        }
        return found;
    }

    // Detaches the file systems mounted below the folder, deepest first: a
    // test killed while one was mounted in its folder (a small tmpfs as a
    // full TMPDIR) leaves it mounted, and the folder would stay.
    static void unmountBelow(const std::string& folder)
    {
        std::error_code error;
        const std::string below = std::filesystem::weakly_canonical(folder, error).string() + "/";
        std::vector<std::string> points;
        std::istringstream mounts(readText("/proc/self/mountinfo"));
        for (std::string line; std::getline(mounts, line);) {
            // The fifth field, its space, tab, newline and backslash as \ooo.
            std::istringstream fields(line);
            std::string point;
            for (int field = 0; field < 5; ++field)
                fields >> point;
            for (size_t at = 0; (at = point.find('\\', at)) != std::string::npos && at + 3 < point.size(); ++at)
                point.replace(at, 4, 1, char(std::strtol(point.substr(at + 1, 3).c_str(), nullptr, 8)));
            if (point.rfind(below, 0) == 0)
                points.push_back(point);
        }
        std::sort(points.begin(), points.end(),
                  [](const std::string& one, const std::string& other) { return one.size() > other.size(); });
        for (const std::string& point : points)
            umount2(point.c_str(), MNT_DETACH);
    }

    // Makes the folder of the test's process and sends its path, waits
    // until the test's process has ended (its end of the pair is closed),
    // then ends the marked processes and removes the folder; never returns.
    [[noreturn]] static void watch(int test, const std::string& entry)
    {
        const int nowhere = open("/dev/null", O_RDWR);
        for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            dup2(nowhere, descriptor);
        std::error_code error;
        std::string folder = (std::filesystem::temp_directory_path(error) / "quellan-host-tests-XXXXXX").string();
        if (error || !mkdtemp(folder.data()))
            folder.clear();
        // Open to every user, sticky, as /tmp is: a host that a test runs as
        // another user makes its copies there too.
        if (!folder.empty() && chmod(folder.c_str(), 01777) != 0) {
            // The test's own user reaches it all the same.
        }
        if (send(test, folder.data(), folder.size(), MSG_NOSIGNAL) < 0) {
            // The test's process has ended already: what it started is ended
            // below all the same.
        }
        for (char byte = 0;;) {
            const ssize_t got = recv(test, &byte, 1, 0);
            if (got == 0 || (got < 0 && errno != EINTR))
                break;
        }
        // SIGTERM first, SIGKILL a second later to what is left; a process
        // that no SIGKILL ends (one that hangs in a file system's call) is
        // given up on.
        const auto killAt = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        const auto giveUpAt = killAt + std::chrono::seconds(30);
        for (int signal = SIGTERM;; signal = std::chrono::steady_clock::now() < killAt ? 0 : SIGKILL) {
            if (!signalMarked(entry, signal) || std::chrono::steady_clock::now() > giveUpAt) {
                if (!folder.empty()) {
                    unmountBelow(folder);
                    std::filesystem::remove_all(folder, error);
                }
                _exit(0);
            }
            usleep(10000);
        }
    }
};

// Kills and collects every process below the test's, and names the hosts
// among them that still ran.
inline std::vector<std::string> endProcessesLeft()
{
    std::vector<std::string> running;
    std::vector<pid_t> below = childrenOf(getpid());
    for (size_t at = 0; at < below.size(); ++at) {
        if (runsTheHost(below[at]) && stillRuns(below[at]))
            running.push_back(processNamed(below[at]));
        for (pid_t child : childrenOf(below[at]))
            below.push_back(child);
    }
    // The test's children alone are signalled: a child's id, and so its
    // group's, stays its own until the test collects it. What they leave
    // comes back to the test as they end.
    for (std::vector<pid_t> children = childrenOf(getpid()); !children.empty(); children = childrenOf(getpid())) {
        for (pid_t child : children) {
            if (getpgid(child) == child)
                kill(-child, SIGKILL);
            kill(child, SIGKILL);
        }
        for (pid_t child : children)
            waitpid(child, nullptr, 0);
    }
    return running;
}

class ProcessesEndWithTheTest : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override
    {
        for (const std::string& process : endProcessesLeft())
            ADD_FAILURE() << "a host that the test started outlived it, killed at its end: " << process;
    }
};

// The watcher first, then the subreaper: an orphan goes to the nearest
// subreaper above it, and the watcher, orphaned as it starts, must go to
// init, not to the test's process (ProcessWatcher::start).
inline const bool processesEndWithTheTest = [] {
    ProcessWatcher::start();
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    testing::UnitTest::GetInstance()->listeners().Append(new ProcessesEndWithTheTest);
    return true;
}();

// A FIFO that the object holds open for reading and writing, so that
// neither its open nor a host's waits for the other end: a host that reads
// it waits until release() writes the text there and closes it. A run held
// at a known point.
class HeldFifo {
public:
    HeldFifo(const std::filesystem::path& path, const std::string& text = "") : path_(path), text_(text)
    {
        EXPECT_EQ(mkfifo(path_.c_str(), 0600), 0);
        // Close-on-exec, so that a host's read sees the end once this
        // descriptor is closed.
        descriptor_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(descriptor_, 0);
    }
    ~HeldFifo() { release(); }
    HeldFifo(const HeldFifo&) = delete;
    HeldFifo& operator=(const HeldFifo&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Whether the process has the FIFO open, and so waits in it.
    bool openIn(pid_t process) const
    {
        const std::filesystem::path fifo = std::filesystem::canonical(path_);
        return hasOpen(process, [&](const std::filesystem::path& open) { return open == fifo; });
    }
    // Writes the text and closes the FIFO: a host that reads it reads on.
    void release()
    {
        if (descriptor_ < 0)
            return;
        EXPECT_EQ(::write(descriptor_, text_.data(), text_.size()), ssize_t(text_.size()));
        close(descriptor_);
        descriptor_ = -1;
    }

private:
    std::filesystem::path path_;
    std::string text_;
    int descriptor_ = -1;
};

// A plug-in library (a link to `library`) whose manifest is a HeldFifo: a
// host that loads it waits in reading the manifest until release().
class HeldPlugin {
public:
    HeldPlugin(const std::filesystem::path& folder, const std::filesystem::path& library)
        : path_(std::filesystem::canonical(folder) / "held.so"),
          manifest_(path_.parent_path() / "held.manifest",
                    readText(std::filesystem::path(library).replace_extension(".manifest")))
    {
        std::filesystem::create_symlink(library, path_);
    }

    std::string path() const { return path_.string(); }
    // Whether the process has opened the manifest, and so waits in it.
    bool heldIn(pid_t process) const { return manifest_.openIn(process); }
    // Writes the manifest: the host reads on.
    void release() { manifest_.release(); }

private:
    std::filesystem::path path_;
    HeldFifo manifest_;
};

// Runs a shell command line (for pipes and redirections), its output the
// test's, and returns its exit status.
inline int shellStatus(const std::string& command)
{
    HostStart shell;
    shell.program = "/bin/sh";
    shell.output = STDOUT_FILENO;
    shell.error = STDERR_FILENO;
    return endedRun(startHost({"-c", command}, "", shell)).status;
}

// A path quoted for the shell.
inline std::string quoted(const std::string& path) { return "'" + path + "'"; }

// A reader of the FIFO, as a shell's `cat < fifo > /dev/null`: it waits in
// its open until a writer opens the FIFO. Its output goes beside `base`.
inline pid_t startFifoReader(const std::string& fifo, const std::string& base)
{
    HostStart shell;
    shell.program = "/bin/sh";
    return startHost({"-c", "cat < " + quoted(fifo) + " > /dev/null"}, base + "-reader", shell);
}

// The exit status of a process started with its output beside `files` once
// it has ended; none when it has not within waitUntil's time (it is killed).
inline std::optional<int> endOf(pid_t process, const std::string& files)
{
    const bool ended = endedOrKilled(process);
    const int status = finishHost(process, files).status;
    return ended ? std::optional<int>(status) : std::nullopt;
}

inline std::string fixture(const std::string& variant)
{
    return tul::test::joined(QUELLAN_HOST_FIXTURES, "/TestEffect-", variant, ".so");
}

// The words with the names that begin them ("OUT/a.wav") replaced by paths.
inline std::vector<std::string> expanded(std::vector<std::string> words,
                                         const std::map<std::string, std::string>& paths)
{
    for (std::string& word : words)
        for (const auto& [name, path] : paths)
            if (word.rfind(name, 0) == 0)
                word = path + word.substr(name.size());
    return words;
}

// The test effect's delay and reported latency (fixtures/TestEffect.cpp).
constexpr long long TestDelay = 300;

// The arguments with the test effect's library, given right after the
// command.
inline std::vector<std::string> withPlugin(std::vector<std::string> arguments, const std::string& variant = "healthy")
{
    arguments.insert(arguments.begin() + 1, {"--plugin", fixture(variant)});
    return arguments;
}

// Fails the test where plain libsndfile does not open the file by its
// name, as other programs open it.
inline void expectOpensInLibsndfile(const std::string& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << "libsndfile does not open " << path << ": " << sf_strerror(nullptr);
    if (file)
        sf_close(file);
}

// Renders `bytes`, written to the folder's file "in", into `out` with the
// test effect, quietly: what is left on standard error is warnings. An
// output made opens in plain libsndfile.
inline HostRun renderBytes(const TemporaryFolder& folder, const std::string& bytes, const std::string& out)
{
    std::ofstream(folder / "in", std::ios::binary) << bytes;
    HostRun run = runHost(withPlugin({"render", "--quiet", (folder / "in").string(), out}), folder);
    if (run.status == 0 && out != "-")
        expectOpensInLibsndfile(out);
    return run;
}

// The warning that names what the output lost of its input's metadata,
// `lost` a list as the host gives it; none for an empty list.
inline std::string metadataWarning(const std::string& out, const std::string& lost)
{
    return lost.empty() ? "" : "quellan-host: warning: " + out + ": " + lost + "; left out\n";
}

struct AudioData {
    int format = 0; // libsndfile's format word
    int sampleRate = 0;
    int channels = 0;
    std::vector<double> samples; // interleaved
    long long frames() const { return channels ? static_cast<long long>(samples.size()) / channels : 0; }
};

// `beforeSamples` sets what the file carries besides its samples (channel
// map, strings, chunks) on the open file.
inline void writeAudio(const std::filesystem::path& path, const AudioData& data,
                       const std::function<void(SNDFILE*)>& beforeSamples = {})
{
    SF_INFO info {};
    info.samplerate = data.sampleRate;
    info.channels = data.channels;
    info.format = data.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // Scaled by powers of two, so that the ramp's values are stored exactly.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if (beforeSamples)
        beforeSamples(file);
    ASSERT_EQ(sf_writef_double(file, data.samples.data(), data.frames()), data.frames());
    sf_close(file);
}

inline AudioData readAudio(const std::filesystem::path& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    AudioData data;
    if (!file) {
        ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
        return data;
    }
    data.format = info.format;
    data.sampleRate = info.samplerate;
    data.channels = info.channels;
    data.samples.resize(static_cast<size_t>(info.frames) * info.channels);
    sf_readf_double(file, data.samples.data(), info.frames);
    sf_close(file);
    return data;
}

// The channel map that libsndfile reads of a file; empty for none.
inline std::vector<int> channelMapOf(const std::filesystem::path& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return {};
    std::vector<int> map(size_t(info.channels));
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), int(map.size() * sizeof(int))) != SF_TRUE)
        map.clear();
    sf_close(file);
    return map;
}

// Gives the open file one cue point, at the frame.
inline void setCuePoint(SNDFILE* file, uint32_t frame)
{
    SF_CUES cues {};
    cues.cue_count = 1;
    cues.cue_points[0].indx = 1;
    cues.cue_points[0].position = frame;
    cues.cue_points[0].sample_offset = frame;
    sf_command(file, SFC_SET_CUE, &cues, sizeof cues);
}

// Samples that every format holds exactly: multiples of 1/128 (any 16-bit
// value scaled so), different in every frame and channel.
inline AudioData rampAudio(int format, int sampleRate, int channels, long long frames)
{
    AudioData data {format, sampleRate, channels, {}};
    for (long long frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < channels; ++channel)
            data.samples.push_back(((frame * 7 + channel * 31) % 255 - 127) / 128.0);
    return data;
}

} // namespace hosttest
