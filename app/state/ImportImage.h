#pragma once

#include <string>

#include <QImage>
#include <QString>

namespace tavrix {

// A screenshot on its way to the import window, whichever door it came through: the original
// bytes (what recognition and a vision model read), the picture decoded once from them and scaled
// for the drop zone, and the name shown under it. A null preview: not decoded yet (the clipboard
// hands over its bytes as they are; the import window decodes them off the GUI thread).
struct ImportImage
{
    std::string bytes;
    QImage preview;
    QString name;
};

} // namespace tavrix
