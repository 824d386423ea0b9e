#include "core/record/table_layout.h"

#include "core/record/archive_record.h"
#include "core/record/record_text.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

namespace vyz {
namespace {

// The largest level in [low, high] at which `total(level)` stays within `room`; total must not
// decrease as the level rises, and total(low) must be within room.
int largestLevel(int low, int high, int room, const std::function<long long(int)>& total) {
    while (low < high) {
        const int mid = low + (high - low + 1) / 2;
        if (total(mid) <= room)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

} // namespace

std::vector<int> DistributeColumnWidths(int columns, int clientWidth, int numberWidth,
                                        int dateWidth, const std::vector<int>& needs) {
    std::vector<int> widths(columns > 0 ? columns : 0, 0);
    if (columns > 0) widths[0] = numberWidth;
    if (columns > 1) widths[1] = dateWidth;
    if (columns <= 2) return widths;
    // Single precision, as the running total must truncate the same way every time.
    float d = static_cast<float>(clientWidth - numberWidth - dateWidth - columns - 1) /
              static_cast<float>(columns - 2);
    if (d < 50.0f) d = 50.0f;
    const int e = static_cast<int>(d);
    float s = 0.0f;
    int t = 0;
    for (int c = 2; c < columns; ++c) {
        s += d;
        t += e;
        if (static_cast<int>(s) != t) {
            widths[c] = e + 1;
            ++t;
        } else {
            widths[c] = e;
        }
    }

    // The same room by need, when some text does not fit its equal share.
    auto need = [&](int c) { return c < int(needs.size()) ? std::max(needs[size_t(c)], 0) : 0; };
    int room = 0, share = widths[2], most = 0;
    long long needed = 0;
    for (int c = 2; c < columns; ++c) {
        room += widths[c];
        share = std::min(share, widths[c]);
        most = std::max(most, need(c));
        needed += need(c);
    }
    if (most <= share) return widths;
    // Short of room: the date column (sized for the widest date there can be) gives up the width
    // its texts do not use, as far as the others need it.
    const int dateSpare = need(1) > 0 ? std::max(widths[1] - need(1), 0) : 0;
    if (needed > room && dateSpare > 0) {
        const int given = static_cast<int>(std::min<long long>(dateSpare, needed - room));
        widths[1] -= given;
        room += given;
    }
    const bool enough = needed <= room;
    // Enough room: every column at least its need, the others raised alike to a common level.
    // Short of room: every column at most a common level, so the widest texts are cut alike.
    auto width = [&](int c, int level) {
        return enough ? std::max(need(c), level) : std::min(need(c), level);
    };
    const int level = largestLevel(0, room, room, [&](int lvl) {
        long long sum = 0;
        for (int c = 2; c < columns; ++c)
            sum += width(c, lvl);
        return sum;
    });
    int left = room;
    for (int c = 2; c < columns; ++c)
        left -= widths[c] = width(c, level);
    // The pixels left over go one each to the columns at the level, from the left.
    for (int c = 2; c < columns && left > 0; ++c)
        if (widths[c] == level && (enough ? need(c) <= level : need(c) > level)) {
            ++widths[c];
            --left;
        }
    return widths;
}

std::vector<std::vector<std::string>> ColumnTextSamples() {
    std::vector<std::set<std::string>> shapes(size_t(TableColumns(true)));
    ArchiveRecord r;
    std::memset(&r, 0, sizeof r);
    r.Hour = 10;
    r.Minute = 10;
    r.Day = 10;
    r.Year = 10;
    r.LayerThickness = 255;
    // The widest coordinates: the most degrees, minutes and tenths each field can show.
    const int32_t latitude = (8959 << 16) | 65535, longitude = (17959 << 16) | 65535;
    RowTexts row;
    for (int lang = 0; lang < 2; ++lang)
        for (uint8_t month = 1; month <= 12; ++month)
            for (int deleted = 0; deleted < 2; ++deleted) {
                const int i = (month - 1) * 2 + deleted; // 24 rows: every material, both signs
                r.Month = month;
                r.Second = deleted ? DeletedMark : uint8_t(10);
                r.MaterialIndex = uint8_t(i % MaterialCount);
                // Four digits of density with porosity 0, or none with porosity 100.
                r.Density = i % 2 ? 8888.88f : 0.0f;
                r.RefDensity = 8888.88f;
                r.Temperature = i % 2 ? -88.8f : 888.8f;
                r.Latitude = i % 2 ? -latitude : latitude;
                r.Longitude = i % 4 < 2 ? -longitude : longitude;
                RecordRowTexts(r, lang, true, row);
                for (int c = 1; c < row.count; ++c) {
                    std::string text = row.cell[size_t(c)];
                    std::replace_if(
                        text.begin(), text.end(), [](char ch) { return ch >= '1' && ch <= '9'; },
                        '0');
                    shapes[size_t(c)].insert(std::move(text));
                }
            }
    std::vector<std::vector<std::string>> samples;
    for (const auto& column : shapes)
        samples.emplace_back(column.begin(), column.end());
    return samples;
}

} // namespace vyz
