// The host under the limits of the machine that its users meet: an open-file
// limit (ulimit -n), a limit of processes that leaves no thread or few to
// spare (ulimit -u, a container's pids limit), a small stack (ulimit -s), a
// limit of memory (ulimit -v). A batch goes on with the jobs that can run;
// a file that cannot render even alone fails by itself, its line naming
// what ran out, and the batch goes on with the others.

#include "HostTestSupport.h"

#include <algorithm>
#include <grp.h>
#include <regex>

namespace {

using namespace hosttest;

// Runs the host with a limit set in its process first, as `ulimit` in the
// shell that starts it does; `inChild` is run after (as another user).
HostRun runUnderLimit(const std::vector<std::string>& arguments, const TemporaryFolder& folder, int resource,
                      rlim_t limit, const std::function<void()>& inChild = {})
{
    HostStart start;
    start.inChild = [resource, limit, inChild] {
        const rlimit both {limit, limit};
        if (setrlimit(resource, &both) != 0)
            _exit(127);
        if (inChild)
            inChild();
    };
    const std::string base = folder.path().string() + ".run";
    return finishHost(startHost(arguments, base, start), base);
}

// Inputs in0.wav to inN-1.wav of the folder, and their paths.
std::vector<std::string> writeInputs(const TemporaryFolder& folder, int count)
{
    std::vector<std::string> paths;
    for (int index = 0; index < count; ++index) {
        paths.push_back((folder / ("in" + std::to_string(index) + ".wav")).string());
        writeAudio(paths.back(), rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 2000));
    }
    return paths;
}

std::vector<std::string> renderInto(const std::filesystem::path& folder, int jobs,
                                    const std::vector<std::string>& inputs)
{
    std::vector<std::string> arguments =
        withPlugin({"render", "--quiet", "--jobs", std::to_string(jobs), "--out-dir", folder.string()});
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    return arguments;
}

// Expects each input rendered into the folder: the test effect's output is
// its input, compensated.
void expectRendered(const std::filesystem::path& folder, const std::vector<std::string>& inputs)
{
    for (const std::string& input : inputs) {
        const std::filesystem::path output = folder / std::filesystem::path(input).filename();
        ASSERT_TRUE(std::filesystem::exists(output)) << output;
        EXPECT_EQ(readAudio(output).samples, readAudio(input).samples) << output;
    }
}

// Under the least open-file limit at which one file renders, a batch of
// eight jobs renders every file, one at a time, and so it does where a few
// run at once: a job that runs out of descriptors waits for a running one,
// where it failed its file with "Too many open files". One descriptor fewer,
// and not one file can render: each has its line, which names the limit,
// the status is 1 and the folders made for the outputs are removed.
TEST(QuellanHostLimits, ABatchUnderAnOpenFileLimitGoesOnWithTheJobsThatFit)
{
    TemporaryFolder folder;
    const WithoutLeakCheck noLeakCheck;
    const std::vector<std::string> inputs = writeInputs(folder, 12);
    rlim_t least = 0;
    for (rlim_t limit = 8; limit <= 64 && !least; ++limit)
        if (runUnderLimit(renderInto(folder / "probe", 1, {inputs[0]}), folder, RLIMIT_NOFILE, limit).status == 0)
            least = limit;
    ASSERT_NE(least, 0u) << "no file renders under a limit of 64 open files";

    for (const rlim_t limit : {least, least + 4}) {
        SCOPED_TRACE(limit);
        const std::filesystem::path out = folder / ("out" + std::to_string(limit));
        const HostRun run = runUnderLimit(renderInto(out, 8, inputs), folder, RLIMIT_NOFILE, limit);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        expectRendered(out, inputs);
    }

    const std::vector<std::string> four(inputs.begin(), inputs.begin() + 4);
    const HostRun starved =
        runUnderLimit(renderInto(folder / "made" / "sub", 4, four), folder, RLIMIT_NOFILE, least - 1);
    EXPECT_EQ(starved.status, 1);
    std::string lines;
    for (const std::string& input : four)
        lines += "quellan-host: cannot render " + input + ": Too many open files (ulimit -n " +
                 std::to_string(least - 1) + "), even as the only file rendering\n";
    EXPECT_EQ(starved.err, lines);
    EXPECT_FALSE(std::filesystem::exists(folder / "made"));
}

// A batch whose folder was made fails for its inputs alone: the folders it
// made are removed where they are left empty, as a stop removes them, and
// kept where an output went in; a folder that was there is kept.
TEST(QuellanHostLimits, AFailedBatchRemovesTheEmptyFoldersItMade)
{
    TemporaryFolder folder;
    const std::vector<std::string> inputs = writeInputs(folder, 1);
    std::ofstream(folder / "bad.wav") << "no audio";
    const std::string bad = (folder / "bad.wav").string();
    std::filesystem::create_directory(folder / "there");
    struct Case {
        std::string outDir;
        std::vector<std::string> inputs;
        std::vector<std::string> tree; // what the folder holds besides the inputs after the run
    };
    const Case cases[] = {
        {"made/sub", {bad}, {"there"}},
        {"there/sub", {bad}, {"there"}},
        {"kept/sub", {bad, inputs[0]}, {"kept", "kept/sub", "kept/sub/in0.wav", "there"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outDir);
        std::vector<std::string> arguments =
            withPlugin({"render", "--quiet", "--out-dir", (folder / c.outDir).string()});
        arguments.insert(arguments.end(), c.inputs.begin(), c.inputs.end());
        EXPECT_EQ(runHost(arguments, folder).status, 1);
        std::vector<std::string> tree;
        for (const std::string& path : folder.tree())
            if (path != "bad.wav" && path != "in0.wav")
                tree.push_back(path);
        EXPECT_EQ(tree, c.tree);
        std::filesystem::remove_all(folder / "kept");
    }
}

// A plug-in with memory for fewer instances than the jobs, whose open
// refuses another with memFullErr, has a batch go on with the jobs whose
// instances it opened, where the others failed their files: a job that
// runs out of memory waits for a running one, as one out of descriptors.
// With memory for none, the batch ends before it begins, naming the files
// it did not render.
TEST(QuellanHostLimits, ABatchGoesOnWithTheInstancesThePlugInHasMemoryFor)
{
    TemporaryFolder folder;
    const std::vector<std::string> inputs = writeInputs(folder, 6);
    for (const char* instances : {"1", "2"}) {
        SCOPED_TRACE(instances);
        const HostEnvironment most("TEST_EFFECT_INSTANCES", instances);
        const std::filesystem::path out = folder / (std::string("out") + instances);
        const HostRun run = runHost(renderInto(out, 4, inputs), folder);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        expectRendered(out, inputs);
    }
    const HostEnvironment none("TEST_EFFECT_INSTANCES", "0");
    const HostRun run = runHost(renderInto(folder / "none", 4, inputs), folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quellan-host: the plug-in refused to open (status -108, out of memory); not rendered: " +
                           inputs[0] + ", " + inputs[1] + ", " + inputs[2] + " and 3 more\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "none"));
}

// A file that the plug-in has no memory for even as the only file
// rendering (an initialize of its 2 channels refused with memFullErr,
// TEST_EFFECT_MOST_CHANNELS) has failed by itself: its line says so, and
// the mono files after it render, with one job or four, the status 1.
// Before, the batch ended there "even as the only file rendering", naming
// the others as not rendered, and wrote nothing.
TEST(QuellanHostLimits, AFileThatFailsAloneForWantOfMemoryFailsByItself)
{
    TemporaryFolder folder;
    const std::string big = (folder / "big.wav").string();
    writeAudio(big, rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 2000));
    std::vector<std::string> inputs = {big};
    for (const char* name : {"s1.wav", "s2.wav", "s3.wav"}) {
        inputs.push_back((folder / name).string());
        writeAudio(inputs.back(), rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 2000));
    }
    const HostEnvironment oneChannel("TEST_EFFECT_MOST_CHANNELS", "1");
    for (const int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        const std::filesystem::path out = folder / ("out" + std::to_string(jobs));
        const HostRun run = runHost(renderInto(out, jobs, inputs), folder);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(std::regex_match(run.err, std::regex("quellan-host: cannot render " + big +
                                                         ": out of memory( \\(ulimit -v [0-9]+\\))?, even as "
                                                         "the only file rendering\n")))
            << run.err;
        expectRendered(out, {inputs.begin() + 1, inputs.end()});
        EXPECT_FALSE(std::filesystem::exists(out / "big.wav"));
    }
}

// A plug-in without memory to read a value's text (its answer memFullErr,
// TEST_EFFECT_TEXTS_SHORT) fails the run as a want of memory, where the host
// took the answer for a text the plug-in does not read and looked for the
// value among the texts of the range.
TEST(QuellanHostLimits, AValueThePlugInHasNoMemoryToReadIsAWantOfMemory)
{
    TemporaryFolder folder;
    const std::vector<std::string> inputs = writeInputs(folder, 1);
    const std::filesystem::path output = folder / "out.wav";
    const HostEnvironment textsShort("TEST_EFFECT_TEXTS_SHORT", "1");
    const HostRun run =
        runHost(withPlugin({"render", "--quiet", "--param", "Gain=0.5", inputs[0], output.string()}), folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quellan-host: the plug-in refused to read \"0.5\" as a value of parameter Gain (status -108, "
                       "out of memory)\n");
    EXPECT_FALSE(std::filesystem::exists(output));
}

// Under a limit of processes that leaves the host no thread to spare, or
// one, a batch of four jobs renders every file: on the main thread, or on
// the one job that could start, where it ended by std::terminate (status
// 134) or failed with "Resource temporarily unavailable". The kernel counts
// a user's processes and threads together and lets root pass the limit, so
// the host runs as a user of its own, whose count no other run shares.
TEST(QuellanHostLimits, ABatchUnderAProcessLimitRunsOnTheThreadsThereAre)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "takes root, to run the host as a user that the process limit binds";
    TemporaryFolder folder;
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
    const std::vector<std::string> inputs = writeInputs(folder, 4);
    const WithoutLeakCheck noLeakCheck;
    const uid_t user = 200000 + uid_t(getpid() % 100000);
    const auto asUser = [user] {
        if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)
            _exit(127);
    };
    for (const rlim_t threadsToSpare : {0, 1}) {
        SCOPED_TRACE(threadsToSpare);
        const rlim_t limit = 1 + threadsToSpare;
        const HostRun help = runUnderLimit({"--help"}, folder, RLIMIT_NPROC, limit, asUser);
        if (help.status != 0)
            GTEST_SKIP() << "the host's runtime does not start under a limit of " << limit
                         << " processes: " << help.err;
        const std::filesystem::path out = folder / ("out" + std::to_string(threadsToSpare));
        const HostRun run = runUnderLimit(renderInto(out, 4, inputs), folder, RLIMIT_NPROC, limit, asUser);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        expectRendered(out, inputs);
    }
}

// Under a small stack limit (ulimit -s 256), the host's threads keep the
// stack that a render needs: a plug-in whose render call takes a mebibyte
// of it renders, where a job's thread, given the limit, overflowed it.
TEST(QuellanHostLimits, TheJobsKeepTheirStackUnderASmallStackLimit)
{
    TemporaryFolder folder;
    const std::vector<std::string> inputs = writeInputs(folder, 2);
    const HostEnvironment renderStack("TEST_EFFECT_RENDER_STACK", "1024");
    const HostRun run =
        runUnderLimit(renderInto(folder / "out", 2, inputs), folder, RLIMIT_STACK, rlim_t(256) * 1024);
    EXPECT_EQ(run.status, 0) << run.err;
    expectRendered(folder / "out", inputs);
}

// A file that fails for its own reasons is that file's failure, whatever
// its name says: names that read as a shortage's words in the line of a
// file that is no audio ("…: Too many open files.", the plug-in's "(status
// -108, out of memory)") end no batch, where the first of them ended it
// "even as the only file rendering" and the good file after them was never
// rendered.
TEST(QuellanHostLimits, AFileWhoseNameSpeaksOfAShortageFailsAlone)
{
    TemporaryFolder folder;
    std::vector<std::string> inputs;
    for (const char* name :
         {"x, out of memory.wav", "y: Too many open files.wav", "z (status -108, out of memory).wav"}) {
        inputs.push_back((folder / name).string());
        std::ofstream(inputs.back()) << "no audio";
    }
    const std::vector<std::string> good = writeInputs(folder, 1);
    inputs.push_back(good[0]);
    const HostRun run = runHost(renderInto(folder / "out", 2, inputs), folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 3) << run.err;
    for (size_t bad = 0; bad < 3; ++bad)
        EXPECT_NE(run.err.find("quellan-host: cannot read " + inputs[bad] + ": "), std::string::npos) << run.err;
    expectRendered(folder / "out", good);
}

// A plug-in whose instances each map 32 MiB (TEST_EFFECT_INSTANCE_KIB, an
// open refused with memFullErr where the map fails), under a limit of
// address space set as it loads: a sanitizer's runtime maps its shadow
// memory first, which no ulimit -v before the start would leave. Under any
// limit a few MiB over the least at which one file alone renders, a batch
// of four jobs renders every file: a job that fails for want of memory
// while others run ends, and its thread's stack (8 MiB) is given back as it
// ends, so that the job left, or the host's own thread once none is, has
// the memory that the ended ones held. Before, an ended job kept its stack
// to the batch's end, and the last job failed "even as the only file
// rendering" with every file left. Under a limit at which no file renders,
// each file's line names what ran out, the status is 1 and the folders made
// are removed.
TEST(QuellanHostLimits, ABatchUnderAMemoryLimitRendersWhereOneFileAloneWould)
{
    TemporaryFolder folder;
    const WithoutLeakCheck noLeakCheck;
    const std::vector<std::string> inputs = writeInputs(folder, 4);
    constexpr int InstanceMebibytes = 32;
    const HostEnvironment instances("TEST_EFFECT_INSTANCE_KIB", std::to_string(InstanceMebibytes * 1024));
    const auto renderUnder = [&](int mebibytes, const std::filesystem::path& out, int jobs,
                                 const std::vector<std::string>& files) {
        const HostEnvironment limit("TEST_EFFECT_ADDRESS_SPACE_KIB", std::to_string(mebibytes * 1024));
        return runHost(renderInto(out, jobs, files), folder);
    };
    // The least limit, in MiB over what the host has mapped as the plug-in
    // loads, at which one file renders: an instance, and what a render maps
    // besides.
    int least = 0;
    for (int mebibytes = InstanceMebibytes; mebibytes <= 3 * InstanceMebibytes && !least; ++mebibytes)
        if (renderUnder(mebibytes, folder / "probe", 1, {inputs[0]}).status == 0)
            least = mebibytes;
    ASSERT_NE(least, 0) << "no file renders with " << 3 * InstanceMebibytes << " MiB more than the host has mapped";

    // From no room for a job's thread (its stack 8 MiB) beside an instance
    // to room for three. A sanitizer's runtime maps memory of its own for
    // each thread, keeps some of it once the thread has ended, and ends the
    // host where it finds none: each limit is 4 MiB clear of such an edge.
    for (const int more : {4, 12, 20, 28}) {
        SCOPED_TRACE(more);
        const std::filesystem::path out = folder / ("out" + std::to_string(more));
        const HostRun run = renderUnder(least + more, out, 4, inputs);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        expectRendered(out, inputs);
    }

    // 1 MiB fewer was probed, or leaves no room for an instance.
    const HostRun starved = renderUnder(least - 1, folder / "made" / "sub", 4, inputs);
    EXPECT_EQ(starved.status, 1);
    std::string lines;
    for (const std::string& input : inputs)
        lines += "quellan-host: cannot render " + input +
                 ": out of memory \\(ulimit -v [0-9]+\\), even as the only file rendering\n";
    EXPECT_TRUE(std::regex_match(starved.err, std::regex(lines))) << starved.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "made"));
}

// A batch system limits a job's memory as ulimit -v (RLIMIT_AS) or ulimit
// -d (RLIMIT_DATA) does, before the host starts. The C library gives each
// thread that allocates a heap arena of its own, a reservation of 64 MiB
// that such a limit refuses, and asks again at each of the thread's
// allocations: a batch of FLACs under 50 MB took 12 times as long as
// unlimited (bench/host_memory_limit.sh compares the two). Under either
// limit the jobs share the heap's one arena; without a limit, or where the
// environment bounds the arenas itself, the C library's own bound stands,
// and a job's thread has an arena of its own. The limits are far above
// what a render maps, so that every arena the C library asks for is made;
// the C library's report as the host exits counts them
// (fixtures/HeapReport.cpp).
TEST(QuellanHostLimits, UnderAMemoryLimitTheJobsShareOneHeapArena)
{
    if (SanitizerReportsFaults)
        GTEST_SKIP() << "the sanitizer's allocator is the host's, and has no arenas";
    struct Case {
        const char* name;
        int resource;
        rlim_t limit;
        const char* variable; // set in the host's environment, with `value`
        const char* value;
        bool shared; // one arena
    };
    constexpr rlim_t SixteenGiB = rlim_t(16) << 30;
    const Case cases[] = {
        {"no limit", RLIMIT_AS, RLIM_INFINITY, nullptr, nullptr, false},
        {"ulimit -v", RLIMIT_AS, SixteenGiB, nullptr, nullptr, true},
        {"ulimit -d", RLIMIT_DATA, SixteenGiB, nullptr, nullptr, true},
        {"ulimit -v, MALLOC_ARENA_MAX", RLIMIT_AS, SixteenGiB, "MALLOC_ARENA_MAX", "4", false},
        {"ulimit -v, GLIBC_TUNABLES", RLIMIT_AS, SixteenGiB, "GLIBC_TUNABLES", "glibc.malloc.arena_max=4", false},
    };
    TemporaryFolder folder;
    const std::vector<std::string> inputs = writeInputs(folder, 2);
    const std::string report = (folder / "heap.xml").string();
    const HostEnvironment preload("LD_PRELOAD", std::string(QUELLAN_HOST_FIXTURES) + "/HeapReport.so");
    const HostEnvironment reported("HEAP_REPORT", report);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<HostEnvironment> bound;
        if (c.variable)
            bound.emplace(c.variable, c.value);
        std::filesystem::remove(report);
        const std::filesystem::path out = folder / "out";
        std::filesystem::remove_all(out);
        const HostRun run = runUnderLimit(renderInto(out, 2, inputs), folder, c.resource, c.limit);
        EXPECT_EQ(run.status, 0) << run.err;
        expectRendered(out, inputs);
        const std::string heap = readText(report);
        size_t arenas = 0;
        for (size_t at = heap.find("<heap nr="); at != std::string::npos; at = heap.find("<heap nr=", at + 1))
            ++arenas;
        if (c.shared) {
            EXPECT_EQ(arenas, 1u) << heap;
        } else {
            EXPECT_GT(arenas, 1u) << heap;
        }
    }
}

// libsndfile's opens are given room first: a block of 64 KiB of the heap
// taken and given back (SoundFileView.cpp), where an allocation of
// libsndfile's own that fails unchecked would fault. A compiler that knows
// malloc and free may take that block for one it need not ask for (clang
// did from -O1 on, and the open faulted under ulimit -v). An allocator that
// refuses the host's own requests of 64 KiB (fixtures/FailingAllocator.cpp)
// makes the input's open a want of memory, in a build of either compiler:
// one line, status 1, no output, no fault. A sanitizer's allocator linked
// into the host takes its calls before any preloaded library: there the
// block is seen taken and given back, and the render goes on.
TEST(QuellanHostLimits, LibsndfilesOpenIsGivenRoomWhateverTheCompiler)
{
#if defined(__has_feature)
    constexpr bool AllocatorInTheHost = __has_feature(address_sanitizer);
#else
    constexpr bool AllocatorInTheHost = false;
#endif
    TemporaryFolder folder;
    const std::vector<std::string> inputs = writeInputs(folder, 1);
    const std::string out = (folder / "out.wav").string();
    const std::string met = (folder / "met").string();
    const HostEnvironment preload("LD_PRELOAD", std::string(QUELLAN_HOST_FIXTURES) + "/FailingAllocator.so");
    const HostEnvironment refused("FAILING_ALLOCATOR", "host=" + std::to_string(64 * 1024));
    const HostEnvironment marker("FAILING_ALLOCATOR_MET", met);
    const HostRun run = runHost(withPlugin({"render", "--quiet", inputs[0], out}), folder);
    EXPECT_TRUE(std::filesystem::exists(met));
    if (AllocatorInTheHost) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readAudio(out).samples, readAudio(inputs[0]).samples);
    } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "quellan-host: cannot render " + inputs[0] + ": out of memory\n");
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// Memory short as the host handles a std::bad_alloc (fixtures/
// FailingAllocator.cpp). A preloaded allocator does not take a sanitizer's
// place, whose operator new reports a failure rather than throw.
// - Each job's thread, while the others hold what memory there is, gives
//   its file back without allocating and ends: the host's own thread, whose
//   memory is back, renders every file, where the batch ended "even as the
//   only file rendering".
// - Memory gone for good once an argument of 120 KiB is copied (an
//   argument's most is 128 KiB; C++'s runtime takes some 70 KiB as it
//   starts, for its exceptions): the host's one line is the want of
//   memory's, written without allocating, and the status 1, where the
//   handler's words ended it by std::terminate (134) with no line.
TEST(QuellanHostLimits, AWantOfMemoryWithMemoryStillShortIsHandledWithoutAllocating)
{
    if (SanitizerReportsFaults)
        GTEST_SKIP() << "the sanitizer's allocator is the host's, and never throws std::bad_alloc";
    TemporaryFolder folder;
    const std::vector<std::string> inputs = writeInputs(folder, 2);
    const HostEnvironment preload("LD_PRELOAD", std::string(QUELLAN_HOST_FIXTURES) + "/FailingAllocator.so");
    {
        const HostEnvironment threads("FAILING_ALLOCATOR", "threads");
        const HostRun run = runHost(renderInto(folder / "out", 2, inputs), folder);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        expectRendered(folder / "out", inputs);
    }
    const HostEnvironment from100KiB("FAILING_ALLOCATOR", "from=" + std::to_string(100 * 1024));
    const HostRun run = runHost({"render", std::string(120 * 1024, 'a')}, folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quellan-host: out of memory\n");
}

} // namespace
