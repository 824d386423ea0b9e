#include "shell/main_window.h"

#include "core/device/usb/usb_shared.h"
#include "core/platform/ini_file.h"
#include "core/platform/paths.h"
#include "core/platform/usb_log.h"
#include "core/record/archive_record.h"
#include "core/record/lang_texts.h"
#include "core/record/table_layout.h"
#include "core/record/text_pair.h"
#include "core/report/report_engine.h"
#include "core/report/report_language.h"
#include "core/session/columns.h"
#include "gui/analysis/analysis_panel.h"
#include "gui/common/image_list.h"
#include "gui/common/message_box.h"
#include "gui/common/tool_panel.h"
#include "gui/lots/lot_map_panel.h"
#include "shell/analysis_commands.h"
#include "shell/clipboard_commands.h"
#include "shell/clipboard_handover.h"
#include "shell/column_needs.h"
#include "shell/docking.h"
#include "shell/file_commands.h"
#include "shell/history_commands.h"
#include "shell/language_chooser.h"
#include "shell/lot_commands.h"
#include "shell/panel_room.h"
#include "shell/readout_commands.h"
#include "shell/report_commands.h"
#include "shell/startup_settings.h"
#include "shell/status_line.h"
#include "shell/status_window.h"
#include "shell/usb_readout.h"
#include "shell/viewer_commands.h"
#include "shell/window_system.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

namespace vyz {

TForm1* Form1 = nullptr;

namespace {

QString tr8(const char* utf8) {
    return QString::fromUtf8(utf8);
}

constexpr QSize MinimumWindowSize(454, 307);
// A first start opens showing this many data rows.
constexpr int FirstStartTableRows = 20;
// How long closing waits for the clipboard manager to take the clipboard.
constexpr int ClipboardHandOverMs = 1000;
// How long the start-up waits for the window's first frame before it goes on without it.
constexpr int FirstFrameWaitMs = 500;

} // namespace

TForm1::TForm1() {
    Form1 = this;
    // The USB request event starts signalled; only a start on USB wants what it asks for.
    ArchiveReadWanted = false;
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(tr8("VYZ. Плотномер асфальта"));
    setMinimumSize(MinimumWindowSize);
    resize(482, 363);
    move(194, 155);
    auto* central = new QWidget(this);
    central->setMouseTracking(true);
    central->installEventFilter(this);
    setCentralWidget(central);
    // The columns of the last fill: the headers are laid out once, not again when FormCreate
    // restores that layout.
    grid_ = new StringGrid(TableColumns(ReadSettingsGPSMode()), central);
    grid_->setObjectName("StringGrid1");
    grid_->setAccessibleName(QStringLiteral("StringGrid1"));
    connect(grid_, &StringGrid::keyPressed, this, &TForm1::StringGrid1KeyDown);
    widths_ = new ColumnWidths(grid_);
    createActions();
    createMenus();
    // The table follows the session: cleared first, so the layout switch re-lays out an empty
    // table rather than a full one, and filled once the archive holds the records;
    // the controllers that follow it (the history) come after the table.
    const MeasurementSession* session = &MeasurementSession::Instance();
    connect(session, &MeasurementSession::Replacing, this, [this](std::optional<bool> coordinates) {
        ClearTable();
        if (coordinates) SetGPSMode(*coordinates);
    });
    connect(session, &MeasurementSession::Committed, this, [this, session] {
        // The derived columns came up to date with the records, unannounced: the table takes
        // their number here and fills once.
        const int columns =
            TableColumns(session->Coordinates()) + int(session->DerivedColumns().size());
        if (grid_->Model()->ColCount() != columns) {
            grid_->Model()->SetColCount(columns);
            FormResize();
        }
        FillDataTable(1);
    });
    connect(session, &MeasurementSession::DerivedColumnsChanged, this, &TForm1::ShowDerivedColumns);
    // The controllers wire themselves to the actions, the window's signals and the session. The
    // order of `started`'s listeners is the start-up's: the history opens, the watch on USB
    // begins, then a file named on the command line is opened.
    new HistoryCommands(*this);
    readouts_ = new ReadoutCommands(*this, menus_.itmDevice);
    connect(this, &TForm1::started, readouts_, [this] {
        // A start on USB watches for the instrument and reads it when it appears.
        if (AUSB->isChecked()) Usb().BeginWatch();
    });
    new FileCommands(*this);
    auto* analysis = new AnalysisCommands(*this);
    auto* reports = new ReportCommands(*this);
    new ClipboardCommands(*this);
    new ViewerCommands(*this);
    auto* lots = new LotCommands(*this);
    // The controllers know nothing of each other: what one takes of another is wired here.
    analysis->SetLotReportInput(
        [lots](analysis::LotReportRequest& request) { lots->FillReportRequest(request); });
    lots->SetVerdictSource([analysis] { return analysis->RecordVerdicts(); });
    connect(analysis, &AnalysisCommands::verdictsChanged, lots, &LotCommands::VerdictsChanged);
    // The printed report: the lot summary (when chosen in the Analysis menu) with the active
    // lot's map after its chart.
    reports->SetPrintExtras([analysis, lots](report::Report& report) {
        analysis::AnalysisPanel& panel = analysis->Panel();
        if (!panel.SummaryInReport()) return;
        const analysis::LotMapPanel* map = lots->MapPanel();
        const QImage lotMap = map && lots->IsActive() ? map->Picture() : QImage();
        report.OnPrepared = [&panel, lotMap](report::PreparedReport& p) {
            panel.AppendSummary(p, lotMap);
        };
    });
    placement_ = new WindowPlacement(this);
    toolPanel_ =
        new ToolPanel(central, {ARead, AScreenshot, APrint, ACopyAll, AOpen, ASave, AHelp, AExit});
    status_ = new StatusLine(*this);
    new PanelRoom(this);
    UpdateTableMinimum();
}

TForm1::~TForm1() {
    // The program itself ends through AExitExecute and never gets here; a window destroyed
    // otherwise must not leave a worker that still calls into it.
    Usb().ShutdownWorker();
    if (Form1 == this) Form1 = nullptr;
    delete toolPanel_;
    // The table's scroll bar and model change while the base class takes the children down,
    // when nothing of this window is left to lay the columns out.
    delete widths_;
}

UsbReadout& TForm1::Usb() const {
    return readouts_->Usb();
}

void TForm1::createActions() {
    auto make = [this](const char* name, const char* caption, int image) {
        auto* a = new QAction(tr8(caption), this);
        a->setObjectName(name);
        if (image >= 0) a->setIcon(ImageList1(image));
        return a;
    };
    ACopyAll = make("ACopyAll", "Скопировать таблицу в буфер обмена", 7);
    ACopyCtrlC = make("ACopyCtrlC", "Копировать", 7);
    ASave = make("ASave", "Сохранить...", 1);
    AOpen = make("AOpen", "Открыть...", 0);
    APrint = make("APrint", "Печать отчета", 4);
    AExit = make("AExit", "Выход", 5);
    ARead = make("ARead", "Считывание данных из прибора", 6);
    ALangRus = make("ALangRus", "Русский (Russian)", 13);
    ALangEng = make("ALangEng", "Английский (English)", 14);
    AHelp = make("AHelp", "Помощь (chm)", 10);
    AAbout = make("AAbout", "&О программе", 11);
    AScreenshot = make("AScreenshot", "Считать вид экрана прибора", 12);
    AUSB = make("AUSB", "USB", -1);
    AUSB->setCheckable(true);
    for (int i = 0; i < 20; ++i) {
        const QByteArray name = QStringLiteral("ACOM%1").arg(i + 1).toLatin1();
        const QByteArray caption = QStringLiteral("COM%1").arg(i + 1).toLatin1();
        ACOM[i] = make(name.constData(), caption.constData(), -1);
        ACOM[i]->setCheckable(true);
        ACOM[i]->setData(0); // Tag: the port number the action selects
    }
    ALangRus->setCheckable(true);
    ALangEng->setCheckable(true);
    AOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    ASave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    APrint->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));

    // File > Exit ends the program as closing the window does: through the close event, which
    // a controller may refuse (the calibration workbench asks about its unsaved changes first).
    connect(AExit, &QAction::triggered, this, [this] {
        QCloseEvent close;
        QCoreApplication::sendEvent(this, &close);
    });
    connect(ALangRus, &QAction::triggered, this, &TForm1::ALangRusExecute);
    connect(ALangEng, &QAction::triggered, this, &TForm1::ALangEngExecute);
    connect(AHelp, &QAction::triggered, this, &TForm1::AHelpExecute);
}

void TForm1::createMenus() {
    menus_.itmFile = menuBar()->addMenu(tr8("&Файл"));
    menus_.itmFile->setObjectName("itmFile");
    menus_.itmFile->addAction(ACopyAll);
    menus_.itmFile->addSeparator();
    menus_.itmFile->addAction(AOpen);
    menus_.itmFile->addAction(ASave);
    menus_.itmFile->addSeparator();
    menus_.itmFile->addAction(APrint);
    menus_.itmFile->addSeparator();
    menus_.itmFile->addAction(AExit);
    menus_.itmDevice = menuBar()->addMenu(tr8("&Команды"));
    menus_.itmDevice->setObjectName("itmDevice");
    menus_.itmDevice->addAction(ARead);
    menus_.itmDevice->addAction(AScreenshot);
    menus_.itmParam = menuBar()->addMenu(tr8("Параметры"));
    menus_.itmParam->setObjectName("itmParam");
    menus_.itmCOMUSB1 = menus_.itmParam->addMenu(tr8("№ COM-порта, USB-порт"));
    menus_.itmCOMUSB1->setObjectName("itmCOMUSB1");
    menus_.itmCOMUSB1->addAction(AUSB);
    for (QAction* a : ACOM)
        menus_.itmCOMUSB1->addAction(a);
    menus_.itmLang = menus_.itmParam->addMenu(tr8("Язык (Language)"));
    menus_.itmLang->setObjectName("itmLang");
    menus_.itmLang->addAction(ALangRus);
    menus_.itmLang->addAction(ALangEng);
    menus_.itmHelp = menuBar()->addMenu(tr8("&Помощь"));
    menus_.itmHelp->setObjectName("itmHelp");
    menus_.itmHelp->addAction(AHelp);
    menus_.itmHelp->addSeparator();
    menus_.itmHelp->addAction(AAbout);
    grid_->setContextMenuPolicy(Qt::ActionsContextMenu);
    grid_->addAction(ACopyCtrlC);
}

void TForm1::FormCreate() {
    // The decimal comma is built into the number texts; the program's folder, the settings and
    // log paths are set before the window exists.
    setWindowTitle(tr8(AppTitle()));
    StartLogUSB(); // the dated header of this start
    status_->Layout();

    // The language; an error in the chooser leaves the program in English.
    switch (ReadSettingsLanguage()) {
    case SettingsLanguage::Missing:
        try {
            TfrmLanguage chooser;
            chooser.exec();
        } catch (...) {
            ALangEngExecute();
        }
        break;
    case SettingsLanguage::Russian:
        ALangRusExecute();
        break;
    case SettingsLanguage::English:
        ALangEngExecute();
        break;
    }

    // Geometry, limited to the screen.
    const QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
    const QSize screenSize = scr ? scr->geometry().size() : QSize(1024, 768);
    auto* room = findChild<PanelRoom*>(QString(), Qt::FindDirectChildrenOnly);
    room->Update(); // the minimum size with the panels shown
    const QRect bounds = ReadSettingsGeometry(
        screenSize, minimumSize(),
        [this, room] {
            return std::min(widths_->WholeTableWidth(TableColumns(ReadSettingsGPSMode())),
                            room->Room().width());
        },
        [this, room] { return room->HeightFor(TableAreaHeight(FirstStartTableRows)); });
    resize(bounds.size());
    move(bounds.topLeft());
    placement_->Placed(QRect(pos(), size()));
    const bool maximized = ReadSettingsMaximized();

    SetGPSMode(ReadSettingsGPSMode()); // the layout of the last fill

    // The ports and the stored port (USB starts the worker). A port error must not keep
    // the window from coming up: it is shown and start-up goes on with the port closed.
    try {
        readouts_->StartupPortSelection();
    } catch (const std::exception& e) {
        ShowMessageBox(nullptr, QMessageBox::Warning, tr8(AppTitle()),
                       QString::fromLocal8Bit(e.what()));
    }

    FormResize();
    if (maximized)
        showMaximized();
    else
        show();
    placement_->Shown();

    // Row labels 1..198 for rows 2..199, then the empty table.
    GridModel* model = grid_->Model();
    model->SetRowCount(200);
    for (int row = 2; row < 200; ++row)
        model->SetCellQuiet(0, row, QString::number(row - 1));
    model->AnnounceRows(2, 199);
    ClearTable();
    Usb().CreateEvents(); // shared with the USB worker

    // The rest waits until the first frame is on the screen: the window system exposes the
    // window, Qt draws it while handling that, and the queued call runs after. A window that is
    // not exposed soon (started minimised) goes on after a short wait.
    startupPending_ = true;
    if (QWindow* handle = windowHandle()) handle->installEventFilter(this);
    QTimer::singleShot(FirstFrameWaitMs, this, &TForm1::FinishStartup);
}

void TForm1::FinishStartup() {
    if (!std::exchange(startupPending_, false)) return;
    if (QWindow* handle = windowHandle()) handle->removeEventFilter(this);
    // The message history takes its caption in the language just chosen.
    if (!status_->History()) status_->SetHistory(new TfrmStatus(this));
    // The window icon is drawn at four sizes for the window manager; the desktop shows the
    // program's installed icon meanwhile.
    setWindowIcon(ProgramIcon());
    CountStart(); // the write waits for the disk
    widths_->Confirm();
    emit started();
}

void TForm1::OpenAfterStartup(const QString& path) {
    Commands<FileCommands>().OpenWhenStarted(path, startupPending_);
}

// --- status line -----------------------------------------------------------------------------

void TForm1::SetStatusBarGeneral(const QString& message) {
    status_->General(message);
}

void TForm1::SetStatusBarPlain(const QString& message) {
    status_->Plain(message);
}

void TForm1::SetSizeFrmStatus() {
    status_->PlaceHistory();
}

QProgressBar* TForm1::ProgressBar1() const {
    return status_->Progress();
}

TfrmStatus* TForm1::frmStatus() const {
    return status_->History();
}

void TForm1::SetFrmStatus(TfrmStatus* window) {
    status_->SetHistory(window);
}

void TForm1::sbStatusClick() {
    status_->ToggleHistory();
}

void TForm1::FormMouseMove() {
    status_->MouseMoved();
}

// --- texts -----------------------------------------------------------------------------------

void TForm1::MenuFill() {
    auto text = [](int row) { return tr8(LangTexts[row]()); };
    setWindowTitle(text(0));
    menus_.itmFile->setTitle(text(1));
    menus_.itmDevice->setTitle(text(2));
    menus_.itmParam->setTitle(text(3));
    menus_.itmHelp->setTitle(text(4));
    menus_.itmLang->setTitle(text(5));
    ACopyAll->setText(text(6));
    ACopyCtrlC->setText(text(7));
    AOpen->setText(text(8));
    ASave->setText(text(9));
    APrint->setText(text(10));
    AExit->setText(text(11));
    ARead->setText(text(12));
    AScreenshot->setText(text(13));
    menus_.itmParam->setTitle(text(14));
    menus_.itmCOMUSB1->setTitle(text(15));
    ALangRus->setText(text(16));
    ALangEng->setText(text(17));
    AHelp->setText(text(18));
    AAbout->setText(text(19));
}

void TForm1::ApplyLanguage(int index) {
    LangIndex = static_cast<int8_t>(index);
    ALangRus->setChecked(index == 0);
    ALangEng->setChecked(index == 1);
    IniWrite("Config", "LangId", index == 0 ? "Rus" : "Eng");
    MenuFill();
    TitleFill();
    emit languageChanged();
    report::LoadLanguageFile(QString::fromStdString(
        DataFilePath(index == 0 ? "Language/Russian.frc" : "Language/English.frc")));
}

QString TForm1::HelpFileName() const {
    // English until a language is chosen.
    return QString::fromStdString(
        DataFilePath(ALangRus->isChecked() ? "Help/Vyz1RusHelp.html" : "Help/Vyz1EngHelp.html"));
}

void TForm1::ALangRusExecute() {
    ApplyLanguage(0);
}
void TForm1::ALangEngExecute() {
    ApplyLanguage(1);
}

// Opens the manual of the current language; a missing manual or viewer is not reported.
void TForm1::AHelpExecute() {
    const QString help = HelpFileName();
    if (QFileInfo::exists(help)) QDesktopServices::openUrl(QUrl::fromLocalFile(help));
}

// --- the end of the process ------------------------------------------------------------------

void TForm1::AExitExecute() {
    // The worker is asked to stop and given up to 500 ms to unload libusb; then the events go.
    UsbReadout& usb = Usb();
    usb.RequestWorkerStop();
    usb.ReleaseOnExit();
    usb.ReleaseEvents();
    // The normal bounds, also when maximised (the window is not restored on screen first:
    // the process ends right after).
    const bool maximized = isMaximized();
    IniWrite("FormMain", "Maximized", maximized ? "1" : "0");
    const QRect normal = maximized ? placement_->NormalFrame() : QRect(pos(), size());
    IniWrite("FormMain", "Left", std::to_string(normal.left()));
    IniWrite("FormMain", "Top", std::to_string(normal.top()));
    IniWrite("FormMain", "Width", std::to_string(normal.width()));
    IniWrite("FormMain", "Height", std::to_string(normal.height()));
    if (TfrmStatus* history = status_->History())
        IniWrite("frmStatus", "Height", std::to_string(history->height()));
    readouts_->ClosePort();
    usb.WaitWorkerEnd(); // up to 1000 ms
    // What the program put on the clipboard goes to the desktop's clipboard manager, with a
    // short bound (Qt's own hand-over in its teardown waits 5 s on a manager that never answers);
    // then the process ends here, without returning to an event loop (a read-out may be under
    // way below this call) or running the destructors of windows and threads that may be busy.
    HandClipboardToManager(ClipboardHandOverMs);
    std::fflush(nullptr);
    std::_Exit(0);
}

void TForm1::closeEvent(QCloseEvent* event) {
    event->ignore();
    AExitExecute();
}

// --- window events ---------------------------------------------------------------------------

void TForm1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    placement_->Resized();
    FormResize();
}

void TForm1::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    placement_->Moved();
}

// F1 anywhere in the main window opens the help file (keys not used by the focused control come
// here).
void TForm1::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        AHelpExecute();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (startupPending_ && event->type() == QEvent::Expose && watched == windowHandle() &&
        windowHandle()->isExposed())
        QMetaObject::invokeMethod(this, &TForm1::FinishStartup, Qt::QueuedConnection);
    if (watched == centralWidget() && event->type() == QEvent::MouseMove) status_->MouseMoved();
    return QMainWindow::eventFilter(watched, event);
}

// The table's keys: F1 help, Ctrl+R or Alt+R read, Ctrl+C copy the selected rows. A command that
// is disabled (a read-out or fill is running) does nothing.
void TForm1::StringGrid1KeyDown(QKeyEvent* event, bool* handled) {
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (event->key() == Qt::Key_F1) {
        AHelpExecute();
        *handled = true;
    } else if (event->key() == Qt::Key_R && (mods & (Qt::AltModifier | Qt::ControlModifier))) {
        if (ARead->isEnabled()) ARead->trigger();
        *handled = true;
    } else if (event->key() == Qt::Key_C && (mods & Qt::ControlModifier)) {
        if (ACopyCtrlC->isEnabled()) ACopyCtrlC->trigger();
        *handled = true;
    }
}

} // namespace vyz
