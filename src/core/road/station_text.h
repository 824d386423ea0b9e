// Stations as road builders write them, in the notation the settings file chooses:
//   picket     "ПК 12+35,4" / "PK 12+35.4"   100 m pickets and metres to 0.1 m (Russian practice)
//   km         "км 1+235,4" / "km 1+235.4"   kilometres and metres to 0.1 m
//   feet       "12+35,40" / "12+35.40"       100 ft stations and feet to 0.01 ft
// The foot is the international foot (0.3048 m exactly) unless the settings ask for the U.S.
// survey foot (1200/3937 m), which NIST and NOAA's National Geodetic Survey deprecated from
// 1 January 2023 ("Deprecation of the United States (U.S.) Survey Foot", Federal Register
// vol. 85 no. 193, 5 October 2020, pp. 62698-62708); older plans drawn in it still need it.
// Settings file, section [Road]: StationNotation = picket | km | feet (default picket),
// StationFoot = international | survey (default international).
#pragma once

#include <string>

namespace vyz::road {

enum class StationNotation { Picket, Kilometre, Feet };
enum class FootDefinition { International, UsSurvey };

struct StationStyle {
    StationNotation notation = StationNotation::Picket;
    FootDefinition foot = FootDefinition::International;
};

inline constexpr double InternationalFoot = 0.3048;     // metres, exactly
inline constexpr double UsSurveyFoot = 1200.0 / 3937.0; // metres

// From the settings file; a missing or unknown value takes the default.
StationStyle ReadStationStyle();
void StoreStationStyle(const StationStyle& style);

// `station` in metres as the style writes it in language `lang` (0 Russian, 1 English); a
// station below zero carries its minus before the whole stations ("ПК -0+12,3"); empty when the
// station is not a number.
std::string StationText(double station, const StationStyle& style, int lang);

} // namespace vyz::road
