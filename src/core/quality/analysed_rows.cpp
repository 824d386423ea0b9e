/*
 * Holds the lot being analysed. SetTable copies archive records in table order and judges each
 * against the limits, SetLimits judges them again, and SetSelection narrows the range. Each path
 * ends in recompute, which refreshes the figures for the selection or the whole table and emits
 * figuresChanged.
 */
#include "core/quality/analysed_rows.h"

#include "core/platform/text_string.h"
#include "core/quality/analysis_texts.h"

namespace vyz::analysis {

// Computes the figures of the empty table, so Figures() holds a result from the start.
AnalysedRows::AnalysedRows(QObject* parent) : QObject(parent) {
    recompute();
}

void AnalysedRows::SetTable(const ArchiveRecord* archive, const int32_t* order, int rows) {
    rows_.clear();
    rows_.reserve(std::max(rows, 0));
    for (int i = 0; i < rows; ++i)
        if (order[i] >= 0 && order[i] < ArchiveCapacity) rows_.push_back(archive[order[i]]);
    // The old selection referred to the previous rows.
    first_ = last_ = -1;
    verdicts_.resize(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i)
        verdicts_[i] = Judge(rows_[i], limits_);
    recompute();
    emit tableChanged();
}

void AnalysedRows::SetSelection(int first, int last) {
    const int n = int(rows_.size());
    first = std::max(first, 0);
    last = std::min(last, n - 1);
    // Fewer than two rows, or an empty table (last -1), means no selection; first 4 and last 4
    // give -1, -1.
    if (last <= first) first = last = -1;
    if (first == first_ && last == last_) return;
    first_ = first;
    last_ = last;
    recompute();
}

void AnalysedRows::SetLimits(const Limits& limits) {
    limits_ = limits;
    for (size_t i = 0; i < rows_.size(); ++i)
        verdicts_[i] = Judge(rows_[i], limits_);
    recompute();
    emit tableChanged();
}

LotStatistics AnalysedRows::WholeTable() const {
    return ComputeStatistics(rows_.data(), int(rows_.size()), limits_);
}

QString AnalysedRows::ScopeText(int lang) const {
    if (!HasSelection()) return Text(text::AllRecords, lang).arg(rows_.size());
    return Text(text::SelectedRecords, lang)
        .arg(rows_[first_].RecordNo)
        .arg(rows_[last_].RecordNo)
        .arg(last_ - first_ + 1);
}

void AnalysedRows::recompute() {
    if (HasSelection())
        figures_ = ComputeStatistics(rows_.data() + first_, last_ - first_ + 1, limits_);
    else
        figures_ = WholeTable();
    emit figuresChanged();
}

} // namespace vyz::analysis
