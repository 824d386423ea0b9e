/*
 * A tool window for editing a road project and one of its lots, the lot's records and the lot's
 * sampling plan, all kept through history::Service()'s LotStore. The two combo boxes list the
 * stored projects and lots. Choosing one copies it into project_ and lot_ and then into the form's
 * fields, and readFields copies the fields back before anything is saved or computed. A centreline
 * that has been read or typed waits in pendingLine_ until Save stores it with the lot. Record
 * edits on a saved lot go through editor_, a LotEditor with its own undo stack, and a drawn plan
 * is stored and kept in plan_ for the field sheet, the export and the match shown in match_.
 * filling_ is set while the code itself refills the combos, so their change signals do not reload
 * the form, and say() reports every outcome to the label, to the host's status and, for warnings,
 * in a message box.
 */
#include "gui/lots/lot_window.h"

#include "core/history/history_service.h"
#include "core/output/field_sheet.h"
#include "core/output/road_export.h"
#include "core/platform/staged_write.h"
#include "core/platform/text_string.h"
#include "core/platform/typed_number.h"
#include "core/record/text_pair.h"
#include "core/road/station_text.h"
#include "core/session/measurement_session.h"
#include "gui/common/dialog_folder.h"
#include "gui/common/message_box.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>
#include <cmath>
#include <span>
#include <tuple>

namespace vyz {
namespace {

// Each pair holds the Russian and the English wording, and Text() gives the one that is shown.
// Widgets registered in texts_ keep a pointer to their pair, which stays valid because these
// constants have static storage.
constexpr TextPair Title{"Участки", "Lots"};
constexpr TextPair ProjectGroup{"Объект", "Project"};
constexpr TextPair LotGroup{"Участок", "Lot"};
constexpr TextPair RecordsGroup{"Записи участка", "The lot's records"};
constexpr TextPair PlanGroup{"Места испытаний", "Test locations"};
constexpr TextPair NewText{"Новый", "New"};
constexpr TextPair ProjectName{"Название", "Name"};
constexpr TextPair Customer{"Заказчик", "Customer"};
constexpr TextPair RoadName{"Дорога", "Road"};
constexpr TextPair Crs{"Система координат (EPSG или PROJ; пусто: зона UTM оси)",
                       "Coordinate system (EPSG or PROJ; empty: the line's UTM zone)"};
constexpr TextPair LotName{"Название", "Name"};
constexpr TextPair Layer{"Слой", "Layer"};
constexpr TextPair Material{"Смесь", "Mix"};
constexpr TextPair From{"С даты (ГГГГ-ММ-ДД)", "From (YYYY-MM-DD)"};
constexpr TextPair To{"По дату (ГГГГ-ММ-ДД)", "To (YYYY-MM-DD)"};
constexpr TextPair ImportLine{"Ось из файла...", "Centreline from a file..."};
constexpr TextPair PointA{"Начало оси: широта долгота", "Line start: latitude longitude"};
constexpr TextPair PointB{"Конец оси: широта долгота", "Line end: latitude longitude"};
constexpr TextPair TypedLine{"Ось по двум точкам", "Centreline from the two points"};
constexpr TextPair StartStation{"Пикет начала оси, м", "Start station, m"};
constexpr TextPair LaneWidth{"Ширина полосы, м", "Lane width, m"};
constexpr TextPair LeftEdge{"Левая кромка, м (слева минус)", "Left edge, m (left negative)"};
constexpr TextPair RightEdge{"Правая кромка, м", "Right edge, m"};
constexpr TextPair Interval{"Подучасток через, м", "Sublot interval, m"};
constexpr TextPair Tonnage{"Подучасток по массе, т", "Sublot tonnage, t"};
constexpr TextPair SaveText{"Сохранить объект и участок", "Save the project and the lot"};
constexpr TextPair NoLine{"оси нет", "no centreline"};
// %1 is the lot's centrelineSource, %2 the number of vertices and %3 the project's coordinate
// system, as filled in by showLineSource.
constexpr TextPair LineFrom{"ось: %1 (%2 вершин, %3)", "centreline: %1 (%2 vertices, %3)"};
constexpr TextPair LineUnsaved{"ось: %1 (не сохранена)", "centreline: %1 (not saved)"};
constexpr TextPair AddReadoutText{"Добавить все записи таблицы", "Add the table's records"};
constexpr TextPair AddSelectionText{"Добавить выделенные строки", "Add the selected rows"};
constexpr TextPair RemoveSelectionText{"Убрать выделенные строки", "Remove the selected rows"};
constexpr TextPair South{"Юг, °", "South, °"};
constexpr TextPair North{"Север, °", "North, °"};
constexpr TextPair West{"Запад, °", "West, °"};
constexpr TextPair East{"Восток, °", "East, °"};
constexpr TextPair AddAreaText{"Добавить записи истории за даты участка в области",
                               "Add the history's records of the lot's dates in the area"};
constexpr TextPair LoadText{"Записи участка в таблицу", "The lot's records into the table"};
constexpr TextPair ActivateText{"Пикеты участка в таблице", "The lot's stations in the table"};
constexpr TextPair UndoText{"Отменить", "Undo"};
constexpr TextPair RedoText{"Повторить", "Redo"};
constexpr TextPair SublotsText{"Подучастков", "Sublots"};
constexpr TextPair SeedText{"Начальное число (пусто: случайное)", "Seed (empty: drawn)"};
constexpr TextPair ClearFrom{"Отступ от левой кромки, м", "Clearance from the left edge, m"};
constexpr TextPair ClearTo{"Отступ от правой кромки, м", "Clearance from the right edge, m"};
constexpr TextPair Tolerance{"Допуск совпадения, м", "Match tolerance, m"};
constexpr TextPair DrawText{"Разбить места", "Draw the plan"};
constexpr TextPair SheetText{"Лист для поля...", "Field sheet..."};
constexpr TextPair ExportText{"В GPX/KML/CSV...", "To GPX/KML/CSV..."};
// The trailing underscore matters: inside LotWindow's member functions, a constant named MatchText
// would be hidden by the member function LotWindow::MatchText.
constexpr TextPair MatchText_{"Сверить чтения с планом", "Match the readings to the plan"};
constexpr TextPair ExportTitle{"Места испытаний в файл", "Test locations to a file"};
// The filter only guides the dialog. ExportPlan chooses the format from the suffix of the path it
// gets.
constexpr TextPair ExportFilter{"GPX (*.gpx);;KML (*.kml);;CSV (*.csv)",
                                "GPX (*.gpx);;KML (*.kml);;CSV (*.csv)"};
constexpr TextPair ImportTitle{"Ось дороги", "Road centreline"};
constexpr TextPair ImportFilter{
    "Оси (*.geojson *.json *.kml *.gpx *.shp *.gpkg *.dxf *.csv);;Все файлы (*)",
    "Centrelines (*.geojson *.json *.kml *.gpx *.shp *.gpkg *.dxf *.csv);;All files (*)"};
// %1 is the text as typed and trimmed, %2 the label of its field; number() and DrawPlan fill it
// in.
constexpr TextPair BadNumber{"«%1»: не число (%2)", "\"%1\" is not a number (%2)"};
constexpr TextPair BadDate{"«%1»: не дата ГГГГ-ММ-ДД (%2)", "\"%1\" is not a date YYYY-MM-DD (%2)"};
constexpr TextPair BadPoint{"«%1»: нужны широта и долгота в градусах (%2)",
                            "\"%1\": latitude and longitude in degrees are needed (%2)"};
constexpr TextPair NeedName{"Дайте объекту и участку названия", "Name the project and the lot"};
constexpr TextPair OtherCrs{
    "Ось прочитана в системе %1, а у объекта система %2: прочитайте ее снова",
    "The centreline was read in %1, but the project's system is %2: read it again"};
constexpr TextPair Saved{"Объект «%1», участок «%2» сохранены", "Project \"%1\", lot \"%2\" saved"};
constexpr TextPair NotSaved{"Не сохранено: %1", "Not saved: %1"};
constexpr TextPair SaveFirst{"Сначала сохраните участок", "Save the lot first"};
// Shown by LoadIntoTable when the store's load lists any altered record; nothing reaches the table
// in that case.
constexpr TextPair Altered{"Записи участка не совпадают со своими считываниями (SHA-256): "
                           "участок в таблицу не загружен",
                           "The lot's records differ from their read-outs (SHA-256): the lot was "
                           "not loaded into the table"};
constexpr TextPair Busy{"Таблица занята считыванием", "The table is busy with a read-out"};
constexpr TextPair Loaded{"Записей участка в таблице: %1", "The lot's records in the table: %1"};
// Appended to Loaded only when the load reports more than zero missing records.
constexpr TextPair Missing{"; %1 еще не получены с сервера",
                           "; %1 not yet fetched from the server"};
constexpr TextPair PlanStored{"План: %1 подучастков, начальное число %2",
                              "Plan: %1 sublots, seed %2"};
constexpr TextPair Written{"Записано: %1", "Written: %1"};
constexpr TextPair NotWritten{"Не записано %1: %2", "%1 not written: %2"};
constexpr TextPair NotHeldText{"записей нет в истории измерений, в участок не добавлены: %1",
                               "records not in the measurement history, not added to the lot: %1"};
// Filled from LotEditor's Incomplete signal: %1 is the count of records that were skipped, %2 the
// editor's error.
constexpr TextPair Incomplete{"Не все записи возвращены: %1 перенесены с тех пор; %2",
                              "Not every record moved back: %1 were moved meanwhile; %2"};

// An absent value gives an empty field. readFields reads an empty field back as absent, so the
// round trip keeps "not set" apart from zero; a value is written with three decimals.
QString numberText(std::optional<double> v) {
    return v ? QString::fromStdString(FixedText(*v, 3)) : QString();
}

} // namespace

// The form sits in a scroll area, and message_ is added to the outer layout below it.
LotWindow::LotWindow(LotWindowHost& host, QWidget* owner)
    : QWidget(owner, Qt::Tool), commands_(host) {
    setObjectName(QStringLiteral("LotWindow"));
    // Closing the window destroys it, and with it the editor, its undo actions' owner and any open
    // field sheet.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* body = new QWidget(scroll);
    scroll->setWidget(body);
    auto* layout = new QVBoxLayout(body);

    // Registers a widget with its pair for Retranslate. Only buttons, group boxes and labels get
    // their text from there.
    auto text = [this](QWidget* w, const TextPair& pair) { texts_.push_back({w, &pair}); };
    // `slot` may be a member function pointer or a lambda; either way the button is connected in
    // the window's context.
    auto button = [&](QWidget* parent, const TextPair& pair, auto slot) {
        auto* b = new QPushButton(parent);
        text(b, pair);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    auto group = [&](const TextPair& pair) {
        auto* g = new QGroupBox(body);
        text(g, pair);
        layout->addWidget(g);
        return g;
    };
    // The object name is the only way Field() finds the edit later, so each name must be unique
    // within the window, and every Field() call must use a name created here.
    auto line = [&](QFormLayout* form, const char* name, const TextPair& pair) {
        auto* label = new QLabel(form->parentWidget());
        text(label, pair);
        auto* edit = new QLineEdit(form->parentWidget());
        edit->setObjectName(QString::fromLatin1(name));
        form->addRow(label, edit);
        return edit;
    };

    QGroupBox* p = group(ProjectGroup);
    auto* pf = new QFormLayout(p);
    projects_ = new QComboBox(p);
    projects_->setObjectName(QStringLiteral("projects"));
    // The row starts empty and gets its New button further down, once all the rows exist. This
    // works because addRow keeps the layout's position in the form.
    auto* prow = new QHBoxLayout;
    prow->addWidget(projects_, 1);
    pf->addRow(prow);
    line(pf, "projectName", ProjectName);
    line(pf, "customer", Customer);
    line(pf, "road", RoadName);
    line(pf, "crs", Crs);

    QGroupBox* l = group(LotGroup);
    auto* lf = new QFormLayout(l);
    lots_ = new QComboBox(l);
    lots_->setObjectName(QStringLiteral("lots"));
    auto* lrow = new QHBoxLayout;
    lrow->addWidget(lots_, 1);
    lf->addRow(lrow);
    line(lf, "lotName", LotName);
    line(lf, "layer", Layer);
    line(lf, "material", Material);
    line(lf, "from", From);
    line(lf, "to", To);
    // Holds the centreline's state as written by showLineSource, so it is refreshed whenever the
    // line or the language changes.
    lineSource_ = new QLabel(l);
    lineSource_->setWordWrap(true);
    lf->addRow(lineSource_);
    line(lf, "pointA", PointA);
    line(lf, "pointB", PointB);
    // Placed between the two points and the start station, so the buttons that read a centreline
    // sit right below the fields they use.
    auto* linerow = new QHBoxLayout;
    lf->addRow(linerow);
    line(lf, "startStation", StartStation);
    line(lf, "laneWidth", LaneWidth);
    line(lf, "leftEdge", LeftEdge);
    line(lf, "rightEdge", RightEdge);
    line(lf, "interval", Interval);
    line(lf, "tonnage", Tonnage);
    auto* saverow = new QHBoxLayout;
    lf->addRow(saverow);

    QGroupBox* r = group(RecordsGroup);
    auto* rf = new QFormLayout(r);
    auto* rrow = new QHBoxLayout;
    rf->addRow(rrow);
    line(rf, "south", South);
    line(rf, "north", North);
    line(rf, "west", West);
    line(rf, "east", East);
    auto* arow = new QHBoxLayout;
    rf->addRow(arow);

    QGroupBox* g = group(PlanGroup);
    auto* gf = new QFormLayout(g);
    // The spin box allows 1 to 1000 sublots and starts at 5; lotChosen replaces the value with the
    // lot's own count when LotSublots gives one.
    sublots_ = new QSpinBox(g);
    sublots_->setObjectName(QStringLiteral("sublots"));
    sublots_->setRange(1, 1000);
    sublots_->setValue(5);
    auto* sublotsLabel = new QLabel(g);
    text(sublotsLabel, SublotsText);
    gf->addRow(sublotsLabel, sublots_);
    line(gf, "seed", SeedText);
    line(gf, "clearFrom", ClearFrom);
    line(gf, "clearTo", ClearTo);
    // The tolerance is not part of the lot. It shows the stored match tolerance with two decimals
    // and writes it back when editing ends.
    QLineEdit* tolerance = line(gf, "tolerance", Tolerance);
    tolerance->setText(QString::fromStdString(FixedText(road::ReadMatchTolerance(), 2)));
    auto* grow = new QHBoxLayout;
    gf->addRow(grow);
    // Read-only output of ShowMatch.
    match_ = new QPlainTextEdit(g);
    match_->setReadOnly(true);
    match_->setMinimumHeight(120);
    gf->addRow(match_);

    // Lives outside the scroll area, so the last message stays visible however far the form is
    // scrolled.
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("message"));
    message_->setWordWrap(true);
    outer->addWidget(message_);

    // Buttons in their rows.
    prow->addWidget(button(p, NewText, &LotWindow::NewProject));
    lrow->addWidget(button(l, NewText, &LotWindow::NewLot));
    // An empty path makes ImportCentreline ask for a file through the Open dialog.
    linerow->addWidget(button(l, ImportLine, [this] { ImportCentreline({}); }));
    linerow->addWidget(button(l, TypedLine, [this] { TypedCentreline(); }));
    saverow->addWidget(button(l, SaveText, [this] { Save(); }));
    rrow->addWidget(button(r, AddReadoutText, &LotWindow::AddReadout));
    rrow->addWidget(button(r, AddSelectionText, &LotWindow::AddSelection));
    rrow->addWidget(button(r, RemoveSelectionText, &LotWindow::RemoveSelection));
    // The undo and redo buttons get their actions from newEditor for each saved lot. Their texts
    // are set in Retranslate, not through texts_.
    undo_ = new QToolButton(r);
    redo_ = new QToolButton(r);
    undo_->setObjectName(QStringLiteral("undo"));
    redo_->setObjectName(QStringLiteral("redo"));
    rrow->addWidget(undo_);
    rrow->addWidget(redo_);
    arow->addWidget(button(r, AddAreaText, &LotWindow::AddArea));
    arow->addWidget(button(r, LoadText, [this] { LoadIntoTable(); }));
    arow->addWidget(button(r, ActivateText, [this] { Activate(); }));
    grow->addWidget(button(g, DrawText, [this] { DrawPlan(); }));
    grow->addWidget(button(g, SheetText, [this] { ShowFieldSheet(); }));
    grow->addWidget(button(g, ExportText, [this] { ExportPlan({}); }));
    grow->addWidget(button(g, MatchText_, &LotWindow::ShowMatch));

    // Choosing in either combo reloads the form. Both slots return at once while filling_ is set,
    // so refilling a combo from code does not trigger them.
    connect(projects_, &QComboBox::currentIndexChanged, this, &LotWindow::projectChosen);
    connect(lots_, &QComboBox::currentIndexChanged, this, &LotWindow::lotChosen);
    // Only a positive number is stored. "-1" gives a warning from number() and the stored value
    // comes back; "0" passes number() but fails the > 0 test, so the field quietly shows the
    // stored value again. The match is redrawn either way.
    connect(tolerance, &QLineEdit::editingFinished, this, [this, tolerance] {
        std::optional<double> v;
        if (number("tolerance", Tolerance, v, 0) && v && *v > 0) road::StoreMatchTolerance(*v);
        tolerance->setText(QString::fromStdString(FixedText(road::ReadMatchTolerance(), 2)));
        ShowMatch();
    });
    // A commit changes the table's readings, so the match against the plan is redrawn.
    connect(&MeasurementSession::Instance(), &MeasurementSession::Committed, this,
            [this] { ShowMatch(); });
    // The connection exists only when a service exists, which is what lets refreshLists use the
    // service without a check. A change signal that arrives while filling_ is set is skipped.
    if (history::Service())
        connect(history::Service(), &history::HistoryService::LotsChanged, this, [this] {
            if (!filling_) refreshLists();
        });

    // Retranslate must run before fillProjects so the labels have text. Because fillProjects({})
    // matches no project, it ends in NewProject and an empty form.
    resize(560, 720);
    Retranslate();
    fillProjects({});
}

LotWindow::~LotWindow() = default;

// Walks texts_ and sets each widget's text by its kind. A QPushButton is caught as a
// QAbstractButton.
void LotWindow::Retranslate() {
    setWindowTitle(Text(Title));
    for (auto& [w, pair] : texts_) {
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(Text(*pair));
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            g->setTitle(Text(*pair));
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(Text(*pair));
    }
    undo_->setText(Text(UndoText));
    redo_->setText(Text(RedoText));
    // The fields keep what the operator typed; only the texts change.
    showLineSource();
    ShowMatch();
}

// Returns null when no edit has that name; the callers dereference the result without checking.
QLineEdit* LotWindow::Field(const char* name) const {
    return findChild<QLineEdit*>(QString::fromLatin1(name));
}

QString LotWindow::Message() const {
    return message_->text();
}

QString LotWindow::MatchText() const {
    return match_->toPlainText();
}

// Returns nothing, so void actions can end with `return say(...)`. A warning also opens a modal
// box, which blocks until it is closed.
void LotWindow::say(const QString& text, bool warn) {
    message_->setText(text);
    commands_.ShowStatus(text);
    if (warn) ShowMessageBox(this, QMessageBox::Warning, windowTitle(), text);
}

// --- project and lot -------------------------------------------------------------------------

void LotWindow::fillProjects(const QString& select) {
    // Without a service the combos and fields stay as they are. A `select` that matches no
    // project, an empty one included, leaves `at` at -1 and starts a new project.
    history::HistoryService* service = history::Service();
    if (!service) return;
    filling_ = true;
    projects_->clear();
    int at = -1;
    for (const history::Project& p : service->Lots().Projects()) {
        if (p.uid == select) at = projects_->count();
        projects_->addItem(p.name, p.uid);
    }
    // The index is set while filling_ holds, so projectChosen runs exactly once, explicitly, after
    // the list is complete.
    projects_->setCurrentIndex(at);
    filling_ = false;
    if (at < 0)
        NewProject();
    else
        projectChosen();
}

// Another edit (here or fetched from another office) renames or adds projects and lots; what the
// operator is editing stays in the fields.
void LotWindow::refreshLists() {
    // Rebuilds both lists but keeps project_, lot_ and the fields. findData returns -1 for a
    // project or lot that has not been saved, so the combo then shows no selection.
    history::LotStore& store = history::Service()->Lots();
    filling_ = true;
    projects_->clear();
    for (const history::Project& p : store.Projects())
        projects_->addItem(p.name, p.uid);
    projects_->setCurrentIndex(projects_->findData(project_.uid));
    lots_->clear();
    if (!project_.uid.isEmpty())
        for (const history::Lot& l : store.Lots(project_.uid))
            lots_->addItem(l.name, l.uid);
    lots_->setCurrentIndex(lots_->findData(lot_.uid));
    filling_ = false;
}

// Lots are listed only for a saved project; otherwise the list stays empty and NewLot runs. As in
// fillProjects, selecting by uid and then calling the slot once avoids a double load.
void LotWindow::fillLots(const QString& select) {
    history::HistoryService* service = history::Service();
    filling_ = true;
    lots_->clear();
    int at = -1;
    if (service && !project_.uid.isEmpty())
        for (const history::Lot& l : service->Lots().Lots(project_.uid)) {
            if (l.uid == select) at = lots_->count();
            lots_->addItem(l.name, l.uid);
        }
    lots_->setCurrentIndex(at);
    filling_ = false;
    if (at < 0)
        NewLot();
    else
        lotChosen();
}

// If the chosen uid is not found, for example at index -1 with an empty uid, project_ keeps its
// old contents. The current lot stays selected only when it belongs to this project.
void LotWindow::projectChosen() {
    if (filling_) return;
    const QString uid = projects_->currentData().toString();
    if (auto p = history::Service()->Lots().ProjectOf(uid)) project_ = *p;
    Field("projectName")->setText(project_.name);
    Field("customer")->setText(project_.customer);
    Field("road")->setText(project_.road);
    Field("crs")->setText(project_.crs);
    fillLots(lot_.projectUid == project_.uid ? lot_.uid : QString());
}

// Choosing a lot drops any centreline that was not saved and any plan in memory. It then takes the
// first plan the store lists for the lot.
void LotWindow::lotChosen() {
    if (filling_) return;
    const QString uid = lots_->currentData().toString();
    if (auto l = history::Service()->Lots().LotOf(uid)) lot_ = *l;
    pendingLine_.reset();
    plan_.reset();
    const std::vector<history::StoredPlan> plans = history::Service()->Lots().Plans(lot_.uid);
    if (!plans.empty()) plan_ = plans.front().plan;
    // The editor is rebuilt only when the lot changes, so choosing the same lot again keeps its
    // undo history.
    if (!editor_ || editor_->LotUid() != lot_.uid) newEditor();
    if (const std::optional<int> sublots = history::LotSublots(project_, lot_))
        sublots_->setValue(*sublots);
    showLot();
    ShowMatch();
}

// The project's combo index is set inside filling_ so projectChosen does not reload a stored
// project. fillLots({}) then finds no project uid and starts a new lot as well.
void LotWindow::NewProject() {
    project_ = {};
    filling_ = true;
    projects_->setCurrentIndex(-1);
    filling_ = false;
    for (const char* f : {"projectName", "customer", "road", "crs"})
        Field(f)->clear();
    fillLots({});
}

// The new lot takes the current project's uid, which is empty for a project that has not been
// saved. Since the lot's uid is empty, newEditor leaves undo and redo disabled and no editor
// exists until Save.
void LotWindow::NewLot() {
    lot_ = {};
    lot_.projectUid = project_.uid;
    pendingLine_.reset();
    plan_.reset();
    filling_ = true;
    lots_->setCurrentIndex(-1);
    filling_ = false;
    newEditor();
    showLot();
    ShowMatch();
}

// Copies lot_ into its fields. An invalid date becomes an empty field, and an absent number
// becomes an empty one.
void LotWindow::showLot() {
    Field("lotName")->setText(lot_.name);
    Field("layer")->setText(lot_.layer);
    Field("material")->setText(lot_.material);
    Field("from")->setText(lot_.from.toString(Qt::ISODate));
    Field("to")->setText(lot_.to.toString(Qt::ISODate));
    Field("startStation")->setText(numberText(lot_.startStation));
    Field("laneWidth")->setText(numberText(lot_.laneWidth));
    Field("leftEdge")->setText(numberText(lot_.leftEdge));
    Field("rightEdge")->setText(numberText(lot_.rightEdge));
    Field("interval")->setText(numberText(lot_.sublotInterval));
    Field("tonnage")->setText(numberText(lot_.sublotTonnage));
    showLineSource();
}

// A pending line takes priority over the saved one. A saved centreline counts only with at least
// two vertices.
void LotWindow::showLineSource() {
    if (pendingLine_)
        lineSource_->setText(Text(LineUnsaved).arg(pendingSource_));
    else if (lot_.centreline.size() >= 2)
        lineSource_->setText(Text(LineFrom)
                                 .arg(lot_.centrelineSource)
                                 .arg(lot_.centreline.size())
                                 .arg(project_.crs));
    else
        lineSource_->setText(Text(NoLine));
}

// The old editor is released first and the buttons lose its actions. Without a service or with a
// lot that has not been saved, the buttons stay disabled and editor_ stays null, which the record
// actions check for.
void LotWindow::newEditor() {
    editor_.reset();
    undo_->setDefaultAction(nullptr);
    redo_->setDefaultAction(nullptr);
    history::HistoryService* service = history::Service();
    if (!service || lot_.uid.isEmpty()) {
        undo_->setEnabled(false);
        redo_->setEnabled(false);
        return;
    }
    editor_ = std::make_unique<history::LotEditor>(service->Local(), lot_.uid);
    QUndoStack* stack = editor_->UndoStack();
    QAction* undo = stack->createUndoAction(this);
    QAction* redo = stack->createRedoAction(this);
    undo->setObjectName(QStringLiteral("ALotUndo"));
    redo->setObjectName(QStringLiteral("ALotRedo"));
    undo_->setEnabled(true);
    redo_->setEnabled(true);
    undo_->setDefaultAction(undo);
    redo_->setDefaultAction(redo);
    // Each change the editor makes is reported to the service; an incomplete undo or redo is shown
    // as a warning.
    connect(editor_.get(), &history::LotEditor::Changed, this,
            [service] { service->LotsEdited(); });
    connect(editor_.get(), &history::LotEditor::Incomplete, this,
            [this](int skipped, const QString& error) {
                say(Text(Incomplete).arg(skipped).arg(error), true);
            });
}

// The text is trimmed first. A value TypedNumber cannot read, or one below `least`, clears `out`,
// shows a warning and returns false. An empty field passes with no value, as AddArea's comment
// relies on. Example: with least 0, "-2" is rejected.
bool LotWindow::number(const char* name, const TextPair& what, std::optional<double>& out,
                       double least) {
    const QString t = Field(name)->text().trimmed();
    if (!TypedNumber(t, out) || (out && *out < least)) {
        out.reset();
        say(Text(BadNumber).arg(t, Text(what)), true);
        return false;
    }
    return true;
}

// The text fields are copied first and unconditionally. The dates and numbers are then read in
// order and stop at the first bad one through &&, so only that one is reported and later fields
// keep their previous values in lot_.
bool LotWindow::readFields() {
    auto date = [this](const char* name, const TextPair& what, QDate& out) {
        const QString t = Field(name)->text().trimmed();
        // An empty field gives an invalid QDate, meaning no date. AddArea uses isValid to leave
        // that side of the filter open.
        out = t.isEmpty() ? QDate() : QDate::fromString(t, Qt::ISODate);
        if (!t.isEmpty() && !out.isValid()) {
            say(Text(BadDate).arg(t, Text(what)), true);
            return false;
        }
        return true;
    };
    project_.name = Field("projectName")->text().trimmed();
    project_.customer = Field("customer")->text().trimmed();
    project_.road = Field("road")->text().trimmed();
    project_.crs = Field("crs")->text().trimmed();
    lot_.name = Field("lotName")->text().trimmed();
    lot_.layer = Field("layer")->text().trimmed();
    lot_.material = Field("material")->text().trimmed();
    return date("from", From, lot_.from) && date("to", To, lot_.to) &&
           number("startStation", StartStation, lot_.startStation) &&
           number("laneWidth", LaneWidth, lot_.laneWidth) &&
           number("leftEdge", LeftEdge, lot_.leftEdge) &&
           number("rightEdge", RightEdge, lot_.rightEdge) &&
           number("interval", Interval, lot_.sublotInterval) &&
           number("tonnage", Tonnage, lot_.sublotTonnage);
}

// The project's coordinate system and the start station come from the fields, so readFields runs
// even when a path is given; a missing start station counts as 0. A line that was read only waits
// in pendingLine_ until Save.
bool LotWindow::ImportCentreline(const QString& chosen) {
    QString path = chosen;
    if (path.isEmpty()) {
        QFileDialog dialog(this);
        dialog.setWindowTitle(Text(ImportTitle));
        dialog.setNameFilter(Text(ImportFilter));
        dialog.setDirectory(FileDialogFolder());
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
        path = dialog.selectedFiles().front();
        RememberFileDialogFolder(path);
    }
    if (!readFields()) return false;
    road::RoadError error;
    // QFile::encodeName gives the path in the file system's local encoding.
    std::optional<road::RoadFrame> frame =
        road::RoadFrame::Open(QFile::encodeName(path).toStdString(), project_.crs.toStdString(),
                              lot_.startStation.value_or(0), error);
    if (!frame) {
        say(QString::fromStdString(road::RoadErrorText(error, LangIndex)), true);
        return false;
    }
    pendingLine_ = std::move(frame);
    pendingSource_ = QFileInfo(path).fileName();
    showLot();
    return true;
}

// Builds a straight centreline from two typed points. The first number of each pair is taken as
// the latitude, and it must be within ±90 while the longitude must be within ±180, so "91 30" is
// rejected. The source shown is the two texts joined by " - ".
bool LotWindow::TypedCentreline() {
    if (!readFields()) return false;
    auto point = [this](const char* name, const TextPair& what) -> std::optional<road::LatLon> {
        const QString t = Field(name)->text().trimmed();
        const std::optional<std::pair<double, double>> typed = TypedPoint(t);
        if (!typed || std::abs(typed->first) > 90 || std::abs(typed->second) > 180) {
            say(Text(BadPoint).arg(t, Text(what)), true);
            return std::nullopt;
        }
        return road::LatLon{typed->first, typed->second};
    };
    const std::optional<road::LatLon> a = point("pointA", PointA);
    if (!a) return false;
    const std::optional<road::LatLon> b = point("pointB", PointB);
    if (!b) return false;
    road::RoadError error;
    std::optional<road::RoadFrame> frame = road::RoadFrame::Between(
        *a, *b, project_.crs.toStdString(), lot_.startStation.value_or(0), error);
    if (!frame) {
        say(QString::fromStdString(road::RoadErrorText(error, LangIndex)), true);
        return false;
    }
    pendingLine_ = std::move(frame);
    pendingSource_ = Field("pointA")->text().trimmed() + " - " + Field("pointB")->text().trimmed();
    showLot();
    return true;
}

// Both names are required. A pending centreline must match the project's coordinate system, or
// nothing is saved.
bool LotWindow::Save() {
    history::HistoryService* service = history::Service();
    if (!service || !readFields()) return false;
    if (project_.name.isEmpty() || lot_.name.isEmpty()) {
        say(Text(NeedName), true);
        return false;
    }
    // The start station typed wins over the one the line was read with: the vertices are the same.
    const std::optional<double> start = lot_.startStation;
    // TakeCentreline is given the project and the lot and reports false on a coordinate-system
    // mismatch. The message then names the line's system and the project's.
    if (pendingLine_ && !history::TakeCentreline(project_, lot_, *pendingLine_, pendingSource_)) {
        say(Text(OtherCrs).arg(QString::fromStdString(CrsText(pendingLine_->Crs())), project_.crs),
            true);
        return false;
    }
    // A typed start station replaces whatever TakeCentreline put in lot_. When none was typed, the
    // value TakeCentreline set stays.
    if (start) lot_.startStation = start;
    history::LotStore& store = service->Lots();
    // filling_ is set around the store calls, so a LotsChanged signal raised during them is
    // ignored here.
    filling_ = true;
    const bool ok =
        store.SaveProject(project_) && (lot_.projectUid = project_.uid, store.SaveLot(lot_));
    filling_ = false;
    if (!ok) {
        say(Text(NotSaved).arg(store.Error()), true);
        return false;
    }
    // The pending line is cleared only on success, so a failed save keeps it for another try.
    pendingLine_.reset();
    service->LotsEdited();
    // fillProjects reaches fillLots through projectChosen and may put another lot into lot_.
    // Comparing with the saved uid and refilling with it brings the saved lot back into the form.
    const QString lotUid = lot_.uid;
    fillProjects(project_.uid);
    if (lot_.uid != lotUid) fillLots(lotUid);
    say(Text(Saved).arg(project_.name, lot_.name));
    return true;
}

// --- the lot's records -----------------------------------------------------------------------

void LotWindow::assigned(const history::AssignResult& result, bool removal, int notHeld) {
    if (!result.ok) {
        say(Text(NotSaved).arg(editor_->Error()), true);
        return;
    }
    const QString text = removal ? history::RemoveResultText(result, LangIndex)
                                 : history::AddResultText(result, LangIndex);
    say(notHeld > 0 ? text + "; " + Text(NotHeldText).arg(notHeld) : text, notHeld > 0);
}

// Only the records the host reports as held reach the editor; the host sets notHeld to how many it
// left out.
void LotWindow::add(const std::vector<history::FoundRecord>& records) {
    int notHeld = 0;
    const std::vector<history::FoundRecord> held = commands_.HeldRecords(records, &notHeld);
    assigned(editor_->AddRecords(held), false, notHeld);
}

// Needs a saved lot, because editor_ exists only for one.
void LotWindow::AddReadout() {
    if (!editor_) return say(Text(SaveFirst), true);
    add(commands_.CommittedRecords());
}

void LotWindow::AddSelection() {
    if (!editor_) return say(Text(SaveFirst), true);
    add(commands_.SelectedRecords());
}

void LotWindow::RemoveSelection() {
    if (!editor_) return say(Text(SaveFirst), true);
    // The host is not asked to count here, so selected rows it does not hold are dropped from the
    // removal without any message.
    assigned(editor_->RemoveRecords(commands_.HeldRecords(commands_.SelectedRecords())), true);
}

// readFields supplies the lot's dates, and an invalid date leaves that end of the filter open. The
// first bad field, a date or a bound, ends the call with its warning.
void LotWindow::AddArea() {
    if (!editor_ || !readFields()) {
        if (!editor_) say(Text(SaveFirst), true);
        return;
    }
    history::AreaFilter filter;
    if (lot_.from.isValid()) filter.from = lot_.from;
    if (lot_.to.isValid()) filter.to = lot_.to;
    // An empty side leaves the box open that way.
    auto bound = [&](const char* name, const TextPair& what, double& out) {
        std::optional<double> v;
        if (!number(name, what, v)) return false;
        if (v) out = *v;
        return true;
    };
    // The bounds are read south, north, west, east, and the first one that fails stops the call.
    if (!bound("south", South, filter.south) || !bound("north", North, filter.north) ||
        !bound("west", West, filter.west) || !bound("east", East, filter.east))
        return;
    assigned(editor_->AddArea(filter), false);
}

// Fails in a fixed order: no saved lot, the store's error, records whose read-outs no longer
// match, then a table that is busy. Only a load that passes all of these replaces the table's
// records.
bool LotWindow::LoadIntoTable() {
    history::HistoryService* service = history::Service();
    if (!service || lot_.uid.isEmpty()) {
        say(Text(SaveFirst), true);
        return false;
    }
    service->Lots().Follow(lot_.uid);
    const history::LotLoad load = service->Lots().LoadLot(lot_.uid);
    if (!load.ok) {
        say(Text(NotSaved).arg(service->Lots().Error()), true);
        return false;
    }
    if (!load.altered.empty()) {
        say(Text(Altered), true);
        return false;
    }
    if (!commands_.LoadRecords(load.records)) {
        say(Text(Busy), true);
        return false;
    }
    say(Text(Loaded).arg(load.records.size()) +
        (load.missing > 0 ? Text(Missing).arg(load.missing) : QString()));
    return true;
}

// The table's stations come from the stored lot, so a lot that has not been saved or a line still
// pending is refused.
bool LotWindow::Activate() {
    if (lot_.uid.isEmpty() || pendingLine_) {
        say(Text(SaveFirst), true);
        return false;
    }
    return commands_.Activate(project_, lot_);
}

// --- the sampling plan -----------------------------------------------------------------------

std::optional<road::RoadFrame> LotWindow::frame() {
    // Shared by the plan actions: the frame is built only from the stored centreline, never from
    // one that is still pending. Any error is shown before null is returned.
    if (lot_.uid.isEmpty() || pendingLine_) {
        say(Text(SaveFirst), true);
        return std::nullopt;
    }
    road::RoadError error;
    std::optional<road::RoadFrame> f = history::LotFrame(project_, lot_, error);
    if (!f) say(QString::fromStdString(road::RoadErrorText(error, LangIndex)), true);
    return f;
}

// The fields are read first because the plan request takes the lot's values.
bool LotWindow::DrawPlan() {
    if (!readFields()) return false;
    const std::optional<road::RoadFrame> f = frame();
    if (!f) return false;
    const QString seedText = Field("seed")->text().trimmed();
    uint64_t seed = 0;
    // An empty seed is drawn and written back into the field, so drawing again gives the same plan
    // unless the field is cleared. A typed seed must parse as an unsigned 64-bit number, so "-5"
    // is rejected.
    if (seedText.isEmpty()) {
        seed = road::DrawSeed();
        Field("seed")->setText(QString::number(seed));
    } else {
        bool ok = false;
        seed = seedText.toULongLong(&ok);
        if (!ok) {
            say(Text(BadNumber).arg(seedText, Text(SeedText)), true);
            return false;
        }
    }
    std::optional<double> clearFrom, clearTo;
    // Both clearances must be 0 or more, and an empty one counts as 0.
    if (!number("clearFrom", ClearFrom, clearFrom, 0) || !number("clearTo", ClearTo, clearTo, 0))
        return false;
    const road::PlanRequest request = history::LotPlanRequest(
        lot_, sublots_->value(), seed, clearFrom.value_or(0), clearTo.value_or(0));
    road::SamplingPlan plan;
    road::RoadError error;
    if (!f->Plan(request, plan, error)) {
        say(QString::fromStdString(road::RoadErrorText(error, LangIndex)), true);
        return false;
    }
    history::LotStore& store = history::Service()->Lots();
    // An empty result from StorePlan means the store failed, and plan_ keeps its earlier value.
    if (store.StorePlan(lot_.uid, plan).isEmpty()) {
        say(Text(NotSaved).arg(store.Error()), true);
        return false;
    }
    history::Service()->LotsEdited();
    plan_ = plan;
    // The host's active lot gets the new plan only when it is this lot.
    if (commands_.ActiveLot() && commands_.ActiveLot()->uid == lot_.uid)
        commands_.SetActivePlan(plan);
    say(Text(PlanStored).arg(plan.points.size()).arg(QString::number(plan.request.seed)));
    ShowMatch();
    return true;
}

// sheet_ is a member so the report outlives this call while its preview is open; the next call
// replaces it.
bool LotWindow::ShowFieldSheet() {
    const std::optional<road::RoadFrame> f = frame();
    if (!f) return false;
    if (!plan_) {
        say(NoPlanText(LangIndex), true);
        return false;
    }
    sheet_ = std::make_unique<FieldSheet>(
        *plan_, FieldSheetInput{project_.name, lot_.name, f->Crs(), road::ReadStationStyle()},
        LangIndex);
    sheet_->Report().PrepareReport();
    sheet_->Report().ShowPreparedReport(this);
    return true;
}

// Needs a stored centreline and a plan before asking for a path. With no suffix typed, the dialog
// adds gpx.
bool LotWindow::ExportPlan(const QString& chosen) {
    const std::optional<road::RoadFrame> f = frame();
    if (!f) return false;
    if (!plan_) {
        say(NoPlanText(LangIndex), true);
        return false;
    }
    QString path = chosen;
    if (path.isEmpty()) {
        QFileDialog dialog(this);
        dialog.setWindowTitle(Text(ExportTitle));
        dialog.setNameFilter(Text(ExportFilter));
        dialog.setDirectory(FileDialogFolder());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QStringLiteral("gpx"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
        path = dialog.selectedFiles().front();
        RememberFileDialogFolder(path);
    }
    // Only "kml" and "csv" (in any case) choose their formats; any other suffix, such as
    // "plan.txt", gets GPX content under that name.
    const QString suffix = QFileInfo(path).suffix().toLower();
    const int lang = LangIndex;
    const std::string text = suffix == QLatin1String("kml")   ? PlanKml(*plan_, *f, lang)
                             : suffix == QLatin1String("csv") ? PlanCsv(*plan_, *f, lang)
                                                              : PlanGpx(*plan_, *f, lang);
    QString error;
    // WriteStaged reports failure through `error`, which is shown with the path.
    if (!WriteStaged(path, {text.data(), qsizetype(text.size())}, &error)) {
        say(Text(NotWritten).arg(path, error), true);
        return false;
    }
    say(Text(Written).arg(path));
    return true;
}

// The plan's points, then each reading of the table against them, then the points no reading
// lies within the tolerance of.
void LotWindow::ShowMatch() {
    // A frame is built only when a plan exists, the lot is saved and no line is pending; otherwise
    // null goes to PlanMatchText. The error from LotFrame is not shown here, because this runs on
    // every commit, tolerance edit and language change.
    road::RoadError error;
    const std::optional<road::RoadFrame> f = !plan_ || lot_.uid.isEmpty() || pendingLine_
                                                 ? std::nullopt
                                                 : history::LotFrame(project_, lot_, error);
    match_->setPlainText(PlanMatchText(
        plan_ ? &*plan_ : nullptr, f ? &*f : nullptr, MeasurementSession::Instance().Records(),
        road::ReadMatchTolerance(), road::ReadStationStyle(), LangIndex));
}

} // namespace vyz
