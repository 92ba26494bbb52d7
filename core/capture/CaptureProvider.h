#pragma once

#include <filesystem>
#include <string>

namespace tavrix {

// One way of letting the user pick a screen region that ends in a PNG file at a given path.
class CaptureProvider
{
  public:
    virtual ~CaptureProvider() = default;
    virtual std::string name() const = 0;
    // Blocks until the user has picked a region or cancelled. True when the provider reports
    // success; the caller still checks the file.
    virtual bool capture(const std::filesystem::path& output) = 0;
};

} // namespace tavrix
