/*
 * Shows a dialog with one line edit per optional limit, pre-filled from the limits it is given.
 * Check parses the four fields and stores them in result_ only when all parse and the porosity
 * limits are not inverted. accept closes the dialog only after Check returns no problem; otherwise
 * it shows the problem in a warning box and stays open. result_ starts as the given limits, so
 * Result() after Cancel returns them unchanged.
 */
#include "gui/analysis/limits_dialog.h"

#include "core/platform/text_string.h"
#include "core/quality/analysis_settings.h"
#include "core/quality/analysis_texts.h"
#include "core/record/lang_texts.h"
#include "gui/common/message_box.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace vyz::analysis {
namespace {} // namespace

LimitsDialog::LimitsDialog(const Limits& limits, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("LimitsDialog"));
    setWindowTitle(Text(text::LimitsTitle));
    auto* form = new QFormLayout;
    // The three arrays run in parallel, in the same order as the Limits initialiser in Check:
    // porosity low, porosity high, compaction low, temperature low.
    const TextPair* names[4] = {&text::PorosityLowName, &text::PorosityHighName,
                                &text::CompactionLowName, &text::TemperatureLowName};
    const std::optional<double> values[4] = {limits.porosityLow, limits.porosityHigh,
                                             limits.compactionLow, limits.temperatureLow};
    static const char* const objectNames[4] = {"PorosityLow", "PorosityHigh", "CompactionLow",
                                               "TemperatureLow"};
    for (int i = 0; i < 4; ++i) {
        // A limit that is not set starts as an empty field.
        fields_[i] = new QLineEdit(values[i] ? LimitText(*values[i]) : QString(), this);
        fields_[i]->setObjectName(QString::fromLatin1(objectNames[i]));
        fields_[i]->setClearButtonEnabled(true);
        form->addRow(Text(*names[i]), fields_[i]);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &LimitsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &LimitsDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(Text(text::LimitsHint), this));
    layout->addWidget(buttons);
    result_ = limits;
}

QString LimitsDialog::Check() {
    std::optional<double> v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = ParseLimit(fields_[i]->text(), &ok);
        // The first field that does not parse gets focus, and its trimmed text is named in the
        // message; the fields after it are not checked.
        if (!ok) {
            fields_[i]->setFocus();
            return Text(text::BadNumber).arg(fields_[i]->text().trimmed());
        }
    }
    Limits l{v[0], v[1], v[2], v[3]};
    // Inversion is checked only after all four fields parse, and focus goes to the porosity low
    // field.
    if (l.PorosityInverted()) {
        fields_[0]->setFocus();
        return Text(text::LimitsInverted);
    }
    // result_ changes only when every check passed.
    result_ = l;
    return {};
}

void LimitsDialog::accept() {
    const QString problem = Check();
    // A non-empty problem keeps the dialog open with the fields as typed.
    if (!problem.isEmpty()) {
        ShowMessageBox(this, QMessageBox::Warning, QString::fromUtf8(AppTitle()), problem);
        return;
    }
    QDialog::accept();
}

} // namespace vyz::analysis
