#pragma once

#include <memory>

namespace tavrix {

// The application's windows off the screen while the user picks a region to capture, so they are
// not in the picture; back as they were, the active one in front, when this goes away. They are
// taken off on the next turn of the event loop, so a window that is being shown right now (the
// import window opened for the capture) goes too.
class HiddenWindows
{
  public:
    HiddenWindows();
    ~HiddenWindows();
    HiddenWindows(const HiddenWindows&) = delete;
    HiddenWindows& operator=(const HiddenWindows&) = delete;

  private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace tavrix
