// The texts of the lot acceptance report, its seal and its verification, in both languages.
#pragma once

#include "core/record/text_pair.h"

#include <utility>

namespace vyz::analysis::acctext {

// The seal.
inline constexpr TextPair NotSeal{"это не данные отчета о приемке лота",
                                  "not the data of a lot acceptance report"};
// SealFromJson reports this when the records text is not valid base64 or its decoded length is not
// a whole number of records.
inline constexpr TextPair SealRecords{"записи в данных отчета повреждены",
                                      "the records in the report's data are damaged"};
// SealFromPdf starts with this problem and keeps it when no xpacket in the file contains the seal
// namespace.
inline constexpr TextPair NoSeal{
    "в файле нет данных отчета о приемке лота (отчет записан не программой или не в PDF)",
    "the file carries no lot acceptance data (not written by the program, or not as PDF)"};
// SealFromPdf sets this for a packet with the seal namespace that yields no readable seal element,
// hits an XML error or holds more than MaxSealBytes; a later packet can still succeed.
inline constexpr TextPair DamagedSeal{"данные отчета о приемке лота повреждены",
                                      "the lot acceptance data of the report are damaged"};

// Verification.
inline constexpr TextPair SealAltered{
    "отпечаток отчета %1 не соответствует его собственным данным (%2): отчет изменен",
    "the report's fingerprint %1 does not match its own data (%2): the report was altered"};
// The layout is hashed into the fingerprint's first line, so the same records in the other layout
// give another fingerprint.
inline constexpr TextPair LayoutDiffers{"записи другого вида (с координатами и без)",
                                        "records of another layout (with and without coordinates)"};
// Both languages number the placeholders alike, so the same arguments in the same order fill
// either text.
inline constexpr TextPair RecordChanged{"запись %1 изменена: %2: в отчете %3, сейчас %4",
                                        "record %1 changed: %2: %3 in the report, %4 now"};
inline constexpr TextPair RecordMissing{"запись %1 из отчета отсутствует",
                                        "record %1 of the report is missing"};
inline constexpr TextPair RecordAdded{"запись %1 добавлена (ее нет в отчете)",
                                      "record %1 was added (it is not in the report)"};
// The fingerprint hashes records in archive order, so the same records reordered give another
// fingerprint.
inline constexpr TextPair RecordOrder{"записи те же, но в другом порядке",
                                      "the same records in another order"};
inline constexpr TextPair OtherCalibration{"другая калибровка: в отчете %1, задана %2",
                                           "another calibration: %1 in the report, %2 given"};
// Only a calibration's id and version enter the fingerprint, so other content under the same id
// and version leaves the fingerprint unchanged.
inline constexpr TextPair CalibrationContent{
    "калибровка %1: те же номер и версия, но другое содержание",
    "calibration %1: the same id and version with other content"};
inline constexpr TextPair CalibrationPresence{"калибровка: в отчете %1, задана %2",
                                              "calibration: %1 in the report, %2 given"};
inline constexpr TextPair None{"нет", "none"};
// Names are removed from the canonical rules JSON, so sets that differ only in name give the same
// fingerprint.
inline constexpr TextPair OtherRules{"другой набор правил: в отчете «%1», задан «%2»",
                                     "another rule set: \"%1\" in the report, \"%2\" given"};
// Against the measurement history.
inline constexpr TextPair HistoryCalibration{"другая калибровка: в отчете %1, в истории %2",
                                             "another calibration: %1 in the report, %2 in the "
                                             "history"};
// Like CalibrationContent, but the calibration compared with is the one the history holds.
inline constexpr TextPair HistoryCalibrationContent{
    "калибровка %1: в истории те же номер и версия, но другое содержание",
    "calibration %1: the history holds the same id and version with other content"};
// The quoted %1 and %2 are rule set names, in the same order in both languages.
inline constexpr TextPair HistoryRules{"другой набор правил: в отчете «%1», в истории «%2»",
                                       "another rule set: \"%1\" in the report, \"%2\" in the "
                                       "history"};
// %1 is the calibration as the report names it.
inline constexpr TextPair CalibrationNotStored{
    "калибровки %1 из отчета нет в истории", "calibration %1 of the report is not in the history"};
inline constexpr TextPair RulesNotStored{
    "набора правил «%1» из отчета нет ни в истории, ни среди наборов программы",
    "the rule set \"%1\" of the report is neither in the history nor among the program's sets"};
// %1 names the instrument and %2 the read-out; both languages put them in this order.
inline constexpr TextPair ReadoutAltered{
    "считывание прибора «%1» от %2 в истории не совпадает со своим SHA-256: его записи изменены "
    "после сохранения",
    "the read-out of instrument \"%1\" of %2 in the history no longer matches its SHA-256: its "
    "records were changed after they were stored"};
// Numbered like RecordChanged: record, field, value from the record's bytes, value from the
// history's columns.
inline constexpr TextPair ColumnsAltered{
    "запись %1 изменена в истории: %2: в байтах записи %3, в столбцах истории %4",
    "record %1 was changed in the history: %2: %3 in its bytes, %4 in the history's columns"};
// One placeholder; the English puts the count first, the Russian after a colon.
inline constexpr TextPair MoreFigures{"отличаются и другие показатели: %1",
                                      "%1 other figures differ"};
// Figures are the texts FiguresOf writes with a point separator, so %2 and %3 are those texts
// compared as strings.
inline constexpr TextPair FigureDiffers{"показатель %1: в отчете %2, по данным %3",
                                        "figure %1: %2 in the report, %3 recomputed"};
// Each fingerprint is 64 lower-case hexadecimal characters as LotFingerprint returns it.
inline constexpr TextPair FingerprintDiffers{"отпечаток: в отчете %1, по данным %2",
                                             "fingerprint: %1 in the report, %2 recomputed"};
// ASCII keys paired with both languages' labels. Per the seal's header, a plain record has no
// coordinates and no tail word, so latitude, longitude and tail concern the coordinates layout.
inline constexpr std::pair<const char*, TextPair> FieldNames[] = {
    {"number", {"номер", "number"}},
    {"time", {"дата и время", "date and time"}},
    {"material", {"материал", "material"}},
    {"depth", {"толщина слоя", "mat depth"}},
    {"density", {"плотность", "density"}},
    {"reference", {"опорная плотность", "reference density"}},
    {"temperature", {"температура", "temperature"}},
    {"latitude", {"широта", "latitude"}},
    {"longitude", {"долгота", "longitude"}},
    {"tail", {"служебное слово", "tail word"}},
};

// The report.
inline constexpr TextPair Title{"Отчет о приемке лота", "Lot acceptance report"};
inline constexpr TextPair Project{"Объект: %1", "Project: %1"};
inline constexpr TextPair Lot{"Лот: %1", "Lot: %1"};
inline constexpr TextPair Source{"Файл измерений: %1", "Measurement file: %1"};
inline constexpr TextPair ReportDate{"Дата отчета: %1", "Report date: %1"};
// %1 counts every record, deleted ones included, as the "records" figure does; %2 is the "deleted"
// figure.
inline constexpr TextPair Counts{"Записей: %1, удаленных: %2", "Records: %1, deleted: %2"};
inline constexpr TextPair LotVerdict{"Решение по лоту: %1", "Lot verdict: %1"};
inline constexpr TextPair LotPay{"Коэффициент оплаты лота: %1", "Lot pay factor: %1"};
// The fingerprint is the 64-character hexadecimal text of LotFingerprint.
inline constexpr TextPair FingerprintLine{"Отпечаток (SHA-256): %1", "Fingerprint (SHA-256): %1"};

// The table's tool tip of a test judged by the rules.
inline constexpr TextPair TipByRules{"%1 %2 по правилам «%3»", "%1 %2 by the rules \"%3\""};
// Three placeholders in the same order in both languages.
inline constexpr TextPair TipRule{"правило %1 (%2): %3", "rule %1 (%2): %3"};
inline constexpr TextPair TipNoValue{"нет значения", "no value"};

inline constexpr TextPair NumberColumn{"№", "No."};
inline constexpr TextPair TimeColumn{"Дата и время", "Date and time"};
inline constexpr TextPair DensityColumn{"Плотность, кг/м³", "Density, kg/m³"};
inline constexpr TextPair CorrectedColumn{"Плотность по калибровке, кг/м³",
                                          "Corrected density, kg/m³"};
inline constexpr TextPair PorosityColumn{"Пористость по калибровке, %", "Corrected porosity, %"};
inline constexpr TextPair CompactionColumn{"Уплотнение по калибровке, %",
                                           "Corrected compaction, %"};
inline constexpr TextPair StationColumn{"Пикет", "Station"};
inline constexpr TextPair OffsetColumn{"Смещение, м", "Offset, m"};
inline constexpr TextPair VerdictColumn{"Оценка", "Verdict"};

inline constexpr TextPair TestPass{"годно", "pass"};
inline constexpr TextPair TestFail{"не годно", "fail"};
inline constexpr TextPair TestUnchecked{"не проверено", "unchecked"};
// Per LotAcceptance, a flag in outsideLotLimits marks a value outside a lot-level rule's limits;
// it informs and never fails a test by itself.
inline constexpr TextPair TestOutside{"вне допуска", "outside limits"};
inline constexpr TextPair TestWithin{"в допуске", "within limits"};
// Deleted records keep their values but stay out of the statistics and the lot flags.
inline constexpr TextPair TestDeleted{"удалена", "deleted"};
// The same glyph in both languages.
inline constexpr TextPair Dash{"—", "—"};

inline constexpr TextPair StoredDifferencesHeading{
    "Записи, отличающиеся от сохраненных считываний прибора",
    "Records that differ from the stored read-outs of the instrument"};
inline constexpr TextPair CentrelineHeading{"Ось дороги", "Road centreline"};
inline constexpr TextPair CalibrationHeading{"Калибровка по кернам", "Calibration to cores"};
// Id and version are the two calibration values the fingerprint hashes.
inline constexpr TextPair CalibrationId{"Калибровка %1, версия %2", "Calibration %1, version %2"};
inline constexpr TextPair Instrument{"Прибор: %1", "Instrument: %1"};
inline constexpr TextPair Material{"Материал: %1", "Material: %1"};
inline constexpr TextPair CoresCut{"Дата отбора кернов: %1", "Cores cut: %1"};
inline constexpr TextPair Note{"Примечание: %1", "Note: %1"};
inline constexpr TextPair NoCalibration{"Калибровка не применена.", "No calibration applied."};
// A calibration is applied only when its fit is usable; otherwise no correction reaches the
// evaluation.
inline constexpr TextPair UnusableFit{"Калибровка не применена: %1", "No calibration applied: %1"};
inline constexpr TextPair RulesHeading{"Правила приемки", "Acceptance rules"};
inline constexpr TextPair RuleSetName{"Набор правил: %1", "Rule set: %1"};
inline constexpr TextPair RuleSource{"Источник: %1", "Source: %1"};
inline constexpr TextPair NoRules{"Правил нет.", "No rules."};
// EvaluateAcceptance skips deleted records when it adds to the statistics.
inline constexpr TextPair StatisticsHeading{"Статистика лота (без удаленных записей)",
                                            "Lot statistics (deleted records left out)"};
inline constexpr TextPair QuantityColumn{"Величина", "Quantity"};
inline constexpr TextPair MeanColumn{"Среднее", "Mean"};
// The deviation is printed only when the summary has spread; otherwise its text is empty.
inline constexpr TextPair SdColumn{"Ст. откл.", "Std. dev."};
inline constexpr TextPair MinColumn{"Мин.", "Min."};
inline constexpr TextPair MaxColumn{"Макс.", "Max."};
inline constexpr TextPair ResultsHeading{"Результаты по правилам", "Results by rule"};
inline constexpr TextPair RuleColumn{"Правило", "Rule"};
inline constexpr TextPair ResultColumn{"Итог", "Result"};
inline constexpr TextPair OutsideColumn{"Вне допуска", "Outside"};
// PWL figures carry PwlPlaces, two places.
inline constexpr TextPair PwlColumn{"PWL, %", "PWL, %"};
// Pay factors carry PayFactorPlaces, four places.
inline constexpr TextPair PayColumn{"Коэф. оплаты", "Pay factor"};
// The three figures match firstPayFactor, reevaluatedPwl and payFactor of a rule whose result was
// reevaluated.
inline constexpr TextPair ReevaluatedNote{
    "Правило %1: коэффициент %2 ниже порога, пересчет: PWL %3 %, коэффициент %4.",
    "Rule %1: factor %2 below the threshold, computed again: PWL %3 %, factor %4."};
inline constexpr TextPair NotComputedNote{"Правило %1 не вычислено: %2.",
                                          "Rule %1 not computed: %2."};
// The lower and upper columns correspond to the what-if's lower and upper lot figures.
inline constexpr TextPair WhatIfHeading{
    "Что если: поправка калибровки сдвинута на ± одну стандартную ошибку",
    "What if: the calibration's offset moved by ± one standard error"};
inline constexpr TextPair WhatIfLower{"Поправка − ст. ошибка", "Offset − std. error"};
inline constexpr TextPair WhatIfAsIs{"Как вычислено", "As computed"};
inline constexpr TextPair WhatIfUpper{"Поправка + ст. ошибка", "Offset + std. error"};
// The shift is written with two places in the seal's figures.
inline constexpr TextPair ShiftRow{"Сдвиг, кг/м³", "Shift, kg/m³"};
inline constexpr TextPair VerdictRow{"Решение по лоту", "Lot verdict"};
inline constexpr TextPair PayRow{"Коэффициент оплаты", "Pay factor"};
inline constexpr TextPair PwlRow{"PWL правила %1, %", "PWL of rule %1, %"};
// The seal carries no what-if figures when the what-if is not available.
inline constexpr TextPair NoWhatIf{
    "Сдвиг не вычисляется: у калибровки нет стандартной ошибки поправки.",
    "No what-if: the calibration has no standard error of its offset."};
inline constexpr TextPair ChartHeading{"График плотности", "Density chart"};
inline constexpr TextPair NoChart{"График не построен: %1", "No chart: %1"};
inline constexpr TextPair ChartTitle{"Плотность по испытаниям", "Density by test"};
inline constexpr TextPair ChartTests{"Испытание", "Test"};
inline constexpr TextPair ChartLimitLow{"Нижний допуск", "Lower limit"};
inline constexpr TextPair ChartLimitHigh{"Верхний допуск", "Upper limit"};
inline constexpr TextPair ChartOutside{"Вне допуска", "Outside the limits"};
inline constexpr TextPair MapHeading{"План лота", "Lot map"};
inline constexpr TextPair FingerprintHeading{"Отпечаток", "Fingerprint"};
// Describes in words the inputs LotFingerprint hashes; a change to that hash leaves this text out
// of step with it.
inline constexpr TextPair FingerprintDefinition{
    "SHA-256 по исходным записям прибора (32 байта каждая, в порядке архива), номеру и версии "
    "калибровки и набору правил (канонический JSON). Проверка: vyz-convert verify ОТЧЕТ.pdf "
    "ФАЙЛ.vyz",
    "SHA-256 over the instrument's raw records (32 bytes each, in archive order), the "
    "calibration's id and version and the rule set (canonical JSON). To check: vyz-convert "
    "verify REPORT.pdf FILE.vyz"};
// Both languages give the heading without placeholders.
inline constexpr TextPair MachineHeading{"Данные для проверки", "Data for verification"};

} // namespace vyz::analysis::acctext
