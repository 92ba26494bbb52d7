#pragma once

#include <filesystem>
#include <string>

namespace tavrix {

// How a capture ended.
enum class CaptureOutcome
{
    taken,       // the file holds the region the user picked
    wholeScreen, // the file holds the whole screen: the region is still to be picked from it
    cancelled,   // the user cancelled (or the program exited without a picture)
    refused,     // the desktop denied the request
    failed,      // the desktop's capture service gave no answer or no file
    unavailable, // there is no way to capture the screen here
};

// One way of letting the user pick a screen region that ends in a PNG file at a given path.
class CaptureProvider
{
  public:
    virtual ~CaptureProvider() = default;
    virtual std::string name() const = 0;
    // Blocks until the user has picked a region or cancelled. The caller still checks the file of
    // a picture it reports.
    virtual CaptureOutcome capture(const std::filesystem::path& output) = 0;
};

} // namespace tavrix
