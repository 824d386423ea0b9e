// Saving one of the program's pictures (the density chart, the lot map) through the Save dialog:
// PNG or SVG by the name's suffix or the filter chosen, in the folder last used for a picture (the
// documents folder at first), a failure said in a message box.
#pragma once

#include "core/record/text_pair.h"

#include <QString>
#include <functional>

class QWidget;

namespace vyz::analysis {

// `save` writes the picture to the path as SVG or PNG; false with the reason in *error.
using PictureWriter = std::function<bool(const QString& path, bool svg, QString* error)>;
void SavePicture(QWidget* parent, const TextPair& title, const PictureWriter& save);

} // namespace vyz::analysis
