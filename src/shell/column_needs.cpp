#include "shell/column_needs.h"

#include "core/platform/ini_file.h"
#include "core/record/archive_record.h"
#include "core/record/lang_texts.h"
#include "core/record/table_layout.h"
#include "core/session/columns.h"
#include "gui/table/string_grid.h"

#include <QFontMetricsF>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <algorithm>
#include <cmath>
#include <functional>

namespace vyz {
namespace {

// The cell's margins on either side of its text and the grid line, as the view draws a cell.
int cellMargin(const QTableView* view) {
    return 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) +
           (view->showGrid() ? 1 : 0);
}

// Measuring every text of a full table exactly takes tens of milliseconds; the sum of its
// characters' advances takes a few and is never less than the text's width (kerning and
// ligatures only narrow a text). Only the texts whose sum could beat the widest so far are
// measured exactly, widest sum first.
constexpr int ExactMeasuresPerColumn = 64;

} // namespace

int CellTextNeed(const QTableView* view, const QString& text) {
    return cellMargin(view) +
           static_cast<int>(std::ceil(QFontMetricsF(view->font()).horizontalAdvance(text)));
}

QSize TitleNeed(const QHeaderView* header, const QString& text) {
    QStyleOptionHeader option;
    option.initFrom(header);
    option.text = text;
    QFont bold = header->font();
    bold.setBold(true);
    option.fontMetrics = QFontMetrics(bold);
    return header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header);
}

QString WidestDigits(const QString& sample, const QFontMetrics& metrics) {
    QChar widest = u'0';
    for (char16_t d = u'1'; d <= u'9'; ++d)
        if (metrics.horizontalAdvance(QChar(d)) > metrics.horizontalAdvance(widest)) widest = d;
    QString out = sample;
    for (QChar& c : out)
        if (c.isDigit()) c = widest;
    return out;
}

ColumnNeeds::ColumnNeeds(StringGrid* grid) : QObject(grid), grid_(grid) {
    GridModel* model = grid->Model();
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        markAll();
        announce();
    });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                if (!roles.isEmpty() && !roles.contains(Qt::DisplayRole)) return;
                markRows(from.row(), to.row());
                announce();
            });
    connect(model, &QAbstractItemModel::headerDataChanged, this, [this](Qt::Orientation o) {
        if (o != Qt::Horizontal) return;
        titlesDirty_ = true;
        announce();
    });
}

void ColumnNeeds::markRows(int first, int last) {
    if (dirtyFirst_ > dirtyLast_) {
        dirtyFirst_ = first;
        dirtyLast_ = last;
    } else {
        dirtyFirst_ = std::min(dirtyFirst_, first);
        dirtyLast_ = std::max(dirtyLast_, last);
    }
}

void ColumnNeeds::markAll() {
    std::fill(content_.begin(), content_.end(), 0);
    titlesDirty_ = true;
    dirtyFirst_ = 0;
    dirtyLast_ = grid_->Model()->rowCount() - 1;
}

void ColumnNeeds::announce() {
    if (!std::exchange(announced_, true)) emit changed();
}

std::vector<int> ColumnNeeds::Needs() {
    announced_ = false;
    const int columns = grid_->ColCount();
    if (grid_->font() != font_ || int(content_.size()) != columns) {
        font_ = grid_->font();
        advances_.clear();
        content_.assign(size_t(columns), 0);
        titles_.assign(size_t(columns), 0);
        markAll();
    }
    if (titlesDirty_) {
        titlesDirty_ = false;
        GridModel* model = grid_->Model();
        for (int c = GridModel::FixedCols; c < columns; ++c)
            titles_[size_t(c)] =
                TitleNeed(
                    grid_->horizontalHeader(),
                    model->headerData(c - GridModel::FixedCols, Qt::Horizontal, Qt::DisplayRole)
                        .toString())
                    .width();
    }
    measureRows();
    std::vector<int> needs(size_t(columns), 0);
    for (int c = GridModel::FixedCols; c < columns; ++c)
        needs[size_t(c)] = std::max(titles_[size_t(c)], content_[size_t(c)]);
    return needs;
}

void ColumnNeeds::measureRows() {
    const GridModel* model = grid_->Model();
    const int first = std::max(dirtyFirst_, 0);
    const int last = std::min(dirtyLast_, model->rowCount() - 1);
    dirtyFirst_ = 0;
    dirtyLast_ = -1;
    if (first > last) return;
    const QFontMetricsF metrics(font_);
    const int margin = cellMargin(grid_);
    auto estimate = [&](const QString& text) {
        qreal sum = 0;
        for (const QChar ch : text) {
            auto it = advances_.constFind(ch.unicode());
            if (it == advances_.constEnd())
                it = advances_.insert(ch.unicode(), metrics.horizontalAdvance(ch));
            sum += *it;
        }
        return margin + static_cast<int>(std::ceil(sum));
    };
    std::vector<std::pair<int, int>> candidates; // estimated need, grid row
    for (int c = GridModel::FixedCols; c < grid_->ColCount(); ++c) {
        int& widest = content_[size_t(c)];
        candidates.clear();
        for (int row = first; row <= last; ++row) {
            const QString& text = model->Cell(c, row + GridModel::FixedRows);
            if (text.isEmpty()) continue;
            const int guess = estimate(text);
            if (guess > widest) candidates.emplace_back(guess, row);
        }
        std::sort(candidates.begin(), candidates.end(), std::greater<>());
        int exact = 0;
        for (const auto& [guess, row] : candidates) {
            if (guess <= widest) break;
            if (++exact > ExactMeasuresPerColumn) {
                widest = guess;
                break;
            }
            widest =
                std::max(widest, CellTextNeed(grid_, model->Cell(c, row + GridModel::FixedRows)));
        }
    }
}

namespace {

// The fixed columns' widths in the settings file: the fonts' fingerprint and the two widths.
constexpr char FixedColumnsKey[] = "FixedColumns";

QString fontsFingerprint(const QString& fonts) {
    return QString::number(qHash(fonts, 0), 16);
}

// The width a column needs for the widest of its text shapes `samples` (digits standing for the
// font's widest one) and of its titles `names`.
int widestSample(const QTableView* grid, const std::vector<std::string>& samples,
                 const QStringList& names) {
    int need = 0;
    const QFontMetrics metrics = grid->fontMetrics();
    for (const std::string& sample : samples)
        need = std::max(need,
                        CellTextNeed(grid, WidestDigits(QString::fromStdString(sample), metrics)));
    for (const QString& name : names)
        need = std::max(need, TitleNeed(grid->horizontalHeader(), name).width());
    return need;
}

} // namespace

ColumnWidths::ColumnWidths(StringGrid* grid)
    : QObject(grid), grid_(grid), needs_(new ColumnNeeds(grid)) {
    // The scroll bar coming or going changes the room the columns share.
    connect(grid_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ColumnWidths::Apply);
    // So do the texts of a fill, a cleared table and new titles, laid out once they are in.
    connect(needs_, &ColumnNeeds::changed, this, &ColumnWidths::Apply, Qt::QueuedConnection);
}

ColumnWidths::~ColumnWidths() {
    // The table's scroll bar changes its range, and its model resets, while the window's base
    // class takes the children down, when nothing is left to lay the columns out.
    disconnect(grid_->verticalScrollBar(), nullptr, this, nullptr);
    disconnect(needs_, nullptr, this, nullptr);
}

void ColumnWidths::Apply() {
    const int columns = grid_->ColCount();
    QScrollBar* bar = grid_->verticalScrollBar();
    const bool barShown = grid_->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn ||
                          (grid_->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded &&
                           bar->maximum() > bar->minimum());
    const int clientWidth =
        grid_->width() - 2 * grid_->frameWidth() - (barShown ? bar->sizeHint().width() : 0);
    // The fixed widths depend only on the fonts: measured once per font, not on every resize. The
    // window's first layout takes the widths the last start measured in the same fonts, and
    // Confirm measures them again: measuring the texts in both languages would hold up the first
    // frame.
    const QString fonts = grid_->font().key() + grid_->horizontalHeader()->font().key() +
                          grid_->verticalHeader()->font().key();
    if (fonts != fixed_.fonts) {
        const bool first = fixed_.fonts.isEmpty();
        fixed_ = {fonts, 0, 0, false};
        if (!first || !takeStored()) measure();
    }
    const std::vector<int> widths =
        DistributeColumnWidths(columns, clientWidth, fixed_.number, fixed_.date, needs_->Needs());
    for (int c = 0; c < columns; ++c)
        grid_->SetColWidth(c, widths[c]);
}

bool ColumnWidths::takeStored() {
    const QStringList stored =
        QString::fromStdString(IniRead("FormMain", FixedColumnsKey, std::nullopt, 64))
            .split(QLatin1Char(' '));
    if (stored.size() != 3 || stored[0] != fontsFingerprint(fixed_.fonts)) return false;
    bool numberOk = false, dateOk = false;
    const int number = stored[1].toInt(&numberOk), date = stored[2].toInt(&dateOk);
    if (!numberOk || !dateOk || number <= 0 || date <= 0) return false;
    fixed_.number = number;
    fixed_.date = date;
    return true;
}

void ColumnWidths::measure() {
    fixed_.number = NumberColumnWidth();
    fixed_.date = DateColumnWidth();
    fixed_.measured = true;
}

void ColumnWidths::Confirm() {
    if (!fixed_.measured) {
        const int number = fixed_.number, date = fixed_.date;
        measure();
        if (fixed_.number != number || fixed_.date != date) Apply();
    }
    IniWrite("FormMain", FixedColumnsKey,
             QStringLiteral("%1 %2 %3")
                 .arg(fontsFingerprint(fixed_.fonts))
                 .arg(fixed_.number)
                 .arg(fixed_.date)
                 .toStdString());
}

// The number column: the largest record number in its header cells, and the corner's title with
// the largest record count below it, in either language.
int ColumnWidths::NumberColumnWidth() const {
    const QHeaderView* rows = grid_->verticalHeader();
    int need =
        TitleNeed(rows, WidestDigits(QString::fromLatin1(NumberColumnSample), rows->fontMetrics()))
            .width();
    const QString count = WidestDigits(QStringLiteral("(%1)").arg(ArchiveCapacity),
                                       grid_->horizontalHeader()->fontMetrics());
    for (int lang = 0; lang < 2; ++lang)
        need = std::max(
            need, TitleNeed(grid_->horizontalHeader(),
                            QString::fromStdString(ColumnTitle(TableColumnsOf(false)[0], lang)) +
                                QLatin1Char('\n') + count)
                      .width());
    return need;
}

// The date column: the widest date text a record can give, with the margins a cell draws around
// its text and the grid line, and the column's title, in either language.
int ColumnWidths::DateColumnWidth() const {
    return widestSample(grid_, ColumnTextSamples()[1],
                        {QString::fromStdString(ColumnTitle(TableColumnsOf(false)[1], 0)),
                         QString::fromStdString(ColumnTitle(TableColumnsOf(false)[1], 1))});
}

int ColumnWidths::WholeTableWidth(int columns) const {
    const std::vector<std::vector<std::string>> samples = ColumnTextSamples();
    const std::span<const Column> all = TableColumnsOf(true);
    int shared = 0;
    for (int c = 2; c < columns; ++c) {
        QStringList names;
        for (int lang = 0; lang < 2; ++lang) {
            const QString units = QString::fromStdString(ColumnUnits(all[size_t(c)], lang));
            names << QString::fromStdString(ColumnTitle(all[size_t(c)], lang)) +
                         (units.isEmpty() ? QString() : QLatin1Char('\n') + units);
        }
        shared += std::max(widestSample(grid_, samples[size_t(c)], names), 50);
    }
    // One pixel more: the rule's running total in single precision may lose one.
    const int client = NumberColumnWidth() + DateColumnWidth() + shared + columns + 1 + 1 +
                       grid_->verticalScrollBar()->sizeHint().width();
    return client + 2 * grid_->frameWidth() + 14;
}

} // namespace vyz
