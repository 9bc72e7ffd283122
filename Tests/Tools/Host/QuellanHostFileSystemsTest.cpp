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

#include <cerrno>
#include <cstring>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/statfs.h>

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
        Mounted mounted(folder);
        if (mounted.unavailable_.empty() &&
            (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
             mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0))
            mounted.unavailable_ = std::string("the system refuses a read-only bind mount: ") + std::strerror(errno);
        mounted.mounted_ = mounted.unavailable_.empty();
        return mounted;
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
        driver_ = fork();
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
            unavailable_ = "the FUSE driver " + driver.front() + " does not mount the image (not installed, or no /dev/fuse)";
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
