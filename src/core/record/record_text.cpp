#include "core/record/record_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vyz {

const TextPair MaterialNames[MaterialCount] = {
    {"", ""},
    {"Асфальт базовый", "Asphalt base"},
    {"Асфальт 2", "Asphalt 2"},
    {"Асфальт 3", "Asphalt 3"},
    {"Асфальт 4", "Asphalt 4"},
    {"Асфальт 5", "Asphalt 5"},
    {"Асфальт 6", "Asphalt 6"},
    {"Асфальт 7", "Asphalt 7"},
    {"Асфальт 8", "Asphalt 8"},
    {"Материал 1", "Material 1"},
    {"Материал 2", "Material 2"},
    {"Материал 3", "Material 3"},
    {"Материал 4", "Material 4"},
    {"Материал 5", "Material 5"},
    {"Материал 6", "Material 6"},
    {"Материал 7", "Material 7"},
    {"Материал 8", "Material 8"},
};

const TextPair MonthNames[13] = {
    {"", ""},       {"янв", "Jan"}, {"фев", "Feb"}, {"мар", "Mar"}, {"апр", "Apr"},
    {"мая", "May"}, {"июн", "Jun"}, {"июл", "Jul"}, {"авг", "Aug"}, {"сен", "Sep"},
    {"окт", "Oct"}, {"ноя", "Nov"}, {"дек", "Dec"},
};

namespace {

// A number picture: mandatory digits before the point, places after it.
struct Picture {
    int minInt = 0, places = 0;
};

constexpr Picture parsePicture(const char* picture) {
    Picture p;
    bool afterPoint = false;
    for (const char* c = picture; *c; ++c) {
        if (*c == '.')
            afterPoint = true;
        else if (afterPoint)
            ++p.places;
        else if (*c == '0')
            ++p.minInt;
    }
    return p;
}

// Writes the decimal digits of `v` at `p`, at least `width` characters (padded with `pad` in
// front) and, for 0, no digit unless the padding gives one, as a number picture does; `printf`:
// one digit for 0, as printf does. Returns the end.
char* putUnsigned(char* p, unsigned long long v, int width, char pad = '0', bool printf = false) {
    char digits[24];
    int n = 0;
    if (printf && v == 0) digits[n++] = '0';
    for (; v != 0; v /= 10)
        digits[n++] = char('0' + v % 10);
    for (int i = n; i < width; ++i)
        *p++ = pad;
    while (n > 0)
        *p++ = digits[--n];
    return p;
}

char* putText(char* p, const char* text) {
    while (*text)
        *p++ = *text++;
    return p;
}

// The picture text of `value` at `out` (room for 400 characters); returns its end.
char* formatPicture(char* out, double value, Picture pic) {
    if (std::isnan(value)) return putText(out, "NAN");
    if (std::isinf(value)) return putText(out, value < 0 ? "-INF" : "INF");
    const int minInt = pic.minInt, places = pic.places;

    // Most values: the value scaled to its last place in one multiplication. Rounded to 15
    // significant digits first, the value moves by less than 5.2e-15 of the scaled value; unless
    // the scaled value lies that close to a half, both round to the same whole number.
    static constexpr double scales[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    static constexpr unsigned long long divisors[] = {1,      10,      100,      1000,     10000,
                                                      100000, 1000000, 10000000, 100000000};
    const double x = std::fabs(value);
    if (places < 9) {
        const double t = x * scales[places];
        const double whole = std::floor(t);
        const double fraction = t - whole;
        if (t < 1e15 && std::fabs(fraction - 0.5) > t * 1e-14) {
            const unsigned long long scaled =
                static_cast<unsigned long long>(whole) + (fraction > 0.5 ? 1 : 0);
            char* p = out;
            if (value < 0 && scaled != 0) *p++ = '-';
            p = putUnsigned(p, scaled / divisors[places], minInt);
            if (places > 0) {
                *p++ = ',';
                p = putUnsigned(p, scaled % divisors[places], places);
            }
            return p;
        }
    }

    // The value's 15 significant digits: d[0..14] with the point after `pointPos` digits.
    char sci[32];
    const auto end =
        std::to_chars(sci, sci + sizeof sci - 1, x, std::chars_format::scientific, 14).ptr;
    *end = '\0';
    char digits[16];
    int n = 0;
    for (const char* p = sci; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits[n++] = *p;
    const int exponent = std::atoi(std::strchr(sci, 'e') + 1);
    const bool zero = digits[0] == '0';
    int pointPos = zero ? 1 : exponent + 1;

    // Keep the digits up to `places` after the point; round half away from zero on the next one.
    // Work in a buffer with room for leading zeros and a carry.
    char buf[400];
    int len = 0;
    const int lead = pointPos < 1 ? 1 - pointPos : 0; // zeros before the first digit
    buf[len++] = '0';                                 // room for a carry
    for (int i = 0; i < lead; ++i)
        buf[len++] = '0';
    int intDigits = pointPos + lead + 1; // digits of buf before the point
    const int keep = intDigits + places;
    for (int i = 0; len < keep; ++i)
        buf[len++] = i < n ? digits[i] : '0';
    const int nextIndex = keep - 1 - lead; // index in digits[] of the first dropped digit
    const char next = nextIndex >= 0 && nextIndex < n ? digits[nextIndex] : '0';
    if (!zero && next >= '5') {
        int i = keep - 1;
        while (i >= 0 && buf[i] == '9')
            buf[i--] = '0';
        if (i >= 0) ++buf[i];
    }

    // Drop leading zeros down to the picture's mandatory digits.
    int start = 0;
    while (start < intDigits - minInt && buf[start] == '0')
        ++start;
    bool allZero = true;
    for (int i = start; i < keep; ++i)
        if (buf[i] != '0') allZero = false;

    char* p = out;
    if (value < 0 && !allZero) *p++ = '-';
    p = std::copy(buf + start, buf + intDigits, p);
    if (places > 0) {
        *p++ = ',';
        p = std::copy(buf + intDigits, buf + keep, p);
    }
    return p;
}

} // namespace

std::string FormatPicture(double value, const char* picture) {
    char text[420];
    return std::string(text, formatPicture(text, value, parsePicture(picture)));
}

float Porosity(float density, float refDensity) {
    // The quotient in double precision, only the result in 32 bits: single precision at every
    // step moves values that lie on a rounding boundary to the wrong tenth.
    float p = static_cast<float>((1.0 - double(density) / double(refDensity)) * 100.0);
    if (std::isnan(p) || p < 0.0f) p = 0.0f;
    if (p > 100.0f) p = 100.0f;
    return p;
}

namespace {

// The texts of FormatCoordinate and DateTimeText at `out`; each returns the end.
char* coordinateText(char* out, int32_t value, bool isLongitude, int lang) {
    if (value == 0) return putText(out, "-");
    const int64_t magnitude = std::llabs(static_cast<int64_t>(value));
    const int64_t a = magnitude / 65536;
    const int64_t degrees = a / 100;
    const int64_t minutes = a % 100;
    if (degrees > (isLongitude ? 180 : 90)) return putText(out, "-");
    const int64_t fraction = magnitude % 65536;
    const double tenths = std::trunc(static_cast<double>(fraction) * 600.0 / 65536.0 + 0.5);
    static const TextPair hemisphere[2][2] = {{{"СШ", "N"}, {"ЮШ", "S"}},
                                              {{"ВД", "E"}, {"ЗД", "W"}}};
    static constexpr Picture seconds = parsePicture("00.0");
    char* p = putUnsigned(out, static_cast<unsigned long long>(degrees), 2);
    p = putText(p, "°");
    p = putUnsigned(p, static_cast<unsigned long long>(minutes), 2);
    *p++ = '\'';
    p = formatPicture(p, tenths * 0.1, seconds);
    p = putText(p, "\" ");
    return putText(p, hemisphere[isLongitude][value < 0].in(lang));
}

char* dateTimeText(char* out, const ArchiveRecord& r, int lang) {
    const unsigned month = r.Month > 12 ? 1 : r.Month;
    char* p = putUnsigned(out, r.Hour, 2, ' ', true);
    *p++ = ':';
    p = putUnsigned(p, r.Minute, 2);
    *p++ = ':';
    p = putUnsigned(p, r.Second, 2);
    p = putText(p, " (");
    if (lang == 0) {
        p = putUnsigned(p, r.Day, 2, ' ', true);
        *p++ = ' ';
        p = putText(p, MonthNames[month].ru);
    } else {
        p = putText(p, MonthNames[month].en);
        *p++ = ' ';
        p = putUnsigned(p, r.Day, 2, ' ', true);
        *p++ = ',';
    }
    p = putText(p, " 20");
    p = putUnsigned(p, r.Year, 2);
    *p++ = ')';
    if (r.Second == DeletedMark) p = putText(p, lang == 0 ? " - удалена" : " - deleted");
    return p;
}

} // namespace

std::string FormatCoordinate(int32_t value, bool isLongitude, int lang) {
    char text[480];
    return std::string(text, coordinateText(text, value, isLongitude, lang));
}

bool CoordinateDegrees(int32_t value, bool isLongitude, double& degrees) {
    if (value == 0) return false;
    const int64_t magnitude = std::llabs(static_cast<int64_t>(value));
    const int64_t a = magnitude / 65536;
    const int64_t whole = a / 100, minutes = a % 100;
    const int64_t limit = isLongitude ? 180 : 90;
    if (whole > limit || minutes >= 60) return false;
    // In 1/65536 minutes, exact in a double; one division rounds once.
    const double parts = static_cast<double>(minutes * 65536 + magnitude % 65536);
    const double d = static_cast<double>(whole) + parts / (60.0 * 65536.0);
    if (d > static_cast<double>(limit)) return false;
    degrees = value < 0 ? -d : d;
    return true;
}

std::string IsoDateTime(const ArchiveRecord& r) {
    static constexpr unsigned daysIn[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const unsigned year = 2000 + r.Year, month = r.Month > 12 ? 1 : r.Month;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    const bool deleted = r.Second == DeletedMark;
    if (month == 0 || r.Day == 0 || r.Day > daysIn[month] || (month == 2 && r.Day == 29 && !leap) ||
        r.Hour > 23 || r.Minute > 59 || (r.Second > 59 && !deleted))
        return {};
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u", year, month,
                                unsigned(r.Day), unsigned(r.Hour), unsigned(r.Minute));
    if (!deleted) std::snprintf(text + n, sizeof text - n, ":%02u", unsigned(r.Second));
    return text;
}

std::string DateTimeText(const ArchiveRecord& r, int lang) {
    char text[96];
    return std::string(text, dateTimeText(text, r, lang));
}

const char* MaterialName(unsigned index, int lang) {
    return MaterialNames[index < MaterialCount ? index : 0].in(lang);
}

bool RepairMonth(ArchiveRecord& record) {
    if (record.Month <= 12) return false;
    record.Month = 1;
    return true;
}

void RecordRowTexts(const ArchiveRecord& r, int lang, bool coordinates, RowTexts& out) {
    // Each text written into a buffer and copied into the cell's string, which keeps its room
    // from one record to the next.
    static constexpr Picture density = parsePicture("#0.00"), porosity = parsePicture("#0.0"),
                             temperature = parsePicture("#.0"), depth = parsePicture("#0");
    char text[480];
    out.cell[0].assign(text, putUnsigned(text, r.RecordNo, 1));
    out.cell[1].assign(text, dateTimeText(text, r, lang));
    out.cell[2].assign(text, formatPicture(text, r.Density, density));
    out.cell[3].assign(text, formatPicture(text, Porosity(r.Density, r.RefDensity), porosity));
    out.cell[4] = MaterialName(r.MaterialIndex, lang);
    out.cell[5].assign(text, formatPicture(text, r.Temperature, temperature));
    out.cell[6].assign(text, formatPicture(text, r.LayerThickness, depth));
    out.count = 7;
    if (coordinates) {
        out.cell[7].assign(text, coordinateText(text, r.Latitude, false, lang));
        out.cell[8].assign(text, coordinateText(text, r.Longitude, true, lang));
        out.count = 9;
    }
}

} // namespace vyz
