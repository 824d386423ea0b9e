// What the measurement table's texts need to be shown whole, measured as the table's own view
// draws them, the widest text of each column kept as the table changes, and the widths the
// columns get from them.
#pragma once

#include <QFont>
#include <QHash>
#include <QObject>
#include <QSize>
#include <vector>

class QFontMetrics;
class QHeaderView;
class QTableView;

namespace vyz {

class StringGrid;

// The width a cell needs for `text`: the text, the margins the view draws on either side of it
// and the grid line.
int CellTextNeed(const QTableView* view, const QString& text);
// The size a header section needs for `text` (lines separated by "\n"), as the header's style
// measures it, in bold as a highlighted section draws it.
QSize TitleNeed(const QHeaderView* header, const QString& text);
// `sample` with every digit replaced by the font's widest one.
QString WidestDigits(const QString& sample, const QFontMetrics& metrics);

// The width each column of the grid needs for its title and for the widest text it holds. The
// rows a fill adds are measured once, as they come; a cleared table or another font starts over.
class ColumnNeeds : public QObject {
    Q_OBJECT
public:
    explicit ColumnNeeds(StringGrid* grid);
    // By grid column; the number column (0) is not measured and reads 0.
    std::vector<int> Needs();

signals:
    // The needs may have changed (a fill, a title, a cleared table); emitted once until they are
    // read again.
    void changed();

private:
    void markRows(int first, int last); // model rows still to measure
    void markAll();
    void announce();
    void measureRows();

    StringGrid* grid_;
    QFont font_;
    std::vector<int> content_; // widest cell text, by grid column
    std::vector<int> titles_;
    int dirtyFirst_ = 0, dirtyLast_ = -1;
    bool titlesDirty_ = true;
    bool announced_ = false;
    QHash<char16_t, qreal> advances_; // of single characters in font_
};

// The widths of the table's columns: the number and date columns fixed by what their widest
// texts need in the table's fonts (measured once per font, and kept in the settings file for the
// next start's first frame), the others sharing the rest by what they need.
class ColumnWidths : public QObject {
    Q_OBJECT
public:
    explicit ColumnWidths(StringGrid* grid);
    ~ColumnWidths() override;

    void Apply(); // the columns' widths for the table's width and texts now
    // After the first frame: the fixed widths measured again (the first layout may have taken
    // the stored ones) and stored.
    void Confirm();
    int NumberColumnWidth() const; // what the fixed columns' widest texts need in the font
    int DateColumnWidth() const;
    // A first start's window width: every title in either language and every text a record can
    // give shown whole.
    int WholeTableWidth(int columns) const;

private:
    bool takeStored(); // the last start's widths, if measured in the same fonts
    void measure();

    StringGrid* grid_;
    ColumnNeeds* needs_;
    // The fixed columns' widths and the fonts they are for; not measured when taken from the
    // settings file.
    struct Fixed {
        QString fonts;
        int number = 0, date = 0;
        bool measured = false;
    } fixed_;
};

} // namespace vyz
