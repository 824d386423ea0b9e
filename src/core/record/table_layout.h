// The measurement table's column-width rule: the number column and the date column get fixed
// widths (what their widest possible text needs in the table's font; 45 and 120 on the original
// platform's 8-point font), the rest share what remains (at least 50 each). Shared alike while
// every text fits, differing by at most one pixel; by need when a text would be cut.
#pragma once

#include <string>
#include <vector>

namespace vyz {

// The table's columns: number, date and time, five measured values, and the two coordinates when
// the instrument records them.
inline constexpr int TableColumns(bool coordinates) {
    return coordinates ? 9 : 7;
}

// Widths of columns 0..columns-1 for a table whose client width is `clientWidth`. `needs` holds,
// by column, the width each column's widest text needs (missing or 0: none known). The shared
// columns split their room alike when every need fits that share; otherwise the same room goes
// first to each column's need and what is left is split alike. When the room is short of all
// needs, the date column gives up the width its texts leave unused, then the widest texts are
// cut alike and no other column gets more than it needs.
std::vector<int> DistributeColumnWidths(int columns, int clientWidth, int numberWidth = 45,
                                        int dateWidth = 120, const std::vector<int>& needs = {});

// Every shape the texts of each column can take, by column (the number column's entry is empty),
// in both languages: each month name and the deleted suffix, each material name, the widest
// numbers the instrument gives, both hemispheres of the coordinates. Digits are all '0': a font's
// widest digit stands in for them when measured.
std::vector<std::vector<std::string>> ColumnTextSamples();

// The number column's longest data text (the largest record number).
inline constexpr const char* NumberColumnSample = "00000";

} // namespace vyz
