/*
 * Holds the helpers the commands share: it picks the data directory, makes paths absolute, ends a
 * run over a bad command line and reads a whole input into memory. readAll() reads standard input
 * itself and leaves files to readWholeFile(), with one limit for both. It reports its own failures
 * on standard error, so a caller only has to pass the status on.
 */
#include "cli/CliSupport.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "core/files/AtomicFile.h"
#include "core/store/ReminderStore.h"

namespace tavrix::cli {

namespace {

constexpr std::size_t kMaxInput = std::size_t{256} << 20;

} // namespace

std::filesystem::path CommonOptions::dataDirectory() const
{
    return dataDir ? *dataDir : ReminderStore::defaultDataDirectory();
}

std::string absolutePath(const std::string& path)
{
    if (path.empty() || path == "~" || path.starts_with("~/")) {
        return path;
    }
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.string();
}

void usage(const std::string& problem)
{
    std::cerr << usageMessage(problem);
    std::exit(kUsage);
}

int readAll(const std::string& path, std::string& out)
{
    if (path == "-") {
        out.clear();
        char buf[65536];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) {
            // Tested before the append, so out never grows past the limit: exactly 256 << 20 =
            // 268435456 bytes pass, one more fails. On this failure out keeps the part already
            // read.
            if (out.size() + n > kMaxInput) {
                std::cerr << "tavrix-cli: 输入过大（超过 256 MB）\n";
                return kFailed;
            }
            out.append(buf, n);
        }
        return 0;
    }
    auto bytes = files::readWholeFile(path, kMaxInput);
    if (!bytes) {
        const char* why = bytes.error().kind == files::ReadError::Kind::missing    ? "文件不存在"
                          : bytes.error().kind == files::ReadError::Kind::tooLarge ? "文件过大（超过 256 MB）"
                                                                                   : "无法读取";
        std::cerr << "tavrix-cli: " << why << "：" << path << "\n";
        return kFailed;
    }
    out = std::move(*bytes);
    return 0;
}

} // namespace tavrix::cli
