// The converter's words that its conversions and its plan command share.
#pragma once

#include "core/record/text_pair.h"

namespace vyz {

// Paired Russian and English message texts shared by the converter's conversions, its plan command
// and the acceptance commands. Each keeps "%s" slots filled in order by the caller; BadValue, for
// one, takes the value first and the option name second.
inline const TextPair UnknownOption{"неизвестный ключ %s", "unknown option %s"};
inline const TextPair NeedsValue{"ключу %s нужно значение", "option %s needs a value"};
inline const TextPair BadValue{"недопустимое значение \"%s\" ключа %s",
                               "invalid value \"%s\" for %s"};
inline const TextPair NoOutput{"не задан выход (-o)", "no output given (-o)"};
inline const TextPair Exists{"%s уже существует (--force заменяет)",
                             "%s exists (--force replaces it)"};
inline const TextPair CannotWrite{"не удается записать %s: %s", "cannot write %s: %s"};

} // namespace vyz
