// The main window: the table, its actions, menus, tool bar and status line, and the serial port
// component. The commands themselves live in controllers (read-outs, files, report and exports,
// clipboard, history, analysis, viewer, docking), each a child object of the window that it
// creates and wires to its actions and to the session.
#pragma once

#include "core/device/serial/comm.h" // Comm1
#include "core/history/history_store.h"
#include "core/record/archive_record.h"
#include "core/session/measurement_session.h"
#include "gui/table/string_grid.h"

#include <QAction>
#include <QMainWindow>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

class QMenu;
class QProgressBar;

namespace vyz {

class ColumnWidths;
class ReadoutCommands;
class StatusLine;
class TfrmStatus;
class ToolPanel;
class UsbReadout;
class WindowPlacement;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    TForm1();
    ~TForm1() override;

    // The start-up sequence: settings, language, geometry, layout, ports, the window shown;
    // then, once its first frame is on the screen, the window icon, the start counter and
    // `started` (the history, the start-up watch on USB, a file named on the command line).
    void FormCreate();
    // Opens `path` as the Open command would, once the start-up sequence has ended (a file given
    // on the command line).
    void OpenAfterStartup(const QString& path);

    // The controllers, for the wiring and for tests: Commands<FileCommands>() and so on.
    template <class C> C& Commands() const {
        return *findChild<C*>(QString(), Qt::FindDirectChildrenOnly);
    }
    StatusLine& Status() const { return *status_; }
    ColumnWidths& Widths() const { return *widths_; }
    ReadoutCommands& Readouts() const { return *readouts_; }
    UsbReadout& Usb() const;
    QMenu* FileMenu() const { return menus_.itmFile; }
    QMenu* DeviceMenu() const { return menus_.itmDevice; }
    QMenu* ParamMenu() const { return menus_.itmParam; }
    // The height of the area below the menu (tool bar, table) that shows `rows` data rows.
    int TableAreaHeight(int rows) const;

    // --- status line (status bar, message history) ---
    // Shows `message` in the status line and appends a time-stamped line to the history.
    void SetStatusBarGeneral(const QString& message);
    // Shows `message` in the status line only and hides the progress bar.
    void SetStatusBarPlain(const QString& message);
    void SetSizeFrmStatus();
    QProgressBar* ProgressBar1() const;
    TfrmStatus* frmStatus() const;
    void SetFrmStatus(TfrmStatus* window);
    void sbStatusClick(); // shows or hides the message history
    void FormMouseMove(); // re-places the history window after the main window has moved

    // --- the measurement table ---
    StringGrid* StringGrid1() const { return grid_; }
    void FillDataTable(int order);
    void ClearTable();
    void SetGPSMode(bool on);
    void TitleFill();
    void FormResize();
    // Disables the commands that would change or read the archive while a read-out or fill runs.
    void SetArchiveBusy(bool busy);
    bool ArchiveBusy() const { return archiveBusy_ > 0; }
    // Hands records to the session (MeasurementSession::Commit), which replaces the archive; the
    // table listens to it: it is cleared and takes the layout the records bring, then it is
    // filled. `beforeFill` runs once the archive holds the records, before the table is filled.
    void CommitArchive(const ArchiveRecord* records, int count, std::optional<bool> coordinates,
                       const ArchiveSource& source = {},
                       const std::function<void()>& beforeFill = {});
    uint64_t ArchiveGeneration() const { return MeasurementSession::Instance().Generation(); }
    // The one way records of the history reach the table (the history window's and the lot
    // window's loads): each with its instrument, in the coordinates layout when any of them has
    // coordinates. A watch for the instrument is withdrawn first; false while a read-out or a fill
    // holds the table.
    bool LoadHistoryRecords(const std::vector<history::FoundRecord>& records);
    // The one row order: the archive index of each data row as the table was last filled; empty
    // while a fill runs.
    std::span<const int32_t> TableOrder() const;

    // --- texts ---
    void MenuFill();
    // The help file of the current language (English until a language is chosen).
    QString HelpFileName() const;

    // --- actions ---
    QAction* ACopyAll;
    QAction* ACopyCtrlC;
    QAction* ASave;
    QAction* AOpen;
    QAction* APrint;
    QAction* AExit;
    QAction* ARead;
    QAction* ALangRus;
    QAction* ALangEng;
    QAction* AHelp;
    QAction* AAbout;
    QAction* AScreenshot;
    QAction* AUSB;
    std::array<QAction*, 20> ACOM{};

    void ALangRusExecute();
    void ALangEngExecute();
    void AHelpExecute();
    [[noreturn]] void AExitExecute();

    TComm Comm1; // the serial port

signals:
    // The start-up sequence has shown its first frame (the history opens, the start-up watch
    // begins, a file named on the command line is opened: in the order they were connected).
    void started();
    void languageChanged();
    // The table was filled (rows > 0) or cleared; `order[i]` is the archive index of data row i.
    void tableChanged(const int32_t* order, int rows);
    void archiveBusyChanged(bool busy);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createActions();
    void createMenus();
    void FinishStartup();      // what the first frame does not show
    void UpdateTableMinimum(); // the table area keeps its tool bar and five rows
    void ApplyLanguage(int index);
    void ShowDerivedColumns(); // the session's derived columns follow the table's own
    void StringGrid1KeyDown(QKeyEvent* event, bool* handled);

    StringGrid* grid_ = nullptr;
    StatusLine* status_ = nullptr;
    ColumnWidths* widths_ = nullptr;
    ToolPanel* toolPanel_ = nullptr;
    ReadoutCommands* readouts_ = nullptr;
    WindowPlacement* placement_ = nullptr;
    // Captions from the language tables; the items are the actions themselves.
    struct Menus {
        QMenu* itmFile = nullptr;
        QMenu* itmDevice = nullptr;
        QMenu* itmParam = nullptr;
        QMenu* itmCOMUSB1 = nullptr;
        QMenu* itmLang = nullptr;
        QMenu* itmHelp = nullptr;
    } menus_;
    int archiveBusy_ = 0;
    int tableRows_ = 0;           // the data rows of the last fill
    bool startupPending_ = false; // FinishStartup has yet to run
};

// The process-wide main window (null before it is created).
extern TForm1* Form1;

} // namespace vyz
