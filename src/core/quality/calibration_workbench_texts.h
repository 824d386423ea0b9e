// The texts of the calibration workbench and of a calibration active for the table, Russian and
// English. The fit's own texts (its table, figures, warnings) are the calibration's
// (calibration_texts.h).
#pragma once

#include "core/record/text_pair.h"

namespace vyz::analysis::wbtext {

// The table's derived columns while a calibration is active.
inline constexpr TextPair CorrectedDensity{"Плотность по калибровке", "Corrected density"};
// setColumns gives both porosity and compaction PercentUnit, while corrected density gets
// DensityUnit.
inline constexpr TextPair CorrectedPorosity{"Пористость по калибровке", "Corrected porosity"};
inline constexpr TextPair CorrectedCompaction{"Уплотнение по калибровке", "Corrected compaction"};
inline constexpr TextPair VerdictColumn{"Оценка по правилам", "Verdict by the rules"};
inline constexpr TextPair DensityUnit{"кг/м^3", "kg/m^3"};
inline constexpr TextPair PercentUnit{"%", "%"};
// NoUnit is empty in both languages and is the unit of the verdict column.
inline constexpr TextPair NoUnit{"", ""};
// VerdictCell fills %1 with the fail status and %2 with one-based rule numbers, e.g. "<fail>
// (rules: 2, 5)".
inline constexpr TextPair FailedRules{"%1 (правила: %2)", "%1 (rules: %2)"};
// This is the cell text for a record whose verdict is Unknown.
inline constexpr TextPair RecordUnchecked{"не проверена", "not checked"};

// Which calibration is active.
inline constexpr TextPair Describe{"«%1», версия %2 (%3)", "\"%1\", version %2 (%3)"};
// Describe uses this when the calibration record has an empty material name.
inline constexpr TextPair NoMaterial{"без названия", "no name"};
// %1 reads as a description in the form Describe builds: the material, the version and the file
// name.
inline constexpr TextPair ActiveStatus{"Калибровка по кернам применена к таблице: %1",
                                       "Calibration to cores active for the table: %1"};
// The complete calibration description fills %1 and the rule set's name fills %2.
inline constexpr TextPair WithRules{"%1; правила приемки: %2", "%1; acceptance rules: %2"};
// This text has no placeholder; it reports that only the gauge's own values remain in the table.
inline constexpr TextPair DeactivatedStatus{
    "Калибровка по кернам отключена: в таблице только значения прибора",
    "Calibration to cores deactivated: the table shows the instrument's values alone"};
inline constexpr TextPair ActiveLabel{"Применена к таблице: %1", "Active for the table: %1"};
inline constexpr TextPair NoneActive{"К таблице не применена ни одна калибровка.",
                                     "No calibration is active for the table."};
// %1 is the rule set's name and %2 the lot's verdict.
inline constexpr TextPair LotVerdict{"Лот по правилам «%1»: %2", "Lot by the rules \"%1\": %2"};
// %1 is the lot's status and %2 the pay factor written after it.
inline constexpr TextPair LotPayFactor{"%1, коэффициент оплаты %2", "%1, pay factor %2"};
inline constexpr TextPair RuleLine{"%1. %2: %3", "%1. %2: %3"};
// The two fillers sit side by side, the second in parentheses, like a status followed by its
// reason.
inline constexpr TextPair NotComputedBecause{"%1 (%2)", "%1 (%2)"};

// The window.
inline constexpr TextPair Command{"Калибровка по кернам...", "Calibration to cores..."};
inline constexpr TextPair Title{"Калибровка по кернам", "Calibration to cores"};
// %1 is the file and %2 the calibration's version.
inline constexpr TextPair TitleWithFile{"Калибровка по кернам — %1, версия %2",
                                        "Calibration to cores — %1, version %2"};
inline constexpr TextPair Material{"Материал (смесь)", "Material (mix)"};
inline constexpr TextPair Instrument{"Прибор", "Instrument"};
inline constexpr TextPair CoringDate{"Дата отбора кернов", "Date of coring"};
inline constexpr TextPair DateHint{"ГГГГ-ММ-ДД", "YYYY-MM-DD"};
inline constexpr TextPair Note{"Примечание", "Note"};
// It lives in the wbtext namespace, so it does not clash with caltext::ReadingsColumn, a shorter
// header of the fit table.
inline constexpr TextPair ReadingsColumn{"Отсчеты прибора, кг/м^3", "Gauge readings, kg/m^3"};
// The Russian example writes its decimal with a comma and the English one with a point, while
// semicolons separate the readings in both.
inline constexpr TextPair ReadingsHint{
    "Отсчеты через точку с запятой, например: 2301,5; 2298",
    "Readings separated by semicolons, for example: 2301.5; 2298"};
// %1 names the site that the selected table rows become.
inline constexpr TextPair AddRows{"Добавить выделенные строки таблицы как место %1",
                                  "Add the table's selected rows as site %1"};
inline constexpr TextPair RemoveSite{"Удалить место", "Remove site"};
inline constexpr TextPair ImportCsv{"Импорт мест из CSV...", "Import sites from CSV..."};
inline constexpr TextPair FitLabel{"Подбор:", "Fit:"};
// The minus sign here is U+2212, while caltext::OffsetFigure writes a hyphen.
inline constexpr TextPair OffsetFit{"поправка (керн − прибор)", "offset (core − gauge)"};
inline constexpr TextPair LineFit{"прямая (наименьшие квадраты)", "line (least squares)"};
inline constexpr TextPair NewCommand{"Новая", "New"};
inline constexpr TextPair OpenCommand{"Открыть...", "Open..."};
inline constexpr TextPair SaveCommand{"Сохранить...", "Save..."};
inline constexpr TextPair ActivateCommand{"Применить к таблице", "Activate for the table"};
inline constexpr TextPair DeactivateCommand{"Отключить", "Deactivate"};
inline constexpr TextPair RulesLabel{"Правила приемки:", "Acceptance rules:"};
inline constexpr TextPair NoRules{"без правил", "none"};
inline constexpr TextPair RulesFromFile{"из файла...", "from a file..."};
// These follow the Qt file-dialog form "description (patterns)", with several patterns separated
// by spaces, as in CsvFilter.
inline constexpr TextPair CalibrationFilter{"Калибровка по кернам (*.json)",
                                            "Calibration to cores (*.json)"};
inline constexpr TextPair CsvFilter{"Места кернов, CSV (*.csv *.txt)",
                                    "Core sites, CSV (*.csv *.txt)"};
inline constexpr TextPair RulesFilter{"Правила приемки (*.json)", "Acceptance rules (*.json)"};
inline constexpr TextPair FromHistoryCommand{"Из истории...", "From the history..."};
inline constexpr TextPair RulesCommand{"Правила...", "Rules..."};
inline constexpr TextPair StoreRulesCommand{"Сохранить правила в историю",
                                            "Store the rules in the history"};
// %1 is the stored set's name and %2 its version in the history.
inline constexpr TextPair StoredRulesName{"%1 (история, версия %2)", "%1 (history, version %2)"};
inline constexpr TextPair OwnLimitsName{"%1 (свои пределы)", "%1 (own limits)"};
inline constexpr TextPair AllFiles{"Все файлы (*)", "All files (*)"};

// The plot.
inline constexpr TextPair FittedLine{"калибровка", "calibration"};
// This labels the identity line on the plot, where the core density equals the gauge density.
inline constexpr TextPair IdentityLine{"керн = прибор", "core = gauge"};
inline constexpr TextPair PlotEmpty{"Нет мест с плотностью керна", "No site with a core density"};

// Messages.
inline constexpr TextPair NoRowsSelected{
    "Выделите в таблице строки с отсчетами прибора на месте керна.",
    "Select the rows of the gauge readings taken at a core site in the table first."};
// %1 lists the selected rows that were skipped because they were deleted or carried no density.
inline constexpr TextPair RowsLeftOut{
    "Не взяты выделенные строки (удаленные или без плотности): %1",
    "Selected rows left out (deleted, or without a density): %1"};
// %1 is the site and %2 the number of readings it received.
inline constexpr TextPair SiteAdded{"Место %1: отсчетов %2", "Site %1: %2 readings"};
inline constexpr TextPair SiteProblem{"место «%1»: %2", "site \"%1\": %2"};
inline constexpr TextPair NoCoreYet{
    "место «%1»: нет плотности керна — введите плотность, определенную лабораторией",
    "site \"%1\": no core density yet — type the density the laboratory found"};
inline constexpr TextPair CannotSave{"Калибровку нельзя сохранить: %1",
                                     "The calibration cannot be saved: %1"};
inline constexpr TextPair SaveFailed{"Не удалось сохранить «%1»: %2", "Could not save \"%1\": %2"};
inline constexpr TextPair OpenFailed{"Не удалось открыть «%1»: %2", "Could not open \"%1\": %2"};
inline constexpr TextPair Saved{"Калибровка сохранена: %1 (версия %2)",
                                "Calibration saved: %1 (version %2)"};
// Corrected values in the table and the exports must refer to a calibration kept in a file, which
// is why saving comes first.
inline constexpr TextPair SaveFirst{
    "Сохраните калибровку перед применением: значения по калибровке в таблице и в экспорте "
    "должны ссылаться на калибровку, сохраненную в файле.",
    "Save the calibration before activating it: the corrected values in the table and the "
    "exports must refer to a calibration kept in a file."};
// %1 is a message, followed by a line break and then the question.
inline constexpr TextPair ActivateAnyway{"%1\nВсе равно применить к таблице?",
                                         "%1\nActivate it for the table anyway?"};
inline constexpr TextPair DiscardChanges{
    "Изменения калибровки по кернам не сохранены. Отказаться от них?",
    "The changes to the calibration to cores are not saved. Discard them?"};
inline constexpr TextPair SaveBeforeExit{
    "Изменения калибровки по кернам не сохранены. Сохранить их?",
    "The changes to the calibration to cores are not saved. Save them?"};
// %1 is the number of core sites now in the window, all of which the file's sites would replace.
inline constexpr TextPair ReplaceSites{"Заменить места кернов в окне (%1) местами из файла?",
                                       "Replace the %1 core sites in the window with those of "
                                       "the file?"};
inline constexpr TextPair RulesOpenFailed{"Не удалось открыть правила «%1»: %2",
                                          "Could not open the rules \"%1\": %2"};

inline constexpr TextPair NoRulesChosen{"Сначала выберите набор правил приемки.",
                                        "Choose a set of acceptance rules first."};

// The rule set editor: the set's name and source, its rules, and every field of the chosen rule.
inline constexpr TextPair RulesTitle{"Правила приемки", "Acceptance rules"};
inline constexpr TextPair SetName{"Название", "Name"};
inline constexpr TextPair SetSource{"Источник (документ и раздел)",
                                    "Source (document and section)"};
// Only the operator-entered figures change; the published source text stays as it is.
inline constexpr TextPair SourceFixed{"Источник набора, как он опубликован; изменяются только "
                                      "значения, которые вводит оператор.",
                                      "The set's source as published; only the figures the "
                                      "operator enters change."};
inline constexpr TextPair AddRuleLabel{"Новое правило:", "New rule:"};
inline constexpr TextPair AddRuleCommand{"Добавить", "Add"};
inline constexpr TextPair RemoveRuleCommand{"Удалить", "Remove"};
inline constexpr TextPair RuleUpCommand{"Выше", "Up"};
inline constexpr TextPair RuleDownCommand{"Ниже", "Down"};
inline constexpr TextPair SaveRulesFileCommand{"Сохранить в файл...", "Save to a file..."};
inline constexpr TextPair RulesFileSaved{"Набор правил сохранен: %1", "Rule set saved: %1"};
// These four kind names sit alongside the rule texts EveryTestRule, LotMeanRule, PwlRule and
// PayRule in caltext.
inline constexpr TextPair EveryTestKind{"каждое испытание в пределах", "every test within limits"};
inline constexpr TextPair LotMeanKind{"среднее лота в пределах", "the lot's mean within limits"};
inline constexpr TextPair PwlKind{"PWL не меньше заданного", "PWL at least a value"};
inline constexpr TextPair PayKind{"коэффициент оплаты по PWL", "pay factor from the PWL"};
inline constexpr TextPair RuleListItem{"%1. %2: %3", "%1. %2: %3"};
inline constexpr TextPair QuantityField{"Величина", "Quantity"};
inline constexpr TextPair LowerField{"нижний предел", "lower limit"};
inline constexpr TextPair UpperField{"верхний предел", "upper limit"};
inline constexpr TextPair MinimumPwlField{"наименьший PWL, %", "least PWL, %"};
// With a = 0.55 and b = 0.005 per 1 % of PWL, a PWL of 80 gives 0.55 + 0.40 = 0.95.
inline constexpr TextPair InterceptField{"свободный член a (коэффициент = a + b × PWL)",
                                         "intercept a (factor = a + b × PWL)"};
inline constexpr TextPair SlopeField{"наклон b (на 1 % PWL)", "slope b (per 1 % of PWL)"};
inline constexpr TextPair CapField{"наибольший коэффициент", "cap of the factor"};
inline constexpr TextPair FloorField{"наименьший коэффициент", "floor of the factor"};
inline constexpr TextPair RejectField{"отказ в приемке при PWL ниже, %",
                                      "rejected below a PWL of, %"};
inline constexpr TextPair ReevaluateField{"Пересчет, когда коэффициент ниже значения",
                                          "Re-evaluation when the factor falls below a value"};
inline constexpr TextPair AgainBelowField{"коэффициент, ниже которого пересчет",
                                          "factor below which to re-evaluate"};
inline constexpr TextPair AgainLowerField{"второй нижний предел", "second lower limit"};
inline constexpr TextPair AgainUpperField{"второй верхний предел", "second upper limit"};
inline constexpr TextPair AgainCapField{"наибольший коэффициент после пересчета",
                                        "cap of the re-evaluated factor"};
// This hint marks an optional field, where leaving it empty means the value is not set.
inline constexpr TextPair EmptyMeansNone{"пусто: нет", "empty: none"};
inline constexpr TextPair ToEnter{"ввести по договору", "to enter from the contract"};
// %1 is the rule number, %2 the field's name and %3 the text typed into it.
inline constexpr TextPair NotNumber{"Правило %1, %2: «%3» — не число",
                                    "Rule %1, %2: \"%3\" is not a number"};
inline constexpr TextPair NotEntered{"Правило %1, %2: значение не введено",
                                     "Rule %1, %2: no value entered"};
// Percent fields such as the least PWL or the reject PWL must lie within 0..100, so 120 is refused
// with this text.
inline constexpr TextPair NotPercent{"Правило %1, %2: %3 вне 0..100",
                                     "Rule %1, %2: %3 is outside 0..100"};
inline constexpr TextPair LimitsInverted{"Правило %1: нижний предел выше верхнего",
                                         "Rule %1: the lower limit is above the upper one"};
// Unlike LimitsInverted, this applies to the second pair of limits used by the re-evaluation.
inline constexpr TextPair AgainInverted{
    "Правило %1: при пересчете нижний предел выше верхнего",
    "Rule %1: the re-evaluation's lower limit is above its upper one"};
// The floor and cap bound the pay factor from below and above, so the floor may not exceed the
// cap.
inline constexpr TextPair FloorAboveCap{"Правило %1: наименьший коэффициент выше наибольшего",
                                        "Rule %1: the floor of the factor is above its cap"};
// A re-evaluation with neither second limit entered is refused; either one of them is enough.
inline constexpr TextPair AgainNoLimit{
    "Правило %1: для пересчета введите второй нижний или верхний предел",
    "Rule %1: the re-evaluation needs a second lower or upper limit"};
inline constexpr TextPair NoSetName{"Введите название набора правил",
                                    "Enter a name for the rule set"};
// %1 is the largest number of rules a set may hold.
inline constexpr TextPair TooManyRules{"В наборе не больше %1 правил",
                                       "A rule set holds at most %1 rules"};
inline constexpr TextPair CannotKeepRules{"Набор правил нельзя сохранить: %1",
                                          "The rule set cannot be kept: %1"};
// %1 is the stored set's name; because its text in the history no longer matches, the rules are
// not applied.
inline constexpr TextPair StoredRulesChanged{
    "Правила «%1» из истории больше не годятся (текст в истории изменен или удален) и не "
    "применены",
    "The rules \"%1\" from the history can no longer be used (their text in the history was "
    "changed or removed) and are not applied"};

} // namespace vyz::analysis::wbtext
