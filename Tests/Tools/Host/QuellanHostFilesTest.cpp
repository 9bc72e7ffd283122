// The host never loses a file: the outputs it refuses before reading any
// audio, writing through links with the old mode kept, streams on standard
// input and output or named as the input, files under a lease, closed
// standard descriptors, the output folder of a batch, and files read and
// written in large calls whatever the block size. Run on the test
// effect (a pure delay that reports it, so a compensated render gives the
// input back).

#include "../../Core/TestFixtures.h"
#include "HeaderBytes.h"
#include "HostTestSupport.h"
#include "Reading/BufferedFile.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <grp.h>
#include <sched.h>
#include <tuple>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>

using namespace hosttest;

namespace {

// A HostStart::inChild that limits the files the host writes to `bytes`: a
// write that passes it is cut there, and the next fails with EFBIG
// (SIGXFSZ ignored), as on a full disk.
std::function<void()> fileSizeLimit(rlim_t bytes)
{
    return [bytes] {
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit {bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
}

// The status of a host started with fullDiskAt where the system refused
// the mount: no such run shows anything.
constexpr int NoFullDisk = 77;

// A HostStart::inChild that gives the host a full disk at the folder, in a
// mount namespace of its own: a tmpfs of one page (4 KiB) mounted there,
// which the test's own view of the folder never shows. Where the system
// refuses the mount (no CAP_SYS_ADMIN), the child ends with NoFullDisk
// before the host runs.
std::function<void()> fullDiskAt(const std::filesystem::path& folder)
{
    return [path = folder.string()] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", path.c_str(), "tmpfs", 0, "size=4k") != 0)
            _exit(NoFullDisk);
    };
}

// A writer of the file's bytes into the FIFO, as a shell's `cat bytes >
// fifo`: it waits in its open until a reader opens the FIFO. Its output goes
// beside `base`.
pid_t startFifoWriter(const std::filesystem::path& bytes, const std::string& fifo, const std::string& base)
{
    HostStart shell;
    shell.program = "/bin/sh";
    return startHost({"-c", "cat " + quoted(bytes.string()) + " > " + quoted(fifo)}, base + "-writer", shell);
}

// The writer's exit status once it has ended, as endOf.
std::optional<int> writerEnd(pid_t writer, const std::string& base) { return endOf(writer, base + "-writer"); }

// What a reader of the FIFO gets, up to its writer's end, as `cat fifo`
// gets it: the open lets a writer waiting in its open in.
std::string readFifo(const std::string& fifo)
{
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::string bytes;
    char block[256];
    waitUntil([&] {
        const ssize_t got = read(reader, block, sizeof block);
        bytes.append(block, size_t(std::max<ssize_t>(got, 0)));
        return got == 0;
    });
    close(reader);
    return bytes;
}

// A stream on a pipe for a host's standard input, larger than a pipe holds:
// its bytes, then as many zero bytes as asked (as `{ cat head; head -c N
// /dev/zero; }` writes them), written by a thread of its own, then its end;
// the writing stops where the host leaves the pipe. Both ends are
// close-on-exec: the host opens the read end through /proc by the path(),
// and once it has started, closeReader() lets go of the test's, so that the
// host holds the pipe alone. Or the same into a FIFO, whose open waits for
// the host's, as a shell's redirection does.
class StreamWriter {
public:
    explicit StreamWriter(const std::string& bytes, size_t zeros = 0)
    {
        if (pipe2(ends_, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        start(bytes, zeros, [this] { return ends_[1]; });
    }
    StreamWriter(const std::string& bytes, size_t zeros, const std::filesystem::path& fifo) : fifo_(fifo)
    {
        start(bytes, zeros, [fifo] { return open(fifo.c_str(), O_WRONLY | O_CLOEXEC); });
    }
    ~StreamWriter()
    {
        closeReader();
        finish();
    }
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    std::string path() const { return "/proc/self/fd/" + std::to_string(ends_[0]); }
    void closeReader()
    {
        if (ends_[0] >= 0)
            close(ends_[0]);
        ends_[0] = -1;
    }
    // Whether the writing has ended: all written, or the reader gone.
    bool ended() const { return ended_; }
    // Waits for the writing to end, a FIFO's writer still waiting in its
    // open let in (to meet no reader); the bytes it wrote.
    size_t finish()
    {
        if (!fifo_.empty())
            close(open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (writer_.joinable())
            writer_.join();
        return written_;
    }

private:
    template <class Open> void start(const std::string& bytes, size_t zeros, Open opened)
    {
        writer_ = std::thread([this, bytes, zeros, opened] {
            // A write to a pipe that the host has left fails (EPIPE)
            // instead of ending the test.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            const int end = opened();
            const auto writeAll = [this, end](const char* from, size_t count) {
                for (size_t done = 0; done < count;) {
                    const ssize_t wrote = ::write(end, from + done, count - done);
                    if (wrote <= 0 && errno != EINTR)
                        return false;
                    done += size_t(std::max<ssize_t>(wrote, 0));
                    written_ += size_t(std::max<ssize_t>(wrote, 0));
                }
                return true;
            };
            const std::string zeroBlock(64 * 1024, '\0');
            bool going = end >= 0 && writeAll(bytes.data(), bytes.size());
            for (size_t left = zeros; going && left > 0; left -= std::min(left, zeroBlock.size()))
                going = writeAll(zeroBlock.data(), std::min(left, zeroBlock.size()));
            if (end >= 0)
                close(end);
            ended_ = true;
        });
    }

    int ends_[2] = {-1, -1};
    std::filesystem::path fifo_;
    std::atomic<size_t> written_ {0};
    std::atomic<bool> ended_ {false};
    std::thread writer_;
};

} // namespace

TEST(QuellanHostFiles, RefusalsLeaveTheInputsAsTheyWereAndCreateNothing)
{
    TemporaryFolder folder;
    const std::string in = (folder / "in.wav").string();
    writeAudio(in, rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1000));
    std::filesystem::create_directories(folder / "a");
    std::filesystem::create_directories(folder / "b");
    std::filesystem::copy_file(in, folder / "a" / "x.wav");
    std::filesystem::copy_file(in, folder / "b" / "x.wav");
    std::filesystem::create_symlink("in.wav", folder / "link.wav");
    std::filesystem::create_hard_link(in, folder / "hard.wav");
    std::filesystem::create_directories(folder / "c");
    std::filesystem::copy_file(in, folder / "c" / "y.wav");
    std::filesystem::create_directories(folder / "linked");
    std::ofstream(folder / "linked" / "x.wav") << "keep me";
    std::filesystem::create_hard_link(folder / "linked" / "x.wav", folder / "linked" / "y.wav");
    ASSERT_EQ(mkfifo((folder / "fifo.wav").c_str(), 0644), 0);
    std::ofstream(folder / "locked.wav") << "keep me";
    std::filesystem::permissions(folder / "locked.wav", std::filesystem::perms(0444));
    const std::string inBytes = readText(in);
    const std::vector<std::string> before = folder.tree();

    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::string folderPath = folder.path().string();
    const Case cases[] = {
        {"the input itself", {"render", in, in}, "refusing to render " + in + " into " + in + ": they are the same file"},
        {"the input spelt with ./", {"render", in, folderPath + "/./in.wav"},
         "refusing to render " + in + " into " + folderPath + "/./in.wav: they are the same file"},
        {"a symbolic link to the input", {"render", in, (folder / "link.wav").string()},
         "refusing to render " + in + " into " + (folder / "link.wav").string() + ": they are the same file"},
        {"a hard link to the input", {"render", in, (folder / "hard.wav").string()},
         "refusing to render " + in + " into " + (folder / "hard.wav").string() + ": they are the same file"},
        {"--out-dir the inputs' folder", {"render", "--out-dir", folderPath, in},
         "refusing to render " + in + " into " + in + ": they are the same file"},
        {"two inputs of one name", {"render", "--jobs", "2", "--out-dir", (folder / "out").string(),
                                    (folder / "a" / "x.wav").string(), (folder / "b" / "x.wav").string()},
         "refusing to render " + (folder / "a" / "x.wav").string() + " and " + (folder / "b" / "x.wav").string() +
             " both into " + (folder / "out" / "x.wav").string()},
        {"a FIFO", {"render", in, (folder / "fifo.wav").string()},
         "refusing to render " + in + " into " + (folder / "fifo.wav").string() + ": it is a FIFO, not a regular file"},
        {"a folder", {"render", in, (folder / "a").string()},
         "refusing to render " + in + " into " + (folder / "a").string() + ": it is a folder, not a regular file"},
        {"a device", {"render", in, "/dev/null"},
         "refusing to render " + in + " into /dev/null: it is a character device, not a regular file"},
        // Refused whoever runs the host, root included.
        {"a write-protected file", {"render", in, (folder / "locked.wav").string()},
         "refusing to render " + in + " into " + (folder / "locked.wav").string() +
             ": it is write-protected (mode 0444)"},
        // Each would be written in place, and hold the last output alone.
        {"two outputs that are hard links of one file",
         {"render", "--out-dir", (folder / "linked").string(), (folder / "a" / "x.wav").string(),
          (folder / "c" / "y.wav").string()},
         "refusing to render " + (folder / "c" / "y.wav").string() + " into " + (folder / "linked" / "y.wav").string() +
             ": it is a hard link of the output " + (folder / "linked" / "x.wav").string()},
        // What an unset shell variable gives.
        {"an empty output name", {"render", in, ""}, "the output's name is empty"},
        {"an empty input name", {"render", "", (folder / "out.wav").string()}, "the input's name is empty"},
        {"an empty name among a batch's inputs", {"render", "--out-dir", (folder / "out").string(), in, ""},
         "the input's name is empty"},
        {"an empty picture name", {"editor", ""}, "the output's name is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HostRun run = runHost(withPlugin(c.arguments), folder);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "quellan-host: " + c.message + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(folder.tree(), before);
        EXPECT_EQ(readText(in), inBytes);
    }
    EXPECT_EQ(readText(folder / "locked.wav"), "keep me");
    EXPECT_EQ(readText(folder / "linked" / "y.wav"), "keep me");
}

// The plug-in's library (and its manifest) is a file the run reads, which
// no output may be, by any name: refused before any work, as an output
// that is an input is. The plug-in here is the product (which has an
// editor, for the script) copied as pw/Q.png, with a second name pw/Q.wav
// (a hard link) that a render's output may have, and links to it and to
// its manifest; a render of a file and of a batch, the editor and a
// script's snapshot and render. Written, the library would be replaced, or
// written over in place (through a hard link) as it is mapped.
TEST(QuellanHostFiles, AnOutputOntoThePlugInsLibraryIsRefusedBeforeAnyWork)
{
    TemporaryFolder folder;
    const std::filesystem::path plugins = folder / "pw";
    std::filesystem::create_directories(plugins);
    const std::filesystem::path product = std::filesystem::path(QUELLAN_HOST).parent_path() / "Quellan.so";
    std::filesystem::copy_file(product, plugins / "Q.png");
    std::filesystem::copy_file(std::filesystem::path(product).replace_extension(".manifest"), plugins / "Q.manifest");
    std::filesystem::create_hard_link(plugins / "Q.png", plugins / "Q.wav");
    std::filesystem::create_symlink(plugins / "Q.png", folder / "link.png");
    std::filesystem::create_symlink(plugins / "Q.manifest", folder / "manifest.wav");
    std::filesystem::create_directories(folder / "in");
    const std::string in = (folder / "in" / "Q.wav").string();
    writeAudio(in, rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 1000));
    const std::string script = (folder / "s.qs").string();
    const std::string png = (plugins / "Q.png").string();
    const std::string wav = (plugins / "Q.wav").string();
    // The library's file and when it was last written: a library replaced
    // is another file, and one written over in place has a later time.
    const auto libraryState = [&png] {
        struct stat status {};
        EXPECT_EQ(stat(png.c_str(), &status), 0);
        return std::make_tuple(status.st_ino, status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
    };
    const auto library = libraryState();
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string script;
        std::string message;
    };
    const Case cases[] = {
        {"a render onto its name", {"render", "--plugin", wav, in, wav}, "",
         "refusing to render " + in + " into " + wav + ": it is the plug-in " + wav},
        {"a render onto a hard link", {"render", "--plugin", png, in, wav}, "",
         "refusing to render " + in + " into " + wav + ": it is the plug-in " + png},
        {"a batch", {"render", "--plugin", wav, "--out-dir", plugins.string(), in}, "",
         "refusing to render " + in + " into " + wav + ": it is the plug-in " + wav},
        {"a render onto a link to its manifest", {"render", "--plugin", wav, in, (folder / "manifest.wav").string()},
         "",
         "refusing to render " + in + " into " + (folder / "manifest.wav").string() + ": it is the plug-in's manifest " +
             (plugins / "Q.manifest").string()},
        {"the editor onto its name", {"editor", "--plugin", png, png}, "",
         "refusing to write the editor's picture into " + png + ": it is the plug-in " + png},
        {"the editor onto a link", {"editor", "--plugin", wav, (folder / "link.png").string()}, "",
         "refusing to write the editor's picture into " + (folder / "link.png").string() + ": it is the plug-in " + wav},
        {"a script's snapshot", {"script", "--plugin", png, script}, "wait 0.1\nsnapshot " + png + "\n",
         script + ":2: refusing to write the picture of line 2 into " + png + ": it is the plug-in " + png},
        {"a script's render onto a hard link", {"script", "--plugin", png, script}, "render " + wav + " 0.1\n",
         script + ":1: refusing to write the render of line 1 into " + wav + ": it is the plug-in " + png},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(script, std::ios::trunc) << c.script;
        const std::vector<std::string> before = folder.tree();
        const HostRun run = runHost(c.arguments, folder);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "quellan-host: " + c.message + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(folder.tree(), before);
        EXPECT_EQ(libraryState(), library);
    }
}

// Every output, a render's audio as an editor's or a script's picture, is
// written as one: a new file gets the mode the umask gives, a replaced file
// keeps its mode, and a symbolic link is written through to its target and
// kept; on a file system with files of no name and on one without, where
// the output is a named partial file until it is complete.
TEST(QuellanHostFiles, OutputsGetTheUmasksModeKeepAReplacedFilesModeAndWriteThroughLinks)
{
    struct Case {
        const char* command;
        const char* extension;
        bool unnamedFiles;
    };
    const Case cases[] = {{"render", ".wav", true},  {"editor", ".png", true},  {"script", ".png", true},
                          {"render", ".wav", false}, {"editor", ".png", false}, {"script", ".png", false}};
    // 022, the usual umask: a new file is 0644, not the 0600 of a
    // temporary file.
    const mode_t userMask = umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.unnamedFiles ? "" : " without unnamed files"));
        TemporaryFolder folder;
        const std::string base = folder.path().string() + ".run";
        HostStart start;
        if (!c.unnamedFiles)
            start.inChild = withoutUnnamedFiles();
        const auto run = [&](const std::vector<std::string>& arguments) {
            return finishHost(startHost(arguments, base, start), base);
        };
        const std::string extension = c.extension;
        std::ofstream(folder / ("replaced" + extension)) << "old take";
        std::filesystem::permissions(folder / ("replaced" + extension), std::filesystem::perms(0640));
        std::ofstream(folder / ("target" + extension)) << "old take";
        std::filesystem::permissions(folder / ("target" + extension), std::filesystem::perms(0644));
        std::filesystem::create_symlink("target" + extension, folder / ("link" + extension));
        writeAudio(folder / "in.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2, 2000));
        std::ofstream script(folder / "s.qs");
        for (const char* name : {"new", "replaced", "link"}) {
            const std::string output = (folder / (name + extension)).string();
            const std::string command = c.command;
            if (command == "script") {
                script << "snapshot " << output << "\n";
                continue;
            }
            const HostRun done = run(command == "render"
                                         ? withPlugin({"render", "--quiet", (folder / "in.wav").string(), output})
                                         : std::vector<std::string> {"editor", output});
            ASSERT_EQ(done.status, 0) << done.err;
        }
        script.close();
        if (std::string(c.command) == "script") {
            const HostRun done = run({"script", (folder / "s.qs").string()});
            ASSERT_EQ(done.status, 0) << done.err;
        }
        // The three outputs of a command are the same render, or picture.
        const std::string written = readText(folder / ("new" + extension));
        EXPECT_GT(written.size(), 100u);
        struct stat status {};
        for (const auto& [name, mode] : {std::pair {"new", 0644u}, {"replaced", 0640u}, {"target", 0644u}}) {
            ASSERT_EQ(stat((folder / (name + extension)).c_str(), &status), 0) << name;
            EXPECT_EQ(status.st_mode & 07777, mode) << name;
            EXPECT_TRUE(readText(folder / (name + extension)) == written) << name;
        }
        EXPECT_TRUE(std::filesystem::is_symlink(folder / ("link" + extension)));
        EXPECT_EQ(folder.entries(), (std::vector<std::string> {"in.wav", "link" + extension, "new" + extension,
                                                                "replaced" + extension, "s.qs", "target" + extension}));
    }
    umask(userMask);
}

// Only an output that takes an existing file's place waits for the disk:
// it is synced before its rename onto the file, or once written over a
// file of other names in place, so that a crash leaves the old file or the
// whole new one. A new file and standard output are not synced, as other
// tools do not sync theirs. Here the system's sync fails (a seccomp
// filter), as a failing disk's would: only the outputs that replace a file
// fail by it, a file replaced by a rename kept as it was. On a file system
// with files of no name and on one without.
TEST(QuellanHostFiles, OnlyAnOutputThatReplacesAFileIsSynced)
{
    struct Case {
        const char* output; // below the folder, or "-"
        bool replaces;
    };
    const Case cases[] = {{"new.wav", false}, {"replaced.wav", true}, {"linked.wav", true}, {"-", false}};
    for (const bool unnamedFiles : {true, false}) {
        SCOPED_TRACE(unnamedFiles ? "unnamed files" : "without unnamed files");
        TemporaryFolder folder;
        const AudioData input = rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1000);
        writeAudio(folder / "in.wav", input);
        std::ofstream(folder / "replaced.wav") << "old take";
        std::ofstream(folder / "linked.wav") << "old take";
        std::filesystem::create_hard_link(folder / "linked.wav", folder / "other-name.wav");
        const std::string base = folder.path().string() + ".run";
        HostStart start;
        start.inChild = [unnamedFiles, named = withoutUnnamedFiles(), unsynced = refusedCall(SYS_fdatasync, EIO)] {
            if (!unnamedFiles)
                named();
            unsynced();
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.output);
            const std::string out = c.output == std::string("-") ? "-" : (folder / c.output).string();
            const HostRun run = finishHost(
                startHost(withPlugin({"render", "--quiet", (folder / "in.wav").string(), out}), base, start), base);
            if (c.replaces) {
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(run.err.rfind("quellan-host: cannot write " + out + ": Input/output error", 0), 0u)
                    << run.err;
                continue;
            }
            EXPECT_EQ(run.status, 0) << run.err;
            if (out == "-")
                std::ofstream(folder / "from-stdout.wav", std::ios::binary) << run.out;
            EXPECT_EQ(readAudio(out == "-" ? (folder / "from-stdout.wav").string() : out).samples, input.samples);
        }
        EXPECT_EQ(readText(folder / "replaced.wav"), "old take");
        EXPECT_EQ(folder.entries(), (std::vector<std::string> {"from-stdout.wav", "in.wav", "linked.wav", "new.wav",
                                                                "other-name.wav", "replaced.wav"}));
    }
}

// What a replaced file keeps. One of several names (hard links) is written
// over in place once the output is complete, so that every name reads the
// new output and the file stays the same file; one of a single name is
// replaced by the new file with its extended attributes and its ACL, and
// without the ACL that its folder's default would give a new file. On a
// file system with files of no name and on one without alike.
TEST(QuellanHostFiles, AReplacedFileKeepsItsHardLinksExtendedAttributesAndAcl)
{
    // A POSIX ACL as the system stores it (system.posix_acl_access or
    // _default): version 2, then each entry's tag, permissions and id
    // (none for the owner, group, mask and other entries), by tag.
    const auto acl = [](std::initializer_list<std::tuple<int, int, uint32_t>> entries) {
        std::string bytes = littleEndian(2, 4);
        for (const auto& [tag, permissions, id] : entries)
            bytes += littleEndian(uint64_t(tag), 2) + littleEndian(uint64_t(permissions), 2) + littleEndian(id, 4);
        return bytes;
    };
    constexpr int UserObject = 0x01, NamedUser = 0x02, GroupObject = 0x04, Mask = 0x10, Other = 0x20;
    constexpr uint32_t NoId = 0xFFFFFFFF, Nobody = 65534;
    // Mode 0640, and read for the user nobody.
    const std::string readForNobody =
        acl({{UserObject, 6, NoId}, {NamedUser, 4, Nobody}, {GroupObject, 4, NoId}, {Mask, 4, NoId}, {Other, 0, NoId}});
    const auto attribute = [](const std::filesystem::path& path, const char* name) -> std::optional<std::string> {
        char value[256];
        const ssize_t got = getxattr(path.c_str(), name, value, sizeof value);
        return got < 0 ? std::nullopt : std::optional<std::string>(std::string(value, size_t(got)));
    };
    const std::string take = "take.wav";
    for (const bool unnamedFiles : {true, false}) {
        SCOPED_TRACE(unnamedFiles ? "unnamed files" : "without unnamed files");
        TemporaryFolder folder;
        writeAudio(folder / "in.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 1000));
        const std::string base = folder.path().string() + ".run";
        HostStart start;
        if (!unnamedFiles)
            start.inChild = withoutUnnamedFiles();
        const auto render = [&](const std::string& out) {
            const HostRun run = finishHost(
                startHost(withPlugin({"render", "--quiet", (folder / "in.wav").string(), out}), base, start), base);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
        };

        std::filesystem::create_directories(folder / "linked");
        std::ofstream(folder / "linked" / take) << "old take";
        std::filesystem::create_hard_link(folder / "linked" / take, folder / "linked" / "other-name.wav");
        struct stat before {};
        ASSERT_EQ(stat((folder / "linked" / take).c_str(), &before), 0);
        render((folder / "linked" / take).string());
        struct stat after {};
        ASSERT_EQ(stat((folder / "linked" / take).c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_nlink, 2u);
        EXPECT_EQ(readAudio(folder / "linked" / "other-name.wav").samples, readAudio(folder / "in.wav").samples);
        EXPECT_EQ(folder.tree(), (std::vector<std::string> {"in.wav", "linked", "linked/other-name.wav",
                                                            "linked/take.wav"}));

        std::filesystem::create_directories(folder / "kept");
        std::ofstream(folder / "kept" / take) << "old take";
        ASSERT_EQ(setxattr((folder / "kept" / take).c_str(), "user.take", "3", 1, 0), 0);
        ASSERT_EQ(setxattr((folder / "kept" / take).c_str(), "system.posix_acl_access", readForNobody.data(),
                           readForNobody.size(), 0),
                  0);
        render((folder / "kept" / take).string());
        EXPECT_EQ(attribute(folder / "kept" / take, "user.take"), "3");
        EXPECT_EQ(attribute(folder / "kept" / take, "system.posix_acl_access"), readForNobody);
        ASSERT_EQ(stat((folder / "kept" / take).c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, 0640u);

        // The folder's default ACL, set after the take was made, which has
        // none: read and search for nobody.
        std::filesystem::create_directories(folder / "defaulted");
        std::ofstream(folder / "defaulted" / take) << "old take";
        std::filesystem::permissions(folder / "defaulted" / take, std::filesystem::perms(0644));
        const std::string folderDefault = acl(
            {{UserObject, 7, NoId}, {NamedUser, 5, Nobody}, {GroupObject, 5, NoId}, {Mask, 5, NoId}, {Other, 5, NoId}});
        ASSERT_EQ(setxattr((folder / "defaulted").c_str(), "system.posix_acl_default", folderDefault.data(),
                           folderDefault.size(), 0),
                  0);
        render((folder / "defaulted" / take).string());
        EXPECT_EQ(attribute(folder / "defaulted" / take, "system.posix_acl_access"), std::nullopt);
        ASSERT_EQ(stat((folder / "defaulted" / take).c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, 0644u);
        EXPECT_EQ(readAudio(folder / "defaulted" / take).samples, readAudio(folder / "in.wav").samples);
    }
}

// A user other than the file's owner, who may write it (a take shared in a
// group), replaces it keeping its group, which they belong to: the file
// becomes theirs, as only root may give a file away. A folder they may not
// make files in is named in the refusal, before the render (the test
// effect's render would hang), whether it is named or the current one.
TEST(QuellanHostFiles, AnotherUsersReplacementKeepsTheGroupAndAFolderTheyMayNotWriteIsNamed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "takes root, to run the host as another user";
    constexpr uid_t Nobody = 65534;
    constexpr gid_t Shared = 4242; // a group of the user's, besides their own
    TemporaryFolder folder;
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
    writeAudio(folder / "in.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 1000));
    std::filesystem::permissions(folder / "in.wav", std::filesystem::perms(0644));
    std::filesystem::create_directories(folder / "shared");
    std::filesystem::permissions(folder / "shared", std::filesystem::perms(0777));
    const std::filesystem::path shared = folder / "shared" / "take.wav";
    std::ofstream(shared) << "old take";
    ASSERT_EQ(chown(shared.c_str(), 0, Shared), 0);
    std::filesystem::permissions(shared, std::filesystem::perms(0664));
    std::filesystem::create_directories(folder / "locked");
    const std::filesystem::path locked = folder / "locked" / "take.wav";
    std::ofstream(locked) << "old take";
    ASSERT_EQ(chown(locked.c_str(), Nobody, Nobody), 0);
    std::filesystem::permissions(locked, std::filesystem::perms(0644));
    std::filesystem::permissions(folder / "locked", std::filesystem::perms(0555));

    const std::string base = folder.path().string() + ".run";
    const auto runAsNobody = [&](const std::vector<std::string>& arguments, const std::string& current) {
        HostStart start;
        start.inChild = [current] {
            const gid_t groups[] = {Shared};
            if (setgroups(1, groups) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0 ||
                (!current.empty() && chdir(current.c_str()) != 0))
                _exit(127);
        };
        const pid_t host = startHost(arguments, base, start);
        const bool ended = endedOrKilled(host);
        const HostRun run = finishHost(host, base);
        return std::make_pair(ended ? std::optional<int>(run.status) : std::nullopt, run.err);
    };

    const auto [replaced, replacedLine] =
        runAsNobody(withPlugin({"render", "--quiet", (folder / "in.wav").string(), shared.string()}), "");
    EXPECT_EQ(replaced, 0) << replacedLine;
    struct stat status {};
    ASSERT_EQ(stat(shared.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, Nobody);
    EXPECT_EQ(status.st_gid, Shared);
    EXPECT_EQ(status.st_mode & 07777, 0664u);
    EXPECT_EQ(readAudio(shared).samples, readAudio(folder / "in.wav").samples);

    struct Case {
        const char* what;
        std::string output;
        std::string current; // the folder the host runs in
        std::string line;
    };
    const Case cases[] = {
        {"a named folder", locked.string(), "",
         "cannot write " + locked.string() + ": the folder " + (folder / "locked").string() +
             " is not writable (Permission denied)"},
        {"the current folder", "take.wav", (folder / "locked").string(),
         "cannot write take.wav: the current folder is not writable (Permission denied)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [ended, line] = runAsNobody(
            withPlugin({"render", "--quiet", (folder / "in.wav").string(), c.output}, "hang"), c.current);
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(line, "quellan-host: " + c.line + "\n");
        EXPECT_EQ(readText(locked), "old take");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "locked"),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

// A name up to the longest that its folder takes (255 bytes on the usual
// file systems) is written new or over an existing file, with files of no
// name and without: the temporary name beside it is cut to fit, at the
// start of a character. A longer name is refused before the render (the
// test effect's would hang), in the system's words.
TEST(QuellanHostFiles, AnOutputNameUpToTheLongestItsFolderTakesIsWrittenAndALongerOneRefusedAtOnce)
{
    TemporaryFolder folder;
    writeAudio(folder / "in.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 1000));
    const std::vector<double> samples = readAudio(folder / "in.wav").samples;
    const std::string base = folder.path().string() + ".run";
    // 255 bytes, of two-byte characters after one of one byte: its cut to
    // 240 bytes falls inside a character.
    std::string twoByteCharacters;
    for (int character = 0; character < 125; ++character)
        twoByteCharacters += "\xC3\xA9"; // é
    const std::string name = "a" + twoByteCharacters + ".wav";
    for (const bool unnamedFiles : {true, false}) {
        for (const bool exists : {false, true}) {
            SCOPED_TRACE(std::string(exists ? "replacing" : "new") + (unnamedFiles ? "" : ", without unnamed files"));
            if (exists)
                std::ofstream(folder / name) << "old take";
            HostStart start;
            if (!unnamedFiles)
                start.inChild = withoutUnnamedFiles();
            const HostRun run = finishHost(
                startHost(withPlugin({"render", "--quiet", (folder / "in.wav").string(), (folder / name).string()}),
                          base, start),
                base);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(readAudio(folder / name).samples, samples);
            EXPECT_EQ(folder.entries(), (std::vector<std::string> {name, "in.wav"})); // "a..." first
            std::filesystem::remove(folder / name);
        }
    }

    // A SIGKILL leaves the named partial of a render held by the plug-in:
    // the 255-byte name cut to 239, before the character that byte 240
    // falls in, then ".partial-" and six letters.
    HostStart start;
    start.inChild = withoutUnnamedFiles();
    const pid_t held = startHost(
        withPlugin({"render", "--quiet", (folder / "in.wav").string(), (folder / name).string()}, "hang"), base,
        start);
    const std::string kept = name.substr(0, 239) + ".partial-";
    const auto partialMade = [&] {
        const std::vector<std::string> entries = folder.entries();
        return entries.size() == 2 && entries[0].rfind(kept, 0) == 0 && entries[0].size() == kept.size() + 6;
    };
    EXPECT_TRUE(waitUntil(partialMade)) << folder.entries().front();
    kill(held, SIGKILL);
    finishHost(held, base);
    for (const std::string& entry : folder.entries())
        if (entry != "in.wav")
            std::filesystem::remove(folder / entry);

    const std::string tooLong = std::string(252, 'n') + ".wav";
    const pid_t refused = startHost(
        withPlugin({"render", "--quiet", (folder / "in.wav").string(), (folder / tooLong).string()}, "hang"), base);
    const bool ended = endedOrKilled(refused);
    const HostRun run = finishHost(refused, base);
    EXPECT_TRUE(ended);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quellan-host: cannot write " + (folder / tooLong).string() + ": File name too long\n");
    EXPECT_EQ(folder.entries(), std::vector<std::string> {"in.wav"});
}

// The streams are larger than a pipe or a socket holds (400000 bytes of
// samples): the host waits for its reader.
TEST(QuellanHostFiles, StandardInputAndOutputCarryWavStreams)
{
    TemporaryFolder folder;
    const AudioData input = rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 100000);
    writeAudio(folder / "in.wav", input);
    const std::string host = std::string(QUELLAN_HOST) + " render --plugin " + quoted(fixture("healthy"));

    // Standard input a file, standard output captured: the report goes to
    // standard error, so that the stream stays clean.
    const HostRun run = runHost(withPlugin({"render", "-", "-"}), folder, (folder / "in.wav").string());
    ASSERT_EQ(run.status, 0) << run.err;
    std::ofstream(folder / "from-stdout.wav", std::ios::binary) << run.out;
    EXPECT_EQ(readAudio(folder / "from-stdout.wav").samples, input.samples);
    EXPECT_EQ(run.err.rfind("Wrote standard output: 100000 frames", 0), 0u) << run.err;

    // Through pipes at both ends, whose WAV headers cannot give the length.
    const std::string piped = (folder / "piped.wav").string();
    ASSERT_EQ(shellStatus("cat " + quoted((folder / "in.wav").string()) + " | " + host + " --quiet - - | " + host +
                          " --quiet - " + quoted(piped)),
              0);
    EXPECT_EQ(readAudio(piped).samples, input.samples);

    // Into a socket that takes a few KiB at a time, and into pipes that
    // splice is refused on (EINVAL: a file system without it; ENOSYS: a
    // system without it), read here as it comes. The copy reads its file in
    // TMPDIR once: its reads, logged, add up to the bytes sent.
    struct Stream {
        const char* what;
        bool socket;
        std::function<void()> inChild;
    };
    const Stream streams[] = {
        {"a socket", true, {}},
        {"a pipe, splice refused with EINVAL", false, refusedCall(SYS_splice, EINVAL)},
        {"a pipe, splice refused with ENOSYS", false, refusedCall(SYS_splice, ENOSYS)},
    };
    for (const Stream& stream : streams) {
        SCOPED_TRACE(stream.what);
        int ends[2] = {-1, -1};
        if (stream.socket) {
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
            const int sendBytes = 4096;
            ASSERT_EQ(setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof sendBytes), 0);
        } else {
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        }
        const std::string log = (folder / "calls.log").string();
        std::filesystem::remove(log);
        const std::string base = folder.path().string() + ".run";
        HostStart start;
        start.output = ends[1];
        start.inChild = stream.inChild;
        pid_t child = 0;
        {
            const HostEnvironment logged("QUELLAN_HOST_IO_LOG", log);
            child = startHost(withPlugin({"render", "--quiet", (folder / "in.wav").string(), "-"}), base, start);
        }
        close(ends[1]);
        std::string streamed;
        char block[64 * 1024];
        for (ssize_t got; (got = read(ends[0], block, sizeof block)) > 0;)
            streamed.append(block, size_t(got));
        close(ends[0]);
        const HostRun run = finishHost(child, base);
        ASSERT_EQ(run.status, 0) << run.err;
        std::ofstream(folder / "streamed.wav", std::ios::binary) << streamed;
        EXPECT_EQ(readAudio(folder / "streamed.wav").samples, input.samples);
        std::istringstream calls(readText(log));
        size_t copied = 0;
        std::string kind;
        for (size_t bytes; calls >> kind >> bytes;)
            copied += kind == "copy" ? bytes : 0;
        EXPECT_EQ(copied, streamed.size());
    }
}

// A name that leads to standard output through the process's descriptors
// (/dev/stdout, /dev/fd/1, /proc/self/fd/1, a link to one) is standard
// output, as "-" is, wherever it points: a file or a pipe gets the stream,
// of --out-format's format too; a terminal is refused, and so is the input
// opened for appending as standard output, as the same file, which keeps
// its bytes.
TEST(QuellanHostFiles, ANameThatLeadsToStandardOutputIsStandardOutput)
{
    TemporaryFolder folder;
    const AudioData input = rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1000);
    const std::string in = (folder / "in.wav").string();
    writeAudio(in, input);
    const std::string inBytes = readText(in);
    std::filesystem::create_symlink("/dev/stdout", folder / "out");
    const std::string base = folder.path().string() + ".run";
    const std::string names[] = {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", (folder / "out").string()};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Into a file: runHost's standard output.
        const HostRun intoFile = runHost(withPlugin({"render", in, name}), folder);
        EXPECT_EQ(intoFile.status, 0) << intoFile.err;
        EXPECT_EQ(intoFile.err.rfind("Wrote standard output: 1000 frames", 0), 0u) << intoFile.err;
        std::ofstream(folder / "streamed.wav", std::ios::binary) << intoFile.out;
        EXPECT_EQ(readAudio(folder / "streamed.wav").samples, input.samples);

        OutputPipe pipe;
        HostStart intoPipe;
        intoPipe.output = pipe.writeEnd();
        const HostRun flac = finishHost(
            startHost(withPlugin({"render", "--quiet", "--out-format", "flac", in, name}), base, intoPipe), base);
        EXPECT_EQ(flac.status, 0) << flac.err;
        std::ofstream(folder / "piped.flac", std::ios::binary) << pipe.takeHeld();
        EXPECT_EQ(readAudio(folder / "piped.flac").samples, input.samples);

        HostStart intoTerminal;
        const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(terminal, 0);
        ASSERT_EQ(grantpt(terminal), 0);
        ASSERT_EQ(unlockpt(terminal), 0);
        intoTerminal.output = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
        const HostRun refused = finishHost(startHost(withPlugin({"render", in, name}), base, intoTerminal), base);
        close(intoTerminal.output);
        close(terminal);
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.err, "quellan-host: refusing to render " + in + " into standard output: it is a terminal\n");

        HostStart intoInput;
        intoInput.output = open(in.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        const HostRun same = finishHost(startHost(withPlugin({"render", in, name}), base, intoInput), base);
        close(intoInput.output);
        EXPECT_EQ(same.status, 2);
        EXPECT_EQ(same.err,
                  "quellan-host: refusing to render " + in + " into standard output: they are the same file\n");
        EXPECT_EQ(readText(in), inBytes);
    }
}

// A TMPDIR whose file system has no files of no name (overlayfs before
// Linux 6.6, a container's /tmp; NFS; FUSE) still holds the copies of
// streams: each is a named file there, removed as soon as it is made, as
// tmpfile(3) makes it. Standard output, a stream on standard input, and
// two streams rendered at once give the bytes they give with unnamed files,
// and nothing is left in TMPDIR.
TEST(QuellanHostFiles, StreamsAreCopiedIntoATemporaryFolderWithoutUnnamedFiles)
{
    TemporaryFolder folder, temporary;
    const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
    const std::string in = (folder / "in.wav").string();
    writeAudio(in, rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 20000));
    const std::string wav = readText(in);
    const std::string base = folder.path().string() + ".run";
    // The output of each shape, as files under `out` and standard output.
    const auto run = [&](bool unnamedFiles, const std::string& shape, const std::filesystem::path& out) {
        std::filesystem::create_directories(out);
        HostStart start;
        if (!unnamedFiles)
            start.inChild = withoutUnnamedFiles();
        HostRun done;
        if (shape == "standard output") {
            done = finishHost(startHost(withPlugin({"render", "--quiet", in, "-"}), base, start), base);
        } else if (shape == "standard input") {
            const InputPipe stream(wav);
            start.input = stream.path();
            done = finishHost(
                startHost(withPlugin({"render", "--quiet", "-", (out / "out.wav").string()}), base, start), base);
        } else {
            const std::filesystem::path fifos = out / "fifos";
            std::filesystem::create_directories(fifos);
            for (const char* name : {"a.wav", "b.wav"})
                EXPECT_EQ(mkfifo((fifos / name).c_str(), 0600), 0);
            const StreamWriter a(wav, 0, fifos / "a.wav");
            const StreamWriter b(wav, 0, fifos / "b.wav");
            done = finishHost(startHost(withPlugin({"render", "--quiet", "--jobs", "2", "--out-dir", out.string(),
                                                    (fifos / "a.wav").string(), (fifos / "b.wav").string()}),
                                        base, start),
                              base);
            std::filesystem::remove_all(fifos);
        }
        EXPECT_EQ(done.status, 0) << done.err;
        EXPECT_EQ(done.err, "");
        EXPECT_EQ(temporary.entries(), std::vector<std::string> {});
        std::string bytes = done.out;
        std::vector<std::filesystem::path> files {std::filesystem::directory_iterator(out), {}};
        std::sort(files.begin(), files.end());
        for (const std::filesystem::path& file : files)
            bytes += file.filename().string() + ":" + readText(file);
        return bytes;
    };
    for (const char* shape : {"standard output", "standard input", "two streams at once"}) {
        SCOPED_TRACE(shape);
        const std::string withUnnamed = run(true, shape, folder / "unnamed");
        EXPECT_GE(withUnnamed.size(), wav.size());
        EXPECT_TRUE(run(false, shape, folder / "named") == withUnnamed);
        std::filesystem::remove_all(folder / "unnamed");
        std::filesystem::remove_all(folder / "named");
    }
}

// A pipe or FIFO named as the input (<(...), mkfifo) is read as a stream on
// standard input is, by the same rules: a whole file, a length left open, a
// cut in the samples and one in the first frame give the same answer from
// each. A FIFO's writer is never left
// waiting in its open, whether it comes before the host or after it, and
// whatever the host makes of its bytes.
TEST(QuellanHostFiles, APipeOrFifoNamedAsTheInputIsReadAsStandardInputIs)
{
    TemporaryFolder folder;
    const AudioData input = rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 1000);
    writeAudio(folder / "in.wav", input);
    const std::string whole = readText(folder / "in.wav");
    const std::string fifo = (folder / "fifo").string();
    const std::string out = (folder / "out.wav").string();
    const std::string base = folder.path().string() + ".run";
    struct Case {
        const char* what;
        std::string bytes;
        size_t frames; // rendered; 0: refused
    };
    const Case cases[] = {
        {"a whole file", whole, 1000},
        {"a length left open", withOpenLength(whole), 1000},
        // 100 bytes of 16-bit mono fewer.
        {"a cut", whole.substr(0, whole.size() - 100), 950},
        {"a cut in the first frame", whole.substr(0, whole.find("data") + 9), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(folder / "bytes", std::ios::binary) << c.bytes;
        const InputPipe standardInput(c.bytes);
        const HostRun expected = runHost(withPlugin({"render", "--quiet", "-", out}), folder, standardInput.path());
        EXPECT_EQ(expected.status, c.frames > 0 ? 0 : 1) << expected.err;
        if (c.frames > 0) {
            EXPECT_EQ(readAudio(out).samples,
                      std::vector<double>(input.samples.begin(), input.samples.begin() + c.frames));
        }
        const std::string expectedOutput = readText(out);
        std::filesystem::remove(out);
        // The run's answer is standard input's, but for the input's name.
        const auto expectSameAnswer = [&](const HostRun& run, const std::string& name) {
            std::string err = expected.err;
            if (const size_t at = err.find("standard input"); at != std::string::npos)
                err.replace(at, std::string("standard input").size(), name);
            EXPECT_EQ(run.status, expected.status);
            EXPECT_EQ(run.err, err);
            EXPECT_EQ(readText(out), expectedOutput);
            std::filesystem::remove(out);
        };

        const InputPipe named(c.bytes);
        expectSameAnswer(runHost(withPlugin({"render", "--quiet", named.path(), out}), folder), named.path());

        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // The writer first, waiting in its open for the host.
        pid_t writer = startFifoWriter(folder / "bytes", fifo, base);
        expectSameAnswer(runHost(withPlugin({"render", "--quiet", fifo, out}), folder), fifo);
        EXPECT_EQ(writerEnd(writer, base), 0);
        // The host first, waiting for a writer.
        const pid_t child = startHost(withPlugin({"render", "--quiet", fifo, out}), base);
        EXPECT_TRUE(waitUntil([&] { return waitsInPoll(child); }));
        writer = startFifoWriter(folder / "bytes", fifo, base);
        expectSameAnswer(finishHost(child, base), fifo);
        EXPECT_EQ(writerEnd(writer, base), 0);
        std::filesystem::remove(fifo);
    }

    // <(...) of a stream larger than a pipe holds (200000 bytes of samples).
    writeAudio(folder / "long.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 50000));
    const HostRun substituted =
        runHost({"-c", std::string(QUELLAN_HOST) + " render --quiet --plugin " + quoted(fixture("healthy")) +
                           " <(cat " + quoted((folder / "long.wav").string()) + ") " + quoted(out)},
                folder, "", "/bin/bash");
    EXPECT_EQ(substituted.status, 0) << substituted.err;
    EXPECT_EQ(readAudio(out).samples, readAudio(folder / "long.wav").samples);
}

// A file under a write lease (which a file server holds on a file that a
// client caches) is opened as other programs open it: the open waits until
// the lease's holder, told of the break, lets go, and the file is then read.
TEST(QuellanHostFiles, AFileUnderALeaseIsReadOnceItsHolderLetsGo)
{
    TemporaryFolder folder;
    const AudioData input = rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 1000);
    writeAudio(folder / "leased.wav", input);
    // The break is told by SIGIO, whose default action ends a process.
    const IgnoredSignal breakSignal(SIGIO);
    const int leased = open((folder / "leased.wav").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(fcntl(leased, F_SETLEASE, F_WRLCK), 0) << std::strerror(errno);
    const std::string base = folder.path().string() + ".run";
    const pid_t child = startHost(
        withPlugin({"render", "--quiet", (folder / "leased.wav").string(), (folder / "out.wav").string()}), base);
    // A break under way leaves the lease what it is to become: no write lease.
    const bool waitsInOpen = waitUntil(
        [&] { return fcntl(leased, F_GETLEASE) != F_WRLCK && sleepsIn(child, {SYS_openat}); });
    EXPECT_EQ(fcntl(leased, F_SETLEASE, F_UNLCK), 0);
    close(leased);
    const HostRun run = finishHost(child, base);
    EXPECT_TRUE(waitsInOpen);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readAudio(folder / "out.wav").samples, input.samples);
}

// A standard descriptor that the host starts without (`<&-`, `2>&-`) is
// none of the files it opens: the command ends at once, a closed standard
// input as an empty stream, refused as empty, and a closed standard error
// loses the lines alone.
TEST(QuellanHostFiles, AClosedStandardDescriptorEndsPromptlyWithItsErrorOrItsOutput)
{
    TemporaryFolder folder;
    const AudioData input = rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 1000);
    writeAudio(folder / "in.wav", input);
    const std::string in = (folder / "in.wav").string();
    const std::string out = (folder / "out.wav").string();
    const InputPipe empty("");
    const HostRun fromEmptyStream = runHost(withPlugin({"render", "--quiet", "-", out}), folder, empty.path());
    struct Case {
        const char* what;
        std::vector<int> closed;
        std::vector<std::string> arguments;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"standard input", {STDIN_FILENO}, {"render", "--quiet", "-", out}, 1, fromEmptyStream.err},
        {"standard error", {STDERR_FILENO}, {"render", in, out}, 0, ""},
        {"all three", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}, {"render", "--quiet", in, out}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = folder.path().string() + ".run";
        HostStart start;
        start.closed = c.closed;
        const pid_t child = startHost(withPlugin(c.arguments), base, start);
        const bool ended = endedOrKilled(child);
        const HostRun run = finishHost(child, base);
        EXPECT_TRUE(ended);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(std::filesystem::exists(out), c.status == 0);
        if (c.status == 0) {
            EXPECT_EQ(readAudio(out).samples, input.samples);
        }
        std::filesystem::remove(out);
    }
    EXPECT_EQ(fromEmptyStream.status, 1);
    EXPECT_EQ(fromEmptyStream.err, "quellan-host: cannot read standard input: it is empty\n");
}

// A command that writes to standard output is refused at once when the host
// starts without it (`>&-`), before any work: it loads no plug-in (this
// one's manifest is held, which a load would wait for) and renders nothing.
// Standard output that fails later (a full disk) is named one way too,
// whatever the command.
TEST(QuellanHostFiles, AClosedStandardOutputIsRefusedBeforeAnyWork)
{
    TemporaryFolder folder;
    writeAudio(folder / "in.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 1000));
    const std::string in = (folder / "in.wav").string();
    const std::string out = (folder / "out.wav").string();
    const std::string base = folder.path().string() + ".run";
    const HeldPlugin held(folder.path(), fixture("healthy"));
    const std::vector<std::string> closedRuns[] = {
        {"render", "--quiet", in, "-"},
        {"render", in, out}, // its report
        {"info"},
        {"validate"},
    };
    for (std::vector<std::string> arguments : closedRuns) {
        SCOPED_TRACE(arguments.front() + " " + arguments.back());
        arguments.insert(arguments.begin() + 1, {"--plugin", held.path()});
        HostStart start;
        start.closed = {STDOUT_FILENO};
        const pid_t child = startHost(arguments, base, start);
        const bool ended = endedOrKilled(child);
        const HostRun run = finishHost(child, base);
        EXPECT_TRUE(ended);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "quellan-host: standard output is closed\n");
        EXPECT_FALSE(std::filesystem::exists(out));
    }

    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const std::vector<std::string> fullRuns[] = {{"render", "--quiet", in, "-"}, {"info"}, {"validate"}};
    for (const std::vector<std::string>& arguments : fullRuns) {
        SCOPED_TRACE(arguments.front() + " into a full disk");
        HostStart start;
        start.output = full;
        const HostRun run = finishHost(startHost(withPlugin(arguments), base, start), base);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "quellan-host: cannot write standard output: No space left on device\n");
    }
    close(full);
}

// A FIFO named by an argument whose writer waits in its open (`sox in.wav
// -t wav - > fifo &`) is let go by a command that never reads it: one
// refused, whatever its wrong argument, one that only prints its help, or
// one stopped before it reads the FIFO. The writer's open returns, and its
// writes meet a closed pipe, which ends it.
TEST(QuellanHostFiles, ACommandThatNeverReadsAFifoItNamesLetsGoOfItsWriter)
{
    TemporaryFolder folder;
    writeAudio(folder / "in.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 1000));
    const std::string fifo = (folder / "fifo").string();
    const std::string out = (folder / "out.wav").string();
    std::filesystem::create_directories(folder / "folder");
    const HeldPlugin held(folder.path(), fixture("healthy"));
    const std::string base = folder.path().string() + ".run";
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        {"an unknown preset", withPlugin({"render", "--preset", "Nope", fifo, out}), 2},
        {"an output that is a folder", withPlugin({"render", fifo, (folder / "folder").string()}), 2},
        {"a script's wrong option", {"script", "--rate", "1", fifo}, 2},
        {"an unknown option", {"render", "--frobnicate", fifo, out}, 2},
        {"an option without its value", {"render", fifo, out, "--block"}, 2},
        {"an unknown command", {"frobnicate", fifo}, 2},
        {"a FIFO as an option's value", withPlugin({"render", "--preset", fifo, (folder / "in.wav").string(), out}), 2},
        {"the help", {"render", "--help", fifo}, 0},
        // Held in reading the plug-in's manifest, before it reads the input.
        {"a stop", {"render", "--plugin", held.path(), fifo, out}, 128 + SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const pid_t writer = startFifoWriter(folder / "in.wav", fifo, base);
        EXPECT_TRUE(waitUntil([&] { return sleepsIn(writer, {SYS_openat}); }));
        const pid_t child = startHost(c.arguments, base);
        if (c.status == 128 + SIGINT) {
            EXPECT_TRUE(waitUntil([&] { return held.heldIn(child) && waitsInPoll(child); }));
            kill(child, SIGINT);
        }
        const bool ended = endedOrKilled(child);
        const HostRun run = finishHost(child, base);
        EXPECT_TRUE(ended);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(writerEnd(writer, base).has_value());
        std::filesystem::remove(fifo);
    }
}

// A FIFO named as an output is refused (status 2), and its reader, waiting
// in its open (`cat o.png &` before the host runs), is let go: its open
// returns and it reads the end of the file at once, whatever refused the
// run (the FIFO itself, or a wrong argument before it is looked at), for a
// FIFO that a script's line names (a script refused at a later line, from
// a file or standard input, or for a wrong option, or only asked for help),
// one named as an option's value written with "=", and one that --out-dir
// reaches.
TEST(QuellanHostFiles, AFifoNamedAsAnOutputLetsGoOfItsReader)
{
    TemporaryFolder folder;
    const std::string in = (folder / "in.wav").string();
    writeAudio(in, rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 1000));
    const std::string fifo = (folder / "o.png").string();
    const std::string wavFifo = (folder / "o.wav").string();
    const std::string script = (folder / "s.qs").string();
    std::ofstream(script) << "snapshot " << fifo << "\n";
    const std::string refused = (folder / "refused.qs").string();
    std::ofstream(refused) << "snapshot " << fifo << "\nwait 0.1\nbogus 1\n";
    const std::filesystem::path outDir = folder / "od";
    std::filesystem::create_directories(outDir);
    const std::string base = folder.path().string() + ".run";
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string output; // the FIFO
        std::string message; // none for the help
        int status = 2;
        std::string input = "";
    };
    const Case cases[] = {
        {"a script refused at its third line", {"script", refused}, fifo,
         refused + ":3: unknown command \"bogus\""},
        {"the same from standard input", {"script", "-"}, fifo, "standard input:3: unknown command \"bogus\"", 2,
         refused},
        {"a script with a wrong option", {"script", "--rate", "1", script}, fifo,
         "--rate must be from 8000 to 384000, not 1"},
        {"a script's help", {"script", "--help", script}, fifo, "", 0},
        {"the plug-in as --plugin=FIFO", {"editor", "--plugin=" + fifo, (folder / "e.png").string()}, fifo,
         "cannot load the plug-in " + fifo + ": it is a FIFO, not a regular file", 1},
        {"an output that --out-dir reaches", withPlugin({"render", "--out-dir", outDir.string(), in}),
         (outDir / "in.wav").string(),
         "refusing to render " + in + " into " + (outDir / "in.wav").string() + ": it is a FIFO, not a regular file"},
        {"editor", {"editor", fifo}, fifo,
         "refusing to write the editor's picture into " + fifo + ": it is a FIFO, not a regular file"},
        {"editor with a wrong option", {"editor", "--bogus", fifo}, fifo, "unknown option --bogus"},
        {"render", withPlugin({"render", in, wavFifo}), wavFifo,
         "refusing to render " + in + " into " + wavFifo + ": it is a FIFO, not a regular file"},
        {"a script's snapshot", {"script", script}, fifo,
         script + ":1: refusing to write the picture of line 1 into " + fifo + ": it is a FIFO, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(mkfifo(c.output.c_str(), 0600), 0);
        const pid_t reader = startFifoReader(c.output, base);
        EXPECT_TRUE(waitUntil([&] { return sleepsIn(reader, {SYS_openat}); }));
        const HostRun run = runHost(c.arguments, folder, c.input);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.message.empty() ? "" : "quellan-host: " + c.message + "\n");
        EXPECT_EQ(endOf(reader, base + "-reader"), 0);
        std::filesystem::remove(c.output);
    }
}

// Without /proc (a chroot, a sandbox), a FIFO that a run names and never
// opens is let go as with it: opened by its path once the host has seen
// that the path names the FIFO noted. The reader of an output that the
// editor refuses ends, and so does the writer of an input that a wrong
// option leaves unread.
TEST(QuellanHostFiles, WithoutProcAFifoTheRunNeverOpensIsLetGo)
{
    TemporaryFolder folder;
    const WithoutProc withoutProc;
    if (const std::string reason = withoutProc.unavailable(folder); !reason.empty())
        GTEST_SKIP() << reason;
    writeAudio(folder / "in.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 1000));
    const std::string base = folder.path().string() + ".run";
    const std::string output = (folder / "o.png").string();
    ASSERT_EQ(mkfifo(output.c_str(), 0600), 0);
    const pid_t reader = startFifoReader(output, base);
    EXPECT_TRUE(waitUntil([&] { return sleepsIn(reader, {SYS_openat}); }));
    HostRun run = finishHost(startHost({"editor", output}, base, WithoutProc::start()), base);
    EXPECT_NE(run.err.find("quellan-host: refusing to write the editor's picture into " + output +
                           ": it is a FIFO, not a regular file\n"),
              std::string::npos)
        << run.err;
    if (!SanitizerReportsFaults) {
        EXPECT_EQ(run.status, 2);
    }
    EXPECT_EQ(endOf(reader, base + "-reader"), 0);

    const std::string input = (folder / "in.fifo").string();
    ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
    const pid_t writer = startFifoWriter(folder / "in.wav", input, base);
    EXPECT_TRUE(waitUntil([&] { return sleepsIn(writer, {SYS_openat}); }));
    run = finishHost(startHost({"render", "--bogus", input, (folder / "o.wav").string()}, base, WithoutProc::start()),
                     base);
    EXPECT_NE(run.err.find("quellan-host: unknown option --bogus\n"), std::string::npos) << run.err;
    EXPECT_TRUE(writerEnd(writer, base).has_value());
}

// A script read from a FIFO names its outputs as it is read: stopped while
// it waits for the rest (Ctrl-C, its writer still there), the run lets go
// of the reader waiting in an output that a line read so far names.
TEST(QuellanHostFiles, AScriptStoppedAsItIsReadLetsGoOfItsOutputsReaders)
{
    TemporaryFolder folder;
    const std::string output = (folder / "o.png").string();
    const std::string script = (folder / "s.qs").string();
    const std::string base = folder.path().string() + ".run";
    ASSERT_EQ(mkfifo(output.c_str(), 0600), 0);
    const pid_t reader = startFifoReader(output, base);
    EXPECT_TRUE(waitUntil([&] { return sleepsIn(reader, {SYS_openat}); }));
    // The script's writer: the test, which has sent the first line and
    // holds the FIFO open for more.
    ASSERT_EQ(mkfifo(script.c_str(), 0600), 0);
    const int writer = open(script.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string firstLine = "snapshot " + output + "\n";
    ASSERT_EQ(write(writer, firstLine.data(), firstLine.size()), ssize_t(firstLine.size()));
    const pid_t child = startHost({"script", script}, base);
    EXPECT_TRUE(waitUntil([&] {
        return hasOpen(child, [&](const std::filesystem::path& open) {
                   return open == std::filesystem::canonical(script);
               }) && waitsInPoll(child);
    }));
    kill(child, SIGINT);
    const HostRun run = finishHost(child, base);
    close(writer);
    EXPECT_EQ(run.status, 128 + SIGINT) << run.err;
    EXPECT_EQ(endOf(reader, base + "-reader"), 0);
}

// A FIFO that the run has read is never opened again, neither to read it
// again nor on the way out: the writer waiting in its open by then (the
// second of `for i in 1 2; do sox in.wav -t wav - > fifo; done`) is left
// for the next reader, who gets its bytes. The host is held in its next
// input (a HeldFifo) until the second writer waits.
TEST(QuellanHostFiles, AFifoTheRunHasReadIsNotOpenedAgainForItsNextWriter)
{
    TemporaryFolder folder;
    const AudioData input = rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 1000);
    writeAudio(folder / "in.wav", input);
    const std::string whole = readText(folder / "in.wav");
    // A header that states its length, as sox's does: the host lets go of
    // the FIFO once it has read that far.
    std::ofstream(folder / "first", std::ios::binary) << whole;
    const std::string secondBytes = "the second writer's bytes";
    std::ofstream(folder / "second", std::ios::binary) << secondBytes;
    const std::string fifo = (folder / "fifo.wav").string();
    const std::string held = (folder / "held.wav").string();
    const std::string link = (folder / "link.wav").string();
    std::filesystem::create_symlink(fifo, link);
    const std::string outDir = (folder / "out").string();
    const std::string base = folder.path().string() + ".run";
    struct Case {
        const char* what;
        std::string heldBytes;
        std::vector<std::string> inputs;
        int status;
    };
    const Case cases[] = {
        {"a batch whose other input is refused", "", {fifo, held}, 1},
        {"a batch that reads it again to render it", whole, {fifo, held}, 0},
        {"a batch that names it twice", whole, {fifo, held, link}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const pid_t firstWriter = startFifoWriter(folder / "first", fifo, base);
        std::optional<HeldFifo> heldInput(std::in_place, held, c.heldBytes);
        std::vector<std::string> arguments = {"render", "--quiet", "--out-dir", outDir};
        arguments.insert(arguments.end(), c.inputs.begin(), c.inputs.end());
        const pid_t child = startHost(withPlugin(arguments), base);
        const std::filesystem::path fifoFile = std::filesystem::canonical(fifo);
        const bool fifoRead = waitUntil([&] {
            return heldInput->openIn(child) && waitsInPoll(child) &&
                   !hasOpen(child, [&](const std::filesystem::path& open) { return open == fifoFile; });
        });
        EXPECT_TRUE(fifoRead);
        EXPECT_EQ(writerEnd(firstWriter, base), 0);
        const pid_t secondWriter = startFifoWriter(folder / "second", fifo, base);
        EXPECT_TRUE(waitUntil([&] { return sleepsIn(secondWriter, {SYS_openat}); }));
        heldInput.reset();
        const HostRun run = finishHost(child, base);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(readAudio(folder / "out" / "fifo.wav").samples, input.samples);
        EXPECT_FALSE(hasEnded(secondWriter));
        EXPECT_TRUE(sleepsIn(secondWriter, {SYS_openat}));
        EXPECT_EQ(readFifo(fifo), secondBytes);
        EXPECT_EQ(writerEnd(secondWriter, base), 0);
        std::filesystem::remove(fifo);
        std::filesystem::remove(held);
        std::filesystem::remove_all(outDir);
    }
}

// A stream is let go as soon as its copy holds what the reading needs,
// before the render: the second writer of `for i in 1 2; do sox in.wav -t
// wav - > f.wav; done` (here cat of a WAV that states its length, as sox's
// does) then waits in its open for the next reader, which reads its bytes
// whole; after a render alone, a batch or its jobs, and after a stream
// refused too. The test effect hangs in its render, which holds the host
// there. The loop's shell is held after its first writer until then: the
// next writer's open follows the last one's end within a millisecond or
// so, a race with the reader's letting go after its last read that any
// reader of a FIFO runs.
TEST(QuellanHostFiles, AStreamIsLetGoBeforeTheRenderSoALoopsNextWriterWaitsForTheNextReader)
{
    TemporaryFolder folder;
    writeAudio(folder / "in.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 1000));
    // In one write and one read (less than PIPE_BUF), and longer than the
    // bytes that the host refuses it by: the host has not read to its end.
    std::ofstream(folder / "text") << std::string(1000, 'x');
    const std::string fifo = (folder / "f.wav").string();
    const std::string in = (folder / "in.wav").string();
    const std::string out = (folder / "o.wav").string();
    const std::string outDir = (folder / "d").string();
    const std::string missing = (folder / "missing.wav").string();
    const std::string base = folder.path().string() + ".run";
    struct Case {
        const char* what;
        const char* written;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"a render", "in.wav", {"render", "--quiet", fifo, out}},
        {"a batch", "in.wav", {"render", "--quiet", "--out-dir", outDir, fifo, missing}},
        {"a batch of two jobs", "in.wav", {"render", "--quiet", "--jobs", "2", "--out-dir", outDir, fifo, missing}},
        // The batch's next input is rendered, and holds the host.
        {"a stream refused", "text", {"render", "--quiet", "--out-dir", outDir, fifo, in}},
    };
    // The loop's writer that waits in its open of the FIFO, but `other`; 0
    // while none does.
    const auto writerInOpen = [](pid_t loop, pid_t other) {
        for (const pid_t writer : childrenOf(loop))
            if (writer != other && sleepsIn(writer, {SYS_openat}))
                return writer;
        return pid_t(0);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::string written = (folder / c.written).string();
        // bash, whose child opens the FIFO for its command (dash opens it
        // itself, and forks once it is open).
        HostStart shell;
        shell.program = "/bin/bash";
        const pid_t loop = startHost({"-c", "for i in 1 2; do cat " + quoted(written) + " > " + quoted(fifo) +
                                                "; echo \"writer $i status $?\"; done"},
                                     base + "-loop", shell);
        pid_t firstWriter = 0;
        EXPECT_TRUE(waitUntil([&] { return (firstWriter = writerInOpen(loop, 0)) != 0; }));
        kill(loop, SIGSTOP);
        const pid_t host = startHost(withPlugin(c.arguments, "hang"), base);
        const bool rendering =
            waitUntil([&] { return readText(base + ".err").find("its render hangs") != std::string::npos; });
        const std::filesystem::path fifoFile = std::filesystem::canonical(fifo);
        EXPECT_TRUE(rendering);
        EXPECT_FALSE(hasOpen(host, [&](const std::filesystem::path& open) { return open == fifoFile; }));
        kill(loop, SIGCONT);
        EXPECT_TRUE(waitUntil([&] { return writerInOpen(loop, firstWriter) != 0; }));
        // A render that hangs ends by a kill (or a second stop).
        kill(host, SIGKILL);
        finishHost(host, base);
        EXPECT_EQ(readFifo(fifo), readText(written));
        endedOrKilled(loop, true);
        EXPECT_EQ(finishHost(loop, base + "-loop").out, "writer 1 status 0\nwriter 2 status 0\n");
        std::filesystem::remove(fifo);
        std::filesystem::remove_all(outDir);
    }
}

// A full TMPDIR is named with the failed write's own reason in the copy of
// standard output's stream, and a full folder of a picture likewise; a
// private settings item past a file-size limit is named with that limit.
// Nothing is left in TMPDIR.
TEST(QuellanHostFiles, AFullTemporaryFolderIsNamedWithTheFailedWritesReason)
{
    TemporaryFolder folder;
    TemporaryFolder temporary;
    const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
    const std::string base = folder.path().string() + ".run";
    // 1 s of 48 kHz stereo float, 384000 bytes, passes a disk of 4 KiB.
    HostStart start;
    start.inChild = fullDiskAt(temporary.path());
    const HostRun render =
        finishHost(startHost(withPlugin({"render", "--quiet", "--signal", "sine", "-"}), base, start), base);
    if (render.status == NoFullDisk)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(render.status, 1);
    EXPECT_EQ(render.err,
              "quellan-host: cannot write standard output: no room for its copy in TMPDIR (No space left on device)\n");
    EXPECT_EQ(render.out, "");

    // A picture larger than the disk of its folder. No user settings are
    // copied.
    const HostEnvironment userSettings("XDG_CONFIG_HOME", folder.path().string());
    std::filesystem::create_directories(folder / "pictures");
    start.inChild = fullDiskAt(folder / "pictures");
    const std::string picture = (folder / "pictures" / "editor.png").string();
    const HostRun full = finishHost(startHost({"editor", picture}, base, start), base);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "quellan-host: cannot write " + picture + ": No space left on device\n");

    // The settings item is a few dozen bytes, less than its error line, which
    // goes to a pipe (that no limit cuts).
    OutputPipe error;
    start.inChild = fileSizeLimit(8);
    start.error = error.writeEnd();
    const HostRun editor = finishHost(startHost({"editor", (folder / "editor.png").string()}, base, start), base);
    EXPECT_EQ(editor.status, 1);
    // The scale item, named as the user's item it stands for, with its size
    // (a few dozen bytes) and the limit.
    const std::string lineStart = "quellan-host: the settings item " + folder.path().string() +
                                  "/Tulmera/Audio Plug-Ins/Quellan/ui-scale (";
    const std::string lineEnd = " bytes) does not fit the file-size limit of 8 bytes (ulimit -f)\n";
    const std::string line = error.takeHeld();
    ASSERT_EQ(line.rfind(lineStart, 0), 0u) << line;
    ASSERT_GT(line.size(), lineStart.size() + lineEnd.size()) << line;
    EXPECT_EQ(line.substr(line.size() - lineEnd.size()), lineEnd);
    EXPECT_FALSE(std::filesystem::exists(folder / "editor.png"));
    EXPECT_EQ(temporary.entries(), std::vector<std::string> {});
}

// A file-size limit as a shell sets it (`ulimit -f`), SIGXFSZ left at its
// default action, which kills a process without a word at the write that
// passes the limit: the host's write fails instead. An output past it, a
// picture too, names the limit in ulimit -f's unit, and so does the copy
// of a stream in TMPDIR, for which it is no lack of room there. Nothing
// is left behind.
TEST(QuellanHostFiles, AShellsFileSizeLimitFailsAWriteWithItsLineInsteadOfKillingTheHost)
{
    TemporaryFolder folder, temporary;
    const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
    const HostEnvironment userSettings("XDG_CONFIG_HOME", temporary.path().string() + "/none");
    const std::string base = folder.path().string() + ".run";
    // 16 KiB: past what the test's files take, short of 1 s of 48 kHz
    // stereo float (384000 bytes), of the stream below and of the editor's
    // picture (some 25 KB).
    constexpr rlim_t Limit = 16384;
    HostStart start;
    start.inChild = [] {
        const struct rlimit limit {Limit, Limit};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    const std::string out = (folder / "out.wav").string();
    const std::string picture = (folder / "out.png").string();
    // 100000 frames of 16-bit mono, 200000 bytes: a stream copied past the
    // limit.
    const std::string stream = wavFile(chunk("fmt ", MonoFormat) + chunk("data", std::string(200000, '\0')));
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        bool streamIn;
        std::string line;
    };
    const std::string limit = "the file-size limit of 16 KiB (ulimit -f)";
    const std::string pastLimit = "its copy in TMPDIR passes " + limit;
    const Case cases[] = {
        {"an output", withPlugin({"render", "--quiet", "--signal", "sine", out}), false,
         "cannot write " + out + ": it passes " + limit},
        {"a picture", {"editor", picture}, false, "cannot write " + picture + ": it passes " + limit},
        {"standard input's copy", withPlugin({"render", "--quiet", "-", out}), true,
         "cannot read standard input: " + pastLimit},
        {"standard output's copy", withPlugin({"render", "--quiet", "--signal", "sine", "-"}), false,
         "cannot write standard output: " + pastLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const InputPipe input(c.streamIn ? stream : "");
        start.input = c.streamIn ? input.path() : "";
        const HostRun run = finishHost(startHost(c.arguments, base, start), base);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "quellan-host: " + c.line + "\n");
        EXPECT_EQ(folder.entries(), std::vector<std::string> {});
        EXPECT_EQ(temporary.entries(), std::vector<std::string> {});
    }
}

// A FLAC stream whose frames megabytes follow that hold no frame (a
// preallocating writer's zeros, a disk's junk), piped under a file-size
// limit smaller than the whole: its copy in TMPDIR counts those bytes where
// it passes over them, and every frame renders as from the file, with the
// file's lines. 4800 frames of the test signal, 16 MiB after them, a limit
// of 8 MiB: room for the frames and the 4 MiB of bytes after them that the
// copy keeps past the last place a frame may begin.
TEST(QuellanHostFiles, AFlacStreamsTailThatHoldsNoFrameIsCountedNotCopied)
{
    TemporaryFolder folder, temporary;
    const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
    const std::string base = folder.path().string() + ".run";
    constexpr rlim_t Limit = 8 << 20;
    HostStart start;
    start.inChild = [] {
        const struct rlimit limit {Limit, Limit};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    const HandFlacFormat stereo;
    std::string frames = handFlacHead({1152, 1152, 48000, 2, 16, 0});
    for (const std::string& frame : handFlacFrames(stereo, 1152, 0, 4800))
        frames += frame;
    constexpr size_t TailBytes = 16 << 20;
    std::mt19937 random {3};
    std::string junk(TailBytes, '\0');
    for (char& byte : junk)
        byte = char(random());
    const std::string file = (folder / "in.flac").string(), out = (folder / "out.wav").string(),
                      fromFile = (folder / "file.wav").string();
    for (const bool zeros : {true, false}) {
        SCOPED_TRACE(zeros ? "zeros" : "junk");
        std::ofstream(file, std::ios::binary) << frames + (zeros ? std::string(TailBytes, '\0') : junk);
        const HostRun fromFileRun = runHost(withPlugin({"render", "--quiet", file, fromFile}), folder);
        ASSERT_EQ(fromFileRun.status, 0) << fromFileRun.err;
        const StreamWriter input(zeros ? frames : frames + junk, zeros ? TailBytes : 0);
        start.input = input.path();
        const HostRun run = finishHost(startHost(withPlugin({"render", "--quiet", "-", out}), base, start), base);
        ASSERT_EQ(run.status, 0) << run.err;
        std::string fileLines = fromFileRun.err;
        for (size_t at; (at = fileLines.find(file)) != std::string::npos;)
            fileLines.replace(at, file.size(), "standard input");
        EXPECT_EQ(run.err, fileLines);
        EXPECT_EQ(readAudio(out).samples, readAudio(fromFile).samples);
        EXPECT_EQ(temporary.entries(), std::vector<std::string> {});
    }
}

namespace {

std::string monoCommon(double rate = 44100)
{
    return bigEndian(1, 2) + bigEndian(100, 4) + bigEndian(16, 2) + extended(rate);
}

// The same as a RIFX holds them, big-endian.
const std::string BigMonoFormat = bigEndian(1, 2) + bigEndian(1, 2) + bigEndian(44100, 4) + bigEndian(88200, 4) +
                                  bigEndian(2, 2) + bigEndian(16, 2);

// rampAudio's frames as a file holds them: integers of `bytes` (16-bit by
// default), little- or big-endian.
std::string rampSamples(long long frames, bool big = false, int channels = 1, int bytes = 2)
{
    std::string text;
    const double fullScale = std::ldexp(1, 8 * bytes - 1);
    for (const double sample : rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, channels, frames).samples) {
        const auto value = uint64_t(int64_t(sample * fullScale));
        text += big ? bigEndian(value, bytes) : littleEndian(value, bytes);
    }
    return text;
}

// The head of an MPEG-2 layer III frame, on which libmpg123 under
// libsndfile prints a line of its own.
const std::string MpegFrameStart("\xff\xf3\x80\x07\x00\x00\x4e\x00\x00\x00\xe0\x00", 12);

// The same values as little-endian floats of 4 or 8 bytes, which hold them
// exactly.
std::string rampFloats(long long frames, int bytes)
{
    std::string text;
    for (const double sample : rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, frames).samples)
        text += floatSample(sample, bytes);
    return text;
}

std::string soundChunk(long long frames, std::optional<uint64_t> size = std::nullopt)
{
    return aiffChunk("SSND", bigEndian(0, 4) + bigEndian(0, 4) + rampSamples(frames, true), size);
}

// A file of each kind made here: 100 frames of 16-bit mono.
std::string madeWav() { return wavFile(chunk("fmt ", MonoFormat) + chunk("data", rampSamples(100))); }
std::string madeRf64()
{
    return rf64File(ds64Chunk(200) + chunk("fmt ", MonoFormat) + chunk("data", rampSamples(100), 0xFFFFFFFF));
}
std::string madeWave64()
{
    return wave64File(wave64Chunk(Wave64Format, MonoFormat) + wave64Chunk(Wave64Data, rampSamples(100)));
}
std::string madeAiff() { return aiffFile(aiffChunk("COMM", monoCommon()) + soundChunk(100)); }
std::string madeRifx()
{
    return rifxFile(aiffChunk("fmt ", BigMonoFormat) + aiffChunk("data", rampSamples(100, true)));
}

} // namespace

// One reading of the header says where the samples are and how many: the
// frames rendered are the whole frames of the first sample chunk, all of
// them in the file, nothing after them; a file or stream whose samples end
// before the header says is cut short, and renders the whole frames it
// holds with a line that says so. Only the sizes that writers put when
// they cannot seek back to the header (writing to a pipe) leave the length
// open, and then the whole frames to the end are read. A header that does
// not hold is refused with one line and nothing written, and the same bytes
// give the same answer from a file as from a stream.
TEST(QuellanHostFiles, TheHeaderSaysWhereTheSamplesAreAndHowMany)
{
    TemporaryFolder folder;
    // 16-bit mono and 24-bit stereo: a frame of 2 and of 6 bytes.
    const AudioData mono = rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 1000);
    const AudioData stereo = rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 2, 1000);
    writeAudio(folder / "mono.wav", mono);
    writeAudio(folder / "stereo.wav", stereo);
    writeAudio(folder / "mono.rf64", rampAudio(SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 44100, 1, 1000));
    writeAudio(folder / "mono.w64", rampAudio(SF_FORMAT_W64 | SF_FORMAT_PCM_16, 44100, 1, 1000));
    writeAudio(folder / "mono.aiff", rampAudio(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 1, 1000));
    writeAudio(folder / "mono.aifc", rampAudio(SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 44100, 1, 1000));
    writeAudio(folder / "mono.flac", rampAudio(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, 1000));
    const auto firstHalf = [&](const std::string& name) {
        const std::string bytes = readText(folder / name);
        return bytes.substr(0, bytes.size() / 2);
    };
    // The file's bytes with a little-endian size set `after` bytes past the
    // first `tag`: a chunk's size right after its tag, or RF64's data size
    // 16 bytes past "ds64" (after its chunk size and the RIFF size).
    const auto withSize = [&](const std::string& name, const char* tag, uint64_t size, size_t after = 4,
                              int sizeBytes = 4) {
        std::string bytes = readText(folder / name);
        const size_t field = bytes.find(tag) + after;
        for (int i = 0; i < sizeBytes; ++i)
            bytes[field + i] = char(size >> (8 * i));
        return bytes;
    };
    const auto repeated = [](const std::string& bytes, int times) {
        std::string all;
        for (int i = 0; i < times; ++i)
            all += bytes;
        return all;
    };
    // The bytes up to `past` bytes after the first `tag`.
    const auto cutAfter = [](const std::string& bytes, const std::string& tag, size_t past) {
        return bytes.substr(0, bytes.find(tag) + past);
    };
    // sox's open size, 0x7FFFF000, is cut to whole frames.
    constexpr uint32_t SoxOpen = 0x7FFFF000;
    const uint32_t monoBytes = 2000;
    const auto frames = [](long long count) { return rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, count); };
    const std::string format = chunk("fmt ", MonoFormat);
    const std::string wave64Format = wave64Chunk(Wave64Format, MonoFormat);
    const std::string wav = madeWav();
    const std::string rf64 = madeRf64();
    const std::string wave64 = madeWave64();
    const std::string aiff = madeAiff();
    const std::string cutShort = "the file ends before the samples its header announces";
    const std::string cutInHeader = "the file ends inside its header";
    const std::string rateRange = " Hz is outside 1 to 1073741823 Hz";
    // An ID3 tag: 10 bytes of head, its size 10 in the last (7 bits a
    // byte), 10 bytes of tag.
    const std::string id3 = "ID3" + std::string("\3\0\0\0\0\0\12", 7) + std::string(10, '\0');
    const std::string mpegInWav = "its samples are MPEG audio (format tag 0x55), which the host does not read";
    // arecord's stream on standard output (fixtures/arecord, whose README
    // says how): 441 frames of 16-bit stereo after its 44 bytes of header,
    // which states 0x80000000 bytes of samples in a RIFF size of 0x80000024,
    // as arecord leaves a file that it did not open itself too (`arecord -f
    // cd > take.wav`). The same data size with a RIFF size that holds more
    // after the samples is the length its writer meant.
    const std::string arecordFixtures = testFixturesRoot() + "/Tools/Host/fixtures/arecord/";
    const std::string arecord = readText(arecordFixtures + "arecord-441.wav");
    EXPECT_EQ(arecord.substr(4, 4), littleEndian(0x80000024, 4));
    EXPECT_EQ(arecord.substr(36, 8), "data" + littleEndian(0x80000000, 4));
    AudioData recorded {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, {}};
    for (size_t at = 44; at + 1 < arecord.size(); at += 2)
        recorded.samples.push_back(int16_t(uint8_t(arecord[at]) | uint8_t(arecord[at + 1]) << 8) / 32768.0);
    EXPECT_EQ(recorded.frames(), 441);
    // An AIFF CHAN chunk's layout tag, (100 << 16) | 1 for mono, and 8 bytes
    // of the bitmap and the count of descriptions; a stereo COMM chunk and
    // SSND chunk.
    const std::string monoLayout = bigEndian(0x640001, 4) + bigEndian(0, 8);
    const std::string stereoCommon = bigEndian(2, 2) + monoCommon().substr(2);
    const std::string stereoSound = aiffChunk("SSND", bigEndian(0, 8) + rampSamples(100, true, 2));
    // An RF64's chunks after its ds64 chunk of 36 bytes (which follows the
    // file's head of 12), a PEAK chunk of 15 bytes after the samples.
    const std::string rf64WithPeak =
        chunk("fmt ", MonoFormat) + chunk("data", rampSamples(100)) + chunk("PEAK", std::string(15, '\1'));
    std::string manyMarkers;
    for (uint32_t marker = 1; marker <= 1800; ++marker)
        manyMarkers +=
            bigEndian(marker, 2) + bigEndian(marker % 100, 4) + "\x1e" + std::string(30, 'm') + std::string(1, '\0');
    // 16-bit stereo at 44.1 kHz: a WAV's fmt chunk's fields.
    const std::string stereoFormat = littleEndian(1, 2) + littleEndian(2, 2) + littleEndian(44100, 4) +
                                     littleEndian(176400, 4) + littleEndian(4, 2) + littleEndian(16, 2);
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<AudioData> rendered; // none: refused
        std::string message;               // the refusal, or the render's one warning
    };
    const Case cases[] = {
        {"a WAV made here", wav, frames(100), ""},
        {"an RF64 made here", rf64, frames(100), ""},
        {"a Wave64 made here", wave64, frames(100), ""},
        {"an AIFF made here", aiff, frames(100), ""},
        {"a RIFX made here", madeRifx(), frames(100), ""},
        {"a RIFX cut in its samples", madeRifx().substr(0, madeRifx().size() - 100), frames(50),
         cutShort + ", after 50 frames; those are rendered"},
        // sox writes the extensible fmt chunk for more than 16 bits or 2
        // channels, in a RIFX with the sub-format's tag big-endian, and a
        // fact chunk; the centre speaker's mask is 4, left and right 3.
        {"sox's 24-bit RIFX",
         rifxFile(aiffChunk("fmt ", extensibleFormat(1, 44100, 24, 1, 4, true)) + aiffChunk("fact", bigEndian(100, 4)) +
                  aiffChunk("data", rampSamples(100, true, 1, 3))),
         frames(100), ""},
        {"sox's 32-bit stereo RIFX",
         rifxFile(aiffChunk("fmt ", extensibleFormat(2, 44100, 32, 1, 3, true)) + aiffChunk("fact", bigEndian(100, 4)) +
                  aiffChunk("data", rampSamples(100, true, 2, 4))),
         rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 100), ""},
        {"an AIFF-C of float samples", readText(folder / "mono.aifc"), mono, ""},
        {"a FLAC", readText(folder / "mono.flac"), mono, ""},
        {"the -1 of streaming writers", withSize("mono.wav", "data", 0xFFFFFFFF), mono, ""},
        {"sox's open size", withSize("mono.wav", "data", SoxOpen), mono, ""},
        {"sox's open size of 6-byte frames", withSize("stereo.wav", "data", SoxOpen - SoxOpen % 6), stereo, ""},
        {"RF64's open ds64 size", withSize("mono.rf64", "ds64", 0xFFFFFFFFFFFFFFFF, 16, 8), mono, ""},
        // Its round size under a RIFF size that ends with the samples is
        // that of a finished file of 2 GiB too: one that ends before them
        // is named as such.
        {"arecord's stream", arecord, recorded,
         "the file ends before the samples its header announces, after 441 frames; those are rendered"},
        {"arecord's stream ending 2 bytes into a frame", readText(arecordFixtures + "arecord-441-and-2-bytes.wav"),
         recorded,
         "the file ends before the samples its header announces, 2 bytes into the frame after 441 frames; those are "
         "rendered"},
        {"arecord's data size in a RIFF size that holds more", "RIFF" + littleEndian(0x8000002C, 4) + arecord.substr(8),
         recorded, cutShort + ", after 441 frames; those are rendered"},
        // A round size in a RIFF size that holds nothing after the samples
        // (0, -1, or one that ends before them) is a placeholder alike: no
        // file shorter than it holds it.
        {"arecord's data size in a RIFF size of 0", "RIFF" + littleEndian(0, 4) + arecord.substr(8), recorded, ""},
        {"arecord's data size in a RIFF size of -1", "RIFF" + littleEndian(0xFFFFFFFF, 4) + arecord.substr(8),
         recorded, ""},
        {"a data size of 0x7FFFFFFF", withSize("mono.wav", "data", 0x7FFFFFFF), mono, ""},
        {"a data size of 0x7FFFFFFF in a RIFF size of 0x7FFFFFFF",
         "RIFF" + littleEndian(0x7FFFFFFF, 4) + withSize("mono.wav", "data", 0x7FFFFFFF).substr(8), mono, ""},
        {"a data size of 0x7FFFFFFF in a RIFF size that holds more",
         "RIFF" + littleEndian(0x80000100, 4) + withSize("mono.wav", "data", 0x7FFFFFFF).substr(8), mono,
         cutShort + ", after 1000 frames; those are rendered"},
        {"an open length ending a byte into a frame", withSize("mono.wav", "data", 0xFFFFFFFF) + "x", mono,
         "its samples end in 1 byte of a partial frame; left out"},
        {"an open length ending 4 bytes into a 6-byte frame",
         withSize("stereo.wav", "data", SoxOpen - SoxOpen % 6) + "1234", stereo,
         "its samples end in 4 bytes of a partial frame; left out"},
        // ffmpeg writing RF64 to a pipe leaves the ds64 chunk's sizes 0,
        // and the software string in a LIST chunk, which the output keeps.
        {"ffmpeg's RF64 stream",
         rf64File(chunk("ds64", std::string(28, '\0')) + format + chunk("LIST", "INFO" + chunk("ISFT", "Lavf59.27.100")) +
                  chunk("data", rampSamples(100), 0xFFFFFFFF)),
         frames(100), ""},
        {"an open RF64 length ending a byte into a frame",
         withSize("mono.rf64", "ds64", 0xFFFFFFFFFFFFFFFF, 16, 8) + "x", mono,
         "its samples end in 1 byte of a partial frame; left out"},
        {"a stated size 2 bytes past the end", withSize("mono.wav", "data", monoBytes + 2), mono,
         cutShort + ", after 1000 frames; those are rendered"},
        {"sox's open size but for a frame", withSize("mono.wav", "data", SoxOpen - 2), mono,
         cutShort + ", after 1000 frames; those are rendered"},
        {"an RF64 ds64 size 2 bytes past the end", withSize("mono.rf64", "ds64", monoBytes + 2, 16, 8), mono,
         cutShort + ", after 1000 frames; those are rendered"},
        // Wave64's samples at byte 104 (40 of the file's head, 40 of fmt, 24
        // of data's head) of 2104: 948 bytes in the first half.
        {"half a Wave64", firstHalf("mono.w64"), frames(474), cutShort + ", after 474 frames; those are rendered"},
        // AIFF's at byte 54 (12 of the form's head, 26 of COMM, 16 of SSND's
        // head, offset and block size) of 2054: 973 bytes.
        {"half an AIFF", firstHalf("mono.aiff"), frames(486),
         cutShort + ", 1 byte into the frame after 486 frames; those are rendered"},
        // Wave64: the data chunk's pad to 8 and the chunks after it are not audio.
        {"a 1-frame Wave64, padded to 8", wave64File(wave64Format + wave64Chunk(Wave64Data, rampSamples(1))), frames(1),
         ""},
        {"a Wave64 with a chunk after its samples",
         wave64File(wave64Format + wave64Chunk(Wave64Data, rampSamples(3)) + wave64Chunk(Wave64List, "abc")), frames(3),
         ""},
        // The data chunk at byte 80: 40 of the file's head, 24 + 16 of fmt.
        {"a Wave64 data size below its 24-byte head",
         wave64File(wave64Format + wave64Chunk(Wave64Data, rampSamples(100), 10)), std::nullopt,
         "its chunk at byte 80 states 10 bytes, fewer than the 24 of its own head"},
        // A Wave64 size that no file holds is open (ffmpeg's 2^63 - 1 among
        // them: fixtures/streams).
        {"a Wave64 data size of 2^64 - 1",
         wave64File(wave64Format + wave64Chunk(Wave64Data, rampSamples(100), UINT64_MAX)), frames(100), ""},
        // A chunk before the samples whose size takes the next head to
        // within a read of the largest offset, which the system refuses to
        // read (EINVAL): the file ends there as any file ends.
        {"a Wave64 chunk before its samples of 2^63 - 256 bytes",
         wave64File(wave64Format + wave64Chunk(Wave64List, "", 0x7FFFFFFFFFFFFF00) +
                    wave64Chunk(Wave64Data, rampSamples(100))),
         std::nullopt, cutInHeader},
        // Cut inside the sample chunk's head: its size, or SSND's offset.
        {"a WAV cut in its data size", cutAfter(wav, "data", 6), std::nullopt, cutInHeader},
        {"an RF64 cut in its data size", cutAfter(rf64, "data", 6), std::nullopt, cutInHeader},
        {"a Wave64 cut in its data size", cutAfter(wave64, Wave64Data, 20), std::nullopt, cutInHeader},
        {"an AIFF cut in its SSND offset", cutAfter(aiff, "SSND", 10), std::nullopt, cutInHeader},
        {"an AIFF SSND smaller than its offset and block size",
         aiffFile(aiffChunk("COMM", monoCommon()) + soundChunk(100, 4)), std::nullopt,
         "its SSND chunk states 4 bytes, fewer than the 8 of its fields"},
        // The first of two sample chunks is the file's, whole; the second,
        // cut short, is not read.
        {"two WAV data chunks", wavFile(format + chunk("data", rampSamples(100)) + chunk("data", rampSamples(10), 200)),
         frames(100), ""},
        {"two Wave64 data chunks",
         wave64File(wave64Format + wave64Chunk(Wave64Data, rampSamples(100)) +
                    wave64Chunk(Wave64Data, rampSamples(10), 224)),
         frames(100), ""},
        {"two AIFF SSND chunks", aiffFile(aiffChunk("COMM", monoCommon()) + soundChunk(100) + soundChunk(10, 208)),
         frames(100), ""},
        // RF64's data size is its ds64 chunk's, whatever the data chunk says.
        {"an RF64 ds64 size past the end and a data size that fits",
         rf64File(ds64Chunk(400) + format + chunk("data", rampSamples(100), 200)), frames(100),
         cutShort + ", after 100 frames; those are rendered"},
        {"an RF64 ds64 size shorter than the data size",
         rf64File(ds64Chunk(100) + format + chunk("data", rampSamples(100), 200)), frames(50), ""},
        // libsndfile's RF64 reader is shown the pad byte as part of the chunk.
        {"an RF64 chunk of odd size before the samples",
         rf64File(ds64Chunk(200) + format + chunk("junk", "abc") + chunk("data", rampSamples(100), 0xFFFFFFFF)),
         frames(100), ""},
        // libsndfile, shown them, would take a data entry in a LIST chunk
        // for the samples: here as many frames as the data chunk's, from
        // other bytes, and below too few for it to open the file at all.
        // It is shown no list; the entries are named as any others.
        {"a WAV whose LIST chunk holds a data entry of as many frames",
         wavFile(format +
                 chunk("LIST", "INFO" + chunk("data", std::string(200, 'x')) + "junk" + littleEndian(0xFFFFFFF0, 4)) +
                 chunk("data", rampSamples(100))),
         frames(100), "WAV does not keep the input's INFO entries data and junk; left out"},
        {"a WAV whose LIST chunk holds a small data entry",
         wavFile(format + chunk("LIST", "INFO" + chunk("data", "xy")) + chunk("data", rampSamples(100))), frames(100),
         "WAV does not keep the input's INFO entry data; left out"},
        // libsndfile's readers of these chunks skip no pad byte. The smpl
        // chunk's 36 bytes of fields state 1 byte of sampler data (its last
        // field) after them.
        {"a WAV with an smpl chunk of odd size before its samples",
         wavFile(format + chunk("smpl", std::string(32, '\0') + littleEndian(1, 4) + "x") +
                 chunk("data", rampSamples(100))),
         frames(100), ""},
        // A PEAK chunk holds 8 bytes and 8 a channel: libsndfile, which
        // refuses one of another size or before the format chunk, is shown
        // none, and one that holds no peak of each channel is named.
        {"a WAV with a PEAK chunk of odd size before its samples",
         wavFile(format + chunk("PEAK", std::string(15, '\1')) + chunk("data", rampSamples(100))), frames(100),
         "WAV does not keep the input's PEAK chunk; left out"},
        {"a WAV with a PEAK chunk of its channel",
         wavFile(format + chunk("PEAK", littleEndian(1, 4) + std::string(12, '\0')) + chunk("data", rampSamples(100))),
         frames(100), ""},
        {"a stereo WAV with a PEAK chunk of 16 bytes",
         wavFile(chunk("fmt ", stereoFormat) + chunk("PEAK", littleEndian(1, 4) + std::string(12, '\0')) +
                 chunk("data", rampSamples(100, false, 2))),
         rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 100),
         "WAV does not keep the input's PEAK chunk; left out"},
        {"an RF64 with a PEAK chunk of odd size after its samples",
         rf64File(ds64Chunk(200, 12 + 36 + rf64WithPeak.size() - 8) + rf64WithPeak), frames(100),
         "WAV does not keep the input's PEAK chunk; left out"},
        {"an AIFF with a PEAK chunk of two channels for one",
         aiffFile(aiffChunk("COMM", monoCommon()) + aiffChunk("PEAK", bigEndian(1, 4) + std::string(20, '\0')) +
                  soundChunk(100)),
         frames(100), "WAV does not keep the input's PEAK chunk; left out"},
        {"a WAV with a PEAK chunk before its fmt chunk",
         wavFile(chunk("PEAK", littleEndian(1, 4) + std::string(12, '\0')) + format + chunk("data", rampSamples(100))),
         frames(100), ""},
        {"an AIFF with a PEAK chunk before its COMM chunk",
         aiffFile(aiffChunk("PEAK", bigEndian(1, 4) + std::string(12, '\0')) + aiffChunk("COMM", monoCommon()) +
                  soundChunk(100)),
         frames(100), ""},
        // libsndfile reads a MARK chunk's markers into its header's buffer,
        // which may end 51200 bytes in, and refuses a file whose samples it
        // then does not reach: 1800 markers of 38 bytes (ID, frame, a name
        // of 30 characters and its length) are not shown to it.
        {"an AIFF MARK chunk before samples past libsndfile's header buffer",
         aiffFile(aiffChunk("COMM", monoCommon()) + aiffChunk("MARK", bigEndian(1800, 2) + manyMarkers) +
                  soundChunk(100)),
         frames(100), "WAV does not keep the input's MARK chunk; left out"},
        {"an AIFF with an APPL chunk of odd size before its samples",
         aiffFile(aiffChunk("APPL", "abc") + aiffChunk("COMM", monoCommon()) + soundChunk(100)), frames(100),
         "WAV does not keep the input's APPL chunk; left out"},
        // Of what follows ID3 tags, only FLAC is read; libmpg123 never
        // reads MPEG audio, in a WAV either.
        {"a WAV after an ID3 tag", id3 + wav, std::nullopt,
         "its WAV header does not start the file (an ID3 tag comes first), where the host reads it"},
        {"a FLAC after an ID3 tag", id3 + readText(folder / "mono.flac"), mono, ""},
        // libsndfile alone finds the stream after neither.
        {"a FLAC after two ID3 tags", id3 + id3 + readText(folder / "mono.flac"), mono, ""},
        {"a FLAC after an empty ID3 tag", id3.substr(0, 9) + '\0' + readText(folder / "mono.flac"), mono, ""},
        {"a FLAC after 17 ID3 tags", repeated(id3, 17) + readText(folder / "mono.flac"), std::nullopt,
         "not a WAV, AIFF, FLAC, RF64 or Wave64 file: it begins as more than 16 ID3 tags before its audio"},
        // MPEG audio is named by the layer its first frame states: the 2
        // bits after the sync and version, 01 for layer III (0xF3), 10 for
        // layer II (0xFD, an MP2's MPEG-1 frame).
        {"the start of an MPEG frame", MpegFrameStart,
         std::nullopt, "not a WAV, AIFF, FLAC, RF64 or Wave64 file: it begins as MPEG audio (layer III) does"},
        {"MPEG frames after an ID3 tag", id3 + repeated(MpegFrameStart, 20), std::nullopt,
         "not a WAV, AIFF, FLAC, RF64 or Wave64 file: it begins as MPEG audio (layer III) does"},
        {"the start of an MPEG layer II frame", std::string("\xff\xfd\x90\x04", 4) + std::string(20, '\0'),
         std::nullopt, "not a WAV, AIFF, FLAC, RF64 or Wave64 file: it begins as MPEG audio (layer II) does"},
        {"an ID3 tag before no frame", id3 + "not a frame", std::nullopt,
         "not a WAV, AIFF, FLAC, RF64 or Wave64 file: it begins as MPEG audio does"},
        {"MPEG layer 3 frames in a WAV",
         wavFile(chunk("fmt ", littleEndian(0x55, 2) + MonoFormat.substr(2)) +
                 chunk("data", repeated(MpegFrameStart, 20))),
         std::nullopt, mpegInWav},
        {"MPEG layer 2 frames in a Wave64",
         wave64File(wave64Chunk(Wave64Format, littleEndian(0x50, 2) + MonoFormat.substr(2)) +
                    wave64Chunk(Wave64Data, repeated(MpegFrameStart, 20))),
         std::nullopt, "its samples are MPEG audio (format tag 0x50), which the host does not read"},
        // The extensible format's sub-format says what the samples are;
        // the centre speaker's mask 4.
        {"a Wave64 extensible fmt chunk of float samples",
         wave64File(wave64Chunk(Wave64Format, extensibleFormat(1, 44100, 32, 3, 4)) +
                    wave64Chunk(Wave64Data, rampFloats(100, 4))),
         frames(100), ""},
        {"a Wave64 extensible fmt chunk of double samples",
         wave64File(wave64Chunk(Wave64Format, extensibleFormat(1, 44100, 64, 3, 4)) +
                    wave64Chunk(Wave64Data, rampFloats(100, 8))),
         frames(100), ""},
        // Sub-format 2: Microsoft ADPCM.
        {"a Wave64 extensible fmt chunk of ADPCM samples",
         wave64File(wave64Chunk(Wave64Format, extensibleFormat(1, 44100, 4, 2, 4)) +
                    wave64Chunk(Wave64Data, rampSamples(100))),
         std::nullopt, "its extensible fmt chunk's sub-format is none of integer, float, A-law or u-law samples"},
        {"an fmt chunk of 14 bytes", wavFile(chunk("fmt ", MonoFormat.substr(0, 14)) + chunk("data", rampSamples(100))),
         std::nullopt, "its fmt chunk states 14 bytes, fewer than the 16 of its fields"},
        // The SSND chunk's 208 bytes: offset, block size and 200 of samples.
        {"an AIFF SSND offset past the chunk's end",
         aiffFile(aiffChunk("COMM", monoCommon()) +
                  aiffChunk("SSND", bigEndian(300, 4) + bigEndian(0, 4) + rampSamples(100, true))),
         std::nullopt, "its SSND chunk's offset of 300 bytes passes the chunk's end"},
        {"1001 chunks before the samples",
         wavFile(format + repeated(chunk("junk", ""), 1001) + chunk("data", rampSamples(100))), std::nullopt,
         "its header has more than 1000 chunks before its samples"},
        // One format chunk: libsndfile sizes a channel map by the first and
        // hands it out by the last.
        {"two Wave64 fmt chunks",
         wave64File(wave64Format + wave64Format + wave64Chunk(Wave64Data, rampSamples(100))), std::nullopt,
         "it has two fmt chunks"},
        {"two AIFF COMM chunks",
         aiffFile(aiffChunk("COMM", monoCommon()) + aiffChunk("COMM", monoCommon()) + soundChunk(100)), std::nullopt,
         "it has two COMM chunks"},
        // The host reads a CHAN chunk, before COMM (where ffmpeg puts it) or
        // after it, wherever that comes, or none, with a line.
        {"an AIFF CHAN chunk before COMM",
         aiffFile(aiffChunk("CHAN", monoLayout) + aiffChunk("COMM", monoCommon()) + soundChunk(100)), frames(100), ""},
        {"an AIFF CHAN chunk after SSND before COMM",
         aiffFile(soundChunk(100) + aiffChunk("CHAN", monoLayout) + aiffChunk("COMM", monoCommon())), frames(100), ""},
        {"an AIFF CHAN chunk before COMM of 1 channel for 2",
         aiffFile(aiffChunk("CHAN", monoLayout) + aiffChunk("COMM", stereoCommon) + stereoSound),
         rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 100),
         "its CHAN chunk lays out 1 channel, its COMM chunk states 2; its channel map is left out"},
        {"an AIFF CHAN chunk after COMM of 1 channel for 2",
         aiffFile(aiffChunk("COMM", stereoCommon) + aiffChunk("CHAN", monoLayout) + stereoSound),
         rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 100),
         "its CHAN chunk lays out 1 channel, its COMM chunk states 2; its channel map is left out"},
        {"an AIFF CHAN chunk before COMM too short for its fields",
         aiffFile(aiffChunk("CHAN", bigEndian(0x640001, 4)) + aiffChunk("COMM", monoCommon()) + soundChunk(100)),
         frames(100), "its CHAN chunk states 4 bytes, fewer than the 12 of its fields; its channel map is left out"},
        // A channel bitmap of no bit, and a tag of a layout that no writer
        // puts ((200 << 16) | 1).
        {"an AIFF CHAN chunk of a bitmap of no channel",
         aiffFile(aiffChunk("COMM", monoCommon()) + aiffChunk("CHAN", bigEndian(0x10000, 4) + bigEndian(0, 8)) +
                  soundChunk(100)),
         frames(100), "its CHAN chunk lays out 0 channels, its COMM chunk states 1; its channel map is left out"},
        {"an AIFF CHAN chunk of a layout the host does not map",
         aiffFile(aiffChunk("COMM", monoCommon()) + aiffChunk("CHAN", bigEndian(0xC80001, 4) + bigEndian(0, 8)) +
                  soundChunk(100)),
         frames(100), "its CHAN chunk's layout (tag 0x00C80001) is none the host maps; its channel map is left out"},
        {"a WAV whose samples come before its fmt chunk", wavFile(chunk("data", rampSamples(100)) + format),
         std::nullopt, "its data chunk comes before its fmt chunk"},
        {"an AIFF whose COMM chunk follows SSND", aiffFile(soundChunk(100) + aiffChunk("COMM", monoCommon())),
         frames(100), ""},
        {"an AIFF rate of infinity", aiffFile(aiffChunk("COMM", monoCommon(INFINITY)) + soundChunk(100)), std::nullopt,
         "its sample rate of inf" + rateRange},
        {"an AIFF rate of NaN", aiffFile(aiffChunk("COMM", monoCommon(NAN)) + soundChunk(100)), std::nullopt,
         "its sample rate is not a number"},
        {"an AIFF rate of 1e30", aiffFile(aiffChunk("COMM", monoCommon(1e30)) + soundChunk(100)), std::nullopt,
         "its sample rate of 1e+30" + rateRange},
    };
    const std::vector<std::string> before = folder.entries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(folder / "in.wav", std::ios::binary) << c.bytes;
        const InputPipe stream(c.bytes);
        const HostRun fromFile = runHost(withPlugin({"render", "--quiet", (folder / "in.wav").string(),
                                                     (folder / "file.wav").string()}),
                                         folder);
        const HostRun fromStream =
            runHost(withPlugin({"render", "--quiet", "-", (folder / "stream.wav").string()}), folder, stream.path());
        for (const auto& [run, name, output] : {std::tuple {&fromFile, (folder / "in.wav").string(), "file.wav"},
                                                {&fromStream, std::string("standard input"), "stream.wav"}}) {
            SCOPED_TRACE(name);
            // A stream cut short says so of the stream.
            std::string message = c.message;
            if (run == &fromStream && message.rfind("the file ends", 0) == 0)
                message.replace(0, std::string("the file").size(), "the stream");
            if (!c.rendered) {
                EXPECT_EQ(run->status, 1);
                EXPECT_EQ(run->err, "quellan-host: cannot read " + name + ": " + message + "\n");
                continue;
            }
            EXPECT_EQ(run->status, 0) << run->err;
            if (run->status != 0)
                continue;
            // A warning of the metadata the output does not keep names the output.
            const bool ofOutput = c.message.find(" does not keep the input's ") != std::string::npos;
            EXPECT_EQ(run->err, message.empty() ? ""
                                                : "quellan-host: warning: " +
                                                      (ofOutput ? (folder / output).string() : name) + ": " + message +
                                                      "\n");
            EXPECT_EQ(readAudio(folder / output).samples, c.rendered->samples);
            std::filesystem::remove(folder / output);
        }
        std::filesystem::remove(folder / "in.wav");
        EXPECT_EQ(folder.entries(), before);
    }
}

// A FLAC writer to a pipe cannot go back to fix the total of samples that
// its STREAMINFO states: flac copying sox's open stream states sox's open
// size of 0x7FFFF000 bytes in frames of 4 bytes, 536869888, and ffmpeg
// states none (fixtures/flac, whose README says how they were made). From
// a file or from standard input, the output holds the frames that sox
// decodes (its decode beside each fixture), the line of what was written
// counts them, and one warning line says that they are fewer than the
// total stated. A stream that states no total is rendered as its file is,
// from the copy of it that the host holds. A total smaller than the frames
// (1, of a first frame of 100) is a header field that the frames need not
// keep: every frame is rendered, as flac and ffmpeg render them, with a
// line. A copy of a frame's header after ffmpeg's frame, and bytes after it,
// is named as bytes that are no frame. A file cut inside its first frame is
// refused as holding none whole. One cut inside frame 31 of 63, or before
// it, with its last frame whole after the cut renders the 31 frames before
// the cut, silence in place of those its bytes lost (damaged, or missing
// where no byte of them is left) and the last frame, as flac -d -F does;
// one with a byte flipped inside frame 31 renders every frame, with silence
// in place of the damaged frame, and a line naming it.
TEST(QuellanHostFiles, AFlacRendersTheFramesItHoldsWhateverTotalItStates)
{
    TemporaryFolder folder;
    writeAudio(folder / "ramp.flac", rampAudio(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, 100));
    // The total: the low 36 bits of the 8 bytes from byte 18 ("fLaC", the
    // block's head, then 10 bytes of STREAMINFO).
    std::string totalOfOne = readText(folder / "ramp.flac");
    totalOfOne[21] = char(totalOfOne[21] & 0xF0);
    totalOfOne.replace(22, 4, bigEndian(1, 4));
    const std::string fixtures = testFixturesRoot() + "/Tools/Host/fixtures/flac/";
    const std::string ffmpegStream = readText(fixtures + "ffmpeg-pipe.flac");
    // Its one frame of 1000 samples starts with a header of 8 bytes (sync
    // and codes, the number, the block size less 1 in 2 bytes, the CRC-8).
    const size_t ffmpegFrame = ffmpegStream.find("\xFF\xF8");
    const std::string ffmpegHeader = ffmpegStream.substr(ffmpegFrame, 8);
    const std::string blocks = readText(fixtures + "ffmpeg-16bit-stereo-noise-block16.flac");
    const AudioData blocksDecoded = readAudio(fixtures + "ffmpeg-16bit-stereo-noise-block16.flac");
    // Its frames of 16 stereo samples start with a header of 7 bytes (see
    // AFlacsFramesEndWhereNoFrameThatDecodesFollows); the last frame forged
    // has constant subframes of 0 (7 bytes of zeros) and its CRC-16.
    const size_t middle = flacFrameAt(blocks, 31);
    const std::string lastHeader = blocks.substr(flacFrameAt(blocks, 62), 7);
    const std::string forgedLast = lastHeader + std::string(7, '\0') + flacCrc16(lastHeader + std::string(7, '\0'));
    const std::string forgedAfterCut = blocks.substr(0, middle + 20) + forgedLast;
    const std::string forgedAfterFrames = blocks.substr(0, middle) + forgedLast;
    // The forged frame's samples are 0s, as the silence before it.
    AudioData beforeCut = blocksDecoded;
    std::fill(beforeCut.samples.begin() + 31 * 16 * 2, beforeCut.samples.end(), 0.0);
    std::string flipped = blocks;
    flipped[middle + 30] = char(~flipped[middle + 30]);
    AudioData flippedDecoded = blocksDecoded;
    // Silence in place of frame 31 (see the reader's test).
    std::fill_n(flippedDecoded.samples.begin() + 31 * 16 * 2, 16 * 2, 0.0);
    struct Case {
        const char* what;
        std::string bytes;
        AudioData rendered;
        std::string warning;            // after the input's name; none: no warning
        std::string streamRefusal = ""; // of the bytes on standard input; none: rendered
        std::string fileRefusal = "";   // of the file; none: rendered
    };
    const Case cases[] = {
        {"flac's copy of sox's open stream", readText(fixtures + "flac-of-sox-pipe.flac"),
         readAudio(fixtures + "flac-of-sox-pipe.sox.wav"),
         "its STREAMINFO states 536869888 frames, more than it holds (4410); those it holds are rendered"},
        {"ffmpeg's FLAC stream, which states no total", ffmpegStream, readAudio(fixtures + "ffmpeg-pipe.sox.wav"), ""},
        {"a total of 1 of a first frame of 100", totalOfOne,
         rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 100),
         "its STREAMINFO states 1 frame, fewer than it holds (100); all are rendered"},
        {"ffmpeg's FLAC stream, then a copy of its frame's header and 100 zeros",
         ffmpegStream + ffmpegHeader + std::string(100, '\0'), readAudio(fixtures + "ffmpeg-pipe.sox.wav"),
         "bytes that are no frame follow its frames; the 1000 before them are rendered"},
        {"cut 20 bytes into its first frame", blocks.substr(0, blocks.find("\xFF\xF8") + 20), {}, "", "",
         "it holds no whole frame"},
        {"cut 20 bytes into frame 31, then its last frame forged whole", forgedAfterCut, beforeCut,
         "frames 496 to 991 are damaged; silence in their place"},
        {"cut before frame 31, then its last frame forged whole", forgedAfterFrames, beforeCut,
         "frames 496 to 991 are missing from it; silence in their place"},
        {"a byte flipped inside frame 31", flipped, flippedDecoded,
         "frames 496 to 511 are damaged; silence in their place"},
    };
    const std::string in = (folder / "in.flac").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(in, std::ios::binary) << c.bytes;
        const StreamWriter stream(c.bytes);
        const HostRun fromFile = runHost(withPlugin({"render", in, (folder / "file.wav").string()}), folder);
        const HostRun fromStream =
            runHost(withPlugin({"render", "-", (folder / "stream.wav").string()}), folder, stream.path());
        for (const auto& [run, name, output, refusal] :
             {std::tuple {&fromFile, in, "file.wav", c.fileRefusal},
              {&fromStream, std::string("standard input"), "stream.wav",
               c.streamRefusal.empty() ? c.fileRefusal : c.streamRefusal}}) {
            SCOPED_TRACE(name);
            const std::filesystem::path written = folder / output;
            if (!refusal.empty()) {
                EXPECT_EQ(run->status, 1);
                EXPECT_EQ(run->err, "quellan-host: cannot read " + name + ": " + refusal + "\n");
                EXPECT_FALSE(std::filesystem::exists(written));
                continue;
            }
            EXPECT_EQ(run->status, 0) << run->err;
            std::string warning = c.warning;
            if (const size_t file = warning.find("the file ends"); run == &fromStream && file != std::string::npos)
                warning.replace(file, std::strlen("the file"), "the stream");
            EXPECT_EQ(run->err, warning.empty() ? "" : "quellan-host: warning: " + name + ": " + warning + "\n");
            const long long frames = c.rendered.frames();
            EXPECT_EQ(run->out.rfind("Wrote " + written.string() + ": " + std::to_string(frames) +
                                         (frames == 1 ? " frame, " : " frames, "),
                                     0),
                      0u)
                << run->out;
            EXPECT_EQ(readAudio(written).samples, c.rendered.samples);
            std::filesystem::remove(written);
        }
    }
}

// A render reads a FLAC's bytes once, from a file and from a pipe (whose
// copy it reads): its frames in order are mapped as they are decoded. Its
// reads from the system (QUELLAN_HOST_IO_LOG, each of a block of
// BufferedFile::BlockBytes) are the file's blocks once and six more at most
// (its start, read for its header and its metadata, the last block read
// again where the frames in order end and the map goes on, and a block of
// the output read back), where an open for its format before the one for
// its render would read it whole again. A FLAC cut short (as an interrupted
// download is) or tagged after its frames (an ID3v1 tag) is read the same
// way, in a batch as alone: three tagged FLACs with --jobs 1, of which the
// check of their formats maps none and the second and third are opened
// again by their jobs (their start and metadata read again, a block or two
// more each), each output a FLAC whose read-back maps it (a block more).
// White noise of 24 bits, which FLAC does not compress: 3 MiB, 13 blocks.
TEST(QuellanHostFiles, ARenderReadsAFlacOnce)
{
    TemporaryFolder folder;
    constexpr long long Frames = (3 << 20) / 6;
    AudioData noise {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 2, std::vector<double>(2 * Frames)};
    std::mt19937 random {1};
    std::uniform_real_distribution<double> sample(-1, 1);
    for (double& value : noise.samples)
        value = sample(random);
    const std::filesystem::path whole = folder / "whole.flac";
    writeAudio(whole, noise);
    const std::string bytes = readText(whole);
    const AudioData decoded = readAudio(whole);
    const size_t blocks = (bytes.size() + tul::host::BufferedFile::BlockBytes - 1) / tul::host::BufferedFile::BlockBytes;
    // Cut 20000 bytes short, inside its last frame (4096 stereo samples of
    // 24 bits, some 24 KiB), whose header is whole: silence in its place up
    // to the total; tagged: "TAG" and the tag's 125 bytes of fields.
    const std::string cut = bytes.substr(0, bytes.size() - 20000);
    const std::string tagged = bytes + "TAG" + std::string(125, '\0');
    std::vector<std::string> batch;
    for (const char* name : {"a.flac", "b.flac", "c.flac"}) {
        batch.push_back((folder / name).string());
        std::ofstream(batch.back(), std::ios::binary) << tagged;
    }
    const std::string out = (folder / "out.wav").string();
    const std::string outFolder = (folder / "out").string();
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string stream; // on standard input
        size_t mostReads;
    };
    const Case cases[] = {
        {"a FLAC taken at its total", {whole.string(), out}, "", blocks + 6},
        {"a FLAC taken at its total, from a pipe", {"-", out}, bytes, blocks + 6},
        {"a FLAC cut short", {(folder / "cut.flac").string(), out}, "", blocks + 6},
        {"a FLAC cut short, from a pipe", {"-", out}, cut, blocks + 6},
        {"three tagged FLACs, --jobs 1", {"--out-dir", outFolder, "--jobs", "1", batch[0], batch[1], batch[2]}, "",
         3 * (blocks + 7) + 5},
    };
    std::ofstream(folder / "cut.flac", std::ios::binary) << cut;
    const std::string log = (folder / "calls.log").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(log);
        std::optional<StreamWriter> stream;
        if (!c.stream.empty())
            stream.emplace(c.stream);
        std::vector<std::string> arguments = {"render", "--quiet"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        HostRun run;
        {
            const HostEnvironment logged("QUELLAN_HOST_IO_LOG", log);
            run = runHost(withPlugin(arguments), folder, stream ? stream->path() : "");
        }
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> outputs =
            c.arguments[0] == "--out-dir"
                ? std::vector<std::string> {outFolder + "/a.flac", outFolder + "/b.flac", outFolder + "/c.flac"}
                : std::vector<std::string> {out};
        // Every frame whole, the cut one's silence.
        const size_t cutFrame = c.stream == cut || c.arguments[0] == (folder / "cut.flac").string()
                                    ? size_t(Frames % 4096 ? Frames % 4096 : 4096) * 2
                                    : 0;
        for (const std::string& output : outputs) {
            const std::vector<double> samples = readAudio(output).samples;
            ASSERT_EQ(samples.size(), decoded.samples.size());
            EXPECT_TRUE(std::equal(samples.begin(), samples.end() - long(cutFrame), decoded.samples.begin())) << output;
            EXPECT_TRUE(std::all_of(samples.end() - long(cutFrame), samples.end(), [](double v) { return v == 0; }))
                << output;
        }
        std::istringstream calls(readText(log));
        size_t reads = 0;
        std::string kind;
        for (size_t callBytes; calls >> kind >> callBytes;)
            reads += kind == "read";
        EXPECT_LE(reads, c.mostReads);
    }
}

// A file cut at any byte of its header, or before its first whole frame,
// is refused: at 0 bytes as empty, before its first 4 bytes as no audio
// file; inside its header (its form type, a chunk's head, a size, the
// fields of fmt, ds64, COMM or SSND) as ending there; inside its first frame
// as cut short. One cut later in its samples renders the whole frames it
// holds, the clean file's, with a line that says where it ends.
TEST(QuellanHostFiles, AFileCutShortIsRefusedBeforeItsFirstWholeFrame)
{
    TemporaryFolder folder;
    struct Case {
        const char* what;
        std::string bytes;
        size_t samples; // where the samples start
    };
    const Case cases[] = {
        {"WAV", madeWav(), madeWav().find("data") + 8},
        {"RF64", madeRf64(), madeRf64().find("data") + 8},
        {"Wave64", madeWave64(), madeWave64().find(Wave64Data) + 24},
        // SSND's head, offset and block size come before the samples.
        {"AIFF", madeAiff(), madeAiff().find("SSND") + 16},
        {"RIFX", madeRifx(), madeRifx().find("data") + 8},
    };
    // "RIFF", "RF64", Wave64's "riff", "FORM" or "RIFX": a file that has
    // them has begun its header.
    constexpr size_t KindBytes = 4;
    // Every cut of a file in one batch: a line for each, in the inputs'
    // order, and nothing written but the cuts' in the samples, of 16-bit
    // mono: 50 frames, and 99 frames and a byte.
    const std::filesystem::path out = folder / "out";
    const std::map<size_t, std::pair<long long, std::string>> rendered = {
        {100, {50, "after 50 frames"}}, {199, {99, "1 byte into the frame after 99 frames"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.bytes.size(), c.samples + 200);
        std::vector<size_t> cuts(c.samples + 1);
        std::iota(cuts.begin(), cuts.end(), 0);
        cuts.insert(cuts.end(), {c.samples + 1, c.samples + 100, c.samples + 199});
        std::vector<std::string> arguments = {"render", "--quiet", "--out-dir", out.string()};
        std::vector<std::string> expected;
        const std::string cutShort = "the file ends before the samples its header announces";
        for (const size_t cut : cuts) {
            const std::string in = (folder / ("cut-" + std::to_string(cut) + ".wav")).string();
            std::ofstream(in, std::ios::binary) << c.bytes.substr(0, cut);
            arguments.push_back(in);
            if (const auto held = rendered.find(cut - c.samples); cut > c.samples && held != rendered.end()) {
                expected.push_back("quellan-host: warning: " + in + ": " + cutShort + ", " + held->second.second +
                                   "; those are rendered");
                continue;
            }
            const std::string problem = cut == 0           ? "it is empty"
                                        : cut < KindBytes ? "not a WAV, AIFF, FLAC, RF64 or Wave64 file"
                                        : cut < c.samples ? "the file ends inside its header"
                                                          : cutShort;
            expected.push_back("quellan-host: cannot read " + in + ": " + problem);
        }
        const HostRun run = runHost(withPlugin(arguments), folder);
        EXPECT_EQ(run.status, 1);
        std::istringstream lines(run.err);
        std::string line;
        for (size_t i = 0; i < cuts.size(); ++i) {
            SCOPED_TRACE("cut to " + std::to_string(cuts[i]) + " bytes");
            ASSERT_TRUE(std::getline(lines, line));
            EXPECT_EQ(line.rfind(expected[i], 0), 0u) << line;
        }
        EXPECT_FALSE(std::getline(lines, line)) << line;
        std::ofstream(folder / "clean.wav", std::ios::binary) << c.bytes;
        const AudioData clean = readAudio(folder / "clean.wav");
        std::vector<std::string> outputs;
        for (const auto& [cut, held] : rendered) {
            const std::string name = "cut-" + std::to_string(c.samples + cut) + ".wav";
            outputs.push_back(name);
            const AudioData output = readAudio(out / name);
            ASSERT_EQ(output.frames(), held.first);
            EXPECT_TRUE(std::equal(output.samples.begin(), output.samples.end(), clean.samples.begin()));
        }
        std::vector<std::string> written;
        for (const auto& entry : std::filesystem::directory_iterator(out))
            written.push_back(entry.path().filename().string());
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, outputs);
        std::filesystem::remove_all(out);
        for (const std::string& in : std::vector(arguments.begin() + 4, arguments.end()))
            std::filesystem::remove(in);
    }
}

// Writers put chunks after the samples too (a WAV's LIST, bext and cue, an
// AIFF's MARK and NAME): they are not audio, and what the host keeps of them
// reaches the output as when they come first.
TEST(QuellanHostFiles, ChunksAfterTheSamplesAreKeptAndNotRead)
{
    TemporaryFolder folder;
    // The chunks of a file libsndfile wrote, those of `moved` put last.
    const auto withChunksLast = [](const std::string& bytes, const std::vector<std::string>& moved, bool big) {
        std::string kept = bytes.substr(8, 4);
        std::string last;
        for (size_t at = 12; at + 8 <= bytes.size();) {
            uint64_t size = 0;
            for (int i = 0; i < 4; ++i)
                size |= uint64_t(uint8_t(bytes[at + 4 + (big ? 3 - i : i)])) << (8 * i);
            const std::string whole = bytes.substr(at, 8 + size + size % 2);
            const bool isMoved = std::find(moved.begin(), moved.end(), whole.substr(0, 4)) != moved.end();
            (isMoved ? last : kept) += whole;
            at += whole.size();
        }
        const std::string body = kept + last;
        return bytes.substr(0, 4) + (big ? bigEndian(body.size(), 4) : littleEndian(body.size(), 4)) + body;
    };
    struct Case {
        const char* name;
        int format;
        std::vector<std::string> moved;
        bool big;
    };
    const Case cases[] = {
        {"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, {"LIST", "bext", "cue "}, false},
        {"in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, {"MARK", "NAME"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeAudio(folder / c.name, rampAudio(c.format, 44100, 2, 1000), [](SNDFILE* file) {
            sf_set_string(file, SF_STR_TITLE, "take");
            SF_BROADCAST_INFO broadcast {};
            std::strcpy(broadcast.description, "take 3");
            sf_command(file, SFC_SET_BROADCAST_INFO, &broadcast, sizeof broadcast);
            setCuePoint(file, 100);
        });
        const std::string first = readText(folder / c.name);
        const std::string last = withChunksLast(first, c.moved, c.big);
        ASSERT_EQ(last.size(), first.size());
        ASSERT_NE(last, first);
        HostRun run = runHost(withPlugin({"render", "--quiet", (folder / c.name).string(),
                                          (folder / "first.wav").string()}),
                              folder);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string expected = readText(folder / "first.wav");
        std::ofstream(folder / c.name, std::ios::binary) << last;
        run = runHost(withPlugin({"render", "--quiet", (folder / c.name).string(), (folder / "last.wav").string()}),
                      folder);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(readText(folder / "last.wav") == expected);
        const InputPipe stream(last);
        run = runHost(withPlugin({"render", "--quiet", "-", (folder / "stream.wav").string()}), folder, stream.path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(readText(folder / "stream.wav") == expected);
        // The output carries the title, the broadcast info and the cue point.
        SF_INFO info {};
        SNDFILE* file = sf_open((folder / "last.wav").c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        const char* title = sf_get_string(file, SF_STR_TITLE);
        EXPECT_STREQ(title ? title : "", "take");
        uint32_t cueCount = 0;
        EXPECT_EQ(sf_command(file, SFC_GET_CUE_COUNT, &cueCount, sizeof cueCount), SF_TRUE);
        EXPECT_EQ(cueCount, 1u);
        sf_close(file);
    }
}

// A finished RF64 of no frames states its RIFF size in its ds64 chunk
// beside a data size of 0 (libsndfile writes one): the chunks after its
// data chunk are its metadata, not audio. ffmpeg writing to a pipe leaves
// both sizes 0, and the length is open: all that follows is samples.
TEST(QuellanHostFiles, AFinishedRf64OfNoFramesRendersNoneAndKeepsTheChunksAfterItsData)
{
    TemporaryFolder folder;
    const std::string list = chunk("LIST", "INFO" + chunk("INAM", "take") + chunk("ITCH", "Lavc59.37.100"));
    // The file's 12 bytes of head, the ds64 chunk's 36, then the rest.
    const std::string rest = chunk("fmt ", MonoFormat) + chunk("data", "", 0xFFFFFFFF) + list;
    const std::string finished = rf64File(ds64Chunk(0, 12 + 36 + rest.size() - 8) + rest);
    const std::string piped = rf64File(ds64Chunk(0) + rest);
    const std::string out = (folder / "out.wav").string();
    for (const bool fromStream : {false, true}) {
        SCOPED_TRACE(fromStream ? "from a pipe" : "from a file");
        const std::string name = fromStream ? "standard input" : (folder / "in.rf64").string();
        std::ofstream(folder / "in.rf64", std::ios::binary) << finished;
        const InputPipe stream(finished);
        HostRun run = runHost(withPlugin({"render", "--quiet", fromStream ? "-" : name, out}), folder,
                              fromStream ? stream.path() : "");
        ASSERT_EQ(run.status, 0) << run.err;
        // libsndfile keeps the title; the other entry is named.
        EXPECT_EQ(run.err,
                  "quellan-host: warning: " + out + ": WAV does not keep the input's INFO entry ITCH; left out\n");
        SF_INFO info {};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(info.frames, 0);
        const char* title = sf_get_string(file, SF_STR_TITLE);
        EXPECT_STREQ(title ? title : "", "take");
        sf_close(file);

        // 16-bit mono frames of the bytes after the data chunk's head.
        std::ofstream(folder / "in.rf64", std::ios::binary) << piped;
        const InputPipe pipedStream(piped);
        run = runHost(withPlugin({"render", "--quiet", fromStream ? "-" : name, out}), folder,
                      fromStream ? pipedStream.path() : "");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(readAudio(out).frames(), static_cast<long long>(list.size() / 2));
    }
}

namespace {

// Runs a command line of bash in a process group of its own, for at most
// waitUntil's time: a run that has not ended by then is killed with every
// process of its line, and `ended` is false. `inChild` is run before bash,
// as HostStart's.
HostRun runBounded(const std::string& command, const TemporaryFolder& folder, bool& ended,
                   const std::function<void()>& inChild = {})
{
    const std::string base = folder.path().string() + ".run";
    HostStart shell;
    shell.program = "/bin/bash";
    shell.inChild = inChild;
    const pid_t child = startHost({"-c", command}, base, shell);
    ended = endedOrKilled(child, true);
    return finishHost(child, base);
}

} // namespace

// A stream is decided on as its bytes arrive, and copied into $TMPDIR no
// further than the reading has come: endless bytes that begin as no audio
// (on standard input, or a character device named as the input) are
// refused at once; a header that states its length is read up to its
// form's end, with the chunks after its samples, whatever follows (its
// writer ends as the host leaves the pipe); a form size short of the
// samples, or left open, ends the file with them; and an open length is
// read to the end.
TEST(QuellanHostFiles, AStreamIsReadAsItArrivesAndNoFurtherThanItsHeaderNeeds)
{
    TemporaryFolder folder, temporary;
    const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
    const std::string host = quoted(QUELLAN_HOST) + " render --quiet --plugin " + quoted(fixture("healthy"));
    const std::string out = (folder / "out.wav").string();
    const auto frames = [](long long count) { return rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, count); };
    const auto file = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return quoted((folder / name).string());
    };
    const std::string titled =
        wavFile(chunk("fmt ", MonoFormat) + chunk("data", rampSamples(100)) + chunk("LIST", "INFO" + chunk("INAM", "take")));
    // A RIFF size of 4 (the form type alone), and the -1 of streaming
    // writers.
    const std::string shortForm = "RIFF" + littleEndian(4, 4) + madeWav().substr(8);
    const std::string openForm = "RIFF" + littleEndian(0xFFFFFFFF, 4) + madeWav().substr(8);
    // An open length of 300000 frames, 600000 bytes: more than two of the
    // copy's blocks.
    writeAudio(folder / "long.wav", frames(300000));
    const std::string openLength = withOpenLength(readText(folder / "long.wav"));
    const std::string notAudio = "quellan-host: cannot read standard input: not a WAV, AIFF, FLAC, RF64 or Wave64 file\n";
    struct Case {
        const char* what;
        std::string command; // OUT stands for the output
        std::string err;     // its refusal, or empty for a render
        std::optional<AudioData> rendered;
        std::string title = "";
    };
    const Case cases[] = {
        {"endless bytes that are no audio", "yes | " + host + " - OUT", notAudio, std::nullopt},
        {"/dev/zero named as the input", host + " /dev/zero OUT",
         "quellan-host: cannot read /dev/zero: not a WAV, AIFF, FLAC, RF64 or Wave64 file\n", std::nullopt},
        {"a WAV of stated length, a chunk after its samples, then bytes without end",
         "{ cat " + file("titled.wav", titled) + "; yes; } | " + host + " - OUT", "", frames(100), "take"},
        {"an AIFF of stated length, then zeros without end",
         "{ cat " + file("made.aiff", madeAiff()) + "; cat /dev/zero; } | " + host + " - OUT", "", frames(100)},
        {"a RIFF size short of the samples, then bytes without end",
         "{ cat " + file("short-form.wav", shortForm) + "; yes; } | " + host + " - OUT", "", frames(100)},
        {"a RIFF size left open, then bytes without end",
         "{ cat " + file("open-form.wav", openForm) + "; yes; } | " + host + " - OUT", "", frames(100)},
        {"an open length", "cat " + file("open.wav", openLength) + " | " + host + " - OUT", "", frames(300000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string command = c.command;
        command.replace(command.find("OUT"), 3, quoted(out));
        bool ended = false;
        const HostRun run = runBounded(command, folder, ended);
        EXPECT_TRUE(ended);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, c.rendered ? 0 : 1);
        EXPECT_EQ(std::filesystem::exists(out), c.rendered.has_value());
        if (c.rendered && run.status == 0) {
            EXPECT_EQ(readAudio(out).samples, c.rendered->samples);
            SF_INFO info {};
            SNDFILE* rendered = sf_open(out.c_str(), SFM_READ, &info);
            ASSERT_NE(rendered, nullptr);
            const char* title = sf_get_string(rendered, SF_STR_TITLE);
            EXPECT_EQ(title ? title : "", c.title);
            sf_close(rendered);
        }
        std::filesystem::remove(out);
        EXPECT_EQ(temporary.entries(), std::vector<std::string> {});
    }

    // A FIFO and a link to it in one batch of two jobs: both read the one
    // copy of its stream, on threads of their own.
    const std::filesystem::path fifo = folder / "fifo.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(fifo, folder / "link.wav");
    const std::filesystem::path outDir = folder / "outputs";
    bool ended = false;
    const HostRun batch = runBounded("{ cat " + file("titled.wav", titled) + "; yes; } > " + quoted(fifo.string()) +
                                         " & " + host + " --jobs 2 --out-dir " + quoted(outDir.string()) + " " +
                                         quoted(fifo.string()) + " " + quoted((folder / "link.wav").string()) +
                                         "; status=$?; wait; exit $status",
                                     folder, ended);
    EXPECT_TRUE(ended);
    EXPECT_EQ(batch.status, 0) << batch.err;
    for (const char* name : {"fifo.wav", "link.wav"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readAudio(outDir / name).samples, frames(100).samples);
    }
}

// A stream's copy that $TMPDIR has no room for is refused as such, from
// standard input and from a FIFO named as the input alike; one that passes
// a shell's file-size limit (1024 KiB, below the 2 MB of samples) names the
// limit, which leaves TMPDIR room.
TEST(QuellanHostFiles, AStreamsCopyWithoutRoomInTheTemporaryFolderOrPastTheFileSizeLimitIsRefusedAsSuch)
{
    TemporaryFolder folder, temporary;
    const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
    writeAudio(folder / "long.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 1000000));
    const std::string fifo = (folder / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string host = quoted(QUELLAN_HOST) + " render --quiet --plugin " + quoted(fixture("healthy"));
    const std::string longWav = quoted((folder / "long.wav").string());
    const std::string out = quoted((folder / "out.wav").string());
    struct Case {
        const char* what;
        std::string command;
        std::string name;
    };
    const Case cases[] = {
        {"standard input", "cat " + longWav + " | " + host + " - " + out, "standard input"},
        {"a FIFO", "cat " + longWav + " > " + quoted(fifo) + " & " + host + " " + quoted(fifo) + " " + out, fifo},
    };
    struct Limit {
        const char* what;
        std::string shell;
        std::function<void()> inChild;
        std::string reason;
    };
    const Limit limits[] = {
        {"a full TMPDIR", "", fullDiskAt(temporary.path()), "no room for its copy in TMPDIR (No space left on device)"},
        {"ulimit -f", "trap '' XFSZ; ulimit -f 1024; ", {},
         "its copy in TMPDIR passes the file-size limit of 1024 KiB (ulimit -f)"},
    };
    for (const Limit& limit : limits) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + limit.what);
            bool ended = false;
            // SIGXFSZ ignored, the write fails with EFBIG instead of ending
            // the host.
            const HostRun run = runBounded(limit.shell + c.command + "; status=$?; wait; exit $status", folder,
                                           ended, limit.inChild);
            if (run.status == NoFullDisk)
                GTEST_SKIP() << "no tmpfs can be mounted here";
            EXPECT_TRUE(ended);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "quellan-host: cannot read " + c.name + ": " + limit.reason + "\n");
            EXPECT_EQ(folder.entries(), (std::vector<std::string> {"fifo", "long.wav"}));
            EXPECT_EQ(temporary.entries(), std::vector<std::string> {});
        }
    }
}

// A stream is copied no further than its reading can need: a header that
// runs past 32 MiB before its samples (by a chunk's size, or an AIFF SSND
// chunk's offset), or before an AIFF's COMM chunk after them, more than 16
// ID3 tags, and a FLAC stream that has no STREAMINFO are refused before the
// copy takes what follows; the chunks after the samples are copied no
// further than 32 MiB past them, whatever size the form states. Each
// stream goes on for 2 MiB after its head, past a file-size limit of 1 MiB
// (standing for a full TMPDIR) that a whole copy meets and the bounded one
// does not (its first blocks of 256 KiB): the host answers in its own
// words, never of its copy's room, but for a FLAC stream, whose frames may
// go on to its end whatever total its STREAMINFO states (every frame it
// holds is rendered): it is copied whole, and meets the limit. A file of
// the same bytes is read alike, but that its header has no bound.
TEST(QuellanHostFiles, AStreamIsCopiedNoFurtherThanItsReadingCanNeed)
{
    TemporaryFolder folder, temporary;
    const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
    const AudioData ramp = rampAudio(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, 1000);
    writeAudio(folder / "ramp.flac", ramp);
    const std::string flac = readText(folder / "ramp.flac");
    constexpr size_t TailBytes = 2 << 20;
    constexpr rlim_t Limit = 1 << 20;
    // The head, then `pattern` again and again for TailBytes.
    const auto goingOn = [](const std::string& head, const std::string& pattern) {
        std::string bytes = head;
        while (bytes.size() < head.size() + TailBytes)
            bytes += pattern;
        return bytes;
    };
    const std::string zeros(64 * 1024, '\0');
    // An ID3v2.4 tag of 10 bytes whose flags (0x10) say that a footer of 10
    // bytes follows it, which its size does not count; an empty ID3v2.3 tag,
    // 10 bytes of head; and a JUNK chunk that states 256 MiB (0x10000000)
    // after a RIFF size left open.
    const std::string footedTag = std::string("ID3\4\0\x10", 6) + bigEndian(10, 4) + std::string(10, 'x') +
                                  std::string("3DI\4\0\x10", 6) + bigEndian(10, 4);
    const std::string emptyTag("ID3\3\0\0\0\0\0\0", 10);
    const std::string hugeJunk = "RIFF" + littleEndian(0xFFFFFFFF, 4) + "WAVE" + "JUNK" + littleEndian(0x10000000, 4);
    // After the samples: an RF64 whose ds64 chunk states a RIFF size of 1
    // TiB, and an AIFF whose COMM chunk would follow its samples, each with
    // a JUNK chunk there that states 4 GiB.
    const std::string junkAfter = "JUNK" + littleEndian(0xFFFFFFF0, 4);
    const std::string hugeRf64 = rf64File(ds64Chunk(200, uint64_t(1) << 40) + chunk("fmt ", MonoFormat) +
                                          chunk("data", rampSamples(100), 0xFFFFFFFF)) +
                                 junkAfter;
    const std::string commAfterJunk = aiffFile(soundChunk(100)) + "JUNK" + bigEndian(0xFFFFFFF0, 4);
    // An AIFF whose SSND chunk's offset field puts its samples 0xFFFFFF00
    // bytes (4 GiB less 256) past its 8 bytes of fields, in a chunk that
    // holds them and 100 frames (0xFFFFFFD0 bytes in all).
    const std::string farSamples =
        aiffFile(aiffChunk("COMM", monoCommon()) +
                 aiffChunk("SSND", bigEndian(0xFFFFFF00, 4) + bigEndian(0, 4), 8 + 0xFFFFFF00 + 200));
    const std::string pastBound = "its header runs past 32 MiB before its samples, more than the host keeps of a stream's";
    const std::string noLength = "its STREAMINFO states 0 bytes, fewer than the 34 it takes";
    const std::string copyPassesLimit = "its copy in TMPDIR passes the file-size limit of 1024 KiB (ulimit -f)";
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<AudioData> rendered; // none: refused
        std::string refusal = "";
        std::optional<std::string> fileRefusal = std::nullopt; // a file's, where it differs; empty: rendered
    };
    const Case cases[] = {
        // Its frames are mapped, up to the zeros after them.
        {"a FLAC stream, then zeros", goingOn(flac, zeros), ramp, copyPassesLimit, ""},
        {"a FLAC stream after an ID3v2.4 tag with a footer, then zeros", goingOn(footedTag + flac, zeros), ramp,
         copyPassesLimit, ""},
        {"ffmpeg's FLAC stream, which states no total, then zeros",
         goingOn(readText(testFixturesRoot() + "/Tools/Host/fixtures/flac/ffmpeg-pipe.flac"), zeros),
         readAudio(testFixturesRoot() + "/Tools/Host/fixtures/flac/ffmpeg-pipe.sox.wav"), copyPassesLimit, ""},
        {"fLaC, then zeros", goingOn("fLaC", zeros), std::nullopt, noLength},
        {"a JUNK chunk of 256 MiB before the samples, then zeros", goingOn(hugeJunk, zeros), std::nullopt, pastBound,
         "the file ends inside its header"},
        {"an AIFF whose SSND offset puts its samples 4 GiB on, then zeros", goingOn(farSamples, zeros), std::nullopt,
         pastBound, "the file ends inside its header"},
        {"an RF64 of 1 TiB by its ds64 chunk, a JUNK chunk of 4 GiB after its samples", goingOn(hugeRf64, zeros),
         rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 100)},
        {"an AIFF with a JUNK chunk of 4 GiB after its samples, where its COMM chunk would follow",
         goingOn(commAfterJunk, zeros), std::nullopt,
         "its header runs past 32 MiB after its samples before its COMM chunk, more than the host keeps of a "
         "stream's",
         "it has no COMM chunk"},
        {"empty ID3 tags", goingOn("", emptyTag), std::nullopt,
         "not a WAV, AIFF, FLAC, RF64 or Wave64 file: it begins as more than 16 ID3 tags before its audio"},
    };
    const std::string in = (folder / "in").string();
    const std::string base = folder.path().string() + ".run";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamWriter stream(c.bytes);
        HostStart start;
        start.input = stream.path();
        start.inChild = fileSizeLimit(Limit);
        const pid_t host = startHost(withPlugin({"render", "--quiet", "-", (folder / "stream.wav").string()}), base, start);
        stream.closeReader();
        const HostRun fromStream = finishHost(host, base);
        std::ofstream(in, std::ios::binary) << c.bytes;
        const HostRun fromFile = runHost(withPlugin({"render", "--quiet", in, (folder / "file.wav").string()}), folder);
        for (const auto& [run, name, output, refusal] :
             {std::tuple {&fromStream, std::string("standard input"), "stream.wav", c.refusal},
              {&fromFile, in, "file.wav", c.fileRefusal.value_or(c.refusal)}}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(run->err, refusal.empty() ? "" : "quellan-host: cannot read " + name + ": " + refusal + "\n");
            EXPECT_EQ(run->status, refusal.empty() ? 0 : 1);
            EXPECT_EQ(std::filesystem::exists(folder / output), refusal.empty());
            if (refusal.empty() && run->status == 0) {
                EXPECT_EQ(readAudio(folder / output).samples, c.rendered->samples);
            }
            std::filesystem::remove(folder / output);
        }
        std::filesystem::remove(in);
        EXPECT_EQ(temporary.entries(), std::vector<std::string> {});
    }
}

// A stream whose format chunk states what the host does not render (9
// channels, a rate of 1 or 2 Hz), or whose header libsndfile does not read
// (16-bit float, integers of 64 or 0 bits, IMA ADPCM of 3 channels, an
// AIFF-C of a compression it does not know), is refused before the samples
// that its header states (200 MB) are copied: the first at its format
// chunk, the others as its header reaches the samples. The 300 MiB of zeros
// that follow (`head -c 300M /dev/zero`) pass neither a file-size limit of
// 64 MiB (`ulimit -f 65536`) nor into TMPDIR, and the writer, on standard
// input or a FIFO, is let go after its first blocks, as a stream refused at
// its first bytes is. The refusal is in the words of a file's of the same
// header, whether it holds the few samples it states or ends before the
// many.
TEST(QuellanHostFiles, AStreamOfAFormatTheHostDoesNotRenderIsRefusedBeforeItsSamplesAreCopied)
{
    TemporaryFolder folder, temporary;
    const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
    constexpr uint64_t StatedBytes = 200000000;
    constexpr size_t ZeroBytes = size_t(300) << 20;
    constexpr rlim_t Limit = rlim_t(64) << 20;
    // The file's samples: whole frames of every format below (3 blocks of
    // 768 bytes of IMA ADPCM, 128 frames of 9 channels of 16 bits).
    constexpr uint64_t FileBytes = 2304;
    // The header read, the copy has taken a pipe's worth of bytes (64 KiB)
    // or a block of its own (256 KiB): the writer has written the pipe's
    // worth more at most.
    constexpr size_t MostWritten = size_t(1) << 20;
    // A WAV's fmt chunk's fields: the format tag, channels, rate, bits and
    // block align (the bytes a second follow from them).
    struct WavFormat {
        uint64_t tag, channels, rate, bits, blockAlign;
    };
    // WAV and AIFF heads whose samples' chunk states `stated` bytes, none of
    // which follow; an AIFF-C's COMM chunk has a compression type and an
    // empty name.
    const auto wavHead = [](const WavFormat& format, uint64_t stated) {
        const std::string formatChunk =
            chunk("fmt ", littleEndian(format.tag, 2) + littleEndian(format.channels, 2) +
                              littleEndian(format.rate, 4) + littleEndian(format.rate * format.blockAlign, 4) +
                              littleEndian(format.blockAlign, 2) + littleEndian(format.bits, 2));
        return "RIFF" + littleEndian(4 + formatChunk.size() + 8 + stated, 4) + "WAVE" + formatChunk + "data" +
               littleEndian(stated, 4);
    };
    const auto aiffHead = [](uint64_t channels, double rate, const std::string& compression, uint64_t stated) {
        const std::string common = aiffChunk(
            "COMM", bigEndian(channels, 2) + bigEndian(stated / (2 * channels), 4) + bigEndian(16, 2) +
                        extended(rate) + (compression.empty() ? "" : compression + std::string(2, '\0')));
        return "FORM" + bigEndian(4 + common.size() + 16 + stated, 4) + (compression.empty() ? "AIFF" : "AIFC") +
               common + "SSND" + bigEndian(8 + stated, 4) + bigEndian(0, 8);
    };
    struct Case {
        const char* what;
        std::function<std::string(uint64_t stated)> head;
        std::string refusal;
    };
    const auto wav = [&](const WavFormat& format) { return [=](uint64_t stated) { return wavHead(format, stated); }; };
    const auto aiff = [&](uint64_t channels, double rate, const std::string& compression) {
        return [=](uint64_t stated) { return aiffHead(channels, rate, compression, stated); };
    };
    const std::string unimplemented = "libsndfile does not read its header (File contains data in an unimplemented "
                                      "format.)";
    const Case cases[] = {
        {"a WAV of 9 channels", wav({1, 9, 44100, 16, 18}), "its 9 channels are more than 8, the most the host renders"},
        {"a WAV of 1 Hz", wav({1, 1, 1, 16, 2}), "its rate of 1 Hz is below 3 Hz, the least the host renders"},
        {"an AIFF of 2 Hz", aiff(1, 2, ""), "its rate of 2 Hz is below 3 Hz, the least the host renders"},
        {"a WAV of 16-bit float", wav({3, 1, 44100, 16, 2}),
         "libsndfile does not read its header (Unspecified internal error.)"},
        {"a WAV of 64-bit integers", wav({1, 1, 44100, 64, 8}), unimplemented},
        {"a WAV of 0-bit integers", wav({1, 1, 44100, 0, 2}), unimplemented},
        {"a WAV of 3 channels of IMA ADPCM", wav({0x11, 3, 44100, 4, 768}),
         "libsndfile does not read its header (Error in ADPCM WAV file. Invalid number of channels.)"},
        {"an AIFF-C of a compression libsndfile does not know", aiff(1, 44100, "QLNX"), unimplemented},
    };
    const std::string fifo = (folder / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string in = (folder / "in").string();
    const std::string out = (folder / "out.wav").string();
    const std::string base = folder.path().string() + ".run";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A file that ends before the samples it states is refused alike:
        // the stream refused is not known to end short of them.
        for (const uint64_t stated : {FileBytes, StatedBytes}) {
            std::ofstream(in, std::ios::binary) << c.head(stated) + std::string(FileBytes, '\0');
            const HostRun fromFile = runHost(withPlugin({"render", "--quiet", in, out}), folder);
            EXPECT_EQ(fromFile.err, "quellan-host: cannot read " + in + ": " + c.refusal + "\n");
        }
        for (const bool named : {false, true}) {
            SCOPED_TRACE(named ? "in a FIFO" : "on standard input");
            std::optional<StreamWriter> writer;
            HostStart start;
            start.inChild = fileSizeLimit(Limit);
            if (named) {
                writer.emplace(c.head(StatedBytes), ZeroBytes, fifo);
            } else {
                writer.emplace(c.head(StatedBytes), ZeroBytes);
                start.input = writer->path();
            }
            const pid_t host = startHost(withPlugin({"render", "--quiet", named ? fifo : "-", out}), base, start);
            writer->closeReader();
            const HostRun run = finishHost(host, base);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err,
                      "quellan-host: cannot read " + (named ? fifo : "standard input") + ": " + c.refusal + "\n");
            EXPECT_TRUE(waitUntil([&] { return writer->ended(); }));
            EXPECT_LT(writer->finish(), MostWritten);
            EXPECT_FALSE(std::filesystem::exists(out));
            EXPECT_EQ(temporary.entries(), std::vector<std::string> {});
        }
    }
}

TEST(QuellanHostFiles, OutDirIsMadeWithItsParentsAndNamesOutputsAfterTheInputs)
{
    TemporaryFolder folder;
    const AudioData wav = rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 500);
    const AudioData flac = rampAudio(SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100, 1, 700);
    writeAudio(folder / "one.wav", wav);
    writeAudio(folder / "two.flac", flac);
    // A broadcast WAV's and an AIFF-C's extensions; libsndfile writes float
    // AIFF as AIFF-C.
    writeAudio(folder / "three.bwf", wav);
    writeAudio(folder / "four.aifc", rampAudio(SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 44100, 2, 300));
    const std::vector<std::string> inputs = {(folder / "one.wav").string(), (folder / "two.flac").string(),
                                             (folder / "three.bwf").string(), (folder / "four.aifc").string()};

    // Without --jobs, into a folder that does not exist yet: each output
    // keeps its input's name and so its format.
    std::vector<std::string> arguments = {"render", "--quiet", "--out-dir", (folder / "new" / "deeper").string()};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    HostRun run = runHost(withPlugin(arguments), folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readAudio(folder / "new" / "deeper" / "one.wav").samples, wav.samples);
    const AudioData flacOut = readAudio(folder / "new" / "deeper" / "two.flac");
    EXPECT_EQ(flacOut.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    EXPECT_EQ(flacOut.samples, readAudio(folder / "two.flac").samples);
    const AudioData bwfOut = readAudio(folder / "new" / "deeper" / "three.bwf");
    EXPECT_EQ(bwfOut.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(bwfOut.samples, wav.samples);
    EXPECT_EQ(readAudio(folder / "new" / "deeper" / "four.aifc").format, SF_FORMAT_AIFF | SF_FORMAT_FLOAT);
    EXPECT_EQ(readText(folder / "new" / "deeper" / "four.aifc").substr(8, 4), "AIFC");

    // --out-format gives every output that container and its extension.
    arguments = {"render", "--quiet", "--jobs", "2", "--out-format", "aiff", "--out-dir", (folder / "aiff").string()};
    arguments.insert(arguments.end(), inputs.begin(), inputs.begin() + 2);
    run = runHost(withPlugin(arguments), folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readAudio(folder / "aiff" / "one.aiff").format, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    EXPECT_EQ(readAudio(folder / "aiff" / "two.aiff").format, SF_FORMAT_AIFF | SF_FORMAT_PCM_24);
}

// An output's folder that is a file of another kind (a file, a FIFO, a
// device), or has one on the way to it, as --out-dir or a path names it,
// is named as no folder, before any work and whatever the command; a FIFO
// is not opened. A symbolic link there that leads nowhere is named with
// where it leads; of a chain of links, the last, whose target is missing.
TEST(QuellanHostFiles, AnOutputsFolderThatIsNoFolderIsNamedAsSuch)
{
    TemporaryFolder folder;
    const std::string in = (folder / "in.wav").string();
    writeAudio(in, rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 100));
    const std::string file = (folder / "file").string();
    std::ofstream(file) << "keep me";
    const std::string fifo = (folder / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string dangling = (folder / "dangling").string();
    std::filesystem::create_symlink("gone", dangling);
    std::filesystem::create_symlink("fifo/x", folder / "under-fifo");
    std::filesystem::create_symlink("sub/second", folder / "chain");
    std::filesystem::create_directory(folder / "sub");
    std::filesystem::create_symlink("../dangling", folder / "sub/second");
    std::ofstream(folder / "s.qs") << "render " << fifo << "/r.wav 0.1\n";
    const std::vector<std::string> before = folder.tree();
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const Case cases[] = {
        {withPlugin({"render", "--out-dir", file, in}),
         "cannot write " + file + "/in.wav: " + file + " is a file, not a folder"},
        {withPlugin({"render", "--jobs", "2", "--out-dir", fifo, in, in}),
         "cannot write " + fifo + "/in.wav: " + fifo + " is a FIFO, not a folder"},
        {withPlugin({"render", "--out-dir", "/dev/null", in}),
         "cannot write /dev/null/in.wav: /dev/null is a character device, not a folder"},
        {withPlugin({"render", in, file + "/out.wav"}),
         "cannot write " + file + "/out.wav: " + file + " is a file, not a folder"},
        {withPlugin({"render", "--out-dir", file + "/sub", in}),
         "cannot write " + file + "/sub/in.wav: " + file + " is a file, not a folder"},
        {withPlugin({"render", in, fifo + "/sub/deeper/out.wav"}),
         "cannot write " + fifo + "/sub/deeper/out.wav: " + fifo + " is a FIFO, not a folder"},
        {withPlugin({"render", "--out-dir", dangling, in}),
         "cannot write " + dangling + "/in.wav: " + dangling + " is a link to gone, which does not exist"},
        {withPlugin({"render", "--out-dir", dangling + "/sub", in}),
         "cannot write " + dangling + "/sub/in.wav: " + dangling + " is a link to gone, which does not exist"},
        {{"editor", dangling + "/e.png"},
         "cannot write " + dangling + "/e.png: " + dangling + " is a link to gone, which does not exist"},
        {withPlugin({"render", "--out-dir", (folder / "under-fifo").string(), in}),
         "cannot write " + (folder / "under-fifo").string() + "/in.wav: " + (folder / "under-fifo").string() +
             " is a link to fifo/x, which does not exist"},
        {withPlugin({"render", "--out-dir", (folder / "chain").string(), in}),
         "cannot write " + (folder / "chain").string() + "/in.wav: " + (folder / "sub/../dangling").string() +
             " is a link to gone, which does not exist"},
        {{"editor", fifo + "/e.png"}, "cannot write " + fifo + "/e.png: " + fifo + " is a FIFO, not a folder"},
        {{"script", (folder / "s.qs").string()},
         (folder / "s.qs").string() + ":1: cannot write " + fifo + "/r.wav: " + fifo + " is a FIFO, not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const HostRun run = runHost(c.arguments, folder);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "quellan-host: " + c.line + "\n");
        EXPECT_EQ(folder.tree(), before);
    }
    EXPECT_EQ(readText(file), "keep me");
}

// The host logs each read and write call on its files under
// QUELLAN_HOST_IO_LOG ("read BYTES asked", "write BYTES"). Whatever the
// block size, the calls are large and as many, and the output is the same
// to the byte: the files are read and written in batches of blocks.
TEST(QuellanHostFiles, FilesAreReadAndWrittenInLargeCallsWhateverTheBlock)
{
    // 24-bit stereo, 6 bytes a frame: 1.2 MB of samples, several of the
    // host's 256 KiB buffers.
    constexpr long long Frames = 200000;
    // From this size a call's own cost no longer shows.
    constexpr size_t LargeCallBytes = 64 * 1024;
    // Writes come in calls of half that: the largest whose pages the system
    // takes from those it keeps at hand (BufferedFile.h says why).
    constexpr size_t LargeWriteBytes = LargeCallBytes / 2;
    TemporaryFolder folder;
    const std::string in = (folder / "in.wav").string();
    writeAudio(in, rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2, Frames));
    std::string firstBytes;
    size_t firstWriteCount = 0;
    // 77 divides no batch: the last block of each batch is whole all the same.
    for (const std::string block : {"64", "77", "512", "4096"}) {
        SCOPED_TRACE("--block " + block);
        const std::string log = (folder / ("calls-" + block + ".log")).string();
        const std::string out = (folder / ("out-" + block + ".wav")).string();
        {
            const HostEnvironment logged("QUELLAN_HOST_IO_LOG", log);
            const HostRun run = runHost(withPlugin({"render", "--quiet", "--block", block, in, out}), folder);
            ASSERT_EQ(run.status, 0) << run.err;
        }
        std::istringstream calls(readText(log));
        std::vector<size_t> writes;
        size_t reads = 0;
        std::string kind;
        for (size_t bytes; calls >> kind >> bytes;) {
            if (kind == "read") {
                ++reads;
                EXPECT_GE(bytes, LargeCallBytes);
            } else {
                ASSERT_EQ(kind, "write");
                writes.push_back(bytes);
            }
        }
        EXPECT_GT(reads, 0u);
        // Every byte of the output is written, in large calls but for the
        // end of the samples and the header rewritten when the file is done.
        const std::string bytes = readText(out);
        EXPECT_GE(std::accumulate(writes.begin(), writes.end(), size_t(0)), bytes.size());
        EXPECT_LE(std::count_if(writes.begin(), writes.end(), [](size_t size) { return size < LargeWriteBytes; }), 2);
        if (firstBytes.empty()) {
            firstBytes = bytes;
            firstWriteCount = writes.size();
        }
        EXPECT_EQ(writes.size(), firstWriteCount);
        EXPECT_TRUE(bytes == firstBytes) << "the output differs from --block 64's";
    }
}

// The warning names each item of the input's metadata that the output's
// container lost, and only those: a software string (every ffmpeg file has
// one) is kept, an AIFF COMT comment (sox writes one) joins the comment
// string, which AIFF keeps and Wave64 does not, and the INFO entries that
// libsndfile keeps no string for are named whatever the output.
TEST(QuellanHostFiles, TheMetadataWarningNamesWhatIsLostAndOnlyThat)
{
    TemporaryFolder folder;
    const std::string ffmpegWav = wavFile(chunk("fmt ", MonoFormat) +
                                          chunk("LIST", "INFO" + chunk("ISFT", "Lavf59.27.100")) +
                                          chunk("data", rampSamples(100)));
    // ffmpeg's encoded_by becomes ITCH; an entry without a text loses
    // nothing.
    const std::string infoWav =
        wavFile(chunk("fmt ", MonoFormat) +
                chunk("LIST", "INFO" + chunk("INAM", "take") + chunk("ITCH", "someone") + chunk("ISRC", "") +
                                  chunk("IENG", "another")) +
                chunk("data", rampSamples(100)));
    // One comment: its time, marker, length and text.
    const std::string commentedAiff =
        aiffFile(aiffChunk("COMT", bigEndian(1, 2) + bigEndian(0, 4) + bigEndian(0, 2) + bigEndian(7, 2) + "take 12") +
                 aiffChunk("COMM", monoCommon()) + soundChunk(100));
    writeAudio(folder / "tagged.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 100), [](SNDFILE* file) {
        sf_set_string(file, SF_STR_TITLE, "take");
        sf_set_string(file, SF_STR_DATE, "2024-06-11");
        SF_BROADCAST_INFO broadcast {};
        std::strcpy(broadcast.description, "take 3");
        sf_command(file, SFC_SET_BROADCAST_INFO, &broadcast, sizeof broadcast);
        setCuePoint(file, 10);
    });
    struct Case {
        const char* what;
        std::string bytes;
        const char* output;
        std::string lost; // the warning's list; empty for none
        const char* comment; // the output's comment string
    };
    const Case cases[] = {
        {"ffmpeg's WAV", ffmpegWav, "out.wav", "", ""},
        {"ffmpeg's WAV", ffmpegWav, "out.aiff", "", ""},
        {"a WAV with strings, broadcast info and a cue point", readText(folder / "tagged.wav"), "out.aiff",
         "AIFF does not keep the input's broadcast info and date", ""},
        {"an AIFF with a COMT comment", commentedAiff, "out.aiff", "", "take 12"},
        {"an AIFF with a COMT comment", commentedAiff, "out.w64", "Wave64 does not keep the input's comment", ""},
        {"a WAV with INFO entries libsndfile keeps no string for", infoWav, "out.wav",
         "WAV does not keep the input's INFO entries ITCH and IENG", ""},
        {"a WAV with INFO entries libsndfile keeps no string for", infoWav, "out.aiff",
         "AIFF does not keep the input's INFO entries ITCH and IENG", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " into " + c.output);
        const std::string out = (folder / c.output).string();
        const HostRun run = renderBytes(folder, c.bytes, out);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, metadataWarning(out, c.lost));
        SF_INFO info {};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        const char* comment = sf_get_string(file, SF_STR_COMMENT);
        EXPECT_STREQ(comment ? comment : "", c.comment);
        sf_close(file);
        std::filesystem::remove(out);
    }
}

// A line about standard output names it "standard output", as the lines
// that cannot write it do, not by the "-" that asks for it: a warning of
// what it does not keep, a failure to write it, the line of what was
// written and a refusal of a terminal there.
TEST(QuellanHostFiles, LinesAboutStandardOutputNameIt)
{
    TemporaryFolder folder;
    // A PEAK chunk of no peak of its channel, which no output keeps.
    const std::string peaked = (folder / "peaked.wav").string();
    std::ofstream(peaked, std::ios::binary)
        << wavFile(chunk("fmt ", MonoFormat) + chunk("PEAK", std::string(15, '\1')) + chunk("data", rampSamples(100)));
    const std::string empty = (folder / "empty.wav").string();
    writeAudio(empty, rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 0));
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string err; // its start
        bool terminal = false; // standard output a terminal
    };
    const Case cases[] = {
        {{"render", "--quiet", peaked, "-"},
         0,
         "quellan-host: warning: standard output: WAV does not keep the input's PEAK chunk; left out\n"},
        {{"render", "--quiet", "--out-format", "flac", empty, "-"},
         1,
         "quellan-host: cannot write standard output: a FLAC of no frames reads as one of unknown length (a STREAMINFO's total of 0 samples)\n"},
        {{"render", empty, "-"}, 0, "Wrote standard output: 0 frames"},
        {{"render", peaked, "-"}, 2,
         "quellan-host: refusing to render " + peaked + " into standard output: it is a terminal\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const std::string base = folder.path().string() + ".run";
        HostStart start;
        int terminal = -1;
        if (c.terminal) {
            terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(terminal, 0);
            ASSERT_EQ(grantpt(terminal), 0);
            ASSERT_EQ(unlockpt(terminal), 0);
            start.output = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
        }
        const HostRun run = finishHost(startHost(withPlugin(c.arguments), base, start), base);
        if (c.terminal) {
            close(start.output);
            close(terminal);
        }
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
    }
}

// libmpg123 never reads an input, whose lines of its own on damaged MPEG
// audio would reach standard error: a batch's worker threads print a line
// for each refused input, nothing else.
TEST(QuellanHostFiles, ABatchPrintsOnlyTheHostsOwnLines)
{
    TemporaryFolder folder;
    const std::string mpeg = (folder / "frame.mp3").string();
    std::ofstream(mpeg, std::ios::binary) << MpegFrameStart;
    // An MP3 in a WAV that libsndfile opens: the fmt chunk of MPEG layer 3
    // (tag 0x55, 1 channel at 44.1 kHz, 16000 bytes a second, then cbSize
    // 12 and the layer's fields: its ID, flags, frame size, frames a block
    // and codec delay), and silent frames of 417 bytes (MPEG-1 layer III at
    // 128 kbit/s, mono) around a damaged one, on which libmpg123 prints
    // lines of its own while the samples are read.
    const std::string silentFrame = std::string("\xff\xfb\x90\xc4", 4) + std::string(413, '\0');
    std::string frames;
    for (int i = 0; i < 20; ++i)
        frames += i == 10 ? std::string("\xff\xfb\x90\xc4", 4) + std::string(100, 'U') : silentFrame;
    const std::string layer3Format = littleEndian(0x55, 2) + littleEndian(1, 2) + littleEndian(44100, 4) +
                                     littleEndian(16000, 4) + littleEndian(1, 2) + littleEndian(0, 2) +
                                     littleEndian(12, 2) + littleEndian(1, 2) + littleEndian(2, 4) +
                                     littleEndian(417, 2) + littleEndian(1, 2) + littleEndian(1393, 2);
    const std::string mpegInWav = (folder / "mpeg.wav").string();
    std::ofstream(mpegInWav, std::ios::binary) << wavFile(chunk("fmt ", layer3Format) + chunk("data", frames));
    std::vector<std::string> arguments = {"render", "--quiet", "--jobs", "3", "--out-format", "wav",
                                          "--out-dir", (folder / "out").string(), mpeg, mpegInWav};
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        writeAudio(folder / name, rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 5000));
        arguments.push_back((folder / name).string());
    }
    const HostRun run = runHost(withPlugin(arguments), folder);
    EXPECT_EQ(run.status, 1);
    // Each line names its input once.
    EXPECT_EQ(run.err, "quellan-host: cannot read " + mpeg +
                           ": not a WAV, AIFF, FLAC, RF64 or Wave64 file: it begins as MPEG audio (layer III) does\n"
                           "quellan-host: cannot read " + mpegInWav +
                           ": its samples are MPEG audio (format tag 0x55), which the host does not read\n");
    EXPECT_EQ(std::filesystem::exists(folder / "out" / "c.wav"), true);
}
