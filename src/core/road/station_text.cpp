/*
 * Reads and stores the station notation and foot in the settings file, and formats a station given
 * in metres in that notation. StationText converts to the notation's unit and rounds once to its
 * last decimal. It then splits the rounded count into whole stations and a remainder, printed with
 * the language's decimal mark.
 */
#include "core/road/station_text.h"

#include "core/platform/ini_file.h"
#include "core/record/text_pair.h"

#include <cmath>
#include <cstdio>

namespace vyz::road {

namespace {

const TextPair PicketMark{"ПК ", "PK "};
const TextPair KilometreMark{"км ", "km "};

} // namespace

StationStyle ReadStationStyle() {
    StationStyle style;
    const std::string notation = IniRead("Road", "StationNotation", "picket", 16);
    if (notation == "km")
        style.notation = StationNotation::Kilometre;
    else if (notation == "feet")
        style.notation = StationNotation::Feet;
    if (IniRead("Road", "StationFoot", "international", 16) == "survey")
        style.foot = FootDefinition::UsSurvey;
    return style;
}

void StoreStationStyle(const StationStyle& style) {
    IniWrite("Road", "StationNotation",
             style.notation == StationNotation::Kilometre ? "km"
             : style.notation == StationNotation::Feet    ? "feet"
                                                          : "picket");
    IniWrite("Road", "StationFoot",
             style.foot == FootDefinition::UsSurvey ? "survey" : "international");
}

std::string StationText(double station, const StationStyle& style, int lang) {
    if (!std::isfinite(station)) return {};
    // Whole stations of `per` units and the rest to `places` decimals, rounded once as a whole so
    // that 99.96 m is "ПК 1+00,0", never "ПК 0+100,0".
    const char* mark = "";
    double units = std::fabs(station);
    long long per = 100;
    int places = 1, plusDigits = 2;
    switch (style.notation) {
    case StationNotation::Picket:
        mark = PicketMark.in(lang);
        break;
    case StationNotation::Kilometre:
        mark = KilometreMark.in(lang);
        per = 1000;
        plusDigits = 3;
        break;
    case StationNotation::Feet:
        // Feet divides the metres by the chosen foot; picket and kilometre keep metres.
        units /= style.foot == FootDefinition::UsSurvey ? UsSurveyFoot : InternationalFoot;
        places = 2;
        break;
    }
    const long long scale = places == 1 ? 10 : 100;
    // Example: 1235.44 m in km gives steps 12354, whole 1 and rest 2354, printed as "км 1+235,4".
    // 376.52 m in international feet gives steps 123530, printed as "12+35.30".
    const long long steps = std::llround(units * double(scale));
    const long long whole = steps / (per * scale);
    const long long rest = steps % (per * scale);
    char text[96];
    // The minus is dropped when rounding gives zero, so -0.04 m prints as "ПК 0+00,0" rather than
    // with "-0".
    std::snprintf(text, sizeof text, "%s%s%lld+%0*lld%c%0*lld", mark,
                  station < 0 && steps != 0 ? "-" : "", whole, plusDigits, rest / scale,
                  lang == 0 ? ',' : '.', places, rest % scale);
    return text;
}

} // namespace vyz::road
