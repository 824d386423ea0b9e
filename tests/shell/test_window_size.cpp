// The main window at the sizes operators meet, started as the program starts it, on the screen
// of the run (CTest runs this program on offscreen screens of several sizes and under a real X
// server): a first start and a start from the smallest stored window, in both languages, with the
// analysis panel shown and hidden. In every case the tool bar is whole, the table shows at least
// five data rows that no panel covers, and no column cuts a text while another has width to
// spare. Widget geometry is measured, not pixels; the run on the X server also saves a picture
// of the first start with the panel, for people to look at.
#include "core/history/history_service.h"
#include "core/platform/paths.h"
#include "core/record/archive_record.h"
#include "core/record/text_pair.h"
#include "core/session/measurement_file.h"
#include "gui/analysis/analysis_panel.h"
#include "shell/analysis_commands.h"
#include "shell/column_needs.h"
#include "shell/main_window.h"
#include "support/records.h"
#include "support/test_files.h"

#include <QAction>
#include <QDockWidget>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace vyz;
using namespace testsupport;

namespace {

constexpr int Records = 40;

// Records with the widest texts of each column: every material name, the largest coordinates
// of both hemispheres, four-digit densities, negative and three-digit temperatures; with
// `deleted`, some records carry the deleted mark (the longest dates).
std::vector<ArchiveRecord> widestRecords(bool deleted) {
    std::vector<ArchiveRecord> records;
    for (int i = 0; i < Records; ++i) {
        const int32_t lat = CoordinateField(89.99), lon = CoordinateField(179.99);
        ArchiveRecord r = MakeRecord({.number = 60000 + i,
                                      .second = 58,
                                      .minute = 58,
                                      .hour = 18,
                                      .day = 28,
                                      .month = 1 + i % 12,
                                      .year = 24,
                                      .material = i % 17,
                                      .depth = 120,
                                      .density = 2456.78f,
                                      .refDensity = 2600.0f,
                                      .temperature = i % 2 ? -12.3f : 145.6f,
                                      .latitude = i % 2 ? -lat : lat,
                                      .longitude = i % 3 ? -lon : lon});
        if (deleted && i % 5 == 0) r.Second = DeletedMark;
        records.push_back(r);
    }
    return records;
}

// Whether `text` is cut in a cell `width` wide, as the view draws a cell: the grid line and the
// style's margin on either side of the text are not the text's.
bool cutInCell(const StringGrid* grid, const QString& text, int width) {
    const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    const int room = width - (grid->showGrid() ? 1 : 0) - 2 * margin;
    return grid->fontMetrics().elidedText(text, Qt::ElideRight, room) != text;
}

// Whether the table's column `column` (of the view: 0 is the date) cuts its title or one of its
// texts when `width` wide.
bool cuts(const StringGrid* grid, int column, int width) {
    if (width < grid->horizontalHeader()->sectionSizeHint(column)) return true;
    for (int row = 0; row < grid->Model()->rowCount(); ++row)
        if (cutInCell(
                grid,
                grid->Model()->data(grid->Model()->index(row, column), Qt::DisplayRole).toString(),
                width))
            return true;
    return false;
}

QString title(const StringGrid* grid, int column) {
    return grid->Model()
        ->headerData(column, Qt::Horizontal, Qt::DisplayRole)
        .toString()
        .replace('\n', ' ');
}

// The columns that cut a text and those with width to spare (one pixel less would still cut
// nothing). A text that is cut shows whole in its tool tip.
struct ColumnFit {
    QStringList cut, spare;
};
ColumnFit columnFit(const StringGrid* grid) {
    ColumnFit fit;
    const GridModel* model = grid->Model();
    for (int c = 0; c < model->columnCount(); ++c) {
        const int width = grid->columnWidth(c);
        if (cuts(grid, c, width)) {
            fit.cut << title(grid, c);
            if (model->headerData(c, Qt::Horizontal, Qt::ToolTipRole) !=
                model->headerData(c, Qt::Horizontal, Qt::DisplayRole))
                fit.cut << "(title's tool tip)";
            for (int row = 0; row < model->rowCount(); ++row) {
                const QModelIndex index = model->index(row, c);
                if (model->data(index, Qt::ToolTipRole) != model->data(index, Qt::DisplayRole))
                    fit.cut << QStringLiteral("(tool tip of row %1)").arg(row);
            }
        } else if (!cuts(grid, c, width - 1)) {
            fit.spare << title(grid, c);
        }
    }
    return fit;
}

QString describe(const ColumnFit& fit) {
    return QStringLiteral("cut: [%1] spare: [%2]")
        .arg(fit.cut.join(QStringLiteral(", ")), fit.spare.join(QStringLiteral(", ")));
}

// The data rows the table shows: its viewport where the area below the menu does not cut it.
int rowsShown(TForm1& window) {
    const StringGrid* grid = window.StringGrid1();
    const QWidget* viewport = grid->viewport();
    const QRect shown =
        QRect(viewport->mapTo(window.centralWidget(), QPoint(0, 0)), viewport->size())
            .intersected(window.centralWidget()->rect());
    return shown.height() / grid->verticalHeader()->defaultSectionSize();
}

// The window's frame within the free area of the screen.
bool onScreen(const TForm1& window) {
    return window.screen()->availableGeometry().contains(window.frameGeometry());
}

} // namespace

class TestWindowSize : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startsUsable_data();
    void startsUsable();
    void panelShownInTheSmallestWindow_data();
    void panelShownInTheSmallestWindow();
    void operatorResizesThePanel();
    void storedWidth_data();
    void storedWidth();
    void firstStartPicture();

private:
    // Writes the settings file and the measurement file the start opens; returns the latter.
    QString prepare(const QByteArray& settings, bool deleted = true);
    // Starts `window` as the program starts: settings, geometry, the window shown, then the
    // measurement file opened (it also ends the start-up's watch for an instrument on USB).
    void start(TForm1& window, const QString& file);
    // What every case must show.
    void checkUsable(TForm1& window);

    QTemporaryDir noBus_;
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestWindowSize::initTestCase() {
    qputenv("USB_DEVFS_PATH", noBus_.path().toLocal8Bit()); // no instrument, no port question
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    qInfo("screen %s, free area %dx%d", qPrintable(QGuiApplication::platformName()), area.width(),
          area.height());
}

void TestWindowSize::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    InitProgramPaths(dir_->path().toStdString());
    RecordCount = 0;
}

void TestWindowSize::cleanup() {
    dir_.reset();
}

QString TestWindowSize::prepare(const QByteArray& settings, bool deleted) {
    const std::vector<ArchiveRecord> records = widestRecords(deleted);
    const std::vector<uint8_t> bytes = SerializeArchive(records.data(), Records, true);
    const QString file = dir_->filePath("lot.vyz");
    if (!WriteFile(QString::fromStdString(IniFileName()), settings) ||
        !WriteFile(
            file, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))))
        return {};
    return file;
}

void TestWindowSize::start(TForm1& window, const QString& file) {
    QVERIFY(!file.isEmpty());
    window.FormCreate();
    window.OpenAfterStartup(file);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT(history::Service() && RecordCount == Records, 10000);
    QTest::qWait(50); // the layout queued by the fill
}

void TestWindowSize::checkUsable(TForm1& window) {
    QWidget* central = window.centralWidget();
    const QWidget* toolBar = window.findChild<QWidget*>("Panel1");
    QCOMPARE(toolBar->height(), 33);
    QVERIFY2(toolBar->geometry().bottom() < central->height(),
             qPrintable(QStringLiteral("tool bar to %1 in %2")
                            .arg(toolBar->geometry().bottom())
                            .arg(central->height())));
    QVERIFY(window.StringGrid1()->y() > toolBar->geometry().bottom());
    QVERIFY2(rowsShown(window) >= 5, qPrintable(QString::number(rowsShown(window))));
    for (const QDockWidget* dock : window.findChildren<QDockWidget*>())
        if (dock->isVisible() && !dock->isFloating())
            QVERIFY(!dock->geometry().intersects(central->geometry()));
    const QSize screen = window.screen()->size();
    QVERIFY(window.width() <= screen.width() && window.height() <= screen.height());
}

void TestWindowSize::startsUsable_data() {
    QTest::addColumn<bool>("first");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<bool>("panel");
    for (const bool first : {true, false})
        for (const char* lang : {"Rus", "Eng"})
            for (const bool panel : {true, false})
                QTest::addRow("%s, %s, panel %s", first ? "first start" : "smallest stored", lang,
                              panel ? "shown" : "hidden")
                    << first << QByteArray(lang) << panel;
}

void TestWindowSize::startsUsable() {
    QFETCH(bool, first);
    QFETCH(QByteArray, lang);
    QFETCH(bool, panel);
    QByteArray settings = "[Config]\nLangId=" + lang + "\nCOMPortNumber=USB\n[Analysis]\n" +
                          "PanelVisible=" + (panel ? "Y" : "N") + "\n";
    if (!first) settings += "[FormMain]\nWidth=454\nLeft=0\nHeight=307\nTop=0\n";
    const QString file = prepare(settings);
    TForm1 window;
    start(window, file);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(window.Commands<vyz::AnalysisCommands>().Panel().PanelAction()->isChecked(), panel);
    checkUsable(window);

    const ColumnFit fit = columnFit(window.StringGrid1());
    QVERIFY2(fit.cut.isEmpty() || fit.spare.isEmpty(), qPrintable(describe(fit)));
    const QRect area = window.screen()->availableGeometry();
    if (first) {
        // Wide enough for every title and text (a screen of 1024 pixels or more has the room),
        // and tall enough for 20 rows and the panel, as far as the free area of the screen
        // allows.
        QVERIFY(onScreen(window));
        if (area.width() >= 1024) QVERIFY2(fit.cut.isEmpty(), qPrintable(describe(fit)));
        QVERIFY2(rowsShown(window) >= 20 || window.frameGeometry().height() >= area.height() - 40,
                 qPrintable(QString::number(rowsShown(window))));
        if (panel && area.height() >= 600) {
            const QDockWidget* dock = window.Commands<vyz::AnalysisCommands>().Panel().Dock();
            QVERIFY(!dock->isFloating());
            QVERIFY2(dock->height() >= dock->sizeHint().height(),
                     qPrintable(QString::number(dock->height())));
        }
    } else {
        // The stored size, unless the panel needs more room.
        QCOMPARE(window.width(), 454);
        if (!panel) QCOMPARE(window.height(), 307);
        QVERIFY2(!fit.cut.isEmpty(), "454 pixels are too narrow for every text");
    }
}

void TestWindowSize::panelShownInTheSmallestWindow_data() {
    QTest::addColumn<QByteArray>("lang");
    QTest::newRow("Russian") << QByteArray("Rus");
    QTest::newRow("English") << QByteArray("Eng");
}

// The panel shown by its command in the smallest window: the window grows within the screen, or,
// where the screen is too short for both, the panel floats. Hidden again, it leaves the window as
// it is.
void TestWindowSize::panelShownInTheSmallestWindow() {
    QFETCH(QByteArray, lang);
    const QString file =
        prepare("[Config]\nLangId=" + lang +
                "\nCOMPortNumber=USB\n[FormMain]\nWidth=454\nLeft=0\nHeight=307\nTop=500\n");
    TForm1 window;
    start(window, file);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(window.height(), 307);
    window.Commands<vyz::AnalysisCommands>().Panel().PanelAction()->trigger();
    QDockWidget* dock = window.Commands<vyz::AnalysisCommands>().Panel().Dock();
    QTRY_VERIFY(dock->isVisible());
    QTest::qWait(50);
    checkUsable(window);
    const int room = window.screen()->availableGeometry().height();
    qInfo("window %d high, the panel %s", window.height(),
          dock->isFloating() ? "floats" : "docked");
    if (dock->isFloating()) {
        // Only a screen that cannot hold both lets it float.
        QVERIFY2(room < window.frameGeometry().height() + dock->minimumSizeHint().height(),
                 qPrintable(QString::number(room)));
    } else {
        QVERIFY(window.height() > 307);
        QVERIFY(onScreen(window));
        QVERIFY(dock->height() >= dock->minimumSizeHint().height());
    }
    const QSize grown = window.size();
    window.Commands<vyz::AnalysisCommands>().Panel().PanelAction()->trigger();
    QTRY_VERIFY(!dock->isVisible());
    QCOMPARE(window.size(), grown);
    checkUsable(window);
}

// The operator drags the separator above the panel: the panel keeps the height given through
// later resizes of the window, and no drag takes the table below five rows.
void TestWindowSize::operatorResizesThePanel() {
    const QString file =
        prepare("[Config]\nLangId=Rus\nCOMPortNumber=USB\n[Analysis]\nPanelVisible=Y\n");
    TForm1 window;
    start(window, file);
    if (QTest::currentTestFailed()) return;
    QDockWidget* dock = window.Commands<vyz::AnalysisCommands>().Panel().Dock();
    if (dock->isFloating()) QSKIP("the screen is too short for the panel beside the table");
    auto drag = [&](int by) {
        const QPoint at((window.width()) / 2,
                        (window.centralWidget()->geometry().bottom() + dock->geometry().top()) / 2);
        QTest::mousePress(&window, Qt::LeftButton, {}, at);
        // The window moves the separator on a timer of its own.
        QTest::mouseMove(&window, at + QPoint(0, by / 2));
        QTest::qWait(20);
        QTest::mouseMove(&window, at + QPoint(0, by));
        QTest::qWait(20);
        QTest::mouseRelease(&window, Qt::LeftButton, {}, at + QPoint(0, by));
        QTest::qWait(50);
    };
    const int before = dock->height();
    const int rows = rowsShown(window);
    if (rows < 12) QSKIP("the screen is too short to take rows from the table");
    drag(-60);
    QVERIFY2(qAbs(dock->height() - (before + 60)) <= 1,
             qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(dock->height())));
    const int given = dock->height();
    window.resize(window.width() - 30, window.height() - 17);
    QTest::qWait(50);
    QCOMPARE(dock->height(), given);
    checkUsable(window);
    // Hidden and shown again, it comes back as the operator left it.
    window.Commands<vyz::AnalysisCommands>().Panel().PanelAction()->trigger();
    QTRY_VERIFY(!dock->isVisible());
    window.Commands<vyz::AnalysisCommands>().Panel().PanelAction()->trigger();
    QTRY_VERIFY(dock->isVisible());
    QTest::qWait(50);
    QCOMPARE(dock->height(), given);
    drag(-2000);
    checkUsable(window);
    QCOMPARE(rowsShown(window), 5);
}

void TestWindowSize::storedWidth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<bool>("cut");
    QTest::newRow("Russian, 1100 wide: nothing cut") << 1100 << QByteArray("Rus") << false;
    QTest::newRow("English, 1100 wide: nothing cut") << 1100 << QByteArray("Eng") << false;
    QTest::newRow("Russian, 700 wide: cut alike") << 700 << QByteArray("Rus") << true;
    QTest::newRow("English, 640 wide: cut alike") << 640 << QByteArray("Eng") << true;
}

// A stored width with room for every text cuts none (unless the screen is narrower). A window
// too narrow for every text cuts the widest texts alike, the date column giving up the width its
// dates leave unused (none of these records is deleted): no column has width to spare, and each cut
// text shows whole in its tool tip.
void TestWindowSize::storedWidth() {
    QFETCH(int, width);
    QFETCH(QByteArray, lang);
    QFETCH(bool, cut);
    const QString file =
        prepare("[Config]\nLangId=" + lang + "\nCOMPortNumber=USB\n[FormMain]\nWidth=" +
                    QByteArray::number(width) + "\nLeft=0\nHeight=300\nTop=0\n",
                false);
    TForm1 window;
    start(window, file);
    if (QTest::currentTestFailed()) return;
    checkUsable(window);
    const StringGrid* grid = window.StringGrid1();
    const ColumnFit fit = columnFit(grid);
    if (cut) QVERIFY2(!fit.cut.isEmpty(), qPrintable(describe(fit)));
    if (!cut && window.width() == width) QVERIFY2(fit.cut.isEmpty(), qPrintable(describe(fit)));
    if (fit.cut.isEmpty()) return;
    QVERIFY2(fit.spare.isEmpty(), qPrintable(describe(fit)));
    QVERIFY2(!fit.cut.join(' ').contains("tool tip"), qPrintable(describe(fit)));
    QVERIFY2(grid->columnWidth(0) < window.Widths().DateColumnWidth(),
             qPrintable(QString::number(grid->columnWidth(0))));
}

// The picture of a first start with the panel on a real X server, saved in the build folder.
void TestWindowSize::firstStartPicture() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("the picture is taken on a real X server");
    const QString file =
        prepare("[Config]\nLangId=Rus\nCOMPortNumber=USB\n[Analysis]\nPanelVisible=Y\n");
    TForm1 window;
    start(window, file);
    if (QTest::currentTestFailed()) return;
    checkUsable(window);
    QTest::qWait(300);
    const QString path = QStringLiteral(VYZ_BINARY_DIR "/window-first-start-panel.png");
    QVERIFY(window.screen()->grabWindow(0).save(path));
    qInfo("saved %s", qPrintable(path));
}

QTEST_MAIN(TestWindowSize)
#include "test_window_size.moc"
