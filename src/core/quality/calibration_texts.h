// The texts of the calibration to cores and of the acceptance rules, Russian and English.
#pragma once

#include "core/record/text_pair.h"

namespace vyz::analysis::caltext {

// Reading untrusted files.
inline constexpr TextPair LineAt{"строка %1: %2", "line %1: %2"};
// Each TextPair holds the Russian text first and the English one second, and in(lang) picks one.
// QString::arg fills %1, %2 and so on by number, not by position. Here %1 is the size limit in
// megabytes.
inline constexpr TextPair TooLarge{"файл больше %1 МБ: это не файл программы",
                                   "the file is larger than %1 MB: not a file of this program"};
// %1 is a byte position in the file and %2 the text of what went wrong there.
inline constexpr TextPair NotJson{"файл поврежден или это не JSON (байт %1: %2)",
                                  "the file is damaged or not JSON (byte %1: %2)"};
inline constexpr TextPair NotCalibration{"это не файл калибровки по кернам",
                                         "not a file of a calibration to cores"};
inline constexpr TextPair NotRuleSet{"это не файл правил приемки",
                                     "not a file of acceptance rules"};
// %1 is the file's format version and %2 the version this program reads, so the text fits only
// when %1 is the larger.
inline constexpr TextPair NewerFormat{
    "файл записан в более новой версии формата (%1), чем читает программа (%2)",
    "the file is of a newer format version (%1) than this program reads (%2)"};
inline constexpr TextPair FieldMissing{"нет поля «%1»", "the field \"%1\" is missing"};
// %2 names the expected kind of value; the Kind texts below read as fillers for it, e.g. "the
// field "x" holds the wrong kind of value (a number expected)".
inline constexpr TextPair FieldKind{"поле «%1»: значение не того вида (ожидается %2)",
                                    "the field \"%1\" holds the wrong kind of value (%2 expected)"};
inline constexpr TextPair KindText{"текст", "text"};
inline constexpr TextPair KindNumber{"число", "a number"};
inline constexpr TextPair KindInteger{"целое число", "a whole number"};
inline constexpr TextPair KindList{"список", "a list"};
inline constexpr TextPair KindObject{"объект", "an object"};
// It takes three fillers: the field, the value found and the allowed range written out.
inline constexpr TextPair FieldRange{"поле «%1»: значение %2 вне допустимого (%3)",
                                     "the field \"%1\": the value %2 is out of range (%3)"};
inline constexpr TextPair FieldTooLong{"поле «%1» длиннее %2 знаков",
                                       "the field \"%1\" is longer than %2 characters"};
inline constexpr TextPair TooMany{"в поле «%1» больше %2 элементов",
                                  "the field \"%1\" holds more than %2 items"};
inline constexpr TextPair UnknownValue{"поле «%1»: неизвестное значение «%2»",
                                       "the field \"%1\": unknown value \"%2\""};
inline constexpr TextPair BadDate{"поле «%1»: «%2» не дата ГГГГ-ММ-ДД",
                                  "the field \"%1\": \"%2\" is not a date YYYY-MM-DD"};
// %2 is the figure stored in the file and %3 the one that follows from the core sites; a
// difference is reported as a changed or damaged file.
inline constexpr TextPair FigureMismatch{
    "число «%1» в файле (%2) не следует из мест кернов (%3): файл изменен или поврежден",
    "the figure \"%1\" in the file (%2) does not follow from the core sites (%3): the file was "
    "changed or damaged"};
// %1 carries the further reason why the sites give no calibration.
inline constexpr TextPair NoCalibration{"места кернов не дают калибровки: %1",
                                        "the core sites give no calibration: %1"};

// Site lists (CSV).
inline constexpr TextPair CsvEmpty{"в файле нет строк с местами кернов",
                                   "the file holds no rows of core sites"};
inline constexpr TextPair CsvNotText{"это не текст в UTF-8", "not UTF-8 text"};
// Each CSV row needs exactly these three fields in this order: site, gauge density, core density.
inline constexpr TextPair CsvFields{"нужны три поля: место, плотность прибора, плотность керна",
                                    "three fields needed: site, gauge density, core density"};
inline constexpr TextPair CsvQuote{"кавычка не закрыта", "a quote is not closed"};
inline constexpr TextPair CsvNoSite{"не указано место", "no site given"};
inline constexpr TextPair CsvGauge{"плотность прибора «%1» не число больше нуля",
                                   "the gauge density \"%1\" is not a number above zero"};
inline constexpr TextPair CsvCore{"плотность керна «%1» не число больше нуля",
                                  "the core density \"%1\" is not a number above zero"};
// A site has one core, so every row of that site must give the same core density. %2 is this row's
// value, and %3 and %4 are the differing value and the line it came from.
inline constexpr TextPair CsvCoreConflict{
    "место «%1»: плотность керна %2 не совпадает с %3 в строке %4 (на месте один керн)",
    "site \"%1\": core density %2 differs from %3 on line %4 (one core per site)"};
// Unlike CsvCoreConflict, this covers a site whose rows give no core density at all.
inline constexpr TextPair CsvNoCore{"место «%1»: ни в одной строке нет плотности керна",
                                    "site \"%1\": no row gives its core density"};
// %1 is the site limit and %2 the reading limit; exceeding either one triggers the same text.
inline constexpr TextPair CsvTooMany{"больше %1 мест или %2 отсчетов",
                                     "more than %1 sites or %2 readings"};

// Fit status.
inline constexpr TextPair NoSites{"нет мест кернов", "no core sites"};
inline constexpr TextPair NoReadings{"место «%1»: нет отсчетов прибора",
                                     "site \"%1\": no gauge readings"};
inline constexpr TextPair BadValue{"место «%1»: плотность не число больше нуля",
                                   "site \"%1\": a density that is not a number above zero"};
inline constexpr TextPair TooFewForLine{"для прямой нужно не меньше двух мест кернов",
                                        "a line needs two core sites at least"};
// The slope of a least-squares line divides by the spread of the gauge densities, which is zero
// here. An offset, core minus gauge, needs no such spread.
inline constexpr TextPair NoGaugeSpread{
    "у всех мест одна и та же плотность прибора: прямую провести нельзя (подходит поправка)",
    "every site has the same gauge density: no line can be fitted (an offset can)"};

// The fit as the workbench shows it.
inline constexpr TextPair OffsetTitle{"Калибровка по кернам: поправка, мест кернов: %1",
                                      "Calibration to cores: offset, core sites: %1"};
// %1 is the number of core sites. The line maps a gauge density to a core density with intercept a
// and slope b.
inline constexpr TextPair LineTitle{
    "Калибровка по кернам: прямая керн = a + b × прибор, мест кернов: %1",
    "Calibration to cores: line core = a + b × gauge, core sites: %1"};
inline constexpr TextPair SiteColumn{"Место", "Site"};
inline constexpr TextPair ReadingsColumn{"Отсч.", "Read."};
inline constexpr TextPair GaugeColumn{"Прибор, кг/м^3", "Gauge, kg/m^3"};
inline constexpr TextPair CoreColumn{"Керн, кг/м^3", "Core, kg/m^3"};
inline constexpr TextPair FittedColumn{"По калибровке", "Fitted"};
inline constexpr TextPair ResidualColumn{"Остаток", "Residual"};
inline constexpr TextPair StudentizedColumn{"Стьюд. ост.", "Student. res."};
inline constexpr TextPair OutlierMark{"выброс", "outlier"};
// The offset is core minus gauge, so a gauge reading 20 kg/m^3 below the core gives +20.
inline constexpr TextPair OffsetFigure{"Поправка (керн - прибор): %1 кг/м^3",
                                       "Offset (core - gauge): %1 kg/m^3"};
// a is in kg/m^3, while b is a ratio without a unit; %3 is the standard error of b.
inline constexpr TextPair InterceptFigure{"a = %1 кг/м^3, b = %2 (ст. ошибка b: %3)",
                                          "a = %1 kg/m^3, b = %2 (std. error of b: %3)"};
// Degrees of freedom are the number of sites minus the parameters: 5 sites give 4 for an offset
// and 3 for a line.
inline constexpr TextPair SdFigure{
    "Ст. откл. остатков: %1 кг/м^3 (степеней свободы: %2)",
    "Std. dev. of the residuals: %1 kg/m^3 (degrees of freedom: %2)"};
inline constexpr TextPair SeOffsetFigure{"Ст. ошибка поправки: %1 кг/м^3",
                                         "Standard error of the offset: %1 kg/m^3"};
inline constexpr TextPair SeLineFigure{"Ст. ошибка прямой при средней плотности прибора: %1 кг/м^3",
                                       "Standard error of the line at the mean gauge density: "
                                       "%1 kg/m^3"};
inline constexpr TextPair RSquaredFigure{"R^2 = %1", "R^2 = %1"};
// %1 is the half-width of the interval, %2 the gauge density it is taken at and %3 the Student t
// factor used.
inline constexpr TextPair PredictionFigure{
    "95 % интервал предсказания плотности керна: ± %1 кг/м^3 (при %2 кг/м^3, t = %3)",
    "95 % prediction interval of a core density: ± %1 kg/m^3 (at %2 kg/m^3, t = %3)"};
// The same dash in both languages stands in for a figure that has no value.
inline constexpr TextPair NotDefined{"—", "—"};
// An offset has one parameter and a line two, so one site with an offset, or two with a line,
// leaves no degrees of freedom.
inline constexpr TextPair NoSpreadYet{
    "Разброс не оценивается: нужно больше мест кернов, чем параметров калибровки.",
    "The spread cannot be estimated: more core sites than the calibration's parameters needed."};
inline constexpr TextPair FewSitesWarningText{
    "ПРЕДУПРЕЖДЕНИЕ: мест кернов меньше трех, калибровка ненадежна.",
    "WARNING: fewer than three core sites, the calibration is not reliable."};
// The thresholds are written into the texts: the warning speaks of fewer than three sites and the
// note of fewer than five.
inline constexpr TextPair FewSitesNoteText{
    "Примечание: мест кернов меньше пяти, разброс оценен грубо.",
    "Note: fewer than five core sites, the spread is only roughly known."};
// %2 is the site's residual in standard deviations, studentized with that site left out of the
// fit, and %3 the threshold it went beyond.
inline constexpr TextPair OutlierText{
    "Место «%1»: остаток %2 ст. откл. (стьюдентизированный с исключением места), больше %3: "
    "проверьте керн и отсчеты.",
    "Site \"%1\": residual of %2 standard deviations (studentized with the site left out), "
    "beyond %3: check the core and the readings."};

// Acceptance rules.
inline constexpr TextPair QuantityNames[] = {
    {"плотность, кг/м^3", "density, kg/m^3"},
    {"плотность по калибровке, кг/м^3", "corrected density, kg/m^3"},
    {"пористость, %", "porosity, %"},
    {"пористость по калибровке, %", "corrected porosity, %"},
    {"уплотнение, %", "compaction, %"},
    {"уплотнение по калибровке, %", "corrected compaction, %"},
    {"температура, °C", "temperature, °C"},
    {"толщина слоя, мм", "mat depth, mm"},
};
// %1 and %2 open each rule text. Further figures, %3 and %4, appear only in PwlRule and PayRule.
inline constexpr TextPair EveryTestRule{"каждое измерение: %1 %2", "every test: %1 %2"};
inline constexpr TextPair LotMeanRule{"среднее по лоту: %1 %2", "lot mean: %1 %2"};
// %3 comes before %1 in the text, which works because arg replaces placeholders by their number.
inline constexpr TextPair PwlRule{"процент в допуске (PWL) не меньше %3 %: %1 %2",
                                  "percent within limits (PWL) at least %3 %: %1 %2"};
// %3 is the intercept and %4 the slope: with 0.55 and 0.005, a PWL of 90 gives 0.55 + 0.45 = 1.00.
inline constexpr TextPair PayRule{"коэффициент оплаты = %3 + %4 × PWL: %1 %2",
                                  "pay factor = %3 + %4 × PWL: %1 %2"};
// This and the next two texts begin with a comma, so they read as additions to a pay rule's text.
inline constexpr TextPair PayCap{", не больше %1", ", at most %1"};
inline constexpr TextPair PayFloor{", не меньше %1", ", at least %1"};
inline constexpr TextPair PayReject{", лот отклоняется при PWL ниже %1 %",
                                    ", the lot is rejected below a PWL of %1 %"};
// It starts with "; ": %1 is the factor below which the lot is computed again, %2 the new limits
// and %3 the cap on that factor.
inline constexpr TextPair Reevaluate{
    "; при коэффициенте ниже %1 — пересчет с допусками %2, не больше %3",
    "; below a factor of %1 computed again with the limits %2, at most %3"};
inline constexpr TextPair Between{"от %1 до %2", "from %1 to %2"};
inline constexpr TextPair AtLeast{"не меньше %1", "at least %1"};
inline constexpr TextPair AtMost{"не больше %1", "at most %1"};
// Its text leaves the limit open, to be entered from the contract.
inline constexpr TextPair LimitToEnter{"(допуск вводится по контракту)",
                                       "(the limit is entered from the contract)"};
// There are four statuses: accepted, not accepted, lot rejected and not computed.
inline constexpr TextPair StatusNames[] = {
    {"принято", "accepted"},
    {"не принято", "not accepted"},
    {"лот отклонен", "lot rejected"},
    {"не вычислено", "not computed"},
};
// The entries after the first read as reasons why a figure could not be computed, such as fewer
// than 3 values or a zero spread.
inline constexpr TextPair ReasonNames[] = {
    {"", ""},
    {"калибровка не применена", "no calibration applied"},
    {"допуск не задан", "no limit entered"},
    {"нижний допуск выше верхнего", "the lower limit is above the upper one"},
    {"ни у одной записи нет этой величины", "no record carries the quantity"},
    {"нужно не меньше 3 значений", "needs at least 3 values"},
    {"все значения равны (s = 0)", "all values are equal (s = 0)"},
    {"у части записей нет значения", "some records lack the value"},
};

// Presets.
inline constexpr TextPair CustomPreset{"Свои правила", "Custom rules"};
// This is the description that goes with CustomPreset: the operator enters every rule and limit.
inline constexpr TextPair CustomSource{"Правила и допуски вводит оператор.",
                                       "The operator enters the rules and limits."};
inline constexpr TextPair FdotPreset{"FDOT 334: оплата по PWL плотности",
                                     "FDOT 334: pay by the PWL of density"};
// By the formula in this text, a PWL of 90 gives (55 + 45) / 100 = 1.00 and a PWL of 70 gives
// 0.90. The lower density limit is left for the operator to enter.
inline constexpr TextPair FdotSource{
    "Министерство транспорта штата Флорида (FDOT), стандартные требования к дорожным работам, "
    "раздел 334 "
    "«Superpave Asphalt Concrete», п. 334-8.2.2.2: коэффициент оплаты = (55 + 0,5 × PWL) / 100; "
    "плотность — одна из характеристик лота (п. 334-8.3). Нижний допуск плотности (% от Gmm: "
    "целевое значение минус допуск таблицы 334-7) вводится по контракту.",
    "Florida Department of Transportation (FDOT), road and bridge construction standards, Section "
    "334 Superpave "
    "Asphalt Concrete, 334-8.2.2.2: Pay Factor = (55 + 0.5 × PWL) / 100; density is one of the "
    "LOT's characteristics (334-8.3). The density's lower limit (% of Gmm: the target minus the "
    "tolerance of Table 334-7) is entered from the contract."};

} // namespace vyz::analysis::caltext
