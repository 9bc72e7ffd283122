#pragma once

// The running test again in a child process of this binary, for what a
// process does once (the component reads the stored user-interface scale
// when it loads): the child runs only this test, with the parent's
// environment but for the variables given, and the child's own output says
// what failed.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace tul::test {

// Runs the current test in a child with each (name, value) of `variables`
// set in its environment; expects it to exit with status 0.
inline void runCurrentTestInAChild(const std::vector<std::pair<std::string, std::string>>& variables)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        bool replaced = false;
        for (const auto& variable : variables)
            replaced = replaced || std::string(*entry).starts_with(variable.first + "=");
        if (!replaced)
            environment.emplace_back(*entry);
    }
    for (const auto& [name, value] : variables)
        environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), const_cast<char*>(filter.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's output above says what failed";
}

} // namespace tul::test
