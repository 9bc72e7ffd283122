// The host's outputs on the file systems users write their renders to,
// beyond ext4, btrfs, xfs and tmpfs: a read-only mount, an overlay's lower
// layer, and memory cards' and external disks' FAT32 and NTFS as Linux
// mounts them through their FUSE drivers (fusefat, ntfs-3g, installed by
// scripts/install-deps.sh), each mounted from an image of the test's own.
// The test process moves into a mount namespace of its own, which the hosts
// it starts share and no other process sees; a test skips, with a line,
// where the system refuses the namespace or the mount (no CAP_SYS_ADMIN,
// no /dev/fuse).

#include "HostTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

using namespace hosttest;

namespace {

// Moves the test process into a mount namespace of its own, once: what it
// mounts is seen by it and the hosts it starts alone, and goes with them.
// Why it cannot, or empty.
const std::string& ownMountNamespace()
{
    static const std::string refusal = []() -> std::string {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("the system refuses a mount namespace: ") + std::strerror(errno);
        return "";
    }();
    return refusal;
}

// A file system mounted at a folder for the object's life, in the test
// process's own namespace: a kernel's mount, or a FUSE driver's, run in the
// foreground as the test's child (ended with the test) until it is
// unmounted.
class Mounted {
public:
    // A read-only bind mount of the folder over itself.
    static Mounted readOnly(const std::filesystem::path& folder)
    {
        return byKernel(folder, "a read-only bind mount", [&] {
            return mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                   mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        });
    }

    // An overlay of the folder `lower` under `upper` at `folder`, as a
    // container's image is under its own files (`work` the overlay's).
    static Mounted overlay(const std::filesystem::path& lower, const std::filesystem::path& upper,
                           const std::filesystem::path& work, const std::filesystem::path& folder)
    {
        const std::string options =
            "lowerdir=" + lower.string() + ",upperdir=" + upper.string() + ",workdir=" + work.string();
        return byKernel(folder, "an overlay", [&] {
            return mount("overlay", folder.c_str(), "overlay", 0, options.c_str()) == 0;
        });
    }

    // The image mounted at the folder by a FUSE driver: its program and the
    // arguments before the image and the folder.
    Mounted(const std::vector<std::string>& driver, const std::filesystem::path& image,
            const std::filesystem::path& folder)
        : Mounted(folder)
    {
        if (!unavailable_.empty())
            return;
        std::vector<std::string> words = driver;
        words.insert(words.end(), {image.string(), folder.string()});
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        driver_ = forkChild();
        if (driver_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        const auto isFuse = [&] {
            struct statfs status {};
            return statfs(folder.c_str(), &status) == 0 && status.f_type == FUSE_SUPER_MAGIC;
        };
        waitUntil([&] { return isFuse() || hasEnded(driver_); });
        mounted_ = isFuse();
        if (!mounted_)
            unavailable_ =
                "the FUSE driver " + driver.front() + " does not mount the image (not installed, or no /dev/fuse)";
    }

    ~Mounted()
    {
        if (mounted_)
            umount2(folder_.c_str(), driver_ > 0 ? 0 : MNT_DETACH);
        if (driver_ > 0) {
            if (!waitUntil([&] { return hasEnded(driver_); }, std::chrono::seconds(10)))
                kill(driver_, SIGKILL);
            waitpid(driver_, nullptr, 0);
        }
    }
    Mounted(Mounted&& other) noexcept
        : folder_(other.folder_), unavailable_(other.unavailable_), mounted_(other.mounted_), driver_(other.driver_)
    {
        other.mounted_ = false;
        other.driver_ = -1;
    }
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;

    // Why it is not mounted, for the test to skip; empty once it is.
    const std::string& unavailable() const { return unavailable_; }

private:
    explicit Mounted(const std::filesystem::path& folder) : folder_(folder), unavailable_(ownMountNamespace()) {}

    // A kernel's mount (`what`), which `mountIt` makes: whether it did.
    static Mounted byKernel(const std::filesystem::path& folder, const char* what,
                            const std::function<bool()>& mountIt)
    {
        Mounted mounted(folder);
        if (mounted.unavailable_.empty() && !mountIt())
            mounted.unavailable_ = std::string("the system refuses ") + what + ": " + std::strerror(errno);
        mounted.mounted_ = mounted.unavailable_.empty();
        return mounted;
    }

    std::filesystem::path folder_;
    std::string unavailable_;
    bool mounted_ = false;
    pid_t driver_ = -1;
};

} // namespace

// An output on a read-only file system is named so, before the render
// (the test effect's would hang), with status 1 and the file kept: one
// that exists, whose mode lets it be written, as "o.wav is on a read-only
// file system", where it was said to be write-protected; a new one by its
// folder.
TEST(QuellanHostFileSystems, AnOutputOnAReadOnlyFileSystemIsNamedSo)
{
    TemporaryFolder folder;
    const std::filesystem::path readOnly = folder / "ro";
    std::filesystem::create_directory(readOnly);
    std::ofstream(readOnly / "o.wav") << "old";
    std::filesystem::permissions(readOnly / "o.wav", std::filesystem::perms(0644));
    const std::string in = (folder / "in.wav").string();
    writeAudio(in, rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 100));
    const Mounted mounted = Mounted::readOnly(readOnly);
    if (!mounted.unavailable().empty())
        GTEST_SKIP() << mounted.unavailable();
    const std::string existing = (readOnly / "o.wav").string();
    const std::string made = (readOnly / "n.wav").string();
    const std::pair<std::string, std::string> cases[] = {
        {existing, "cannot write " + existing + ": " + existing + " is on a read-only file system"},
        {made, "cannot write " + made + ": the folder " + readOnly.string() + " is on a read-only file system"},
    };
    for (const auto& [output, line] : cases) {
        SCOPED_TRACE(output);
        const HostRun run = runHost(withPlugin({"render", "--quiet", in, output}, "hang"), folder);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "quellan-host: " + line + "\n");
    }
    EXPECT_EQ(readText(readOnly / "o.wav"), "old");
    EXPECT_EQ(folder.tree(), (std::vector<std::string> {"in.wav", "ro", "ro/o.wav"}));
}

namespace {

// An image of a file system of `megabytes` at the path, made by its mkfs
// command (the system's folders searched too: they are /usr/sbin's);
// whether it was made.
bool makeImage(const std::filesystem::path& image, int megabytes, const std::string& mkfs)
{
    std::ofstream(image).close();
    std::filesystem::resize_file(image, uintmax_t(megabytes) << 20);
    return shellStatus("PATH=\"$PATH:/usr/sbin:/sbin\" " + mkfs + " " + quoted(image.string()) + " >/dev/null 2>&1") ==
           0;
}

// A FAT32 card's image mounted at `folder` through fusefat, which writes
// it ("rw+") and gives each spelling of a name a file of its own.
Mounted fatCard(const TemporaryFolder& images, const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    const std::filesystem::path image = images / "fat.img";
    if (!makeImage(image, 40, "mkfs.vfat -F 32"))
        return Mounted({"mkfs.vfat"}, image, folder);
    return Mounted({"fusefat", "-f", "-o", "rw+"}, image, folder);
}

} // namespace

// On FAT32 through fusefat, whose each spelling of a name finds a file of
// its own, an output that is the input spelled in another case is refused
// before any work as the same file, whichever of the two the folder lists,
// and one whose folder is so spelled too, and standard input or output
// opened by one of the two spellings where the other is named; so are two
// outputs of a batch that are one file so. An output beside a file whose name differs only by
// case, and which is no input, replaces it, as on any such folder. On a
// folder that tells case apart, the two names are two files.
TEST(QuellanHostFileSystems, OnFatAnOutputThatIsTheInputSpelledInAnotherCaseIsRefused)
{
    TemporaryFolder folder;
    const std::filesystem::path card = folder / "card";
    const Mounted mounted = fatCard(folder, card);
    if (!mounted.unavailable().empty())
        GTEST_SKIP() << mounted.unavailable();
    // Written beside the card and copied onto it: fusefat loses what
    // libsndfile's writer writes again over a header it wrote.
    const AudioData input = rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1000);
    writeAudio(folder / "In.wav", input);
    std::filesystem::create_directories(card / "sub");
    std::filesystem::create_directories(card / "od");
    const std::string recording = readText(folder / "In.wav");
    std::ofstream(card / "In.wav", std::ios::binary) << recording;
    std::ofstream(card / "sub/In.wav", std::ios::binary) << recording;
    std::ofstream(card / "od/in.wav") << "old";
    // Two inputs beside the card whose names differ only by case.
    std::filesystem::create_directories(folder / "x");
    std::filesystem::create_directories(folder / "y");
    writeAudio(folder / "x/a.wav", input);
    writeAudio(folder / "y/A.wav", input);
    HostStart inCard;
    inCard.inChild = inWorkingFolder(card.string());
    const std::string base = folder.path().string() + ".run";
    const std::string folded = ", on a file system that ignores case";
    // `render - in.WAV < In.wav`, and `render In.wav - >> in.WAV`.
    HostStart fromInput = inCard;
    fromInput.input = (card / "In.wav").string();
    HostStart intoInput = inCard;
    intoInput.output = open((card / "in.WAV").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    struct Case {
        std::vector<std::string> paths;
        std::string line;
        HostStart start;
    };
    const Case cases[] = {
        {{"In.wav", "in.WAV"}, "refusing to render In.wav into in.WAV: they are the same file" + folded, inCard},
        {{"-", "in.WAV"}, "refusing to render standard input into in.WAV: they are the same file" + folded, fromInput},
        {{"In.wav", "-"}, "refusing to render In.wav into standard output: they are the same file" + folded, intoInput},
        {{"IN.WAV", "In.wav"}, "refusing to render IN.WAV into In.wav: they are the same file" + folded, inCard},
        {{"sub/In.wav", "SUB/In.wav"},
         "refusing to render sub/In.wav into SUB/In.wav: they are the same file" + folded, inCard},
        {{"--out-dir", "od", "In.wav", "sub/IN.WAV"},
         "refusing to render In.wav and sub/IN.WAV both into od/IN.WAV" + folded, inCard},
        {{"--jobs", "2", "--out-dir", "new", "../x/a.wav", "../y/A.wav"},
         "refusing to render ../x/a.wav and ../y/A.wav both into new/A.wav" + folded, inCard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Uncompensated, a render changes the audio.
        std::vector<std::string> arguments = withPlugin({"render", "--quiet", "--no-compensate"});
        arguments.insert(arguments.end(), c.paths.begin(), c.paths.end());
        const HostRun run = finishHost(startHost(arguments, base, c.start), base);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "quellan-host: " + c.line + "\n");
        EXPECT_EQ(readText(card / "In.wav"), recording);
        EXPECT_EQ(readText(card / "sub/In.wav"), recording);
        EXPECT_EQ(readText(card / "od/in.wav"), "old");
        EXPECT_FALSE(std::filesystem::exists(card / "new"));
    }
    close(intoInput.output);
    {
        SCOPED_TRACE("beside a file of another case");
        std::ofstream(card / "O.wav") << "not an input";
        const HostRun run =
            finishHost(startHost(withPlugin({"render", "--quiet", "In.wav", "o.wav"}), base, inCard), base);
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> outputs;
        for (const auto& entry : std::filesystem::directory_iterator(card))
            if (entry.path().filename() != "In.wav" && entry.is_regular_file())
                outputs.push_back(entry.path().filename().string());
        ASSERT_EQ(outputs.size(), 1u);
        EXPECT_EQ(readAudio(card / outputs.front()).samples, input.samples);
    }
    {
        SCOPED_TRACE("on a folder that tells case apart");
        std::ofstream(folder / "in.WAV") << "another file";
        const HostRun run =
            runHost(withPlugin({"render", "--quiet", (folder / "In.wav").string(), (folder / "in.WAV").string()}),
                    folder);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readAudio(folder / "in.WAV").samples, input.samples);
        const HostRun batch = runHost(withPlugin({"render", "--quiet", "--jobs", "2", "--out-dir",
                                                  (folder / "new").string(), (folder / "x/a.wav").string(),
                                                  (folder / "y/A.wav").string()}),
                                      folder);
        EXPECT_EQ(batch.status, 0) << batch.err;
        EXPECT_EQ(readAudio(folder / "new/a.wav").samples, input.samples);
        EXPECT_EQ(readAudio(folder / "new/A.wav").samples, input.samples);
    }
}

// On FAT32 through fusefat, which writes no byte past 2 GiB, an output whose
// samples alone pass that is refused before the render (the test effect's
// would hang), the limit named, with nothing made.
TEST(QuellanHostFileSystems, OnFatAnOutputPastTheLargestFileIsRefusedBeforeTheRender)
{
    TemporaryFolder folder;
    const std::filesystem::path card = folder / "card";
    const Mounted mounted = fatCard(folder, card);
    if (!mounted.unavailable().empty())
        GTEST_SKIP() << mounted.unavailable();
    // Float stereo at 192 kHz for 3000 s: 4.6 GB of samples (3000 x 192000 x
    // 2 x 4 bytes).
    const std::string output = (card / "o.w64").string();
    const HostRun run = runHost(
        withPlugin({"render", "--quiet", "--signal", "noise", "--seconds", "3000", "--rate", "192000", output}, "hang"),
        folder);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "quellan-host: refusing to render the test signal into " + output +
                           ": it would pass 2 GiB, the most a file holds on FAT32 through fusefat\n");
    EXPECT_TRUE(std::filesystem::is_empty(card));
}

namespace {

// An NTFS disk's image of 8 MiB mounted at `folder` through ntfs-3g, which
// keeps hard links and takes no room ahead (no fallocate).
Mounted ntfsDisk(const TemporaryFolder& images, const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    const std::filesystem::path image = images / "ntfs.img";
    if (!makeImage(image, 8, "mkntfs -F -Q -q"))
        return Mounted({"mkntfs"}, image, folder);
    return Mounted({"ntfs-3g", "-o", "no_detach"}, image, folder);
}

} // namespace

// On NTFS through ntfs-3g, which takes no room ahead, an output over a file
// of two names (hard links) is written over it in place only once the room
// for its bytes past the old ones is taken: where the free space says they
// do not fit, or where it is taken meanwhile (here the system gives the
// host no free space to read, and the write past the old bytes meets the
// full disk), the render fails in the disk's words and both names keep the
// old file whole, nothing left beside them; with room, both names read the
// new output. The disk is filled but for the output's room and half as
// much again: its partial file fits, and its bytes over the old file's do
// not.
TEST(QuellanHostFileSystems, OnNtfsAnOutputIsWrittenOverAHardLinkedFileOnlyOnceItsRoomIsTaken)
{
    TemporaryFolder folder;
    const std::filesystem::path disk = folder / "disk";
    const Mounted mounted = ntfsDisk(folder, disk);
    if (!mounted.unavailable().empty())
        GTEST_SKIP() << mounted.unavailable();
    // 16-bit stereo: a megabyte of samples.
    const AudioData input = rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 250000);
    writeAudio(folder / "in.wav", input);
    const uintmax_t outputBytes = std::filesystem::file_size(folder / "in.wav");
    const std::string output = (disk / "o.wav").string();
    std::ofstream(output) << "old take";
    std::filesystem::create_hard_link(output, disk / "l.wav");
    struct statvfs space {};
    ASSERT_EQ(statvfs(disk.c_str(), &space), 0);
    const uintmax_t freeBytes = uintmax_t(space.f_bavail) * space.f_frsize;
    ASSERT_GT(freeBytes, outputBytes * 2);
    std::ofstream(disk / "filler", std::ios::binary) << std::string(freeBytes - outputBytes * 3 / 2, '\0');
    const std::vector<std::string> arguments = withPlugin({"render", "--quiet", (folder / "in.wav").string(), output});
    const std::string base = folder.path().string() + ".run";
    for (const bool freeSpaceKnown : {true, false}) {
        SCOPED_TRACE(freeSpaceKnown ? "the free space known" : "the free space unknown");
        HostStart start;
        if (!freeSpaceKnown)
            start.inChild = refusedCall(SYS_fstatfs, ENOSYS);
        const HostRun run = finishHost(startHost(arguments, base, start), base);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "quellan-host: cannot write " + output + ": No space left on device\n");
        EXPECT_EQ(readText(disk / "o.wav"), "old take");
        EXPECT_EQ(readText(disk / "l.wav"), "old take");
        std::vector<std::string> entries;
        for (const auto& entry : std::filesystem::directory_iterator(disk))
            entries.push_back(entry.path().filename().string());
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, (std::vector<std::string> {"filler", "l.wav", "o.wav"}));
    }
    std::filesystem::remove(disk / "filler");
    const HostRun run = finishHost(startHost(arguments, base), base);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readAudio(disk / "l.wav").samples, input.samples);
    EXPECT_TRUE(std::filesystem::equivalent(disk / "o.wav", disk / "l.wav"));
}

// Over a file of an overlay's lower layer that has a second name there (a
// container image's), the overlay copies the file up as the host opens it
// to write it in place, and the copy keeps no hard link: the output is
// written, status 0, and a warning names the link that keeps the old audio,
// where the render failed as though the file had been replaced during it.
// The copy is the output's alone: a second render replaces it silently.
TEST(QuellanHostFileSystems, OverAnOverlaysLowerFileTheLinkThatKeepsTheOldAudioIsNamed)
{
    TemporaryFolder folder;
    for (const char* name : {"lower", "upper", "work", "merged"})
        std::filesystem::create_directory(folder / name);
    std::ofstream(folder / "lower/o.wav") << "old take";
    std::filesystem::create_hard_link(folder / "lower/o.wav", folder / "lower/l.wav");
    const std::filesystem::path merged = folder / "merged";
    const Mounted mounted = Mounted::overlay(folder / "lower", folder / "upper", folder / "work", merged);
    if (!mounted.unavailable().empty())
        GTEST_SKIP() << mounted.unavailable();
    const AudioData input = rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1000);
    writeAudio(folder / "in.wav", input);
    const std::string output = (merged / "o.wav").string();
    const std::vector<std::string> arguments = withPlugin({"render", "--quiet", (folder / "in.wav").string(), output});
    const HostRun run = runHost(arguments, folder);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "quellan-host: warning: " + output + ": its hard link " + (merged / "l.wav").string() +
                           " keeps the old audio: the overlay file system copied it up from its lower layer to write "
                           "it, which no hard link follows\n");
    EXPECT_EQ(readAudio(output).samples, input.samples);
    EXPECT_EQ(readText(merged / "l.wav"), "old take");
    const HostRun again = runHost(arguments, folder);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "");
}
