// The history's texts, Russian and English.
#pragma once

#include "core/record/text_pair.h"

namespace vyz::history {

inline constexpr TextPair HistoryCommandText{"История измерений...", "Measurement history..."};
inline constexpr TextPair HistoryTitleText{"История измерений", "Measurement history"};

inline constexpr TextPair MovedAsideText{
    "История: файл %1 не является базой истории программы и переименован в %2; начата новая "
    "история",
    "History: %1 is not a history database of this program; it was renamed to %2 and a new history "
    "was started"};
inline constexpr TextPair NewerText{
    "История: база %1 записана более новой версией программы и не открыта; считывания в историю "
    "не сохраняются",
    "History: %1 was written by a newer version of the program and was not opened; read-outs are "
    "not stored in the history"};
inline constexpr TextPair NotHistoryText{"это не история измерений этой программы",
                                         "not a measurement history of this program"};
inline constexpr TextPair OpenFailedText{"История: не удалось открыть %1 (%2)",
                                         "History: cannot open %1 (%2)"};
inline constexpr TextPair StoreFailedText{
    "История: считывание в историю не сохранено (%1)",
    "History: the read-out was not stored in the history (%1)"};
inline constexpr TextPair StoredText{"Сохранено в историю записей: %1",
                                     "Records stored in the history: %1"};
// A full sentence for when an action needs a server and none is set; ServerOffText further down
// says the same thing in the status line's "Server: ..." form.
inline constexpr TextPair ServerNotSetText{"Сервер не задан", "No server is set"};

// Heads the list of stored read-outs; the Column* texts below head its columns.
// ColumnInstrumentText repeats InstrumentText's words but is a separate constant, so the column
// and the search field can be worded apart.
inline constexpr TextPair ReadoutsText{"Считывания", "Read-outs"};
inline constexpr TextPair ColumnTimeText{"Время", "Time"};
inline constexpr TextPair ColumnSourceText{"Источник", "Source"};
inline constexpr TextPair ColumnInstrumentText{"Прибор", "Instrument"};
inline constexpr TextPair ColumnCountText{"Записей", "Records"};
// The "On server" column shows QueuedYesText while a read-out still waits in the queue and
// QueuedNoText, which reads "yes", once it is no longer queued. The Yes/No in the names answer
// "queued?", not the column's question.
inline constexpr TextPair ColumnQueuedText{"На сервере", "On server"};
inline constexpr TextPair QueuedYesText{"в очереди", "queued"};
inline constexpr TextPair QueuedNoText{"да", "yes"};

inline constexpr TextPair SearchGroupText{"Поиск записей", "Search records"};
inline constexpr TextPair FromText{"С", "From"};
inline constexpr TextPair ToText{"По", "To"};
inline constexpr TextPair MaterialText{"Материал", "Material"};
inline constexpr TextPair InstrumentText{"Прибор", "Instrument"};
inline constexpr TextPair TextText{"Текст", "Text"};
// Put in parentheses in both languages, so that the no-filter choice stands apart from real
// material and instrument names in the same chooser.
inline constexpr TextPair AnyText{"(любой)", "(any)"};
inline constexpr TextPair SearchText{"Искать", "Search"};
// Labels the search's choice of the server's history over this computer's; SearchingText is its
// counterpart while that search runs.
inline constexpr TextPair OnServerText{"На сервере", "On the server"};
inline constexpr TextPair FoundText{"Найдено записей: %1", "Records found: %1"};
// Both %1 take the one number, the cap on shown records: with a cap of 500 it reads "More than 500
// records found; the first 500 are shown".
inline constexpr TextPair FoundMoreText{"Найдено больше %1 записей; показаны первые %1",
                                        "More than %1 records found; the first %1 are shown"};
inline constexpr TextPair SearchingText{"Поиск на сервере...", "Searching the server..."};
inline constexpr TextPair SearchFailedText{"Поиск не удался: %1", "The search failed: %1"};

// Loads a whole read-out, where LoadRecordsText loads only the selected records; both go into the
// same table that BusyText guards.
inline constexpr TextPair LoadReadoutText{"Загрузить считывание в таблицу",
                                          "Load the read-out into the table"};
inline constexpr TextPair LoadRecordsText{"Загрузить выбранные записи в таблицу",
                                          "Load the selected records into the table"};
inline constexpr TextPair DeleteReadoutText{"Удалить считывание", "Delete the read-out"};
inline constexpr TextPair ServerButtonText{"Сервер...", "Server..."};
// %3 is the read-out's count of records. The question names this computer's history, so the user
// is told which copy the deletion reaches.
inline constexpr TextPair DeleteQuestionText{
    "Удалить из истории этого компьютера считывание от %1 (%2, записей: %3)?",
    "Delete the read-out of %1 (%2, records: %3) from the history of this computer?"};
inline constexpr TextPair DeletedText{"Считывание удалено из истории",
                                      "The read-out was deleted from the history"};
inline constexpr TextPair LoadedText{"Загружено из истории записей: %1",
                                     "Records loaded from the history: %1"};
// Shown when the table is still taking an instrument's read-out, so history records are not loaded
// into it at the same time; the user is asked to try again.
inline constexpr TextPair BusyText{"Таблица занята считыванием; повторите позже",
                                   "The table is busy with a read-out; try again later"};
inline constexpr TextPair NothingSelectedText{"Ничего не выбрано", "Nothing is selected"};

// The server status line runs from not set, through connecting, to one of the connected,
// unreachable, newer-database or not-owner states below.
inline constexpr TextPair ServerOffText{"Сервер: не задан", "Server: not set"};
inline constexpr TextPair ServerConnectingText{"Сервер: подключение...", "Server: connecting..."};
inline constexpr TextPair ServerEncryptedText{
    "Сервер: подключен, соединение зашифровано (TLS)",
    "Server: connected, the connection is encrypted (TLS)"};
// "NOT" is in capitals in both languages, so an unencrypted connection stands out beside
// ServerEncryptedText.
inline constexpr TextPair ServerPlainText{"Сервер: подключен, соединение НЕ зашифровано",
                                          "Server: connected, the connection is NOT encrypted"};
// %1 carries the reason the server could not be reached.
inline constexpr TextPair ServerUnreachableText{"Сервер недоступен: %1", "Server unreachable: %1"};
inline constexpr TextPair ServerNewerText{
    "Сервер: его база записана более новой версией программы; считывания не отправляются",
    "Server: its database was written by a newer version of the program; nothing is sent"};
// Gives the remedy as well as the state: the program must be started once under the owner's login
// before anything is sent.
inline constexpr TextPair ServerNotOwnerText{
    "Сервер: его база создана прежней версией программы, обновить её может только её владелец "
    "(запустите программу один раз под его именем); считывания не отправляются",
    "Server: its database was set up by an earlier version of the program and only its owner can "
    "upgrade it (start the program once logged in as the owner); nothing is sent"};
// %1 is the count of read-outs still waiting to be sent.
inline constexpr TextPair QueueText{"В очереди на сервер: %1", "Queued for the server: %1"};

inline constexpr TextPair SettingsTitleText{"Сервер истории (PostgreSQL)",
                                            "History server (PostgreSQL)"};
inline constexpr TextPair SettingsEnabledText{"Отправлять считывания на сервер",
                                              "Send read-outs to the server"};
inline constexpr TextPair SettingsHostText{"Адрес", "Host"};
inline constexpr TextPair SettingsPortText{"Порт", "Port"};
inline constexpr TextPair SettingsDatabaseText{"База данных", "Database"};
inline constexpr TextPair SettingsUserText{"Пользователь", "User"};
// Stands in the settings dialog where a password field would be: ~/.pgpass and PGPASSWORD are
// where the PostgreSQL client library looks for a password.
inline constexpr TextPair SettingsPasswordNoteText{
    "Пароль берётся из файла ~/.pgpass или из переменной окружения PGPASSWORD; программа его не "
    "хранит.",
    "The password comes from ~/.pgpass or the PGPASSWORD environment variable; the program does "
    "not keep it."};

// Projects and lots.
inline constexpr TextPair ProjectsLotsText{"Объекты и участки", "Projects and lots"};
inline constexpr TextPair ColumnNameText{"Название", "Name"};
inline constexpr TextPair ColumnDescriptionText{"Описание", "Description"};
inline constexpr TextPair ColumnDatesText{"Даты", "Dates"};
// %1 is the project's coordinate reference system.
inline constexpr TextPair ProjectCrsText{"СК: %1", "CRS: %1"};
inline constexpr TextPair LoadLotText{"Загрузить участок в таблицу", "Load the lot into the table"};
// %1 is the lot's name, set in «» in Russian and in straight quotes in English; %2 is the count of
// records loaded.
inline constexpr TextPair LotLoadedText{"Загружено записей участка «%1»: %2",
                                        "Records of lot \"%1\" loaded: %2"};
inline constexpr TextPair LotEmptyText{"В участке «%1» нет записей", "Lot \"%1\" holds no records"};
// A lower-case clause that joins a longer message. %2 appears twice: a lot of 12000 records and a
// table of 10000 read "the lot holds 12000 records and the table takes 10000: the first 10000 were
// loaded".
inline constexpr TextPair LotTooLargeText{
    "в участке записей: %1, таблица вмещает %2: загружены первые %2",
    "the lot holds %1 records and the table takes %2: the first %2 were loaded"};
// %1 counts the lot's records not yet held here; they are the read-outs another office put in the
// lot, which the sync round fetches.
inline constexpr TextPair LotMissingText{
    "записей участка ещё нет в истории этого компьютера: %1 (они придут с сервера)",
    "records of the lot not yet in the history of this computer: %1 (they come from the server)"};
// The fetch happens in a later sync round, not during the load, so the user is told to load again
// once the lot's count of records changes.
inline constexpr TextPair LotFetchingText{
    "записи участка запрошены с сервера: загрузите его ещё раз, когда число его записей изменится",
    "the lot's records were asked for from the server: load it again when its count of records "
    "changes"};
// %1 lists the read-outs whose records fail their SHA-256; one such read-out is enough for the
// whole lot to stay unloaded.
inline constexpr TextPair LotAlteredText{
    "История: записи считываний %1 изменены после сохранения (не совпадает SHA-256); участок не "
    "загружен",
    "History: the records of the read-outs %1 were changed after they were stored (their SHA-256 "
    "differs); the lot was not loaded"};
// The single read-out form of LotAlteredText; %1 and %2 name the read-out as in
// DeleteQuestionText.
inline constexpr TextPair ReadoutAlteredText{
    "История: записи считывания от %1 (%2) изменены после сохранения (не совпадает SHA-256); они "
    "не загружены",
    "History: the records of the read-out of %1 (%2) were changed after they were stored (their "
    "SHA-256 differs); they were not loaded"};
inline constexpr TextPair ReadFailedText{"История: не удалось прочитать (%1)",
                                         "History: cannot read (%1)"};
// A lower-case clause; %1 counts the project and lot changes still waiting to be sent.
inline constexpr TextPair ChangesQueuedText{"изменений объектов и участков в очереди: %1",
                                            "changes to projects and lots queued: %1"};
// The user-facing form of SyncOutcome's withheld count: read-outs whose records differ from their
// SHA-256 are neither sent nor taken in.
inline constexpr TextPair WithheldText{
    "не отправлено и не принято считываний с изменёнными записями (SHA-256): %1",
    "read-outs withheld because their records differ from their SHA-256: %1"};

// The lot's steps and their outcome (the lot's window).
inline constexpr TextPair AddStepText{"Добавить в участок записей: %1",
                                      "Add %1 records to the lot"};
inline constexpr TextPair RemoveStepText{"Убрать из участка записей: %1",
                                         "Remove %1 records from the lot"};
// Three counts in order: records added, records already in this lot, and records of another lot.
// The third clause says such records were left in their lot, not moved.
inline constexpr TextPair AddedToLotText{
    "Добавлено в участок записей: %1; уже были в нём: %2; в другом участке (оставлены там): %3",
    "Records added to the lot: %1; already in it: %2; in another lot (left there): %3"};
// %1 counts the records removed and %2 those that were not in the lot.
inline constexpr TextPair RemovedFromLotText{"Убрано из участка записей: %1; не были в нём: %2",
                                             "Records removed from the lot: %1; not in it: %2"};
// %1 names the sampling plan, %2 gives the reason it cannot be read.
inline constexpr TextPair PlanDamagedText{"План отбора %1 повреждён (%2)",
                                          "The sampling plan %1 is damaged (%2)"};
// %1 is the centreline's coordinate system and %2 the project's. The message asks the user to
// reopen the centreline in the project's system, not to convert it here.
inline constexpr TextPair CentrelineOtherCrsText{
    "Ось дороги задана в системе координат %1, а объект - в %2: откройте ось в системе объекта",
    "The centreline is in %1 and the project in %2: open the centreline in the project's system"};
// A record of a file against the read-outs of instruments (the table's tooltip, the report).
inline constexpr TextPair DiffersFromStoredText{
    "Запись отличается от сохранённой в считывании прибора %1 от %2",
    "The record differs from the one stored in the read-out of instrument %1 of %2"};

// Calibrations and rule sets kept in the history.
inline constexpr TextPair StoredTextChangedText{
    "%1, версия %2: текст в истории изменён после сохранения (SHA-256 не совпадает), не "
    "используется",
    "%1, version %2: its text in the history was changed after it was stored (its SHA-256 "
    "differs); "
    "not used"};
// %1 is the name, %2 the version and %3 the reason it is damaged.
inline constexpr TextPair StoredDamagedText{"%1, версия %2: в истории повреждена (%3)",
                                            "%1, version %2: damaged in the history (%3)"};
// The English puts %2 before %1, but the arguments still go calibration then version: placeholders
// are picked by number, not by position.
inline constexpr TextPair VersionTakenText{
    "Версия %2 калибровки %1 уже есть в истории с другим содержанием: откройте сохранённую "
    "калибровку из истории и измените её",
    "Version %2 of calibration %1 is in the history already with other content: open the stored "
    "calibration from the history and edit that"};
// The history keys rule sets by name, so a rule set without one cannot be stored.
inline constexpr TextPair RuleSetUnnamedText{
    "У набора правил нет имени: в истории наборы хранятся по именам",
    "The rule set has no name: the history keeps rule sets by their names"};
inline constexpr TextPair CalibrationStoredText{
    "Калибровка %1 (версия %2) сохранена в историю",
    "Calibration %1 (version %2) stored in the history"};
inline constexpr TextPair CalibrationNotStoredText{
    "Калибровка не сохранена в историю: %1", "The calibration was not stored in the history: %1"};
// A lot acceptance report checked against the history (the history window's command).
inline constexpr TextPair VerifyReportCommandText{"Проверить отчет о приемке...",
                                                  "Verify report..."};
inline constexpr TextPair VerifyReportTitleText{"Проверка отчета о приемке по истории",
                                                "Acceptance report against the history"};
// A file-dialog filter; the pattern in parentheses is the part the dialog matches file names
// against.
inline constexpr TextPair VerifyReportFilterText{"Отчеты о приемке PDF (*.pdf)",
                                                 "Acceptance reports, PDF (*.pdf)"};
inline constexpr TextPair ReportMatchesText{
    "Отчет совпадает с историей измерений: записи, калибровка и правила те же",
    "The report matches the measurement history: the same records, calibration and rules"};
// Ends with a colon because the list of differences follows it.
inline constexpr TextPair ReportDiffersText{"Отчет не совпадает с историей измерений:",
                                            "The report differs from the measurement history:"};
inline constexpr TextPair FingerprintText{"отпечаток %1", "fingerprint %1"};
// %1 is the report's file and %2 the reason, such as ReportTooLargeText.
inline constexpr TextPair ReportUnreadableText{"Отчет %1 не проверен: %2",
                                               "The report %1 was not checked: %2"};
inline constexpr TextPair ReportTooLargeText{"файл слишком велик для отчета",
                                             "the file is too large for a report"};
inline constexpr TextPair HistoryUnreadableText{
    "Отчет не проверен: история измерений не прочитана (%1)",
    "The report was not checked: the measurement history could not be read (%1)"};
inline constexpr TextPair VersionText{"версия %1", "version %1"};
// Where a calibration opened from the history came from (the workbench's title).
inline constexpr TextPair FromHistoryText{"история измерений", "measurement history"};
// The workbench's chooser of stored calibrations and its storing of rule sets.
inline constexpr TextPair ChooseCalibrationText{"Калибровка из истории измерений",
                                                "Calibration from the measurement history"};
// Lists the order of the parts of each choice, separated by middle dots: material, instrument,
// date of coring, version, id.
inline constexpr TextPair ChooseCalibrationLabel{
    "Калибровка (материал · прибор · дата отбора · версия · код):",
    "Calibration (material · instrument · date of coring · version · id):"};
inline constexpr TextPair NoStoredCalibrationText{"В истории измерений нет калибровок",
                                                  "The measurement history holds no calibration"};
inline constexpr TextPair HistoryClosedText{"История измерений не открыта",
                                            "The measurement history is not open"};
// %1 lists the stored versions left out of the chooser.
inline constexpr TextPair UnusableVersionsText{"Не показаны версии из истории: %1",
                                               "Versions of the history not listed: %1"};
// %1 is the reason the file's records could not be compared with the instrument's stored
// read-outs.
inline constexpr TextPair ComparisonFailedText{
    "История: записи файла не сравнены с сохранёнными считываниями прибора (%1)",
    "History: the file's records were not compared with the instrument's stored read-outs (%1)"};
// %1 is the rule set's name and %2 the version it was stored as.
inline constexpr TextPair RuleSetStoredText{"Правила «%1» сохранены в историю (версия %2)",
                                            "The rules \"%1\" stored in the history (version %2)"};
inline constexpr TextPair RuleSetNotStoredText{"Правила не сохранены в историю: %1",
                                               "The rules were not stored in the history: %1"};

} // namespace vyz::history
