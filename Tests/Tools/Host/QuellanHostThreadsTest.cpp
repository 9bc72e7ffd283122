// The host's renders on several threads at once: --jobs gives the same bytes
// as one render per file. Run under ThreadSanitizer too (small on purpose).

#include "HostTestSupport.h"

using namespace hosttest;

TEST(QuellanHostThreads, JobsGiveTheSameBytesAsSingleRenders)
{
    constexpr int FileCount = 8;
    // The test effect, then the product beside the host.
    for (const std::vector<std::string>& plugin : {std::vector<std::string> {"--plugin", fixture("healthy")},
                                                   std::vector<std::string> {}}) {
        TemporaryFolder folder;
        std::filesystem::create_directory(folder / "jobs");
        std::vector<std::string> arguments = {"render", "--jobs", "8", "--out-dir", (folder / "jobs").string()};
        arguments.insert(arguments.begin() + 1, plugin.begin(), plugin.end());
        for (int i = 0; i < FileCount; ++i) {
            // Files of different lengths and channel counts, so the jobs end
            // at different times.
            const std::string name = "in" + std::to_string(i) + ".wav";
            writeAudio(folder / name, rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 1 + i % 2, 1000 + 333 * i));
            arguments.push_back((folder / name).string());
        }
        HostRun jobs = runHost(arguments, folder);
        ASSERT_EQ(jobs.status, 0) << jobs.err;
        EXPECT_NE(jobs.out.find("8 of 8 files: "), std::string::npos) << jobs.out;
        for (int i = 0; i < FileCount; ++i) {
            const std::string name = "in" + std::to_string(i) + ".wav";
            const std::string single = "single" + std::to_string(i) + ".wav";
            std::vector<std::string> singleArguments = {"render", (folder / name).string(), (folder / single).string()};
            singleArguments.insert(singleArguments.begin() + 1, plugin.begin(), plugin.end());
            HostRun run = runHost(singleArguments, folder);
            ASSERT_EQ(run.status, 0) << run.err;
            const std::string bytes = readText(folder / single);
            EXPECT_FALSE(bytes.empty());
            EXPECT_EQ(readText(folder / "jobs" / name), bytes) << name;
        }
    }
}
