#pragma once

namespace tavrix {

// Tells assistive technology what two kinds of control are, where Qt's guess is wrong: a
// segment of a SegmentedControl is one of mutually exclusive choices (a radio button, not a
// check box), and a splitter's handle is a named separator (not an unnamed unknown). Installed
// once for the application; later calls do nothing.
void installAccessibleRoles();

} // namespace tavrix
