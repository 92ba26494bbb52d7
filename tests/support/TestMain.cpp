#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

// Every test binary runs in a fixed zone and locale, with HOME and the XDG folders inside the
// build tree, whatever launched it: no test may depend on the machine's zone or reach the
// user's real files.
int main(int argc, char** argv)
{
    const std::filesystem::path home = TAVRIX_TEST_HOME;
    std::filesystem::create_directories(home);
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::setenv("LANG", "zh_CN.UTF-8", 1);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::unsetenv("LC_ALL");
    // Loopback servers are reached directly, never through a proxy of the machine.
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
        ::unsetenv(proxy);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
