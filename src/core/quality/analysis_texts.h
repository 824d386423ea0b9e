// The texts of the lot analysis (panel, limits, chart, report summary), Russian and English.
#pragma once

#include "core/record/text_pair.h"

namespace vyz::analysis::text {

// Menu and commands.
inline constexpr TextPair Menu{"Анализ", "Analysis"};
// Each pair holds the Russian text first and the English one second.
inline constexpr TextPair PanelCommand{"Панель статистики", "Statistics panel"};
inline constexpr TextPair LimitsCommand{"Допуски приёмки...", "Acceptance limits..."};
inline constexpr TextPair SaveChartCommand{"Сохранить график...", "Save chart..."};
inline constexpr TextPair ResetZoomCommand{"Весь график", "Whole chart"};
inline constexpr TextPair SummaryCommand{"Сводка по партии в конце отчета",
                                         "Lot summary at the end of the report"};

// Panel.
inline constexpr TextPair PanelTitle{"Анализ партии", "Lot analysis"};
inline constexpr TextPair StatisticsTab{"Статистика", "Statistics"};
inline constexpr TextPair ChartTab{"График", "Chart"};
// ScopeText fills %1 with the number of rows in the table.
inline constexpr TextPair AllRecords{"Все записи таблицы: %1", "All records of the table: %1"};
// %1 and %2 are the record numbers of the first and last selected rows, and %3 is the count of
// rows, as ScopeText fills them.
inline constexpr TextPair SelectedRecords{"Выделенные строки, записи № %1 - № %2: %3",
                                          "Selected rows, records № %1 to № %2: %3"};
inline constexpr TextPair NoRecords{"Таблица пуста: считать нечего.",
                                    "The table is empty: nothing to compute."};
inline constexpr TextPair Quantity{"Величина", "Quantity"};
// The same symbol in both languages.
inline constexpr TextPair Count{"n", "n"};
inline constexpr TextPair Mean{"Среднее", "Mean"};
inline constexpr TextPair StdDev{"Ст. откл.", "Std. dev."};
inline constexpr TextPair Min{"Мин.", "Min"};
inline constexpr TextPair Max{"Макс.", "Max"};
// The cubic metre is written as m^3 in plain text.
inline constexpr TextPair DensityName{"Плотность, кг/м^3", "Density, kg/m^3"};
inline constexpr TextPair PorosityName{"Пористость, %", "Porosity, %"};
inline constexpr TextPair CompactionName{"Уплотнение, %", "Compaction, %"};
inline constexpr TextPair TemperatureName{"Температура, °C", "Temperature, °C"};
inline constexpr TextPair ByMaterial{"По материалам", "By material"};
inline constexpr TextPair Material{"Материал", "Material"};
inline constexpr TextPair Records{"Записей", "Records"};
inline constexpr TextPair NoMaterial{"(без названия)", "(no name)"};
// This text and the next two each take one count in %1.
inline constexpr TextPair DeletedLeftOut{"Удаленные записи не учтены: %1",
                                         "Deleted records left out: %1"};
inline constexpr TextPair NoReferenceLeftOut{
    "Без опорной плотности, не учтены в пористости и уплотнении: %1",
    "Without reference density, left out of porosity and compaction: %1"};
inline constexpr TextPair DamagedLeftOut{
    "Записи с поврежденными значениями (не число), не учтены там, где они нужны: %1",
    "Records with damaged values (not a number), left out where those are used: %1"};
inline constexpr TextPair NoSpreadOfOne{"Ст. откл. требует хотя бы двух значений.",
                                        "The std. dev. needs at least two values."};

// Limits and percent within limits.
inline constexpr TextPair LimitsHeading{"Допуски приемки", "Acceptance limits"};
// Points the operator to the Analysis menu by name, quoted in the style of each language.
inline constexpr TextPair NoLimits{"Допуски не заданы (меню «Анализ»).",
                                   "No limits set (menu \"Analysis\")."};
inline constexpr TextPair PorosityLowName{"Пористость не меньше, %", "Porosity at least, %"};
inline constexpr TextPair PorosityHighName{"Пористость не больше, %", "Porosity at most, %"};
inline constexpr TextPair CompactionLowName{"Уплотнение не меньше, %", "Compaction at least, %"};
inline constexpr TextPair TemperatureLowName{"Температура не меньше, °C",
                                             "Temperature at least, °C"};
// %1 is the number of records within the limits, %2 the number checked and %3 the percentage.
inline constexpr TextPair Within{"В допуске: %1 из %2 (%3 %)", "Within limits: %1 of %2 (%3 %)"};
inline constexpr TextPair NoneJudged{"В допуске: проверить нечего.",
                                     "Within limits: nothing to check."};
// %1 is the number of records that could not be checked.
inline constexpr TextPair UnknownCount{"Не проверены (нет нужного значения): %1",
                                       "Not checked (a value is missing): %1"};
// Heading of the PWL section; PWL stays the same in both languages.
inline constexpr TextPair PwlHeading{"Процент в допуске (PWL), метод индекса качества",
                                     "Percent within limits (PWL), quality-index method"};
inline constexpr TextPair Pwl{"PWL, %", "PWL, %"};
inline constexpr TextPair QLow{"Q нижн.", "Q lower"};
inline constexpr TextPair QHigh{"Q верхн.", "Q upper"};
// This text and the next two say why PWL is not computed; they start in lower case and take no
// argument.
inline constexpr TextPair PwlTooFew{"не вычисляется: нужно не меньше 3 значений",
                                    "not computed: needs at least 3 values"};
inline constexpr TextPair PwlNoSpread{"не вычисляется: все значения равны (s = 0)",
                                      "not computed: all values are equal (s = 0)"};
inline constexpr TextPair PwlInverted{"не вычисляется: нижний допуск выше верхнего",
                                      "not computed: the lower limit is above the upper one"};
// Unlike PwlInverted, this is a full sentence with no argument.
inline constexpr TextPair PorosityInvertedNote{
    "Допуски пористости не применяются: нижний выше верхнего.",
    "The porosity limits are not used: the lower one is above the upper one."};

// Limits dialog.
inline constexpr TextPair LimitsTitle{"Допуски приемки", "Acceptance limits"};
inline constexpr TextPair LimitsHint{"Пустое поле: допуск не задан.", "An empty field: no limit."};
// %1 is the text the operator typed; the Russian form quotes it with « », the English form with
// straight quotes.
inline constexpr TextPair BadNumber{"«%1»: это не число.", "\"%1\" is not a number."};
// Shown in the limits dialog when the lower porosity limit is above the upper one; it takes no
// argument.
inline constexpr TextPair LimitsInverted{
    "Нижний допуск пористости выше верхнего: ни одна запись не пройдет.",
    "The lower porosity limit is above the upper one: no record could pass."};

// Verdict of a table row (tool tip; the symbol makes it readable without colour).
inline constexpr TextPair PassTip{"✔ В допуске", "✔ Within limits"};
// Ends in a colon, as does the next tip.
inline constexpr TextPair FailTip{"✘ Вне допуска:", "✘ Outside limits:"};
inline constexpr TextPair UnknownTip{"? Не проверена:", "? Not checked:"};
// %1 is the record's value and %2 the limit; the next three texts take them in the same order.
inline constexpr TextPair PorosityBelow{"пористость %1 % < %2 %", "porosity %1 % < %2 %"};
inline constexpr TextPair PorosityAbove{"пористость %1 % > %2 %", "porosity %1 % > %2 %"};
inline constexpr TextPair CompactionBelow{"уплотнение %1 % < %2 %", "compaction %1 % < %2 %"};
inline constexpr TextPair TemperatureBelow{"температура %1 °C < %2 °C",
                                           "temperature %1 °C < %2 °C"};
// This text and the next take no argument.
inline constexpr TextPair NoReference{"нет опорной плотности", "no reference density"};
inline constexpr TextPair NotANumber{"значение не число", "a value is not a number"};

// Chart.
inline constexpr TextPair ChartTitle{"Плотность и пористость по записям таблицы",
                                     "Density and porosity by table row"};
inline constexpr TextPair RowAxis{"Строка таблицы", "Table row"};
inline constexpr TextPair DensitySeries{"Плотность, кг/м^3", "Density, kg/m^3"};
inline constexpr TextPair PorositySeries{"Пористость, %", "Porosity, %"};
inline constexpr TextPair FailingSeries{"Вне допуска", "Outside limits"};
inline constexpr TextPair PorosityLowLine{"Пористость: нижний допуск", "Porosity: lower limit"};
inline constexpr TextPair PorosityHighLine{"Пористость: верхний допуск", "Porosity: upper limit"};
// %1 is the record number, %3 the density and %4 the porosity; each \n starts a new line of the
// tip.
inline constexpr TextPair PointTip{"Запись № %1, %2\nПлотность %3 кг/м^3\nПористость %4 %",
                                   "Record № %1, %2\nDensity %3 kg/m^3\nPorosity %4 %"};
// The same tip without the porosity line, so it takes three arguments.
inline constexpr TextPair PointTipNoPorosity{"Запись № %1, %2\nПлотность %3 кг/м^3",
                                             "Record № %1, %2\nDensity %3 kg/m^3"};
// Adjacent literals join into one string, so each language's help is a single text.
inline constexpr TextPair ChartHelp{
    "Колесо мыши или рамка: увеличить; правая кнопка: уменьшить; стрелки: сдвинуть; щелчок по "
    "точке: выделить строку.",
    "Mouse wheel or a drawn frame: zoom in; right button: zoom out; arrow keys: pan; a click on a "
    "point selects its row."};
// %1 is the reason the chart cannot be shown.
inline constexpr TextPair ChartMissing{"График не может быть показан: %1",
                                       "The chart cannot be shown: %1"};
inline constexpr TextPair SaveChartTitle{"Сохранить график", "Save chart"};
// Filters in the "name (*.ext)" form; the pattern is the same in both languages.
inline constexpr TextPair PngFilter{"Рисунок PNG (*.png)", "PNG image (*.png)"};
inline constexpr TextPair SvgFilter{"Рисунок SVG (*.svg)", "SVG drawing (*.svg)"};
// This text and the next are lower-case fragments with no argument.
inline constexpr TextPair PictureNotEncoded{"рисунок не удалось закодировать",
                                            "the picture could not be encoded"};
inline constexpr TextPair PictureNotDrawn{"рисунок не удалось нарисовать",
                                          "the picture could not be drawn"};
// %1 is the file.
inline constexpr TextPair SaveFailed{"Не удалось записать файл %1.",
                                     "The file %1 could not be written."};

// Lot map.
inline constexpr TextPair MapTitle{"План лота", "Lot map"};
inline constexpr TextPair MapCentreline{"Ось дороги", "Centreline"};
inline constexpr TextPair MapEdges{"Кромки лота", "Lot edges"};
// This map text and the next three each take one count in %1.
inline constexpr TextPair MapPlanned{"Точки плана испытаний: %1", "Planned test points: %1"};
inline constexpr TextPair MapPass{"Годно: %1", "Pass: %1"};
inline constexpr TextPair MapFail{"Не годно: %1", "Fail: %1"};
inline constexpr TextPair MapNoVerdict{"Без оценки: %1", "No verdict: %1"};
// %1 is a number of metres.
inline constexpr TextPair MapMetres{"%1 м", "%1 m"};
// One letter marks north: С in Russian, N in English.
inline constexpr TextPair MapNorth{"С", "N"};
inline constexpr TextPair MapEmpty{"Нет ни оси дороги, ни записей с координатами.",
                                   "No centreline and no records with a position."};
// %2 is the offset in metres.
inline constexpr TextPair MapStationTip{"%1, смещение %2 м", "%1, offset %2 m"};
// This text and the next take a distance in metres in %1.
inline constexpr TextPair MapBeforeStart{"До начала оси: %1 м", "Before the line's start: %1 m"};
inline constexpr TextPair MapBeyondEnd{"За концом оси: %1 м", "Past the line's end: %1 m"};
inline constexpr TextPair MapVerdictTip{"Оценка: %1", "Verdict: %1"};
// %1 is the sublot; %2 and %3 take the places of %1 and %2 in MapStationTip, and \n splits the tip
// into two lines.
inline constexpr TextPair MapPlannedTip{"План, подлот %1\n%2, смещение %3 м",
                                        "Planned test, sublot %1\n%2, offset %3 m"};
// The text after the tab is shown as the command's key; both languages name Home.
inline constexpr TextPair MapWhole{"Весь план\tHome", "Whole map\tHome"};
inline constexpr TextPair MapSave{"Сохранить план...", "Save map..."};
inline constexpr TextPair MapSaveTitle{"Сохранить план лота", "Save lot map"};
// Names Home for the whole map, matching MapWhole.
inline constexpr TextPair MapHelp{
    "Колесо мыши, + и -: масштаб; перетаскивание и стрелки: сдвинуть; Home: весь план; щелчок по "
    "точке: выделить строку; правая кнопка: сохранить план.",
    "Mouse wheel, + and -: zoom; drag or arrow keys: pan; Home: the whole map; a click on a "
    "reading selects its row; right button: save the map."};

// Report summary.
inline constexpr TextPair SummaryTitle{"Сводка по партии", "Lot summary"};

} // namespace vyz::analysis::text
