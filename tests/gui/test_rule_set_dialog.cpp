// The rule set editor offscreen, driven as an operator drives it: a pay factor rule with its cap,
// floor, rejection and re-evaluation typed in (decimal comma and point), an every-test rule added
// and moved before it; the set equals one written by hand, pays the hand-worked lot what the
// closed form gives, reads back from its JSON and from the file the dialog saves. Mistyped,
// missing and contradictory figures are refused with the reason and the field at fault focused.
#include "core/quality/acceptance_rules.h"
#include "core/record/lang_texts.h"
#include "gui/calibration/rule_set_dialog.h"
#include "support/modal_script.h"
#include "support/near.h"
#include "support/records.h"
#include "support/test_files.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using namespace vyz;
using namespace vyz::analysis;
using testsupport::ModalScript;

namespace {

// Compaction 96, 97, 99, 100 % (densities against 2500): mean 98, s = sqrt(10/3); for n = 4 the
// estimate above a lower limit L is 100 (1/2 + Q/3), Q = (98 - L) / s.
std::vector<ArchiveRecord> handLot() {
    std::vector<ArchiveRecord> lot;
    for (float density : {2400.f, 2425.f, 2475.f, 2500.f})
        lot.push_back(testsupport::MakeRecord({.second = 7,
                                               .day = 1,
                                               .month = 3,
                                               .year = 24,
                                               .material = 1,
                                               .depth = 50,
                                               .density = density,
                                               .refDensity = 2500,
                                               .temperature = 150}));
    return lot;
}
double pwlAbove(double lower) {
    return 100 * (0.5 + (98 - lower) / std::sqrt(10.0 / 3) / 3);
}

// The set the operator builds below, written by hand.
RuleSet contractSet() {
    Rule every;
    every.kind = RuleKind::EveryTest;
    every.quantity = RuleQuantity::Compaction;
    every.lower = 95;
    Rule pay;
    pay.kind = RuleKind::PayFactor;
    pay.quantity = RuleQuantity::Compaction;
    pay.lower = 96.3;
    pay.pay = PayEquation{0.55, 0.005, 1.05, 0.70, 50};
    pay.reevaluation = Reevaluation{1.00, 96.0, {}, 1.00};
    return {
        QStringLiteral("Contract 12"), QStringLiteral("Contract 12, section 4.2"), {every, pay}};
}

template <typename T = QLineEdit> T* child(QWidget* root, const char* name) {
    T* w = root->findChild<T*>(QString::fromLatin1(name));
    if (!w) qFatal("no widget %s", name);
    return w;
}

// Types `text` over a field's text, key by key, as the operator does.
void typeInto(QWidget* root, const char* name, const QString& text) {
    QLineEdit* edit = child(root, name);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

void clickOk(QDialog& d) {
    d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

// The operator's steps: the name and source, a pay factor rule with every figure of the contract,
// then an every-test rule moved before it.
void buildContractSet(RuleSetDialog& d) {
    typeInto(&d, "RuleSetName", QStringLiteral("Contract 12"));
    child<QPlainTextEdit>(&d, "RuleSetSource")
        ->setPlainText(QStringLiteral("Contract 12, section 4.2"));
    child<QComboBox>(&d, "NewRuleKind")->setCurrentIndex(int(RuleKind::PayFactor));
    child<QPushButton>(&d, "AddRule")->click();
    child<QComboBox>(&d, "RuleQuantity")->setCurrentIndex(int(RuleQuantity::Compaction));
    typeInto(&d, "RuleLower", QStringLiteral("96,3"));
    typeInto(&d, "PayIntercept", QStringLiteral("0,55"));
    typeInto(&d, "PaySlope", QStringLiteral("0.005"));
    typeInto(&d, "PayCap", QStringLiteral("1,05"));
    typeInto(&d, "PayFloor", QStringLiteral("0,70"));
    typeInto(&d, "PayReject", QStringLiteral("50"));
    child<QGroupBox>(&d, "Reevaluation")->setChecked(true);
    typeInto(&d, "ReevaluateBelow", QStringLiteral("1,00"));
    typeInto(&d, "ReevaluateLower", QStringLiteral("96"));
    typeInto(&d, "ReevaluateCap", QStringLiteral("1"));
    child<QComboBox>(&d, "NewRuleKind")->setCurrentIndex(int(RuleKind::EveryTest));
    child<QPushButton>(&d, "AddRule")->click();
    child<QComboBox>(&d, "RuleQuantity")->setCurrentIndex(int(RuleQuantity::Compaction));
    typeInto(&d, "RuleLower", QStringLiteral("95"));
    child<QPushButton>(&d, "RuleUp")->click();
}

} // namespace

class TestRuleSetDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LangIndex.store(1); }
    void builtAsTheOperatorDoes();
    void refused_data();
    void refused();
    void atMostMaxRules();
    void presetKeepsItsSource();
};

void TestRuleSetDialog::builtAsTheOperatorDoes() {
    RuleSetDialog d(RuleSet{}, false, nullptr);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    child<QComboBox>(&d, "NewRuleKind")->setCurrentIndex(int(RuleKind::PayFactor));
    child<QPushButton>(&d, "AddRule")->click();
    // A new rule starts empty: every figure is the operator's.
    for (const char* field :
         {"RuleLower", "RuleUpper", "PayIntercept", "PaySlope", "PayCap", "PayFloor", "PayReject",
          "ReevaluateBelow", "ReevaluateLower", "ReevaluateUpper", "ReevaluateCap"})
        QVERIFY2(child(&d, field)->text().isEmpty(), field);
    QVERIFY(!child<QGroupBox>(&d, "Reevaluation")->isChecked());
    child<QPushButton>(&d, "RemoveRule")->click();
    QCOMPARE(child<QListWidget>(&d, "RuleList")->count(), 0);

    buildContractSet(d);
    QCOMPARE(child<QListWidget>(&d, "RuleList")->currentRow(), 0);
    QCOMPARE(child<QListWidget>(&d, "RuleList")->item(1)->text(),
             QStringLiteral("2. pay factor from the PWL: compaction, %"));
    // Each rule's fields come back when it is chosen again.
    child<QListWidget>(&d, "RuleList")->setCurrentRow(1);
    QCOMPARE(child(&d, "PaySlope")->text(), QStringLiteral("0.005"));
    QVERIFY(child<QGroupBox>(&d, "Reevaluation")->isChecked());
    {
        ModalScript script;
        clickOk(d);
        QCOMPARE(script.seen.size(), 0);
    }
    QCOMPARE(d.result(), int(QDialog::Accepted));
    const RuleSet expected = contractSet();
    QCOMPARE(d.Rules(), expected);

    // The hand lot: every test at 95 % or more passes; the first PWL above 96,3 (81,04 %) pays
    // 0,9552, below 1,00, so the lot is computed again above 96 %: PWL 86,51 %, pay
    // 0,55 + 0,005 x 86,51 = 0,9826, which the cap of 1,00 leaves as it is.
    const std::vector<ArchiveRecord> lot = handLot();
    const LotEvaluation e = EvaluateLot(lot.data(), 4, d.Rules(), std::nullopt);
    QCOMPARE(int(e.verdict), int(RuleStatus::Pass));
    QVERIFY(e.rules[1].reevaluated);
    QNEAR(e.rules[1].firstPayFactor, 0.55 + 0.005 * pwlAbove(96.3));
    QVERIFY(e.payFactor);
    QNEAR(*e.payFactor, 0.55 + 0.005 * pwlAbove(96.0));
    QVERIFY(std::fabs(*e.payFactor - 0.9826) < 0.00005);

    // JSON and back; the file the dialog saves reads back as the same set.
    Problem problem;
    QCOMPARE(RuleSetFromJson(RuleSetToJson(expected), &problem), expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("contract-12"));
    RuleSetDialog again(expected, false, nullptr);
    again.show();
    {
        ModalScript script({testsupport::choose(path)});
        child<QPushButton>(&again, "SaveRuleSetFile")->click();
        QCOMPARE(script.left(), 0);
        QCOMPARE(QFileInfo(script.seen.value(0).text).fileName(),
                 QStringLiteral("Contract 12.json"));
    }
    const QByteArray saved = testsupport::ReadAll(path + QStringLiteral(".json"));
    QCOMPARE(saved, RuleSetToJson(expected));
    QCOMPARE(RuleSetFromJson(saved, &problem), expected);
}

// One field changed from the valid set: the reason, the field focused, the dialog kept open.
void TestRuleSetDialog::refused_data() {
    QTest::addColumn<int>("rule");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QString>("reason");
    auto row = [](const char* tag, int rule, const char* field, const char* text,
                  const char* focused, const char* reason) {
        QTest::newRow(tag) << rule << field << QString::fromUtf8(text) << focused
                           << QString::fromUtf8(reason);
    };
    row("not a number", 0, "RuleLower", "9x5", "RuleLower",
        "Rule 1, lower limit: \"9x5\" is not a number");
    row("inverted limits", 0, "RuleUpper", "94,5", "RuleLower",
        "Rule 1: the lower limit is above the upper one");
    row("no intercept", 1, "PayIntercept", "", "PayIntercept",
        "Rule 2, intercept a (factor = a + b × PWL): no value entered");
    row("slope mistyped", 1, "PaySlope", "0,005,", "PaySlope",
        "Rule 2, slope b (per 1 % of PWL): \"0,005,\" is not a number");
    row("floor above cap", 1, "PayFloor", "1,1", "PayFloor",
        "Rule 2: the floor of the factor is above its cap");
    row("rejection beyond 100 %", 1, "PayReject", "120", "PayReject",
        "Rule 2, rejected below a PWL of, %: 120 is outside 0..100");
    row("no re-evaluation factor", 1, "ReevaluateBelow", " ", "ReevaluateBelow",
        "Rule 2, factor below which to re-evaluate: no value entered");
    row("re-evaluation without a limit", 1, "ReevaluateLower", "", "ReevaluateLower",
        "Rule 2: the re-evaluation needs a second lower or upper limit");
    row("re-evaluation inverted", 1, "ReevaluateUpper", "95", "ReevaluateLower",
        "Rule 2: the re-evaluation's lower limit is above its upper one");
    row("no name", -1, "RuleSetName", "", "RuleSetName", "Enter a name for the rule set");
}

void TestRuleSetDialog::refused() {
    QFETCH(int, rule);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, focused);
    QFETCH(QString, reason);
    RuleSetDialog d(RuleSet{}, false, nullptr);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    buildContractSet(d);
    if (rule >= 0) child<QListWidget>(&d, "RuleList")->setCurrentRow(rule);
    typeInto(&d, qPrintable(field), text);
    // The rule's wording beneath the fields says the same before OK is pressed.
    if (rule >= 0) QCOMPARE(child<QLabel>(&d, "RuleSummary")->text(), reason);
    child<QListWidget>(&d, "RuleList")->setCurrentRow(rule == 0 ? 1 : 0);
    {
        ModalScript script({testsupport::press(QMessageBox::Ok)});
        clickOk(d);
        QCOMPARE(script.left(), 0);
        QCOMPARE(script.seen.value(0).icon, QMessageBox::Warning);
        QCOMPARE(script.seen.value(0).text, reason);
    }
    QVERIFY(d.isVisible());
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QCOMPARE(d.focusWidget() ? d.focusWidget()->objectName() : QString(), focused);
    if (rule >= 0) QCOMPARE(child<QListWidget>(&d, "RuleList")->currentRow(), rule);
}

void TestRuleSetDialog::atMostMaxRules() {
    RuleSetDialog d(RuleSet{QStringLiteral("many"), {}, {}}, false, nullptr);
    d.show();
    auto* add = child<QPushButton>(&d, "AddRule");
    for (int i = 0; i < MaxRules; ++i)
        add->click();
    QCOMPARE(child<QListWidget>(&d, "RuleList")->count(), MaxRules);
    QVERIFY(!add->isEnabled());
    ModalScript script({testsupport::press(QMessageBox::Ok)});
    d.AddRule();
    QCOMPARE(script.seen.value(0).text, QStringLiteral("A rule set holds at most 32 rules"));
    QCOMPARE(child<QListWidget>(&d, "RuleList")->count(), MaxRules);
}

// A preset's source is shown as published and kept; its sourced figures are in the fields, the
// limit it leaves to the contract is empty.
void TestRuleSetDialog::presetKeepsItsSource() {
    const RuleSet fdot = RuleSetOf(RulePresets()[1], 1);
    RuleSetDialog d(fdot, true, nullptr);
    d.show();
    auto* source = child<QPlainTextEdit>(&d, "RuleSetSource");
    QVERIFY(source->isReadOnly());
    QVERIFY(source->toPlainText().contains(QStringLiteral("334-8.2.2.2")));
    QCOMPARE(child(&d, "PayIntercept")->text(), QStringLiteral("0,55"));
    QCOMPARE(child(&d, "PaySlope")->text(), QStringLiteral("0,005"));
    QVERIFY(child(&d, "RuleLower")->text().isEmpty());
    typeInto(&d, "RuleLower", QStringLiteral("95"));
    clickOk(d);
    RuleSet expected = fdot;
    expected.rules[0].lower = 95;
    QCOMPARE(d.Rules(), expected);
}

QTEST_MAIN(TestRuleSetDialog)
#include "test_rule_set_dialog.moc"
